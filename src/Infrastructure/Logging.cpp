/*
 * Defines one log category per component and decides once per process whether private values print
 * in full or as "<private>".
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(appLog, "com.vantel.app.app")
Q_LOGGING_CATEGORY(authLog, "com.vantel.app.auth")
Q_LOGGING_CATEGORY(claudeProviderLog, "com.vantel.app.ClaudeProvider")
Q_LOGGING_CATEGORY(hotKeyLog, "com.vantel.app.HotKeyManager")
Q_LOGGING_CATEGORY(settingsLog, "com.vantel.app.settings")

namespace Logging {

bool privateLoggingEnabled()
{
    // Read only on the first call and then cached, so changing the variable while the process runs
    // has no effect.
    static const bool enabled = qEnvironmentVariableIntValue("VANTEL_LOG_PRIVATE") == 1;
    return enabled;
}

QString privateValue(const QString &value)
{
    return privateLoggingEnabled() ? value : QStringLiteral("<private>");
}

} // namespace Logging
