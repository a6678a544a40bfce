#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The real `vantel` executable run in the headless desktop against a backend, with
// its own settings folder. Its log (standard error, all "com.vantel.app" categories
// including debug and private values) is kept for the test to read.
class AppUnderTest
{
public:
    // `backendUrl` and `caFile` name the HTTPS backend (also the manifest's host).
    AppUnderTest(QString backendUrl, QString caFile);
    ~AppUnderTest();
    // One past its onboarding, in English: where most tests of a running app start.
    static std::unique_ptr<AppUnderTest> onboarded(QString backendUrl, QString caFile);

    // Writes "hasCompletedOnboarding" (and the language, when given) before the start.
    void presetSettings(bool completedOnboarding, const QString &language = {});
    QString settingsFile() const;
    QString configHome() const { return m_config.path(); }

    // Sets a variable of the app's environment for the next start.
    void setEnvironment(const QString &name, const QString &value);
    // Starts the app and waits until its shortcut is registered, or until its log
    // holds `readyFragment` when one is given.
    bool start(const QString &readyFragment = {});
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    // Whether a window of the app larger than its tray icon shows: the popup.
    bool showsPopup() const;
    // Everything logged so far, by this process and any instance it relaunched.
    QString log() const;
    // The app's trace of each capture so far, in order:
    // "capture: path accessibility in 9.8 ms (...)".
    QStringList captureTraces() const;
    QString logFile() const;
    bool waitForLog(const QString &fragment, int timeoutMs = 15000, int occurrences = 1);
    // Processes of our executable running with this settings folder.
    QList<qint64> runningInstances() const;
    // Ends the instances the app relaunched (by their process ids).
    void stopRelaunched();

    // The built executables.
    static QString executable(const QString &name);

private:
    QString m_backendUrl;
    QString m_caFile;
    QTemporaryDir m_config;
    QProcess m_process;
    QProcessEnvironment m_environment;
};

// The fake backend as its own program (devbackend/), on a free port.
class FakeBackendProgram
{
public:
    // `arguments` go to the program after its folder and port file.
    explicit FakeBackendProgram(QStringList arguments = {});
    ~FakeBackendProgram();
    bool start();
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString caFile() const;

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
