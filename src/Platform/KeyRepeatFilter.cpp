#include "KeyRepeatFilter.h"

namespace {

// Longer than any auto-repeat delay: a key still "held" after that without a repeat
// lost its release (for example to a grab by another client), so its press is new.
constexpr quint32 longestRepeatGapMs = 2000;

} // namespace

bool KeyRepeatFilter::isNewPress(quint32 time)
{
    const bool repeatAfterRelease = m_lastRelease && *m_lastRelease == time;
    const bool repeatWhileHeld = m_held && quint32(time - m_lastPress) < longestRepeatGapMs;
    m_held = true;
    m_lastPress = time;
    return !repeatAfterRelease && !repeatWhileHeld;
}

void KeyRepeatFilter::released(quint32 time)
{
    m_held = false;
    m_lastRelease = time;
}
