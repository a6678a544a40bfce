#include "UpdateChecker.h"

#include "Infrastructure/AppConfig.h"
#include "Infrastructure/HttpClient.h"
#include "Infrastructure/Shutdown.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/Workspace.h"
#include "VersionInfo.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Lower-case "v" is trimmed from both ends ("v1.2.0" -> "1.2.0"); "V" stays.
QString trimmedVersion(const QString &version)
{
    qsizetype begin = 0;
    qsizetype end = version.size();
    while (begin < end && version.at(begin) == u'v')
        ++begin;
    while (end > begin && version.at(end - 1) == u'v')
        --end;
    return version.mid(begin, end - begin);
}

// A release address must be https on exactly the manifest's host.
std::optional<QUrl> trustedUrl(const QString &text, const QString &host)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || url.host() != host)
        return std::nullopt;
    return url;
}

// A manifest is a few hundred bytes; anything near this is not one.
constexpr qsizetype maxManifestBytes = 1 << 20;
constexpr int maxRedirects = 5;

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The manifest is only ever fetched over https from the maker's host.
bool isManifestOrigin(const QUrl &url, const QUrl &versionUrl)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.host() == versionUrl.host()
        && url.port(443) == versionUrl.port(443);
}

// One GET. Only the body of a 200 answer is read, and at most maxManifestBytes of it:
// none when it is longer. Transport failures throw.
std::optional<HttpResponse> get(const QUrl &url)
{
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    HttpResponse response;
    bool tooLong = false;
    response.status = HttpClient::stream(
        request,
        [&](long status, const HttpHeaders &headers) {
            response.headers = headers;
            return status == 200;
        },
        [&](const char *data, size_t size) {
            tooLong = qsizetype(size) > maxManifestBytes - response.body.size();
            if (!tooLong)
                response.body.append(data, qsizetype(size));
            return !tooLong;
        },
        // Nothing to wait for once the application quits.
        Shutdown::token().get());
    if (tooLong)
        return std::nullopt;
    return response;
}

// Follows a few redirects, each only to https on the maker's host.
std::optional<HttpResponse> fetchManifest(const QUrl &versionUrl)
{
    QUrl url = versionUrl;
    for (int redirects = 0; isManifestOrigin(url, versionUrl); ++redirects) {
        std::optional<HttpResponse> response = get(url);
        if (!response || !isRedirect(response->status))
            return response;
        const auto location = response->headers.find("location");
        if (redirects == maxRedirects || location == response->headers.end())
            return std::nullopt;
        url = url.resolved(QUrl(QString::fromUtf8(location->second), QUrl::StrictMode));
    }
    return std::nullopt;
}

QList<qint64> versionNumbers(const QString &version)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint64> numbers;
    for (const QString &piece : version.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok && decimal.match(piece).hasMatch())
            numbers.append(number);
    }
    return numbers;
}

} // namespace

UpdateChecker &UpdateChecker::shared()
{
    static UpdateChecker *instance = new UpdateChecker;
    return *instance;
}

UpdateChecker::UpdateChecker(QUrl versionUrl, QString runningVersion, UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_versionURL(std::move(versionUrl))
    , m_runningVersion(runningVersion.isEmpty() ? QStringLiteral("0.0.0") : std::move(runningVersion))
    , m_openUrl(openUrl ? std::move(openUrl)
                        : UrlOpener([](const QUrl &url) { return Workspace::shared().openUrl(url); }))
{
}

QUrl UpdateChecker::defaultVersionUrl()
{
    // Always https, whatever scheme the configured origin names.
    QUrl url(AppConfig::webHost() + QStringLiteral("/version.json"));
    url.setScheme(QStringLiteral("https"));
    return url;
}

QString UpdateChecker::defaultRunningVersion()
{
    return AppConfig::appVersion();
}

void UpdateChecker::checkIfNeeded()
{
    // A missing value, or one that is not a date, counts as the distant past.
    const QVariant stored = UserDefaults::open()->value(m_lastCheckKey);
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid()) {
        const double hoursSince = double(stored.toDateTime().msecsTo(QDateTime::currentDateTimeUtc())) / 3'600'000.0;
        if (hoursSince < checkIntervalHours)
            return;
    }

    // The watcher belongs to this object: a result arriving after it is gone is dropped.
    auto *watcher = new QFutureWatcher<std::optional<Outcome>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        apply(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &UpdateChecker::fetch, m_versionURL));
}

std::optional<UpdateChecker::Outcome> UpdateChecker::fetch(const QUrl &versionUrl)
{
    std::optional<HttpResponse> response;
    try {
        response = fetchManifest(versionUrl);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!response || response->status != 200)
        return std::nullopt;
    const std::optional<VersionInfo> info = VersionInfo::decode(response->body);
    if (!info)
        return std::nullopt;
    const std::optional<QUrl> releaseURL = trustedUrl(info->releaseURL, versionUrl.host());
    if (!releaseURL)
        return std::nullopt;
    return Outcome{trimmedVersion(info->version), *releaseURL, trustedUrl(info->downloadURL, versionUrl.host())};
}

void UpdateChecker::apply(const std::optional<Outcome> &outcome)
{
    if (outcome) {
        UserDefaults::open()->setValue(m_lastCheckKey, QDateTime::currentDateTimeUtc());
        if (compareVersions(outcome->availableVersion, m_runningVersion)) {
            m_updateAvailable = true;
            m_latestVersion = outcome->availableVersion;
            m_releaseURL = outcome->releaseURL;
            m_downloadURL = outcome->downloadURL;
            emit updateAvailableChanged();
        }
    }
    emit checkFinished();
}

void UpdateChecker::openReleasePage() const
{
    if (m_releaseURL)
        m_openUrl(*m_releaseURL);
}

bool UpdateChecker::compareVersions(const QString &candidate, const QString &reference)
{
    const QList<qint64> a = versionNumbers(candidate);
    const QList<qint64> b = versionNumbers(reference);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a.at(i) : 0;
        const qint64 right = i < b.size() ? b.at(i) : 0;
        if (left != right)
            return left > right;
    }
    return false;
}
