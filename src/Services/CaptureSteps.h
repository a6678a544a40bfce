#pragma once

#include "Platform/AccessibilityReader.h"

#include <QDeadlineTimer>
#include <QKeyCombination>
#include <QString>

#include <optional>

// The steps of a capture, each asking the desktop one thing and saying what it found;
// the capture chooses the next step from that (TextExtractor::capture).
class CaptureSteps
{
public:
    virtual ~CaptureSteps() = default;

    // The selection at the focused element of the application run by `pid`, over the
    // accessibility bus.
    virtual AccessibilityReader::Result readAccessibility(qint64 pid, const QDeadlineTimer &deadline,
                                                          AccessibilityReader::Search search) const = 0;
    // Waits until the shortcut's keys and every modifier are up; false when some are
    // still down at `deadline`.
    virtual bool waitForKeysReleased(const QDeadlineTimer &deadline) const = 0;
    // The text of the PRIMARY selection, when the process `pid` owns it.
    virtual std::optional<QString> readPrimarySelection(qint64 pid, const QDeadlineTimer &deadline) const = 0;
    // The keys that copy in the active window, shown by `pid`; none where every copy
    // chord could interrupt a program (a terminal).
    virtual std::optional<QKeyCombination> copyShortcut(qint64 pid) const = 0;
    // Sends `keys` and reads the text they put on the clipboard, which then gets back
    // what it held before.
    virtual std::optional<QString> extractViaClipboard(QKeyCombination keys) const = 0;
    // The capture is no longer wanted (the application quits): no further step.
    virtual bool isCancelled() const { return false; }
};
