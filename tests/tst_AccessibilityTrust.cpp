#include "Platform/AccessibilityTrust.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

static TestEnvironment env;

// Runs in the headless session, whose accessibility bus starts on demand. The
// setting outlives the session (the desktop settings store keeps it), so the test
// puts back what it found.
class TestAccessibilityTrust : public QObject
{
    Q_OBJECT

    std::optional<bool> m_original;

    static QDBusMessage statusCall(const QString &method, QVariantList extra = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", method);
        call.setArguments(QVariantList{QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")}
                          + extra);
        return QDBusConnection::sessionBus().call(call);
    }

    static std::optional<bool> busIsEnabled()
    {
        const QDBusMessage reply = statusCall("Get");
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }

    static void setBusEnabled(bool enabled)
    {
        statusCall("Set", {QVariant::fromValue(QDBusVariant(enabled))});
    }

private slots:
    void initTestCase()
    {
        m_original = busIsEnabled();
        if (!m_original)
            QSKIP("no accessibility bus in this session (run inside tests/headless-session.sh)");
    }

    void cleanupTestCase()
    {
        if (m_original)
            setBusEnabled(*m_original);
    }

    void readsTheBusState()
    {
        setBusEnabled(false);
        QCOMPARE(AccessibilityTrust::isTrusted(), false);
        setBusEnabled(true);
        QCOMPARE(AccessibilityTrust::isTrusted(), true);
    }

    void grantEnablesTheBus()
    {
        setBusEnabled(false);
        QVERIFY(AccessibilityTrust::grant());
        QCOMPARE(busIsEnabled(), std::optional<bool>(true));
        QVERIFY(AccessibilityTrust::isTrusted());
        QVERIFY(AccessibilityTrust::grant()); // granting again is harmless
        QVERIFY(AccessibilityTrust::isTrusted());
    }
};

// A full application: the test takes the shared desktop's lock, so it never flips
// the session's accessibility under another test that relies on it.
QTEST_MAIN(TestAccessibilityTrust)
#include "tst_AccessibilityTrust.moc"
