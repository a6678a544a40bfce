#pragma once

#include <QList>
#include <QString>

// Text with inline styles: consecutive spans that together cover the whole text.
struct StyledText
{
    enum Style {
        Plain = 0,
        Emphasis = 1,
        Strong = 2,
        Strikethrough = 4,
        Code = 8,
        Link = 16,
    };

    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        int styles = Plain;
        // The destination, for spans with the Link style.
        QString link;

        friend bool operator==(const Span &, const Span &) = default;
    };

    QString text;
    QList<Span> spans;

    // One plain span over all of `text`.
    static StyledText plain(const QString &text);
    // Appends `piece` with `styles`, joining it to the last span when they match.
    void append(const QString &piece, int styles, const QString &link = {});
};
