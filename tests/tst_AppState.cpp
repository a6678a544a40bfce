/*
 * Drives AppState through a scripted provider and checks what it shows: streamed text, messages,
 * errors, usage count, signals, and the analytics events caught by an observer installed once in
 * initTestCase. Each test gets a fresh provider and AppState from init. Each press or follow-up
 * takes the next enqueued script, so scripts are enqueued first. cleanup destroys the state, then
 * waits for the global thread pool and runs pending events, so no late hand-over reaches the next
 * test. The last test swaps in an AppState with its own client against a local fake backend.
 */
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Services/AnalyticsService.h"
#include "Services/LanguageManager.h"
#include "Text/Graphemes.h"
#include "devbackend/FakeBackend.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

// A static, so it exists before the application object that QTEST_GUILESS_MAIN creates, giving
// empty settings and cache folders.
static TestEnvironment environment;

using Script = ScriptedProvider::Script;
// Lets Script values go into QTest data columns.
Q_DECLARE_METATYPE(Script)
using Event = AnalyticsService::Event;
using Role = ChatMessage::Role;

// One analytics event as the observer saw it.
struct TrackedEvent
{
    Event event;
    AnalyticsService::Properties properties;
};

class TestAppState : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<ScriptedProvider> provider;
    std::unique_ptr<AppState> state;
    QList<TrackedEvent> tracked;

    // The default context, brackets included, is checked unchanged in the provider's call.
    static ExtractedText capture(const QString &selected, const QString &context = QStringLiteral("Some [context]."))
    {
        return ExtractedText{selected, context};
    }

    // Simulates a shortcut press with a ready capture and no application pid.
    void press(const QString &selected, QPoint position = QPoint(10, 20))
    {
        state->handleHotKey(std::nullopt, capture(selected), position);
    }

    // Runs every finished task's hand-over to the main thread. Only when no call is held.
    static void drainTasks()
    {
        // Fails the test if tasks run past 5 s; a held script keeps its task running, which is why
        // held calls must be released first.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        // Runs the hand-overs those tasks queued for the main thread.
        QCoreApplication::processEvents();
    }

    QList<TrackedEvent> trackedOf(Event event) const
    {
        QList<TrackedEvent> found;
        for (const TrackedEvent &entry : tracked) {
            if (entry.event == event)
                found.append(entry);
        }
        return found;
    }

    // A finished first explanation, the start of every conversation test.
    void answerFirst(const QString &answer = QStringLiteral("The answer."))
    {
        // Waits below until the answer has settled into messages.
        provider->enqueue(Script().token(answer));
        press(QStringLiteral("selection"));
        QTRY_COMPARE(state->messages().size(), 1);
    }

