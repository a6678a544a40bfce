#include "SseLineReader.h"

void SseLineReader::keep(const char *data, std::size_t size)
{
    if (m_overlong)
        return;
    if (m_partial.size() + size > maxLineLength) {
        m_overlong = true;
        std::string().swap(m_partial); // give the memory back now
        return;
    }
    m_partial.append(data, size);
}
