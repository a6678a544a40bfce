#pragma once

#include "support/SkipOutsideCi.h"

#include <QTest>

#include <optional>

// Direct access to the session's accessibility switch (org.a11y.Status.IsEnabled),
// independent of the code under test. The switch outlives the session (the desktop
// settings store keeps it): a test that flips it puts back what it found, through a
// Restorer.
namespace AccessibilityBus {

// None when the session has no accessibility bus.
std::optional<bool> isEnabled();
void setEnabled(bool enabled);

class Restorer
{
public:
    Restorer()
        : m_original(isEnabled())
    {
    }
    ~Restorer()
    {
        if (m_original)
            setEnabled(*m_original);
    }
    bool busAvailable() const { return m_original.has_value(); }

private:
    std::optional<bool> m_original;
};

} // namespace AccessibilityBus

// Skips the running test when the session has no accessibility bus, as on a desktop
// without one; under CI=true the test fails instead.
#define REQUIRE_ACCESSIBILITY_BUS(available)                                                                           \
    do {                                                                                                               \
        if (!(available))                                                                                              \
            SKIP_OUTSIDE_CI("no accessibility bus in this session (run inside tests/headless-session.sh)");            \
    } while (false)
