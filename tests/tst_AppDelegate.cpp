// The shortcut flow and the delegate's windows: toggling, dropped presses, the
// pointer of the press, the one settings window and the onboarding decision.
#include "App/AppDelegate.h"
#include "AppState.h"
#include "Infrastructure/UserDefaults.h"
#include "Views/OnboardingView.h"
#include "Views/PopupPanel.h"
#include "support/AccessibilityBus.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QSemaphore>
#include <QtTest>

#include <atomic>

// A static, so it is set up before main creates the QApplication, and settings and cache go to
// empty temporary folders for the whole run.
static TestEnvironment env;

namespace {

// Milliseconds for each wait in these tests.
constexpr int timeout = 5000;

// A capture that waits for the test to let it finish.
struct HeldCapture
{
    // Starts with no permits, so each capture blocks until the test releases one.
    QSemaphore release;
    // Atomic: the capture increments it on its own thread while the test reads it.
    std::atomic<int> calls = 0;
    std::optional<ExtractedText> result;

    AppDelegate::Capture function()
    {
        // The lambda holds this, so the struct must outlive every delegate given this function.
        return [this](qint64) {
            ++calls;
            release.acquire();
            return result;
        };
    }
};

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedProvider> m_provider;
    HeldCapture m_capture;
    std::unique_ptr<AppDelegate> m_delegate;
    // The frontmost application passed to presses; the held capture ignores its pid.
    const RunningApplication m_app{4242, QStringLiteral("Editor")};

    // Returns once the onboarding is decided (the accessibility switch answers later).
    void launch(bool completedOnboarding)
    {
        // The stored flag decides whether onboarding opens; onboardingDecision covers the four
        // outcomes.
        UserDefaults::open()->setValue(QStringLiteral("hasCompletedOnboarding"), completedOnboarding);
        QSignalSpy decided(m_delegate.get(), &AppDelegate::onboardingDecided);
        m_delegate->applicationDidFinishLaunching();
        // The signal may already have fired inside applicationDidFinishLaunching, so the count is
        // checked before waiting.
        QVERIFY(decided.count() == 1 || decided.wait(timeout));
    }

