#pragma once

#include <QByteArray>
#include <QList>

// The fatal-signal handler. Everything it writes is prepared while the process is
// healthy; in the handler only open(2), write(2), close(2), clock_gettime(2),
// sigaction(2) and raise(3) run, on fixed memory, before the signal is raised again
// with its default action.
namespace CrashHandler {

// Placeholders in the prepared JSON: the crash time goes where `timestampMark` is
// (inside a string), the session's duration in seconds replaces the string
// "`durationMark`".
inline constexpr char timestampMark[] = "@@timestamp@@";
inline constexpr char durationMark[] = "@@duration@@";

struct SignalEvent
{
    int number = 0;
    QByteArray event; // compact JSON of the event payload with `timestampMark`
};

struct Plan
{
    QByteArray envelopePath;   // the crash envelope's file (created on a crash)
    QByteArray envelopeHeader; // compact JSON, without the line break
    QList<SignalEvent> events; // one per handled signal
    // The crashed session update, with both marks; empty without session tracking.
    QByteArray session;
    qint64 sessionStartedMs = 0; // for the duration
    // The open session's file: emptied on a crash, so the next start knows the
    // session was closed (as crashed) rather than abandoned.
    QByteArray sessionPath;
};

// SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE.
QList<int> handledSignals();
const char *signalName(int number);
const char *signalDescription(int number);

// Installs the handler for the handled signals with `plan`; a later call replaces it.
void install(const Plan &plan);
// Restores the signal actions found at install time.
void uninstall();

} // namespace CrashHandler
