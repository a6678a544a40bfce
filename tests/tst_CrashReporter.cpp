#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/Dsn.h"
#include "CrashReporting/Envelope.h"
#include "devbackend/FakeBackend.h"
#include "support/EnvelopeParser.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

static TestEnvironment environment;

namespace {

// A DSN whose port nothing listens on: envelopes stay pending.
const QString unreachableDsn = QStringLiteral("https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42");

CrashReporter::Options optionsFor(const QString &dsn, const QString &directory)
{
    CrashReporter::Options options;
    options.dsn = dsn;
    options.tracesSampleRate = 0.2;
    options.enableAutoSessionTracking = true;
    options.cacheDirectory = directory;
    return options;
}

// The child side: start the reporter, wait until its start-up send is through, then end
// the way `mode` says.
int runChild(const QString &mode)
{
    CrashReporter reporter(optionsFor(qEnvironmentVariable("CHILD_DSN"), qEnvironmentVariable("CHILD_DIR")));
    reporter.begin();
    reporter.sending().waitForFinished();
    const rlimit noCoreFile{0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFile);
    if (mode == u"segv")
        raise(SIGSEGV);
    else if (mode == u"abort")
        abort();
    else if (mode == u"kill")
        _exit(0); // no clean quit: the session stays open
    reporter.close();
    return 0;
}

QList<Envelope> pendingEnvelopes(const QString &directory)
{
    QList<Envelope> envelopes;
    const QDir pending(directory + QStringLiteral("/pending"));
    for (const QString &name : pending.entryList({QStringLiteral("*.envelope")}, QDir::Files, QDir::Name)) {
        QFile file(pending.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto envelope = EnvelopeParser::parse(file.readAll()))
            envelopes.append(*envelope);
    }
    return envelopes;
}

QJsonObject payloadObject(const Envelope::Item &item)
{
    return QJsonDocument::fromJson(item.payload).object();
}

QString itemType(const Envelope::Item &item)
{
    return item.header.value(QStringLiteral("type")).toString();
}

} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_run = 0;
    std::unique_ptr<FakeBackend> m_backend;

    static constexpr char publicKey[] = "0123456789abcdef0123456789abcdef";
    static constexpr char envelopeTarget[] = "/api/42/envelope/";

    QString backendDsn() const
    {
        return QStringLiteral("https://%1@127.0.0.1:%2/42").arg(QLatin1String(publicKey)).arg(m_backend->port());
    }

    std::vector<RecordedRequest> envelopeRequests() const { return m_backend->requests(envelopeTarget); }

    static QStringList pendingFiles(const QString &directory)
    {
        return QDir(directory + QStringLiteral("/pending")).entryList({QStringLiteral("*.envelope")}, QDir::Files);
    }

    // Starts a reporter on `directory` as the next launch would and waits for its sending.
    void startAndSend(const QString &directory)
    {
        CrashReporter reporter(optionsFor(backendDsn(), directory));
        reporter.begin();
        reporter.sending().waitForFinished();
    }

    QString freshDirectory()
    {
        const QString path = m_dir.filePath(QString::number(++m_run));
        QDir().mkpath(path);
        return path;
    }

    // Runs this executable as a child in `mode`; returns how it ended.
    QProcess::ExitStatus runChildProcess(const QString &mode, const QString &dsn, const QString &directory)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CHILD_DSN"), dsn);
        env.insert(QStringLiteral("CHILD_DIR"), directory);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
        if (!child.waitForFinished(20000))
            qFatal("child did not finish");
        return child.exitStatus();
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        m_backend->exportEnvironment();
    }

    void init() { m_backend->clearRequests(); }

    void parseDsn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("endpoint");

        QTest::newRow("plain") << "https://abc123@o1.ingest.example.com/4242" << true << "abc123"
                               << ""
                               << "o1.ingest.example.com"
                               << ""
                               << "4242"
                               << "https://o1.ingest.example.com/api/4242/envelope/";
        QTest::newRow("with secret") << "https://pub:sec@example.com/7" << true << "pub"
                                     << "sec"
                                     << "example.com"
                                     << ""
                                     << "7"
                                     << "https://example.com/api/7/envelope/";
        QTest::newRow("path prefix and port") << "http://key@localhost:9000/sub/dir/12" << true << "key"
                                              << ""
                                              << "localhost:9000"
                                              << "/sub/dir"
                                              << "12"
                                              << "http://localhost:9000/sub/dir/api/12/envelope/";
        QTest::newRow("trailing slash") << "https://key@example.com/12/" << true << "key"
                                        << ""
                                        << "example.com"
                                        << ""
                                        << "12"
                                        << "https://example.com/api/12/envelope/";
        QTest::newRow("IPv6 host") << "https://key@[::1]:8443/3" << true << "key"
                                   << ""
                                   << "[::1]:8443"
                                   << ""
                                   << "3"
                                   << "https://[::1]:8443/api/3/envelope/";
        QTest::newRow("empty") << "" << false << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("no public key") << "https://example.com/12" << false << ""
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("no project id") << "https://key@example.com/" << false << ""
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("no path") << "https://key@example.com" << false << ""
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("other scheme") << "ftp://key@example.com/12" << false << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("no host") << "https://key@/12" << false << ""
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("not an address") << "not a dsn" << false << ""
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("query") << "https://key@example.com/12?x=1" << false << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << "";
        // The components go into the address and the X-Sentry-Auth header as written: an
        // escape may neither break a header line nor add a field.
        QTest::newRow("escaped line break in key") << "https://ab%0D%0AX-Injected:%201@example.com/1" << false << ""
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "";
        QTest::newRow("escaped comma in key") << "https://ab%2C%20sentry_secret=x@example.com/1" << false << ""
                                              << ""
                                              << ""
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("escape in secret") << "https://key:s%0Ax@example.com/1" << false << ""
                                          << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("key outside its alphabet") << "https://a-b@example.com/1" << false << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "";
        QTest::newRow("escaped path kept as written") << "https://key@example.com/a%2Fb%0D%0A/12" << true << "key"
                                                      << ""
                                                      << "example.com"
                                                      << "/a%2Fb%0D%0A"
                                                      << "12"
                                                      << "https://example.com/a%2Fb%0D%0A/api/12/envelope/";
    }

    void parseDsn()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<Dsn> dsn = Dsn::parse(text);
        QCOMPARE(dsn.has_value(), valid);
        if (!dsn)
            return;
        QTEST(dsn->publicKey, "publicKey");
        QTEST(dsn->secret, "secret");
        QTEST(dsn->host, "host");
        QTEST(dsn->path, "path");
        QTEST(dsn->projectId, "projectId");
        QTEST(dsn->envelopeEndpoint(), "endpoint");
    }

    void authHeaderNamesSecretOnlyWhenGiven()
    {
        QCOMPARE(Dsn::parse(QStringLiteral("https://pub@example.com/1"))->authHeader(QStringLiteral("c/1.0")),
                 QByteArray("Sentry sentry_version=7, sentry_client=c/1.0, sentry_key=pub"));
        QCOMPARE(Dsn::parse(QStringLiteral("https://pub:sec@example.com/1"))->authHeader(QStringLiteral("c/1.0")),
                 QByteArray("Sentry sentry_version=7, sentry_client=c/1.0, sentry_key=pub, sentry_secret=sec"));
    }

    void envelopeFraming()
    {
        // A payload with a line break and multi-byte characters: the length counts bytes.
        const QByteArray payload = QStringLiteral("{\"message\":\"é\\n\"}\nline two ✨").toUtf8();
        const Envelope envelope{QJsonObject{{QStringLiteral("event_id"), QStringLiteral("abc")}},
                                {{{{QStringLiteral("type"), QStringLiteral("event")}}, payload},
                                 {{{QStringLiteral("type"), QStringLiteral("session")}}, QByteArray("{}")}}};
        const QByteArray data = envelope.serialize();
        const QByteArray expected = "{\"event_id\":\"abc\"}\n"
                                    "{\"length\":"
            + QByteArray::number(payload.size()) + ",\"type\":\"event\"}\n" + payload
            + "\n"
              "{\"length\":2,\"type\":\"session\"}\n{}\n";
        QCOMPARE(data, expected);
        QCOMPARE(payload.size(), QStringLiteral("{\"message\":\"é\\n\"}\nline two ✨").size() + 1 + 2);

        const std::optional<Envelope> parsed = EnvelopeParser::parse(data);
        QVERIFY(parsed);
        QCOMPARE(parsed->items.size(), 2);
        QCOMPARE(parsed->items[0].payload, payload);
        QCOMPARE(parsed->items[1].payload, QByteArray("{}"));

        const QByteArray resent = Envelope::withHeader(data, {{QStringLiteral("sent_at"), QStringLiteral("t")}});
        QVERIFY(resent.startsWith("{\"sent_at\":\"t\"}\n{\"length\":"));
        QCOMPARE(EnvelopeParser::parse(resent)->items[0].payload, payload);
    }

    void envelopeParseRejectsCutItems()
    {
        QVERIFY(!EnvelopeParser::parse("{}\n{\"type\":\"event\",\"length\":50}\n{}\n"));
        QVERIFY(!EnvelopeParser::parse("not json\n"));
        // Lengths that would run past the end, also by overflowing the arithmetic.
        QVERIFY(!EnvelopeParser::parse("{}\n{\"length\":9223372036854775807}\n"));
        QVERIFY(!EnvelopeParser::parse("{}\n{\"length\":9223372036854775807}\nabc"));
        QVERIFY(!EnvelopeParser::parse("{}\n{\"length\":1e300}\n"));
        QVERIFY(!EnvelopeParser::parse("{}\n{\"length\":4}\nabc"));
        QCOMPARE(EnvelopeParser::parse("{}\n{\"length\":3}\nabc")->items.at(0).payload, QByteArray("abc"));
    }

    void withoutDsnNothingHappens()
    {
        const QString directory = freshDirectory();
        struct sigaction before
        {
        };
        sigaction(SIGSEGV, nullptr, &before);
        {
            CrashReporter reporter(optionsFor(QString(), directory));
            reporter.begin();
            QVERIFY(!reporter.isEnabled());
            struct sigaction during
            {
            };
            sigaction(SIGSEGV, nullptr, &during);
            QVERIFY(during.sa_handler == before.sa_handler);
            reporter.close();
        }
        QVERIFY(QDir(directory).isEmpty());
    }

    void crashWritesEventAndCrashedSession_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGSEGV") << "segv"
                                 << "SIGSEGV" << SIGSEGV;
        QTest::newRow("abort") << "abort"
                               << "SIGABRT" << SIGABRT;
    }

    // The child really dies of the signal; the envelope it leaves is complete.
    void crashWritesEventAndCrashedSession()
    {
        QFETCH(QString, mode);
        QFETCH(QString, signalName);
        QFETCH(int, signalNumber);
        const QString directory = freshDirectory();
        QCOMPARE(runChildProcess(mode, unreachableDsn, directory), QProcess::CrashExit);

        const QList<Envelope> envelopes = pendingEnvelopes(directory);
        QCOMPARE(envelopes.size(), 2);
        // First the new session's opening update, then the crash.
        QCOMPARE(envelopes[0].items.size(), 1);
        const QJsonObject opening = payloadObject(envelopes[0].items[0]);
        QCOMPARE(opening.value(QStringLiteral("init")).toBool(), true);
        QCOMPARE(opening.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        const Envelope &crash = envelopes[1];
        QVERIFY(!crash.header.contains(QStringLiteral("sent_at")));
        QCOMPARE(crash.header.value(QStringLiteral("sdk")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("vantel.native"));
        const QString eventId = crash.header.value(QStringLiteral("event_id")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(eventId).hasMatch(), qPrintable(eventId));
        QCOMPARE(crash.items.size(), 2);
        QCOMPARE(itemType(crash.items[0]), QStringLiteral("event"));
        QCOMPARE(crash.items[0].header.value(QStringLiteral("length")).toInteger(), crash.items[0].payload.size());
        const QJsonObject event = payloadObject(crash.items[0]);
        QCOMPARE(event.value(QStringLiteral("event_id")).toString(), eventId);
        QCOMPARE(event.value(QStringLiteral("platform")).toString(), QStringLiteral("native"));
        QCOMPARE(event.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
        QVERIFY(event.value(QStringLiteral("release")).toString().startsWith(QStringLiteral("vantel@")));
        QCOMPARE(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        const QDateTime crashTime =
            QDateTime::fromString(event.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
        QVERIFY2(crashTime.isValid(), qPrintable(event.value(QStringLiteral("timestamp")).toString()));
        QVERIFY(qAbs(crashTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        const QJsonObject exception = event.value(QStringLiteral("exception"))
                                          .toObject()
                                          .value(QStringLiteral("values"))
                                          .toArray()
                                          .at(0)
                                          .toObject();
        QCOMPARE(exception.value(QStringLiteral("type")).toString(), signalName);
        const QJsonObject mechanism = exception.value(QStringLiteral("mechanism")).toObject();
        QCOMPARE(mechanism.value(QStringLiteral("type")).toString(), QStringLiteral("signalhandler"));
        QCOMPARE(mechanism.value(QStringLiteral("handled")), QJsonValue(false));
        const QJsonObject signal =
            mechanism.value(QStringLiteral("meta")).toObject().value(QStringLiteral("signal")).toObject();
        QCOMPARE(signal.value(QStringLiteral("number")).toInt(), signalNumber);
        QCOMPARE(signal.value(QStringLiteral("name")).toString(), signalName);

        QCOMPARE(itemType(crash.items[1]), QStringLiteral("session"));
        const QJsonObject session = payloadObject(crash.items[1]);
        QCOMPARE(session.value(QStringLiteral("sid")).toString(), opening.value(QStringLiteral("sid")).toString());
        QCOMPARE(session.value(QStringLiteral("init")).toBool(true), false);
        QCOMPARE(session.value(QStringLiteral("status")).toString(), QStringLiteral("crashed"));
        QCOMPARE(session.value(QStringLiteral("started")).toString(),
                 opening.value(QStringLiteral("started")).toString());
        QCOMPARE(session.value(QStringLiteral("errors")).toInt(), 1);
        QVERIFY(session.value(QStringLiteral("duration")).isDouble());
        QVERIFY(session.value(QStringLiteral("duration")).toDouble() >= 0);
        QCOMPARE(session.value(QStringLiteral("attrs")).toObject(), opening.value(QStringLiteral("attrs")).toObject());

        // The crash closed the session: the next start reports no abnormal end.
        CrashReporter next(optionsFor(unreachableDsn, directory));
        next.begin();
        next.sending().waitForFinished();
        const QList<Envelope> after = pendingEnvelopes(directory);
        for (const Envelope &envelope : after)
            for (const Envelope::Item &item : envelope.items)
                QVERIFY(payloadObject(item).value(QStringLiteral("status")).toString() != u"abnormal");
    }

    void abandonedSessionIsClosedAsAbnormal()
    {
        const QString directory = freshDirectory();
        QCOMPARE(runChildProcess(QStringLiteral("kill"), unreachableDsn, directory), QProcess::NormalExit);
        const QString sid =
            payloadObject(pendingEnvelopes(directory).at(0).items.at(0)).value(QStringLiteral("sid")).toString();
        QVERIFY(!sid.isEmpty());

        CrashReporter next(optionsFor(unreachableDsn, directory));
        next.begin();
        next.sending().waitForFinished();
        QList<QJsonObject> updates;
        for (const Envelope &envelope : pendingEnvelopes(directory))
            updates.append(payloadObject(envelope.items.at(0)));
        QCOMPARE(updates.size(), 3); // old opening, old abnormal end, new opening
        QCOMPARE(updates[1].value(QStringLiteral("sid")).toString(), sid);
        QCOMPARE(updates[1].value(QStringLiteral("status")).toString(), QStringLiteral("abnormal"));
        QCOMPARE(updates[1].value(QStringLiteral("init")).toBool(true), false);
        QCOMPARE(updates[2].value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QVERIFY(updates[2].value(QStringLiteral("sid")).toString() != sid);
    }

    // The crash of one run reaches the service at the next start, with its crashed session.
    void nextStartSendsTheCrash()
    {
        const QString directory = freshDirectory();
        QCOMPARE(runChildProcess(QStringLiteral("segv"), backendDsn(), directory), QProcess::CrashExit);
        // The child's own start sent its opening update; the crash waits on disk.
        QCOMPARE(envelopeRequests().size(), size_t(1));
        const QString sid =
            payloadObject(EnvelopeParser::parse(QByteArray::fromStdString(envelopeRequests()[0].body))->items[0])
                .value(QStringLiteral("sid"))
                .toString();
        QCOMPARE(pendingFiles(directory).size(), 1);

        const QDateTime sendStart = QDateTime::currentDateTimeUtc().addMSecs(-1);
        startAndSend(directory);
        const std::vector<RecordedRequest> requests = envelopeRequests();
        QCOMPARE(requests.size(), size_t(3)); // the child's opening, its crash, this run's opening
        const RecordedRequest &request = requests[1];
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.headers.at("content-type"), std::string("application/x-sentry-envelope"));
        const std::string client = CrashReporter::clientName().toStdString();
        QCOMPARE(request.headers.at("user-agent"), client);
        QCOMPARE(request.headers.at("x-sentry-auth"),
                 "Sentry sentry_version=7, sentry_client=" + client + ", sentry_key=" + publicKey);

        const std::optional<Envelope> envelope = EnvelopeParser::parse(QByteArray::fromStdString(request.body));
        QVERIFY(envelope);
        const QDateTime sentAt =
            QDateTime::fromString(envelope->header.value(QStringLiteral("sent_at")).toString(), Qt::ISODateWithMs);
        QVERIFY(sentAt.isValid() && sentAt.timeSpec() == Qt::UTC);
        QVERIFY(sentAt >= sendStart && sentAt <= QDateTime::currentDateTimeUtc());
        QCOMPARE(envelope->items.size(), 2);
        QCOMPARE(itemType(envelope->items[0]), QStringLiteral("event"));
        const QJsonObject event = payloadObject(envelope->items[0]);
        QCOMPARE(event.value(QStringLiteral("event_id")).toString(),
                 envelope->header.value(QStringLiteral("event_id")).toString());
        QCOMPARE(event.value(QStringLiteral("exception"))
                     .toObject()
                     .value(QStringLiteral("values"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("SIGSEGV"));
        QCOMPARE(itemType(envelope->items[1]), QStringLiteral("session"));
        const QJsonObject session = payloadObject(envelope->items[1]);
        QCOMPARE(session.value(QStringLiteral("sid")).toString(), sid);
        QCOMPARE(session.value(QStringLiteral("status")).toString(), QStringLiteral("crashed"));
        QCOMPARE(session.value(QStringLiteral("init")).toBool(true), false);

        QVERIFY(pendingFiles(directory).isEmpty()); // delivered files are deleted
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sentFirst");  // envelopes posted at the first start
        QTest::addColumn<int>("keptFirst");  // files left after it
        QTest::addColumn<int>("sentSecond"); // envelopes posted at the next start
        // Three pending at the first start: the quit child's opening and exit, the new
        // opening; two at the next: the first start's session, ended as abnormal, and a
        // new opening.
        QTest::newRow("refused: dropped") << 400 << 3 << 0 << 2;
        QTest::newRow("server error: dropped, no retry") << 500 << 3 << 0 << 2;
        QTest::newRow("rate limited: kept, nothing sent until Retry-After") << 429 << 1 << 3 << 0;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(int, sentFirst);
        QFETCH(int, keptFirst);
        QFETCH(int, sentSecond);
        const QString directory = freshDirectory();
        QCOMPARE(runChildProcess(QStringLiteral("quit"), unreachableDsn, directory), QProcess::NormalExit);
        QCOMPARE(pendingFiles(directory).size(), 2);

        FakeReply reply;
        reply.status = status;
        reply.headers = {{"Retry-After", "3600"}};
        m_backend->enqueue(envelopeTarget, reply);
        startAndSend(directory);
        QCOMPARE(int(envelopeRequests().size()), sentFirst);
        QCOMPARE(pendingFiles(directory).size(), keptFirst);

        m_backend->clearRequests();
        startAndSend(directory);
        QCOMPARE(int(envelopeRequests().size()), sentSecond);
    }

    void retryAfterAsHttpDate()
    {
        const QString directory = freshDirectory();
        FakeReply reply;
        reply.status = 429;
        reply.headers = {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}; // already past
        m_backend->enqueue(envelopeTarget, reply);
        startAndSend(directory);
        QCOMPARE(envelopeRequests().size(), size_t(1));
        QCOMPARE(pendingFiles(directory).size(), 1);
        startAndSend(directory);
        // The kept opening, its session's abnormal end, the new opening.
        QCOMPARE(envelopeRequests().size(), size_t(4));
        QVERIFY(pendingFiles(directory).isEmpty());
    }

    void cleanQuitClosesSessionAsExited()
    {
        const QString directory = freshDirectory();
        QCOMPARE(runChildProcess(QStringLiteral("quit"), unreachableDsn, directory), QProcess::NormalExit);
        const QList<Envelope> envelopes = pendingEnvelopes(directory);
        QCOMPARE(envelopes.size(), 2);
        const QJsonObject exited = payloadObject(envelopes[1].items.at(0));
        QCOMPARE(exited.value(QStringLiteral("status")).toString(), QStringLiteral("exited"));
        QCOMPARE(exited.value(QStringLiteral("init")).toBool(true), false);
        QVERIFY(!QFile::exists(directory + QStringLiteral("/session.json")));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromLocal8Bit(argv[2]));
    TestCrashReporter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CrashReporter.moc"
