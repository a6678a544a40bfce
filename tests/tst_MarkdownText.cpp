/*
 * Tests the answer-text pipeline: AnswerText rewrites bullet lines, trims and splits at "---"
 * lines; InlineMarkdown parses a section into StyledText spans; Typewriter times the appearance of
 * each user-perceived character; and the MarkdownText widget shows typewriter frames while
 * streaming and formatted sections afterwards. describe() turns StyledText into a short string, so
 * expected results read as text. Typewriter tests inject a FakeClock so every time is exact. The
 * expected numbers imply 0.022 s between characters and a 0.12 s fade.
 */
#include "Text/AnswerText.h"
#include "Text/InlineMarkdown.h"
#include "Text/Typewriter.h"
#include "Views/MarkdownText.h"
#include "support/TestEnvironment.h"

#include <QtTest>

#include <cmath>

// A file-scope instance, so it exists for the whole run of every test below.
static TestEnvironment environment;

namespace {

// A compact picture of styled text: plain text as it is, styled spans as
// <flags:text> with i = emphasis, b = strong, s = strikethrough, c = code and
// l=destination for links.
QString describe(const StyledText &styled)
{
    // Flags combine in a fixed order, i, b, s, c, then the link. An emphasised link span "em" to
    // /u reads "<il=/u:em>", and plain spans are copied unwrapped.
    QString result;
    for (const StyledText::Span &span : styled.spans) {
        const QString piece = styled.text.mid(span.start, span.length);
        if (span.styles == StyledText::Plain) {
            result += piece;
            continue;
        }
        QString flags;
        if (span.styles & StyledText::Emphasis)
            flags += u'i';
        if (span.styles & StyledText::Strong)
            flags += u'b';
        if (span.styles & StyledText::Strikethrough)
            flags += u's';
        if (span.styles & StyledText::Code)
            flags += u'c';
        if (span.styles & StyledText::Link)
            flags += QStringLiteral("l=") + span.link;
        result += u'<' + flags + u':' + piece + u'>';
    }
    return result;
}

// A clock that moves only when the test says so.
struct FakeClock
{
    // The lambda captures this rather than the value of now, so setting now later changes what an
    // existing Typewriter sees. The FakeClock must therefore outlive every Typewriter given its
    // clock.
    double now = 0;
    Typewriter::Clock clock()
    {
        return [this] { return now; };
    }
};

// Appear times are sums such as 10.0 + 0.022, which are not exact in binary floating point.
constexpr double tolerance = 1e-9;

// Counts the paint events that reach the widgets it watches.
struct PaintCounter : QObject
{
    QHash<QObject *, int> paints;
    // Returns false, so each paint still reaches its widget; the filter only counts paint events
    // per watched object.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

} // namespace

class TestMarkdownText : public QObject
{
    Q_OBJECT

private slots:
    // --- Bullet lines, trimming, sections ------------------------------------------

    void processBullets_data()
    {
        // Rule shown by the rows: a line whose first non-blank character is a single "-" or "*"
        // followed by a space and text becomes "  • text", and its surrounding whitespace is
        // dropped. "-word", "+", "1.", "**" and a lone "- " stay as they are. Other lines keep
        // their spaces, and empty lines keep the line count.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dash") << "- word"
                              << "  \u2022 word";
        QTest::newRow("indented dash, spaces after") << "  \t- word   "
                                                     << "  \u2022 word";
        QTest::newRow("asterisk with bold") << "* **bold** rest"
                                            << "  \u2022 **bold** rest";
        QTest::newRow("dash glued to word") << "-word"
                                            << "-word";
        QTest::newRow("plus") << "+ word"
                              << "+ word";
        QTest::newRow("numbered") << "1. word"
                                  << "1. word";
        QTest::newRow("two asterisks") << "** word"
                                       << "** word";
        QTest::newRow("lone dash marker") << "- "
                                          << "- ";
        QTest::newRow("other lines untouched") << "  a line  \n- b\n\n  c"
                                               << "  a line  \n  \u2022 b\n\n  c";
        QTest::newRow("empty lines count") << "\n\n- x\n"
                                           << "\n\n  \u2022 x\n";
    }

    void processBullets()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(AnswerText::processBullets(input), expected);
    }

    void trimmedKeepsTabs()
    {
        // Strips newlines, ideographic and no-break spaces, NEL and the line separator from both
        // ends, but tabs survive, as the next line shows.
        QCOMPARE(AnswerText::trimmed(QStringLiteral("\n \u3000\u00A0text\r\n\u0085\u2028")), QStringLiteral("text"));
        QCOMPARE(AnswerText::trimmed(QStringLiteral("\ttext\t")), QStringLiteral("\ttext\t"));
    }

