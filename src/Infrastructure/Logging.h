#pragma once

#include <QLoggingCategory>
#include <QString>

// One category per component under "com.vantel.app".
Q_DECLARE_LOGGING_CATEGORY(appLog)
Q_DECLARE_LOGGING_CATEGORY(authLog)
Q_DECLARE_LOGGING_CATEGORY(claudeProviderLog)
Q_DECLARE_LOGGING_CATEGORY(hotKeyLog)
Q_DECLARE_LOGGING_CATEGORY(settingsLog)

namespace Logging {

// Identifiers, addresses, bodies and error texts are private: they print as
// "<private>" unless the user sets VANTEL_LOG_PRIVATE=1.
QString privateValue(const QString &value);
bool privateLoggingEnabled();

} // namespace Logging
