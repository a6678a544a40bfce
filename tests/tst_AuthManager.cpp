#include "Models/AppError.h"
#include "Platform/HttpClient.h"
#include "Platform/UserDefaults.h"
#include "Services/AuthManager.h"
#include "Services/JsonParseError.h"
#include "Services/KeychainHelper.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

namespace {

TestEnvironment env;

constexpr qint64 kNone = std::numeric_limits<qint64>::min();

// Nothing listens on port 1: every exchange fails at once with a transport error.

const QByteArray kBinary = QByteArray::fromHex("00ff7b7d");

const QString kUnreachable = QStringLiteral("https://127.0.0.1:1");

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString tokenWithPayload(const QByteArray &payloadJson)
{
    return QString::fromLatin1("eyJhbGciOiJIUzI1NiJ9." + base64Url(payloadJson) + ".c2lnbmF0dXJl");
}

QString tokenExpiringIn(double seconds)
{
    const double exp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + seconds;
    return tokenWithPayload(QJsonDocument(QJsonObject{{"exp", exp}, {"sub", "u"}}).toJson(QJsonDocument::Compact));
}

QByteArray storedRecord() { return KeychainHelper::load(QStringLiteral("session")).value_or(QByteArray()); }

QJsonObject storedObject() { return QJsonDocument::fromJson(storedRecord()).object(); }

} // namespace

class TestAuthManager : public QObject
{
    Q_OBJECT

private slots:
    void init() { KeychainHelper::remove(QStringLiteral("session")); }

    void keychainRoundTrip()
    {
        QCOMPARE(KeychainHelper::load(QStringLiteral("x")), std::nullopt);
        KeychainHelper::save(QStringLiteral("x"), kBinary);
        QCOMPARE(KeychainHelper::load(QStringLiteral("x")), std::optional(kBinary));
        QCOMPARE(UserDefaults::open()->value(QStringLiteral("keychain_x")).toByteArray(), kBinary);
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
        QCOMPARE(base64Url(R"({"exp":1700000000} )").size() % 4, 2);
        QTest::newRow("remainder 2 takes two =") << tokenWithPayload(R"({"exp":1700000000} )") << qint64(1700000000000);
        QCOMPARE(base64Url(R"({"exp":1700000000}  )").size() % 4, 3);
        QTest::newRow("remainder 3 takes one =") << tokenWithPayload(R"({"exp":1700000000}  )") << qint64(1700000000000);
        const QString remainderOne = QStringLiteral("h.") + QString::fromLatin1(base64Url(exp)) + QStringLiteral("A.s");
        QTest::newRow("remainder 1 cannot decode") << remainderOne << kNone;
        const QByteArray urlSafe = R"({"exp":1700000000,"n":"aÿÿﾟ"})";
        QVERIFY(base64Url(urlSafe).contains('_') && base64Url(urlSafe).contains('-'));
        QTest::newRow("url-safe alphabet") << tokenWithPayload(urlSafe) << qint64(1700000000000);
        QTest::newRow("empty pieces dropped")
            << QString(tokenWithPayload(exp)).replace(QStringLiteral("."), QStringLiteral("..")) << qint64(1700000000000);
        QTest::newRow("two pieces") << QStringLiteral("a.") + QString::fromLatin1(base64Url(exp)) << kNone;
        QTest::newRow("four pieces") << tokenWithPayload(exp) + QStringLiteral(".x") << kNone;
        QTest::newRow("not base64") << QStringLiteral("h.e*p.s") << kNone;
        QTest::newRow("payload not JSON") << tokenWithPayload("exp=1") << kNone;
        QTest::newRow("payload an array") << tokenWithPayload("[1700000000]") << kNone;
        QTest::newRow("no exp") << tokenWithPayload(R"({"sub":"u"})") << kNone;
        QTest::newRow("exp as text") << tokenWithPayload(R"({"exp":"1700000000"})") << kNone;
        QTest::newRow("exp absurd") << tokenWithPayload(R"({"exp":1e300})") << kNone;
        QTest::newRow("exp before 1970") << tokenWithPayload(R"({"exp":-1})") << qint64(-1000);
        QTest::newRow("empty") << QString() << kNone;
    }

    void decodeJWTExpiration()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expectedMs);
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

        const QByteArray access = tokenExpiringIn(3600).toLatin1();
        auto record = [&](const QByteArray &rest) { return "{\"accessToken\":\"" + access + '"' + rest + '}'; };
        QTest::newRow("all five keys")
            << record(R"(,"refreshToken":"r","userId":"u1","email":"e@x","password":"p")") << true << "u1";
        QTest::newRow("tokens only") << record(R"(,"refreshToken":"r")") << true << QString();
        QTest::newRow("null optionals")
            << record(R"(,"refreshToken":"r","userId":null,"email":null,"password":null)") << true << QString();
        QTest::newRow("unknown keys ignored") << record(R"(,"refreshToken":"r","extra":[1,2],"userId":"u2")") << true << "u2";
        QTest::newRow("not JSON") << QByteArray("not json") << false << QString();
        QTest::newRow("truncated") << record(R"(,"refreshToken":"r")").chopped(1) << false << QString();
        QTest::newRow("JSON array") << QByteArray(R"([{"accessToken":"a","refreshToken":"r"}])") << false << QString();
        QTest::newRow("empty") << QByteArray() << false << QString();
        QTest::newRow("refreshToken missing") << record(R"(,"userId":"u1")") << false << QString();
        QTest::newRow("refreshToken null") << record(R"(,"refreshToken":null)") << false << QString();
        QTest::newRow("accessToken a number") << QByteArray(R"({"accessToken":5,"refreshToken":"r"})") << false << QString();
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
        KeychainHelper::save(QStringLiteral("session"), record);
        AuthManager manager(kUnreachable, QStringLiteral("anon"), QStringLiteral("anon.test"));
        if (accepted) {
            manager.ensureAuthenticated(); // a token with an hour left: no exchange
            QVERIFY(manager.isAuthenticated());
            QCOMPARE(manager.userId(), userId.isNull() ? std::nullopt : std::optional(userId));
            QCOMPARE(manager.getValidToken(), storedObject().value("accessToken").toString());
        } else {
            QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager.ensureAuthenticated()); // tried to sign up
            QVERIFY(!manager.isAuthenticated());
            QCOMPARE(manager.accessToken(), std::nullopt);
        }
        QCOMPARE(storedRecord(), record);
    }

    void recordStoredAsTextIsNoRecord()
    {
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
        const QByteArray record = R"({"accessToken":"not-a-jwt","refreshToken":"r","userId":"u1"})";
        KeychainHelper::save(QStringLiteral("session"), record);
        AuthManager manager(kUnreachable, QStringLiteral("anon"), QStringLiteral("anon.test"));
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, manager.getValidToken());
        QVERIFY(manager.isAuthenticated());
        QCOMPARE(manager.accessToken(), std::optional(QStringLiteral("not-a-jwt")));
        QCOMPARE(manager.userId(), std::optional(QStringLiteral("u1")));
        QCOMPARE(storedRecord(), record);
    }
};

QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_AuthManager.moc"
