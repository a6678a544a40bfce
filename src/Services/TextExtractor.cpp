#include "TextExtractor.h"

#include "CaptureTrace.h"
#include "Platform/AccessibilityReader.h"
#include "Platform/ClipboardAccess.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/PrimarySelection.h"
#include "Text/Graphemes.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qsizetype longestWholeSelection = 500;
constexpr qsizetype keptFromEachEnd = 250;
const QString trimMarker = QStringLiteral("...");
constexpr qsizetype contextSentences = 2;
const QString sentenceJoiner = QStringLiteral(". ");

// The owner of the selection answers from its event loop: a few milliseconds.
constexpr std::chrono::milliseconds primarySelectionTimeout{200};
constexpr std::chrono::milliseconds copyWait{150};
// How often a wait for the keys' release looks for a cancel.
constexpr std::chrono::milliseconds keyReleaseSlice{50};
// Saving every format the clipboard holds before the copy replaces it: a few requests
// to its holder, each answered in milliseconds; one that does not answer keeps its
// clipboard, and the copy is not tried.
constexpr std::chrono::milliseconds clipboardSaveTimeout{500};
// The program that has just copied answers from its event loop.
constexpr std::chrono::milliseconds copiedTextTimeout{200};

bool isSentenceTerminator(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x3002) || c == u'\n';
}

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHorizontalSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Each terminator ends a piece and is dropped; pieces empty after trimming are left out.
QStringList sentences(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSentenceTerminator(text.at(i)))
            continue;
        const QString piece = trimHorizontalSpace(text.mid(start, i - start));
        if (!piece.isEmpty())
            pieces.append(piece);
        start = i + 1;
    }
    return pieces;
}

} // namespace

TextExtractor::TextExtractor(CancellationTokenPtr cancel)
    : m_cancel(std::move(cancel))
    , m_keystrokes(std::make_unique<KeystrokeSender>())
{
}

TextExtractor::~TextExtractor() = default;

std::optional<ExtractedText> TextExtractor::extractText(qint64 pid) const
{
    return capture(*this, pid);
}

std::optional<ExtractedText> TextExtractor::capture(const CaptureSteps &steps, qint64 pid)
{
    using Found = AccessibilityReader::Found;
    using Search = AccessibilityReader::Search;
    CaptureTrace trace;
    const QDeadlineTimer deadline(captureBudget);
    const auto finish = [&trace](CaptureTrace::Path path, std::optional<ExtractedText> extracted) {
        trace.finish(path);
        return extracted;
    };
    const auto waitForKeysReleased = [&] {
        return trace.time(QStringLiteral("key release wait"), [&] { return steps.waitForKeysReleased(deadline); });
    };

    std::optional<bool> keysReleased;
    if (pid > 0) {
        // While the keys are down only what the application tells cheaply: a walk of a
        // large tree would cost more than the release is away.
        auto read = trace.time(QStringLiteral("accessibility"),
                               [&] { return steps.readAccessibility(pid, deadline, Search::FocusOnly); });
        if (read.found == Found::NoFocusedText && !read.timedOut) {
            // The shortcut's grab took the focus from the application's window, and
            // GTK reports no focused element until the keys are up.
            keysReleased = waitForKeysReleased();
            read = trace.time(QStringLiteral("accessibility after release"),
                              [&] { return steps.readAccessibility(pid, deadline, Search::WalkTree); });
        }
        if (read.found == Found::Selected)
            return finish(CaptureTrace::Path::Accessibility, fromAccessibility(*read.selection));
        if (steps.isCancelled())
            return finish(CaptureTrace::Path::None, std::nullopt);
        // Nothing is selected in the text that has the focus: PRIMARY and a copy may
        // only give an older selection. An application that does not answer would
        // answer neither, and would handle a copy keystroke late, after the clipboard
        // was restored.
        if (read.found == Found::NothingSelected || read.timedOut)
            return finish(CaptureTrace::Path::None, std::nullopt);
        const auto owned =
            trace.time(QStringLiteral("selection owner"), [&] { return steps.readPrimarySelection(pid, deadline); });
        if (owned && !owned->isEmpty())
            return finish(CaptureTrace::Path::SelectionOwner, ExtractedText{trimText(*owned), QString()});
    }
    if (!keysReleased.has_value())
        keysReleased = waitForKeysReleased();
    // A copy keystroke sent while the shortcut's keys are down arrives combined with
    // them (Ctrl+Alt+C), which may be another command.
    const auto keys = *keysReleased ? steps.copyShortcut(pid) : std::nullopt;
    if (!keys || steps.isCancelled())
        return finish(CaptureTrace::Path::None, std::nullopt);
    const auto copied = trace.time(QStringLiteral("simulated copy"), [&] { return steps.extractViaClipboard(*keys); });
    if (!copied || copied->isEmpty())
        return finish(CaptureTrace::Path::None, std::nullopt);
    return finish(CaptureTrace::Path::SimulatedCopy, ExtractedText{trimText(*copied), QString()});
}

