#pragma once

#include "CrashReporting/Envelope.h"

#include <optional>

// Reads back what Envelope::serialize() writes. The app only writes envelopes; tests
// and the fuzz target read them.
class EnvelopeParser
{
public:
    // None when a line is not a JSON object or an item's length runs past the end.
    static std::optional<Envelope> parse(const QByteArray &data);
};