private slots:
    void initTestCase()
    {
        // Touched once so the shared language manager exists before any test.
        LanguageManager::shared();
        // The observer lives for the whole run and appends to tracked; init clears the list for
        // each test.
        AnalyticsService::shared().setObserverForTesting(
            [this](Event event, const AnalyticsService::Properties &properties) {
                tracked.append({event, properties});
            });
    }

    void init()
    {
        provider = std::make_shared<ScriptedProvider>();
        state = std::make_unique<AppState>(provider);
        tracked.clear();
    }

    void cleanup()
    {
        // The state goes first, then leftover tasks are drained so none spill into the next test.
        state.reset();
        drainTasks();
    }

    void explanationCompletes_data()
    {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("finalText");

        // Leading spaces and trailing blank lines are trimmed: "  The " + "answer." + "\n\n"
        // becomes "The answer.".
        QTest::newRow("one paragraph") << QStringList{QStringLiteral("  The "), QStringLiteral("answer."),
                                                      QStringLiteral("\n\n")}
                                       << QStringLiteral("The answer.");
        // Inner paragraph breaks survive; only the ends are trimmed.
        QTest::newRow("with details") << QStringList{QStringLiteral("Short."), QStringLiteral("\n\nMore "),
                                                     QStringLiteral("detail.\n\nEven more.")}
                                      << QStringLiteral("Short.\n\nMore detail.\n\nEven more.");
    }

    void explanationCompletes()
    {
        QFETCH(QStringList, tokens);
        QFETCH(QString, finalText);
        Script script;
        // The script reports usage 29 before its tokens.
        script.remaining(29);
        for (const QString &token : tokens)
            script.token(token);
        provider->enqueue(script);

        state->handleHotKey(4242, capture(QStringLiteral("héllo")), QPoint(300, 400));
        QVERIFY(state->isStreaming());
        // Streaming and popup are set synchronously by the press; the answer arrives later.
        QVERIFY(state->isPopupVisible());
        QCOMPARE(state->cursorPosition(), QPoint(300, 400));

        QTRY_VERIFY(!state->isStreaming());
        QCOMPARE(state->streamingText(), finalText);
        QCOMPARE(state->messages().size(), 1);
        QCOMPARE(state->messages().first().role, Role::Assistant);
        QCOMPARE(state->messages().first().text, finalText);
        QVERIFY(!state->error());
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(29));

        const ScriptedProvider::Call call = provider->call(0);
        QVERIFY(!call.multiTurn);
        QCOMPARE(call.text, QStringLiteral("héllo"));
        QCOMPARE(call.context, QStringLiteral("Some [context]."));
        QVERIFY(call.language == LanguageManager::shared().current());

        QCOMPARE(trackedOf(Event::HotKeyPressed).size(), 1);
        const QList<TrackedEvent> succeeded = trackedOf(Event::ExplanationSucceeded);
        QCOMPARE(succeeded.size(), 1);
        // text_length is the selection's length in letters: 5 for "héllo".
        QCOMPARE(succeeded.first().properties.value(QStringLiteral("text_length")).toLongLong(), 5);
        QVERIFY(succeeded.first().properties.value(QStringLiteral("response_time_ms")).canConvert<qint64>());
    }

    void blankAnswerIsAnError()
    {
        // Only whitespace: no message and an empty-response error, with neither a success nor a
        // failure event, while streamingText keeps the raw " \n\t\n".
        provider->enqueue(
            Script().token(QStringLiteral(" ")).token(QStringLiteral("\n\t")).token(QStringLiteral("\n")));
        press(QStringLiteral("selection"));

        QTRY_VERIFY(state->error().has_value());
        QCOMPARE(state->error()->kind(), AppError::Kind::Unknown);
        QCOMPARE(state->error()->errorDescription(), StringTables::localized("state.error.emptyResponse"));
        QCOMPARE(state->streamingText(), QStringLiteral(" \n\t\n"));
        QVERIFY(!state->isStreaming());
        QVERIFY(state->messages().isEmpty());
        QVERIFY(trackedOf(Event::ExplanationSucceeded).isEmpty());
        QVERIFY(trackedOf(Event::ExplanationFailed).isEmpty());
    }

    void explanationFailure_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");

        // An AppError keeps its kind and description even after partial output; any other
        // exception becomes Unknown with the exception's message.
        QTest::newRow("AppError shown unchanged")
            << Script().token(QStringLiteral("partial")).fail(AppError(AppError::Kind::RateLimited))
            << int(AppError::Kind::RateLimited) << AppError(AppError::Kind::RateLimited).errorDescription();
        QTest::newRow("other error shown as unknown")
            << Script().fail(std::runtime_error("Could not connect to server")) << int(AppError::Kind::Unknown)
            << "Could not connect to server";
    }

    void explanationFailure()
    {
        QFETCH(Script, script);
        QFETCH(int, kind);
        QFETCH(QString, description);
        provider->enqueue(script);
        press(QStringLiteral("selection"));

        QTRY_VERIFY(state->error().has_value());
        QCOMPARE(int(state->error()->kind()), kind);
        QCOMPARE(state->error()->errorDescription(), description);
        QVERIFY(!state->isStreaming());
        QVERIFY(state->messages().isEmpty());

        const QList<TrackedEvent> failed = trackedOf(Event::ExplanationFailed);
        QCOMPARE(failed.size(), 1);
        // The tracked error text is the description, or "unknown" when that is empty.
        const QString expectedText = description.isEmpty() ? QStringLiteral("unknown") : description;
        QCOMPARE(failed.first().properties.value(QStringLiteral("error")).toString(), expectedText);
        // 9 is the length of "selection".
        QCOMPARE(failed.first().properties.value(QStringLiteral("text_length")).toLongLong(), 9);
        QVERIFY(failed.first().properties.contains(QStringLiteral("response_time_ms")));
    }

    void cancellationErrorShowsNothing()
    {
        // A CancelledError ends the request quietly: still streaming, no error, no failure event.
        provider->enqueue(Script().token(QStringLiteral("partial")).fail(CancelledError()));
        press(QStringLiteral("selection"));
        // Waits for the provider to finish the script, so the drain below does not race the task.
        QTRY_COMPARE(provider->finishedCount(), 1);
        drainTasks();

        QVERIFY(state->isStreaming());
        QVERIFY(!state->error());
        QVERIFY(trackedOf(Event::ExplanationFailed).isEmpty());
    }

    void secondPressReceivesNothingOfTheFirst()
    {
        // Holds after "old " until the second press cancels it; ignoring the cancellation, it then
        // goes on to report usage 7, a stale token and a failure.
        provider->enqueue(Script()
                              .token(QStringLiteral("old "))
                              .hold()
                              .remaining(7)
                              .token(QStringLiteral("stale"))
                              .fail(std::runtime_error("late failure"))
                              .ignoringCancellation());
        provider->enqueue(Script().token(QStringLiteral("new")));

        press(QStringLiteral("first"), QPoint(1, 1));
        QTRY_COMPARE(state->streamingText(), QStringLiteral("old "));
        // The second press cancels the first request and starts the second.
        press(QStringLiteral("second"), QPoint(2, 2));
        drainTasks();

        QCOMPARE(provider->callCount(), 2);
        QCOMPARE(state->selectedText(), QStringLiteral("second"));
        QCOMPARE(state->cursorPosition(), QPoint(2, 2));
        // Only the second script's text arrived; the first one's stale token and failure were
        // dropped.
        QCOMPARE(state->streamingText(), QStringLiteral("new"));
        QCOMPARE(state->messages().size(), 1);
        QCOMPARE(state->messages().first().text, QStringLiteral("new"));
        QVERIFY(!state->error());
        QVERIFY(!state->isStreaming());
        // The cancelled request's usage count is the backend's latest word all the same.
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(7));
        QVERIFY(trackedOf(Event::ExplanationFailed).isEmpty());
    }

    void dismissingKeepsTheRequestRunning()
    {
        provider->enqueue(Script().token(QStringLiteral("Part one")).hold().token(QStringLiteral(", part two.")));
        press(QStringLiteral("selection"));
        QTRY_COMPARE(state->streamingText(), QStringLiteral("Part one"));

        // Hiding the popup does not cancel: the released rest still arrives.
        state->setPopupVisible(false);
        provider->release();

        QTRY_COMPARE(state->messages().size(), 1);
        QCOMPARE(state->streamingText(), QStringLiteral("Part one, part two."));
        QVERIFY(!state->isPopupVisible());

        // Held, so the next press is checked before any answer: a new press clears the old
        // messages and text at once.
        provider->enqueue(Script().hold());
        press(QStringLiteral("next"));
        QVERIFY(state->messages().isEmpty());
        QVERIFY(state->streamingText().isEmpty());
    }

    void nothingCapturedOpensAnEmptyConversation()
    {
        answerFirst();
        // No capture: the popup opens in conversation mode at the new point without calling the
        // provider, and the previous capture stays as lastExtractedText.
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(7, 8));

        QVERIFY(state->isPopupVisible());
        QVERIFY(state->isConversationMode());
        QVERIFY(!state->isStreaming());
        QVERIFY(state->selectedText().isEmpty());
        QVERIFY(state->messages().isEmpty());
        QCOMPARE(state->cursorPosition(), QPoint(7, 8));
        QCOMPARE(provider->callCount(), 1);
        QVERIFY(state->lastExtractedText().has_value());
        QCOMPARE(state->lastExtractedText()->selected, QStringLiteral("selection"));
        // Each press is tracked, with or without a capture: two here.
        QCOMPARE(trackedOf(Event::HotKeyPressed).size(), 2);
    }

    void lengthRule_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("truncated");

        // Length counts graphemes: 1000 are kept; anything past them is cut and the truncation
        // suffix appended. Each unit is one grapheme, though several are more than one UTF-16 code
        // unit: thumbs-up with skin tone, a flag pair, a decomposed Hangul syllable, e with a
        // combining accent.
        const QString thumbsUp = QStringLiteral("👍🏽");
        QTest::newRow("1000 letters stay whole") << "a"
                                                 << "" << false;
        QTest::newRow("1001 letters are cut") << "a"
                                              << "b" << true;
        QTest::newRow("emoji with skin tone") << thumbsUp << thumbsUp << true;
        QTest::newRow("flags") << QStringLiteral("🇰🇷") << QStringLiteral("🇯🇵") << true;
        QTest::newRow("decomposed Hangul") << QStringLiteral("\u1112\u1161\u11AB") << "x" << true;
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301") << true;
        QTest::newRow("1000 emoji stay whole") << thumbsUp << "" << false;
    }

    void lengthRule()
    {
        QFETCH(QString, unit);
        QFETCH(QString, tail);
        QFETCH(bool, truncated);
        // Exactly 1000 graphemes; with a non-empty tail, 1001.
        const QString kept = unit.repeated(1000);
        const QString suffix = StringTables::localized("state.text.truncationSuffix");
        provider->enqueue(Script().token(QStringLiteral("ok")));

        press(kept + tail);

        QCOMPARE(state->isTextTruncated(), truncated);
        QCOMPARE(state->selectedText(), truncated ? kept + suffix : kept);
        // lastExtractedText keeps the uncut capture; only selectedText and the provider's text are
        // cut.
        QCOMPARE(state->lastExtractedText()->selected, kept + tail);
        QTRY_COMPARE(trackedOf(Event::ExplanationSucceeded).size(), 1);
        QCOMPARE(provider->call(0).text, state->selectedText());
        // text_length counts the graphemes sent: 1000, plus the suffix's count when cut.
        const qsizetype length = 1000 + (truncated ? Graphemes::count(suffix) : 0);
        QCOMPARE(
            trackedOf(Event::ExplanationSucceeded).first().properties.value(QStringLiteral("text_length")).toLongLong(),
            length);
    }

    void followUpSettlesIntoTheConversation()
    {
        answerFirst();
        // Usage 12 arrives with the follow-up, replacing the first answer's value.
        provider->enqueue(Script().remaining(12).token(QStringLiteral("Be")).token(QStringLiteral("cause.")));
        state->setConversationMode(true);
        // The question is appended at once with a placeholder streaming message; the answer joins
        // messages only after a delay.
        state->sendFollowUp(QStringLiteral("Why?"));

        QVERIFY(state->isStreaming());
        QCOMPARE(state->messages().size(), 2);
        QCOMPARE(state->messages().last().role, Role::User);
        QCOMPARE(state->messages().last().text, QStringLiteral("Why?"));
        QVERIFY(state->currentStreamingMessage().has_value());
        const QUuid placeholderId = state->currentStreamingMessage()->id;

        // The settling time counts from the moment the stream ends, not from when the
        // polling below happens to notice it.
        QElapsedTimer settling;
        const auto connection = connect(state.get(), &AppState::isStreamingChanged, this, [&] {
            if (!state->isStreaming() && !settling.isValid())
                settling.start();
        });
        QTRY_VERIFY(!state->isStreaming());
        // Disconnected once the stream has ended, so later flips cannot restart the timer.
        disconnect(connection);
        QVERIFY(settling.isValid());
        QCOMPARE(state->currentStreamingMessage()->text, QStringLiteral("Because."));
        QCOMPARE(state->messages().size(), 2);

        QTRY_COMPARE(state->messages().size(), 3);
        // The answer settles at least 700 ms after the stream ended; until then messages stay at
        // 2.
        QVERIFY(settling.elapsed() >= 700);
        QCOMPARE(state->messages().last().role, Role::Assistant);
        QCOMPARE(state->messages().last().text, QStringLiteral("Because."));
        // The settled message is a new one, not the placeholder under its id.
        QVERIFY(state->messages().last().id != placeholderId);
        QVERIFY(!state->currentStreamingMessage());
        // Follow-ups stream into the placeholder, so streamingText still holds the first
        // explanation.
        QCOMPARE(state->streamingText(), QStringLiteral("The answer."));
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(12));

        const ScriptedProvider::Call call = provider->call(1);
        QVERIFY(call.multiTurn);
        QCOMPARE(call.messages.size(), 2);
        QCOMPARE(call.messages.last().text, QStringLiteral("Why?"));
        QCOMPARE(trackedOf(Event::FollowUpSent).size(), 1);
    }

    void newerFollowUpDropsTheSettlingAnswer()
    {
        answerFirst();
        provider->enqueue(Script().token(QStringLiteral("first answer")));
        provider->enqueue(Script().token(QStringLiteral("second answer")));
        // Sent without turning conversation mode on; the follow-up goes through all the same.
        state->sendFollowUp(QStringLiteral("One?"));
        QTRY_VERIFY(!state->isStreaming());

        // Sent while the first answer waits to settle, so that answer is dropped and "first
        // answer" never enters messages.
        state->sendFollowUp(QStringLiteral("Two?"));
        // The second answer settles after the first one's wait has run out.
        QTRY_COMPARE(state->messages().size(), 4);
        QStringList texts;
        for (const ChatMessage &message : state->messages())
            texts << message.text;
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("The answer."), QStringLiteral("One?"), QStringLiteral("Two?"),
                              QStringLiteral("second answer")}));
        QVERIFY(!state->currentStreamingMessage());
    }

    void resetDropsTheSettlingAnswer()
    {
        answerFirst();
        provider->enqueue(Script().token(QStringLiteral("late answer")));
        state->sendFollowUp(QStringLiteral("One?"));
        QTRY_VERIFY(!state->isStreaming());
        // A reset during the settling wait drops the pending answer.
        state->reset();

        bool waitedOut = false;
        // 800 ms outlasts the 700 ms settling wait, so a late append would show.
        QTimer::singleShot(800, this, [&] { waitedOut = true; });
        QTRY_VERIFY(waitedOut);
        QVERIFY(state->messages().isEmpty());
        QVERIFY(!state->currentStreamingMessage());
    }

    void followUpFailure_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("kind");

        QTest::newRow("AppError") << Script().token(QStringLiteral("half")).fail(AppError(AppError::Kind::ServerError))
                                  << int(AppError::Kind::ServerError);
        QTest::newRow("other error") << Script().fail(std::runtime_error("socket closed"))
                                     << int(AppError::Kind::Unknown);
    }

    void followUpFailure()
    {
        QFETCH(Script, script);
        QFETCH(int, kind);
        answerFirst();
        provider->enqueue(script);
        state->setConversationMode(true);
        state->sendFollowUp(QStringLiteral("Why?"));

        QTRY_VERIFY(state->error().has_value());
        QCOMPARE(int(state->error()->kind()), kind);
        QVERIFY(!state->isStreaming());
        QVERIFY(!state->currentStreamingMessage());
        QVERIFY(state->isConversationMode());
        // The first answer and the question remain; the failed answer's placeholder is gone.
        QCOMPARE(state->messages().size(), 2);

        // The next question clears the error as it starts.
        provider->enqueue(Script().hold());
        // Starting the next question clears the error at once; the held script keeps it streaming.
        state->sendFollowUp(QStringLiteral("And?"));
        QVERIFY(!state->error());
        QCOMPARE(state->streamingText(), QStringLiteral("The answer."));
    }

    void retryAfterFailedFollowUpExplainsAgain()
    {
        answerFirst();
        provider->enqueue(Script().fail(AppError(AppError::Kind::NetworkUnavailable)));
        state->setConversationMode(true);
        state->sendFollowUp(QStringLiteral("Why?"));
        QTRY_VERIFY(state->error().has_value());

        provider->enqueue(Script().token(QStringLiteral("Again.")));
        // With a selection captured, a retry after a failed follow-up explains the selection again
        // instead of repeating the question, and clears streamingText first.
        state->retry();
        QVERIFY(!state->error());
        QVERIFY(state->isStreaming());
        QVERIFY(state->streamingText().isEmpty());

        // Three messages: the first answer, "Why?" and the new explanation.
        QTRY_COMPARE(state->messages().size(), 3);
        QCOMPARE(state->messages().last().text, QStringLiteral("Again."));
        QCOMPARE(state->streamingText(), QStringLiteral("Again."));
        QVERIFY(state->isConversationMode());
        const ScriptedProvider::Call call = provider->call(2);
        QVERIFY(!call.multiTurn);
        QCOMPARE(call.text, QStringLiteral("selection"));
        QCOMPARE(call.context, QStringLiteral("Some [context]."));
        QCOMPARE(trackedOf(Event::ExplanationSucceeded).size(), 1);
    }

    // Opened without a selection, the conversation has nothing to explain: a retry after
    // a failed question asks that question again, never an explanation of "".
    void retryInEmptyConversationAsksTheQuestionAgain()
    {
        // No capture at all: an empty conversation with nothing to explain.
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(10, 20));
        QVERIFY(state->isConversationMode());
        provider->enqueue(Script().fail(AppError(AppError::Kind::ServerError)));
        state->sendFollowUp(QStringLiteral("What is a monad?"));
        QTRY_VERIFY(state->error().has_value());

        provider->enqueue(Script().token(QStringLiteral("A pattern.")));
        state->retry();
        QVERIFY(!state->error());
        QVERIFY(state->isStreaming());
        QVERIFY(state->currentStreamingMessage());

        QTRY_COMPARE(state->messages().size(), 2);
        QCOMPARE(provider->callCount(), 2);
        const ScriptedProvider::Call call = provider->call(1);
        // Asked again as a multi-turn call holding only the question.
        QVERIFY(call.multiTurn);
        QCOMPARE(call.messages.size(), 1);
        QCOMPARE(call.messages.first().text, QStringLiteral("What is a monad?"));
        QCOMPARE(state->messages().first().text, QStringLiteral("What is a monad?"));
        QCOMPARE(state->messages().last().role, ChatMessage::Role::Assistant);
        QCOMPARE(state->messages().last().text, QStringLiteral("A pattern."));
        QVERIFY(state->streamingText().isEmpty());
        QVERIFY(!state->error());
        QVERIFY(!state->currentStreamingMessage());
    }

    void emptyFollowUpChangesNothing()
    {
        provider->enqueue(Script().token(QStringLiteral("Going")).hold().token(QStringLiteral(" on.")));
        press(QStringLiteral("selection"));
        QTRY_COMPARE(state->streamingText(), QStringLiteral("Going"));
        QSignalSpy messages(state.get(), &AppState::messagesChanged);
        QSignalSpy error(state.get(), &AppState::errorChanged);

        // An empty question is ignored: no signals, no event, and the running stream goes on.
        state->sendFollowUp(QString());
        QCOMPARE(messages.count(), 0);
        QCOMPARE(error.count(), 0);
        QVERIFY(trackedOf(Event::FollowUpSent).isEmpty());

        provider->release();
        QTRY_COMPARE(state->streamingText(), QStringLiteral("Going on."));

        provider->enqueue(Script().token(QStringLiteral("Space.")));
        // A single space is not empty: it is sent and appended as it is.
        state->sendFollowUp(QStringLiteral(" "));
        QCOMPARE(state->messages().last().text, QStringLiteral(" "));
        QTRY_COMPARE(provider->callCount(), 2);
    }

    void notifications()
    {
        QSignalSpy streaming(state.get(), &AppState::isStreamingChanged);
        QSignalSpy selected(state.get(), &AppState::selectedTextChanged);
        QSignalSpy conversation(state.get(), &AppState::isConversationModeChanged);
        QSignalSpy error(state.get(), &AppState::errorChanged);
        QSignalSpy messages(state.get(), &AppState::messagesChanged);
        QSignalSpy placeholder(state.get(), &AppState::currentStreamingMessageChanged);
        QSignalSpy visible(state.get(), &AppState::isPopupVisibleChanged);

        // Equal values: silent, except the properties that notify on every assignment.
        state->reset();
        // With reset's values already in place, only error, messages and currentStreamingMessage
        // notify, once each.
        state->setPopupVisible(false);
        QCOMPARE(streaming.count(), 0);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(conversation.count(), 0);
        QCOMPARE(visible.count(), 0);
        QCOMPARE(error.count(), 1);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(placeholder.count(), 1);

        // Every token is one notification, even an empty one.
        QSignalSpy text(state.get(), &AppState::streamingTextChanged);
        // The empty middle token still notifies: three tokens, three signals.
        provider->enqueue(Script().token(QStringLiteral("a")).token(QStringLiteral("")).token(QStringLiteral("b")));
        press(QStringLiteral("selection"));
        QTRY_COMPARE(state->messages().size(), 1);
        QCOMPARE(text.count(), 3);

        QSignalSpy placeholderTokens(state.get(), &AppState::currentStreamingMessageChanged);
        // Held, so the placeholder stays while its signals are counted.
        provider->enqueue(Script().token(QStringLiteral("")).token(QStringLiteral("x")).hold());
        state->sendFollowUp(QStringLiteral("q"));
        QTRY_COMPARE(placeholderTokens.count(), 3); // assignment, then two tokens
        QCOMPARE(state->currentStreamingMessage()->text, QStringLiteral("x"));
    }

    void usageNotifiesOnChangeOnly()
    {
        QSignalSpy usage(state.get(), &AppState::remainingUsageChanged);
        // 5, 5, 4 notifies twice: the first 5 replaces no value, the repeated 5 is silent, and 4
        // changes it again.
        provider->enqueue(Script().remaining(5).remaining(5).remaining(4).token(QStringLiteral("ok")));
        press(QStringLiteral("selection"));
        QTRY_COMPARE(state->messages().size(), 1);
        QCOMPARE(usage.count(), 2);
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(4));
    }

    void eachCaptureNotifies()
    {
        QSignalSpy capture(state.get(), &AppState::lastExtractedTextChanged);
        provider->enqueue(Script().token(QStringLiteral("one")));
        provider->enqueue(Script().token(QStringLiteral("two")));
        press(QStringLiteral("same"));
        // The same text captured twice still notifies twice.
        press(QStringLiteral("same"));
        QCOMPARE(capture.count(), 2);
    }

    // The state's own chat client, signed in anonymously, against the HTTPS backend.
    void explainsThroughTheBackend()
    {
        // An AppState made without a provider uses its own chat client, which finds this backend
        // through the environment exportEnvironment sets.
        FakeBackend backend;
        backend.exportEnvironment();
        backend.setUsageRemaining(30);
        // Replaces the state from init, which is destroyed here.
        state = std::make_unique<AppState>();
        const std::string language = LanguageManager::shared().current().rawValue().toStdString();
        // The answer the fake backend streams for a selection in the current language, joined from
        // its pieces.
        const auto expectedAnswer = [&](const std::string &selection) {
            QString text;
            for (const std::string &piece : FakeBackend::cannedAnswer(language, selection))
                text += QString::fromStdString(piece);
            return text;
        };

        // A second press while the first answer streams: only the second one lands.
        press(QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(!state->streamingText().isEmpty(), 10000);
        press(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(state->messages().size(), 1, 10000);
        QCOMPARE(state->streamingText(), expectedAnswer("second"));
        QCOMPARE(state->messages().first().text, expectedAnswer("second"));
        QVERIFY(!state->error());
        // The first answer reports the backend's usage of 30.
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(30));

        backend.setUsageRemaining(28);
        state->setConversationMode(true);
        state->sendFollowUp(QStringLiteral("Tell me more"));
        QTRY_COMPARE_WITH_TIMEOUT(state->messages().size(), 3, 10000);
        QCOMPARE(state->messages().last().text, expectedAnswer("Tell me more"));
        QCOMPARE(state->remainingUsage(), std::optional<qint64>(28));
        QVERIFY(!state->error());
        // Reset and drained inside the test, while the backend it talks to still exists.
        state.reset();
        drainTasks();
    }
};

// An event loop without windows is all these tests need.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_AppState.moc"
