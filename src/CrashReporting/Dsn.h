#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A crash-reporting project address:
// {scheme}://{public_key}[:{secret}]@{host}{path}/{project_id}
struct Dsn
{
    QString scheme;
    QString publicKey;
    QString secret; // deprecated, usually empty
    QString host;   // with ":port" when the address names one
    QString path;   // prefix before the project id, "" or "/something"
    QString projectId;

    static std::optional<Dsn> parse(const QString &text);

    // {scheme}://{host}{path}/api/{project_id}/envelope/
    QString envelopeEndpoint() const;
    // The X-Sentry-Auth value for a client named `client` ("name/version").
    QByteArray authHeader(const QString &client) const;
};
