#pragma once

#include "Models/AppLanguage.h"

#include <QWidget>

#include <optional>

class LanguageManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QVBoxLayout;

// The settings window: the global shortcut (for information), launch at login and
// the interface language, whose change is confirmed and then relaunches the app.
// Closing the window only hides it; the owner keeps it and shows it again.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize formSize{400, 280};
    // The window's content: 450 wide, and tall enough for the whole form.
    static constexpr QSize contentSize{450, 280};

    explicit SettingsView(LanguageManager &languageManager, QWidget *parent = nullptr);

    bool launchAtLogin() const;
    // The relaunch confirmation while it is open, else null.
    QMessageBox *relaunchConfirmation() const { return m_relaunchConfirm; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *shortcutSection();
    QWidget *launchSection();
    QWidget *languageSection();
    void addSection(QVBoxLayout *form, const char *headerKey, QWidget *group);

    void setLaunchAtLogin(bool enabled);
    void showCurrentLanguage();
    void pickLanguage(AppLanguage language);
    void askToRelaunch();
    void relaunchConfirmed();

    LanguageManager &m_languageManager;
    QCheckBox *m_launchAtLoginToggle = nullptr;
    QComboBox *m_languagePicker = nullptr;
    std::optional<AppLanguage> m_pendingLanguage;
    QMessageBox *m_relaunchConfirm = nullptr;
};
