// The version manifest and version comparison: decoding accepts exactly the objects
// whose required keys are strings, and "newer than" is a strict order.
#include "FuzzSupport.h"
#include "Services/UpdateChecker.h"
#include "Services/VersionInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<VersionInfo> info = VersionInfo::decode(bytes);
    // Parsed independently of decode, so the expectation does not rest on the code under test;
    // non-JSON or an array gives an empty object below.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    const auto value = [&](const char *key) { return object.value(QLatin1String(key)); };
    // A key passes when absent, JSON null, or of the type tested through the member pointer, e.g.
    // &QJsonValue::isBool for "critical".
    const auto optional = [&](const char *key, bool (QJsonValue::*hasType)() const) {
        return value(key).isUndefined() || value(key).isNull() || (value(key).*hasType)();
    };
    // Three string keys are required and four more are optional, each with its own type.
    const bool valid = document.isObject() && value("version").isString() && value("releaseURL").isString()
        && value("downloadURL").isString() && optional("publishedAt", &QJsonValue::isString)
        && optional("notes", &QJsonValue::isString) && optional("minSupportedVersion", &QJsonValue::isString)
        && optional("critical", &QJsonValue::isBool);
    // Both directions hold: nothing valid is rejected and nothing invalid is accepted.
    FUZZ_CHECK(info.has_value() == valid);
    if (info) {
        FUZZ_CHECK(info->version == value("version").toString());
        FUZZ_CHECK(info->releaseURL == value("releaseURL").toString());
        FUZZ_CHECK(info->downloadURL == value("downloadURL").toString());
    }

    // Two versions from the input, split at its first line feed.
    const QString text = fuzzText(data, size);
    // For "1.2\n1.10", a is "1.2" and b is "1.10"; with no line feed b is empty.
    const qsizetype cut = text.indexOf(u'\n');
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QString() : text.mid(cut + 1);
    // Read as "first is newer than second": no version is newer than itself.
    FUZZ_CHECK(!UpdateChecker::compareVersions(a, a));
    // Asymmetry: two versions can't each be newer than the other.
    FUZZ_CHECK(!(UpdateChecker::compareVersions(a, b) && UpdateChecker::compareVersions(b, a)));
    // Appending ".0" must not make a version older, e.g. "1.2" is not newer than "1.2.0".
    FUZZ_CHECK(!UpdateChecker::compareVersions(a, a + QStringLiteral(".0")));
    return 0;
}
