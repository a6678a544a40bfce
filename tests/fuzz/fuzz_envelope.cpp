// Crash-report envelopes: reading never runs past the data, and what is read writes
// back to an envelope that reads the same.
#include "FuzzSupport.h"
#include "support/EnvelopeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Envelope> envelope = EnvelopeParser::parse(fuzzBytes(data, size));
    if (!envelope)
        return 0;
    qsizetype payloadBytes = 0;
    for (const Envelope::Item &item : envelope->items)
        payloadBytes += item.payload.size();
    FUZZ_CHECK(payloadBytes <= qsizetype(size));

    const std::optional<Envelope> again = EnvelopeParser::parse(envelope->serialize());
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->header == envelope->header);
    FUZZ_CHECK(again->items.size() == envelope->items.size());
    for (qsizetype i = 0; i < envelope->items.size(); ++i) {
        FUZZ_CHECK(again->items[i].payload == envelope->items[i].payload);
        QJsonObject header = envelope->items[i].header;
        header.insert(QStringLiteral("length"), envelope->items[i].payload.size());
        FUZZ_CHECK(again->items[i].header == header);
    }
    return 0;
}
