/*
 * Tests text capture in three parts: trimming a long selection by user-perceived characters,
 * building the context sentences around a selection, and the order in which capture tries its
 * sources. Trimming and context building are pure functions checked against table rows. Capture
 * runs against ScriptedSteps, whose answers come from fields that each row sets before a single
 * capture call. ScriptedSteps records every call it receives, so each row fixes both the sequence
 * of steps and the text captured.
 */
#include "Services/CaptureSteps.h"
#include "Services/TextExtractor.h"
#include "Text/Graphemes.h"
#include "support/TestEnvironment.h"

#include <QtTest>

#include <optional>

using Range = std::optional<TextExtractor::Range>;
// Registering the optional types lets addColumn and QFETCH carry them as test data.
Q_DECLARE_METATYPE(Range)
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)

namespace {

TestEnvironment environment;

const QString sixSentences =
    QStringLiteral("The sky is blue. What a day! The quick brown fox jumps? It was late. Night fell. "
                   "Everyone slept.");

// Gives the first occurrence of part at or after from, in UTF-16 units: in twice, "cat" searched
// from 5 is at 13 with length 3. A part that is missing gives location -1.
Range rangeOf(const QString &text, const QString &part, qsizetype from = 0)
{
    return TextExtractor::Range{text.indexOf(part, from), part.size()};
}

using Found = AccessibilityReader::Found;
using Search = AccessibilityReader::Search;

const QString focusedText = QStringLiteral("Read over accessibility here.");
const QString primaryText = QStringLiteral("from PRIMARY");
const QString copiedText = QStringLiteral("copied");

// Steps that answer from a script and note each call: "read" (while the keys may be
// down), "read walking the tree", "key release", "primary", "copy keys", "copy".
class ScriptedSteps : public CaptureSteps
{
public:
    // Each read answers the next of `reads`: "selected", "nothing selected", "no
    // focused text", "not on the bus" or "no answer".
    QStringList reads;
    // The answer of waitForKeysReleased; false means the keys stayed down.
    bool keysReleased = true;
    std::optional<QString> primary;
    // When false, copyShortcut returns no combination, which the rows use to stand for a terminal.
    bool copyKeys = true;
    std::optional<QString> copied;
    // The overrides are const, so the call record must be mutable.
    mutable QStringList calls;

    AccessibilityReader::Result readAccessibility(qint64, const QDeadlineTimer &, Search search) const override
    {
        calls.append(search == Search::WalkTree ? QStringLiteral("read walking the tree") : QStringLiteral("read"));
        // QStringList::value past the end gives an empty string, which, like "not on the bus",
        // falls through to Found::Nothing. The third field is true only for "no answer".
        const QString read = reads.value(readsMade++);
        // In focusedText, offset 10 and length 13 cover exactly "accessibility", which the capture
        // test checks in the context.
        if (read == u"selected")
            return {Found::Selected,
                    AccessibilityReader::Selection{QStringLiteral("accessibility"), focusedText, 10, 13}, false};
        if (read == u"nothing selected")
            return {Found::NothingSelected, std::nullopt, false};
        if (read == u"no focused text")
            return {Found::NoFocusedText, std::nullopt, false};
        return {Found::Nothing, std::nullopt, read == u"no answer"};
    }
    bool waitForKeysReleased(const QDeadlineTimer &) const override
    {
        calls.append(QStringLiteral("key release"));
        return keysReleased;
    }
    std::optional<QString> readPrimarySelection(qint64, const QDeadlineTimer &) const override
    {
        calls.append(QStringLiteral("primary"));
        return primary;
    }
    std::optional<QKeyCombination> copyShortcut(qint64) const override
    {
        calls.append(QStringLiteral("copy keys"));
        return copyKeys ? std::optional(QKeyCombination(Qt::ControlModifier, Qt::Key_C)) : std::nullopt;
    }
    std::optional<QString> extractViaClipboard(QKeyCombination) const override
    {
        calls.append(QStringLiteral("copy"));
        return copied;
    }

private:
    // Index of the next entry in reads; it is mutable for the same reason as calls.
    mutable qsizetype readsMade = 0;
};

} // namespace

