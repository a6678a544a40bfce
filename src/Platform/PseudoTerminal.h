#pragma once

#include <QtGlobal>

// Pseudo-terminals, which every terminal emulator opens for the programs it runs: a
// key sent to its window goes to them, and Ctrl+C interrupts them.
namespace PseudoTerminal {

// Whether process `pid` holds the master side of a pseudo-terminal open (/dev/ptmx
// among its open files). False when that cannot be seen (another user's process).
bool isHeldBy(qint64 pid);

} // namespace PseudoTerminal
