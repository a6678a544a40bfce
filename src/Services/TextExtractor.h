#pragma once

#include "CaptureTrace.h"
#include "Infrastructure/Shutdown.h"
#include "Models/ExtractedText.h"

#include <QString>

#include <limits>
#include <memory>
#include <optional>
#include <utility>

class KeystrokeSender;

// Captures the selection of the frontmost application and the sentences around it:
// through the accessibility interface first (again once the shortcut's keys are up,
// when the application had no focused element while they were held), then the
// PRIMARY selection when the application owns it, else by a simulated copy.
class TextExtractor
{
public:
    // A span of a text in UTF-16 code units.
    struct Range
    {
        qint64 location = 0;
        qint64 length = 0;
    };
    // The location of a range that was not found.
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();

    // A capture running when `cancel` fires gives up at once, leaving the clipboard as
    // it found it.
    explicit TextExtractor(CancellationTokenPtr cancel = Shutdown::token());
    ~TextExtractor();

    // Blocking (up to about 3 s while the keys are held): run on a worker thread. None
    // when neither path yields text, or when cancelled.
    std::optional<ExtractedText> extractText(qint64 pid) const;

    // At most 500 characters (grapheme clusters) stay whole; a longer text becomes its
    // first 250, "..." and its last 250.
    static QString trimText(const QString &text);
    // At most two sentences before and two after the selection, which stands whole in
    // square brackets. Empty when `fullText` is empty or the selection is not found.
    static QString extractContext(const QString &fullText, const QString &selected, std::optional<Range> selectedRange);

private:
    std::optional<ExtractedText> extractViaAccessibility(qint64 pid) const;
    std::optional<ExtractedText> extractViaAccessibilityAfterRelease(qint64 pid, const KeystrokeSender &keystrokes,
                                                                     CaptureTrace &trace) const;
    std::optional<ExtractedText> extractViaPrimarySelection(qint64 pid) const;
    std::optional<ExtractedText> extractViaClipboard(const KeystrokeSender &keystrokes, CaptureTrace &trace) const;
    // Waits until the shortcut's keys are up (bounded), noticing a cancel meanwhile.
    void waitForShortcutRelease(const KeystrokeSender &keystrokes, CaptureTrace &trace) const;
    bool isCancelled() const { return m_cancel->isCancelled(); }
    // Logs the trace with the path that gave `extracted`.
    static std::optional<ExtractedText> finish(const CaptureTrace &trace, CaptureTrace::Path path,
                                               std::optional<ExtractedText> extracted);

    static std::optional<std::pair<QString, QString>> splitAround(const QString &fullText, Range range,
                                                                  const QString &selected);
    static QString lastNSentences(const QString &text, qsizetype n);
    static QString firstNSentences(const QString &text, qsizetype n);

    const CancellationTokenPtr m_cancel;
};
