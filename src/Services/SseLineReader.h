#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Splits a server-sent event body into lines as its pieces arrive. A line ends at a
// line feed, a carriage return, or a carriage return and line feed, also when the two
// arrive in different pieces. A line still open when the body ends counts as a line.
//
// Memory stays bounded: a line longer than maxLineLength is dropped whole (it cannot
// be a sensible event) and reading goes on with the next line.
class SseLineReader
{
public:
    static constexpr std::size_t maxLineLength = 1 << 20;

    // Calls `onLine(std::string_view)` for each completed line; `onLine` returns false
    // to stop reading. Returns false when it did.
    template<typename OnLine>
    bool feed(const char *data, std::size_t size, OnLine &&onLine);
    // The end of the body: hands over a last line that had no line end.
    template<typename OnLine>
    bool finish(OnLine &&onLine);

private:
    void keep(const char *data, std::size_t size);
    template<typename OnLine>
    bool complete(const char *data, std::size_t size, OnLine &&onLine);

    std::string m_partial;
    bool m_overlong = false;
    // The last piece ended with a carriage return: a line feed starting the next one
    // belongs to the same line end.
    bool m_afterCarriageReturn = false;
};

template<typename OnLine>
bool SseLineReader::feed(const char *data, std::size_t size, OnLine &&onLine)
{
    const char *const end = data + size;
    const char *cursor = data;
    if (m_afterCarriageReturn && cursor != end) {
        m_afterCarriageReturn = false;
        if (*cursor == '\n')
            ++cursor;
    }
    while (cursor != end) {
        const char *lineEnd = cursor;
        while (lineEnd != end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        if (lineEnd == end) {
            keep(cursor, std::size_t(end - cursor));
            return true;
        }
        const char *next = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (next == end)
                m_afterCarriageReturn = true;
            else if (*next == '\n')
                ++next;
        }
        if (!complete(cursor, std::size_t(lineEnd - cursor), onLine))
            return false;
        cursor = next;
    }
    return true;
}

template<typename OnLine>
bool SseLineReader::finish(OnLine &&onLine)
{
    m_afterCarriageReturn = false;
    if (m_partial.empty() && !m_overlong)
        return true;
    return complete(nullptr, 0, onLine);
}

template<typename OnLine>
bool SseLineReader::complete(const char *data, std::size_t size, OnLine &&onLine)
{
    if (m_partial.empty() && !m_overlong)
        return onLine(std::string_view(data, size)); // the common case: no copy
    keep(data, size);
    const bool dropped = m_overlong;
    m_overlong = false;
    std::string line;
    line.swap(m_partial);
    return dropped || onLine(std::string_view(line));
}
