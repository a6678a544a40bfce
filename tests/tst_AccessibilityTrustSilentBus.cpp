// The accessibility switch asked while the service that answers for it hangs: the
// answer is "not trusted" after the call's time-out, and the GUI thread never waits
// for it, neither for one query nor while the onboarding's accessibility step polls.
#include "Platform/AccessibilityTrust.h"
#include "Services/LanguageManager.h"
#include "Views/OnboardingView.h"
#include "support/GuiStallMeter.h"
#include "support/SilentAccessibilityBus.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QtTest>

static TestEnvironment environment;
// Before the application object: it becomes the process's session bus.
static SilentAccessibilityBus silentBus;

namespace {

// Each query waited half a second on the GUI thread; scheduling on a busy machine
// costs a fraction of that.
constexpr double stalledGuiMs = 300;

} // namespace

class TestAccessibilityTrustSilentBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(silentBus.isReady()); }

    void queryAnswersNotTrustedWithoutWaiting()
    {
        GuiStallMeter meter;
        std::optional<bool> trusted;
        QElapsedTimer asking;
        asking.start();
        AccessibilityTrust::queryTrusted(this, [&](bool answer) { trusted = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(trusted.has_value(), 5000);
        QCOMPARE(*trusted, false);
        QVERIFY2(asking.elapsed() < 2000, qPrintable(QString::number(asking.elapsed())));
        QVERIFY2(meter.longestStallMs() < stalledGuiMs, qPrintable(QString::number(meter.longestStallMs())));
    }

    // Asked as the step shows and at each of the next ticks.
    void onboardingPollsWithoutStalling()
    {
        OnboardingView card(
            1, [] {}, LanguageManager::shared());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        GuiStallMeter meter;
        // Watched over three ticks, each a query that the bus never answers.
        QTest::qWait(3 * OnboardingView::pollIntervalMs + 500);
        QVERIFY(card.isPollingAccessibility());
        QVERIFY(card.findChild<QWidget *>(QStringLiteral("laterButton")));
        QVERIFY2(meter.longestStallMs() < stalledGuiMs, qPrintable(QString::number(meter.longestStallMs())));
    }
};

QTEST_MAIN(TestAccessibilityTrustSilentBus)
#include "tst_AccessibilityTrustSilentBus.moc"
