/*
 * Parses a version manifest body into a VersionInfo, or returns nothing when the body is not a
 * JSON object or a key has the wrong type. A Decoder wraps the parsed object, and each of its
 * reads records a mismatch in one shared flag instead of stopping. decode therefore reads every
 * field and checks that flag once at the end.
 */
#include "VersionInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Decoder
{
    const QJsonObject &object;
    // Only ever cleared, so one bad key fails the whole decode.
    bool ok = true;

    QString required(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key gives an undefined value and also clears the flag; decode then discards
        // the empty string returned here.
        if (!value.isString())
            ok = false;
        return value.toString();
    }

    std::optional<QString> optionalString(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            ok = false;
        return value.toString();
    }

    std::optional<bool> optionalBool(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool())
            ok = false;
        return value.toBool();
    }
};

} // namespace

std::optional<VersionInfo> VersionInfo::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Decoder decoder{object};
    VersionInfo info;
    info.version = decoder.required("version");
    info.downloadURL = decoder.required("downloadURL");
    info.releaseURL = decoder.required("releaseURL");
    info.publishedAt = decoder.optionalString("publishedAt");
    info.notes = decoder.optionalString("notes");
    info.minSupportedVersion = decoder.optionalString("minSupportedVersion");
    info.critical = decoder.optionalBool("critical");
    if (!decoder.ok)
        return std::nullopt;
    return info;
}
