// Alt+Space already taken, as on a stock desktop: under openbox's own configuration
// (which binds the key to its window menu) the app's grab is refused. The user reads
// why and how to free it, in their language: in the tray's notice, the tray menu and
// the onboarding's try-it step. Once openbox runs without the binding, the app takes
// the key within a few seconds, without a restart, and a person's press opens the popup.
#include "Platform/GlobalHotKey.h"
#include "Services/HotKeyConflict.h"
#include "Services/HotKeyManager.h"
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TrayHost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
const QString refusedLog = QStringLiteral("Failed to register hotkey. Status: 10");
const QString registeredLog = QStringLiteral("HotKey registered successfully");

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window the running window manager names itself by.
QString windowManagerCheck()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
}

// Whether another client holds Alt+Space: this process's own grab is refused.
bool shortcutHeldElsewhere()
{
    GlobalHotKey probe([] {});
    const int status = probe.registerKey();
    probe.unregisterKey();
    return status == 10;
}

// The app's visible windows of more than a tray icon's size, except the onboarding card.
int popupWindows(qint64 pid)
{
    int count = 0;
    for (const QString &id : Desktop::visibleWindows(pid)) {
        const auto frame = Desktop::windowGeometry(id);
        if (frame && frame->width() > 100 && frame->size() != QSize(480, 360))
            ++count;
    }
    return count;
}

