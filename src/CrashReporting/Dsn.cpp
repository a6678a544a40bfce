#include "Dsn.h"

#include <QUrl>

std::optional<Dsn> Dsn::parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    if (url.userName().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;

    QString path = url.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (lastSlash < 0)
        return std::nullopt;
    const QString projectId = path.mid(lastSlash + 1);
    if (projectId.isEmpty())
        return std::nullopt;

    Dsn dsn;
    dsn.scheme = url.scheme();
    dsn.publicKey = url.userName();
    dsn.secret = url.password();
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
