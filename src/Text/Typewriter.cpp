/*
 * Schedules when each grapheme of the display text starts fading in, and turns a moment into a
 * frame: the fully shown prefix, the characters still fading with their opacities, and whether all
 * are shown. In typewriter mode setText queues new characters behind those already scheduled. Once
 * shouldFinish() holds, the owner posts finish(), which clears the active flag.
 */
#include "Typewriter.h"

#include "Text/AnswerText.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace {

// Long before any frame: a character appearing then is fully shown at once.
constexpr double distantPast = -std::numeric_limits<double>::infinity();

QList<qsizetype> graphemeBoundaries(const QString &text)
{
    // Starts with 0 and ends with the text's length, so character i spans boundaries i to i+1; an
    // empty text gives just {0}, zero characters.
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries.append(next);
    return boundaries;
}

} // namespace

Typewriter::Clock Typewriter::steadyClock()
{
    return [] {
        // The timer starts on the first call of any clock from steadyClock and is shared, so all
        // of them read one time line.
        static QElapsedTimer timer = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return double(timer.nsecsElapsed()) / 1e9;
    };
}

Typewriter::Typewriter(const QString &text, bool isStreaming, Clock clock)
    : m_clock(std::move(clock))
    , m_text(text)
    , m_isStreaming(isStreaming)
{
    m_displayText = AnswerText::displayText(m_text);
    m_boundaries = graphemeBoundaries(m_displayText);
    // The first showing runs the text handler, then the streaming handler.
    if (m_isStreaming) {
        syncAppearTimes();
        m_active = true;
    }
}

void Typewriter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_displayText = AnswerText::displayText(m_text);
    m_boundaries = graphemeBoundaries(m_displayText);
    if (isTypewriterMode())
        syncAppearTimes();
}

void Typewriter::setStreaming(bool isStreaming)
{
    if (isStreaming == m_isStreaming)
        return;
    m_isStreaming = isStreaming;
    if (isStreaming)
        m_active = true;
}

void Typewriter::syncAppearTimes()
{
    const qsizetype target = characterCount();
    const qsizetype current = m_appearTimes.size();
    if (current < target) {
        // New characters queue behind the last scheduled one but never start before now: with an
        // empty list at now 10.0, three characters get 10.000, 10.022 and 10.044.
        const double base = m_clock() - charInterval;
        const double last = m_appearTimes.isEmpty() ? base : m_appearTimes.last();
        const double start = std::max(base, last);
        m_appearTimes.reserve(target);
        for (qsizetype k = 1; k <= target - current; ++k)
            m_appearTimes.append(start + double(k) * charInterval);
    } else if (target < current) {
        // A shortened text drops all scheduling and shows every remaining character at once.
        m_appearTimes = QList<double>(target, distantPast);
    }
}

double Typewriter::appearTime(qsizetype index, double now) const
{
    // A character without a scheduled time starts at now, so it is in the frame at opacity 0.
    return index < m_appearTimes.size() ? m_appearTimes.at(index) : now;
}

Typewriter::Frame Typewriter::frame(double now) const
{
    const qsizetype n = characterCount();
    qsizetype p = 0;
    while (p < n) {
        const double t = appearTime(p, now);
        if (t > now || now - t < fadeInDuration)
            break;
        ++p;
    }

    Frame result;
    result.fullyShownLength = m_boundaries.at(p);
    qsizetype shownEnd = result.fullyShownLength;
    for (qsizetype j = p; j < n; ++j) {
        const double t = appearTime(j, now);
        if (t > now)
            break;
        double opacity = (now - t) / fadeInDuration;
        // A NaN or negative ratio counts as not yet visible.
        if (std::isnan(opacity) || opacity < 0)
            opacity = 0;
        opacity = std::min(opacity, 1.0);
        const qsizetype length = m_boundaries.at(j + 1) - m_boundaries.at(j);
        result.fading.append(FadingCharacter{shownEnd, length, opacity});
        shownEnd += length;
    }
    result.text = m_displayText.left(shownEnd);
    result.complete = p == n;
    return result;
}

bool Typewriter::shouldFinish(const Frame &frame) const
{
    return !m_isStreaming && frame.complete && m_active;
}
