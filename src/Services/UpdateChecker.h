#pragma once

#include "Infrastructure/SettingsKeys.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Tells the user when a newer release exists. At launch, at most once in 24 hours, it
// fetches the version manifest from the maker's web host; a newer version is recorded
// together with its release page, which the tray menu offers to open. Every failure is
// silent and leaves no trace, so the next launch checks again.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString latestVersion READ latestVersionText NOTIFY updateAvailableChanged)

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    static UpdateChecker &shared();

    // `runningVersion` empty counts as "0.0.0". `openUrl` defaults to the desktop's browser.
    explicit UpdateChecker(QUrl versionUrl = defaultVersionUrl(), QString runningVersion = defaultRunningVersion(),
                           UrlOpener openUrl = {}, QObject *parent = nullptr);

    static QUrl defaultVersionUrl();
    static QString defaultRunningVersion();

    // Main thread. Starts a background check when the last successful one is 24 hours
    // old or more (or there was none); returns at once.
    void checkIfNeeded();
    // Opens the release page in the browser when an update is known.
    void openReleasePage() const;

    // The update fields change together, once, on the main thread.
    bool updateAvailable() const { return m_updateAvailable; }
    std::optional<QString> latestVersion() const { return m_latestVersion; }
    QString latestVersionText() const { return m_latestVersion.value_or(QString()); }
    std::optional<QUrl> releaseURL() const { return m_releaseURL; }
    std::optional<QUrl> downloadURL() const { return m_downloadURL; }

    // Whether `candidate` names a later version than `reference`: dot-separated decimal
    // numbers compared position by position, missing positions counting as 0; pieces
    // that are not numbers are skipped.
    static bool compareVersions(const QString &candidate, const QString &reference);

signals:
    // The update fields were set (at most once per run).
    void updateAvailableChanged();
    // A background check ended, whatever its outcome.
    void checkFinished();

private:
    struct Outcome
    {
        QString availableVersion;
        QUrl releaseURL;
        std::optional<QUrl> downloadURL;
    };

    static std::optional<Outcome> fetch(const QUrl &versionUrl);
    void apply(const std::optional<Outcome> &outcome);

    const QUrl m_versionURL;
    const QString m_runningVersion;
    const UrlOpener m_openUrl;
    const QString m_lastCheckKey = SettingsKeys::lastUpdateCheckDate();
    static constexpr double checkIntervalHours = 24;

    bool m_updateAvailable = false;
    std::optional<QString> m_latestVersion;
    std::optional<QUrl> m_releaseURL;
    std::optional<QUrl> m_downloadURL;
};
