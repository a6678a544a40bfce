#pragma once

#include <QString>

// The English and Korean string tables (ID-based Qt translations compiled in under
// :/i18n/). A key missing from a table reads as the key itself.
namespace StringTables {

// Installs the table of `languageCode` ("en", "ko") for the whole process.
bool install(const QString &languageCode);
// Looks `key` up in the table in effect.
QString localized(const char *key);
// Looks `key` up in the table of one language, whatever is in effect.
QString localized(const char *key, const QString &languageCode);

} // namespace StringTables
