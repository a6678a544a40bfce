#include "Platform/AccessibilityTrust.h"
#include "support/AccessibilityBus.h"
#include "support/TestEnvironment.h"

#include <QtTest>

static TestEnvironment env;

// Runs in the headless session, whose accessibility bus starts on demand.
class TestAccessibilityTrust : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccessibilityBus::Restorer> m_restorer;

private slots:
    void initTestCase()
    {
        m_restorer = std::make_unique<AccessibilityBus::Restorer>();
        REQUIRE_ACCESSIBILITY_BUS(m_restorer->busAvailable());
    }

    void cleanupTestCase() { m_restorer.reset(); }

    void readsTheBusState()
    {
        AccessibilityBus::setEnabled(false);
        QCOMPARE(AccessibilityTrust::isTrusted(), false);
        AccessibilityBus::setEnabled(true);
        QCOMPARE(AccessibilityTrust::isTrusted(), true);
    }

    void grantEnablesTheBus()
    {
        AccessibilityBus::setEnabled(false);
        QVERIFY(AccessibilityTrust::grant());
        QCOMPARE(AccessibilityBus::isEnabled(), std::optional<bool>(true));
        QVERIFY(AccessibilityTrust::isTrusted());
        QVERIFY(AccessibilityTrust::grant()); // granting again is harmless
        QVERIFY(AccessibilityTrust::isTrusted());
    }
};

// A full application: the test takes the shared desktop's lock, so it never flips
// the session's accessibility under another test that relies on it.
QTEST_MAIN(TestAccessibilityTrust)
#include "tst_AccessibilityTrust.moc"
