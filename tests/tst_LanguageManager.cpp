/*
 * Tests how LanguageManager picks the start-up language from the stored "ui_language" and
 * "hasCompletedOnboarding" defaults and the system locale, how it uses and rewrites the stored
 * "AppleLanguages" list, and how switching or committing a language emits currentChanged, stores
 * the choice and asks for a relaunch. Before each test, init clears the defaults and zeroes the
 * relaunch count of a RecordingWorkspace, which counts relaunch requests instead of relaunching.
 * The last two tests run a separate probe program that relaunches for real. The test then reads
 * back the log file that the probe writes.
 */
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Services/LanguageManager.h"
#include "support/RecordingWorkspace.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A file-scope instance, so it exists for the whole run of every test below.
static TestEnvironment environment;

namespace {

// An absent key gives an invalid QVariant, whose toStringList is empty, so "no list stored"
// compares as an empty list.
QStringList storedLanguages()
{
    return UserDefaults::open()->value(QStringLiteral("AppleLanguages")).toStringList();
}

// Returns an invalid QVariant when the key was never written, so toString on it gives an empty
// string.
QVariant stored(const QString &key)
{
    return UserDefaults::open()->value(key);
}

// An invalid QVariant means "leave the key unset": data rows pass one to model a fresh install,
// and writing it would store a null value instead of no value.
void store(const QString &key, const QVariant &value)
{
    if (value.isValid())
        UserDefaults::open()->setValue(key, value);
}

} // namespace

class TestLanguageManager : public QObject
{
    Q_OBJECT

private:
    // Shared by every test; init resets its relaunchCount, so each test counts only its own
    // relaunch requests.
    RecordingWorkspace workspace;

    // Returns an empty list while the file does not exist yet, which lets QTRY_COMPARE poll until
    // the probe has written it. Empty lines are dropped, so a trailing newline adds no entry.
    QStringList probeLog(const QString &path)
    {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Starts vantel-relaunch-probe from the test binary's directory. The log path is always the
    // first argument, and any extra arguments follow it.
    void runProbe(const QString &logPath, const QStringList &extraArguments)
    {
        QProcess probe;
        QProcessEnvironment probeEnvironment = QProcessEnvironment::systemEnvironment();
        // Forces an English UTF-8 locale for the probe, so its first instance starts in "en"
        // whatever the machine's locale is.
        probeEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        probeEnvironment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        probe.setProcessEnvironment(probeEnvironment);
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantel-relaunch-probe"),
                    QStringList{logPath} + extraArguments);
        // Allows the probe ten seconds. A timeout, a crash or a nonzero exit code each fails here.
        QVERIFY2(probe.waitForFinished(10000), qPrintable(probe.errorString()));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
    }

private slots:
    void init()
    {
        // Clears the shared defaults so keys stored by one data row cannot change the next row's
        // result.
        UserDefaults::open()->clear();
        workspace.relaunchCount = 0;
    }

    // Worked cases: with nothing stored and no onboarding, ko_KR gives "ko" and ja_JP gives "en".
    // Onboarding finished with nothing stored gives "ko" even on en_US. A stored value counts only
    // when it is exactly "en" or "ko". "KO", " ko", "de" and "ko-KR" are ignored, and the locale
    // and onboarding rules decide instead.
    void resolveInitialLanguage_data()
    {
        QTest::addColumn<QVariant>("uiLanguage");
        QTest::addColumn<QVariant>("onboarded");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        // Left invalid on purpose: store() then skips the key entirely.
        const QVariant none;
        QTest::newRow("Korean system") << none << none << "ko_KR"
                                       << "ko";
        QTest::newRow("Japanese system") << none << none << "ja_JP"
                                         << "en";
        QTest::newRow("English system") << none << QVariant(false) << "en_US"
                                        << "en";
        QTest::newRow("onboarded, English system") << none << QVariant(true) << "en_US"
                                                   << "ko";
        QTest::newRow("stored en wins over onboarding")
            << QVariant(QStringLiteral("en")) << QVariant(true) << QStringLiteral("ko_KR") << QStringLiteral("en");
        QTest::newRow("stored ko") << QVariant(QStringLiteral("ko")) << none << QStringLiteral("en_US")
                                   << QStringLiteral("ko");
        QTest::newRow("upper case ignored")
            << QVariant(QStringLiteral("KO")) << none << QStringLiteral("en_US") << QStringLiteral("en");
        QTest::newRow("other language ignored")
            << QVariant(QStringLiteral("de")) << none << QStringLiteral("ko_KR") << QStringLiteral("ko");
        QTest::newRow("spaces ignored") << QVariant(QStringLiteral(" ko")) << none << QStringLiteral("en_US")
                                        << QStringLiteral("en");
        QTest::newRow("ignored, then onboarding")
            << QVariant(QStringLiteral("ko-KR")) << QVariant(true) << QStringLiteral("en_US") << QStringLiteral("ko");
    }

