/*
 * Tests LoginItem's autostart entry under XDG_CONFIG_HOME: its path, repeated registering and
 * unregistering, how a Hidden key affects isEnabled, the LoginItem::Error raised when the entry
 * cannot be written or removed, and how execValue escapes a program path. init points
 * XDG_CONFIG_HOME at a fresh temporary directory before each test, so no test touches the user's
 * own config or sees another test's entry.
 */
#include "Platform/LoginItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A file-scope instance, so it exists for the whole run of every test below.
static TestEnvironment env;

class TestLoginItem : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_configHome;

    // Changes the process environment. Tests can repoint it mid-test because entryPath follows it,
    // as entryFollowsXdgConfigHome shows.
    void useConfigHome(const QString &path) { qputenv("XDG_CONFIG_HOME", path.toLocal8Bit()); }

    // Creates the autostart folder first, since a fresh config home has none, and then writes the
    // bytes exactly as given.
    void writeEntry(const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(LoginItem::entryPath()).absolutePath());
        QFile file(LoginItem::entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Returns what follows "Exec=" on the first line that starts with it, dropping its five
    // characters. It returns an empty string when the file is missing or has no such line.
    QString execLine()
    {
        QFile file(LoginItem::entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line.mid(5));
        }
        return {};
    }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous QTemporaryDir together with its files, so
        // every test starts without an entry.
        m_configHome = std::make_unique<QTemporaryDir>();
        useConfigHome(m_configHome->path());
    }

    void entryFollowsXdgConfigHome()
    {
        QCOMPARE(LoginItem::entryPath(), m_configHome->filePath(QStringLiteral("autostart/vantel.desktop")));
    }

    void registerThenUnregister()
    {
        QVERIFY(!LoginItem::isEnabled());

        LoginItem::registerAtLogin();
        QVERIFY(LoginItem::isEnabled());
        // Registering writes the test binary's own path, escaped by execValue.
        QCOMPARE(execLine(), LoginItem::execValue(QCoreApplication::applicationFilePath()));

        // A second register must leave one entry that is still valid.
        LoginItem::registerAtLogin(); // again: still one valid entry
        QVERIFY(LoginItem::isEnabled());

        LoginItem::unregisterAtLogin();
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QVERIFY(!LoginItem::isEnabled());

        // Removing an entry that is not there must not throw.
        LoginItem::unregisterAtLogin(); // nothing to remove is not a failure
    }

    void hiddenEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");

        // Only Hidden=true inside the [Desktop Entry] group disables the entry. Spaces around the
        // key and value are tolerated, Hidden=false keeps the entry enabled, and the same key
        // under another group is ignored.
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=x\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
        QTest::newRow("hidden with spaces") << QByteArray("[Desktop Entry]\n Hidden = true \n") << false;
        QTest::newRow("not hidden") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action new]\nHidden=true\n") << true;
    }

    void hiddenEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        writeEntry(entry);
        QCOMPARE(LoginItem::isEnabled(), enabled);
    }

    void registerReplacesHiddenEntry()
    {
        // Registering over a hidden entry must leave an enabled one.
        writeEntry("[Desktop Entry]\nExec=old\nHidden=true\n");
        LoginItem::registerAtLogin();
        QVERIFY(LoginItem::isEnabled());
    }

    void unwritableFolderReportsError()
    {
        // A file where the config folder should be: no user, root included, can write there.
        const QString blocker = m_configHome->filePath(QStringLiteral("not-a-folder"));
        // Creates a regular file, so the autostart folder cannot be made beneath the path that
        // XDG_CONFIG_HOME now names.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        useConfigHome(blocker);

        try {
            LoginItem::registerAtLogin();
            QFAIL("registering into an unwritable folder succeeded");
        } catch (const LoginItem::Error &error) {
            // The error message must name the blocking path; QVERIFY2 prints the message if it
            // does not.
            QVERIFY2(QString::fromUtf8(error.what()).contains(blocker), error.what());
        }
        // A failed register leaves nothing enabled.
        QVERIFY(!LoginItem::isEnabled());
    }

    void entryThatCannotBeReplacedOrRemoved()
    {
        // A folder in the entry's place can be neither overwritten nor removed as a file.
        QVERIFY(QDir().mkpath(LoginItem::entryPath()));
        // With a folder at the entry's path, registering and unregistering must each throw.
        QVERIFY_THROWS_EXCEPTION(LoginItem::Error, LoginItem::registerAtLogin());
        QVERIFY_THROWS_EXCEPTION(LoginItem::Error, LoginItem::unregisterAtLogin());
    }

    void execValue_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");

        // Expected values as they stand in the file.
        QTest::newRow("plain") << "/usr/bin/vantel"
                               << "\"/usr/bin/vantel\"";
        // Traced rules: the path is always wrapped in double quotes. A double quote or a dollar
        // sign gains two backslashes in front of it, one backslash becomes four, and "%" is
        // doubled.
        QTest::newRow("space") << "/opt/my apps/vantel"
                               << "\"/opt/my apps/vantel\"";
        QTest::newRow("quote and dollar") << "/a\"b$c/vantel"
                                          << "\"/a\\\\\"b\\\\$c/vantel\"";
        QTest::newRow("backslash") << "/a\\b/vantel"
                                   << "\"/a\\\\\\\\b/vantel\"";
        QTest::newRow("percent") << "/100%/vantel"
                                 << "\"/100%%/vantel\"";
    }

    void execValue()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        // The expected value is compared exactly.
        QCOMPARE(LoginItem::execValue(program), exec);
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_LoginItem.moc"
