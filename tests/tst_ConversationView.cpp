/*
 * Checks the conversation popup by driving an AppState over a ScriptedProvider and then inspecting
 * the ConversationView built on it: its named rows, its size, which rows are built, and its scroll
 * position. Each test queues provider Scripts before the state action that uses them. A Script's
 * hold() pauses the answer until release(), so tests can see passing rows such as "loading" and
 * "streaming". Rows are found by name: "selection", "loading", "streaming", "error", or a message
 * id. TwoMonitors reshapes the X display with xrandr for one test and puts it back when it goes
 * out of scope.
 */
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Views/AppConstants.h"
#include "Views/Bubble.h"
#include "Views/ConversationView.h"
#include "Views/LazyRow.h"
#include "Views/MarkdownText.h"
#include "Views/PlainButton.h"
#include "Views/WrappingLabel.h"
#include "support/ScriptedProvider.h"
#include "support/SkipOutsideCi.h"
#include "support/TestEnvironment.h"

#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QtTest>

static TestEnvironment environment;

using Script = ScriptedProvider::Script;

namespace {

// Counts as success only when xrandr exits normally with code 0 within five seconds; a hang or
// crash counts as failure.
bool xrandr(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Splits the display into two monitors side by side for as long as it lives: a tall
// primary one on the left and a short one on the right.
class TwoMonitors
{
public:
    // These rectangles match the two geometry strings given to xrandr below: 640 wide, with
    // heights 800 and 400, and the short monitor starting at x = 640.
    static constexpr QRect primary{0, 0, 640, 800};
    static constexpr QRect shortOne{640, 0, 640, 400};

    TwoMonitors()
    {
        // The && means the right monitor is only attempted once the left one exists, and m_made is
        // true only when both succeeded.
        m_made = xrandr({QStringLiteral("--setmonitor"), QStringLiteral("vantel-left"),
                         QStringLiteral("640/0x800/0+0+0"), QStringLiteral("screen")})
            && xrandr({QStringLiteral("--setmonitor"), QStringLiteral("vantel-right"),
                       QStringLiteral("640/0x400/0+640+0"), QStringLiteral("none")});
    }
    // Removes the monitors in the reverse order of creation, then waits up to five seconds for Qt
    // to report a single screen again, so later tests measure against the normal display; a
    // timeout here is ignored.
    ~TwoMonitors()
    {
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("vantel-right")});
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("vantel-left")});
        (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 5000);
    }
    // Returns false at once if xrandr failed; otherwise it polls, because Qt only learns of the
    // new monitors through display events.
    bool seenByQt() const
    {
        return m_made && QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 5000);
    }

private:
    bool m_made = false;
};

} // namespace

class TestConversationView : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<ScriptedProvider> provider;
    // The view is built on a reference to this state, so cleanup must destroy the view before the
    // state.
    std::unique_ptr<AppState> state;
    std::unique_ptr<ConversationView> view;

    // The view takes its size when it is constructed, so call this after the state action whose
    // screen should decide that size.
    void makeView()
    {
        view = std::make_unique<ConversationView>(*state);
        view->show();
    }

    // A popup opened on `selected` whose first answer has arrived.
    void answerFirst(const QString &selected, const QString &answer = QStringLiteral("The first answer."))
    {
        // Queues the answer before the hot key asks for it; the selected text is shown as the
        // "selection" row and is not counted as a message, so one message means the answer has
        // arrived.
        provider->enqueue(Script().token(answer));
        state->handleHotKey(std::nullopt, ExtractedText{selected, {}}, QPoint(1, 1));
        QTRY_COMPARE(state->messages().size(), 1);
        state->setConversationMode(true);
    }

    // Message rows are named by the message's id without braces.
    QString messageName(int index) const { return state->messages().at(index).id.toString(QUuid::WithoutBraces); }

    // Returns null until an error row exists; the retry button is the first PlainButton inside
    // that row.
    PlainButton *retryButton() const
    {
        QWidget *row = view->row(QStringLiteral("error"));
        return row ? row->findChild<PlainButton *>() : nullptr;
    }

