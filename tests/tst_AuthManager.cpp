/*
 * Drives AuthManager's anonymous session against a FakeBackend: sign-up, reuse of the keychain
 * record, refresh, the fallback to password sign-in and then to a new account, JWT expiry
 * decoding, cancellation, concurrency, file modes and log contents. init() removes the "session"
 * record before each test. backend() creates a fresh FakeBackend the first time a test needs one,
 * and cleanup() drops it, so every test starts with an empty request log. A test queues replies
 * with enqueue or changes the backend's behaviour, calls getValidToken or ensureAuthenticated,
 * then checks the recorded requests, the stored record and the manager's memory against each
 * other.
 */
#include "Infrastructure/HttpClient.h"
#include "Infrastructure/Logging.h"
#include "Infrastructure/UserDefaults.h"
#include "Models/AppError.h"
#include "Services/AuthManager.h"
#include "Services/ClaudeProvider.h"
#include "Services/JsonParseError.h"
#include "Services/KeychainHelper.h"
#include "devbackend/FakeBackend.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QtTest>

#include <sys/stat.h>

#include <future>
#include <latch>
#include <thread>

namespace {

TestEnvironment env;

// Marks rows whose token must decode to no expiry. No row's real expectation comes near the
// minimum qint64 (the lowest is -1000), so it cannot be mistaken for an actual millisecond value.
constexpr qint64 kNone = std::numeric_limits<qint64>::min();

// Nothing listens on port 1: every exchange fails at once with a transport error.

const QByteArray kBinary = QByteArray::fromHex("00ff7b7d");

// Used only by managers in the stored-record tests. Any exchange they start fails with
// HttpTransportError, so that exception shows that the manager tried to sign up or refresh, and
// its absence shows that it used the record without any exchange.
const QString kUnreachable = QStringLiteral("https://127.0.0.1:1");

// Base64url without trailing '=', so the decoder under test has to put the padding back itself.
// The decodeJWTExpiration rows rely on this to test every length remainder.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds a three-piece token. Only the middle piece is varied by the tests; the first and last
// pieces are fixed text that the decoder must accept whatever the payload is.
QString tokenWithPayload(const QByteArray &payloadJson)
{
    return QString::fromLatin1("eyJhbGciOiJIUzI1NiJ9." + base64Url(payloadJson) + ".c2lnbmF0dXJl");
}

// exp is the current time in fractional seconds plus the offset, so tokenExpiringIn(3600) carries
// an exp one hour ahead and tokenExpiringIn(-10) one that is already past. The extra "sub" claim
// keeps the payload from holding exp alone.
QString tokenExpiringIn(double seconds)
{
    // Dividing milliseconds by 1000.0 keeps the sub-second part, so the token's exp is not rounded
    // to a whole second.
    const double exp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + seconds;
    return tokenWithPayload(
        QJsonDocument(QJsonObject{{QStringLiteral("exp"), exp}, {QStringLiteral("sub"), QStringLiteral("u")}})
            .toJson(QJsonDocument::Compact));
}

// An absent record reads as an empty array, so tests can compare records byte for byte without
// unwrapping an optional.
QByteArray storedRecord()
{
    return KeychainHelper::load(QStringLiteral("session")).value_or(QByteArray());
}

// A missing or non-JSON record gives an empty object, so every lookup returns an undefined value
// and toString() returns an empty string.
QJsonObject storedObject()
{
    return QJsonDocument::fromJson(storedRecord()).object();
}

const QString kAnonKey = QStringLiteral("test-anon-key");
const QString kMailDomain = QStringLiteral("anon.test");
// Targets exactly as FakeBackend records them, query string included, so they can be compared with
// RecordedRequest::target and passed to requests() and enqueue().
const std::string kSignUp = "/auth/v1/signup";
const std::string kPassword = "/auth/v1/token?grant_type=password";
const std::string kRefresh = "/auth/v1/token?grant_type=refresh_token";
const std::string kChat = "/functions/v1/chat";

// A canned reply with a JSON content type whose whole body is sent as one chunk.
FakeReply jsonReply(int status, const QByteArray &body)
{
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.chunks = {body.toStdString()};
    return reply;
}

// rawAnswer stands for the entire response, and it has no HTTP status line, so the client cannot
// read any status from it.
FakeReply notHttpReply()
{
    FakeReply reply;
    reply.rawAnswer = "SSH-2.0-OpenSSH_9.2\r\n";
    return reply;
}

// Which failure a row expects. AuthFailed is an AppError of kind AuthenticationFailed, ParseError
// is a JsonParseError and Transport is an HttpTransportError; verifyFailure maps each one to its
// check.
enum Failure { AuthFailed, ParseError, Transport };

QByteArray json(const QJsonObject &object)
{
    // Compact output, matching the form the tests expect for request bodies and stored records,
    // which contain no spaces or newlines.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty object, so comparisons of keys or values
    // then fail visibly.
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Which error a call ends with: an AppError kind, or none.
template<typename Call>
std::optional<AppError::Kind> appErrorOf(Call call)
{
    // Only AppError is caught here. Any other exception leaves appErrorOf and fails the test, so a
    // JsonParseError or HttpTransportError is never taken as "no error".
    try {
        call();
    } catch (const AppError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// The permission bits of a file or folder, as `ls -l` would show them in octal.
int modeOf(const QString &path)
{
    // Zero-initialised, so a failed stat leaves no stale bits behind.
    struct stat info
    {
    };
    // A missing path gives -1, which never equals an expected mode.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A regular file with mode 0600 then reads as 0600 rather than 0100600.
    return int(info.st_mode & 07777);
}

QString octal(int mode)
{
    // Octal text makes a failed comparison print "600" instead of the decimal 384.
    return QString::number(mode, 8);
}

// Every message of the process, whatever its category.
struct LogCapture
{
    // Guards lines, because messages can arrive from worker threads such as the one running an
    // exchange.
    QMutex mutex;
    QStringList lines;
    // The handler that was active before captureLog was installed. Every captured message is
    // passed on to it, and it is put back when the log test ends.
    QtMessageHandler previous = nullptr;
};
LogCapture logCapture;

// Each line is stored as "category: message", with an empty category when the context has none, so
// the log test can search for exact category-prefixed lines.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logCapture.mutex);
        logCapture.lines << QString::fromLatin1(context.category ? context.category : "") + QLatin1String(": ")
                + message;
    }
    // Passing the message on keeps the normal output while the capture is active.
    logCapture.previous(type, context, message);
}

} // namespace

// Lets FakeReply be a QTest data column in the malformed-answer rows.
Q_DECLARE_METATYPE(FakeReply)

class TestAuthManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // Creates the backend on first use and exports its environment. It requires kAnonKey on every
    // request and issues tokens without delay. targets() and transportFailureKeepsSession use
    // m_backend directly, so backend() must have been called before them.
    FakeBackend &backend()
    {
        if (!m_backend) {
            m_backend = std::make_unique<FakeBackend>();
            m_backend->exportEnvironment();
            m_backend->setExpectedApiKey(kAnonKey.toStdString());
            m_backend->setTokenDelayMs(0);
        }
        return *m_backend;
    }

