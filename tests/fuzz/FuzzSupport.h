/*
 * Helpers shared by the fuzz targets: an invariant check that prints the failed condition with its
 * location and aborts, and two conversions from libFuzzer's raw buffer to Qt's byte and text
 * types.
 */
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding like a crash: report it and abort, so libFuzzer
// keeps the input that showed it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "Invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// Copies exactly `size` bytes, so zero bytes inside the input are kept rather than ending it.
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The same bytes read as UTF-8 text, for targets whose code under test takes a QString.
inline QString fuzzText(const uint8_t *data, size_t size)
{
    // Malformed UTF-8 does not fail here: QString::fromUtf8 puts replacement characters in its
    // place, so every input yields some text.
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}