private slots:
    // Loads English strings so that error texts compare against the same table the view uses.
    void initTestCase() { StringTables::install(QStringLiteral("en")); }

    void init()
    {
        provider = std::make_shared<ScriptedProvider>();
        state = std::make_unique<AppState>(provider);
    }

    void cleanup()
    {
        view.reset();
        state.reset();
        // Waits for pooled work to finish so it does not run into the next test's fresh provider
        // and state.
        QThreadPool::globalInstance()->waitForDone(5000);
    }

    void heightFor_data()
    {
        QTest::addColumn<int>("visibleHeight");
        QTest::addColumn<int>("expected");
        // An unknown screen gives 300; a visible height of 1000 is capped at 500; a height of 420
        // is used as it is. In short, min(500, visible), or 300 when there is nothing to go by.
        QTest::newRow("no screen") << -1 << 300;
        QTest::newRow("tall screen") << 1000 << 500;
        QTest::newRow("short screen") << 420 << 420;
    }

    void heightFor()
    {
        QFETCH(int, visibleHeight);
        QFETCH(int, expected);
        const std::optional<int> visible = visibleHeight < 0 ? std::nullopt : std::optional<int>(visibleHeight);
        QCOMPARE(ConversationView::heightFor(visible), expected);
    }

    void sizeFollowsTheScreen()
    {
        makeView();
        const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
        // Before any hot key, the width is fixed at 400 and the height follows the primary screen,
        // capped at 500.
        QCOMPARE(view->size(), QSize(400, std::min(500, available)));
    }

    // The popup opens on the screen under the pointer, whose visible height bounds
    // the conversation, whichever screen is the primary one.
    void heightFollowsTheScreenUnderThePointer()
    {
        TwoMonitors monitors;
        if (!monitors.seenByQt())
            SKIP_OUTSIDE_CI("the display cannot be split into two monitors here (xrandr --setmonitor)");
        // Makes sure the point lies on the short monitor before relying on its 400 px height.
        QCOMPARE(QGuiApplication::screenAt(QPoint(900, 100))->availableGeometry().height(), 400);
        // x = 900 is past 640, so this point is on the short monitor; its height of 400 is below
        // the 500 cap.
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(900, 100));
        makeView();
        QCOMPARE(view->size(), QSize(400, 400));
        state->reset();
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(100, 100));
        // The size was fixed when the old view was built, so it is dropped and rebuilt for the
        // pointer at (100, 100), on the 800 px monitor, where the 500 cap applies.
        view.reset();
        makeView();
        QCOMPARE(view->size(), QSize(400, 500));
    }

    // The user's bubbles keep at least 60 px of space on their leading side: a long
    // text wraps within the rest of the row instead of filling it.
    void userBubbleKeepsItsLeadingSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << QStringLiteral("Hi") << false;
        QTest::newRow("long")
            << QStringLiteral("A question that goes on for a good while, longer than one line. ").repeated(4) << true;
        QTest::newRow("one long word") << QStringLiteral("x").repeated(300) << true;
    }

    void userBubbleKeepsItsLeadingSpace()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        answerFirst(text);
        // Holding the follow-up's answer keeps four rows: selection, first answer, the user's
        // message, and loading.
        provider->enqueue(Script().hold());
        state->sendFollowUp(text);
        makeView();
        QTRY_COMPARE(view->rowNames().size(), 4);
        const int lineHeight = QFontMetrics(AppConstants::systemFont(12)).height();
        for (const QString &name : {QStringLiteral("selection"), messageName(1)}) {
            auto *bubble = view->row(name)->findChild<Bubble *>();
            QVERIFY(bubble);
            const QRect frame(bubble->mapTo(view.get(), QPoint(0, 0)), bubble->size());
            // The left edge must sit at least 14 + 60 + 8 = 82 px from the view's edge.
            // QRect::right() is inclusive, hence the +1 when checking the right edge against 400 −
            // 14 = 386.
            QVERIFY2(frame.left() >= 14 + 60 + 8, qPrintable(QStringLiteral("%1 at %2").arg(name).arg(frame.left())));
            QCOMPARE(frame.right() + 1, 400 - 14);
            // One line plus 16 px of padding and 4 px of slack still counts as unwrapped; anything
            // taller means the text wrapped. This is retried because the layout settles after it
            // is shown.
            QTRY_COMPARE(bubble->height() > lineHeight + 16 + 4, wraps);
            // The text is never cut: the bubble holds all of its lines.
            auto *label = bubble->findChild<WrappingLabel *>();
            QCOMPARE(label->height(), label->heightForWidth(label->width()));
        }
        provider->release();
    }

    // Opening a long conversation builds only the rows in and near the visible area;
    // the others are built as they scroll into view.
    void rowsAreBuiltAsTheyComeIntoView()
    {
        answerFirst(QStringLiteral("selection"), QStringLiteral("First answer,\nfour lines\nof text\nhere."));
        // Each retry adds one answer, for 120 messages (indices 0 to 119). Waiting on each keeps
        // the queued Scripts and the answers in the same order.
        for (int i = 1; i < 120; ++i) {
            provider->enqueue(Script().token(QStringLiteral("Answer %1\nin two lines.").arg(i)));
            state->retry();
            QTRY_COMPARE(state->messages().size(), i + 1);
        }
        makeView();
        const auto builtRows = [&] {
            QList<int> built;
            for (int i = 0; i < state->messages().size(); ++i) {
                if (static_cast<LazyRow *>(view->row(messageName(i)))->isBuilt())
                    built.append(i);
            }
            return built;
        };
        const QList<int> atOpening = builtRows();
        QVERIFY(!atOpening.isEmpty());
        QCOMPARE(atOpening.first(), 0);
        // Fewer than 40 of 120 rows built at opening shows that rows far below the top were left
        // unbuilt.
        QVERIFY2(atOpening.size() < 40, qPrintable(QString::number(atOpening.size())));
        // Every row on screen is built and drawn with its text.
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        const auto shownRowsBuilt = [&] {
            const QRect shown(0, bar->value(), 400, view->scrollArea()->viewport()->height());
            for (int i = 0; i < state->messages().size(); ++i) {
                auto *row = static_cast<LazyRow *>(view->row(messageName(i)));
                if (shown.intersects(row->geometry()) && !row->isBuilt())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(shownRowsBuilt());

        // After jumping to the bottom the last row must be built, yet fewer than 80 rows in total,
        // so the rows skipped over were not all built.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(shownRowsBuilt());
        QVERIFY(static_cast<LazyRow *>(view->row(messageName(119)))->isBuilt());
        QVERIFY(builtRows().size() < 80);
        QCOMPARE(view->row(messageName(119))->findChild<MarkdownText *>()->sections().first().text,
                 QStringLiteral("Answer 119\nin two lines."));
    }

    void emptySelectionStartsWithTheMessages()
    {
        // Without a selection there is no "selection" row and no message, so the view starts
        // empty.
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(1, 1));
        makeView();
        QVERIFY(view->rowNames().isEmpty());
        provider->enqueue(Script().hold());
        state->sendFollowUp(QStringLiteral("Hello?"));
        QTRY_COMPARE(view->rowNames(), QStringList({messageName(0), QStringLiteral("loading")}));
        provider->release();
    }

    void typingRowGivesWayToTheStreamingBubble()
    {
        answerFirst(QStringLiteral("selection"));
        makeView();
        QCOMPARE(view->rowNames(), QStringList({QStringLiteral("selection"), messageName(0)}));

        // The first release streams "Hel" and the second finishes the answer, so each stage can be
        // checked in between.
        provider->enqueue(Script().hold().token(QStringLiteral("Hel")).hold().token(QStringLiteral("lo **there**")));
        state->sendFollowUp(QStringLiteral("Say hello"));
        // The placeholder exists but has no text yet: the typing row, no bubble.
        QTRY_COMPARE(
            view->rowNames(),
            QStringList({QStringLiteral("selection"), messageName(0), messageName(1), QStringLiteral("loading")}));
        QVERIFY(state->currentStreamingMessage().has_value());

        provider->release();
        QTRY_COMPARE(view->rowNames().last(), QStringLiteral("streaming"));
        QVERIFY(!view->row(QStringLiteral("loading")));
        auto *streaming = view->row(QStringLiteral("streaming"))->findChild<MarkdownText *>();
        QCOMPARE(streaming->text(), QStringLiteral("Hel"));
        QVERIFY(streaming->isTypewriterMode());

        provider->release();
        // Three messages: the first answer, the user's "Say hello", and the finished reply, which
        // replaces the streaming row.
        QTRY_COMPARE(state->messages().size(), 3);
        QTRY_VERIFY(!view->row(QStringLiteral("streaming")));
        auto *answer = view->row(messageName(2))->findChild<MarkdownText *>();
        QVERIFY(answer);
        // The finished answer shows formatted at once.
        QVERIFY(!answer->isTypewriterMode());
        // The Markdown is rendered, so the bold markers no longer appear in the section text.
        QCOMPARE(answer->sections().first().text, QStringLiteral("Hello there"));
        // User messages show verbatim.
        QCOMPARE(view->row(messageName(1))->findChild<WrappingLabel *>()->text(), QStringLiteral("Say hello"));
    }

    void errorRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("retryable");
        // The kind is stored as an int because it has to pass through a QTest data column.
        QTest::newRow("usage limit, no retry") << int(AppError::Kind::UsageLimitReached) << false;
        QTest::newRow("server error, retry") << int(AppError::Kind::ServerError) << true;
    }

    void errorRow()
    {
        QFETCH(int, kind);
        QFETCH(bool, retryable);
        answerFirst(QStringLiteral("selection"));
        makeView();
        provider->enqueue(Script().fail(AppError(AppError::Kind(kind))));
        state->sendFollowUp(QStringLiteral("And?"));
        QTRY_VERIFY(retryButton());
        QCOMPARE(view->rowNames().last(), QStringLiteral("error"));
        auto *message = view->row(QStringLiteral("error"))->findChild<WrappingLabel *>();
        QCOMPARE(message->text(), AppError(AppError::Kind(kind)).errorDescription());
        // Whether retry is offered depends on the error kind: a usage limit hides the button, a
        // server error shows it.
        QTRY_COMPARE(retryButton()->isVisible(), retryable);
        if (!retryable)
            return;

        // A retry explains the selection again and appends that answer.
        provider->enqueue(Script().token(QStringLiteral("Again.")));
        QTest::mouseClick(retryButton(), Qt::LeftButton);
        QTRY_COMPARE(state->messages().size(), 3);
        // Call 0 was the first answer, call 1 the failed follow-up, and call 2 the retry, which
        // sends the selection again rather than "And?".
        QCOMPARE(provider->call(2).text, QStringLiteral("selection"));
        QTRY_VERIFY(!view->row(QStringLiteral("error")));
    }

    // Opened without a selection: the row's retry asks the failed question again, and
    // its answer comes into the conversation.
    void retryInEmptyConversationAsksAgain()
    {
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(1, 1));
        makeView();
        provider->enqueue(Script().fail(AppError(AppError::Kind::ServerError)));
        state->sendFollowUp(QStringLiteral("What is a cell?"));
        QTRY_VERIFY(retryButton() && retryButton()->isVisible());

        provider->enqueue(Script().token(QStringLiteral("The unit of life.")));
        QTest::mouseClick(retryButton(), Qt::LeftButton);
        QTRY_COMPARE(state->messages().size(), 2);
        // With no selection, the retry sends the conversation again as a multi-turn request ending
        // in the failed question; the result is two messages and two rows.
        QVERIFY(provider->call(1).multiTurn);
        QCOMPARE(provider->call(1).messages.last().text, QStringLiteral("What is a cell?"));
        QCOMPARE(state->messages().last().text, QStringLiteral("The unit of life."));
        QTRY_COMPARE(view->rowNames().size(), 2);
        QVERIFY(!view->row(QStringLiteral("error")));
    }

    void emptyDescriptionStaysEmpty()
    {
        answerFirst(QStringLiteral("selection"));
        makeView();
        // An unknown error with an empty description shows an empty label; no text is put in its
        // place.
        provider->enqueue(Script().fail(AppError::unknown(QStringLiteral(""))));
        state->sendFollowUp(QStringLiteral("And?"));
        QTRY_VERIFY(view->row(QStringLiteral("error")));
        QCOMPARE(view->row(QStringLiteral("error"))->findChild<WrappingLabel *>()->text(), QString());
    }

    void keepsTheNewestContentInView()
    {
        answerFirst(QStringLiteral("selection"), QStringLiteral("Line\n").repeated(12));
        makeView();
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        // A single twelve-line answer still opens scrolled to the top.
        QCOMPARE(bar->value(), 0);
        // Retries append answers at once, without the follow-up's settling pause.
        for (int i = 0; i < 3; ++i) {
            provider->enqueue(Script().token(QStringLiteral("More\n").repeated(12)));
            state->retry();
            QTRY_COMPARE(state->messages().size(), i + 2);
        }
        QWidget *last = nullptr;
        QTRY_VERIFY((last = view->row(messageName(3))) != nullptr);
        const auto lastBottomShown = [&] {
            const int bottom = last->geometry().bottom() + 1;
            // The last row's bottom must line up exactly with the viewport's bottom, and the bar
            // must have moved off zero.
            return bar->value() > 0 && bottom == bar->value() + view->scrollArea()->viewport()->height();
        };
        QTRY_VERIFY(lastBottomShown());

        // The trailing hold keeps the answer streaming, so the "streaming" row stays while the
        // test checks that its top-left corner is scrolled into view.
        provider->enqueue(Script().token(QStringLiteral("Streaming\n").repeated(8)).hold());
        state->sendFollowUp(QStringLiteral("Go on"));
        QWidget *streaming = nullptr;
        QTRY_VERIFY((streaming = view->row(QStringLiteral("streaming"))) != nullptr);
        const auto streamingInView = [&] {
            const QRect shown(0, bar->value(), 400, view->scrollArea()->viewport()->height());
            return shown.contains(streaming->geometry().topLeft());
        };
        QTRY_VERIFY(streamingInView());
        provider->release();
    }
};

QTEST_MAIN(TestConversationView)
#include "tst_ConversationView.moc"
