#pragma once

#include <QList>
#include <QString>

#include <functional>

// The reveal of a streaming answer, one user-perceived character at a time: every
// character gets the moment at which it starts to fade in, one `charInterval` behind
// the one before, and takes `fadeInDuration` to reach its full colour. Times are
// seconds on one monotonic clock, which tests replace.
class Typewriter
{
public:
    static constexpr double charInterval = 0.022;
    static constexpr double fadeInDuration = 0.12;

    using Clock = std::function<double()>;
    // Seconds on the process's monotonic clock.
    static Clock steadyClock();

    // One character still fading in: UTF-16 range in the frame's text and its opacity.
    struct FadingCharacter
    {
        qsizetype start = 0;
        qsizetype length = 0;
        double opacity = 0.0;
    };

    // What one frame shows: `text` is the fully shown prefix followed by the fading
    // characters; the rest of the display text is left out entirely.
    struct Frame
    {
        QString text;
        qsizetype fullyShownLength = 0;
        QList<FadingCharacter> fading;
        // Every character of the display text is fully shown.
        bool complete = false;
    };

    // Runs the handlers for the first showing with these inputs.
    Typewriter(const QString &text, bool isStreaming, Clock clock = steadyClock());

    void setText(const QString &text);
    void setStreaming(bool isStreaming);

    QString text() const { return m_text; }
    bool isStreaming() const { return m_isStreaming; }
    bool isActive() const { return m_active; }
    // The typewriter draws, rather than the formatted text.
    bool isTypewriterMode() const { return m_isStreaming || m_active; }
    const QList<double> &appearTimes() const { return m_appearTimes; }
    // The trimmed, bullet-processed text, split into characters (UTF-16 boundaries).
    const QString &displayText() const { return m_displayText; }
    qsizetype characterCount() const { return m_boundaries.size() - 1; }

    double now() const { return m_clock(); }
    Frame frame(double now) const;
    // Whether `frame` is the one that ends the typewriter: the stream is over and
    // every character is fully shown. The caller posts finish() for later.
    bool shouldFinish(const Frame &frame) const;
    // The posted end of the typewriter: the formatted text follows.
    void finish() { m_active = false; }

private:
    void syncAppearTimes();
    double appearTime(qsizetype index, double now) const;

    Clock m_clock;
    QString m_text;
    bool m_isStreaming = false;
    bool m_active = false;
    QList<double> m_appearTimes;
    QString m_displayText;
    // Start of every character plus the end of the text.
    QList<qsizetype> m_boundaries{0};
};
