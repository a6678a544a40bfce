#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The English words left in a text meant to be Korean. Latin letters that belong in
// Korean text too are not counted: the product's name, key names (shortcuts are
// written as the keys are labelled), "API", a language's own name in a language
// picker, and single letters (menu mnemonics such as "(&U)"). A menu entry's shortcut
// column (after a tab) is key names only.
inline QStringList englishWords(const QString &text)
{
    static const QStringList allowed = {
        QStringLiteral("Vantel"), QStringLiteral("VANTEL"), QStringLiteral("Alt"), QStringLiteral("Space"),
        QStringLiteral("Ctrl"),   QStringLiteral("Shift"),  QStringLiteral("API"), QStringLiteral("English"),
    };
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (const QRegularExpressionMatch &match : word.globalMatch(text.section(u'\t', 0, 0))) {
        if (!allowed.contains(match.captured()))
            found.append(match.captured());
    }
    return found;
}
