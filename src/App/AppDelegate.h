#pragma once

#include "Models/ExtractedText.h"
#include "Platform/RunningApplication.h"
#include "Views/PopupWindowController.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AIProvider;
class AppState;
class OnboardingView;
class QWidget;
class TextExtractor;

// Owns the application state and every long-lived window, runs the start-up in its
// fixed order, turns each press of the global shortcut into a capture and a popup,
// and opens the settings and onboarding windows. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // Blocking capture of the selection of the process `pid`; runs on a worker thread.
    using Capture = std::function<std::optional<ExtractedText>(qint64 pid)>;

    // The injected dependencies: what tests replace; empty members take the
    // application's own.
    struct Dependencies
    {
        std::shared_ptr<AIProvider> provider;
        Capture capture;
        PopupWindowController::ContentFactory popupContent;
    };

    explicit AppDelegate(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppState &appState() const { return *m_appState; }
    PopupWindowController *popupController() const { return m_popupController.get(); }
    QWidget *settingsWindow() const;
    OnboardingView *onboardingWindow() const;

    // Once, after the tray menu exists: crash reporting, the popup, the shortcut,
    // analytics, the update check, the background sign-in and the onboarding.
    void applicationDidFinishLaunching();
    // Shows the one settings window, making it the first time.
    void openSettings();

    // The shortcut's callback: closes a visible popup, drops a press while a capture
    // runs, else captures the selection of `frontmost` and opens the popup where the
    // pointer is now.
    void handleHotKeyPress(const std::optional<RunningApplication> &frontmost);

signals:
    // The start-up has decided on the onboarding (shown or not): the accessibility
    // switch it asks about answers later.
    void onboardingDecided();

private:
    void startCapture(const std::optional<RunningApplication> &frontmost, QPoint pointer);
    void finishCapture(std::optional<qint64> pid, const std::optional<ExtractedText> &text, QPoint pointer);
    void startSignIn();
    void decideOnboarding();
    void showOnboarding(int startStep);

    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<PopupWindowController> m_popupController;
    QPointer<QWidget> m_settingsWindow;
    QPointer<OnboardingView> m_onboardingWindow;
    std::shared_ptr<TextExtractor> m_textExtractor;
    Capture m_capture;
    PopupWindowController::ContentFactory m_popupContent;
    bool m_isProcessingHotKey = false;
};
