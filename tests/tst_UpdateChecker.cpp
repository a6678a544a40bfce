#include "Services/UpdateChecker.h"
#include "Services/VersionInfo.h"
#include "support/TestEnvironment.h"

#include <QtTest>

static TestEnvironment environment;

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void compareVersions_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("newer");
        QTest::newRow("numeric, not textual") << "1.10" << "1.9" << true;
        QTest::newRow("major wins") << "2.0" << "1.9.9" << true;
        QTest::newRow("missing counts as 0") << "1.2" << "1.2.0" << false;
        QTest::newRow("longer and larger") << "1.2.1" << "1.2" << true;
        QTest::newRow("older") << "1.2" << "1.2.1" << false;
        QTest::newRow("suffix piece dropped") << "1.2.3-beta" << "1.2.3" << false;
        QTest::newRow("non-number shifts the rest") << "1.x.5" << "1.4" << true;
        QTest::newRow("empty") << "" << "0.0.0" << false;
        QTest::newRow("empty pieces dropped") << "1..3" << "1.2" << true;
        QTest::newRow("signed pieces parse") << "+2.-1" << "1.9" << true;
        QTest::newRow("negative") << "-1" << "0" << false;
        QTest::newRow("out of 64-bit range dropped") << "1.99999999999999999999.1" << "1.2" << false;
        QTest::newRow("white space is not a number") << "1. 5" << "1.0" << false;
        QTest::newRow("upper-case V stays and is dropped") << "V2.0" << "1.0" << false;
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
        const QByteArray required = "\"version\":\"1.3.0\",\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"";
        QTest::newRow("required only") << "{" + required + "}" << true;
        QTest::newRow("all keys") << "{" + required
                + ",\"publishedAt\":\"2026-01-01\",\"notes\":\"n\",\"minSupportedVersion\":\"1.0\",\"critical\":true}" << true;
        QTest::newRow("optional keys null") << "{" + required
                + ",\"publishedAt\":null,\"notes\":null,\"minSupportedVersion\":null,\"critical\":null}" << true;
        QTest::newRow("extra keys ignored") << "{" + required + ",\"extra\":[1,2],\"more\":{}}" << true;
        QTest::newRow("version missing") << QByteArray("{\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"}") << false;
        QTest::newRow("downloadURL missing") << QByteArray("{\"version\":\"1\",\"releaseURL\":\"https://h/r\"}") << false;
        QTest::newRow("releaseURL null") << QByteArray("{\"version\":\"1\",\"downloadURL\":\"https://h/d\",\"releaseURL\":null}") << false;
        QTest::newRow("version a number") << QByteArray("{\"version\":1.3,\"downloadURL\":\"https://h/d\",\"releaseURL\":\"https://h/r\"}") << false;
        QTest::newRow("critical a string") << "{" + required + ",\"critical\":\"yes\"}" << false;
        QTest::newRow("notes a number") << "{" + required + ",\"notes\":5}" << false;
        QTest::newRow("publishedAt a bool") << "{" + required + ",\"publishedAt\":false}" << false;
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