AccessibilityReader::Result TextExtractor::readAccessibility(qint64 pid, const QDeadlineTimer &deadline,
                                                             AccessibilityReader::Search search) const
{
    return AccessibilityReader::read(pid, deadline, search, m_cancel.get());
}

bool TextExtractor::waitForKeysReleased(const QDeadlineTimer &deadline) const
{
    while (!isCancelled() && !deadline.hasExpired()) {
        const auto slice = std::min(keyReleaseSlice, std::chrono::milliseconds(deadline.remainingTime()));
        if (m_keystrokes->waitForModifiersReleased(slice))
            return true;
    }
    return false;
}

std::optional<QString> TextExtractor::readPrimarySelection(qint64 pid, const QDeadlineTimer &deadline) const
{
    const auto timeout = std::min(primarySelectionTimeout, std::chrono::milliseconds(deadline.remainingTime()));
    return PrimarySelection::textOwnedBy(pid, timeout);
}

std::optional<QKeyCombination> TextExtractor::copyShortcut(qint64 pid) const
{
    return m_keystrokes->copyShortcut(pid);
}

ExtractedText TextExtractor::fromAccessibility(const AccessibilityReader::Selection &selection)
{
    std::optional<Range> range;
    if (selection.location)
        range = Range{*selection.location, selection.length};
    return ExtractedText{trimText(selection.selectedText),
                         extractContext(selection.wholeText, selection.selectedText, range)};
}

std::optional<QString> TextExtractor::extractViaClipboard(QKeyCombination keys) const
{
    const ClipboardAccess clipboard;
    if (!m_keystrokes->isValid() || !clipboard.isValid())
        return std::nullopt;

    // Every format is kept, not only text: an image or a file list on the clipboard
    // must survive the capture. A holder that does not give them in time keeps its
    // clipboard untouched, and nothing is copied.
    const std::optional<ClipboardAccess::Content> previous =
        clipboard.content(QDeadlineTimer(clipboardSaveTimeout), m_cancel.get());
    if (!previous || isCancelled())
        return std::nullopt;
    clipboard.clear();
    m_keystrokes->send(keys);
    m_cancel->sleepFor(copyWait);
    std::optional<QString> copied;
    if (!isCancelled())
        copied = clipboard.text(QDeadlineTimer(copiedTextTimeout), m_cancel.get());
    clipboard.setContent(*previous);
    return copied;
}

QString TextExtractor::trimText(const QString &text)
{
    if (Graphemes::count(text) <= longestWholeSelection)
        return text;
    return Graphemes::left(text, keptFromEachEnd) + trimMarker + Graphemes::right(text, keptFromEachEnd);
}

QString TextExtractor::extractContext(const QString &fullText, const QString &selected,
                                      std::optional<Range> selectedRange)
{
    if (fullText.isEmpty())
        return QString();
    std::optional<std::pair<QString, QString>> parts;
    if (selectedRange)
        parts = splitAround(fullText, *selectedRange, selected);
    if (!parts) {
        const qsizetype found = fullText.indexOf(selected);
        if (found < 0)
            return QString();
        parts = {fullText.left(found), fullText.mid(found + selected.size())};
    }

    const QString before = lastNSentences(parts->first, contextSentences);
    const QString after = firstNSentences(parts->second, contextSentences);
    QString context;
    if (!before.isEmpty())
        context += before + u' ';
    context += u'[' + selected + u']';
    if (!after.isEmpty())
        context += u' ' + after;
    return context;
}

std::optional<std::pair<QString, QString>> TextExtractor::splitAround(const QString &fullText, Range range,
                                                                      const QString &selected)
{
    if (range.location == notFound || range.location < 0 || range.length < 0)
        return std::nullopt;
    if (range.location > fullText.size() || range.length > fullText.size() - range.location)
        return std::nullopt;
    if (range.length > 0 && QStringView(fullText).mid(range.location, range.length) != selected)
        return std::nullopt;
    return std::pair{fullText.left(range.location), fullText.mid(range.location + range.length)};
}

QString TextExtractor::lastNSentences(const QString &text, qsizetype n)
{
    const QStringList pieces = sentences(text);
    return pieces.mid(std::max<qsizetype>(0, pieces.size() - n)).join(sentenceJoiner);
}

QString TextExtractor::firstNSentences(const QString &text, qsizetype n)
{
    return sentences(text).mid(0, n).join(sentenceJoiner);
}
