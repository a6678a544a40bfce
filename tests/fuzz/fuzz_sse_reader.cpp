// The event-stream line splitter: the same lines however the body is cut into pieces,
// and no line holds a line end.
#include "FuzzSupport.h"
#include "Services/SseLineReader.h"

#include <string>
#include <vector>

namespace {

// Feeds `body` in pieces whose sizes cycle through `sizes`.
std::vector<std::string> linesOf(std::string_view body, const std::vector<size_t> &sizes)
{
    SseLineReader reader;
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    const auto onOverlong = [&](std::string_view start) {
        lines.emplace_back("\n" + std::string(start)); // no real line holds a line feed
        return true;
    };
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        const size_t size = std::min(sizes[i % sizes.size()], body.size() - at);
        FUZZ_CHECK(reader.feed(body.data() + at, size, onLine, onOverlong));
        at += size;
    }
    FUZZ_CHECK(reader.finish(onLine, onOverlong));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the piece sizes; the rest is the body.
    const std::vector<size_t> sizes{size_t(data[0] % 7) + 1, size_t(data[0] / 7) + 1, 1};
    const std::string_view body(reinterpret_cast<const char *>(data) + 1, size - 1);

    const std::vector<std::string> whole = linesOf(body, {body.size() + 1});
    FUZZ_CHECK(linesOf(body, sizes) == whole);
    FUZZ_CHECK(linesOf(body, {1}) == whole);

    size_t lineBytes = 0;
    for (const std::string &line : whole) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        lineBytes += line.size();
    }
    // Every byte is either in a line or part of a line end.
    size_t ends = 0;
    for (size_t i = 0; i < body.size(); ++i)
        ends += body[i] == '\n' || body[i] == '\r';
    FUZZ_CHECK(lineBytes + ends == body.size());
    return 0;
}
