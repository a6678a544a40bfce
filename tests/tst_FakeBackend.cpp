// The fake backend's default behaviours, which the other tests and the local
// development run rely on, and the standalone program's life cycle.
#include "Infrastructure/HttpClient.h"
#include "devbackend/FakeBackend.h"
#include "support/SkipOutsideCi.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

TestEnvironment environment;

HttpResponse post(const FakeBackend &backend, const std::string &target, const QByteArray &body,
                  QList<std::pair<QByteArray, QByteArray>> headers = {{"apikey", "key"}})
{
    HttpRequest request;
    request.method = "POST";
    request.url = QString::fromStdString(backend.baseUrl() + target);
    request.headers = headers;
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    request.body = body;
    return HttpClient::send(request);
}

QJsonObject json(const HttpResponse &response)
{
    return QJsonDocument::fromJson(response.body).object();
}

double expOf(const QString &jwt)
{
    const QByteArray payload =
        QByteArray::fromBase64(jwt.section(QLatin1Char('.'), 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object()[QStringLiteral("exp")].toDouble();
}

} // namespace

class TestFakeBackend : public QObject
{
    Q_OBJECT

private slots:
    void authenticationService()
    {
        FakeBackend backend;
        backend.exportEnvironment();
        backend.setTokenLifetime(120);
        const QByteArray credentials = R"({"email":"a@example.test","password":"pw"})";

        QCOMPARE(post(backend, "/auth/v1/signup", credentials, {}).status, 401L); // no apikey
        const HttpResponse signup = post(backend, "/auth/v1/signup", credentials);
        QCOMPARE(signup.status, 200L);
        const QJsonObject session = json(signup);
        QCOMPARE(session[QStringLiteral("expires_in")].toInt(), 120);
        QVERIFY(!session[QStringLiteral("user")].toObject()[QStringLiteral("id")].toString().isEmpty());
        QVERIFY(
            qAbs(expOf(session[QStringLiteral("access_token")].toString()) - (QDateTime::currentSecsSinceEpoch() + 120))
            <= 2);

        QCOMPARE(post(backend, "/auth/v1/token?grant_type=password", credentials).status, 200L);
        QCOMPARE(
            post(backend, "/auth/v1/token?grant_type=password", R"({"email":"a@example.test","password":"no"})").status,
            400L);
        const QByteArray refresh =
            QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session[QStringLiteral("refresh_token")]}})
                .toJson();
        const HttpResponse refreshed = post(backend, "/auth/v1/token?grant_type=refresh_token", refresh);
        QCOMPARE(refreshed.status, 200L);
        QCOMPARE(json(refreshed)[QStringLiteral("user")].toObject()[QStringLiteral("id")],
                 session[QStringLiteral("user")].toObject()[QStringLiteral("id")]);
        QCOMPARE(post(backend, "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"unknown"})").status,
                 400L);
        QCOMPARE(backend.requests("/auth/v1/token?grant_type=password").size(), size_t(2));
    }

    void chatFunctionNeedsAnIssuedToken()
    {
        FakeBackend backend;
        backend.exportEnvironment();
        backend.setTokenDelayMs(0);
        backend.setUsageRemaining(30);
        const QByteArray body = "{\"messages\":[{\"role\":\"user\",\"content\":\"Explain: 'x'\"}],\"language\":\"en\"}";
        QCOMPARE(post(backend, "/functions/v1/chat", body, {}).status, 401L);
        QCOMPARE(post(backend, "/functions/v1/chat", body, {{"authorization", "Bearer forged"}}).status, 401L);

        const QByteArray bearer = "Bearer " + QByteArray::fromStdString(backend.issueAccessToken());
        const HttpResponse answer = post(backend, "/functions/v1/chat", body, {{"authorization", bearer}});
        QCOMPARE(answer.status, 200L);
        QCOMPARE(answer.headers.at("x-usage-remaining"), QByteArray("30"));
        QVERIFY(answer.body.contains("content_block_delta"));
        QVERIFY(answer.body.endsWith("data: [DONE]\n\n"));

        backend.setUsageRemaining(std::nullopt);
        QVERIFY(
            !post(backend, "/functions/v1/chat", body, {{"authorization", bearer}}).headers.count("x-usage-remaining"));
        backend.revokeAccessTokens();
        QCOMPARE(post(backend, "/functions/v1/chat", body, {{"authorization", bearer}}).status, 401L);
    }

    // The local development backend shows the counter moving: every answer spends one
    // use, down to none; a new backend (a restart) grants them all again.
    void usageCountsDownPerAnswer()
    {
        const QByteArray body = "{\"messages\":[{\"role\":\"user\",\"content\":\"Explain: 'x'\"}],\"language\":\"en\"}";
        const auto remainingAfterAnswers = [&](int answers) {
            FakeBackend backend;
            backend.exportEnvironment();
            backend.setTokenDelayMs(0);
            const QByteArray bearer = "Bearer " + QByteArray::fromStdString(backend.issueAccessToken());
            QByteArrayList reported;
            for (int i = 0; i < answers; ++i)
                reported.append(post(backend, "/functions/v1/chat", body, {{"authorization", bearer}})
                                    .headers.at("x-usage-remaining"));
            return reported;
        };
        QCOMPARE(remainingAfterAnswers(3), (QByteArrayList{"29", "28", "27"}));
        const QByteArrayList all = remainingAfterAnswers(32);
        QCOMPARE(all.first(), QByteArray("29"));
        QCOMPARE(all.mid(28), (QByteArrayList{"1", "0", "0", "0"}));
    }

    void versionManifestAndCrashReports()
    {
        FakeBackend backend;
        backend.exportEnvironment();
        HttpRequest manifest;
        manifest.url = backend.baseUrlQ() + QStringLiteral("/version.json");
        QCOMPARE(QJsonDocument::fromJson(HttpClient::send(manifest).body)[QStringLiteral("version")].toString(),
                 QStringLiteral("1.0.0"));
        backend.setVersionReply(503, "down");
        const HttpResponse failed = HttpClient::send(manifest);
        QCOMPARE(failed.status, 503L);
        QCOMPARE(failed.body, QByteArray("down"));

        QCOMPARE(post(backend, "/api/42/envelope/", "{\"event_id\":\"1\"}\n{}", {}).status, 200L);
        QCOMPARE(backend.envelopes(), std::vector<std::string>{"{\"event_id\":\"1\"}\n{}"});
    }

    void standaloneProgramServesUntilTerminated()
    {
        const QString program =
            qEnvironmentVariable("VANTEL_BUILD_DIR") + QStringLiteral("/devbackend/vantel-fake-backend");
        if (!QFileInfo::exists(program))
            SKIP_OUTSIDE_CI("run through CTest (VANTEL_BUILD_DIR) to find the program");
        QTemporaryDir state;
        QProcess backend;
        backend.start(program,
                      {QStringLiteral("--dir"), state.path(), QStringLiteral("--port-file"),
                       state.filePath(QStringLiteral("port"))});
        QVERIFY(backend.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(state.filePath(QStringLiteral("port"))).size() > 0, 10000);
        QFile portFile(state.filePath(QStringLiteral("port")));
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        const int port = portFile.readAll().trimmed().toInt();
        QVERIFY(port > 0);

        qputenv("VANTEL_CA_FILE", state.filePath(QStringLiteral("cert.pem")).toLocal8Bit());
        HttpRequest manifest;
        manifest.url = QStringLiteral("https://127.0.0.1:%1/version.json").arg(port);
        QCOMPARE(HttpClient::send(manifest).status, 200L);

        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(backend.processId()), SIGTERM);
        QVERIFY(backend.waitForFinished(5000));
        QCOMPARE(backend.exitStatus(), QProcess::NormalExit);
        QCOMPARE(backend.exitCode(), 0);
        QVERIFY(stopping.elapsed() < 2000);
    }
};

QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_FakeBackend.moc"