    QPoint panelTopLeftFor(QPoint pointer) const
    {
        // Recomputes the placement the controller uses for a panel of this content's fitting size,
        // so the test compares against the same rule.
        const QSize size = PopupWindowController::fittingSize(*m_delegate->popupController()->panel()->content());
        return PopupWindowController::calculatePosition(pointer, size,
                                                        QGuiApplication::primaryScreen()->availableGeometry());
    }

private slots:
    void init()
    {
        m_provider = std::make_shared<ScriptedProvider>();
        m_capture.calls = 0;
        m_capture.result = ExtractedText{QStringLiteral("selected words"), QStringLiteral("[selected words]")};
        m_delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{m_provider, m_capture.function(), {}});
    }

    void cleanup()
    {
        // Let a capture still waiting end before its delegate goes.
        m_capture.release.release(10);
        // After ten permits are released, this waits until every pool task, held captures
        // included, has finished.
        QThreadPool::globalInstance()->waitForDone();
        // Takes back the permits nobody used, so the next test's capture blocks again; available()
        // is 10 minus the captures that ran.
        m_capture.release.acquire(m_capture.release.available());
        // Only now, with no capture running, is the delegate destroyed.
        m_delegate.reset();
    }

    void pressBeforeLaunchDoesNothing()
    {
        // Before applicationDidFinishLaunching a press is ignored: no capture and no popup.
        m_delegate->handleHotKeyPress(m_app);
        QCOMPARE(m_capture.calls.load(), 0);
        QVERIFY(!m_delegate->appState().isPopupVisible());
    }

    void pressCapturesAndOpensAtPointerOfPress()
    {
        launch(true);
        m_provider->enqueue(ScriptedProvider::Script().token(QStringLiteral("An answer.")));
        const QPoint atPress(300, 250);
        // The wait makes sure the pointer reached (300, 250) before the press reads it.
        QCursor::setPos(atPress);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), atPress, timeout);
        m_delegate->handleHotKeyPress(m_app);
        // Waits until the capture is running and blocked on the semaphore.
        QTRY_COMPARE_WITH_TIMEOUT(m_capture.calls.load(), 1, timeout);

        // Pressed again while capturing: dropped, not queued.
        m_delegate->handleHotKeyPress(m_app);
        // The pointer moves before the capture ends, so the popup's position shows that the
        // pointer at the press was used, not the one at the capture's end.
        QCursor::setPos(900, 600);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(900, 600), timeout);
        // One permit lets the blocked capture return its result.
        m_capture.release.release();

        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->popupController()->panel(), timeout);
        // Still one: the second press did not queue a capture.
        QCOMPARE(m_capture.calls.load(), 1);
        QCOMPARE(m_delegate->appState().cursorPosition(), atPress);
        QCOMPARE(m_delegate->appState().selectedText(), QStringLiteral("selected words"));
        QVERIFY(m_delegate->appState().isPopupVisible());
        // For a press at (300, 250) the panel lands at the top-left that calculatePosition gives
        // for that point and the panel's fitting size.
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->popupController()->panel()->pos(), panelTopLeftFor(atPress), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->appState().streamingText(), QStringLiteral("An answer."), timeout);

        // The very next press closes it and clears the state, without a capture.
        m_delegate->handleHotKeyPress(m_app);
        QCOMPARE(m_delegate->appState().selectedText(), QString());
        // The panel is only closing here; the visible flag clears afterwards, hence the wait
        // below.
        QVERIFY(m_delegate->popupController()->panel()->isClosing());
        QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->appState().isPopupVisible(), timeout);
        QCOMPARE(m_capture.calls.load(), 1);
    }

    void pressWithoutFrontmostOpensEmptyConversation()
    {
        launch(true);
        // With no frontmost application, the popup opens at once and the capture is not called.
        m_delegate->handleHotKeyPress(std::nullopt);
        QVERIFY(m_delegate->popupController()->panel());
        QVERIFY(m_delegate->appState().isConversationMode());
        QCOMPARE(m_capture.calls.load(), 0);

        // The busy flag was cleared: after closing, a press captures again.
        m_delegate->handleHotKeyPress(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->appState().isPopupVisible(), timeout);
        // With no result, the capture returns nothing; the permit lets it finish straight away.
        m_capture.result.reset();
        m_capture.release.release();
        m_delegate->handleHotKeyPress(m_app);
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->appState().isPopupVisible(), timeout);
        QCOMPARE(m_capture.calls.load(), 1);
        // Nothing captured: an empty conversation, waiting for a question.
        QVERIFY(m_delegate->appState().isConversationMode());
        QCOMPARE(m_provider->callCount(), 0);
    }

    void failingCaptureStillOpensPopup()
    {
        // A capture that throws still ends in an open popup, in conversation mode.
        m_delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
            m_provider, [](qint64) -> std::optional<ExtractedText> { throw std::runtime_error("no bus"); }, {}});
        launch(true);
        m_delegate->handleHotKeyPress(m_app);
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->appState().isPopupVisible(), timeout);
        QVERIFY(m_delegate->appState().isConversationMode());
    }

    void oneSettingsWindow()
    {
        launch(true);
        m_delegate->openSettings();
        QPointer<QWidget> window = m_delegate->settingsWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Moved, so that reopening can be checked against a position other than the first one.
        window->move(window->pos() + QPoint(30, 20));
        QTRY_VERIFY_WITH_TIMEOUT(window->pos() != QPoint(), timeout);
        const QPoint movedTo = window->pos();
        window->close();
        // The QPointer still holds it: closing does not delete the window.
        QVERIFY(window);

        // The popup's settings button reaches the same window, where it was left.
        m_delegate->handleHotKeyPress(std::nullopt);
        QVERIFY(m_delegate->popupController()->panel());
        // The popup's settings callback is the one the controller was made with.
        m_delegate->openSettings();
        // Same object as before: openSettings reuses the one window.
        QCOMPARE(m_delegate->settingsWindow(), window.data());
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), timeout);
        QCOMPARE(window->pos(), movedTo);
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantel Settings"));
    }

    void onboardingDecision_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("step");
        // step is the onboarding page expected, -1 meaning no onboarding window; a completed
        // onboarding with trust withdrawn reopens at step 1.
        QTest::newRow("first launch") << false << true << 0;
        QTest::newRow("first launch, untrusted") << false << false << 0;
        QTest::newRow("completed, trust withdrawn") << true << false << 1;
        QTest::newRow("completed and trusted") << true << true << -1;
    }

    void onboardingDecision()
    {
        QFETCH(bool, completed);
        QFETCH(bool, trusted);
        QFETCH(int, step);
        // Puts the session's accessibility switch back when the row ends.
        AccessibilityBus::Restorer restorer;
        REQUIRE_ACCESSIBILITY_BUS(restorer.busAvailable());
        AccessibilityBus::setEnabled(trusted);
        // The switch changes asynchronously, so the test waits until it reads back the value it
        // set.
        QTRY_COMPARE_WITH_TIMEOUT(AccessibilityBus::isEnabled(), std::optional<bool>(trusted), timeout);

        launch(completed);
        OnboardingView *onboarding = m_delegate->onboardingWindow();
        if (step < 0) {
            QVERIFY(!onboarding);
            return;
        }
        QVERIFY(onboarding);
        QCOMPARE(onboarding->currentStep(), step);
        QVERIFY(QTest::qWaitForWindowExposed(onboarding));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred horizontally on the primary screen to within one pixel, allowing for rounding.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(onboarding->geometry().center().x() - screen.center().x()) <= 1, timeout);
        QVERIFY(onboarding->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_VERIFY_WITH_TIMEOUT(onboarding->isActiveWindow(), timeout);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Closing the settings window must not end the test application, since the tests go on after
    // window->close().
    QApplication::setQuitOnLastWindowClosed(false);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppDelegate.moc"
