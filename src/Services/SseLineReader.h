#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Splits a server-sent event body into lines as its pieces arrive. A line ends at a
// line feed, a carriage return, or a carriage return and line feed, also when the two
// arrive in different pieces. A line still open when the body ends counts as a line.
//
// Memory stays bounded: a line longer than maxLineLength is never handed over as a
// line, however its bytes arrive. Only its first bytes are kept and given to
// `onOverlong(std::string_view start)` when the line ends, so the reader's user
// decides whether such a line may be skipped or ends the stream.
class SseLineReader
{
public:
    static constexpr std::size_t maxLineLength = 1 << 20;
    // How much of an over-long line `onOverlong` sees.
    static constexpr std::size_t overlongStartLength = 64;

    // Calls `onLine(std::string_view)` for each completed line and
    // `onOverlong(std::string_view)` for each over-long one; both return false to stop
    // reading. Returns false when one did.
    template<typename OnLine, typename OnOverlong>
    bool feed(const char *data, std::size_t size, OnLine &&onLine, OnOverlong &&onOverlong);
    // The end of the body: hands over a last line that had no line end.
    template<typename OnLine, typename OnOverlong>
    bool finish(OnLine &&onLine, OnOverlong &&onOverlong);

private:
    void keep(const char *data, std::size_t size);
    template<typename OnLine, typename OnOverlong>
    bool complete(const char *data, std::size_t size, OnLine &&onLine, OnOverlong &&onOverlong);

    // The open line, or the start of an over-long one.
    std::string m_partial;
    bool m_overlong = false;
    // The last piece ended with a carriage return: a line feed starting the next one
    // belongs to the same line end.
    bool m_afterCarriageReturn = false;
};

template<typename OnLine, typename OnOverlong>
bool SseLineReader::feed(const char *data, std::size_t size, OnLine &&onLine, OnOverlong &&onOverlong)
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
        if (!complete(cursor, std::size_t(lineEnd - cursor), onLine, onOverlong))
            return false;
        cursor = next;
    }
    return true;
}

template<typename OnLine, typename OnOverlong>
bool SseLineReader::finish(OnLine &&onLine, OnOverlong &&onOverlong)
{
    m_afterCarriageReturn = false;
    if (m_partial.empty() && !m_overlong)
        return true;
    return complete(nullptr, 0, onLine, onOverlong);
}

template<typename OnLine, typename OnOverlong>
bool SseLineReader::complete(const char *data, std::size_t size, OnLine &&onLine, OnOverlong &&onOverlong)
{
    if (m_partial.empty() && !m_overlong && size <= maxLineLength)
        return onLine(std::string_view(data, size)); // the common case: no copy
    keep(data, size);
    const bool overlong = m_overlong;
    m_overlong = false;
    std::string line;
    line.swap(m_partial);
    return overlong ? onOverlong(std::string_view(line)) : onLine(std::string_view(line));
}
