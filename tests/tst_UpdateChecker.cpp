/*
 * Exercises the update checker against a local fake HTTPS backend. Each test queues replies for
 * /version.json, builds a checker that records the URLs it would open, runs checkIfNeeded and
 * waits for its finished signals. It then inspects the offered version, the URLs that were kept
 * and the last-check date in user defaults. That date is cleared before every test, limits checks
 * to one in 24 hours and is written only when a manifest is accepted. Further rows cover redirect
 * limits, the manifest size cap, the https-only default address, and version comparison and
 * manifest decoding on their own.
 */
#include "Infrastructure/UserDefaults.h"
#include "Services/UpdateChecker.h"
#include "Services/VersionInfo.h"
#include "devbackend/FakeBackend.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtTest>

static TestEnvironment environment;

namespace {

// The user-defaults key the checker reads and writes; the helpers below let tests seed it and see
// whether a check stored a date.
const QString lastCheckKey = QStringLiteral("lastUpdateCheckDate");

QVariant storedCheckDate()
{
    return UserDefaults::open()->value(lastCheckKey);
}

void storeCheckDate(const QVariant &value)
{
    const auto defaults = UserDefaults::open();
    // An invalid QVariant removes the key, so the next checker finds no date and checks at once.
    if (value.isValid())
        defaults->setValue(lastCheckKey, value);
    else
        defaults->remove(lastCheckKey);
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and shared by every test, so its request log keeps growing;
    // counts are taken as differences or per unique path.
    std::unique_ptr<FakeBackend> m_backend;
    // URLs the checker asked its opener to open, cleared in init.
    QList<QUrl> m_opened;

    QString origin() const { return m_backend->baseUrlQ(); }
    // The same server under another host name.
    QString otherHostOrigin() const { return QStringLiteral("https://localhost:%1").arg(m_backend->port()); }

    // Builds a manifest with the three required string keys plus notes, which the size tests swap
    // for a long string.
    QByteArray manifest(const QString &version, const QString &releaseURL, const QString &downloadURL) const
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                         {QStringLiteral("releaseURL"), releaseURL},
                                         {QStringLiteral("downloadURL"), downloadURL},
                                         {QStringLiteral("notes"), QStringLiteral("Fixes")}})
            .toJson();
    }

    // Points the checker at this backend's /version.json; the opener only records the URL and
    // reports success, so nothing is really opened.
    std::unique_ptr<UpdateChecker> makeChecker(const QString &runningVersion)
    {
        return std::make_unique<UpdateChecker>(QUrl(origin() + QStringLiteral("/version.json")), runningVersion,
                                               [this](const QUrl &url) {
                                                   m_opened.append(url);
                                                   return true;
                                               });
    }

    // Runs checkIfNeeded and everything it started; returns the number of checks made.
    int runCheckIfNeeded(UpdateChecker &checker)
    {
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        // Counting from the current total keeps requests left over from earlier tests out of the
        // result.
        const size_t before = m_backend->requests("/version.json").size();
        checker.checkIfNeeded();
        QThreadPool::globalInstance()->waitForDone(30000);
        const int made = int(m_backend->requests("/version.json").size() - before);
        // Waits for one checkFinished per request made; a timeout returns -1, which fails every
        // caller's comparison with 0 or 1.
        if (made > 0 && !QTest::qWaitFor([&] { return finished.size() == made; }, 10000))
            return -1;
        return made;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        m_backend->exportEnvironment();
    }

    void init()
    {
        // Each test starts with no stored date, so a check is due, and with a 200 reply whose
        // empty body makes the backend serve its default manifest, version 1.0.0.
        storeCheckDate({});
        m_opened.clear();
        m_backend->setVersionReply(200, {});
    }

    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("running");
        // dateStored tells whether the check wrote the last-check date, which happens only when
        // the manifest is accepted.
        QTest::addColumn<bool>("dateStored");
        QTest::addColumn<QString>("latest"); // empty: no update offered
        // downloadKept tells whether a download URL survives; it can be dropped while the update
        // is still offered.
        QTest::addColumn<bool>("downloadKept");

        const QString release = origin() + QStringLiteral("/releases/1.3.0");
        const QString download = origin() + QStringLiteral("/download/vantel-1.3.0.tar.gz");
        // A lower-case v is stripped from both ends of the version, so "vv1.3.0v" offers 1.3.0.
        QTest::newRow("newer, leading v")
            << 200 << manifest(QStringLiteral("v1.3.0"), release, download) << "1.2.0" << true << "1.3.0" << true;
        QTest::newRow("newer, v on both ends")
            << 200 << manifest(QStringLiteral("vv1.3.0v"), release, download) << "1.2.0" << true << "1.3.0" << true;
        // An upper-case V is kept: its piece "V1" is not a number and is dropped, leaving 3.0,
        // which is newer than 1.2.0.
        QTest::newRow("upper-case V kept")
            << 200 << manifest(QStringLiteral("V1.3.0"), release, download) << "1.2.0" << true << "V1.3.0" << true;
        // Equal or older versions still store the date: the check succeeded and simply offers
        // nothing.
        QTest::newRow("not newer") << 200 << manifest(QStringLiteral("1.2.0"), release, download) << "1.2.0" << true
                                   << "" << false;
        QTest::newRow("older") << 200 << manifest(QStringLiteral("1.1.9"), release, download) << "1.2.0" << true << ""
                               << false;
        QTest::newRow("no running version counts as 0.0.0")
            << 200 << manifest(QStringLiteral("0.0.1"), release, download) << "" << true << "0.0.1" << true;
        // Only the download URL is judged here: on http, on another host or unparsable, it is
        // dropped while the update is still offered.
        QTest::newRow("download on http dropped")
            << 200 << manifest(QStringLiteral("2.0"), release, QStringLiteral("http://127.0.0.1/d")) << "1.0" << true
            << "2.0" << false;
        QTest::newRow("download on another host dropped")
            << 200 << manifest(QStringLiteral("2.0"), release, otherHostOrigin() + QStringLiteral("/d")) << "1.0"
            << true << "2.0" << false;
        QTest::newRow("download unparsable dropped")
            << 200 << manifest(QStringLiteral("2.0"), release, QStringLiteral("https://[bad")) << "1.0" << true << "2.0"
            << false;
        // A release URL that is not https on the manifest's own host, or is relative, rejects the
        // whole manifest: no update and no stored date.
        QTest::newRow("release on http") << 200
                                         << manifest(QStringLiteral("2.0"), QStringLiteral("http://127.0.0.1/r"),
                                                     download)
                                         << "1.0" << false << "" << false;
        QTest::newRow("release on another host")
            << 200 << manifest(QStringLiteral("2.0"), otherHostOrigin() + QStringLiteral("/r"), download) << "1.0"
            << false << "" << false;
        QTest::newRow("release unparsable")
            << 200 << manifest(QStringLiteral("2.0"), QStringLiteral("https://[bad"), download) << "1.0" << false << ""
            << false;
        QTest::newRow("release relative")
            << 200 << manifest(QStringLiteral("2.0"), QStringLiteral("/releases"), download) << "1.0" << false << ""
            << false;
        // Any status other than 200 counts as a failed check, 201 and 304 included.
        QTest::newRow("status 201") << 201 << manifest(QStringLiteral("2.0"), release, download) << "1.0" << false << ""
                                    << false;
        QTest::newRow("status 304") << 304 << QByteArray() << "1.0" << false << "" << false;
        QTest::newRow("status 500") << 500 << manifest(QStringLiteral("2.0"), release, download) << "1.0" << false << ""
                                    << false;
        // Inserts "critical":"yes" before notes; a wrong type for an optional key rejects the
        // manifest.
        QTest::newRow("critical a string") << 200
                                           << QByteArray(manifest(QStringLiteral("2.0"), release, download)
                                                             .replace("\"notes\"", "\"critical\":\"yes\",\"notes\""))
                                           << "1.0" << false << "" << false;
        // downloadURL is left out, and it is required.
        QTest::newRow("required key missing")
            << 200 << QByteArray("{\"version\":\"2.0\",\"releaseURL\":\"" + release.toUtf8() + "\"}") << "1.0" << false
            << "" << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << "1.0" << false << "" << false;
    }

    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, running);
        QFETCH(bool, dateStored);
        QFETCH(QString, latest);
        QFETCH(bool, downloadKept);
        m_backend->setVersionReply(status, body.toStdString());
        const auto checker = makeChecker(running);
        QSignalSpy changed(checker.get(), &UpdateChecker::updateAvailableChanged);

        const QDateTime before = QDateTime::currentDateTimeUtc();
        // Exactly one request is made, since init cleared the date.
        QCOMPARE(runCheckIfNeeded(*checker), 1);

        const QVariant date = storedCheckDate();
        QCOMPARE(date.isValid(), dateStored);
        if (dateStored) {
            QCOMPARE(date.typeId(), int(QMetaType::QDateTime));
            // The stored value is a QDateTime between one second before the check and now.
            QVERIFY(date.toDateTime() >= before.addSecs(-1) && date.toDateTime() <= QDateTime::currentDateTimeUtc());
        }
        QCOMPARE(checker->updateAvailable(), !latest.isEmpty());
        // updateAvailableChanged fires once when an update is offered and not at all otherwise.
        QCOMPARE(changed.size(), latest.isEmpty() ? 0 : 1);
        QCOMPARE(checker->latestVersion().value_or(QString()), latest);
        QCOMPARE(checker->releaseURL().has_value(), !latest.isEmpty());
        QCOMPARE(checker->downloadURL().has_value(), downloadKept);
        // The kept release URL stays on the backend's host, 127.0.0.1.
        if (!latest.isEmpty())
            QCOMPARE(checker->releaseURL()->host(), QStringLiteral("127.0.0.1"));
    }

    void transportFailureIsSilent()
    {
        // The backend closes the connection before answering: the request is counted and
        // checkFinished still arrives, but nothing is stored or offered.
        FakeReply cut;
        cut.closeBeforeAnswer = true;
        m_backend->enqueue("/version.json", cut);
        const auto checker = makeChecker(QStringLiteral("1.0"));
        QCOMPARE(runCheckIfNeeded(*checker), 1);
        QVERIFY(!storedCheckDate().isValid());
        QVERIFY(!checker->updateAvailable());
    }

    void checksAtMostOnceIn24Hours_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("checks");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("no date") << QVariant() << 1;
        // A stored value that is not a date counts as no date.
        QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday")) << 1;
        // Within 24 hours no request is made; at exactly 24 hours one is.
        QTest::newRow("23 h 59 min ago") << QVariant(now.addSecs(-(23 * 3600 + 59 * 60))) << 0;
        QTest::newRow("24 h ago") << QVariant(now.addSecs(-24 * 3600)) << 1;
        QTest::newRow("a week ago") << QVariant(now.addDays(-7)) << 1;
        // A date in the future also holds back the check.
        QTest::newRow("in the future") << QVariant(now.addSecs(3600)) << 0;
    }

    void checksAtMostOnceIn24Hours()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, checks);
        storeCheckDate(stored);
        const auto checker = makeChecker(QStringLiteral("1.0"));
        QCOMPARE(runCheckIfNeeded(*checker), checks);
    }

    void onlyASuccessfulCheckDefersTheNext()
    {
        // Each call builds a new checker, so only the stored date carries over between them; a 503
        // stores no date, so the second checker checks again.
        m_backend->setVersionReply(503, {});
        QCOMPARE(runCheckIfNeeded(*makeChecker(QStringLiteral("1.0"))), 1);
        QCOMPARE(runCheckIfNeeded(*makeChecker(QStringLiteral("1.0"))), 1); // failed: checks again
        m_backend->setVersionReply(200, {});                                // the backend's default manifest: 1.0.0
        QCOMPARE(runCheckIfNeeded(*makeChecker(QStringLiteral("1.0"))), 1);
        // The accepted 1.0.0 manifest stored a date even though it offered no update, so the
        // fourth checker makes no request.
        QCOMPARE(runCheckIfNeeded(*makeChecker(QStringLiteral("1.0"))), 0); // not newer, date stored
    }

    void redirects_data()
    {
        QTest::addColumn<int>("status");
        // The Location of each hop; the last one leads to the manifest, at a path of
        // its own for each row (in place of "/manifest").
        QTest::addColumn<QStringList>("locations");
        // followed means the checker reached the manifest, offered its 2.0 and stored the date.
        QTest::addColumn<bool>("followed");

        const QString manifestPath = QStringLiteral("/manifest");
        // Relative or same-origin Locations are followed for 301, 302, 307 and 308.
        QTest::newRow("301 to a path") << 301 << QStringList{manifestPath} << true;
        QTest::newRow("302 to the same origin") << 302 << QStringList{origin() + manifestPath} << true;
        QTest::newRow("307") << 307 << QStringList{manifestPath} << true;
        QTest::newRow("308") << 308 << QStringList{manifestPath} << true;
        // Five redirects are followed; a sixth makes the check fail before the manifest is
        // requested.
        QTest::newRow("five hops") << 302
                                   << QStringList{QStringLiteral("/r1"), QStringLiteral("/r2"), QStringLiteral("/r3"),
                                                  QStringLiteral("/r4"), manifestPath}
                                   << true;
        QTest::newRow("six hops") << 302
                                  << QStringList{QStringLiteral("/r1"), QStringLiteral("/r2"), QStringLiteral("/r3"),
                                                 QStringLiteral("/r4"), QStringLiteral("/r5"), manifestPath}
                                  << false;
        // Any change of scheme, host or port, or a redirect without a Location, stops the check.
        QTest::newRow("to http on the same host")
            << 301 << QStringList{QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port()) + manifestPath} << false;
        QTest::newRow("to another host") << 301 << QStringList{otherHostOrigin() + manifestPath} << false;
        QTest::newRow("to another port") << 301 << QStringList{QStringLiteral("https://127.0.0.1:9") + manifestPath}
                                         << false;
        QTest::newRow("without a location") << 302 << QStringList{QString()} << false;
    }

    void redirects()
    {
        QFETCH(int, status);
        QFETCH(QStringList, locations);
        QFETCH(bool, followed);
        // The backend lives across rows and keeps its request log, so each row serves its manifest
        // at a path of its own, such as /manifest-3.json for the third row, and counts only its
        // own requests.
        static int row = 0;
        const std::string manifestPath = "/manifest-" + std::to_string(++row) + ".json";
        // Rewrites the /manifest placeholder inside every Location, absolute ones included.
        locations.replaceInStrings(QStringLiteral("/manifest"), QString::fromStdString(manifestPath));
        std::string target = "/version.json";
        // Hop 0 is queued at /version.json and hop n at /rn, each redirecting to locations[n]; the
        // five-hop row thus chains /version.json to /r1 and on through /r4 to the manifest.
        for (qsizetype hop = 0; hop < locations.size(); ++hop) {
            FakeReply redirect;
            redirect.status = status;
            // An empty entry queues a redirect with no Location header.
            if (!locations[hop].isEmpty())
                redirect.headers = {{"Location", locations[hop].toStdString()}};
            m_backend->enqueue(target, redirect);
            target = "/r" + std::to_string(hop + 1);
        }
        FakeReply served;
        served.headers = {{"Content-Type", "application/json"}};
        served.chunks = {
            manifest(QStringLiteral("2.0"), origin() + QStringLiteral("/releases/2.0"), origin() + QStringLiteral("/d"))
                .toStdString()};
        m_backend->enqueue(manifestPath, served);

        const auto checker = makeChecker(QStringLiteral("1.0"));
        // One request to /version.json is counted whether or not the redirects are followed.
        QCOMPARE(runCheckIfNeeded(*checker), 1);
        QCOMPARE(checker->updateAvailable(), followed);
        QCOMPARE(storedCheckDate().isValid(), followed);
        // The manifest path is requested only when every hop was accepted.
        QCOMPARE(m_backend->requests(manifestPath).size(), size_t(followed ? 1 : 0));
    }

    void manifestSizeIsLimited_data()
    {
        QTest::addColumn<int>("notesLength");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a few bytes") << 10 << true;
        // Notes of 2^20 - 1000 bytes leave room for the other keys under 1 MiB, while notes of
        // 2^20 bytes alone go over it.
        QTest::newRow("just under 1 MiB") << (1 << 20) - 1000 << true;
        QTest::newRow("just over 1 MiB") << (1 << 20) << false;
        QTest::newRow("16 MiB") << (16 << 20) << false;
    }

    void manifestSizeIsLimited()
    {
        QFETCH(int, notesLength);
        QFETCH(bool, accepted);
        QByteArray body = manifest(QStringLiteral("2.0"), origin() + QStringLiteral("/releases/2.0"),
                                   origin() + QStringLiteral("/d"));
        // Swaps the quoted "Fixes" for notesLength copies of 'n', growing the body by about that
        // much.
        body.replace("\"Fixes\"", "\"" + QByteArray(notesLength, 'n') + "\"");
        m_backend->setVersionReply(200, body.toStdString());
        const auto checker = makeChecker(QStringLiteral("1.0"));
        QCOMPARE(runCheckIfNeeded(*checker), 1);
        QCOMPARE(checker->updateAvailable(), accepted);
        QCOMPARE(storedCheckDate().isValid(), accepted);
    }

    void manifestAddressIsAlwaysHttps_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QUrl>("address");
        // The configured host's scheme becomes https, any port is kept, and /version.json is
        // appended.
        QTest::newRow("https") << "https://updates.example.com"
                               << QUrl(QStringLiteral("https://updates.example.com/version.json"));
        QTest::newRow("http") << "http://updates.example.com"
                              << QUrl(QStringLiteral("https://updates.example.com/version.json"));
        QTest::newRow("http with a port")
            << "http://127.0.0.1:8080" << QUrl(QStringLiteral("https://127.0.0.1:8080/version.json"));
    }

    void manifestAddressIsAlwaysHttps()
    {
        QFETCH(QString, origin);
        QFETCH(QUrl, address);
        const QByteArray configured = qgetenv("VANTEL_WEB_HOST");
        // The variable is changed only around the call and set back to the value read before it.
        qputenv("VANTEL_WEB_HOST", origin.toUtf8());
        const QUrl made = UpdateChecker::defaultVersionUrl();
        qputenv("VANTEL_WEB_HOST", configured);
        QCOMPARE(made, address);
    }

    void openReleasePage()
    {
        const auto checker = makeChecker(QStringLiteral("1.0"));
        // With no manifest accepted yet there is no release URL, so nothing is opened.
        checker->openReleasePage(); // nothing known yet
        QVERIFY(m_opened.isEmpty());
        m_backend->setVersionReply(
            200,
            manifest(QStringLiteral("1.1"), origin() + QStringLiteral("/releases/1.1"), origin() + QStringLiteral("/d"))
                .toStdString());
        QCOMPARE(runCheckIfNeeded(*checker), 1);
        // After the check offers 1.1, the opener receives its release URL once.
        checker->openReleasePage();
        QCOMPARE(m_opened, QList<QUrl>{QUrl(origin() + QStringLiteral("/releases/1.1"))});
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("newer");
        // Versions compare piece by piece as numbers, with missing pieces as 0, and a piece that
        // does not parse is dropped, shifting the ones after it: "1.x.5" becomes 1.5, newer than
        // 1.4, and "1.2.3-beta" becomes 1.2, not newer than 1.2.3.
        QTest::newRow("numeric, not textual") << "1.10"
                                              << "1.9" << true;
        QTest::newRow("major wins") << "2.0"
                                    << "1.9.9" << true;
        QTest::newRow("missing counts as 0") << "1.2"
                                             << "1.2.0" << false;
        QTest::newRow("longer and larger") << "1.2.1"
                                           << "1.2" << true;
        QTest::newRow("older") << "1.2"
                               << "1.2.1" << false;
        QTest::newRow("suffix piece dropped") << "1.2.3-beta"
                                              << "1.2.3" << false;
        QTest::newRow("non-number shifts the rest") << "1.x.5"
                                                    << "1.4" << true;
        QTest::newRow("empty") << ""
                               << "0.0.0" << false;
        QTest::newRow("empty pieces dropped") << "1..3"
                                              << "1.2" << true;
        // Signs parse: "+2.-1" is 2 then -1, newer than 1.9 because the first piece decides.
        QTest::newRow("signed pieces parse") << "+2.-1"
                                             << "1.9" << true;
        QTest::newRow("negative") << "-1"
                                  << "0" << false;
        // An out-of-range piece is dropped like text: 1.99999999999999999999.1 becomes 1.1, older
        // than 1.2; likewise "1. 5" becomes 1, equal to 1.0.
        QTest::newRow("out of 64-bit range dropped") << "1.99999999999999999999.1"
                                                     << "1.2" << false;
        QTest::newRow("white space is not a number") << "1. 5"
                                                     << "1.0" << false;
        // "V2" is dropped, leaving 0, which is not newer than 1.0.
        QTest::newRow("upper-case V stays and is dropped") << "V2.0"
                                                           << "1.0" << false;
    }

    void compareVersions()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, reference);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::compareVersions(candidate, reference), newer);
    }

    void decodeManifest_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        // The three required keys as strings; each row adds to this set or breaks it.
        const QByteArray required =
            "\"version\":\"1.3.0\",\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"";
        QTest::newRow("required only") << "{" + required + "}" << true;
        QTest::newRow("all keys") << "{" + required
                + ",\"publishedAt\":\"2026-01-01\",\"notes\":\"n\",\"minSupportedVersion\":\"1.0\",\"critical\":true}"
                                  << true;
        // Optional keys may be null or absent and unknown keys are ignored; an optional key of the
        // wrong type, or a required key that is missing, null or not a string, rejects the
        // manifest.
        QTest::newRow("optional keys null")
            << "{" + required + ",\"publishedAt\":null,\"notes\":null,\"minSupportedVersion\":null,\"critical\":null}"
            << true;
        QTest::newRow("extra keys ignored") << "{" + required + ",\"extra\":[1,2],\"more\":{}}" << true;
        QTest::newRow("version missing") << QByteArray(
            "{\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"}")
                                         << false;
        QTest::newRow("downloadURL missing")
            << QByteArray("{\"version\":\"1\",\"releaseURL\":\"https://h/r\"}") << false;
        QTest::newRow("releaseURL null") << QByteArray(
            "{\"version\":\"1\",\"downloadURL\":\"https://h/d\",\"releaseURL\":null}")
                                         << false;
        QTest::newRow("version a number")
            << QByteArray("{\"version\":1.3,\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"}") << false;
        QTest::newRow("critical a string") << "{" + required + ",\"critical\":\"yes\"}" << false;
        QTest::newRow("notes a number") << "{" + required + ",\"notes\":5}" << false;
        QTest::newRow("publishedAt a bool") << "{" + required + ",\"publishedAt\":false}" << false;
        // Only a JSON object is accepted; an array, non-JSON text and an empty body all fail.
        QTest::newRow("not an object") << QByteArray("[\"1.3.0\"]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("empty body") << QByteArray() << false;
    }

    void decodeManifest()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        const std::optional<VersionInfo> info = VersionInfo::decode(json);
        QCOMPARE(info.has_value(), accepted);
        if (info)
            QCOMPARE(info->version, QStringLiteral("1.3.0"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_UpdateChecker.moc"
