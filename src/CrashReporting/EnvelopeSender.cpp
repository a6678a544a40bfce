/*
 * Delivers the envelope files waiting in one folder and keeps a back-off that lasts across runs.
 * sendPending() first checks a "retry-after" file in that folder, then walks the envelope files in
 * name order and hands each one to send(). send() stamps a fresh sent_at into the header, POSTs
 * the envelope and sorts the answer into an outcome. That outcome decides whether the file is
 * deleted, kept, or the walk stops. A 429 writes its deadline into the retry-after file, so later
 * runs skip sending until that time has passed.
 */
#include "EnvelopeSender.h"

#include "Envelope.h"
#include "Infrastructure/HttpClient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

constexpr qint64 defaultRetryAfterSeconds = 60;

QDateTime retryAfterTime(const QByteArray &value)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool isNumber = false;
    // In the delta-seconds form, "120" gives now + 120 s; a negative count is clamped, so "-5"
    // gives now.
    const qint64 seconds = value.trimmed().toLongLong(&isNumber);
    if (isNumber)
        return now.addSecs(std::max<qint64>(seconds, 0));
    // An HTTP date ends in "GMT", which Qt's RFC 2822 parser wants as "+0000".
    QString httpDate = QString::fromLatin1(value.trimmed());
    if (httpDate.endsWith(QLatin1String(" GMT")))
        httpDate = httpDate.chopped(4) + QLatin1String(" +0000");
    const QDateTime date = QDateTime::fromString(httpDate, Qt::RFC2822Date);
    // An empty value (no header at all) or one that neither form accepts falls back to now + 60 s.
    return date.isValid() ? date : now.addSecs(defaultRetryAfterSeconds);
}

} // namespace

EnvelopeSender::EnvelopeSender(Dsn dsn, QString client, QString directory)
    : m_dsn(std::move(dsn))
    , m_client(std::move(client))
    , m_directory(std::move(directory))
{
}

QString EnvelopeSender::retryAfterFile() const
{
    return QDir(m_directory).filePath(QStringLiteral("retry-after"));
}

bool EnvelopeSender::rateLimited() const
{
    QFile file(retryAfterFile());
    // No file means no back-off, and unreadable or invalid content also counts as not limited.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QDateTime until = QDateTime::fromString(QString::fromLatin1(file.readAll()), Qt::ISODateWithMs);
    return until.isValid() && QDateTime::currentDateTimeUtc() < until;
}

void EnvelopeSender::rememberRetryAfter(const QByteArray &retryAfter) const
{
    // QSaveFile writes a temporary file and replaces the old deadline only on commit, so a failed
    // write leaves the previous deadline in place.
    QSaveFile file(retryAfterFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(retryAfterTime(retryAfter).toUTC().toString(Qt::ISODateWithMs).toLatin1());
        file.commit();
    }
}

void EnvelopeSender::sendPending(CancellationToken *token) const
{
    if (rateLimited())
        return;
    const QDir directory(m_directory);
    const QStringList names = directory.entryList({u'*' + pendingSuffix()}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // The token is checked between files; a cancel during a transfer comes out as
        // CancelledError, which send() turns into Unreachable.
        if (token && token->isCancelled())
            return;
        QFile file(directory.filePath(name));
        // A file that cannot be opened is skipped and kept for a later run.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray envelope = file.readAll();
        file.close();
        switch (send(envelope, token)) {
        case Outcome::Delivered:
        case Outcome::Refused:
            file.remove();
            break;
        case Outcome::RateLimited:
        case Outcome::Unreachable:
            // The current file and every one after it stay on disk for the next start.
            return;
        }
    }
}

EnvelopeSender::Outcome EnvelopeSender::send(const QByteArray &envelope, CancellationToken *token) const
{
    const qsizetype lineEnd = envelope.indexOf('\n');
    QJsonObject header = QJsonDocument::fromJson(envelope.left(lineEnd)).object();
    // A missing header line, or a header that is not a JSON object, counts as refused, so the file
    // is deleted rather than kept.
    if (lineEnd < 0 || header.isEmpty())
        return Outcome::Refused; // unreadable, as a crash cut short may leave it
    // The time is set at each attempt, so a resent envelope carries its own send time.
    header.insert(QStringLiteral("sent_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));

    HttpRequest request;
    request.method = "POST";
    request.url = m_dsn.envelopeEndpoint();
    request.headers = {
        {"Content-Type", "application/x-sentry-envelope"},
        {"User-Agent", m_client.toUtf8()},
        {"X-Sentry-Auth", m_dsn.authHeader(m_client)},
    };
    request.body = Envelope::withHeader(envelope, header);
    // This limits the silence between received bytes, not the whole upload.
    request.idleTimeout = std::chrono::seconds(15);
    HttpResponse response;
    try {
        response = HttpClient::send(request, token);
    } catch (const std::exception &) {
        // Any std::exception lands here, CancelledError included; the envelope stays pending.
        return Outcome::Unreachable;
    }
    if (response.status >= 200 && response.status < 300)
        return Outcome::Delivered;
    if (response.status == 429) {
        const auto retryAfter = response.headers.find("retry-after");
        // The lookup uses the lower-cased name that HttpClient stores; without the header,
        // retryAfterTime applies its default of 60 s.
        rememberRetryAfter(retryAfter == response.headers.end() ? QByteArray() : retryAfter->second);
        return Outcome::RateLimited;
    }
    // Any other status leads to the file being deleted.
    return Outcome::Refused;
}