// The first of the push buttons named `names` that the app shows, once it holds still
// (a step of the onboarding slides in).
std::optional<QRect> restingButton(qint64 pid, const QStringList &names)
{
    for (const QString &name : names) {
        const auto frame = Desktop::accessibleFrame(pid, name, QStringLiteral("push button"));
        if (!frame)
            continue;
        QTest::qWait(100);
        return frame == Desktop::accessibleFrame(pid, name, QStringLiteral("push button")) ? frame : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

class TestE2eHotKeyConflict : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    FakeBackendProgram m_backend;
    std::unique_ptr<TrayHost> m_trayHost;
    QTemporaryDir m_dir;

    QString stockConfig() const { return m_dir.filePath(QStringLiteral("stock-rc.xml")); }
    QString freeConfig() const { return m_dir.filePath(QStringLiteral("free-rc.xml")); }

    // openbox with `config` in place of the one running; it lives on with the display.
    static bool replaceWindowManager(const QString &config)
    {
        const QString before = windowManagerCheck();
        QProcess openbox;
        openbox.setProgram(QStringLiteral("openbox"));
        openbox.setArguments(
            {QStringLiteral("--replace"), QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
        // Not on this test's output: the test runner waits until every holder of it ends.
        openbox.setStandardOutputFile(QProcess::nullDevice());
        openbox.setStandardErrorFile(QProcess::nullDevice());
        if (!openbox.startDetached())
            return false;
        return QTest::qWaitFor(
            [&] {
                const QString now = windowManagerCheck();
                return now.contains(QStringLiteral("window id")) && now != before;
            },
            timeout);
    }

    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static bool write(const QString &path, const QString &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) >= 0;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        QVERIFY(m_backend.start());
        m_trayHost = std::make_unique<TrayHost>();
        QVERIFY(m_trayHost->isRunning());
        const QString stock = read(QStringLiteral("/etc/xdg/openbox/rc.xml"));
        QVERIFY(stock.contains(QStringLiteral("<keybind key=\"A-space\">")));
        QVERIFY(write(stockConfig(), stock));
        QString free = stock;
        free.remove(QRegularExpression(QStringLiteral("\\s*<keybind key=\"A-space\">.*?</keybind>"),
                                       QRegularExpression::DotMatchesEverythingOption));
        QVERIFY(write(freeConfig(), free));
    }

    // The desktop goes on as the session started it, without the binding.
    void cleanup() { QVERIFY(replaceWindowManager(freeConfig())); }

    void cleanupTestCase() { m_trayHost.reset(); }

    void heldShortcutIsExplainedThenTaken_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("en_US.UTF-8");
        QTest::newRow("Korean") << QStringLiteral("ko") << QStringLiteral("ko_KR.UTF-8");
    }

    void heldShortcutIsExplainedThenTaken()
    {
        QFETCH(QString, language);
        QFETCH(QString, locale);
        const AppLanguage shown = *AppLanguage::fromRawValue(language);
        const auto text = [&](const char *key) { return shown.localized(key); };

        QVERIFY(replaceWindowManager(stockConfig()));
        QTRY_VERIFY_WITH_TIMEOUT(shortcutHeldElsewhere(), timeout);

        AppUnderTest app(m_backend.baseUrl(), m_backend.caFile());
        app.presetSettings(false, language);
        app.setEnvironment(QStringLiteral("LANG"), locale);
        app.setEnvironment(QStringLiteral("LANGUAGE"), language);
        app.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("LXDE"));
        QVERIFY2(app.start(refusedLog), qPrintable(app.log()));
        const qint64 pid = app.pid();

        // The tray's notice: what holds the key, and the binding to remove here.
        const QString explanation = HotKeyConflict::explanation(HotKeyConflict::Desktop::Lxde, shown);
        QVERIFY(explanation.contains(QStringLiteral("lxde-rc.xml")));
        QTRY_VERIFY2_WITH_TIMEOUT(Desktop::accessibleText(pid).contains(HotKeyConflict::headline(shown)),
                                  qPrintable(Desktop::accessibleText(pid)), timeout);
        QVERIFY2(Desktop::accessibleText(pid).contains(explanation), qPrintable(Desktop::accessibleText(pid)));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-hotkey-held-notice-") + language).isEmpty());

        // Read, the notice goes away at a click, as a balloon does.
        QVERIFY(Desktop::clickAccessible(pid, HotKeyConflict::headline(shown)));
        QTRY_VERIFY_WITH_TIMEOUT(!Desktop::accessibleText(pid).contains(HotKeyConflict::headline(shown)), timeout);

        // The onboarding's try-it step says the same, in the card's language.
        const auto advance = [&](const QStringList &buttons, const char *to) {
            std::optional<QRect> button;
            QTRY_VERIFY_WITH_TIMEOUT((button = restingButton(pid, buttons)).has_value(), timeout);
            const QPoint middle = button->center();
            Desktop::xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
            Desktop::xdotool({QStringLiteral("click"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(pid).contains(text(to)), timeout);
        };
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(pid).contains(text("onboarding.welcome.title")), timeout);
        advance({text("onboarding.getStarted")}, "onboarding.accessibility.title");
        advance({text("onboarding.next"), text("onboarding.later")}, "onboarding.tryIt.title");
        QTRY_VERIFY2_WITH_TIMEOUT(Desktop::accessibleText(pid).contains(explanation),
                                  qPrintable(Desktop::accessibleText(pid)), timeout);
        QVERIFY(!Desktop::accessibleText(pid).contains(text("onboarding.tryIt.body")));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-hotkey-held-onboarding-") + language).isEmpty());

        // The tray menu's hint line: the menu is not on the accessibility bus, so its
        // texts are those of tst_VantelApp; here it opens (and looks again) without
        // taking the key from openbox.
        QVERIFY(TrayHost::openMenu(pid));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-hotkey-held-menu-") + language).isEmpty());
        QVERIFY(TrayHost::closeMenu());
        QVERIFY(!app.log().contains(registeredLog));
        QCOMPARE(app.log().count(refusedLog), 1);

        // Freed: taken within a few seconds, by the same process.
        QElapsedTimer freed;
        freed.start();
        QVERIFY(replaceWindowManager(freeConfig()));
        QVERIFY2(app.waitForLog(registeredLog, HotKeyManager::retryIntervalMs + 5000), qPrintable(app.log()));
        qInfo("taken %lld ms after openbox was replaced", freed.elapsed());
        QCOMPARE(app.runningInstances(), QList<qint64>{pid});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(pid).contains(text("onboarding.tryIt.body")), timeout);
        QVERIFY(!Desktop::accessibleText(pid).contains(explanation));

        Desktop::holdShortcut(80);
        // The popup, and the input bar of an empty conversation with it.
        QTRY_VERIFY_WITH_TIMEOUT(popupWindows(pid) >= 1, timeout);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-hotkey-taken-popup-") + language).isEmpty());
        Desktop::holdShortcut(80);
        QTRY_COMPARE_WITH_TIMEOUT(popupWindows(pid), 0, timeout);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestE2eHotKeyConflict test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_hotkeyconflict.moc"