    std::unique_ptr<AuthManager> makeManager()
    {
        // Every manager shares the same backend URL, anon key and mail domain. Sign-up addresses
        // therefore end in kMailDomain, and the backend accepts the key.
        return std::make_unique<AuthManager>(backend().baseUrlQ(), kAnonKey, kMailDomain);
    }

    QStringList targets() const
    {
        // Every recorded request in the order the backend received it. The tests compare this list
        // to prove that no exchange was made beyond the expected ones.
        QStringList list;
        for (const RecordedRequest &request : m_backend->allRequests())
            list << QString::fromStdString(request.target);
        return list;
    }

    // The chat function takes only tokens that the backend issued and that are still valid.
    bool backendAccepts(const QString &token)
    {
        // Sends a request to the chat function without going through the manager. Only a 200
        // counts, so an expired token or one the backend never issued is reported as not accepted.
        HttpRequest request;
        request.method = "POST";
        request.url = backend().baseUrlQ() + QStringLiteral("/functions/v1/chat");
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        request.body = "{}";
        return HttpClient::send(request).status == 200;
    }

    // The backend's answer to an exchange made directly, bypassing the manager.
    QJsonObject exchange(const std::string &target, const QJsonObject &body)
    {
        // Makes a direct exchange with the anon key. Any non-200 answer gives an empty object, so
        // a later comparison of user ids fails instead of matching two empty strings.
        HttpRequest request;
        request.method = "POST";
        request.url = backend().baseUrlQ() + QString::fromStdString(target);
        request.headers = {{"Content-Type", "application/json"}, {"apikey", kAnonKey.toUtf8()}};
        request.body = json(body);
        const HttpResponse response = HttpClient::send(request);
        return response.status == 200 ? QJsonDocument::fromJson(response.body).object() : QJsonObject();
    }

    // Signs up a fresh manager whose token counts as expiring at once.
    std::unique_ptr<AuthManager> signedInNeedingRefresh()
    {
        // A zero lifetime makes the first token due straight away. The lifetime is set back to
        // 3600 so that the token the test's own refresh obtains stays valid, and the request log
        // is cleared so the test sees only its own exchanges.
        backend().setTokenLifetime(0);
        auto manager = makeManager();
        manager->ensureAuthenticated();
        backend().setTokenLifetime(3600);
        backend().clearRequests();
        return manager;
    }

    // Memory and the stored record describe one and the same account of the backend.
    void verifyRecordMatchesMemoryAndBackend(const AuthManager &manager)
    {
        // Checks memory against the stored record and then the record against the backend. Both
        // the record's refresh token and its email and password must lead back to the record's
        // userId. If the manager had kept an old rotated refresh token or stale credentials, this
        // would fail.
        const QJsonObject record = storedObject();
        QCOMPARE(record.value(QStringLiteral("accessToken")).toString(), manager.accessToken().value_or(QString()));
        QCOMPARE(record.value(QStringLiteral("userId")).toString(), manager.userId().value_or(QString()));
        const QJsonObject refreshed =
            exchange(kRefresh, {{QStringLiteral("refresh_token"), record.value(QStringLiteral("refreshToken"))}});
        QCOMPARE(refreshed.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                 record.value(QStringLiteral("userId")).toString());
        const QJsonObject signedIn = exchange(kPassword,
                                              {{QStringLiteral("email"), record.value(QStringLiteral("email"))},
                                               {QStringLiteral("password"), record.value(QStringLiteral("password"))}});
        QCOMPARE(signedIn.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                 record.value(QStringLiteral("userId")).toString());
    }

    // Success statuses whose body holds no usable session.
    static void addMalformedAnswerRows()
    {
        // Rows shared by sign-up and refresh tests. Bodies that do not parse at all expect
        // ParseError. Bodies that parse as JSON but are not an object, or lack a text access or
        // refresh token, expect AuthFailed.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("failure");
        QTest::newRow("body not JSON") << jsonReply(200, "<html>oops</html>") << int(ParseError);
        QTest::newRow("empty body") << jsonReply(200, "") << int(ParseError);
        QTest::newRow("JSON array") << jsonReply(200, R"([{"access_token":"a","refresh_token":"r"}])")
                                    << int(AuthFailed);
        QTest::newRow("no refresh token") << jsonReply(200, R"({"access_token":"a"})") << int(AuthFailed);
        QTest::newRow("no access token") << jsonReply(200, R"({"refresh_token":"r"})") << int(AuthFailed);
        QTest::newRow("token not text") << jsonReply(200, R"({"access_token":5,"refresh_token":"r"})")
                                        << int(AuthFailed);
    }

    // Runs the call once under the check that matches the expected failure. For AuthFailed, any
    // other exception type escapes appErrorOf and fails the test.
    template<typename Call>
    static void verifyFailure(Failure expected, Call call)
    {
        switch (expected) {
        case AuthFailed:
            QCOMPARE(appErrorOf(call), AppError::Kind::AuthenticationFailed);
            break;
        case ParseError:
            QVERIFY_THROWS_EXCEPTION(JsonParseError, call());
            break;
        case Transport:
            QVERIFY_THROWS_EXCEPTION(HttpTransportError, call());
            break;
        }
    }

private slots:
    // Each test starts with no stored session unless it writes one itself.
    void init() { KeychainHelper::remove(QStringLiteral("session")); }
    // Stops the backend, so the next test gets a new server, an empty request log and default
    // settings.
    void cleanup() { m_backend.reset(); }

    // The store keeps values as bytes under "keychain_" plus the name. An absent key or one
    // holding text loads as nullopt, so load checks the stored type rather than converting it.
    // remove deletes the key itself, not just its value.
    void keychainRoundTrip()
    {
        QCOMPARE(KeychainHelper::load(QStringLiteral("x")), std::nullopt);
        KeychainHelper::save(QStringLiteral("x"), kBinary);
        QCOMPARE(KeychainHelper::load(QStringLiteral("x")), std::optional(kBinary));
        QCOMPARE(UserDefaults::open()->value(QStringLiteral("keychain_x")).toByteArray(), kBinary);
        // A string value under the same key must make load refuse the entry, even though QVariant
        // could turn the string into bytes.
        UserDefaults::open()->setValue(QStringLiteral("keychain_x"), QStringLiteral("text, not bytes"));
        QCOMPARE(KeychainHelper::load(QStringLiteral("x")), std::nullopt);
        KeychainHelper::remove(QStringLiteral("x"));
        QVERIFY(!UserDefaults::open()->contains(QStringLiteral("keychain_x")));
    }

