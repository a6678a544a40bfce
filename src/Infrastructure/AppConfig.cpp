/*
 * Takes each deployment value from its environment variable when that variable is set, and
 * otherwise from the compiled-in constant; the version cannot be overridden.
 */
#include "AppConfig.h"

#include "BuildConfig.h"

#include <QtGlobal>

namespace {

QString valueOf(const char *envName, const char *builtIn)
{
    // A variable set to an empty string still wins, so it can blank out a compiled-in value.
    if (qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    return QString::fromUtf8(builtIn);
}

} // namespace

namespace AppConfig {

QString backendUrl()
{
    return valueOf("VANTEL_BACKEND_URL", VANTEL_BACKEND_URL);
}
QString anonKey()
{
    return valueOf("VANTEL_ANON_KEY", VANTEL_ANON_KEY);
}
QString mailDomain()
{
    return valueOf("VANTEL_MAIL_DOMAIN", VANTEL_MAIL_DOMAIN);
}
QString webHost()
{
    return valueOf("VANTEL_WEB_HOST", VANTEL_WEB_HOST);
}
QString sentryDsn()
{
    return valueOf("VANTEL_SENTRY_DSN", VANTEL_SENTRY_DSN);
}
QString caFile()
{
    // There is no compiled-in bundle, so when the variable is unset the result is an empty string.
    return valueOf("VANTEL_CA_FILE", "");
}
QString appVersion()
{
    return QStringLiteral(VANTEL_VERSION);
}

} // namespace AppConfig
