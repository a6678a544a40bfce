/*
 * Exercises ClaudeProvider's chat calls against a FakeBackend that answers each request path with
 * the replies queued for it and records every request it gets. Each test queues replies, runs a
 * call through runOnWorker on a thread-pool worker, and checks the Outcome: the callback events in
 * the order the main loop saw them, the result or exception, and the elapsed time. captureLog
 * keeps this component's log lines so tests can compare them exactly. init builds a fresh backend,
 * AuthManager and provider for every test after removing the stored session; cleanup tears them
 * down with the provider first, because it holds a reference to the AuthManager.
 */
#include "AppState.h"
#include "Infrastructure/HttpClient.h"
#include "Infrastructure/StringTables.h"
#include "Models/AppError.h"
#include "Services/ClaudeProvider.h"
#include "Services/KeychainHelper.h"
#include "Services/LanguageManager.h"
#include "devbackend/FakeBackend.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <future>

namespace {

TestEnvironment environment;

// The path the fake backend files chat requests under: enqueue and requests key on it, and init
// builds the provider's URL from the same base and path.
const std::string chatTarget = "/functions/v1/chat";
// errorKind gives -2 for an exception that is not an AppError, so no test value clashes with this
// one.
constexpr int succeeded = -1; // "no error" in the tables' error columns

// The log of this component, from any thread.
struct LogCapture
{
    // Guards lines: captureLog may run on the worker thread while a test reads logLines on the
    // main thread.
    QMutex mutex;
    QStringList lines; // "<level> <message>"
    // Set by initTestCase from qInstallMessageHandler's return value; every message, captured or
    // not, is passed on to it.
    QtMessageHandler previous = nullptr;
};
// Cleared in init, so each test sees only the lines its own calls logged.
LogCapture logCapture;

// Tags debug messages as "debug" and critical ones as "error", so tests can compare whole lines
// such as "error SSE error: api_error"; any other level is tagged "other".
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only the provider's own category is recorded; messages from the HTTP or auth code are not.
    if (context.category && QByteArray(context.category) == "com.vantel.app.ClaudeProvider") {
        const char *level = type == QtDebugMsg ? "debug" : type == QtCriticalMsg ? "error" : "other";
        QMutexLocker lock(&logCapture.mutex);
        logCapture.lines << QString::fromLatin1(level) + QLatin1Char(' ') + message;
    }
    // Runs after the lock is released, so the earlier handler never runs while the mutex is held.
    logCapture.previous(type, context, message);
}

// A reply made only of body pieces with delayMs between them; status and headers keep FakeReply's
// defaults. The pieces go out exactly as given, so a test decides where lines, JSON and CRLF pairs
// are split.
FakeReply stream(std::vector<std::string> chunks, int delayMs = 2)
{
    FakeReply reply;
    reply.chunks = std::move(chunks);
    reply.delayBetweenChunksMs = delayMs;
    return reply;
}

// statuses requires the call to end within 900 ms. That can only hold if the provider never reads
// this body to its end, because the second piece arrives after 20 s.
FakeReply status(int code, std::vector<std::pair<std::string, std::string>> headers = {})
{
    FakeReply reply;
    reply.status = code;
    reply.headers = std::move(headers);
    // A body that would stall the call if it were read.
    reply.chunks = {"{\"message\":\"refused\"", "}"};
    reply.delayBetweenChunksMs = 20000;
    return reply;
}

// Streams "Good" and " answer." and then the end marker, giving the explanation "Good answer."
// with no details; it is often queued second to detect a retry that should not happen.
const FakeReply goodAnswer =
    stream({FakeBackend::sseDelta("Good"), FakeBackend::sseDelta(" answer."), FakeBackend::sseDone()});

// A body that is not a JSON object yields an empty object, so the key checks that follow fail
// instead of throwing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// What one call delivered, as the main thread saw it.
struct Outcome
{
    QStringList events; // "token:<text>" / "remaining:<n>" in arrival order, then "returned"
    // Filled only by explain; converse fills joined instead.
    ExplanationResult result;
    QString joined; // the multi-turn result
    // The exception the call threw, caught on the worker; it stays null when the call returned
    // normally.
    std::exception_ptr error;
    // Cleared by onMain as soon as any callback, or the end announcement, runs off the main
    // thread.
    bool allOnMainThread = true;
    // Measured from just before the worker starts until the queued end runs on the main loop, so
    // it also counts the queue delay.
    qint64 elapsedMs = 0;

    // Rethrows the stored exception to classify it. Any type other than AppError comes out as -2,
    // so the cancellation and transport tests rethrow outcome.error themselves to check its type.
    int errorKind() const
    {
        if (!error)
            return succeeded;
        try {
            std::rethrow_exception(error);
        } catch (const AppError &appError) {
            return int(appError.kind());
        } catch (...) {
            return -2;
        }
    }
    // For example, {"remaining:7", "token:Good", "returned"} gives {"Good"}. An empty piece
    // arrives as "token:" and stays in the list as "".
    QStringList tokens() const
    {
        return events.filter(QRegularExpression(QStringLiteral("^token:")))
            .replaceInStrings(QStringLiteral("token:"), QStringLiteral(""));
    }
};

using Call = std::function<void(Outcome &, const AIProvider::TokenHandler &, const AIProvider::RemainingHandler &)>;