    // Checks that the static resolver and a constructed manager reach the same language from the
    // same defaults and locale.
    void resolveInitialLanguage()
    {
        QFETCH(QVariant, uiLanguage);
        QFETCH(QVariant, onboarded);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        store(QStringLiteral("ui_language"), uiLanguage);
        store(QStringLiteral("hasCompletedOnboarding"), onboarded);

        // Reads the defaults written just above, so the two store() calls must come first.
        const AppLanguage language = LanguageManager::resolveInitialLanguage(*UserDefaults::open(), QLocale(locale));
        QCOMPARE(language.rawValue(), expected);

        LanguageManager manager(QLocale(locale), workspace);
        QCOMPARE(manager.current().rawValue(), expected);
    }

    // The list stored by the previous process picks this one's table; every start
    // then rewrites it with the resolved language.
    void startUsesAndRewritesTheStoredList_data()
    {
        // storedList is the list left by the previous process, uiLanguage is the stored choice (an
        // empty string means unset), shown is the table this process must use, and written is the
        // list expected after start.
        QTest::addColumn<QVariant>("storedList");
        QTest::addColumn<QString>("uiLanguage");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("written");

        // Traced rows: with no list, the ko_KR locale shows "ko" and writes "ko". If the list
        // names ko but "en" is stored, the process shows "ko" now and writes "en" for the next
        // start. An unsupported de/fr list shows "en" and writes the locale's "ko".
        QTest::newRow("no list: system language") << QVariant() << ""
                                                  << "ko"
                                                  << "ko";
        QTest::newRow("list names ko") << QVariant(QStringList{QStringLiteral("ko")}) << QStringLiteral("en")
                                       << QStringLiteral("ko") << QStringLiteral("en");
        QTest::newRow("list names en") << QVariant(QStringList{QStringLiteral("en")}) << QStringLiteral("ko")
                                       << QStringLiteral("en") << QStringLiteral("ko");
        QTest::newRow("same language") << QVariant(QStringList{QStringLiteral("en")}) << QStringLiteral("en")
                                       << QStringLiteral("en") << QStringLiteral("en");
        QTest::newRow("unsupported list") << QVariant(QStringList{QStringLiteral("de"), QStringLiteral("fr")})
                                          << QStringLiteral("") << QStringLiteral("en") << QStringLiteral("ko");
    }

    void startUsesAndRewritesTheStoredList()
    {
        QFETCH(QVariant, storedList);
        QFETCH(QString, uiLanguage);
        QFETCH(QString, shown);
        QFETCH(QString, written);
        store(QStringLiteral("AppleLanguages"), storedList);
        store(QStringLiteral("ui_language"), uiLanguage.isEmpty() ? QVariant() : QVariant(uiLanguage));

        // Every row uses a ko_KR locale, so "ko" is what the locale alone resolves to.
        LanguageManager manager(QLocale(QStringLiteral("ko_KR")), workspace);

        QCOMPARE(manager.processLocalization(), shown);
        // An unqualified lookup must equal a lookup in the shown language, so the process-wide
        // table follows processLocalization.
        QCOMPARE(StringTables::localized("menu.quit"), StringTables::localized("menu.quit", shown));
        QCOMPARE(storedLanguages(), QStringList{written});
        // Rewriting the list at start never asks for a relaunch.
        QCOMPARE(workspace.relaunchCount, 0);
    }

