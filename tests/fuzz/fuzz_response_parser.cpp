// Splitting an answer: the first paragraph and the rest, both trimmed, taken from the
// text in order and losing nothing but the blank line between them.
#include "FuzzSupport.h"
#include "Services/ResponseParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const ExplanationResult result = ResponseParser::parse(text);
    const QString trimmed = text.trimmed();

    FUZZ_CHECK(result.explanation == result.explanation.trimmed());
    FUZZ_CHECK(result.details == result.details.trimmed());
    FUZZ_CHECK(result.explanation.isEmpty() == trimmed.isEmpty());
    FUZZ_CHECK(!result.explanation.contains(QStringLiteral("\n\n")));
    FUZZ_CHECK(trimmed.startsWith(result.explanation));
    FUZZ_CHECK(trimmed.endsWith(result.details));
    if (result.details.isEmpty())
        FUZZ_CHECK(trimmed.trimmed() == result.explanation || trimmed.contains(QStringLiteral("\n\n")));
    else
        FUZZ_CHECK(result.explanation.size() + result.details.size() + 2 <= trimmed.size());
    return 0;
}
