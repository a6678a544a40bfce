#pragma once

#include "Models/AppLanguage.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class LanguageManager;
class QComboBox;
class QFrame;
class QLabel;
class QVBoxLayout;

// The first-run walk-through: a frameless 480 x 360 card with its own language
// picker, four steps (welcome, accessibility, try it, done) and four step dots. Its
// texts follow the picker at once while the rest of the app keeps its language.
// Finishing stores "hasCompletedOnboarding", commits the picked language (which may
// relaunch the app) and calls onComplete, with which the host closes the window
// (releasing it with deleteLater(): the call comes from one of the card's buttons).
// The card is its own frameless, translucent, always-on-top window of exactly
// cardSize, or larger by the room for its shadow (black at 30 % opacity, blurred by
// 30 px) where the desktop composites windows; dragging its background moves it.
class OnboardingView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize cardSize{480, 360};
    // Room around the card for its shadow, where the desktop composites windows.
    static constexpr int shadowMargin = 30;
    static constexpr int pollIntervalMs = 1000;
    // The step-1 icon's change of picture and colour when the trust changes.
    static constexpr int iconSwitchMs = 300;

    // `startStep` is 0 on a first run, 1 when only the accessibility trust is missing.
    OnboardingView(int startStep, std::function<void()> onComplete, LanguageManager &languageManager,
                   QWidget *parent = nullptr);

    int currentStep() const { return m_currentStep; }
    AppLanguage selectedLanguage() const { return m_selectedLanguage; }
    bool isPollingAccessibility() const { return m_accessibilityTimer.isActive(); }
    // The card within the window: all of it, or inset by the shadow's room.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *languageRow();
    QWidget *stepDots();
    QWidget *stepView(int step);
    QWidget *welcomeStep();
    QWidget *accessibilityStep();
    QWidget *tryItStep();
    QWidget *doneStep();
    QWidget *keyBadge(const QString &text);
    QWidget *sampleText();
    QLabel *hotKeyConflict();
    QWidget *grantedRow();
    void fillTrustActions();
    void switchTrustIcon();
    QLabel *icon(const QString &name, const QColor &color, int size);
    QLabel *title(const char *key);
    QLabel *body(const QString &text);
    QWidget *primaryButton(const char *key, std::function<void()> action);
    QWidget *laterButton();

    QString text(const char *key) const;
    void selectLanguage(AppLanguage language);
    void nameLanguagePicker();
    void goToStep(int step);
    void showStep(bool animated);
    void slideOut(QWidget *oldStep);
    void slideIn(QWidget *newStep);
    void lightDots();

    void updateShadowRoom();
    void updatePolling();
    void startAccessibilityPolling();
    void stopAccessibilityPolling();
    void pollAccessibility();
    void setAccessibilityGranted(bool granted);
    void openAccessibilitySettings();
    void completeOnboarding();

    int m_currentStep;
    bool m_isAccessibilityGranted = false;
    QTimer m_accessibilityTimer;
    // A trust query is on its way: a tick meanwhile asks nothing more.
    bool m_isQueryingTrust = false;
    AppLanguage m_selectedLanguage;
    LanguageManager &m_languageManager;
    std::function<void()> m_onComplete;

    QComboBox *m_languagePicker = nullptr;
    QVBoxLayout *m_stepAreaLayout = nullptr;
    QWidget *m_stepArea = nullptr;
    QWidget *m_step = nullptr;
    QList<QFrame *> m_dots;
    // Step 1's icon and what it offers under its text, while step 1 is shown.
    QPointer<QLabel> m_trustIcon;
    QPointer<QWidget> m_trustActions;
    int m_shadowMargin = 0;
    QImage m_shadow;
};