    // Both calls emit currentChanged once, store "ui_language" and a one-item "AppleLanguages"
    // list, and add one relaunch. The first call does all this even though en_US already resolves
    // to English.
    void setLanguageStoresNotifiesAndRelaunches()
    {
        // en_US with nothing stored resolves to English, so the first setLanguage chooses the
        // language already current.
        LanguageManager manager(QLocale(QStringLiteral("en_US")), workspace);
        QSignalSpy changed(&manager, &LanguageManager::currentChanged);
        QCOMPARE(changed.count(), 0);

        manager.setLanguage(AppLanguage::English);

        QCOMPARE(changed.count(), 1);
        QVERIFY(manager.current() == AppLanguage::English);
        QCOMPARE(stored(QStringLiteral("ui_language")).toString(), QStringLiteral("en"));
        QCOMPARE(storedLanguages(), QStringList{QStringLiteral("en")});
        QCOMPARE(workspace.relaunchCount, 1);

        manager.setLanguage(AppLanguage::Korean);
        QCOMPARE(changed.count(), 2);
        QVERIFY(manager.current() == AppLanguage::Korean);
        QCOMPARE(stored(QStringLiteral("ui_language")).toString(), QStringLiteral("ko"));
        QCOMPARE(storedLanguages(), QStringList{QStringLiteral("ko")});
        QCOMPARE(workspace.relaunchCount, 2);
    }

    // "AppleLanguages" is preset to en, so the process already shows English. Choosing "en" needs
    // no relaunch, while choosing "ko" needs exactly one.
    void commitFromOnboarding_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("relaunches");

        QTest::newRow("language already shown") << "en" << 0;
        QTest::newRow("other language") << "ko" << 1;
    }

    void commitFromOnboarding()
    {
        QFETCH(QString, chosen);
        QFETCH(int, relaunches);
        store(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("en")});
        LanguageManager manager(QLocale(QStringLiteral("en_US")), workspace);
        QSignalSpy changed(&manager, &LanguageManager::currentChanged);

        // The rows pass only "en" and "ko", so fromRawValue has a value to dereference.
        manager.commitFromOnboarding(*AppLanguage::fromRawValue(chosen));

        // The signal fires once even when the chosen language needs no relaunch.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.current().rawValue(), chosen);
        QCOMPARE(stored(QStringLiteral("ui_language")).toString(), chosen);
        QCOMPARE(storedLanguages(), QStringList{chosen});
        QCOMPARE(workspace.relaunchCount, relaunches);
    }

    // A real switch: the new instance shows the new language, the old one ends.
    void relaunchStartsANewInstanceAndEndsThisOne()
    {
        // The directory and its log are removed when the test returns.
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("probe.log"));
        runProbe(logPath, {});

        // Expects three lines: the first instance's line, the relaunched instance's line and
        // "exited". Polling waits for the new instance, which may write its line after the probe
        // process itself has finished.
        QTRY_COMPARE(probeLog(logPath).size(), 3);
        const QStringList log = probeLog(logPath);
        // Each instance writes two space-separated fields; the second field is the language it
        // shows.
        const QStringList first = log.at(0).split(QLatin1Char(' '));
        QCOMPARE(first.value(1), QStringLiteral("en"));
        QVERIFY(log.contains(QStringLiteral("exited")));
        // The new instance's line and the old one's "exited" may come in either order, so
        // whichever of the two later lines is not "exited" is taken.
        const QString relaunched = log.at(1) == QStringLiteral("exited") ? log.at(2) : log.at(1);
        const QStringList second = relaunched.split(QLatin1Char(' '));
        // The first field must differ between the lines, showing they came from two different
        // instances.
        QVERIFY(second.value(0) != first.value(0));
        QCOMPARE(second.value(1), QStringLiteral("ko"));
        // The probe and this test read the same defaults, so the switch to Korean is visible here.
        QCOMPARE(stored(QStringLiteral("ui_language")).toString(), QStringLiteral("ko"));
    }

    void failedRelaunchStillEndsThisInstance()
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("probe.log"));
        // The extra argument is a program path that does not exist in the temporary directory, so
        // the relaunch cannot start anything.
        runProbe(logPath, {dir.filePath(QStringLiteral("missing-program"))});

        const QStringList log = probeLog(logPath);
        // Two lines only: the first instance's line and "exited", with no line from a new
        // instance.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.last(), QStringLiteral("exited"));
        // The choice stays stored even though the relaunch failed.
        QCOMPARE(stored(QStringLiteral("ui_language")).toString(), QStringLiteral("ko"));
    }
};

// Uses QCoreApplication only, since no test here needs widgets.
QTEST_GUILESS_MAIN(TestLanguageManager)
#include "tst_LanguageManager.moc"
