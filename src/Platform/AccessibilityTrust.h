#pragma once

#include <QObject>

#include <functional>

// Whether other programs may read our windows' and other applications' text: on
// Linux, whether the desktop session's accessibility (AT-SPI) bus is enabled
// (org.a11y.Status.IsEnabled of org.a11y.Bus on the session bus). Both calls return at
// once: the bus belongs to another process, and the GUI thread never waits for it.
namespace AccessibilityTrust {

using Answer = std::function<void(bool)>;

// Asks the bus; `done` runs later on `context`'s thread (unless `context` is gone by
// then) with the answer: false as well when the session has no accessibility bus or
// it does not answer within half a second.
void queryTrusted(QObject *context, Answer done);
// Turns accessibility on for the desktop session (it stays on for later sessions).
// `done`, when given, learns whether the bus accepted.
void grant(QObject *context = nullptr, Answer done = {});

} // namespace AccessibilityTrust
