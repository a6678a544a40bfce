#include "Platform/AccessibilityTrust.h"
#include "support/AccessibilityBus.h"
#include "support/TestEnvironment.h"

#include <QtTest>

static TestEnvironment env;

namespace {

// Waits for the answer of an asynchronous call.
template<typename Call>
std::optional<bool> answerOf(Call call)
{
    QObject context;
    std::optional<bool> answer;
    call(&context, [&answer](bool value) { answer = value; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 5000))
        return std::nullopt;
    return answer;
}

std::optional<bool> trusted()
{
    return answerOf([](QObject *context, AccessibilityTrust::Answer done) {
        AccessibilityTrust::queryTrusted(context, std::move(done));
    });
}

std::optional<bool> granted()
{
    return answerOf(
        [](QObject *context, AccessibilityTrust::Answer done) { AccessibilityTrust::grant(context, std::move(done)); });
}

} // namespace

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
        QCOMPARE(trusted(), std::optional<bool>(false));
        AccessibilityBus::setEnabled(true);
        QCOMPARE(trusted(), std::optional<bool>(true));
    }

    void grantEnablesTheBus()
    {
        AccessibilityBus::setEnabled(false);
        QCOMPARE(granted(), std::optional<bool>(true));
        QCOMPARE(AccessibilityBus::isEnabled(), std::optional<bool>(true));
        QCOMPARE(trusted(), std::optional<bool>(true));
        QCOMPARE(granted(), std::optional<bool>(true)); // granting again is harmless
        QCOMPARE(trusted(), std::optional<bool>(true));
    }
};

// A full application: the test takes the shared desktop's lock, so it never flips
// the session's accessibility under another test that relies on it.
QTEST_MAIN(TestAccessibilityTrust)
#include "tst_AccessibilityTrust.moc"