// Runs `call` on a worker as the application state does, and waits on the main loop for
// its end; the end is announced through the main queue, behind the callbacks.
Outcome runOnWorker(const Call &call)
{
    // Shared with the worker and with the queued end lambda, so it stays alive if this function
    // gives up after 20 s while the worker is still writing to it.
    auto outcome = std::make_shared<Outcome>();
    const auto onMain = [outcome](const QString &event) {
        // Compares against the application object's thread, which is the thread running the test
        // functions.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            outcome->allOnMainThread = false;
        outcome->events << event;
    };
    const AIProvider::TokenHandler onToken = [onMain](const QString &piece) {
        onMain(QStringLiteral("token:") + piece);
    };
    const AIProvider::RemainingHandler onRemaining = [onMain](qint64 n) {
        onMain(QStringLiteral("remaining:") + QString::number(n));
    };
    QElapsedTimer clock;
    clock.start();
    // The lambda copies the call, the handlers, the clock and the shared outcome, so nothing on
    // this stack is needed once the wait times out.
    QThreadPool::globalInstance()->start([=] {
        // Any exception, not just AppError, is stored, so transport errors and cancellations reach
        // the test unchanged.
        try {
            call(*outcome, onToken, onRemaining);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Posted with a queued connection to the application object, so "returned" runs on the
        // main loop and elapsedMs is read at the moment it is handled there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [=] {
                outcome->elapsedMs = clock.elapsed();
                onMain(QStringLiteral("returned"));
            },
            Qt::QueuedConnection);
    });
    // qWaitFor keeps the event loop running, which is what lets the queued callbacks and the end
    // announcement be handled.
    if (!QTest::qWaitFor([&] { return outcome->events.contains(QStringLiteral("returned")); }, 20000)) {
        QTest::qFail("The call did not end within 20 s", __FILE__, __LINE__);
        // The worker may still write to its outcome: hand back a failed one of our own.
        Outcome stalled;
        stalled.error = std::make_exception_ptr(std::runtime_error("stalled"));
        return stalled;
    }
    // Nothing may arrive after the call has returned.
    QCoreApplication::processEvents();
    // Drains and waits 20 ms more, so any event queued late lands after "returned" and fails
    // verifyDeliveredInOrder's last-event check.
    QTest::qWait(20);
    return *outcome;
}

} // namespace

// Lets FakeReply, and vectors of them, serve as data-table columns read with QFETCH.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(std::vector<FakeReply>)

class TestClaudeProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // The provider keeps a reference to this object, so it must outlive m_provider; cleanup resets
    // them in that order.
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<ClaudeProvider> m_provider;

    // Always asks in English. A given cancellation token stays owned by the caller, which keeps it
    // on its own stack for the whole call.
    Outcome explain(const QString &text = QStringLiteral("word"), const QString &context = {},
                    CancellationToken *token = nullptr)
    {
        return runOnWorker([=, this](Outcome &outcome, auto onToken, auto onRemaining) {
            outcome.result =
                m_provider->explainStream(text, context, AppLanguage::English, onToken, onRemaining, token);
        });
    }

    // Always asks in Korean, with no cancellation token, and stores the joined multi-turn text.
    Outcome converse(const QList<ChatMessage> &messages)
    {
        return runOnWorker([=, this](Outcome &outcome, auto onToken, auto onRemaining) {
            outcome.joined =
                m_provider->explainStreamMultiTurn(messages, AppLanguage::Korean, onToken, onRemaining, nullptr);
        });
    }

    // Checks the rule every streaming test depends on: every event ran on the main thread, and
    // "returned" appeared exactly once and last, so no token or remaining count came after the
    // call had ended.
    void verifyDeliveredInOrder(const Outcome &outcome)
    {
        QVERIFY(outcome.allOnMainThread);
        QCOMPARE(outcome.events.count(QStringLiteral("returned")), 1);
        QCOMPARE(outcome.events.last(), QStringLiteral("returned"));
    }

    // Returns a copy taken under the lock, so a caller can compare it while the worker is still
    // logging.
    static QStringList logLines()
    {
        QMutexLocker lock(&logCapture.mutex);
        return logCapture.lines;
    }

