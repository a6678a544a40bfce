/*
 * Exercises HttpClient's buffered send and its streaming stream against a local FakeBackend that
 * init creates and cleanup destroys around each test. Each test scripts the backend's reply for a
 * path with enqueue, then checks the status, headers, body, timing, or the kind of
 * HttpTransportError thrown. It also checks what the backend recorded. Long stalls test the idle
 * time-out and cancellation, which runs the transfer on its own thread and waits until that thread
 * is blocked in poll. Refused ports, dropped connections, non-HTTP answers and an untrusted
 * certificate cover the failure kinds.
 */
#include "Infrastructure/HttpClient.h"
#include "devbackend/FakeBackend.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Set up at namespace scope, before any test runs.
TestEnvironment environment;

using Kind = HttpTransportError::Kind;

// GET unless a method is given; the URL is the backend's base joined with the path, such as
// "/auth/v1/signup".
HttpRequest requestTo(const FakeBackend &backend, const std::string &target, QByteArray method = "GET")
{
    HttpRequest request;
    request.method = method;
    request.url = QString::fromStdString(backend.baseUrl() + target);
    return request;
}

} // namespace

// Lets FakeReply be used as a data column in the stalled and failure tables.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// A server that goes silent before the headers, or between two pieces of the body.
void addStalledReplies()
{
    QTest::addColumn<FakeReply>("reply");
    FakeReply beforeHeaders;
    // A 20 s silence, far beyond the 300 ms idle time-out and the 5 s waits, so only a time-out or
    // a cancellation can end the exchange.
    beforeHeaders.delayBeforeMs = 20000;
    QTest::newRow("before the headers") << beforeHeaders;
    FakeReply midStream;
    // The first piece arrives at once and the second waits 20 s, so the stall comes after the body
    // has started.
    midStream.chunks = {"data: first\n", "data: late\n"};
    midStream.delayBetweenChunksMs = 20000;
    QTest::newRow("in the middle of the body") << midStream;
}

