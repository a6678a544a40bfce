#pragma once

// Whether other programs may read our windows' and other applications' text: on
// Linux, whether the desktop session's accessibility (AT-SPI) bus is enabled
// (org.a11y.Status.IsEnabled of org.a11y.Bus on the session bus).
namespace AccessibilityTrust {

// False as well when the session has no accessibility bus.
bool isTrusted();
// Turns accessibility on for the desktop session (it stays on for later sessions).
// False when the bus refused or did not answer.
bool grant();

} // namespace AccessibilityTrust
