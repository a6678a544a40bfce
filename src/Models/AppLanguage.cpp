/*
 * Converts between the two interface languages and their stored codes and native names. It also
 * looks keys up in one language's table, whichever table is installed.
 */
#include "AppLanguage.h"

#include "Infrastructure/StringTables.h"

QString AppLanguage::rawValue() const
{
    return m_value == Korean ? QStringLiteral("ko") : QStringLiteral("en");
}

QString AppLanguage::displayName() const
{
    return m_value == Korean ? QStringLiteral("한국어") : QStringLiteral("English");
}

QString AppLanguage::localized(const char *key) const
{
    return StringTables::localized(key, rawValue());
}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString &rawValue)
{
    for (AppLanguage language : allCases()) {
        if (language.rawValue() == rawValue)
            return language;
    }
    return std::nullopt;
}

QList<AppLanguage> AppLanguage::allCases()
{
    return {English, Korean};
}

// For example, a Korean locale gives "ko" and Korean. A German locale gives "de", which matches no
// case, so the result falls back to English.
AppLanguage AppLanguage::fromSystemLocale(const QLocale &locale)
{
    // QLocale::C stands for "no language": it falls back to English like any other.
    const QString code = locale.language() == QLocale::C
        ? QStringLiteral("en")
        : QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    return fromRawValue(code).value_or(English);
}