private slots:
    void initTestCase()
    {
        qputenv("VANTEL_LOG_PRIVATE", "1");
        // Enables the category's debug level, so the "debug Retrying after …" lines reach
        // captureLog at all.
        QLoggingCategory::setFilterRules(QStringLiteral("com.vantel.app.ClaudeProvider.debug=true"));
        // Installed once for the whole run; init only clears the captured lines.
        logCapture.previous = qInstallMessageHandler(captureLog);
        // English tables as the baseline; transportFailureShowsLocalisedText installs another
        // language and puts English back when it ends.
        StringTables::install(QStringLiteral("en"));
    }

    void init()
    {
        // Each test starts with no stored "session", so the first call has to sign in afresh.
        // transportFailureShowsLocalisedText writes one there for its "token due" rows.
        KeychainHelper::remove(QStringLiteral("session"));
        m_backend = std::make_unique<FakeBackend>();
        m_backend->exportEnvironment();
        m_backend->setTokenDelayMs(1);
        // Built after the backend because it takes the backend's base URL.
        m_auth = std::make_unique<AuthManager>(m_backend->baseUrlQ(), QStringLiteral("anon-key"),
                                               QStringLiteral("example.test"));
        m_provider =
            std::make_unique<ClaudeProvider>(m_backend->baseUrlQ() + QStringLiteral("/functions/v1/chat"), *m_auth);
        // Cleared last, so messages from setting up earlier objects are not counted.
        QMutexLocker lock(&logCapture.mutex);
        logCapture.lines.clear();
    }

    // The provider goes first because it refers to m_auth; the backend is stopped before the
    // AuthManager is destroyed.
    void cleanup()
    {
        m_provider.reset();
        m_backend.reset();
        m_auth.reset();
    }

    void productionDefaults()
    {
        // Passes only if the default URL resolves to the fake backend started in init.
        QCOMPARE(ClaudeProvider::defaultChatUrl(), m_backend->baseUrlQ() + QStringLiteral("/functions/v1/chat"));
    }

    void requestCarriesTokenLanguageAndMessage()
    {
        // Passes the language directly instead of using explain, which would send English.
        const Outcome outcome = runOnWorker([=, this](Outcome &o, auto onToken, auto onRemaining) {
            o.result = m_provider->explainStream(QStringLiteral("hello world"), {}, AppLanguage::Korean, onToken,
                                                 onRemaining, nullptr);
        });
        QCOMPARE(outcome.errorKind(), succeeded);
        verifyDeliveredInOrder(outcome);
        // The default chat function streams its canned answer in the requested language.
        QVERIFY(outcome.result.explanation.contains(QStringLiteral("선택하신 텍스트")));
        QVERIFY(outcome.tokens().size() > 5);
        // The canned answer has both parts. The streamed pieces add up to the explanation and the
        // details joined by one blank line, so the result is split at the first paragraph break.
        QCOMPARE(outcome.tokens().join(QString()),
                 outcome.result.explanation + QStringLiteral("\n\n") + outcome.result.details);

        const auto requests = m_backend->requests(chatTarget);
        QCOMPARE(requests.size(), size_t(1));
        const RecordedRequest &request = requests[0];
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.headers.at("content-type"), std::string("application/json"));
        // The chat call carries the session's access token as a bearer token and, as the next
        // check shows, no apikey header.
        QCOMPARE(QString::fromStdString(request.headers.at("authorization")),
                 QStringLiteral("Bearer ") + m_auth->accessToken().value());
        QVERIFY(!request.headers.count("apikey"));
        const QJsonObject body = bodyOf(request);
        // QJsonObject::keys comes back sorted, so this also proves there are exactly these two
        // keys and no others.
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("language"), QStringLiteral("messages")}));
        QCOMPARE(body[QStringLiteral("language")].toString(), QStringLiteral("ko"));
        const QJsonArray messages = body[QStringLiteral("messages")].toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].toObject(),
                 (QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"),
                               ClaudeProvider::buildUserMessage(QStringLiteral("hello world"), {})}}));
    }

    void userMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("message");
        QTest::newRow("without context") << "cat"
                                         << ""
                                         << "Explain this text: \"cat\"";
        QTest::newRow("with context")
            << "cat"
            << "The [cat] sat."
            << "Explain this text: \"cat\"\nContext (the selected text is in square brackets): The [cat] sat.";
        // The text goes between the quotes as it is: inner quotes are not escaped in the message
        // itself.
        QTest::newRow("quotes stay unescaped") << "say \"hi\""
                                               << ""
                                               << "Explain this text: \"say \"hi\"\"";
    }

    void userMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, context);
        QFETCH(QString, message);
        QCOMPARE(ClaudeProvider::buildUserMessage(text, context), message);
        // ...and sent as such; JSON escapes the quotes only in transit.
        m_backend->enqueue(chatTarget, goodAnswer);
        QCOMPARE(explain(text, context).errorKind(), succeeded);
        // at(0) throws if nothing was sent, which ends the test as a failure instead of reading
        // past the end.
        const QJsonObject body = bodyOf(m_backend->requests(chatTarget).at(0));
        QCOMPARE(body[QStringLiteral("messages")][0][QStringLiteral("content")].toString(), message);
    }

    void conversationSendsTheLastTen_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("twelve") << 12;
        QTest::newRow("ten") << 10;
        QTest::newRow("three") << 3;
    }

    void conversationSendsTheLastTen()
    {
        QFETCH(int, count);
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages << ChatMessage::make(i % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User,
                                          QStringLiteral("message ") + QString::number(i));
        m_backend->enqueue(chatTarget, goodAnswer);
        QCOMPARE(converse(messages).errorKind(), succeeded);

        const QJsonObject body = bodyOf(m_backend->requests(chatTarget).at(0));
        QCOMPARE(body[QStringLiteral("language")].toString(), QStringLiteral("ko"));
        const QJsonArray sent = body[QStringLiteral("messages")].toArray();
        // With twelve messages, first is 2, so ten go out starting at "message 2". With three,
        // first is 0 and all three go out. Roles follow each message's original index, so the
        // trimmed list keeps its pattern.
        const int first = std::max(0, count - 10);
        QCOMPARE(sent.size(), count - first);
        for (int i = 0; i < sent.size(); ++i) {
            const int index = first + i;
            QCOMPARE(
                sent[i].toObject(),
                (QJsonObject{{QStringLiteral("role"), index % 2 ? QStringLiteral("assistant") : QStringLiteral("user")},
                             {QStringLiteral("content"), QStringLiteral("message ") + QString::number(index)}}));
        }
    }

    void conversationAnswerJoinsParagraphs_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("joined");
        // A trailing line end is dropped from the joined text, while the blank lines between
        // paragraphs are kept.
        QTest::newRow("one paragraph") << "Only one.\n"
                                       << "Only one.";
        QTest::newRow("three paragraphs") << "One.\n\nTwo.\n\nThree."
                                          << "One.\n\nTwo.\n\nThree.";
    }

    void conversationAnswerJoinsParagraphs()
    {
        QFETCH(QString, answer);
        QFETCH(QString, joined);
        m_backend->enqueue(chatTarget, stream({FakeBackend::sseDelta(answer.toStdString()), FakeBackend::sseDone()}));
        const Outcome outcome = converse({ChatMessage::make(ChatMessage::Role::User, QStringLiteral("q"))});
        QCOMPARE(outcome.errorKind(), succeeded);
        QCOMPARE(outcome.joined, joined);
    }

    void streamLines_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("details");

        using FB = FakeBackend;
        const std::string one = FB::deltaJson("one");
        const std::string two = FB::deltaJson(" two");
        // Reading stops at [DONE]: the "!" after it never becomes a token.
        QTest::newRow("two deltas, [DONE], then a third never read")
            << stream({FB::sseDelta("Hello"), FB::sseDelta(" world"), FB::sseDone(), FB::sseDelta("!")})
            << QStringList{QStringLiteral("Hello"), QStringLiteral(" world")} << QStringLiteral("Hello world")
            << QStringLiteral("");
        // Only " two" survives. Skipped here are other fields and comments, "data:" with no space,
        // JSON that is not an object or is cut short, other event types, a missing or non-string
        // text, text outside delta, upper-case DATA, and a leading space. "[DONE] " with a
        // trailing space does not end the stream. The explanation "two" shows that surrounding
        // spaces are trimmed.
        QTest::newRow("lines that are skipped")
            << stream({"event: content_block_delta\n", "id: 7\n", ": a comment\n", "\n", "data:" + one + "\n",
                       "data: [1,2,3]\n", "data: {\"type\":\"content_block_delta\"\n", "data: \"text\"\n",
                       "data: {\"type\":\"message_start\"}\n", "data: {\"delta\":{\"text\":\"x\"}}\n",
                       "data: {\"type\":\"content_block_delta\",\"delta\":{}}\n",
                       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":5}}\n",
                       "data: {\"type\":\"content_block_delta\",\"text\":\"x\"}\n", "DATA: " + one + "\n",
                       " data: " + one + "\n", "data: [DONE] \n", "data: " + two + "\n", FB::sseDone()})
            << QStringList{QStringLiteral(" two")} << QStringLiteral("two") << QStringLiteral("");
        // An "event: error" field line by itself changes nothing: the data after it is still
        // delivered and no SSE error is logged.
        QTest::newRow("an event: error line does not make an error")
            << stream({"event: error\n", "data: " + one + "\n\n", FB::sseDone()}) << QStringList{QStringLiteral("one")}
            << QStringLiteral("one") << QStringLiteral("");
        // An empty delta is still handed to the token callback as an empty piece, though it adds
        // nothing to the text.
        QTest::newRow("empty text is delivered")
            << stream({FB::sseDelta(""), FB::sseDelta("A"), FB::sseDone()})
            << QStringList{QStringLiteral(""), QStringLiteral("A")} << QStringLiteral("A") << QStringLiteral("");
        // The end of the body also ends the answer. "First.\n\nSecond." is split at its first
        // blank line into the explanation "First." and the details "Second.".
        QTest::newRow("no [DONE]: the text so far")
            << stream({FB::sseDelta("First.\n\n"), FB::sseDelta("Second.")})
            << QStringList{QStringLiteral("First.\n\n"), QStringLiteral("Second.")} << QStringLiteral("First.")
            << QStringLiteral("Second.");
        // A final line with no line end is still parsed once the body ends.
        QTest::newRow("last line without a line end")
            << stream({FB::sseDelta("a"), "data: " + FB::deltaJson("b")})
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("ab") << QStringLiteral("");
        QTest::newRow("no delta at all") << stream({"data: {\"type\":\"ping\"}\n", FB::sseDone()}) << QStringList{}
                                         << ""
                                         << "";
        QTest::newRow("empty body") << stream({}) << QStringList{} << ""
                                    << "";
        QTest::newRow("CR line ends") << stream({"data: " + one + "\r", "data: " + two + "\r", "data: [DONE]\r"})
                                      << QStringList{QStringLiteral("one"), QStringLiteral(" two")}
                                      << QStringLiteral("one two") << QStringLiteral("");
        // A CR that ends one piece and an LF that starts the next still give exactly the two
        // tokens, with nothing extra.
        QTest::newRow("CRLF split between pieces")
            << stream({"data: " + one + "\r", "\ndata: " + two + "\r", "\n", "data: [DONE]\r\n"})
            << QStringList{QStringLiteral("one"), QStringLiteral(" two")} << QStringLiteral("one two")
            << QStringLiteral("");
        // A delay of zero, and every line end and blank line in one piece, mixing LF and CRLF.
        QTest::newRow("all in one piece")
            << stream({"data: " + one + "\n\ndata: " + two + "\r\n\r\ndata: [DONE]\n\n"}, 0)
            << QStringList{QStringLiteral("one"), QStringLiteral(" two")} << QStringLiteral("one two")
            << QStringLiteral("");
        // A line cut in the middle of its JSON is kept in a buffer until its line end arrives,
        // then parsed whole.
        QTest::newRow("a line split mid-JSON")
            << stream({"data: {\"type\":\"content_block_del", "ta\",\"delta\":{\"text\":\"joined\"}}\n", FB::sseDone()})
            << QStringList{QStringLiteral("joined")} << QStringLiteral("joined") << QStringLiteral("");
        // A 1,200,000-character comment line is longer than the 1,048,576-byte limit but is not a
        // data line, so it is skipped and "kept" still arrives; overlongEventEndsTheCall sends a
        // data line of that size instead.
        QTest::newRow("an over-long line that is no data line is skipped")
            << stream({": ", std::string(1200000, 'x'), "\n", FB::sseDelta("kept"), FB::sseDone()})
            << QStringList{QStringLiteral("kept")} << QStringLiteral("kept") << QStringLiteral("");
    }

    void streamLines()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, tokens);
        QFETCH(QString, explanation);
        QFETCH(QString, details);
        m_backend->enqueue(chatTarget, reply);
        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), succeeded);
        verifyDeliveredInOrder(outcome);
        QCOMPARE(outcome.tokens(), tokens);
        QCOMPARE(outcome.result.explanation, explanation);
        QCOMPARE(outcome.result.details, details);
        // Checked for every row, including the one with an "event: error" field.
        QVERIFY(!logLines().join(QLatin1Char('\n')).contains(QStringLiteral("SSE error")));
    }

    // An event too long to read would leave a hole in the answer: the call fails
    // instead of reporting the rest as the whole answer, and is not retried.
    void overlongEventEndsTheCall_data()
    {
        QTest::addColumn<int>("pieceSize");
        // Zero means the whole event is sent as a single piece, because the loop below then steps
        // by the event's full size.
        QTest::newRow("one piece") << 0;
        QTest::newRow("64 KB pieces") << 65536;
    }

    void overlongEventEndsTheCall()
    {
        QFETCH(int, pieceSize);
        const std::string event = "data: " + FakeBackend::deltaJson(std::string(1200000, 'x')) + "\n";
        std::vector<std::string> chunks{FakeBackend::sseDelta("before ")};
        // With 64 KB pieces the event of about 1.2 MB goes out in about 19 pieces, the last one
        // shorter. With zero, the single step covers it all.
        for (size_t at = 0; at < event.size(); at += pieceSize ? size_t(pieceSize) : event.size())
            chunks.push_back(event.substr(at, pieceSize ? size_t(pieceSize) : event.size()));
        chunks.push_back(FakeBackend::sseDelta("after"));
        chunks.push_back(FakeBackend::sseDone());
        m_backend->enqueue(chatTarget, stream(chunks));
        // Only taken if the call were retried; the request count below proves it is not.
        m_backend->enqueue(chatTarget, goodAnswer);

        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), int(AppError::Kind::ServerError));
        verifyDeliveredInOrder(outcome);
        // Only the piece before the oversized event is delivered; "after" never arrives.
        QCOMPARE(outcome.tokens(), QStringList{QStringLiteral("before ")});
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(1));
        QCOMPARE(logLines(), QStringList{QStringLiteral("error SSE event over 1048576 bytes; ending the answer")});
    }

    void usageHeaderValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("expected");
        // Accepted values are signed decimal 64-bit integers with at most one sign and leading
        // zeros allowed; one past either bound is rejected instead of wrapping.
        QTest::newRow("plain") << QByteArray("7") << true << qint64(7);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("minus") << QByteArray("-3") << true << qint64(-3);
        QTest::newRow("plus") << QByteArray("+12") << true << qint64(12);
        QTest::newRow("leading zeros") << QByteArray("007") << true << qint64(7);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        QTest::newRow("too large") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("too small") << QByteArray("-9223372036854775809") << false << qint64(0);
        QTest::newRow("empty") << QByteArray("") << false << qint64(0);
        QTest::newRow("sign alone") << QByteArray("-") << false << qint64(0);
        QTest::newRow("two signs") << QByteArray("+-1") << false << qint64(0);
        QTest::newRow("double minus") << QByteArray("--1") << false << qint64(0);
        QTest::newRow("letters") << QByteArray("seven") << false << qint64(0);
        QTest::newRow("trailing junk") << QByteArray("7a") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
        QTest::newRow("hex") << QByteArray("0x10") << false << qint64(0);
        QTest::newRow("inner space") << QByteArray("1 2") << false << qint64(0);
    }

    void usageHeaderValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        QFETCH(qint64, expected);
        const std::optional<qint64> parsed = ClaudeProvider::parseUsageRemaining(value);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, expected);
    }

    void usageHeaderReachesTheCaller_data()
    {
        QTest::addColumn<std::vector<FakeReply>>("replies");
        QTest::addColumn<QStringList>("events");

        FakeReply seven = goodAnswer;
        seven.headers = {{"x-usage-remaining", "7"}};
        // The remaining count is delivered before the first token of the attempt that carried it.
        QTest::newRow("once, before the first piece")
            << std::vector<FakeReply>{seven}
            << QStringList{QStringLiteral("remaining:7"), QStringLiteral("token:Good"),
                           QStringLiteral("token: answer."), QStringLiteral("returned")};
        FakeReply negative = goodAnswer;
        negative.headers = {{"X-Usage-Remaining", "-2"}};
        // The header name is matched in any case.
        QTest::newRow("negative, any case of the name")
            << std::vector<FakeReply>{negative}
            << QStringList{QStringLiteral("remaining:-2"), QStringLiteral("token:Good"),
                           QStringLiteral("token: answer."), QStringLiteral("returned")};
        FakeReply junk = goodAnswer;
        junk.headers = {{"X-Usage-Remaining", "many"}};
        // An unreadable value is dropped silently: there is no remaining event, and the call still
        // succeeds.
        QTest::newRow("not a number") << std::vector<FakeReply>{junk}
                                      << QStringList{QStringLiteral("token:Good"), QStringLiteral("token: answer."),
                                                     QStringLiteral("returned")};
        QTest::newRow("absent") << std::vector<FakeReply>{goodAnswer}
                                << QStringList{QStringLiteral("token:Good"), QStringLiteral("token: answer."),
                                               QStringLiteral("returned")};
        // The value on a 429 is not handed to the caller; only "returned" appears.
        QTest::newRow("429 carries one, not delivered")
            << std::vector<FakeReply>{status(429, {{"X-Usage-Remaining", "0"}})}
            << QStringList{QStringLiteral("returned")};
        // The first attempt fails after "a", so the retry brings its own header. Each attempt
        // reports once, and "a" stays delivered ahead of the second attempt's pieces.
        FakeReply failing = stream({FakeBackend::sseDelta("a"), FakeBackend::sseError("overloaded_error")});
        failing.headers = {{"X-Usage-Remaining", "5"}};
        FakeReply retried = goodAnswer;
        retried.headers = {{"X-Usage-Remaining", "4"}};
        QTest::newRow("once per attempt") << std::vector<FakeReply>{failing, retried}
                                          << QStringList{QStringLiteral("remaining:5"),    QStringLiteral("token:a"),
                                                         QStringLiteral("remaining:4"),    QStringLiteral("token:Good"),
                                                         QStringLiteral("token: answer."), QStringLiteral("returned")};
    }

    void usageHeaderReachesTheCaller()
    {
        QFETCH(std::vector<FakeReply>, replies);
        QFETCH(QStringList, events);
        for (const FakeReply &reply : replies)
            m_backend->enqueue(chatTarget, reply);
        const Outcome outcome = explain();
        verifyDeliveredInOrder(outcome);
        QCOMPARE(outcome.events, events);
    }

    void statuses_data()
    {
        QTest::addColumn<std::vector<FakeReply>>("replies");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("attempts");

        // A 401 is retried once with a renewed token, so this row needs two chat requests.
        const FakeReply unauthorized = status(401);
        QTest::newRow("401 then 200") << std::vector<FakeReply>{unauthorized, goodAnswer} << succeeded << 2;
        // A second 401 is not retried again: the call fails after two attempts.
        QTest::newRow("401 twice") << std::vector<FakeReply>{unauthorized, unauthorized}
                                   << int(AppError::Kind::AuthenticationFailed) << 2;
        // After a 401 resend, an error event is not retried, and the goodAnswer queued third is
        // never taken.
        QTest::newRow("401 then an error event: no retry")
            << std::vector<FakeReply>{unauthorized, stream({FakeBackend::sseError("overloaded_error")}), goodAnswer}
            << int(AppError::Kind::ServerError) << 2;
        QTest::newRow("401 then 429") << std::vector<FakeReply>{unauthorized, status(429)}
                                      << int(AppError::Kind::UsageLimitReached) << 2;
        // A 429 is final on the first attempt.
        QTest::newRow("429") << std::vector<FakeReply>{status(429)} << int(AppError::Kind::UsageLimitReached) << 1;
        // Each of these statuses ends the call with ServerError after one attempt, leaving the
        // queued goodAnswer unused.
        for (int code : {404, 500, 503, 302, 400})
            QTest::addRow("%d", code) << std::vector<FakeReply>{status(code), goodAnswer}
                                      << int(AppError::Kind::ServerError) << 1;
        // A 200 with an empty body counts as success with empty text.
        QTest::newRow("200 with an empty body") << std::vector<FakeReply>{stream({}, 0)} << succeeded << 1;
    }

    void statuses()
    {
        QFETCH(std::vector<FakeReply>, replies);
        QFETCH(int, error);
        QFETCH(int, attempts);
        for (const FakeReply &reply : replies)
            m_backend->enqueue(chatTarget, reply);
        const Outcome outcome = explain();
        verifyDeliveredInOrder(outcome);
        QCOMPARE(outcome.errorKind(), error);
        QCOMPARE(int(m_backend->requests(chatTarget).size()), attempts);
        // A refused answer's body (which stalls here) is never read, and nothing is retried.
        QVERIFY2(outcome.elapsedMs < 900, qPrintable(QString::number(outcome.elapsedMs)));
        // Only the "401 then 200" row reaches this check, proving the resend's answer is the one
        // returned.
        if (error == succeeded && attempts == 2)
            QCOMPARE(outcome.result.explanation, QStringLiteral("Good answer."));
    }

    void refusedTokenIsRenewedForTheResend_data()
    {
        QTest::addColumn<bool>("refreshRefused");
        QTest::newRow("refreshed") << false;
        QTest::newRow("refresh refused: signed in again") << true;
    }

    // The backend stops accepting the session's token (restarted with new keys, say),
    // which still has an hour left: the resend goes out with a renewed one.
    void refusedTokenIsRenewedForTheResend()
    {
        QFETCH(bool, refreshRefused);
        // The first call signs in and leaves a session whose token the backend is about to stop
        // accepting.
        QCOMPARE(explain().errorKind(), succeeded);
        const QString refused = m_auth->accessToken().value_or(QString());
        m_backend->revokeAccessTokens();
        // A refused refresh forces a fresh password sign-in, which the password-request count
        // below checks.
        if (refreshRefused) {
            FakeReply refusal;
            refusal.status = 400;
            refusal.chunks = {R"({"error":"invalid_grant"})"};
            m_backend->enqueue("/auth/v1/token?grant_type=refresh_token", refusal);
        }
        // From here on, the counts cover only the call under test.
        m_backend->clearRequests();

        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), succeeded);
        QVERIFY(!outcome.result.explanation.isEmpty());
        const std::vector<RecordedRequest> sent = m_backend->requests(chatTarget);
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0].headers.at("authorization"), "Bearer " + refused.toStdString());
        QCOMPARE(sent[1].headers.at("authorization"),
                 "Bearer " + m_auth->accessToken().value_or(QString()).toStdString());
        QVERIFY(m_auth->accessToken() != refused);
        // Exactly one refresh is tried in both rows, whether it succeeds or is refused.
        QCOMPARE(m_backend->requests("/auth/v1/token?grant_type=refresh_token").size(), size_t(1));
        QCOMPARE(m_backend->requests("/auth/v1/token?grant_type=password").size(), size_t(refreshRefused ? 1 : 0));

        // Renewed once: the next call is accepted straight away.
        m_backend->clearRequests();
        QCOMPARE(explain().errorKind(), succeeded);
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(1));
    }

    void expiredTokenIsRenewedBeforeSending()
    {
        // Each call then finds its token inside the margin and refreshes before sending. One
        // refresh and two chat requests mean no chat request was refused and resent.
        m_backend->setTokenLifetime(30); // inside the session's 60 s margin
        QCOMPARE(explain().errorKind(), succeeded);
        QCOMPARE(explain().errorKind(), succeeded);
        QCOMPARE(m_backend->requests("/auth/v1/token?grant_type=refresh_token").size(), size_t(1));
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(2));
    }

    void sessionWithoutTokenSendsNothing()
    {
        FakeReply noTokens;
        // The sign-up answer has a user but no tokens; the call fails with AuthenticationFailed
        // before any chat request is made.
        noTokens.chunks = {R"({"user":{"id":"u"}})"};
        noTokens.headers = {{"Content-Type", "application/json"}};
        m_backend->enqueue("/auth/v1/signup", noTokens);
        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), int(AppError::Kind::AuthenticationFailed));
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(0));
    }

    void errorEventIsRetriedAfterOneSecond()
    {
        // "never" follows the error event, so it is never delivered: the attempt ends at the
        // error.
        m_backend->enqueue(chatTarget,
                           stream({FakeBackend::sseDelta("partial "), FakeBackend::sseError("overloaded_error"),
                                   FakeBackend::sseDelta("never")}));
        m_backend->enqueue(chatTarget, goodAnswer);
        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), succeeded);
        verifyDeliveredInOrder(outcome);
        // The failed attempt's pieces stay delivered; the result is the second attempt's.
        QCOMPARE(outcome.tokens(),
                 (QStringList{QStringLiteral("partial "), QStringLiteral("Good"), QStringLiteral(" answer.")}));
        QCOMPARE(outcome.result.explanation, QStringLiteral("Good answer."));
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(2));
        // The lower bound proves the wait of about one second before the retry; the upper bound
        // leaves room for slow machines.
        QVERIFY2(outcome.elapsedMs >= 950 && outcome.elapsedMs < 1900, qPrintable(QString::number(outcome.elapsedMs)));
        QCOMPARE(logLines(),
                 (QStringList{QStringLiteral("error SSE error: overloaded_error"),
                              QStringLiteral("debug Retrying after overloaded error (attempt 1/2)")}));
    }

    void errorEventsOnThreeAttemptsFail()
    {
        m_backend->enqueue(chatTarget, stream({FakeBackend::sseError("overloaded_error")}));
        // An error event with no name is logged as "unknown".
        m_backend->enqueue(chatTarget, stream({"data: {\"type\":\"error\"}\n"}));
        m_backend->enqueue(chatTarget, stream({FakeBackend::sseError("api_error")}));
        // Never taken: the third failure is the last attempt allowed.
        m_backend->enqueue(chatTarget, goodAnswer);
        const Outcome outcome = explain();
        QCOMPARE(outcome.errorKind(), int(AppError::Kind::ServerError));
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(3));
        // Waits of 1 s and 2 s.
        QVERIFY2(outcome.elapsedMs >= 2950 && outcome.elapsedMs < 4500, qPrintable(QString::number(outcome.elapsedMs)));
        QCOMPARE(logLines(),
                 (QStringList{QStringLiteral("error SSE error: overloaded_error"),
                              QStringLiteral("debug Retrying after overloaded error (attempt 1/2)"),
                              QStringLiteral("error SSE error: unknown"),
                              QStringLiteral("debug Retrying after overloaded error (attempt 2/2)"),
                              QStringLiteral("error SSE error: api_error")}));
    }

    void cancellingTheRetryWaitStopsAtOnce()
    {
        m_backend->enqueue(chatTarget, stream({FakeBackend::sseError("overloaded_error")}));
        m_backend->enqueue(chatTarget, goodAnswer);
        CancellationToken token;
        // Cancels during the one-second wait before the retry, so the call must end well before
        // that wait is over.
        QTimer::singleShot(300, [&] { token.cancel(); });
        const Outcome outcome = explain(QStringLiteral("word"), {}, &token);
        QVERIFY(outcome.error);
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(outcome.error));
        QVERIFY2(outcome.elapsedMs < 900, qPrintable(QString::number(outcome.elapsedMs)));
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(1));
    }

    void cancellingMidStreamStopsAtOnce()
    {
        // The 20 s gap between pieces makes an ending within one second possible only through
        // cancellation.
        m_backend->enqueue(chatTarget, stream({FakeBackend::sseDelta("first"), FakeBackend::sseDelta("late")}, 20000));
        CancellationToken token;
        bool sawFirst = false;
        QElapsedTimer sinceCancel;
        QTimer poll;
        // Polls every 10 ms for the first chat request, then cancels 200 ms later, by which time
        // "first" has been delivered. sinceCancel starts just before cancel.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!sawFirst && !m_backend->requests(chatTarget).empty()) {
                sawFirst = true;
                QTimer::singleShot(200, [&] {
                    sinceCancel.start();
                    token.cancel();
                });
            }
        });
        poll.start(10);
        const Outcome outcome = explain(QStringLiteral("word"), {}, &token);
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(outcome.error));
        QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
        QCOMPARE(outcome.tokens(), QStringList{QStringLiteral("first")});
        verifyDeliveredInOrder(outcome);
    }

    void alreadyCancelledSendsNothing()
    {
        CancellationToken token;
        token.cancel();
        const Outcome outcome = explain(QStringLiteral("word"), {}, &token);
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(outcome.error));
        // Checks every path, so not even a sign-in is sent when the token is already cancelled.
        QCOMPARE(m_backend->allRequests().size(), size_t(0));
    }

    void transportFailures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<int>("appError"); // or the transport kind, as -100 - kind
        // A dropped connection comes through as the transport error itself, not wrapped in an
        // AppError, and the piece before the drop stays delivered.
        FakeReply dropped = stream({FakeBackend::sseDelta("Half")});
        dropped.dropConnection = true;
        QTest::newRow("dropped mid-stream passes through")
            << dropped << QStringList{QStringLiteral("Half")} << -100 - int(HttpTransportError::Kind::ConnectionLost);
        FakeReply closed;
        closed.closeBeforeAnswer = true;
        FakeReply notJson;
        notJson.headers = {{"Content-Type", "application/json"}};
        notJson.chunks = {"<html>Bad gateway</html>"};
        QTest::newRow("closed before an answer passes through")
            << closed << QStringList{} << -100 - int(HttpTransportError::Kind::ConnectionLost);
        // A reply that is not HTTP at all becomes AppError NetworkUnavailable instead.
        FakeReply garbage;
        garbage.rawAnswer = "not an HTTP answer\r\n\r\n";
        QTest::newRow("not HTTP") << garbage << QStringList{} << int(AppError::Kind::NetworkUnavailable);
    }

    void transportFailures()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, tokens);
        QFETCH(int, appError);
        m_backend->enqueue(chatTarget, reply);
        m_backend->enqueue(chatTarget, goodAnswer);
        const Outcome outcome = explain();
        verifyDeliveredInOrder(outcome);
        QCOMPARE(outcome.tokens(), tokens);
        QVERIFY(outcome.error);
        // Checks whichever of the two error types was thrown against the table's encoded value.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const AppError &error) {
            QCOMPARE(int(error.kind()), appError);
        } catch (const HttpTransportError &error) {
            QCOMPARE(-100 - int(error.kind()), appError);
        }
        QCOMPARE(m_backend->requests(chatTarget).size(), size_t(1)); // never retried
    }

    void concurrentCallsAreIndependent()
    {
        m_backend->enqueue(
            chatTarget, stream({FakeBackend::sseDelta("A1"), FakeBackend::sseDelta("A2"), FakeBackend::sseDone()}, 50));
        m_backend->enqueue(
            chatTarget, stream({FakeBackend::sseDelta("B1"), FakeBackend::sseDelta("B2"), FakeBackend::sseDone()}, 50));
        // Each call runs on its own thread and takes one of the two queued replies. The 50 ms gaps
        // make the two streams overlap.
        auto first = std::async(std::launch::async, [&] {
            return m_provider->explain(QStringLiteral("a"), {}, AppLanguage::English, nullptr);
        });
        auto second = std::async(std::launch::async, [&] {
            return m_provider->explain(QStringLiteral("b"), {}, AppLanguage::English, nullptr);
        });
        QStringList answers{first.get().explanation, second.get().explanation};
        // Which call gets which reply is not fixed, so the answers are sorted before comparing.
        // Neither answer contains a blank line, so each one is entirely explanation.
        answers.sort();
        QCOMPARE(answers, (QStringList{QStringLiteral("A1A2"), QStringLiteral("B1B2")}));
    }

    // A cancelled call stops inside whichever sign-in exchange it is waiting on.
    void cancelDuringStalledSignInEndsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("stalledTargetName");
        // Needed for the refresh and password rows, which must first reach a renewal. Refusing the
        // refresh makes the call go on to the password sign-in, which is where it stalls.
        QTest::addColumn<bool>("signedIn"); // a session that is due for renewal exists
        QTest::addColumn<bool>("refreshRefused");
        QTest::newRow("sign-up") << QByteArray("/auth/v1/signup") << false << false;
        QTest::newRow("refresh") << QByteArray("/auth/v1/token?grant_type=refresh_token") << true << false;
        QTest::newRow("password sign-in") << QByteArray("/auth/v1/token?grant_type=password") << true << true;
    }

    void cancelDuringStalledSignInEndsAtOnce()
    {
        QFETCH(QByteArray, stalledTargetName);
        const std::string stalledTarget = stalledTargetName.toStdString();
        QFETCH(bool, signedIn);
        QFETCH(bool, refreshRefused);
        if (signedIn) {
            // A 30 s lifetime falls inside the renewal margin, so the next call starts by
            // refreshing.
            m_backend->setTokenLifetime(30); // due for renewal, yet still accepted
            QCOMPARE(explain().errorKind(), succeeded);
            // Requests from the setup call are cleared so the poll reacts only to the stalled
            // exchange.
            m_backend->clearRequests();
        }
        if (refreshRefused) {
            FakeReply refusal;
            refusal.status = 400;
            refusal.chunks = {R"({"error":"invalid_grant"})"};
            m_backend->enqueue("/auth/v1/token?grant_type=refresh_token", refusal);
        }
        FakeReply stalled;
        stalled.delayBeforeMs = 20000;
        m_backend->enqueue(stalledTarget, stalled);
        // Compared at the end: the interrupted exchange must leave the token exactly as it was.
        const std::optional<QString> tokenBefore = m_auth->accessToken();

        CancellationToken token;
        QElapsedTimer sinceCancel;
        QTimer poll;
        // Cancels once, as soon as the stalled path has received its request; a valid sinceCancel
        // marks that it already happened.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!sinceCancel.isValid() && !m_backend->requests(stalledTarget).empty()) {
                sinceCancel.start();
                token.cancel();
            }
        });
        poll.start(5);
        const Outcome outcome = explain(QStringLiteral("word"), {}, &token);

        QVERIFY(sinceCancel.isValid());
        QVERIFY(outcome.error);
        QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(outcome.error));
        // Generous: the stalled exchange would otherwise hold the call for 20 s.
        QVERIFY2(sinceCancel.elapsed() < 2000, qPrintable(QString::number(sinceCancel.elapsed())));
        QVERIFY(m_backend->requests(chatTarget).empty());
        // An interrupted exchange changes nothing in the session.
        QCOMPARE(m_auth->accessToken(), tokenBefore);
        // After the sign-up row there is still no session; after the other rows the earlier
        // session remains.
        QCOMPARE(m_auth->isAuthenticated(), signedIn);
    }

    // What the popup shows for each way the network can fail, in both languages: the
    // string table's short sentence, never the network library's own text.
    void transportFailureShowsLocalisedText_data()
    {
        QTest::addColumn<QString>("language");
        // "backend", "backend, token due", "closed port", "unknown host", "stranger"
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QByteArray>("key");

        // Together with the 300 ms exchange timeout set below, this row ends as a time-out instead
        // of waiting 20 s.
        FakeReply stalled;
        stalled.delayBeforeMs = 20000;
        FakeReply dropped = stream({FakeBackend::sseDelta("Half")});
        dropped.dropConnection = true;
        FakeReply closed;
        closed.closeBeforeAnswer = true;
        FakeReply notJson;
        notJson.headers = {{"Content-Type", "application/json"}};
        notJson.chunks = {"<html>Bad gateway</html>"};
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ko")}) {
            // Names each row with its language and the case, such as "ko unknown host", and
            // returns the row so the remaining columns can be chained on.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", qPrintable(language), name) << language;
            };
            // The empty reply is never queued: only rows using the test's own backend enqueue one.
            row("closed port") << "closed port" << QByteArray() << FakeReply()
                               << QByteArray("error.transport.cannotConnect");
            row("unknown host") << "unknown host" << QByteArray() << FakeReply()
                                << QByteArray("error.transport.hostNotFound");
            row("untrusted certificate") << "stranger" << QByteArray() << FakeReply()
                                         << QByteArray("error.transport.secureConnectionFailed");
            row("stalled sign-up") << "backend" << QByteArray("/auth/v1/signup") << stalled
                                   << QByteArray("error.transport.timedOut");
            row("dropped mid-stream") << "backend" << QByteArray::fromStdString(chatTarget) << dropped
                                      << QByteArray("error.transport.connectionLost");
            row("closed before answering") << "backend" << QByteArray::fromStdString(chatTarget) << closed
                                           << QByteArray("error.transport.connectionLost");
            // Not the JSON parser's own words ("illegal value"), which are English only.
            row("sign-up answer not JSON")
                << "backend" << QByteArray("/auth/v1/signup") << notJson << QByteArray("error.transport.badResponse");
            row("refresh answer not JSON")
                << "backend, token due" << QByteArray("/auth/v1/token?grant_type=refresh_token") << notJson
                << QByteArray("error.transport.badResponse");
        }
    }

    void transportFailureShowsLocalisedText()
    {
        QFETCH(QString, language);
        QFETCH(QString, server);
        QFETCH(QByteArray, target);
        QFETCH(FakeReply, reply);
        QFETCH(QByteArray, key);

        QString base = m_backend->baseUrlQ();
        // Used only by the "closed port" row, which takes its URL and then stops it, and by the
        // "stranger" row.
        FakeBackend stranger; // its own certificate, which this process does not trust
        if (server == QLatin1String("closed port")) {
            base = stranger.baseUrlQ();
            stranger.stop();
        } else if (server == QLatin1String("unknown host")) {
            // The .invalid top-level name is reserved and never resolves.
            base = QStringLiteral("https://vantel-backend.invalid");
        } else if (server == QLatin1String("stranger")) {
            base = stranger.baseUrlQ();
        } else {
            m_backend->enqueue(target.toStdString(), reply);
        }
        // The session is stored before the AuthManager below is built, which is why the call has
        // to renew it and meets the reply that is not JSON.
        if (server == QLatin1String("backend, token due")) {
            const QJsonObject session{{QStringLiteral("accessToken"), QString::fromStdString(FakeBackend::makeJwt(0))},
                                      {QStringLiteral("refreshToken"), QStringLiteral("refresh-1")}};
            KeychainHelper::save(QStringLiteral("session"), QJsonDocument(session).toJson(QJsonDocument::Compact));
        }
        AuthManager auth(base, QStringLiteral("anon-key"), QStringLiteral("example.test"));
        if (reply.delayBeforeMs > 0)
            auth.setExchangeTimeout(std::chrono::milliseconds(300)); // no need to wait a minute
        // State is declared after auth, so it and its provider are destroyed first and never
        // outlive the AuthManager they refer to.
        AppState state(std::make_shared<ClaudeProvider>(base + QStringLiteral("/functions/v1/chat"), auth));

        LanguageManager::shared(); // installs its table on first use: ours goes on top
        StringTables::install(language);
        // The guard puts English back even when a check below returns early.
        const auto restoreEnglish = qScopeGuard([] { StringTables::install(QStringLiteral("en")); });
        state.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("word"), QString()}, QPoint());
        QTRY_VERIFY_WITH_TIMEOUT(state.error().has_value(), 15000);

        const QString shown = state.error()->errorDescription();
        // The text must be this language's entry, must not be the key itself, and must differ from
        // the other language's entry, so a table that falls back to one language for both fails.
        QCOMPARE(shown, StringTables::localized(key.constData(), language));
        QVERIFY2(shown != QString::fromLatin1(key), "the key has no entry");
        QVERIFY(shown
                != StringTables::localized(
                    key.constData(), language == QStringLiteral("en") ? QStringLiteral("ko") : QStringLiteral("en")));
        QVERIFY(state.error()->canRetry());
        // The technical detail is in the log, and only there.
        const QStringList failures = logLines().filter(QStringLiteral("error Request failed ("));
        QCOMPARE(failures.size(), 1);
        QVERIFY(!failures.first().contains(shown));
        // More than ten characters beyond the prefix: the log line has to carry a real technical
        // detail.
        QVERIFY2(failures.first().size() > QStringLiteral("error Request failed (x): ").size() + 10,
                 qPrintable(failures.first()));
    }
};

// Runs with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestClaudeProvider)
#include "tst_ClaudeProvider.moc"
