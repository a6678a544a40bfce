#pragma once

#include <QString>

// The English and Korean string tables (ID-based Qt translations compiled in under
// :/i18n/). A key missing from a table reads as the key itself.
//
// Format texts use Qt's numbered placeholders; callers fill them with QString::arg:
//   localized("app.usageCounter").arg(used).arg(limit)     // "%1 of %2 uses"
//   localized("app.updateAvailable").arg(version)          // "Update Available: %1"
//   language.localized("onboarding.done.body").arg(30)    // one integer
//   localized("%lld/%lld").arg(remaining).arg(limit)       // both tables map it to "%1/%2"
// Labels that are their own keys ("VANTEL", "%lld/%lld", "⌥Space", "+") have entries too.
namespace StringTables {

// Installs the table of `languageCode` ("en", "ko") for the whole process.
bool install(const QString &languageCode);
// Looks `key` up in the table in effect.
QString localized(const char *key);
// Looks `key` up in the table of one language, whatever is in effect.
QString localized(const char *key, const QString &languageCode);

} // namespace StringTables
