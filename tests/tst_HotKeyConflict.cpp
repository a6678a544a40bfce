// What the user reads when another program holds Alt+Space: the desktop read from
// XDG_CURRENT_DESKTOP, and its way to free the key, in both languages.
#include "Infrastructure/StringTables.h"
#include "Services/HotKeyConflict.h"
#include "support/TestEnvironment.h"

#include <QtTest>

// A static object, so it is constructed before main and lasts through every test of the run.
static TestEnvironment environment;

using Desktop = HotKeyConflict::Desktop;

class TestHotKeyConflict : public QObject
{
    Q_OBJECT

private slots:
    // The variable is a colon-separated list: an unrecognised entry is skipped and a later known
    // one chosen, as "Custom:MATE" gives Mate, while "X-Cinnamon" and "ubuntu:GNOME" must still be
    // recognised.
    void desktopFrom_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<Desktop>("desktop");
        QTest::newRow("GNOME") << QStringLiteral("GNOME") << Desktop::Gnome;
        QTest::newRow("Ubuntu's GNOME") << QStringLiteral("ubuntu:GNOME") << Desktop::Gnome;
        QTest::newRow("Cinnamon") << QStringLiteral("X-Cinnamon") << Desktop::Cinnamon;
        QTest::newRow("MATE") << QStringLiteral("MATE") << Desktop::Mate;
        QTest::newRow("Xfce") << QStringLiteral("XFCE") << Desktop::Xfce;
        QTest::newRow("KDE Plasma") << QStringLiteral("KDE") << Desktop::Kde;
        QTest::newRow("LXDE") << QStringLiteral("LXDE") << Desktop::Lxde;
        QTest::newRow("LXQt") << QStringLiteral("LXQt") << Desktop::Lxqt;
        QTest::newRow("openbox alone") << QStringLiteral("openbox") << Desktop::Openbox;
        QTest::newRow("unknown first, known later") << QStringLiteral("Custom:MATE") << Desktop::Mate;
        // A null string, as when the variable is not set at all, falls back to Other, as an
        // unknown desktop such as "sway" does.
        QTest::newRow("unset") << QString() << Desktop::Other;
        QTest::newRow("unknown") << QStringLiteral("sway") << Desktop::Other;
    }

    void desktopFrom()
    {
        QFETCH(QString, variable);
        QFETCH(Desktop, desktop);
        // The variable's value is passed in directly, so the test needs no change to the process
        // environment.
        QCOMPARE(HotKeyConflict::desktopFrom(variable), desktop);
    }

    void explanationNamesTheWayToFreeIt_data()
    {
        QTest::addColumn<Desktop>("desktop");
        // A piece of text the explanation must contain; for Other it is an empty string, which
        // every QString contains, so that row checks only the shared parts.
        QTest::addColumn<QString>("fragment");
        QTest::newRow("GNOME") << Desktop::Gnome
                               << QStringLiteral("gsettings set org.gnome.desktop.wm.keybindings "
                                                 "activate-window-menu \"[]\"");
        QTest::newRow("Cinnamon") << Desktop::Cinnamon
                                  << QStringLiteral("gsettings set org.cinnamon.desktop.keybindings.wm "
                                                    "activate-window-menu \"[]\"");
        QTest::newRow("MATE") << Desktop::Mate
                              << QStringLiteral("gsettings set org.mate.Marco.window-keybindings "
                                                "activate-window-menu disabled");
        // Desktops without a shell command are recognised by a settings name or file path in the
        // text instead.
        QTest::newRow("Xfce") << Desktop::Xfce << QStringLiteral("Window operations menu");
        QTest::newRow("KDE Plasma") << Desktop::Kde << QStringLiteral("KRunner");
        QTest::newRow("openbox") << Desktop::Openbox << QStringLiteral("~/.config/openbox/rc.xml");
        QTest::newRow("LXDE") << Desktop::Lxde << QStringLiteral("~/.config/openbox/lxde-rc.xml");
        QTest::newRow("LXQt") << Desktop::Lxqt << QStringLiteral("~/.config/openbox/lxqt-rc.xml");
        QTest::newRow("other") << Desktop::Other << QString();
    }

    void explanationNamesTheWayToFreeIt()
    {
        QFETCH(Desktop, desktop);
        QFETCH(QString, fragment);
        // Each language must build its text from its own string table, starting with the shared
        // body text.
        for (AppLanguage language : AppLanguage::allCases()) {
            const QString text = HotKeyConflict::explanation(desktop, language);
            QVERIFY2(text.startsWith(language.localized("hotkey.taken.body")), qPrintable(text));
            QVERIFY2(text.contains(fragment), qPrintable(text));
            // Any remaining "hotkey." key or '%' placeholder would mean a lookup failed or an
            // argument was not filled in.
            QVERIFY2(!text.contains(QLatin1String("hotkey.")) && !text.contains(u'%'), qPrintable(text));
        }
        const QString english = HotKeyConflict::explanation(desktop, AppLanguage::English);
        const QString korean = HotKeyConflict::explanation(desktop, AppLanguage::Korean);
        QVERIFY(english != korean);
        // The Korean text must be more than a copy of the English one: it needs this phrase of its
        // own.
        QVERIFY(korean.contains(QStringLiteral("Alt+Space를 해제하려면")));
        // A command stands on a line of its own, to be copied whole.
        const QString command = HotKeyConflict::command(desktop);
        // An empty command means the desktop has none to copy, so the line check is skipped.
        if (!command.isEmpty())
            QVERIFY(english.split(u'\n').contains(command));
    }

    void headlineInBothLanguages()
    {
        QCOMPARE(HotKeyConflict::headline(AppLanguage::English),
                 QStringLiteral("Alt+Space is held by another program"));
        QCOMPARE(HotKeyConflict::headline(AppLanguage::Korean),
                 QStringLiteral("다른 프로그램이 Alt+Space를 사용하고 있습니다"));
        // Installing the Korean tables makes the overloads without a language follow them, which
        // the two comparisons below check.
        StringTables::install(QStringLiteral("ko"));
        QCOMPARE(HotKeyConflict::headline(), HotKeyConflict::headline(AppLanguage::Korean));
        QCOMPARE(HotKeyConflict::explanation(Desktop::Kde),
                 HotKeyConflict::explanation(Desktop::Kde, AppLanguage::Korean));
    }
};

QTEST_GUILESS_MAIN(TestHotKeyConflict)
#include "tst_HotKeyConflict.moc"
