#include "Dsn.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Keys are hexadecimal in practice; any letter or digit is accepted.
bool isKey(const QString &text)
{
    static const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]+$"));
    return alphanumeric.match(text).hasMatch();
}

} // namespace

std::optional<Dsn> Dsn::parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    if (url.userName().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;

    // As written: decoding could smuggle line breaks or separators into the endpoint.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (lastSlash < 0)
        return std::nullopt;
    const QString projectId = path.mid(lastSlash + 1);
    if (projectId.isEmpty())
        return std::nullopt;

    // The key and secret go into a header: only their own alphabet, never an escape.
    const QString publicKey = url.userName(QUrl::FullyEncoded);
    const QString secret = url.password(QUrl::FullyEncoded);
    if (!isKey(publicKey) || (!secret.isEmpty() && !isKey(secret)))
        return std::nullopt;

    Dsn dsn;
    dsn.scheme = url.scheme();
    dsn.publicKey = publicKey;
    dsn.secret = secret;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']'; // IPv6 literal
    dsn.host = url.port() >= 0 ? QStringLiteral("%1:%2").arg(host).arg(url.port()) : host;
    dsn.path = path.left(lastSlash);
    dsn.projectId = projectId;
    return dsn;
}

QString Dsn::envelopeEndpoint() const
{
    return QStringLiteral("%1://%2%3/api/%4/envelope/").arg(scheme, host, path, projectId);
}

QByteArray Dsn::authHeader(const QString &client) const
{
    QString value = QStringLiteral("Sentry sentry_version=7, sentry_client=%1, sentry_key=%2").arg(client, publicKey);
    if (!secret.isEmpty())
        value += QStringLiteral(", sentry_secret=%1").arg(secret);
    return value.toUtf8();
}
