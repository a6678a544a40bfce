/*
 * Tests the settings window end to end: the window's accessibility, title, size and window-manager
 * hints, the language picker with its relaunch confirmation, and the launch-at-login switch backed
 * by a desktop entry file. Each test builds a fresh view over a language manager and a recording
 * workspace set up in init(), so relaunches are counted and nothing really restarts. Stored
 * defaults are cleared and XDG_CONFIG_HOME points at a new temporary folder for every test and
 * data row. A message handler installed once collects every log line, so tests can assert on
 * critical messages in the settings category.
 */
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/LoginItem.h"
#include "Services/LanguageManager.h"
#include "Views/SettingsView.h"
#include "support/Artifacts.h"
#include "support/RecordingWorkspace.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// File-scope object, so it is constructed before QTEST_MAIN's main() runs and lives for the whole
// test run.
static TestEnvironment env;

namespace {

// One captured log message, kept with its category so errors can be filtered by it.
struct LogLine
{
    QtMsgType type;
    QString category;
    QString message;
};
// Filled by recordLog and emptied in init(), so it holds only the current test's messages.
QList<LogLine> logLines;

// Message handler that only appends to logLines, so captured messages are not printed.
void recordLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logLines.append({type, QString::fromUtf8(context.category), message});
}

// Returns only critical messages from the settings log category, in the order they were logged;
// empty when none were logged.
QList<LogLine> settingsErrors()
{
    QList<LogLine> errors;
    for (const LogLine &line : logLines) {
        if (line.category == QLatin1String("com.vantel.app.settings") && line.type == QtCriticalMsg)
            errors.append(line);
    }
    return errors;
}

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_configHome;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<LanguageManager> m_languageManager;
    std::unique_ptr<SettingsView> m_view;

    // Widgets are found by object name on each call, so these return null if the view has no child
    // with that name.
    QComboBox *picker() { return m_view->findChild<QComboBox *>(QStringLiteral("languagePicker")); }
    QCheckBox *toggle() { return m_view->findChild<QCheckBox *>(QStringLiteral("launchAtLoginToggle")); }

    void showView()
    {
        // A new view per call, built over the language manager of the current test.
        m_view = std::make_unique<SettingsView>(*m_languageManager);
        m_view->show();
        // Waits for the window to be mapped, since the geometry, accessibility and xprop checks
        // need a real on-screen window.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Picks a language in the picker as the user does, with the keyboard.
    void pick(AppLanguage language)
    {
        picker()->setFocus();
        // Home selects index 0, which is English, and End selects the last index, which with the
        // two items checked in windowIsTitledAndSized is 1, Korean; this relies on that item
        // order.
        QTest::keyClick(picker(), language == AppLanguage::English ? Qt::Key_Home : Qt::Key_End);
    }

    // The window manager's _NET_WM_ALLOWED_ACTIONS of a window.
    static QString windowManagerAllows(WId window)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        // The result is not checked, so a slow or missing xprop yields empty text; callers retry
        // with QTRY_VERIFY.
        xprop.waitForFinished(5000);
        return QString::fromLatin1(xprop.readAllStandardOutput());
    }

    // Null while no confirmation is open, which is how the tests detect that it closed.
    QMessageBox *confirmation() { return m_view->relaunchConfirmation(); }

    void writeEntry(const QByteArray &text)
    {
        // Creates the entry's folder first, since a fresh temporary config home has none.
        QDir().mkpath(QFileInfo(LoginItem::entryPath()).absolutePath());
        QFile file(LoginItem::entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    void initTestCase() { qInstallMessageHandler(recordLog); }

    void init()
    {
        // Clears every stored default, so each test starts with no ui_language.
        UserDefaults::open()->clear();
        m_configHome = std::make_unique<QTemporaryDir>();
        // Set after the defaults are cleared and before the view is built, so every login-entry
        // lookup in the test sees the fresh folder.
        qputenv("XDG_CONFIG_HOME", m_configHome->path().toLocal8Bit());
        m_workspace = std::make_unique<RecordingWorkspace>();
        // The manager starts in English, so picking Korean is always a change that asks for
        // confirmation.
        m_languageManager = std::make_unique<LanguageManager>(QLocale(QLocale::English), *m_workspace);
        logLines.clear();
    }

    void cleanup()
    {
        // The view is destroyed before the language manager it was constructed from; the workspace
        // and config folder are only replaced by the next init().
        m_view.reset();
        m_languageManager.reset();
    }

    // A screen reader announces a window with its title, and the picker by what it
    // sets, its value being the language in use.
    void readAloudByWhatTheyAre()
    {
        showView();
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_view.get());
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(window->text(QAccessible::Name), StringTables::localized("app.settings.windowTitle"));
        QAccessibleInterface *languages = QAccessible::queryAccessibleInterface(picker());
        QCOMPARE(languages->role(), QAccessible::ComboBox);
        QCOMPARE(languages->text(QAccessible::Name), StringTables::localized("settings.language.label"));
        QCOMPARE(languages->text(QAccessible::Value), QStringLiteral("English"));
        // The combo box's first accessible child must be its popup list view.
        QCOMPARE(languages->child(0)->object(), static_cast<QObject *>(picker()->view()));
        QVERIFY(languages->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    void windowIsTitledAndSized()
    {
        showView();
        QCOMPARE(m_view->windowTitle(), StringTables::localized("app.settings.windowTitle"));
        // The window must match the fixed content size exactly.
        QCOMPARE(m_view->size(), SettingsView::contentSize);
        QCOMPARE(picker()->count(), 2);
        QCOMPARE(picker()->itemText(0), QStringLiteral("English"));
        // The Korean item is shown under its own name, whatever language the strings are installed
        // in.
        QCOMPARE(picker()->itemText(1), QStringLiteral("한국어"));
        QCOMPARE(picker()->currentText(), QStringLiteral("English"));
    }

    // Titled and closable only, also for the window manager: no minimise or maximise.
    void windowIsClosableOnly()
    {
        showView();
        const Qt::WindowFlags flags = m_view->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

        // What the window manager is told (_MOTIF_WM_HINTS: flags, functions,
        // decorations): neither the minimise (8) nor the maximise (16) function nor
        // their buttons (32, 64); close (32) and move (4) stay. What it allows: no
        // maximising of the fixed-size window.
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(m_view->winId()), QStringLiteral("_MOTIF_WM_HINTS")});
        QVERIFY(xprop.waitForFinished(5000));
        const QString hints = QString::fromLatin1(xprop.readAllStandardOutput());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)")).match(hints);
        QVERIFY2(match.hasMatch(), qPrintable(hints));
        const uint functions = match.captured(2).toUInt(nullptr, 16);
        const uint decorations = match.captured(3).toUInt(nullptr, 16);
        // Of the functions word, none of the bits 1, 8 or 16 may be set, while both 4 and 32 must
        // be set.
        QCOMPARE(functions & (1u | 8u | 16u), 0u);
        QCOMPARE(functions & (4u | 32u), 4u | 32u);
        QCOMPARE(decorations & (1u | 32u | 64u), 0u);
        QVERIFY(decorations & 8u);
        // Retried, because the window manager may publish its allowed actions some time after the
        // window is shown.
        QTRY_VERIFY(windowManagerAllows(m_view->winId()).contains(QStringLiteral("_NET_WM_ACTION_CLOSE")));
        QVERIFY(!windowManagerAllows(m_view->winId()).contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE")));
    }

    // The question reads whole in both languages, once, with no message under it.
    void confirmationShowsItsTitleWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ko") << "ko";
    }

    void confirmationShowsItsTitleWhole()
    {
        QFETCH(QString, language);
        // Installs the string table for this row, so the question is measured in the language it
        // is shown in.
        StringTables::install(language);
        showView();
        // Changing from English to Korean opens the confirmation in both rows.
        pick(AppLanguage::Korean);
        QTRY_VERIFY(confirmation() && confirmation()->isVisible());
        QMessageBox *dialog = confirmation();
        const QString question = StringTables::localized("settings.language.restart.title");
        QCOMPARE(dialog->text(), question);
        QVERIFY(dialog->informativeText().isEmpty());
        QVERIFY(dialog->detailedText().isEmpty());
        QCOMPARE(dialog->windowTitle(), StringTables::localized("app.settings.windowTitle"));

        auto *label = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QVERIFY(label->font().bold());
        // All of the text lies inside the label, and the label inside the dialog.
        if (label->wordWrap())
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
        else
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(question));
        QVERIFY(dialog->rect().contains(QRect(label->mapTo(dialog, QPoint(0, 0)), label->size())));
        // Each button must be at least as wide as it asks to be, so its text is not cut.
        for (const char *button : {"confirmButton", "cancelButton"}) {
            auto *pushButton = dialog->findChild<QPushButton *>(QLatin1String(button));
            QVERIFY(pushButton->width() >= pushButton->sizeHint().width());
        }
        // Dismisses the question so nothing stays open into the next row, then restores English
        // strings for later tests.
        QTest::keyClick(dialog, Qt::Key_Escape);
        StringTables::install(QStringLiteral("en"));
    }

    void pickingTheCurrentLanguageAsksNothing()
    {
        showView();
        pick(AppLanguage::Korean);
        QTRY_VERIFY(confirmation());
        QTest::keyClick(confirmation(), Qt::Key_Escape);
        // Waits for the dismissed dialog to go before the next pick.
        QTRY_VERIFY(!confirmation());

        pick(AppLanguage::English);
        QVERIFY(!confirmation()); // it would open at once
        // Neither the dismissed question nor the pick of the language already in use stores
        // anything or relaunches.
        QVERIFY(!UserDefaults::open()->contains("ui_language"));
        QCOMPARE(m_workspace->relaunchCount, 0);
    }

    void cancellingKeepsTheLanguage_data()
    {
        QTest::addColumn<bool>("withEscape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }

    void cancellingKeepsTheLanguage()
    {
        QFETCH(bool, withEscape);
        showView();
        pick(AppLanguage::Korean);
        QTRY_VERIFY(confirmation() && confirmation()->isVisible());
        QCOMPARE(confirmation()->text(), StringTables::localized("settings.language.restart.title"));
        // While the question is open, the picker still shows English rather than the pending
        // choice.
        QCOMPARE(picker()->currentText(), QStringLiteral("English")); // shows the language in use

        // Both ways of cancelling must leave the picker, stored defaults, current language and
        // relaunch count unchanged.
        if (withEscape)
            QTest::keyClick(confirmation(), Qt::Key_Escape);
        else
            confirmation()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!confirmation());
        QCOMPARE(picker()->currentText(), QStringLiteral("English"));
        QVERIFY(!UserDefaults::open()->contains("ui_language"));
        QCOMPARE(m_languageManager->current(), AppLanguage(AppLanguage::English));
        QCOMPARE(m_workspace->relaunchCount, 0);
    }

    void confirmingStoresAndRelaunches()
    {
        showView();
        pick(AppLanguage::Korean);
        QTRY_VERIFY(confirmation());
        QCOMPARE(confirmation()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(),
                 StringTables::localized("settings.language.restart.confirm"));
        confirmation()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();

        // Retried because the relaunch may happen after the click returns.
        QTRY_COMPARE(m_workspace->relaunchCount, 1);
        const auto defaults = UserDefaults::open();
        // Confirming stores the choice under two keys: ui_language as a string and AppleLanguages
        // as a one-item list.
        QCOMPARE(defaults->value("ui_language").toString(), QStringLiteral("ko"));
        QCOMPARE(defaults->value("AppleLanguages").toStringList(), QStringList{QStringLiteral("ko")});
        QCOMPARE(picker()->currentText(), QStringLiteral("한국어"));
        QVERIFY(!confirmation());
    }

    void switchShowsTheEntryStatus_data()
    {
        QTest::addColumn<QByteArray>("entry"); // empty: no entry
        QTest::addColumn<bool>("on");
        QTest::newRow("no entry") << QByteArray() << false;
        // An entry whose Exec differs from this executable still counts as on.
        QTest::newRow("entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=/old/vantel\n") << true;
        // An entry marked Hidden=true counts as off.
        QTest::newRow("hidden entry") << QByteArray("[Desktop Entry]\nExec=/old/vantel\nHidden=true\n") << false;
    }

    void switchShowsTheEntryStatus()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, on);
        // The empty data row means no entry file is written at all.
        if (!entry.isEmpty())
            writeEntry(entry);
        showView();
        QCOMPARE(toggle()->isChecked(), on);
        QCOMPARE(LoginItem::isEnabled(), on);
        if (on) {
            // Reading "on" changed the switch, which registers again: the entry now
            // starts this executable.
            QFile file(LoginItem::entryPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(
                (QStringLiteral("Exec=") + LoginItem::execValue(QCoreApplication::applicationFilePath())).toUtf8()));
        }
        // Reading the status, and registering again when it is on, must not log a settings error.
        QVERIFY(settingsErrors().isEmpty());
    }

    void switchRegistersAndUnregisters()
    {
        showView();
        QVERIFY(!toggle()->isChecked());
        QTest::mouseClick(toggle(), Qt::LeftButton);
        QVERIFY(toggle()->isChecked());
        QVERIFY(LoginItem::isEnabled());

        QTest::mouseClick(toggle(), Qt::LeftButton);
        QVERIFY(!LoginItem::isEnabled());
        // Switching off removes the entry file rather than leaving it in place.
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QVERIFY(settingsErrors().isEmpty());
    }

    void failedRegistrationIsLoggedAndTheSwitchStays()
    {
        // A file where the config folder should be: the entry cannot be written.
        const QString blocker = m_configHome->filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Overrides the folder set in init(), before the view is shown.
        qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());

        showView();
        QTest::mouseClick(toggle(), Qt::LeftButton);
        // The switch keeps the user's click even though registration failed.
        QVERIFY(toggle()->isChecked());
        const QList<LogLine> errors = settingsErrors();
        QCOMPARE(errors.size(), 1);
        // Exactly one error is logged, and its text carries the literal "<private>" in place of
        // the failure detail.
        QCOMPARE(errors.first().message, QStringLiteral("Failed to set launch at login: <private>"));

        // The next showing reads the real status again.
        m_view->hide();
        m_view->show();
        // No entry was written, so the refreshed switch is off again.
        QVERIFY(!toggle()->isChecked());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ko") << "ko";
    }

    void screenshots()
    {
        QFETCH(QString, language);
        StringTables::install(language);
        showView();
        // A screenshot of the settings window is saved under a name ending in the row's language;
        // an empty result fails the test.
        QVERIFY(!Artifacts::saveScreenshot(*m_view, QStringLiteral("settings_") + language).isEmpty());
        // Picks whichever language is not current, so the confirmation always opens and can be
        // captured too.
        pick(m_languageManager->current() == AppLanguage::English ? AppLanguage::Korean : AppLanguage::English);
        QTRY_VERIFY(confirmation() && confirmation()->isVisible());
        QVERIFY(!Artifacts::saveScreenshot(*confirmation(), QStringLiteral("settings_confirm_") + language).isEmpty());
        QTest::keyClick(confirmation(), Qt::Key_Escape);
        // Dismisses the question and restores English strings for the tests that follow.
        StringTables::install(QStringLiteral("en"));
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
