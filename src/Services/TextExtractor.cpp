#include "TextExtractor.h"

#include "Platform/AccessibilityReader.h"
#include "Platform/ClipboardAccess.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/PrimarySelection.h"
#include "Text/Graphemes.h"

#include <QDeadlineTimer>

#include <QStringList>
#include <thread>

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
// After the release, how long the application may take to have its focus back.
constexpr std::chrono::milliseconds focusReturnTimeout{150};
constexpr std::chrono::milliseconds focusReturnPoll{2};
// The owner of the selection answers from its event loop: a few milliseconds.
constexpr std::chrono::milliseconds primarySelectionTimeout{200};
constexpr std::chrono::milliseconds copyWait{150};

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

TextExtractor::TextExtractor()
    : m_clipboard(std::make_unique<ClipboardAccess>())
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
    trace.time(QStringLiteral("key release wait"),
               [&] { keystrokes.waitForModifiersReleased(shortcutReleaseTimeout); });
    return trace.time(QStringLiteral("accessibility after release"), [&]() -> std::optional<ExtractedText> {
        const QDeadlineTimer deadline(focusReturnTimeout);
        do {
            std::this_thread::sleep_for(focusReturnPoll);
            if (auto read = extractViaAccessibility(pid))
                return read;
        } while (!deadline.hasExpired());
        return std::nullopt;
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
    const auto selection = AccessibilityReader::readFocusedSelection(pid);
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
    if (!keystrokes.isValid() || !copyShortcut)
        return std::nullopt;

    // Every format is kept, not only text: an image or a file list on the clipboard
    // must survive the capture.
    const ClipboardAccess::Content previous = m_clipboard->content();
    m_clipboard->clear();
    trace.time(QStringLiteral("key release wait"),
               [&] { keystrokes.waitForModifiersReleased(shortcutReleaseTimeout); });
    keystrokes.send(*copyShortcut);
    trace.time(QStringLiteral("copy wait"), [] { std::this_thread::sleep_for(copyWait); });
    const std::optional<QString> copied = m_clipboard->text();
    m_clipboard->setContent(previous);

    if (!copied || copied->isEmpty())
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
