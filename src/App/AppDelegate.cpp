/*
 * Runs the application's start-up and turns each press of the global shortcut into a capture and a
 * popup. The constructor builds the AppState with the injected or default provider, and defaults
 * the capture to a lambda that shares ownership of the TextExtractor.
 * applicationDidFinishLaunching then starts, in order, crash reporting, the popup controller, the
 * shortcut callback, analytics, the update check, the background sign-in and the onboarding
 * decision. A press flows handleHotKeyPress → startCapture, where the capture runs through
 * runInBackground, → finishCapture, which fills AppState and shows the popup. m_isProcessingHotKey
 * stays set over that whole span. The settings and onboarding windows are held through QPointer
 * and deleted in the destructor.
 */
#include "AppDelegate.h"

#include "AppState.h"
#include "CrashReporting/CrashReporter.h"
#include "Infrastructure/AppConfig.h"
#include "Infrastructure/BackgroundTask.h"
#include "Infrastructure/Logging.h"
#include "Infrastructure/SettingsKeys.h"
#include "Infrastructure/Shutdown.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/AccessibilityTrust.h"
#include "Services/AnalyticsService.h"
#include "Services/AuthManager.h"
#include "Services/HotKeyManager.h"
#include "Services/LanguageManager.h"
#include "Services/TextExtractor.h"
#include "Services/UpdateChecker.h"
#include "Views/OnboardingView.h"
#include "Views/SettingsView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The fraction of sessions whose performance traces the crash reporter samples: 0.2, about one in
// five.
constexpr double tracesSampleRate = 0.2;

// Uses the screen under the pointer, falls back to the primary screen, and leaves the window where
// it is when neither exists.
void centerOnScreen(QWidget &window)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The rect starts at the origin only to carry the window's size; moveCenter places it, so its
    // topLeft is where the window must go.
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

