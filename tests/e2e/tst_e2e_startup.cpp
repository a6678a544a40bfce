// Start-up and tray menu of the real app, with trayer as the tray host: the first
// launch's onboarding, completed through its buttons with Korean picked, relaunches
// the app in Korean without onboarding; the menu shows an available update and, after
// a request, the usage counter.
#include "Infrastructure/StringTables.h"
#include "devbackend/FakeBackend.h"
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"
#include "support/TrayHost.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;

QString english(const char *key)
{
    return StringTables::localized(key, QStringLiteral("en"));
}

QString korean(const char *key)
{
    return StringTables::localized(key, QStringLiteral("ko"));
}

// The app's window of exactly `size`, if one is visible.
std::optional<QRect> windowOfSize(qint64 pid, QSize size)
{
    for (const QString &id : Desktop::visibleWindows(pid)) {
        if (const auto frame = Desktop::windowGeometry(id); frame && frame->size() == size)
            return frame;
    }
    return std::nullopt;
}

} // namespace

class TestE2eStartup : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    std::unique_ptr<TrayHost> m_trayHost;

    // Starts trayer as the desktop's tray, once.
    bool startTrayHost()
    {
        if (!m_trayHost)
            m_trayHost = std::make_unique<TrayHost>();
        return m_trayHost->isRunning();
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
    }

    void cleanupTestCase() { m_trayHost.reset(); }

    // Started on a desktop without a tray, the app says why nothing of it shows, and
    // its icon with the menu appears once a tray starts.
    void trayIconAppearsWithALaterTray()
    {
        QVERIFY2(!m_trayHost, "runs before any tray is started");
        FakeBackendProgram backend;
        QVERIFY(backend.start());
        AppUnderTest app(backend.baseUrl(), backend.caFile());
        app.presetSettings(true, QStringLiteral("en"));
        QVERIFY2(app.start(), qPrintable(app.log()));
        QVERIFY2(app.waitForLog(QStringLiteral("No system tray is available")), qPrintable(app.log()));
        QVERIFY(!TrayHost::openMenu(app.pid()));

        QVERIFY(startTrayHost());
        QVERIFY2(app.waitForLog(QStringLiteral("A system tray is now available")), qPrintable(app.log()));
        std::optional<QRect> menu;
        QTRY_VERIFY_WITH_TIMEOUT((menu = TrayHost::openMenu(app.pid())).has_value(), timeout);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-tray-appeared")).isEmpty());
        QVERIFY(TrayHost::closeMenu());
    }

    void onboardingThenRelaunchInChosenLanguage()
    {
        QVERIFY(startTrayHost());
        FakeBackendProgram backend;
        QVERIFY(backend.start());
        AppUnderTest app(backend.baseUrl(), backend.caFile());
        QVERIFY2(app.start(), qPrintable(app.log()));
        const qint64 firstPid = app.pid();

        // First launch: the onboarding card, centred, at its first step.
        std::optional<QRect> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = windowOfSize(firstPid, QSize(480, 360))).has_value(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(firstPid).contains(english("onboarding.welcome.title")),
                                 timeout);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-onboarding-welcome")).isEmpty());

        // Korean in the card's own picker: the card follows at once.
        QVERIFY(Desktop::clickAccessible(firstPid, {}, QStringLiteral("combo box")));
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(firstPid).contains(korean("onboarding.welcome.title")),
                                 timeout);

        // Through the steps with the pointer; each step replaces the one before.
        const auto advance = [&](const char *button, const char *from, const char *to) {
            QVERIFY(Desktop::clickAccessible(firstPid, korean(button), QStringLiteral("push button")));
            QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(firstPid).contains(korean(to))
                                         && !Desktop::accessibleText(firstPid).contains(korean(from)),
                                     timeout);
        };
        advance("onboarding.getStarted", "onboarding.welcome.title", "onboarding.accessibility.title");
        advance("onboarding.next", "onboarding.accessibility.title", "onboarding.tryIt.title");
        advance("onboarding.next", "onboarding.tryIt.title", "onboarding.done.title");
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-onboarding-done-korean")).isEmpty());
        QVERIFY(Desktop::clickAccessible(firstPid, korean("onboarding.getStarted"), QStringLiteral("push button")));

        // The flag is stored, and a new process replaces this one.
        QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, timeout);
        QSettings settings(app.settingsFile(), QSettings::IniFormat);
        QVERIFY(settings.value(QStringLiteral("hasCompletedOnboarding")).toBool());
        QCOMPARE(settings.value(QStringLiteral("ui_language")).toString(), QStringLiteral("ko"));
        QVERIFY(app.waitForLog(QStringLiteral("HotKey registered successfully"), timeout, 2));
        QList<qint64> instances;
        QTRY_COMPARE_WITH_TIMEOUT((instances = app.runningInstances()).size(), 1, timeout);
        const qint64 secondPid = instances.first();
        QVERIFY(secondPid != firstPid);

        // It shows no onboarding, and its menu is in Korean: its first item opens the
        // settings, whose window and texts are Korean.
        QVERIFY(!windowOfSize(secondPid, QSize(480, 360)));
        QVERIFY(TrayHost::openMenu(secondPid));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-menu-korean")).isEmpty());
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(secondPid, QSize(450, 280)).has_value(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(secondPid).contains(korean("app.settings.windowTitle")),
                                 timeout);
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(secondPid).contains(korean("settings.language.section")),
                                 timeout);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-settings-korean")).isEmpty());
        // A screen reader announces a window with its title, and the picker by what it sets.
        const QList<Desktop::AccessibleObject> objects = Desktop::accessibleObjects(secondPid);
        const auto has = [&](const QStringList &roles, const QString &name) {
            return std::any_of(objects.begin(), objects.end(), [&](const Desktop::AccessibleObject &object) {
                return object.showing && roles.contains(object.role) && object.name == name;
            });
        };
        QVERIFY2(has(Desktop::windowRoles(), korean("app.settings.windowTitle")),
                 qPrintable(Desktop::accessibleText(secondPid)));
        QVERIFY2(has({QStringLiteral("combo box")}, korean("settings.language.label")),
                 qPrintable(Desktop::accessibleText(secondPid)));
    }

    void menuShowsUpdateAndUsage()
    {
        QVERIFY(startTrayHost());
        FakeBackend backend;
        backend.setVersionReply(200,
                                R"({"version": "v9.9.9", "downloadURL": ")" + backend.baseUrl()
                                    + R"(/download.tar.gz", "releaseURL": ")" + backend.baseUrl() + R"(/releases"})");
        backend.setUsageRemaining(27);
        AppUnderTest app(backend.baseUrlQ(), backend.caFile());
        app.presetSettings(true);
        QVERIFY2(app.start(), qPrintable(app.log()));
        QVERIFY(app.waitForLog(QStringLiteral("authenticated, userId: ")));
        QVERIFY(!windowOfSize(app.pid(), QSize(480, 360)));

        // Before any request: the update item but no counter. (Texts: tst_VantelApp.)
        QTRY_VERIFY_WITH_TIMEOUT(!backend.requests("/version.json").empty(), timeout);
        const std::optional<QRect> menu = TrayHost::openMenu(app.pid());
        QVERIFY(menu);
        const int itemHeight = menu->height();
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-menu-update")).isEmpty());
        QVERIFY(TrayHost::closeMenu());

        // One explanation reports 27 remaining uses: 3 of 30 spent.
        {
            TextWindow editor(QStringLiteral("A line with a chosen word in it."), QStringLiteral("chosen"));
            QVERIFY(editor.waitUntilFocused());
            Desktop::xdotool({QStringLiteral("key"), QStringLiteral("alt+space")});
            QTRY_VERIFY_WITH_TIMEOUT(!backend.requests("/functions/v1/chat").empty(), timeout);
            QTRY_VERIFY_WITH_TIMEOUT(Desktop::visibleWindows(app.pid()).size() > 1, timeout);
            Desktop::xdotool({QStringLiteral("key"), QStringLiteral("alt+space")});
            QTRY_COMPARE_WITH_TIMEOUT(Desktop::visibleWindows(app.pid()).size(), 1, timeout);
        }
        // One more row: the counter.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<QRect> grown = TrayHost::openMenu(app.pid());
                const bool hasCounter = grown && grown->height() > itemHeight;
                if (hasCounter)
                    Desktop::screenshot(QStringLiteral("e2e-menu-usage-update"));
                return TrayHost::closeMenu() && hasCounter;
            },
            timeout));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestE2eStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_startup.moc"