    void formattedSections_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QStringList>("expected");
        // A "---" line splits sections and blank lines beside it vanish. "---" at the very start
        // is not a marker, and a marker at the end yields an empty last section. The last row
        // shows that bullets are rewritten before the markdown is parsed.
        QTest::newRow("one section") << "Just *text*." << QStringList{QStringLiteral("Just <i:text>.")};
        QTest::newRow("divider") << "First\n---\nSecond"
                                 << QStringList{QStringLiteral("First"), QStringLiteral("Second")};
        QTest::newRow("blank lines around marker") << "First\n\n\n---\n\nSecond\n"
                                                   << QStringList{QStringLiteral("First"), QStringLiteral("Second")};
        QTest::newRow("dashes at start are no marker") << "---\nText" << QStringList{QStringLiteral("---\nText")};
        QTest::newRow("marker at end gives empty section") << "Text\n---\n"
                                                           << QStringList{QStringLiteral("Text"), QStringLiteral("")};
        QTest::newRow("bullets then markdown")
            << "Intro\n- **one**\n* two\n---\n- `x`"
            << QStringList{QStringLiteral("Intro\n  \u2022 <b:one>\n  \u2022 two"), QStringLiteral("  \u2022 <c:x>")};
    }

    void formattedSections()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, expected);
        QStringList described;
        // Splits first, then formats each section on its own, as the widget's sections are
        // expected to be built.
        for (const QString &section : AnswerText::sections(raw))
            described.append(describe(MarkdownText::formatSection(section)));
        QCOMPARE(described, expected);
    }

    void unparsableSectionShowsProcessedTextVerbatim()
    {
        // The lone high surrogate 0xD800 makes the parser fail, as the next line confirms.
        const QString broken = QStringLiteral("  - *a* ") + QChar(0xD800) + QStringLiteral("\n");
        QVERIFY(!InlineMarkdown::parse(broken.trimmed()).has_value());
        const StyledText shown = MarkdownText::formatSection(broken);
        // The fallback still trims and rewrites the bullet but leaves "*a*" literal, as a single
        // Plain span.
        QCOMPARE(shown.text, QStringLiteral("  \u2022 *a* ") + QChar(0xD800));
        QCOMPARE(shown.spans.size(), 1);
        QCOMPARE(shown.spans.first().styles, int(StyledText::Plain));
    }

    // --- Inline Markdown -------------------------------------------------------------

    void inlineMarkdown_data()
    {
        // Each row maps source text to its describe() form.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");

        // White space and block syntax stay as they are.
        QTest::newRow("spaces and breaks kept") << "a  b\n   c  \n\n\td"
                                                << "a  b\n   c  \n\n\td";
        QTest::newRow("heading") << "# Title\n## Sub"
                                 << "# Title\n## Sub";
        QTest::newRow("block quote") << "> quoted\n>> deeper"
                                     << "> quoted\n>> deeper";
        QTest::newRow("list markers") << "1. one\n2) two\n+ three"
                                      << "1. one\n2) two\n+ three";
        QTest::newRow("thematic breaks") << "***\n___\n- - -"
                                         << "***\n___\n- - -";
        QTest::newRow("table") << "| a | b |\n|---|---|\n| 1 | 2 |"
                               << "| a | b |\n|---|---|\n| 1 | 2 |";
        QTest::newRow("code fence") << "```swift\nlet x = 1\n```"
                                    << "```swift\nlet x = 1\n```";
        QTest::newRow("indented code") << "    code"
                                       << "    code";
        QTest::newRow("setext heading") << "Title\n====="
                                        << "Title\n=====";
        QTest::newRow("html stays text") << "<b>bold</b>"
                                         << "<b>bold</b>";

        // Emphasis and the flanking rules.
        QTest::newRow("emphasis") << "*foo bar*"
                                  << "<i:foo bar>";
        QTest::newRow("underscore emphasis") << "_foo bar_"
                                             << "<i:foo bar>";
        QTest::newRow("strong") << "**foo** and __bar__"
                                << "<b:foo> and <b:bar>";
        QTest::newRow("not left-flanking") << "a * foo bar*"
                                           << "a * foo bar*";
        QTest::newRow("punctuation after alnum") << "a*\"foo\"*"
                                                 << "a*\"foo\"*";
        QTest::newRow("intraword star") << "foo*bar*"
                                        << "foo<i:bar>";
        QTest::newRow("intraword underscore") << "snake_case_name"
                                              << "snake_case_name";
        QTest::newRow("underscore before word") << "_foo_bar"
                                                << "_foo_bar";
        // The outer stars become emphasis around the parentheses, and the inner strong nests
        // inside it as "ib".
        QTest::newRow("punctuation flanking") << "*(**foo**)*"
                                              << "<i:(><ib:foo><i:)>";
        QTest::newRow("multiplication") << "2 * 3 * 4"
                                        << "2 * 3 * 4";
        QTest::newRow("newline is white space") << "*\nfoo*"
                                                << "*\nfoo*";
        QTest::newRow("cjk neighbours") << "한국어*강조*입니다"
                                        << "한국어<i:강조>입니다";
        QTest::newRow("nested strong") << "__foo, __bar__, baz__"
                                       << "<b:foo, bar, baz>";

        // The rule of 3 and the splitting of runs.
        QTest::newRow("strong inside emphasis") << "*foo**bar**baz*"
                                                << "<i:foo><ib:bar><i:baz>";
        // The middle "**" cannot pair with the single stars, so it stays literal inside one
        // emphasis.
        QTest::newRow("rule of three") << "*foo**bar*"
                                       << "<i:foo**bar>";
        QTest::newRow("both multiples of three") << "foo***bar***baz"
                                                 << "foo<ib:bar>baz";
        // Six openers match six of the nine closers as nested strong, which describe shows as one
        // "b"; the three stars left over stay literal.
        QTest::newRow("long runs") << "foo******bar*********baz"
                                   << "foo<b:bar>***baz";
        QTest::newRow("triple") << "***strong emph***"
                                << "<ib:strong emph>";
        // Only one opening star pairs with the single closer; the other is left as text.
        QTest::newRow("extra opener") << "**foo*"
                                      << "*<i:foo>";
        QTest::newRow("extra closer") << "*foo**"
                                      << "<i:foo>*";
        QTest::newRow("mismatched kinds") << "*foo_"
                                          << "*foo_";

        // Strikethrough.
        QTest::newRow("double tilde") << "~~gone~~ stays"
                                      << "<s:gone> stays";
        QTest::newRow("single tilde") << "~one~"
                                      << "<s:one>";
        QTest::newRow("three tildes literal") << "~~~three~~~"
                                              << "~~~three~~~";
        QTest::newRow("unequal tildes") << "~~a~"
                                        << "~~a~";

        // Code spans beat emphasis and links.
        QTest::newRow("code span") << "`foo`"
                                   << "<c:foo>";
        QTest::newRow("code keeps stars") << "`*not* emph`"
                                          << "<c:*not* emph>";
        QTest::newRow("code beats emphasis") << "*foo`*`"
                                             << "*foo<c:*>";
        QTest::newRow("code beats link") << "[not a `link](/foo`)"
                                         << "[not a <c:link](/foo>)";
        QTest::newRow("double backticks") << "`` foo ` bar ``"
                                          << "<c:foo ` bar>";
        // One space is stripped from each end when both ends have one. Content made only of spaces
        // is kept whole, as the next row shows.
        QTest::newRow("strip one space") << "` `` `"
                                         << "<c:``>";
        QTest::newRow("only spaces kept") << "`  `"
                                          << "<c:  >";
        QTest::newRow("code keeps backslash") << "`a\\*b`"
                                              << "<c:a\\*b>";
        QTest::newRow("unmatched backticks") << "```foo``"
                                             << "```foo``";
        // Each line ending inside code turns into one space; trailing spaces on a line are kept.
        QTest::newRow("line endings are spaces in code") << "``\nfoo\nbar  \nbaz\n``"
                                                         << "<c:foo bar   baz>";
        QTest::newRow("CR LF is one space in code") << "`a\r\nb\rc`"
                                                    << "<c:a b c>";
        QTest::newRow("backticks after a fence are code") << "```foo```"
                                                          << "<c:foo>";
        QTest::newRow("indented, after a line") << "x\n  ```a``` b"
                                                << "x\n  <c:a> b";
        QTest::newRow("closing fence stays") << "```\ncode\n```"
                                             << "```\ncode\n```";
        // A closer must be a run of exactly as many backticks as the opener, so longer or shorter
        // runs inside stay literal.
        QTest::newRow("closer skips longer runs") << "`a``b` ``c`d``"
                                                  << "<c:a``b> <c:c`d>";
        // A backtick run standing alone on its line does not close the span; the span runs from
        // the first run to the last, with line endings turned into spaces.
        QTest::newRow("fence is no closer") << "x ```a\n```\ny```"
                                            << "x <c:a ``` y>";
        QTest::newRow("escaped backtick before span") << "\\``a`"
                                                      << "`<c:a>";
        QTest::newRow("unclosed code") << "`code"
                                       << "`code";
        QTest::newRow("code inside strong") << "**a `b` c**"
                                            << "<b:a ><bc:b><b: c>";

        // Links and images.
        QTest::newRow("link") << "see [the docs](https://x.org/a) now"
                              << "see <l=https://x.org/a:the docs> now";
        QTest::newRow("link with title") << "[link](/uri \"title\")"
                                         << "<l=/uri:link>";
        QTest::newRow("single-quoted title") << "[link](/uri 'title')"
                                             << "<l=/uri:link>";
        QTest::newRow("parenthesised title") << "[link](/uri (title))"
                                             << "<l=/uri:link>";
        QTest::newRow("title on next line") << "[link](/uri\n\"title\")"
                                            << "<l=/uri:link>";
        QTest::newRow("pointy destination") << "[link](<my uri>)"
                                            << "<l=my uri:link>";
        QTest::newRow("empty destination") << "[link]()"
                                           << "<l=:link>";
        QTest::newRow("space in destination") << "[link](/my uri)"
                                              << "[link](/my uri)";
        QTest::newRow("balanced parentheses") << "[link](foo(and(bar)))"
                                              << "<l=foo(and(bar)):link>";
        QTest::newRow("escaped destination") << "[link](foo\\)\\:)"
                                             << "<l=foo)::link>";
        QTest::newRow("entity in destination") << "[link](a&amp;b)"
                                               << "<l=a&b:link>";
        QTest::newRow("quoted destination is no title") << "[link](\"title\")"
                                                        << "<l=\"title\":link>";
        QTest::newRow("brackets inside text") << "[a [b] c](d)"
                                              << "<l=d:a [b] c>";
        // A link cannot contain a link: the inner one wins and the outer brackets stay literal.
        QTest::newRow("no link in link") << "[foo [bar](/u)](/v)"
                                         << "[foo <l=/u:bar>](/v)";
        QTest::newRow("emphasis inside link") << "[*em* x](/u)"
                                              << "<il=/u:em><l=/u: x>";
        QTest::newRow("link beats emphasis") << "*[foo*](bar)"
                                             << "*<l=bar:foo*>";
        // Images appear as their alt text, styled as a link to the image's destination.
        QTest::newRow("image shows its text") << "![alt text](/img.png)"
                                              << "<l=/img.png:alt text>";
        // An image inside a link shows its alt text with the outer link's destination.
        QTest::newRow("image inside link") << "[![moon](moon.jpg)](/uri)"
                                           << "<l=/uri:moon>";
        QTest::newRow("link inside image") << "![a [b](/u)](/img)"
                                           << "<l=/img:a b>";
        // A closing bracket ends only the opener it matches. The literal "[x" does not stop
        // "[w](/t)" from becoming a link later.
        QTest::newRow("link ends only its openers") << "[x [y](/u) [z] ](/v) [w](/t)"
                                                    << "[x <l=/u:y> [z] ](/v) <l=/t:w>";
        // Up to 32 levels of nested parentheses are accepted in a destination; at 33 the whole
        // link stays literal.
        QTest::newRow("32 nested parentheses")
            << QStringLiteral("[a](") + QString(32, u'(') + QString(33, u')')
            << QStringLiteral("<l=") + QString(32, u'(') + QString(32, u')') + QStringLiteral(":a>");
        QTest::newRow("33 nested parentheses") << QStringLiteral("[a](") + QString(33, u'(') + QString(34, u')')
                                               << QStringLiteral("[a](") + QString(33, u'(') + QString(34, u')');
        QTest::newRow("reference link stays") << "[foo][bar] and [baz]"
                                              << "[foo][bar] and [baz]";
        QTest::newRow("unclosed link") << "[link](/uri"
                                       << "[link](/uri";
        QTest::newRow("unclosed title") << "[link](/uri \"title)"
                                        << "[link](/uri \"title)";
        QTest::newRow("autolink") << "<https://example.com/a?b>"
                                  << "<l=https://example.com/a?b:https://example.com/a?b>";
        QTest::newRow("email autolink") << "<me@example.com>"
                                        << "<l=mailto:me@example.com:me@example.com>";
        QTest::newRow("not an autolink") << "a <b c> d"
                                         << "a <b c> d";

        // Escapes and character references.
        QTest::newRow("escaped star") << "\\*not emphasised*"
                                      << "*not emphasised*";
        QTest::newRow("escaped backslash") << "\\\\*emph*"
                                           << "\\<i:emph>";
        QTest::newRow("escape before letter") << "\\a \\ b"
                                              << "\\a \\ b";
        QTest::newRow("escaped brackets") << "\\[not\\](link)"
                                          << "[not](link)";
        QTest::newRow("escaped hash") << "\\# not heading"
                                      << "# not heading";
        QTest::newRow("backslash line break") << "a\\\nb"
                                              << "a\nb";
        QTest::newRow("backslash before CR LF") << "a\\\r\nb"
                                                << "a\r\nb";
        QTest::newRow("backslash before CR") << "a\\\rb"
                                             << "a\rb";
        QTest::newRow("entities") << "&amp; &copy; &#35; &#x41; &nbsp;"
                                  << "& \u00A9 # A \u00A0";
        // Unknown names and missing semicolons stay literal, while &#0; becomes U+FFFD.
        QTest::newRow("unknown and invalid entities") << "&bogus; &#0; &amp"
                                                      << "&bogus; \uFFFD &amp";
        QTest::newRow("entity is no delimiter") << "&#42;foo&#42;"
                                                << "*foo*";
        QTest::newRow("HTML5 names")
            << "&Dcaron; &HilbertSpace; &check; &lbrace; &rightarrow; &CounterClockwiseContourIntegral;"
            << "\u010E \u210B \u2713 { \u2192 \u2233";
        QTest::newRow("angle brackets") << "&lang;x&rang;"
                                        << "\u27E8x\u27E9";
        QTest::newRow("two code points") << "&ngE; &fjlig; &nvlt;"
                                         << "\u2267\u0338 fj <\u20D2";
        // Names without a semicolon are not decoded, even ones that have a legacy form.
        QTest::newRow("semicolon required") << "&copy &AElig &ngE"
                                            << "&copy &AElig &ngE";
        QTest::newRow("names are case-sensitive") << "&AMP; &Amp;"
                                                  << "& &Amp;";

        // Unclosed delimiters stay literal.
        QTest::newRow("unclosed strong") << "**bold"
                                         << "**bold";
        QTest::newRow("unclosed emphasis") << "_a"
                                           << "_a";
        QTest::newRow("lone bracket") << "a ] b [ c"
                                      << "a ] b [ c";
    }

    void inlineMarkdown()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        // The test requires a result for every row, even when the row expects nothing to be
        // styled.
        const auto parsed = InlineMarkdown::parse(source);
        QVERIFY(parsed.has_value());
        QCOMPARE(describe(*parsed), expected);
        // The spans cover the text exactly, in order.
        qsizetype position = 0;
        for (const StyledText::Span &span : parsed->spans) {
            QCOMPARE(span.start, position);
            QVERIFY(span.length > 0);
            position += span.length;
        }
        QCOMPARE(position, parsed->text.size());
    }

    void deepNestingStaysLinear()
    {
        // Builds 20000 unmatched emphasis openers, 20000 open brackets and 20000 unbalanced
        // backtick runs, input that would be slow to parse if the parser scanned back over every
        // opener.
        const QString source = QString(QStringLiteral("*a ")).repeated(20000) + QString(u'[').repeated(20000)
            + QStringLiteral("`` a `").repeated(20000);
        QElapsedTimer timer;
        timer.start();
        const auto parsed = InlineMarkdown::parse(source);
        QVERIFY(parsed.has_value());
        // Unmatched stars stay literal at the front of the text.
        QVERIFY(parsed->text.startsWith(QStringLiteral("*a *a ")));
        QVERIFY2(timer.elapsed() < 2000, "pathological input must not take quadratic time");
    }

    // --- Typewriter ------------------------------------------------------------------

    void threeCharactersFadeIn()
    {
        // Starting at 10.0, the characters appear at 10.0, 10.022 and 10.044.
        FakeClock fake;
        fake.now = 10.0;
        const Typewriter typewriter(QStringLiteral("abc"), true, fake.clock());
        QCOMPARE(typewriter.appearTimes().size(), 3);
        QVERIFY(std::abs(typewriter.appearTimes()[0] - 10.0) < tolerance);
        QVERIFY(std::abs(typewriter.appearTimes()[1] - 10.022) < tolerance);
        QVERIFY(std::abs(typewriter.appearTimes()[2] - 10.044) < tolerance);

        const Typewriter::Frame early = typewriter.frame(10.06);
        QCOMPARE(early.text, QStringLiteral("abc"));
        QCOMPARE(early.fullyShownLength, 0);
        QCOMPARE(early.fading.size(), 3);
        // Opacity is the time since appearing divided by 0.12. At 10.06 this gives 0.06/0.12 =
        // 0.5, 0.038/0.12 ≈ 0.3167 and 0.016/0.12 ≈ 0.1333.
        const double expectedEarly[] = {0.5, 0.3167, 0.1333};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(early.fading[i].start, i);
            QCOMPARE(early.fading[i].length, 1);
            QVERIFY2(std::abs(early.fading[i].opacity - expectedEarly[i]) < 5e-5, qPrintable(QString::number(i)));
        }
        QVERIFY(std::abs(early.fading[1].opacity - 0.038 / 0.12) < tolerance);

        // At 10.13 the first character is past its 0.12 s fade and counts as fully shown. The
        // other two are at 0.108/0.12 = 0.9 and 0.086/0.12 ≈ 0.7167.
        const Typewriter::Frame later = typewriter.frame(10.13);
        QCOMPARE(later.fullyShownLength, 1);
        QCOMPARE(later.fading.size(), 2);
        QVERIFY(std::abs(later.fading[0].opacity - 0.9) < 1e-6);
        QVERIFY(std::abs(later.fading[1].opacity - 0.7167) < 5e-5);
        QVERIFY(!later.complete);
        // The last character finishes fading at 10.044 + 0.12 = 10.164, which is before 10.2.
        QVERIFY(typewriter.frame(10.2).complete);
    }

    void fadeBoundaryBelongsToPrefix()
    {
        FakeClock fake;
        const Typewriter typewriter(QStringLiteral("ab"), true, fake.clock());
        // At exactly 0.12 after appearing, a character already belongs to the fully shown prefix.
        QCOMPARE(typewriter.frame(0.12).fullyShownLength, 1);
        QCOMPARE(typewriter.frame(0.1199).fullyShownLength, 0);
    }

    // The clock is set back to 0.1 while the last appear time is 0.5, so new characters continue
    // 0.022 apart from 0.5 rather than from now.
    void growthWhileAhead()
    {
        FakeClock fake;
        fake.now = 0.5;
        Typewriter typewriter(QStringLiteral("a"), true, fake.clock());
        QVERIFY(std::abs(typewriter.appearTimes().last() - 0.5) < tolerance);
        fake.now = 0.1;
        typewriter.setText(QStringLiteral("abcd"));
        const QList<double> times = typewriter.appearTimes();
        QCOMPARE(times.size(), 4);
        QVERIFY(std::abs(times[1] - 0.522) < tolerance);
        QVERIFY(std::abs(times[2] - 0.544) < tolerance);
        QVERIFY(std::abs(times[3] - 0.566) < tolerance);
    }

    // When now is past the last appear time, a new character starts at now (2.0), not 0.022 after
    // the old time.
    void growthAfterCatchingUp()
    {
        FakeClock fake;
        Typewriter typewriter(QStringLiteral("a"), true, fake.clock());
        fake.now = 2.0;
        typewriter.setText(QStringLiteral("ab"));
        QVERIFY(std::abs(typewriter.appearTimes()[1] - 2.0) < tolerance);
    }

    // Shrinking the text marks everything left as fully shown at once; later growth starts from
    // the current time.
    void shrinkShowsEverythingThenGrowsFromNow()
    {
        FakeClock fake;
        Typewriter typewriter(QStringLiteral("abcde"), true, fake.clock());
        typewriter.setText(QStringLiteral("xyz"));
        const Typewriter::Frame frame = typewriter.frame(0.0);
        QCOMPARE(frame.text, QStringLiteral("xyz"));
        QCOMPARE(frame.fullyShownLength, 3);
        QVERIFY(frame.complete);

        fake.now = 1.0;
        typewriter.setText(QStringLiteral("xyzw"));
        QVERIFY(std::abs(typewriter.appearTimes().last() - 1.0) < tolerance);
    }

    // A replacement of the same length keeps every appear time, even though the clock moved to 5.
    void sameLengthReplacementKeepsTimes()
    {
        FakeClock fake;
        Typewriter typewriter(QStringLiteral("abc"), true, fake.clock());
        const QList<double> before = typewriter.appearTimes();
        fake.now = 5;
        typewriter.setText(QStringLiteral("xyz"));
        QCOMPARE(typewriter.appearTimes(), before);
    }

    // At 0.03 the third character (due at 0.044) has not appeared, so the frame text stops after
    // "ab" and both shown characters are still fading.
    void futureCharacterHidesTheRest()
    {
        FakeClock fake;
        const Typewriter typewriter(QStringLiteral("abc"), true, fake.clock());
        const Typewriter::Frame frame = typewriter.frame(0.03);
        QCOMPARE(frame.text, QStringLiteral("ab"));
        QCOMPARE(frame.fading.size(), 2);
        QVERIFY(!frame.complete);
    }

    // Text present before streaming starts gets no appear times. Each such character stays in the
    // frame but has opacity 0.
    void characterWithoutTimeIsTransparent()
    {
        FakeClock fake;
        Typewriter typewriter(QStringLiteral("ab"), false, fake.clock());
        QVERIFY(typewriter.appearTimes().isEmpty());
        typewriter.setStreaming(true);
        QVERIFY(typewriter.isActive());
        const Typewriter::Frame frame = typewriter.frame(3.0);
        QCOMPARE(frame.text, QStringLiteral("ab"));
        QCOMPARE(frame.fullyShownLength, 0);
        QCOMPARE(frame.fading.size(), 2);
        QCOMPARE(frame.fading[0].opacity, 0.0);
        QCOMPARE(frame.fading[1].opacity, 0.0);
    }

    // Counts grapheme clusters: the thumbs-up with skin tone is 4 UTF-16 units, "e" with a
    // combining acute is 2 and the flag pair is 4. That makes 3 characters, all appeared by 0.05.
    void countsUserPerceivedCharacters()
    {
        FakeClock fake;
        const QString text = QStringLiteral("\U0001F44D\U0001F3FDe\u0301\U0001F1F0\U0001F1F7");
        const Typewriter typewriter(text, true, fake.clock());
        QCOMPARE(typewriter.characterCount(), 3);
        const Typewriter::Frame frame = typewriter.frame(0.05);
        QCOMPARE(frame.fading.size(), 3);
        QCOMPARE(frame.fading[0].length, 4);
        QCOMPARE(frame.fading[1].start, 4);
        QCOMPARE(frame.fading[1].length, 2);
        QCOMPARE(frame.fading[2].length, 4);
    }

    void displayTextIsTrimmedWithBullets()
    {
        FakeClock fake;
        // Display text is trimmed and bullet-rewritten, but "---" is not split here.
        const Typewriter typewriter(QStringLiteral("\n - one\n* **two**\n---\n"), true, fake.clock());
        QCOMPARE(typewriter.displayText(), QStringLiteral("  \u2022 one\n  \u2022 **two**\n---"));
        QCOMPARE(typewriter.frame(100).text, typewriter.displayText());
    }

    // Finishing needs the stream to have ended and every character fully shown. The last character
    // appears at 0.044, so it is fully shown from 0.164: not at 0.16, but by 0.17.
    void endsOnlyWhenStreamEndedAndAllShown()
    {
        FakeClock fake;
        Typewriter typewriter(QStringLiteral("abc"), true, fake.clock());
        QVERIFY(!typewriter.shouldFinish(typewriter.frame(1.0)));
        typewriter.setStreaming(false);
        QVERIFY(typewriter.isTypewriterMode());
        QVERIFY(!typewriter.shouldFinish(typewriter.frame(0.16)));
        QVERIFY(typewriter.shouldFinish(typewriter.frame(0.17)));
        typewriter.finish();
        QVERIFY(!typewriter.isTypewriterMode());
        // Formatted mode leaves the appear times alone.
        typewriter.setText(QStringLiteral("abcdef"));
        QCOMPARE(typewriter.appearTimes().size(), 3);
    }

    // With no characters, a stream that has ended is finished at once.
    void emptyTextEndsAtOnce()
    {
        FakeClock fake;
        Typewriter typewriter(QString(), true, fake.clock());
        typewriter.setStreaming(false);
        QVERIFY(typewriter.shouldFinish(typewriter.frame(0.0)));
    }

    // Starting a stream on empty text assigns no times; the first setText times its characters
    // from the current clock.
    void streamStartAssignsTimesAtNextText()
    {
        FakeClock fake;
        Typewriter typewriter(QString(), false, fake.clock());
        QVERIFY(!typewriter.isTypewriterMode());
        typewriter.setStreaming(true);
        QVERIFY(typewriter.appearTimes().isEmpty());
        fake.now = 4.0;
        typewriter.setText(QStringLiteral("hi"));
        QCOMPARE(typewriter.appearTimes().size(), 2);
        QVERIFY(std::abs(typewriter.appearTimes()[0] - 4.0) < tolerance);
    }

    // --- The widget ----------------------------------------------------------------

    void notStreamingShowsFormattedAtOnce()
    {
        FakeClock fake;
        // Not streaming, so the formatted sections show at once, with no typewriter timer running.
        MarkdownText text(QStringLiteral("**Hi**\n---\nthere"), 13, false, Qt::white, nullptr, fake.clock());
        text.resize(300, 100);
        text.show();
        QVERIFY(!text.isTypewriterMode());
        QVERIFY(!text.isTicking());
        QCOMPARE(text.sections().size(), 2);
        QCOMPARE(describe(text.sections().first()), QStringLiteral("<b:Hi>"));
        QVERIFY(text.heightForWidth(300) > 0);
    }

    void streamEndSwitchesToFormattedAfterLastCharacter()
    {
        FakeClock fake;
        // "*ab*" has four characters, timed at 0, 0.022, 0.044 and 0.066.
        MarkdownText text(QStringLiteral("*ab*"), 13, true, Qt::white, nullptr, fake.clock());
        text.resize(300, 100);
        text.show();
        QVERIFY(text.isTypewriterMode());
        QVERIFY(text.isTicking());
        // Only the first character has begun to appear, still transparent.
        QCOMPARE(text.currentFrame().text, QStringLiteral("*"));

        text.setStreaming(false);
        // At 0.166 all four characters have appeared, but the last is only 0.1 s into its fade, so
        // typewriter mode continues.
        fake.now = 0.066 + 0.1;
        QTRY_COMPARE(text.currentFrame().text, QStringLiteral("*ab*"));
        QVERIFY(text.isTypewriterMode());

        // Just past the last character's fade, the widget switches to formatted text and stops
        // ticking, and "*ab*" becomes emphasis.
        fake.now = 0.066 + 0.12 + 0.001;
        QTRY_VERIFY(!text.isTypewriterMode());
        QVERIFY(!text.isTicking());
        QCOMPARE(describe(text.sections().first()), QStringLiteral("<i:ab>"));
    }

    // Two answers typing at once (explanation and details) advance on the same frames,
    // so their window is repainted once per frame for both, not once for each.
    void textsTypingTogetherShareTheirFrames()
    {
        QWidget window;
        window.resize(300, 200);
        const QString answer = QStringLiteral("Typed one character after another. ").repeated(4);
        // These widgets get no FakeClock, so they run on real time.
        auto *first = new MarkdownText(answer, 13, true, Qt::white, &window);
        auto *second = new MarkdownText(QString(), 12, true, Qt::gray, &window);
        first->setGeometry(0, 0, 300, 100);
        second->setGeometry(0, 100, 300, 100);
        PaintCounter counter;
        for (QWidget *widget : {&window, static_cast<QWidget *>(first), static_cast<QWidget *>(second)})
            widget->installEventFilter(&counter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The details start a moment after the explanation, as they do in the popup.
        QTest::qWait(7);
        // The second widget starts its text a moment after the first.
        second->setText(answer);
        // Counted from the first repaint that draws both: before it, a frame of the
        // explanation alone may have come within the moment's wait.
        QTRY_VERIFY(counter.paints.value(second) >= 2);
        // Counting starts after both texts have painted; earlier frames may have drawn the first
        // text alone.
        counter.paints.clear();
        QTRY_VERIFY(counter.paints.value(first) >= 20);
        QVERIFY(first->isTicking() && second->isTicking());
        // Every repaint of the window draws a new frame of each text.
        QCOMPARE(counter.paints.value(&window), counter.paints.value(first));
        QCOMPARE(counter.paints.value(&window), counter.paints.value(second));
    }

    void wrapsWithinTheGivenWidth()
    {
        // Sixty short words followed by one 200-character word, so the text needs wrapping at
        // small widths.
        const QString words = QStringLiteral("word ").repeated(60) + QStringLiteral("x").repeated(200);
        MarkdownText text(words, 13, false, Qt::white);
        const int narrow = text.heightForWidth(150);
        const int wide = text.heightForWidth(600);
        // A narrower width wraps into more lines and therefore needs more height.
        QVERIFY(narrow > wide);
        QVERIFY(text.sizeHint().width() > 600);
    }
};

// Needs a full QApplication because the tests show widgets.
QTEST_MAIN(TestMarkdownText)
#include "tst_MarkdownText.moc"
