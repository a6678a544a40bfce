#pragma once

#include "CaptureSteps.h"
#include "Infrastructure/Shutdown.h"
#include "Models/ExtractedText.h"

#include <QString>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

class KeystrokeSender;

// Captures the selection of the frontmost application and the sentences around it:
// through the accessibility interface first (again once the shortcut's keys are up,
// when no focused text was found while they were held); only when accessibility could
// not see the application's text, the PRIMARY selection when the application owns
// it, else a simulated copy once the keys are up. The steps are its own.
class TextExtractor : public CaptureSteps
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
    ~TextExtractor() override;

    // Blocking (up to `captureBudget`, while the keys are held): run on a worker thread.
    // None when no step yields text, or when cancelled.
    std::optional<ExtractedText> extractText(qint64 pid) const;
    // The capture over `steps`: each step's result chooses the next.
    static std::optional<ExtractedText> capture(const CaptureSteps &steps, qint64 pid);

    // The whole capture, steps and waits together.
    static constexpr std::chrono::milliseconds captureBudget{2000};

    // At most 500 characters (grapheme clusters) stay whole; a longer text becomes its
    // first 250, "..." and its last 250.
    static QString trimText(const QString &text);
    // At most two sentences before and two after the selection, which stands whole in
    // square brackets. Empty when `fullText` is empty or the selection is not found.
    static QString extractContext(const QString &fullText, const QString &selected, std::optional<Range> selectedRange);

private:
    AccessibilityReader::Result readAccessibility(qint64 pid, const QDeadlineTimer &deadline,
                                                  AccessibilityReader::Search search) const override;
    bool waitForKeysReleased(const QDeadlineTimer &deadline) const override;
    std::optional<QString> readPrimarySelection(qint64 pid, const QDeadlineTimer &deadline) const override;
    std::optional<QKeyCombination> copyShortcut(qint64 pid) const override;
    std::optional<QString> extractViaClipboard(QKeyCombination keys) const override;
    bool isCancelled() const override { return m_cancel->isCancelled(); }

    static ExtractedText fromAccessibility(const AccessibilityReader::Selection &selection);

    static std::optional<std::pair<QString, QString>> splitAround(const QString &fullText, Range range,
                                                                  const QString &selected);
    static QString lastNSentences(const QString &text, qsizetype n);
    static QString firstNSentences(const QString &text, qsizetype n);

    const CancellationTokenPtr m_cancel;
    std::unique_ptr<KeystrokeSender> m_keystrokes;
};
