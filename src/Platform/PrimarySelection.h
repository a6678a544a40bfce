#pragma once

#include <QString>

#include <chrono>
#include <optional>

// The X11 PRIMARY selection: the text selected last on the desktop, served by the
// program that holds it. Reading it takes no keystroke and leaves the clipboard alone;
// terminal emulators (xterm, the rxvt family) offer their selection only this way.
namespace PrimarySelection {

// Its text, only when the program that owns it is the process `pid` (a selection of
// another program may be old). None when that program gives no text within `timeout`.
// Blocks: call on a worker thread.
std::optional<QString> textOwnedBy(qint64 pid, std::chrono::milliseconds timeout);

} // namespace PrimarySelection
