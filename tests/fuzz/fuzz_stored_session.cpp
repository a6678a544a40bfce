// The stored session record and access-token expiry: a record is taken exactly when it
// is a JSON object with text tokens (and optional texts or nulls), and a failed renewal
// keeps it as it was; an expiry is a real date or none.
#include "FuzzSupport.h"
#include "Services/AuthManager.h"
#include "Services/KeychainHelper.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

TestEnvironment environment; // settings in a folder of its own

// The manager's debug lines would only slow the runs down.
const bool quiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    return true;
}();

// The record as the manager must read it: all or nothing.
std::optional<QString> expectedAccessToken(const QByteArray &record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(record, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("accessToken")).isString()
        || !object.value(QStringLiteral("refreshToken")).isString())
        return std::nullopt;
    for (const char *key : {"userId", "email", "password"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return std::nullopt;
    }
    return object.value(QStringLiteral("accessToken")).toString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray record = fuzzBytes(data, size);

    const std::optional<QDateTime> expiry = AuthManager::decodeJWTExpiration(QString::fromUtf8(record));
    if (expiry) {
        FUZZ_CHECK(expiry->isValid());
        FUZZ_CHECK(expiry->date().year() >= -9999 && expiry->date().year() <= 9999);
    }

    KeychainHelper::save(QStringLiteral("session"), record);
    // Nothing listens there: any renewal or sign-up fails at once.
    AuthManager auth(QStringLiteral("https://127.0.0.1:1"), QStringLiteral("key"), QStringLiteral("example.test"));
    try {
        auth.ensureAuthenticated();
    } catch (...) {
    }
    FUZZ_CHECK(auth.accessToken() == expectedAccessToken(record));
    FUZZ_CHECK(auth.isAuthenticated() == expectedAccessToken(record).has_value());
    return 0;
}
