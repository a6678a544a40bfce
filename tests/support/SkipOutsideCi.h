#pragma once

#include <QtTest>

// Skips the running test when the desktop lacks something it needs, as a developer's
// desktop may; under CI=true the test bed must provide it, so the test fails instead.
#define SKIP_OUTSIDE_CI(reason)                                                                                        \
    do {                                                                                                               \
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))                                                      \
            QFAIL(reason);                                                                                             \
        QSKIP(reason);                                                                                                 \
    } while (false)