// Used both for a window that is new and for one that was only hidden, so the same call brings
// either back on top with focus.
void bringToFront(QWidget &window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

AppDelegate::AppDelegate(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>(std::move(dependencies.provider)))
    , m_textExtractor(std::make_shared<TextExtractor>())
    , m_capture(std::move(dependencies.capture))
    , m_popupContent(std::move(dependencies.popupContent))
{
    // The fallback is installed only when no capture was injected; the lambda owns a copy of the
    // shared_ptr, so every copy of m_capture keeps the extractor alive.
    if (!m_capture) {
        // Shared with the worker, so a capture in flight never outlives its extractor.
        m_capture = [extractor = m_textExtractor](qint64 pid) { return extractor->extractText(pid); };
    }
}

// Both windows are QPointers, so one already destroyed (an onboarding card after its deleteLater
// ran) reads as null and its delete does nothing.
AppDelegate::~AppDelegate()
{
    delete m_settingsWindow;
    delete m_onboardingWindow;
}

QWidget *AppDelegate::settingsWindow() const
{
    return m_settingsWindow;
}

OnboardingView *AppDelegate::onboardingWindow() const
{
    return m_onboardingWindow;
}

void AppDelegate::applicationDidFinishLaunching()
{
    CrashReporter::Options crashOptions;
    crashOptions.dsn = AppConfig::sentryDsn();
    crashOptions.tracesSampleRate = tracesSampleRate;
    crashOptions.enableAutoSessionTracking = true;
    // Crash reporting starts first, so every later step of the start-up runs with it active.
    CrashReporter::start(crashOptions);

    // Both callbacks installed here hold a QPointer, so a call arriving after the delegate is
    // destroyed does nothing.
    m_popupController = std::make_unique<PopupWindowController>(
        *m_appState,
        [self = QPointer<AppDelegate>(this)] {
            if (self)
                self->openSettings();
        },
        m_popupContent);

    HotKeyManager::shared().onHotKeyPressed =
        [self = QPointer<AppDelegate>(this)](const std::optional<RunningApplication> &frontmost) {
            if (self)
                self->handleHotKeyPress(frontmost);
        };
    // The handler is set before start(), so no press can arrive without one.
    HotKeyManager::shared().start();

    AnalyticsService::shared().setup();
    AnalyticsService::shared().track(AnalyticsService::Event::AppLaunched, {});

    UpdateChecker::shared().checkIfNeeded();
    startSignIn();
    decideOnboarding();
}

void AppDelegate::handleHotKeyPress(const std::optional<RunningApplication> &frontmost)
{
    // A press before applicationDidFinishLaunching has made the popup controller is ignored.
    if (!m_popupController)
        return;
    // The same shortcut closes the popup.
    if (m_appState->isPopupVisible()) {
        m_popupController->dismiss();
        m_appState->reset();
        return;
    }
    if (m_isProcessingHotKey)
        return;
    // Stays set until finishCapture clears it, so a second press during a slow capture is dropped
    // rather than opening a second popup.
    m_isProcessingHotKey = true;
    // The popup opens where the pointer was at the press, wherever it is once the
    // capture ends.
    startCapture(frontmost, QCursor::pos());
}

void AppDelegate::startCapture(const std::optional<RunningApplication> &frontmost, QPoint pointer)
{
    if (!frontmost) {
        // With no frontmost application the worker is skipped; a null text makes AppState open an
        // empty conversation.
        finishCapture(std::nullopt, std::nullopt, pointer);
        return;
    }
    const qint64 pid = frontmost->pid;
    runInBackground(
        this,
        [capture = m_capture, pid]() -> std::optional<ExtractedText> {
            // Every failure of the capture means "nothing selected".
            try {
                return capture(pid);
            } catch (...) {
                // Any exception is reported as a null text, which AppState treats exactly like an
                // empty selection.
                return std::nullopt;
            }
        },
        [this, pid, pointer](std::optional<ExtractedText> text) { finishCapture(pid, text, pointer); });
}

void AppDelegate::finishCapture(std::optional<qint64> pid, const std::optional<ExtractedText> &text, QPoint pointer)
{
    // A capture that the quit cancelled opens nothing.
    if (Shutdown::token()->isCancelled())
        return;
    // The state is reset and filled before the popup is shown, so the popup opens on the new
    // content.
    m_appState->handleHotKey(pid, text, pointer);
    m_popupController->show(pointer);
    m_isProcessingHotKey = false;
}

void AppDelegate::startSignIn()
{
    // Carries either the user id or a failure text out of the worker; exceptions become text
    // there, so none crosses to the completion.
    struct Outcome
    {
        std::optional<QString> userId;
        std::optional<QString> failure;
    };
    runInBackground(
        this,
        [] {
            Outcome outcome;
            try {
                AuthManager::shared().ensureAuthenticated();
                outcome.userId = AuthManager::shared().userId();
            } catch (const std::exception &error) {
                outcome.failure = QString::fromUtf8(error.what());
            } catch (...) {
                outcome.failure = QStringLiteral("unknown error");
            }
            return outcome;
        },
        [](const Outcome &outcome) {
            if (outcome.failure) {
                // Both the failure text and the user id go through Logging::privateValue before
                // they reach the log.
                qCDebug(appLog, "auth failed: %s", qUtf8Printable(Logging::privateValue(*outcome.failure)));
                return;
            }
            // Analytics is identified only with an id; a sign-in without one still logs, with
            // "nil" in its place.
            if (outcome.userId)
                AnalyticsService::shared().identify(*outcome.userId);
            qCDebug(appLog, "authenticated, userId: %s",
                    qUtf8Printable(Logging::privateValue(outcome.userId.value_or(QStringLiteral("nil")))));
        });
}

void AppDelegate::decideOnboarding()
{
    const bool completed = UserDefaults::open()->value(SettingsKeys::hasCompletedOnboarding(), false).toBool();
    // A user who never completed onboarding starts at step 0, and the signal fires at once.
    if (!completed) {
        showOnboarding(0);
        emit onboardingDecided();
        return;
    }
    // A completed onboarding is reopened at step 1 only when accessibility trust is missing; the
    // signal fires from the callback, after the answer.
    AccessibilityTrust::queryTrusted(this, [this](bool trusted) {
        if (!trusted)
            showOnboarding(1);
        emit onboardingDecided();
    });
}

void AppDelegate::showOnboarding(int startStep)
{
    QPointer<AppDelegate> self(this);
    auto *onboarding = new OnboardingView(
        startStep,
        [self] {
            // The QPointer guards against a finish after the delegate is gone, and the null check
            // against a second finish.
            if (!self || !self->m_onboardingWindow)
                return;
            // Called from one of the card's own buttons: release it once that returns.
            self->m_onboardingWindow->hide();
            self->m_onboardingWindow->deleteLater();
            self->m_onboardingWindow = nullptr;
        },
        LanguageManager::shared());
    centerOnScreen(*onboarding);
    bringToFront(*onboarding);
    // Stored only once the card is placed and shown.
    m_onboardingWindow = onboarding;
}

void AppDelegate::openSettings()
{
    if (!m_settingsWindow) {
        // Kept for the life of the process; closing it only hides it.
        m_settingsWindow = new SettingsView(LanguageManager::shared());
        // Centred only when created, so a window the user moved stays where they left it when
        // reopened.
        centerOnScreen(*m_settingsWindow);
    }
    bringToFront(*m_settingsWindow);
}