// Whether thread `tid` of this process is blocked in poll(2), as a transfer waiting
// for data is.
bool blockedInPoll(pid_t tid)
{
    // On Linux the first field of this file is the number of the system call the thread is blocked
    // in; a running thread shows a word instead.
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    // A word, an empty read or a missing file leaves isNumber false, so the check is retried
    // rather than passing.
    const long number = call.readAll().split(' ').value(0).toLong(&isNumber);
    // Both calls count, whichever one the transfer uses to wait.
    return isNumber && (number == SYS_poll || number == SYS_ppoll);
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

private slots:
    void init()
    {
        // A new backend for each test, so queued replies and recorded requests never carry over
        // between tests.
        m_backend = std::make_unique<FakeBackend>();
        m_backend->exportEnvironment();
    }

    void cleanup()
    {
        QElapsedTimer stopping;
        stopping.start();
        // Destroying the backend must end any reply that is still stalled, which the time check
        // below measures.
        m_backend.reset();
        // A stalled reply must not hold the server up.
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
    }

    void bufferedSendCarriesHeadersAndBody()
    {
        HttpRequest request = requestTo(*m_backend, "/auth/v1/signup", "POST");
        request.headers = {{"Content-Type", "application/json"}, {"apikey", "key"}};
        request.body = R"({"email":"a@example.com","password":"secret"})";
        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.status, 200L);
        // Response header names are looked up in lowercase.
        QCOMPARE(response.headers.at("content-type"), QByteArray("application/json"));
        QVERIFY(response.body.contains("\"access_token\""));
        const auto recorded = m_backend->requests("/auth/v1/signup");
        QCOMPARE(recorded.size(), size_t(1));
        // The backend records header names in lowercase too.
        QCOMPARE(recorded[0].headers.at("apikey"), std::string("key"));
        QCOMPARE(recorded[0].body, request.body.toStdString());
        // Only the request's own headers: libcurl adds no Accept.
        QVERIFY(!recorded[0].headers.count("accept"));
    }

    void errorStatusIsAnAnswerNotAFailure()
    {
        const HttpResponse response = HttpClient::send(requestTo(*m_backend, "/nowhere"));
        // A 404 comes back as a status rather than as an HttpTransportError.
        QCOMPARE(response.status, 404L);
    }

    void streamedPiecesArriveOneByOne()
    {
        FakeReply reply;
        reply.chunks = {"data: one\n", "data: two\n", "data: three\n"};
        // 150 ms between pieces; the checks below require at least 100 ms, leaving room for timer
        // slack.
        reply.delayBetweenChunksMs = 150;
        m_backend->enqueue("/stream", reply);

        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<QByteArray, qint64>> pieces;
        // The first handler sees the status and headers, the second each piece of the body; either
        // returns false to stop the transfer.
        const long status = HttpClient::stream(
            requestTo(*m_backend, "/stream"), [](long, const HttpHeaders &) { return true; },
            [&](const char *data, size_t size) {
                pieces.push_back({QByteArray(data, qsizetype(size)), clock.elapsed()});
                return true;
            });

        QCOMPARE(status, 200L);
        // Exactly three pieces means each chunk reached the handler in its own call.
        QCOMPARE(pieces.size(), size_t(3));
        QCOMPARE(pieces[0].first, QByteArray("data: one\n"));
        QCOMPARE(pieces[2].first, QByteArray("data: three\n"));
        // Each piece is handed over when it arrives, not when the body ends.
        QVERIFY(pieces[1].second - pieces[0].second >= 100);
        QVERIFY(pieces[2].second - pieces[1].second >= 100);
    }

    void headersHandlerCanStopBeforeTheBody()
    {
        FakeReply reply;
        reply.status = 503;
        reply.chunks = {"never read"};
        // A 10 s wait before the body; finishing in under 5 s proves the transfer stopped without
        // reading it.
        reply.delayBetweenChunksMs = 10000;
        m_backend->enqueue("/stream", reply);

        bool bodySeen = false;
        QElapsedTimer clock;
        clock.start();
        const long status = HttpClient::stream(
            requestTo(*m_backend, "/stream"), [](long, const HttpHeaders &) { return false; },
            [&](const char *, size_t) { return bodySeen = true; });
        // Stopping at the headers still returns the status that was received.
        QCOMPARE(status, 503L);
        QVERIFY(!bodySeen);
        QVERIFY(clock.elapsed() < 5000);
    }

    void idleTimeoutFiresOnStall_data() { addStalledReplies(); }

    void idleTimeoutFiresOnStall()
    {
        QFETCH(FakeReply, reply);
        m_backend->enqueue("/stall", reply);
        HttpRequest request = requestTo(*m_backend, "/stall");
        request.idleTimeout = std::chrono::milliseconds(300);

        QElapsedTimer clock;
        clock.start();
        try {
            HttpClient::send(request);
            QFAIL("a stalled exchange must time out");
        } catch (const HttpTransportError &error) {
            QCOMPARE(error.kind(), Kind::TimedOut);
        }
        // At least about the 300 ms idle time, and well under the 20 s stall.
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(clock.elapsed() < 3000);
    }

    void slowHealthyStreamIsNeverCut()
    {
        FakeReply reply;
        // 12 pieces with 100 ms between them last about 1.1 s in total, while no single gap comes
        // near the 400 ms idle limit.
        for (int i = 0; i < 12; ++i)
            reply.chunks.push_back("data: " + std::to_string(i) + "\n");
        reply.delayBetweenChunksMs = 100;
        m_backend->enqueue("/trickle", reply);
        HttpRequest request = requestTo(*m_backend, "/trickle");
        request.idleTimeout = std::chrono::milliseconds(400);

        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = HttpClient::send(request);
        QCOMPARE(response.status, 200L);
        QVERIFY(response.body.endsWith("data: 11\n"));
        // Longer in total than the idle time-out, yet never idle that long.
        QVERIFY(clock.elapsed() > 1000);
    }

    void cancellationInterruptsAnIdleTransfer_data() { addStalledReplies(); }

    void cancellationInterruptsAnIdleTransfer()
    {
        QFETCH(FakeReply, reply);
        m_backend->enqueue("/stall", reply);
        CancellationToken token;
        QElapsedTimer sinceCancel;
        // Written by the transfer thread and read by the test thread; 0 until the thread starts,
        // which names no thread in /proc, so the poll check simply fails and is retried.
        std::atomic<pid_t> transferThread{0};
        // std::launch::async forces a separate thread, so gettid names the thread that will block
        // in the transfer.
        auto transfer = std::async(std::launch::async, [&] {
            transferThread = gettid();
            HttpClient::send(requestTo(*m_backend, "/stall"), &token);
        });
        // Once the backend has recorded the request, the exchange has started and cancelling tests
        // interruption rather than prevention.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->requests("/stall").size(), size_t(1), 5000);
        // Cancelled once the transfer waits for data that does not come.
        QTRY_VERIFY_WITH_TIMEOUT(blockedInPoll(transferThread), 5000);
        sinceCancel.start();
        token.cancel();
        QVERIFY(transfer.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        // Under a second shows the cancel wakes the waiting transfer instead of waiting out the 20
        // s stall.
        QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
        // get rethrows the CancelledError that send threw on the transfer thread.
        QVERIFY_THROWS_EXCEPTION(CancelledError, transfer.get());
    }

    void cancelledTokenSendsNothing()
    {
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, HttpClient::send(requestTo(*m_backend, "/x"), &token));
        // A token cancelled beforehand stops send before any request reaches the backend.
        QCOMPARE(m_backend->allRequests().size(), size_t(0));
    }

    void transportFailureKinds_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // The expected kind is kept as an int so the column needs no metatype for Kind.
        QTest::addColumn<int>("kind");
        FakeReply dropped;
        dropped.chunks = {"data: partial\n"};
        // One piece of body is sent and then the connection is cut.
        dropped.dropConnection = true;
        QTest::newRow("connection dropped mid-body") << dropped << int(Kind::ConnectionLost);
        FakeReply closed;
        closed.closeBeforeAnswer = true;
        QTest::newRow("closed before any answer") << closed << int(Kind::ConnectionLost);
        FakeReply garbage;
        // Raw bytes are sent in place of any HTTP status line.
        garbage.rawAnswer = "\x16\x03 this is not HTTP at all\r\n\r\n";
        QTest::newRow("garbage instead of HTTP") << garbage << int(Kind::NotHttp);
        FakeReply otherProtocol;
        // A greeting line from another protocol rather than an HTTP answer.
        otherProtocol.rawAnswer = "SSH-2.0-OpenSSH_9.2\r\n";
        QTest::newRow("another protocol's greeting") << otherProtocol << int(Kind::NotHttp);
    }

    void transportFailureKinds()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, kind);
        m_backend->enqueue("/fail", reply);
        try {
            HttpClient::send(requestTo(*m_backend, "/fail"));
            QFAIL("expected a transport failure");
        } catch (const HttpTransportError &error) {
            QCOMPARE(int(error.kind()), kind);
        }
    }

    void refusedPortIsAConnectionFailure()
    {
        const std::string url = m_backend->baseUrl();
        // The URL is kept before stopping, so the request goes to a port where nothing listens any
        // longer.
        m_backend->stop();
        HttpRequest request;
        request.url = QString::fromStdString(url + "/version.json");
        try {
            HttpClient::send(request);
            QFAIL("expected a transport failure");
        } catch (const HttpTransportError &error) {
            QCOMPARE(error.kind(), Kind::CannotConnect);
        }
    }

    void certificateIsVerified()
    {
        // Without the backend's CA file the self-signed certificate is refused.
        qputenv("VANTEL_CA_FILE", "");
        try {
            HttpClient::send(requestTo(*m_backend, "/version.json"));
            QFAIL("an untrusted certificate must be refused");
        } catch (const HttpTransportError &error) {
            QCOMPARE(error.kind(), Kind::SecureConnectionFailed);
        }
        // Nothing is recorded, because the TLS handshake fails before any request reaches the
        // backend.
        QCOMPARE(m_backend->allRequests().size(), size_t(0));
    }
};

// A QCoreApplication suffices, as no widgets are involved.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_HttpClient.moc"
