/*
 * Keeps the unfinished line between pieces; once it would pass maxLineLength, it is marked
 * over-long and only its first overlongStartLength bytes survive.
 */
#include "SseLineReader.h"

#include <algorithm>

void SseLineReader::keep(const char *data, std::size_t size)
{
    if (!m_overlong && m_partial.size() + size <= maxLineLength) {
        m_partial.append(data, size);
        return;
    }
    if (!m_overlong) {
        m_overlong = true;
        m_partial.resize(std::min(m_partial.size(), overlongStartLength));
        std::string(m_partial).swap(m_partial); // the line's memory goes back now; its start stays
    }
    // No room once the kept start is full, so the line's later bytes are dropped.
    const std::size_t room = overlongStartLength - std::min(m_partial.size(), overlongStartLength);
    m_partial.append(data, std::min(size, room));
}
