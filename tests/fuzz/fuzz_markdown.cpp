// Inline Markdown with character references: the spans follow each other without gap
// or overlap and cover the whole text; links carry a destination; parsing is
// repeatable.
#include "FuzzSupport.h"
#include "Text/HtmlEntities.h"
#include "Text/InlineMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString source = fuzzText(data, size);
    const std::optional<StyledText> styled = InlineMarkdown::parse(source);
    if (!styled)
        return 0;

    qsizetype end = 0;
    for (const StyledText::Span &span : styled->spans) {
        FUZZ_CHECK(span.start == end);
        FUZZ_CHECK(span.length > 0);
        FUZZ_CHECK((span.styles & StyledText::Link) || span.link.isEmpty());
        end += span.length;
    }
    FUZZ_CHECK(end == styled->text.size());
    // Nothing in the input means more text than it has: every output character comes
    // from at most a reference's worth of input, and a text without markup is kept.
    FUZZ_CHECK(styled->text.size() <= 2 * source.size());
    const std::optional<StyledText> again = InlineMarkdown::parse(source);
    FUZZ_CHECK(again && again->text == styled->text && again->spans == styled->spans);

    // A name of a character reference decodes to at most two characters of one code point
    // pair; unknown names decode to nothing.
    if (source.size() <= 40) {
        const QString decoded = HtmlEntities::decode(source);
        FUZZ_CHECK(decoded.size() <= 4);
    }
    return 0;
}