class TestTextExtractor : public QObject
{
    Q_OBJECT

private slots:
    // Lengths count graphemes, not UTF-16 units. Above 500, the first 250 and the last 250
    // graphemes are kept around "...", so in the 501-grapheme row the middle "M" is dropped.
    void trimText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const QString a500 = u"a"_qs.repeated(500);
        QTest::newRow("500 characters stay whole") << a500 << a500;
        const QString numbered = u"x"_qs.repeated(250) + u"M"_qs + u"y"_qs.repeated(250);
        QTest::newRow("501 characters are cut")
            << numbered << u"x"_qs.repeated(250) + u"..."_qs + u"y"_qs.repeated(250);
        // 300 emoji take 600 UTF-16 units but are only 300 graphemes, so they stay whole.
        const QString emoji300 = u"😀"_qs.repeated(300);
        QTest::newRow("300 emoji count 300") << emoji300 << emoji300;
        // "👍🏽" is two code points forming one grapheme. Of 600 graphemes, the first 250 emoji and
        // the last 250 thumbs are kept.
        QTest::newRow("emoji are never split") << u"😀"_qs.repeated(300) + u"👍🏽"_qs.repeated(300)
                                               << u"😀"_qs.repeated(250) + u"..."_qs + u"👍🏽"_qs.repeated(250);
        QTest::newRow("combining marks stay with their letter")
            << u"e\u0301"_qs.repeated(501) << u"e\u0301"_qs.repeated(250) + u"..."_qs + u"e\u0301"_qs.repeated(250);
        QTest::newRow("empty") << QString() << QString();
    }

    void trimText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString trimmed = TextExtractor::trimText(text);
        QCOMPARE(trimmed, expected);
        // 503 is the 500 graphemes kept plus the three dots.
        QVERIFY(Graphemes::count(trimmed) <= 503);
    }

    // Expected results hold the piece before the selection, the piece holding it with the
    // selection in brackets, and the piece after. Each run of terminators becomes one '.', and the
    // trailing one is dropped. The result is empty when the selection cannot be placed.
    void extractContext_data()
    {
        QTest::addColumn<QString>("fullText");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<Range>("range");
        QTest::addColumn<QString>("expected");

        const QString example = u"What a day. The quick [brown] fox jumps. It was late"_qs;
        QTest::newRow("six sentences, range")
            << sixSentences << u"brown"_qs << rangeOf(sixSentences, u"brown"_qs) << example;
        QTest::newRow("six sentences, no range") << sixSentences << u"brown"_qs << Range() << example;

        const QString start = u"Hello world. Second one. Third."_qs;
        QTest::newRow("selection at the very start")
            << start << u"Hello"_qs << rangeOf(start, u"Hello"_qs) << u"[Hello] world. Second one"_qs;
        const QString end = u"One. Two. Three end"_qs;
        QTest::newRow("selection at the very end")
            << end << u"end"_qs << rangeOf(end, u"end"_qs) << u"Two. Three [end]"_qs;
        QTest::newRow("whole text selected") << end << end << rangeOf(end, end) << u"[One. Two. Three end]"_qs;

        const QString twice = u"cat sat. The cat ran! Big cat."_qs;
        QTest::newRow("range picks the later occurrence")
            << twice << u"cat"_qs << rangeOf(twice, u"cat"_qs, 5) << u"cat sat. The [cat] ran. Big cat"_qs;
        const QString first = u"[cat] sat. The cat ran"_qs;
        QTest::newRow("no range: first occurrence") << twice << u"cat"_qs << Range() << first;
        // A range that covers other text, runs past the end, or has a negative location or length
        // is ignored, and the first occurrence is used. twice is 30 units long, so {28, 3} ends at
        // 31; shortTwice is 12 units long, so {9, 4} ends at 13.
        QTest::newRow("range over other text: first occurrence") << twice << u"cat"_qs << Range({9, 3}) << first;
        QTest::newRow("range past the end: first occurrence") << twice << u"cat"_qs << Range({28, 3}) << first;
        const QString shortTwice = u"cat sat. cat"_qs;
        QTest::newRow("range one past the end: first occurrence")
            << shortTwice << u"cat"_qs << Range({9, 4}) << u"[cat] sat. cat"_qs;
        QTest::newRow("not-found location: first occurrence")
            << twice << u"cat"_qs << Range({TextExtractor::notFound, 3}) << first;
        QTest::newRow("negative location: first occurrence") << twice << u"cat"_qs << Range({-1, 3}) << first;
        QTest::newRow("negative length: first occurrence") << twice << u"cat"_qs << Range({13, -3}) << first;

        const QString greek = u"Alpha beta. Gamma delta."_qs;
        // With length 0 the selection is placed at the location without being compared, even
        // though "zzz" is not in the text; at greek.size() it lands after the last piece.
        QTest::newRow("length 0 splits without comparing")
            << greek << u"zzz"_qs << Range({6, 0}) << u"Alpha [zzz] beta. Gamma delta"_qs;
        QTest::newRow("length 0 at the end")
            << greek << u"zzz"_qs << Range({greek.size(), 0}) << u"Alpha beta. Gamma delta [zzz]"_qs;
        // Without a usable range, a selection missing from the text gives an empty context, and
        // matching is case-sensitive.
        QTest::newRow("not found") << greek << u"zzz"_qs << Range() << QString();
        QTest::newRow("not found, bad range") << greek << u"zzz"_qs << Range({2, 3}) << QString();
        QTest::newRow("search is case-sensitive") << greek << u"alpha"_qs << Range() << QString();
        QTest::newRow("empty text") << QString() << u"zzz"_qs << Range({0, 0}) << QString();

        const QString crlf = u"First line.\r\nSecond line.\r\nThe target word.\r\nAfter."_qs;
        // The line feeds end the pieces, so the carriage returns left between each '.' and its
        // line feed become the neighbouring pieces in the expected result.
        QTest::newRow("carriage returns form pieces")
            << crlf << u"target"_qs << rangeOf(crlf, u"target"_qs) << u"\r. The [target] word. \r"_qs;

        const QString runs = u"One... Two!!\n\nThree\u3002Four and pick here\u3002Five.\n\nSix."_qs;
        QTest::newRow("runs of terminators, ideographic full stop")
            << runs << u"pick"_qs << rangeOf(runs, u"pick"_qs) << u"Three. Four and [pick] here. Five"_qs;

        const QString spaces = u"Zero.\u00a0\tLead one.\u3000Two\u2003pick\tthree\u00a0.\u2009Four."_qs;
        QTest::newRow("horizontal spaces of every kind are trimmed")
            << spaces << u"pick"_qs << rangeOf(spaces, u"pick"_qs) << u"Lead one. Two [pick] three. Four"_qs;

        const QString emoji = u"A 😀 day. Cafe\u0301 👍🏽 pick me! Next."_qs;
        // The range is counted in UTF-16 units, so the surrogate pairs and the combining mark
        // before the selection must not shift it.
        QTest::newRow("emoji and combining marks, UTF-16 range")
            << emoji << u"pick"_qs << rangeOf(emoji, u"pick"_qs)
            << u"A 😀 day. Cafe\u0301 👍🏽 [pick] me. Next"_qs;

        const QString longSelection = u"word "_qs.repeated(400);
        const QString around = u"Before it. "_qs + longSelection + u" After it."_qs;
        // The 2000-unit selection, trailing space included, appears whole inside the brackets and
        // is not trimmed.
        QTest::newRow("a long selection stands whole") << around << longSelection << rangeOf(around, longSelection)
                                                       << u"Before it ["_qs + longSelection + u"] After it"_qs;
    }

    void extractContext()
    {
        QFETCH(QString, fullText);
        QFETCH(QString, selected);
        QFETCH(Range, range);
        QFETCH(QString, expected);
        QCOMPARE(TextExtractor::extractContext(fullText, selected, range), expected);
    }

    // Each step's answer chooses the next: PRIMARY and the copy only when
    // accessibility could not see the application's text, the read after the release
    // only when the first found no focused text, the copy never while the keys are
    // down or into a terminal, nothing more after a step got no answer.
    void captureChoosesEachStepFromTheLast_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<bool>("keysReleased");
        QTest::addColumn<std::optional<QString>>("primary");
        QTest::addColumn<bool>("copyKeys");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("selected");

        const QString read = QStringLiteral("read");
        const QString release = QStringLiteral("key release");
        const QString walk = QStringLiteral("read walking the tree");
        const QString primary = QStringLiteral("primary");
        const QString copyKeys = QStringLiteral("copy keys");
        const QString copy = QStringLiteral("copy");
        const std::optional<QString> noPrimary;
        const QString none;

        QTest::newRow("selection at the press") << QStringList{u"selected"_qs} << true << noPrimary << true
                                                << QStringList{read} << QStringLiteral("accessibility");
        QTest::newRow("focused text, nothing selected: no PRIMARY, no copy")
            << QStringList{u"nothing selected"_qs} << true << std::optional(primaryText) << true << QStringList{read}
            << none;
        QTest::newRow("no focused text at the press, a selection after the release")
            << QStringList{u"no focused text"_qs, u"selected"_qs} << true << std::optional(primaryText) << true
            << QStringList{read, release, walk} << QStringLiteral("accessibility");
        QTest::newRow("no focused text at the press, nothing selected after the release")
            << QStringList{u"no focused text"_qs, u"nothing selected"_qs} << true << std::optional(primaryText) << true
            << QStringList{read, release, walk} << none;
        QTest::newRow("no focused text before or after the release: PRIMARY")
            << QStringList{u"no focused text"_qs, u"no focused text"_qs} << true << std::optional(primaryText) << true
            << QStringList{read, release, walk, primary} << primaryText;
        // The keys are awaited only once: the release wait comes after the first read, and the
        // later copy does not wait again.
        QTest::newRow("no focused text, no PRIMARY: the copy, keys awaited once")
            << QStringList{u"no focused text"_qs, u"no focused text"_qs} << true << noPrimary << true
            << QStringList{read, release, walk, primary, copyKeys, copy} << copiedText;
        QTest::newRow("not on the bus: PRIMARY, no read after the release")
            << QStringList{u"not on the bus"_qs} << true << std::optional(primaryText) << true
            << QStringList{read, primary} << primaryText;
        // When the first read is not on the bus, PRIMARY is tried before the release wait and the
        // read after the release is skipped; the release is awaited only before the copy.
        QTest::newRow("not on the bus, no PRIMARY: the copy after the release")
            << QStringList{u"not on the bus"_qs} << true << noPrimary << true
            << QStringList{read, primary, release, copyKeys, copy} << copiedText;
        // With the keys still down, the copy shortcut is not even asked for.
        QTest::newRow("keys still down: no copy") << QStringList{u"not on the bus"_qs} << false << noPrimary << true
                                                  << QStringList{read, primary, release} << none;
        QTest::newRow("keys still down after the read at the release: no copy")
            << QStringList{u"no focused text"_qs, u"no focused text"_qs} << false << noPrimary << true
            << QStringList{read, release, walk, primary} << none;
        // No copy shortcut, as for a terminal, ends capture before the copy.
        QTest::newRow("a terminal: no copy") << QStringList{u"not on the bus"_qs} << true << noPrimary << false
                                             << QStringList{read, primary, release, copyKeys} << none;
        QTest::newRow("no answer at the press: nothing more asked")
            << QStringList{u"no answer"_qs} << true << std::optional(primaryText) << true << QStringList{read} << none;
        QTest::newRow("no answer after the release: nothing more asked")
            << QStringList{u"no focused text"_qs, u"no answer"_qs} << true << std::optional(primaryText) << true
            << QStringList{read, release, walk} << none;
    }

    void captureChoosesEachStepFromTheLast()
    {
        QFETCH(QStringList, reads);
        QFETCH(bool, keysReleased);
        QFETCH(std::optional<QString>, primary);
        QFETCH(bool, copyKeys);
        QFETCH(QStringList, calls);
        QFETCH(QString, selected);

        ScriptedSteps steps;
        steps.reads = reads;
        steps.keysReleased = keysReleased;
        steps.primary = primary;
        steps.copyKeys = copyKeys;
        steps.copied = copiedText;
        // After this single call, steps.calls holds the whole sequence of steps.
        const auto extracted = TextExtractor::capture(steps, 42);
        QCOMPARE(steps.calls, calls);
        // No result and an empty selection both compare as an empty string.
        QCOMPARE(extracted ? extracted->selected : QString(), selected);
        // Only the accessibility path has the sentences around the selection.
        if (extracted && selected == u"accessibility")
            QCOMPARE(extracted->context, QStringLiteral("Read over [accessibility] here"));
        else if (extracted)
            QCOMPARE(extracted->context, QString());
    }
};

QTEST_GUILESS_MAIN(TestTextExtractor)
#include "tst_TextExtractor.moc"
