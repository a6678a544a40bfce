#pragma once

#include <QtGlobal>

#include <memory>

class AtspiNode;

// Which object of each application had the keyboard focus last, from the focus events
// of the accessibility bus: finding it then takes no walk of the application's tree.
// Use it on the AT-SPI thread only.
namespace FocusTracker {

// Starts listening to the focus events; once, after the library's initialisation.
void start();
// The object that the application run by `pid` last reported focused or, when it
// reported no focus gained since we listen, the one that last lost the focus (the
// shortcut's grab takes it). Empty when it reported neither.
std::unique_ptr<AtspiNode> lastFocused(qint64 pid);

} // namespace FocusTracker
