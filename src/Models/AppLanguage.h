#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// The language of the interface and of the answers.
class AppLanguage
{
public:
    enum Value { English, Korean };

    constexpr AppLanguage(Value value)
        : m_value(value)
    {
    }

    Value value() const { return m_value; }
    // "en" / "ko": what is stored and what is sent to the backend.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The language's own name, the same in every interface language.
    QString displayName() const;
    // `key` looked up in this language's table, whatever table is in effect.
    QString localized(const char *key) const;

    // Exact match only: "KO", "ko-KR" or "" give none.
    static std::optional<AppLanguage> fromRawValue(const QString &rawValue);
    static QList<AppLanguage> allCases();
    static AppLanguage fromSystemLocale(const QLocale &locale);

    friend bool operator==(AppLanguage a, AppLanguage b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