    void decodeJWTExpiration_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expectedMs");

        const QByteArray exp = R"({"exp":1700000000})"; // 18 bytes: no padding needed
        QCOMPARE(base64Url(exp).size() % 4, 0);
        QTest::newRow("whole seconds") << tokenWithPayload(exp) << qint64(1700000000000);
        QTest::newRow("fractions kept") << tokenWithPayload(R"({"exp":1700000000.25})") << qint64(1700000000250);
        // The trailing space lengthens the payload, so the encoding length modulo 4 is 2 and the
        // decoder has to add two '='. The next row adds two spaces to get remainder 3 and one '='.
        QCOMPARE(base64Url(R"({"exp":1700000000} )").size() % 4, 2);
        QTest::newRow("remainder 2 takes two =") << tokenWithPayload(R"({"exp":1700000000} )") << qint64(1700000000000);
        QCOMPARE(base64Url(R"({"exp":1700000000}  )").size() % 4, 3);
        QTest::newRow("remainder 3 takes one =")
            << tokenWithPayload(R"({"exp":1700000000}  )") << qint64(1700000000000);
        // Appending 'A' to a well-formed payload leaves a length remainder of 1, which no base64
        // text can have, so the decoder must return nothing rather than guess.
        const QString remainderOne = QStringLiteral("h.") + QString::fromLatin1(base64Url(exp)) + QStringLiteral("A.s");
        QTest::newRow("remainder 1 cannot decode") << remainderOne << kNone;
        // The checked condition below guarantees that the payload's encoding contains both '_' and
        // '-', so decoding with the standard alphabet would fail this row.
        const QByteArray urlSafe = R"({"exp":1700000000,"n":"aÿÿﾟ"})";
        QVERIFY(base64Url(urlSafe).contains('_') && base64Url(urlSafe).contains('-'));
        QTest::newRow("url-safe alphabet") << tokenWithPayload(urlSafe) << qint64(1700000000000);
        // Doubling every dot produces empty pieces between the real ones. The decoder must skip
        // them and still find exactly three pieces.
        QTest::newRow("empty pieces dropped")
            << QString(tokenWithPayload(exp)).replace(QStringLiteral("."), QStringLiteral(".."))
            << qint64(1700000000000);
        QTest::newRow("two pieces") << QStringLiteral("a.") + QString::fromLatin1(base64Url(exp)) << kNone;
        QTest::newRow("four pieces") << tokenWithPayload(exp) + QStringLiteral(".x") << kNone;
        QTest::newRow("not base64") << QStringLiteral("h.e*p.s") << kNone;
        QTest::newRow("payload not JSON") << tokenWithPayload("exp=1") << kNone;
        QTest::newRow("payload an array") << tokenWithPayload("[1700000000]") << kNone;
        QTest::newRow("no exp") << tokenWithPayload(R"({"sub":"u"})") << kNone;
        QTest::newRow("exp as text") << tokenWithPayload(R"({"exp":"1700000000"})") << kNone;
        // 1e300 seconds cannot be represented in milliseconds as qint64, so the decoder must
        // reject it rather than overflow.
        QTest::newRow("exp absurd") << tokenWithPayload(R"({"exp":1e300})") << kNone;
        // An exp before 1970 is still a valid date: -1 second comes out as -1000 ms, not as no
        // expiry.
        QTest::newRow("exp before 1970") << tokenWithPayload(R"({"exp":-1})") << qint64(-1000);
        QTest::newRow("empty") << QString() << kNone;
    }

    void decodeJWTExpiration()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expectedMs);
        // A row either expects nullopt (kNone) or an expiry equal to the exp claim times 1000,
        // fractions kept.
        const std::optional<QDateTime> expiry = AuthManager::decodeJWTExpiration(token);
        if (expectedMs == kNone) {
            QCOMPARE(expiry, std::nullopt);
            return;
        }
        QVERIFY(expiry.has_value());
        QCOMPARE(expiry->toMSecsSinceEpoch(), expectedMs);
    }

    void passwordsAreRandomOverTheAlphabet()
    {
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        QSet<QString> passwords;
        QSet<QChar> seen;
        // Draws 300 passwords. Each must have 32 characters from the 62 letters and digits, no two
        // may repeat, and together they must use every character.
        for (int i = 0; i < 300; ++i) {
            const QString password = AuthManager::generateRandomPassword();
            QCOMPARE(password.size(), 32);
            for (QChar c : password) {
                QVERIFY2(alphabet.contains(c), qPrintable(password));
                seen.insert(c);
            }
            passwords.insert(password);
        }
        QCOMPARE(passwords.size(), 300);
        QCOMPARE(seen.size(), 62); // 9600 draws miss a character with odds below 1e-60
    }

    void storedRecordDecoding_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("userId"); // null: none

        // The access token in each accepted record has an hour left, so using it needs no
        // exchange. The unreachable backend would make any exchange fail.
        const QByteArray access = tokenExpiringIn(3600).toLatin1();
        // Builds a record from the access token plus the remaining keys. The userId column holds a
        // null string when the record gives none.
        auto record = [&](const QByteArray &rest) { return "{\"accessToken\":\"" + access + '"' + rest + '}'; };
        QTest::newRow("all five keys") << record(R"(,"refreshToken":"r","userId":"u1","email":"e@x","password":"p")")
                                       << true << "u1";
        QTest::newRow("tokens only") << record(R"(,"refreshToken":"r")") << true << QString();
        QTest::newRow("null optionals") << record(R"(,"refreshToken":"r","userId":null,"email":null,"password":null)")
                                        << true << QString();
        QTest::newRow("unknown keys ignored")
            << record(R"(,"refreshToken":"r","extra":[1,2],"userId":"u2")") << true << "u2";
        QTest::newRow("not JSON") << QByteArray("not json") << false << QString();
        // chopped(1) removes the closing brace, leaving invalid JSON.
        QTest::newRow("truncated") << record(R"(,"refreshToken":"r")").chopped(1) << false << QString();
        QTest::newRow("JSON array") << QByteArray(R"([{"accessToken":"a","refreshToken":"r"}])") << false << QString();
        QTest::newRow("empty") << QByteArray() << false << QString();
        QTest::newRow("refreshToken missing") << record(R"(,"userId":"u1")") << false << QString();
        QTest::newRow("refreshToken null") << record(R"(,"refreshToken":null)") << false << QString();
        QTest::newRow("accessToken a number")
            << QByteArray(R"({"accessToken":5,"refreshToken":"r"})") << false << QString();
        QTest::newRow("userId a number") << record(R"(,"refreshToken":"r","userId":7)") << false << QString();
        QTest::newRow("email a bool") << record(R"(,"refreshToken":"r","email":true)") << false << QString();
        QTest::newRow("password an object") << record(R"(,"refreshToken":"r","password":{})") << false << QString();
    }

    // A record is used as a whole or not at all; an unusable one is left in the store.
    void storedRecordDecoding()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, accepted);
        QFETCH(QString, userId);
        // The record is saved exactly as bytes, so the final check can prove the manager neither
        // rewrote an accepted record nor deleted a rejected one.
        KeychainHelper::save(QStringLiteral("session"), record);
        AuthManager manager(kUnreachable, QStringLiteral("anon"), QStringLiteral("anon.test"));
        if (accepted) {
            manager.ensureAuthenticated(); // a token with an hour left: no exchange
            QVERIFY(manager.isAuthenticated());
            QCOMPARE(manager.userId(), userId.isNull() ? std::nullopt : std::optional(userId));
            QCOMPARE(manager.getValidToken(), storedObject().value(QStringLiteral("accessToken")).toString());
        } else {
            // A rejected record leaves the manager with no session, so it attempts a sign-up,
            // which cannot reach kUnreachable.
            QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager.ensureAuthenticated()); // tried to sign up
            QVERIFY(!manager.isAuthenticated());
            QCOMPARE(manager.accessToken(), std::nullopt);
        }
        // In both branches the stored bytes are unchanged: accepting a record does not rewrite it,
        // and rejecting one does not remove it.
        QCOMPARE(storedRecord(), record);
    }

    void recordStoredAsTextIsNoRecord()
    {
        // A valid session written as a string value. Because the store only accepts bytes, the
        // manager must treat it as no record and try to sign up.
        UserDefaults::open()->setValue(QStringLiteral("keychain_session"),
                                       QStringLiteral(R"({"accessToken":"a","refreshToken":"r"})"));
        AuthManager manager(kUnreachable, QStringLiteral("anon"), QStringLiteral("anon.test"));
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager.ensureAuthenticated());
        QVERIFY(!manager.isAuthenticated());
    }

    // A loaded token without a readable expiry is refreshed at once; the failed
    // exchange keeps the session as it was.
    void tokenWithoutExpiryIsRefreshed()
    {
        // The access token has no three-piece form, so no expiry can be read from it.
        // getValidToken must therefore try a refresh, which fails against kUnreachable.
        const QByteArray record = R"({"accessToken":"not-a-jwt","refreshToken":"r","userId":"u1"})";
        KeychainHelper::save(QStringLiteral("session"), record);
        AuthManager manager(kUnreachable, QStringLiteral("anon"), QStringLiteral("anon.test"));
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager.getValidToken());
        // The failed refresh leaves memory and the store as they were: still authenticated with
        // the old token and user id.
        QVERIFY(manager.isAuthenticated());
        QCOMPARE(manager.accessToken(), std::optional(QStringLiteral("not-a-jwt")));
        QCOMPARE(manager.userId(), std::optional(QStringLiteral("u1")));
        QCOMPARE(storedRecord(), record);
    }

    void firstSignUpThenReloadWithoutExchange()
    {
        auto manager = makeManager();
        QVERIFY(!manager->isAuthenticated());
        // The first call on a fresh manager with no record signs up, and makes no other request.
        const QString token = manager->getValidToken();

        const std::vector<RecordedRequest> signUps = backend().requests(kSignUp);
        QCOMPARE(signUps.size(), size_t(1));
        QCOMPARE(targets(), QStringList{QString::fromStdString(kSignUp)});
        const RecordedRequest &request = signUps.front();
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.headers.at("content-type"), std::string("application/json"));
        QCOMPARE(request.headers.at("apikey"), kAnonKey.toStdString());
        // A sign-up carries only the anon key and sends no bearer token.
        QVERIFY(!request.headers.count("authorization"));
        const QJsonObject body = bodyOf(request);
        // The body has exactly two keys. The email is a lowercase UUID at kMailDomain, and the
        // password has 32 letters and digits.
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("email"), QStringLiteral("password")}));
        const QString email = body.value(QStringLiteral("email")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}@anon\\.test$"))
                     .match(email)
                     .hasMatch(),
                 qPrintable(email));
        QVERIFY(QRegularExpression(QStringLiteral("^[a-zA-Z0-9]{32}$"))
                    .match(body.value(QStringLiteral("password")).toString())
                    .hasMatch());
        // Compact JSON: the body holds no space at all.
        QVERIFY(!QByteArray::fromStdString(request.body).contains(' ')); // compact JSON

        QVERIFY(manager->isAuthenticated());
        QVERIFY(backendAccepts(token));
        QVERIFY(manager->userId() && !manager->userId()->isEmpty());
        const QByteArray record = storedRecord();
        // The stored record is compact JSON with exactly five keys, and each value matches what
        // was sent or received.
        QVERIFY(!record.contains('\n') && !record.contains(": "));
        const QJsonObject stored = storedObject();
        QStringList keys = stored.keys();
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{QStringLiteral("accessToken"), QStringLiteral("email"), QStringLiteral("password"),
                              QStringLiteral("refreshToken"), QStringLiteral("userId")}));
        QCOMPARE(stored.value(QStringLiteral("accessToken")).toString(), token);
        QCOMPARE(stored.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(stored.value(QStringLiteral("password")).toString(),
                 body.value(QStringLiteral("password")).toString());
        QCOMPARE(stored.value(QStringLiteral("userId")).toString(), *manager->userId());

        // A new process: the stored session is used as it is, without any exchange.
        backend().clearRequests();
        // A second manager stands in for a new process. It must take the stored token as it is,
        // make no request and leave the record byte-identical.
        auto reloaded = makeManager();
        QCOMPARE(reloaded->getValidToken(), token);
        QVERIFY(reloaded->isAuthenticated());
        QCOMPARE(reloaded->userId(), manager->userId());
        QVERIFY(backend().allRequests().empty());
        QCOMPARE(storedRecord(), record);
    }

    void keepRule_data()
    {
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<bool>("refreshed");
        // With a 61 s lifetime the token is kept, and with 60 s it is refreshed. The refresh
        // threshold therefore lies between those two remaining lifetimes, checked a moment after
        // issue.
        QTest::newRow("61 s left: kept") << 61 << false;
        QTest::newRow("60 s left: refreshed") << 60 << true;
    }

    void keepRule()
    {
        QFETCH(int, lifetime);
        QFETCH(bool, refreshed);
        backend().setTokenLifetime(lifetime);
        auto manager = makeManager();
        // The first call signs up with the chosen lifetime. The second call shows whether that
        // token was still kept.
        const QString first = manager->getValidToken();
        const QString refreshToken = storedObject().value(QStringLiteral("refreshToken")).toString();
        backend().clearRequests();

        const QString second = manager->getValidToken();
        QCOMPARE(second != first, refreshed);
        if (!refreshed) {
            QVERIFY(backend().allRequests().empty());
            return;
        }
        QCOMPARE(targets(), QStringList{QString::fromStdString(kRefresh)});
        // A refresh sends only the stored refresh token, and its new access token replaces the old
        // one in the store.
        QCOMPARE(bodyOf(backend().requests(kRefresh).front()),
                 (QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}));
        QCOMPARE(storedObject().value(QStringLiteral("accessToken")).toString(), second);
    }

    // The same rule applies to a token loaded from the store (its "exp" claim).
    void keepRuleForStoredToken_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("61 s left: kept") << 61.0 << false;
        QTest::newRow("60 s left: refreshed") << 60.0 << true;
        QTest::newRow("expired: refreshed") << -10.0 << true;
    }

    void keepRuleForStoredToken()
    {
        QFETCH(double, secondsLeft);
        QFETCH(bool, refreshed);
        // The refresh token "unknown" was never issued by the backend. The queued reply answers
        // the refresh anyway, so the test checks only whether a refresh was attempted, judged from
        // the stored exp claim.
        KeychainHelper::save(QStringLiteral("session"),
                             json({{QStringLiteral("accessToken"), tokenExpiringIn(secondsLeft)},
                                   {QStringLiteral("refreshToken"), QStringLiteral("unknown")}}));
        auto manager = makeManager();
        backend().enqueue(kRefresh,
                          jsonReply(200,
                                    json({{QStringLiteral("access_token"), QStringLiteral("new-access")},
                                          {QStringLiteral("refresh_token"), QStringLiteral("new-refresh")}})));
        manager->ensureAuthenticated();
        // Only the refresh is counted, because the record already holds a token and no sign-up is
        // needed.
        QCOMPARE(backend().allRequests().size(), size_t(refreshed ? 1 : 0));
        QCOMPARE(manager->accessToken() == QStringLiteral("new-access"), refreshed);
    }

    void refusedRefreshFallsBack_data()
    {
        QTest::addColumn<int>("refreshStatus");
        // With 0, no canned reply is queued for the sign-in, and the backend checks the stored
        // credentials itself and accepts them.
        QTest::addColumn<int>("passwordStatus"); // 0: the backend checks the credentials
        QTest::addColumn<bool>("newAccount");
        QTest::newRow("refresh 400, sign-in accepted") << 400 << 0 << false;
        QTest::newRow("refresh 401, sign-in accepted") << 401 << 0 << false;
        QTest::newRow("refresh 400, sign-in refused 400") << 400 << 400 << true;
        QTest::newRow("refresh 401, sign-in refused 401") << 401 << 401 << true;
    }

    void refusedRefreshFallsBack()
    {
        QFETCH(int, refreshStatus);
        QFETCH(int, passwordStatus);
        QFETCH(bool, newAccount);
        // Refusing the refresh with 400 or 401 leads to a password sign-in with the stored email
        // and password. If that is refused too, a new account is made by sign-up.
        auto manager = signedInNeedingRefresh();
        const QJsonObject before = storedObject();
        backend().enqueue(kRefresh, jsonReply(refreshStatus, R"({"error":"invalid_grant"})"));
        if (passwordStatus)
            backend().enqueue(kPassword, jsonReply(passwordStatus, R"({"error":"invalid_grant"})"));

        const QString token = manager->getValidToken();

        // The expected order is refresh, then sign-in, then sign-up only when a new account is
        // expected.
        QStringList expected{QString::fromStdString(kRefresh), QString::fromStdString(kPassword)};
        if (newAccount)
            expected << QString::fromStdString(kSignUp);
        QCOMPARE(targets(), expected);
        QCOMPARE(bodyOf(backend().requests(kPassword).front()),
                 (QJsonObject{{QStringLiteral("email"), before.value(QStringLiteral("email"))},
                              {QStringLiteral("password"), before.value(QStringLiteral("password"))}}));
        QVERIFY(token != before.value(QStringLiteral("accessToken")).toString());
        QVERIFY(manager->isAuthenticated());
        const QJsonObject after = storedObject();
        QCOMPARE(after.value(QStringLiteral("accessToken")).toString(), token);
        // The email and password in the store change only when a new account was made. A
        // successful sign-in keeps the same credentials and stores the new tokens.
        QCOMPARE(after.value(QStringLiteral("email")) != before.value(QStringLiteral("email")), newAccount);
        QCOMPARE(after.value(QStringLiteral("password")) != before.value(QStringLiteral("password")), newAccount);
        if (newAccount)
            QCOMPARE(after.value(QStringLiteral("email")).toString(),
                     bodyOf(backend().requests(kSignUp).front()).value(QStringLiteral("email")).toString());
        verifyRecordMatchesMemoryAndBackend(*manager);
    }

    // Only a refusal of the credentials leads on to the next step: a service that is
    // down or overloaded must not make the manager throw a good account away.
    void transientRefusalKeepsTheAccount_data()
    {
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<int>("passwordStatus"); // 0: not reached
        // Only 400 and 401 count as refusals of the credentials. 5xx and 429 stop the chain: the
        // manager goes no further than the refresh here, or than the sign-in in the last two rows.
        QTest::newRow("refresh 500") << 500 << 0;
        QTest::newRow("refresh 503") << 503 << 0;
        QTest::newRow("refresh 429") << 429 << 0;
        QTest::newRow("refresh 401, sign-in 502") << 401 << 502;
        QTest::newRow("refresh 400, sign-in 429") << 400 << 429;
    }

    void transientRefusalKeepsTheAccount()
    {
        QFETCH(int, refreshStatus);
        QFETCH(int, passwordStatus);
        auto manager = signedInNeedingRefresh();
        const QByteArray record = storedRecord();
        const std::optional<QString> token = manager->accessToken();
        backend().enqueue(kRefresh, jsonReply(refreshStatus, "{}"));
        if (passwordStatus)
            backend().enqueue(kPassword, jsonReply(passwordStatus, "{}"));

        // The transient answer surfaces as AuthenticationFailed, no sign-up is made, and the
        // sign-in is reached only when the refresh itself was refused with 400 or 401.
        QCOMPARE(appErrorOf([&] { manager->ensureAuthenticated(); }), AppError::Kind::AuthenticationFailed);
        QVERIFY(backend().requests(kSignUp).empty());
        QCOMPARE(backend().requests(kPassword).size(), size_t(passwordStatus ? 1 : 0));
        QVERIFY(manager->isAuthenticated());
        QCOMPARE(manager->accessToken(), token);
        QCOMPARE(storedRecord(), record);

        // Once the service is back, the same account goes on.
        const QString email = storedObject().value(QStringLiteral("email")).toString();
        // With the queue empty the backend answers normally again, so the kept refresh token works
        // and the account's email is unchanged.
        QVERIFY(backendAccepts(manager->getValidToken()));
        QCOMPARE(storedObject().value(QStringLiteral("email")).toString(), email);
    }

    void recordWithoutCredentialsSkipsSignIn()
    {
        // The token has expired and the refresh token was never issued, so the backend refuses the
        // refresh. With no email or password in the record, the manager goes straight to sign-up,
        // skipping the password sign-in.
        KeychainHelper::save(QStringLiteral("session"),
                             json({{QStringLiteral("accessToken"), tokenExpiringIn(-10)},
                                   {QStringLiteral("refreshToken"), QStringLiteral("unknown")},
                                   {QStringLiteral("userId"), QStringLiteral("old")}}));
        auto manager = makeManager();
        const QString token = manager->getValidToken();
        QCOMPARE(targets(), (QStringList{QString::fromStdString(kRefresh), QString::fromStdString(kSignUp)}));
        QVERIFY(backendAccepts(token));
        QVERIFY(manager->userId() != QStringLiteral("old"));
        verifyRecordMatchesMemoryAndBackend(*manager);
    }

    void answerLifetime_data()
    {
        QTest::addColumn<QJsonValue>("expiresIn"); // undefined: left out
        QTest::addColumn<bool>("refreshedNext");
        // Only a whole-number expires_in is used. A missing, fractional, text or null value falls
        // back to 3600 s. A value of 30 s or less lies under the refresh threshold, so the next
        // call refreshes. Huge values are capped rather than overflowing.
        QTest::newRow("missing: 3600 s") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("fractional: 3600 s") << QJsonValue(59.5) << false;
        QTest::newRow("text: 3600 s") << QJsonValue(QStringLiteral("30")) << false;
        QTest::newRow("null: 3600 s") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("30 s") << QJsonValue(30) << true;
        QTest::newRow("whole number written as 30.0") << QJsonValue(30.0) << true;
        QTest::newRow("negative: already expired") << QJsonValue(-100) << true;
        QTest::newRow("huge: capped, no overflow") << QJsonValue(9.2e18) << false;
        QTest::newRow("absurd: capped, no overflow") << QJsonValue(1e300) << false;
    }

    void answerLifetime()
    {
        QFETCH(QJsonValue, expiresIn);
        QFETCH(bool, refreshedNext);
        QJsonObject answer{{QStringLiteral("access_token"), QStringLiteral("a1")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r1")},
                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}}}};
        // An undefined column value means the key is left out of the answer entirely.
        if (!expiresIn.isUndefined())
            answer.insert(QStringLiteral("expires_in"), expiresIn);
        backend().enqueue(kSignUp, jsonReply(200, json(answer)));
        backend().enqueue(kRefresh,
                          jsonReply(200,
                                    json({{QStringLiteral("access_token"), QStringLiteral("a2")},
                                          {QStringLiteral("refresh_token"), QStringLiteral("r2")}})));
        auto manager = makeManager();
        // The sign-up answer gives a1. The second call shows whether the lifetime taken from the
        // answer was short enough to make the manager use the queued refresh answer, a2.
        QCOMPARE(manager->getValidToken(), QStringLiteral("a1"));
        backend().clearRequests();
        QCOMPARE(manager->getValidToken(), refreshedNext ? QStringLiteral("a2") : QStringLiteral("a1"));
        QCOMPARE(backend().allRequests().size(), size_t(refreshedNext ? 1 : 0));
    }

    void answerUser_data()
    {
        QTest::addColumn<QJsonValue>("user"); // undefined: left out
        QTest::addColumn<QString>("userId");  // null: none
        QTest::newRow("with id") << QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("u-7")}})
                                 << QStringLiteral("u-7");
        QTest::newRow("no user") << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("user not an object") << QJsonValue(QStringLiteral("u-7")) << QString();
        QTest::newRow("id not text") << QJsonValue(QJsonObject{{QStringLiteral("id"), 7}}) << QString();
        QTest::newRow("no id") << QJsonValue(QJsonObject{{QStringLiteral("email"), QStringLiteral("x@y")}})
                               << QString();
    }

    void answerUser()
    {
        QFETCH(QJsonValue, user);
        QFETCH(QString, userId);
        // An earlier session's id is replaced, not kept, when the new answer has none.
        KeychainHelper::save(QStringLiteral("session"),
                             json({{QStringLiteral("accessToken"), tokenExpiringIn(0)},
                                   {QStringLiteral("refreshToken"), QStringLiteral("r0")},
                                   {QStringLiteral("userId"), QStringLiteral("old")}}));
        QJsonObject answer{{QStringLiteral("access_token"), QStringLiteral("a1")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r1")}};
        if (!user.isUndefined())
            answer.insert(QStringLiteral("user"), user);
        backend().enqueue(kRefresh, jsonReply(200, json(answer)));
        auto manager = makeManager();
        manager->ensureAuthenticated();
        QCOMPARE(manager->userId(), userId.isNull() ? std::nullopt : std::optional(userId));
        const QJsonObject stored = storedObject();
        QCOMPARE(stored.value(QStringLiteral("accessToken")).toString(), QStringLiteral("a1"));
        // When the answer gives no usable id, the userId key is absent from the store, rather than
        // kept at "old" or written as null.
        QCOMPARE(stored.contains(QStringLiteral("userId")), !userId.isNull());
        if (!userId.isNull())
            QCOMPARE(stored.value(QStringLiteral("userId")).toString(), userId);
    }

    void badAnswers_data()
    {
        addMalformedAnswerRows();
        // Any refusing status on sign-up is AuthFailed whatever the body, including a body that is
        // not valid text. A non-HTTP answer is AuthFailed on sign-up too, unlike on refresh.
        QTest::newRow("refused 422") << jsonReply(422, R"({"msg":"nope"})") << int(AuthFailed);
        QTest::newRow("refused 500, not UTF-8") << jsonReply(500, "\xff\xfe") << int(AuthFailed);
        QTest::newRow("answer not HTTP") << notHttpReply() << int(AuthFailed);
    }

    // A sign-up that does not yield a session stores nothing.
    void badAnswers()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, failure);
        backend().enqueue(kSignUp, reply);
        auto manager = makeManager();
        // Whatever the failure, no session is left in memory and no record is written.
        verifyFailure(Failure(failure), [&] { manager->getValidToken(); });
        QVERIFY(!manager->isAuthenticated());
        QCOMPARE(manager->accessToken(), std::nullopt);
        QCOMPARE(KeychainHelper::load(QStringLiteral("session")), std::nullopt);
    }

    void badRefreshAnswerKeepsSession_data()
    {
        addMalformedAnswerRows();
        // Not a refusal of the token: the session is kept for the next try.
        QTest::newRow("answer not HTTP") << notHttpReply() << int(Transport);
    }

    void badRefreshAnswerKeepsSession()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, failure);
        // Malformed refresh answers raise the row's error but keep the session as it was. They
        // never lead on to the password sign-in, which only a refusal of the token would trigger.
        auto manager = signedInNeedingRefresh();
        const QByteArray record = storedRecord();
        const std::optional<QString> token = manager->accessToken();
        backend().enqueue(kRefresh, reply);
        verifyFailure(Failure(failure), [&] { manager->ensureAuthenticated(); });
        QCOMPARE(manager->accessToken(), token);
        QVERIFY(manager->isAuthenticated());
        QCOMPARE(storedRecord(), record);
        QVERIFY(backend().requests(kPassword).empty());
    }

    void transportFailureKeepsSession()
    {
        auto manager = signedInNeedingRefresh();
        const QByteArray record = storedRecord();
        const std::optional<QString> token = manager->accessToken();
        const std::optional<QString> userId = manager->userId();
        // With the server stopped the refresh cannot connect. The transport error keeps token,
        // user id and record unchanged.
        m_backend->stop();
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager->getValidToken());
        QVERIFY(manager->isAuthenticated());
        QCOMPARE(manager->accessToken(), token);
        QCOMPARE(manager->userId(), userId);
        QCOMPARE(storedRecord(), record);
    }

    void silentServerTimesOut()
    {
        FakeReply silent = jsonReply(200, "{}");
        // The reply waits 20 s, far longer than the 300 ms exchange timeout, so the client must
        // give up with TimedOut and the call must return well inside 5 s.
        silent.delayBeforeMs = 20000;
        backend().enqueue(kSignUp, silent);
        auto manager = makeManager();
        manager->setExchangeTimeout(std::chrono::milliseconds(300));
        QElapsedTimer timer;
        timer.start();
        try {
            manager->ensureAuthenticated();
            QFAIL("no time-out");
        } catch (const HttpTransportError &error) {
            QCOMPARE(error.kind(), HttpTransportError::Kind::TimedOut);
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->isAuthenticated());
    }

    void cancelledRequestLetsTheExchangeFinish_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("refresh, refresh token rotated") << true;
        QTest::newRow("sign-up") << false;
    }

    // A new press cancels the request while the backend is already issuing a session
    // on its behalf. The request stops at once; the exchange runs on and its session
    // is kept: the next request neither signs in again nor makes a second account.
    void cancelledRequestLetsTheExchangeFinish()
    {
        QFETCH(bool, signedIn);
        // With rotating refresh tokens, the old refresh token stops working once it is used. If
        // the cancelled refresh's session were dropped, the final check against the backend would
        // fail.
        backend().setRotatesRefreshTokens(true);
        auto manager = signedIn ? signedInNeedingRefresh() : makeManager();
        const std::string exchangeTarget = signedIn ? kRefresh : kSignUp;
        ClaudeProvider provider(backend().baseUrlQ() + QString::fromStdString(kChat), *manager);
        // A 1.5 s answer delay keeps the exchange running when the cancel arrives.
        backend().setAuthAnswerDelayMs(1500);

        CancellationToken cancel;
        auto first = std::async(std::launch::async,
                                [&] { provider.explain(QStringLiteral("first"), {}, AppLanguage::English, &cancel); });
        // Waits until the backend has received the exchange request, so the cancel lands while the
        // session is being issued.
        QTRY_COMPARE_WITH_TIMEOUT(backend().requests(exchangeTarget).size(), size_t(1), 10000);
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        cancel.cancel();
        QVERIFY(first.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        // The cancelled request must return in under 1 s, before the exchange's 1.5 s answer, so
        // it cannot have waited for the exchange to finish.
        QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
        QVERIFY_THROWS_EXCEPTION(CancelledError, first.get());

        backend().setAuthAnswerDelayMs(0);
        const ExplanationResult answer = provider.explain(QStringLiteral("second"), {}, AppLanguage::English, nullptr);
        QVERIFY(!answer.explanation.isEmpty());
        // The second request makes no exchange of its own and goes straight to chat, using the
        // session that the cancelled request's exchange produced.
        QCOMPARE(targets(), (QStringList{QString::fromStdString(exchangeTarget), QString::fromStdString(kChat)}));
        QCOMPARE(QString::fromStdString(backend().requests(kChat).front().headers.at("authorization")),
                 QStringLiteral("Bearer ") + manager->accessToken().value_or(QString()));
        verifyRecordMatchesMemoryAndBackend(*manager);
    }

    // Quitting ends a running exchange and its waiters at once, and starts no other.
    void cancelExchangesEndsTheRunningOne()
    {
        // A 20 s delay keeps the sign-up pending, so the manager is inside a running exchange when
        // it is cancelled.
        backend().setAuthAnswerDelayMs(20000);
        auto manager = makeManager();
        auto waiting = std::async(std::launch::async, [&] { manager->ensureAuthenticated(); });
        QTRY_COMPARE_WITH_TIMEOUT(backend().requests(kSignUp).size(), size_t(1), 10000);
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        manager->cancelExchanges();
        QVERIFY(waiting.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
        QVERIFY_THROWS_EXCEPTION(CancelledError, waiting.get());

        backend().clearRequests();
        // Once exchanges are cancelled, the manager starts none: a later call fails with
        // CancelledError and sends no request.
        QVERIFY_THROWS_EXCEPTION(CancelledError, manager->getValidToken());
        QVERIFY(backend().allRequests().empty());
        QVERIFY(!manager->isAuthenticated());
    }

    void overlappingCalls_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("fresh manager: overlapping sign-ups") << false;
        QTest::newRow("token due: overlapping refreshes") << true;
    }

    // Eight workers at once: each gets a token the backend issued and accepts, and
    // memory and the stored record end up describing one account.
    void overlappingCalls()
    {
        QFETCH(bool, signedIn);
        std::unique_ptr<AuthManager> manager;
        if (signedIn) {
            // A 30 s lifetime is under the keep threshold, so every worker finds the token due,
            // yet the backend still accepts it.
            backend().setTokenLifetime(30); // due for refresh, yet still accepted
            manager = makeManager();
            manager->ensureAuthenticated();
            backend().clearRequests();
        } else {
            manager = makeManager();
        }
        constexpr int kWorkers = 8;
        // The latch releases all eight workers together, so their calls overlap inside the
        // manager.
        std::latch start(kWorkers);
        std::vector<QString> tokens(kWorkers);
        // Each worker writes only its own slot. Errors are collected there and checked on the test
        // thread after every worker has joined.
        std::vector<std::string> failures(kWorkers);
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    tokens[i] = manager->getValidToken();
                } catch (const std::exception &error) {
                    failures[i] = error.what();
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        for (int i = 0; i < kWorkers; ++i) {
            QVERIFY2(failures[i].empty(), failures[i].c_str());
            QVERIFY2(backendAccepts(tokens[i]), qPrintable(tokens[i]));
        }
        QVERIFY(!backend().allRequests().empty());
        if (signedIn) {
            // Concurrent refreshes of a due token must never fall back to sign-in or sign-up.
            QVERIFY(backend().requests(kSignUp).empty());
            QVERIFY(backend().requests(kPassword).empty());
        }
        QVERIFY(manager->isAuthenticated());
        verifyRecordMatchesMemoryAndBackend(*manager);
    }

    void settingsStayPrivateToTheUser_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode"); // -1: no file yet
        QTest::newRow("default modes of an earlier version") << 0755 << 0644;
        QTest::newRow("open to everybody") << 0777 << 0666;
        QTest::newRow("new file in a wide folder") << 0755 << -1;
    }

    // The file holds the tokens and the password: folder 0700, file 0600, from the
    // first handle on and after every write, whatever modes were there before.
    void settingsStayPrivateToTheUser()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        const QString file = UserDefaults::open()->fileName();
        const QString folder = QFileInfo(file).absolutePath();
        // The test works on the settings file itself, so the name is checked before its modes are
        // changed.
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("Vantel.ini"));
        QVERIFY(QDir().mkpath(folder));
        // With -1 the file is removed, so the first write creates it inside a folder that is open
        // to others.
        if (fileMode < 0) {
            QFile::remove(file);
        } else {
            // Writing a setting creates the file, whose mode is then widened to the row's value.
            UserDefaults::open()->setValue(QStringLiteral("ui_language"), QStringLiteral("en"));
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        QCOMPARE(modeOf(folder), folderMode);

        auto manager = makeManager();
        manager->ensureAuthenticated(); // signs up and stores the session
        QVERIFY(KeychainHelper::load(QStringLiteral("session")).has_value());
        QCOMPARE(octal(modeOf(folder)), octal(0700));
        QCOMPARE(octal(modeOf(file)), octal(0600));

        // Widened again behind the app's back: the next write (a refresh) narrows it.
        ::chmod(QFile::encodeName(file).constData(), 0644);
        backend().enqueue(kRefresh,
                          jsonReply(200,
                                    json({{QStringLiteral("access_token"), QStringLiteral("a2")},
                                          {QStringLiteral("refresh_token"), QStringLiteral("r2")}})));
        // Forces a refresh of the current token, and the queued answer makes that refresh write a
        // new record. The file is widened just before, so this checks that every write narrows the
        // mode again.
        manager->renewRefusedToken(*manager->accessToken());
        QCOMPARE(storedObject().value(QStringLiteral("accessToken")).toString(), QStringLiteral("a2"));
        QCOMPARE(octal(modeOf(file)), octal(0600));

        // The record is where and as it was: plain QSettings reads it under its key.
        const QSettings plain(file, QSettings::IniFormat);
        QCOMPARE(plain.value(QStringLiteral("keychain_session")).toByteArray(), storedRecord());
        if (fileMode >= 0)
            QCOMPARE(plain.value(QStringLiteral("ui_language")).toString(), QStringLiteral("en"));
    }

    // At debug level, with private values hidden (the default), no token, password,
    // e-mail address or user id of the session reaches the log: sign-up, refresh and
    // one chat request.
    void logShowsNoSecrets()
    {
        // The test relies on private values being hidden by default.
        QVERIFY(!Logging::privateLoggingEnabled());
        {
            QMutexLocker lock(&logCapture.mutex);
            logCapture.lines.clear();
        }
        logCapture.previous = qInstallMessageHandler(captureLog);
        // Turns on debug output for every category, so every message the auth code emits reaches
        // the capture.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        // Puts the filter rules and the previous handler back even when a check fails part-way.
        const auto restore = qScopeGuard([] {
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(logCapture.previous);
        });

        // A 30 s lifetime makes the chat request refresh first, so both the sign-up and the
        // refresh tokens are checked against the log.
        backend().setTokenLifetime(30); // due at once: the next use refreshes
        auto manager = makeManager();
        manager->ensureAuthenticated();
        const QJsonObject signedUp = storedObject();
        ClaudeProvider provider(backend().baseUrlQ() + QStringLiteral("/functions/v1/chat"), *manager);
        const ExplanationResult answer = provider.explain(QStringLiteral("word"), {}, AppLanguage::English, nullptr);
        QVERIFY(!answer.explanation.isEmpty());
        QCOMPARE(backend().requests(kRefresh).size(), size_t(1));
        const QJsonObject refreshed = storedObject();
        QVERIFY(refreshed.value(QStringLiteral("accessToken")) != signedUp.value(QStringLiteral("accessToken")));

        QStringList log;
        {
            QMutexLocker lock(&logCapture.mutex);
            log = logCapture.lines;
        }
        // The capture sees the debug messages, with their private values hidden.
        QVERIFY2(log.filter(QStringLiteral("com.vantel.app.auth: signing up with email: <private>")).size() == 1,
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(!log.filter(QStringLiteral("com.vantel.app.auth: signup success, userId: <private>")).isEmpty());
        const QString joined = log.join(QLatin1Char('\n'));
        for (const QJsonObject &record : {signedUp, refreshed}) {
            for (const QString &key : {QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                                       QStringLiteral("email"), QStringLiteral("password"), QStringLiteral("userId")}) {
                const QString value = record.value(key).toString();
                // Each secret must have at least 8 characters, so that its absence from the log
                // means something and a short value cannot pass by accident.
                QVERIFY2(value.size() >= 8, qPrintable(key));
                QVERIFY2(!joined.contains(value), qPrintable(key + QStringLiteral(" in the log:\n") + joined));
            }
            // Nor the e-mail's local part on its own.
            QVERIFY(!joined.contains(record.value(QStringLiteral("email")).toString().section(QLatin1Char('@'), 0, 0)));
        }
    }
};

// Runs the tests under QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_AuthManager.moc"
