#include "TextExtractor.h"

#include "Platform/AccessibilityReader.h"
#include "Platform/ClipboardAccess.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/PrimarySelection.h"
#include "Text/Graphemes.h"

#include <QDeadlineTimer>
#include <QStringList>

namespace {

constexpr qsizetype longestWholeSelection = 500;
constexpr qsizetype keptFromEachEnd = 250;
const QString trimMarker = QStringLiteral("...");
constexpr qsizetype contextSentences = 2;
const QString sentenceJoiner = QStringLiteral(". ");

// The user may still hold Alt (and Space) from the shortcut: a copy sent meanwhile
// would arrive as Ctrl+Alt+C and copy nothing, and a GTK application shows no focused
// element. A person's press lasts 50-200 ms; a longer hold delays the capture until
// the keys are up, up to this long.
constexpr std::chrono::milliseconds shortcutReleaseTimeout{2000};
// How often that wait looks for a cancel.
constexpr std::chrono::milliseconds shortcutReleaseSlice{50};
// After the release, how long the application may take to have its focus back.
constexpr std::chrono::milliseconds focusReturnTimeout{150};
constexpr std::chrono::milliseconds focusReturnPoll{2};
// The owner of the selection answers from its event loop: a few milliseconds.
constexpr std::chrono::milliseconds primarySelectionTimeout{200};
constexpr std::chrono::milliseconds copyWait{150};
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
{
}

TextExtractor::~TextExtractor() = default;

std::optional<ExtractedText> TextExtractor::extractText(qint64 pid) const
{
    CaptureTrace trace;
    const KeystrokeSender keystrokes;
    if (pid > 0) {
        if (auto read = trace.time(QStringLiteral("accessibility"), [&] { return extractViaAccessibility(pid); }))
            return finish(trace, CaptureTrace::Path::Accessibility, std::move(read));
        if (auto read = extractViaAccessibilityAfterRelease(pid, keystrokes, trace))
            return finish(trace, CaptureTrace::Path::Accessibility, std::move(read));
        if (isCancelled())
            return finish(trace, CaptureTrace::Path::None, std::nullopt);
        if (auto owned = trace.time(QStringLiteral("selection owner"), [&] { return extractViaPrimarySelection(pid); }))
            return finish(trace, CaptureTrace::Path::SelectionOwner, std::move(owned));
    }
    auto copied = extractViaClipboard(keystrokes, trace);
    const auto path = copied ? CaptureTrace::Path::SimulatedCopy : CaptureTrace::Path::None;
    return finish(trace, path, std::move(copied));
}

std::optional<ExtractedText> TextExtractor::finish(const CaptureTrace &trace, CaptureTrace::Path path,
                                                   std::optional<ExtractedText> extracted)
{
    trace.finish(path);
    return extracted;
}

std::optional<ExtractedText> TextExtractor::extractViaAccessibilityAfterRelease(qint64 pid,
                                                                                const KeystrokeSender &keystrokes,
                                                                                CaptureTrace &trace) const
{
    // While the shortcut's keys are down the server's grab has taken the focus from the
    // application's window, and GTK reports no focused element until the keys are up and
    // it has the focus back (also just after a quick tap).
    waitForShortcutRelease(keystrokes, trace);
    return trace.time(QStringLiteral("accessibility after release"), [&]() -> std::optional<ExtractedText> {
        const QDeadlineTimer deadline(focusReturnTimeout);
        while (m_cancel->sleepFor(focusReturnPoll)) {
            if (auto read = extractViaAccessibility(pid))
                return read;
            if (deadline.hasExpired())
                break;
        }
        return std::nullopt;
    });
}

void TextExtractor::waitForShortcutRelease(const KeystrokeSender &keystrokes, CaptureTrace &trace) const
{
    trace.time(QStringLiteral("key release wait"), [&] {
        const QDeadlineTimer deadline(shortcutReleaseTimeout);
        while (!isCancelled() && !deadline.hasExpired()) {
            const auto slice = std::min(shortcutReleaseSlice, std::chrono::milliseconds(deadline.remainingTime()));
            if (keystrokes.waitForModifiersReleased(slice))
                return;
        }
    });
}

std::optional<ExtractedText> TextExtractor::extractViaPrimarySelection(qint64 pid) const
{
    const auto text = PrimarySelection::textOwnedBy(pid, primarySelectionTimeout);
    if (!text || text->isEmpty())
        return std::nullopt;
    return ExtractedText{trimText(*text), QString()};
}

std::optional<ExtractedText> TextExtractor::extractViaAccessibility(qint64 pid) const
{
    const auto selection =
        AccessibilityReader::readFocusedSelection(pid, AccessibilityReader::defaultBudget, m_cancel.get());
    if (!selection)
        return std::nullopt;
    std::optional<Range> range;
    if (selection->location)
        range = Range{*selection->location, selection->length};
    return ExtractedText{trimText(selection->selectedText),
                         extractContext(selection->wholeText, selection->selectedText, range)};
}

std::optional<ExtractedText> TextExtractor::extractViaClipboard(const KeystrokeSender &keystrokes,
                                                                CaptureTrace &trace) const
{
    const auto copyShortcut = keystrokes.copyShortcut();
    const ClipboardAccess clipboard;
    if (!keystrokes.isValid() || !copyShortcut || !clipboard.isValid() || isCancelled())
        return std::nullopt;

    // Every format is kept, not only text: an image or a file list on the clipboard
    // must survive the capture. A holder that does not give them in time keeps its
    // clipboard untouched, and nothing is copied.
    const std::optional<ClipboardAccess::Content> previous = trace.time(QStringLiteral("clipboard save"), [&] {
        return clipboard.content(QDeadlineTimer(clipboardSaveTimeout), m_cancel.get());
    });
    if (!previous)
        return std::nullopt;
    clipboard.clear();
    waitForShortcutRelease(keystrokes, trace);
    std::optional<QString> copied;
    if (!isCancelled()) {
        keystrokes.send(*copyShortcut);
        trace.time(QStringLiteral("copy wait"), [&] { m_cancel->sleepFor(copyWait); });
        copied = clipboard.text(QDeadlineTimer(copiedTextTimeout), m_cancel.get());
    }
    clipboard.setContent(*previous);

    if (!copied || copied->isEmpty() || isCancelled())
        return std::nullopt;
    return ExtractedText{trimText(*copied), QString()};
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
