/*
 * Builds, stores and restores the session record. begin() starts a fresh one, and update() renders
 * it as a status-update payload for an envelope. toStored() and fromStored() round-trip the fields
 * that stay fixed while the run lasts, so the next start can rebuild a session left open and
 * report how it ended.
 */
#include "CrashSession.h"

#include <QJsonDocument>
#include <QUuid>

CrashSession CrashSession::begin(const QString &release, const QString &environment)
{
    CrashSession session;
    // Each run gets a new random id; WithoutBraces gives the bare hyphenated form.
    session.sid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // errors keeps the struct default of 0.
    session.started = QDateTime::currentDateTimeUtc();
    session.release = release;
    session.environment = environment;
    return session;
}

QString CrashSession::statusName(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::Exited:
        return QStringLiteral("exited");
    case Status::Crashed:
        return QStringLiteral("crashed");
    case Status::Abnormal:
        return QStringLiteral("abnormal");
    }
    // This is reached only for a value outside the enumerators, which then becomes an empty status
    // string.
    return {};
}

QString CrashSession::isoTimestamp(const QDateTime &time)
{
    // The time is converted to UTC first, so the text carries milliseconds and a "Z" suffix
    // whatever zone the QDateTime was in.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject CrashSession::update(Status status, bool init, const QDateTime &timestamp,
                                 std::optional<double> duration) const
{
    QJsonObject payload{
        {QStringLiteral("sid"), sid},
        {QStringLiteral("init"), init},
        {QStringLiteral("started"), isoTimestamp(started)},
        {QStringLiteral("timestamp"), isoTimestamp(timestamp)},
        {QStringLiteral("status"), statusName(status)},
        {QStringLiteral("errors"), errors},
        {QStringLiteral("attrs"),
         QJsonObject{{QStringLiteral("release"), release}, {QStringLiteral("environment"), environment}}},
    };
    // When the duration is unknown the key is left out rather than sent as zero.
    if (duration)
        payload.insert(QStringLiteral("duration"), *duration);
    return payload;
}

QByteArray CrashSession::toStored() const
{
    // Status, timestamp and duration are not kept, because they belong to the update sent when the
    // session is settled.
    const QJsonObject stored{
        {QStringLiteral("sid"), sid},         {QStringLiteral("started"), isoTimestamp(started)},
        {QStringLiteral("release"), release}, {QStringLiteral("environment"), environment},
        {QStringLiteral("errors"), errors},
    };
    return QJsonDocument(stored).toJson(QJsonDocument::Compact);
}

std::optional<CrashSession> CrashSession::fromStored(const QByteArray &data)
{
    // Unparseable or non-object data gives an empty object, so every field reads empty and the
    // check below rejects it.
    const QJsonObject stored = QJsonDocument::fromJson(data).object();
    CrashSession session;
    session.sid = stored.value(QStringLiteral("sid")).toString();
    session.started = QDateTime::fromString(stored.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    session.release = stored.value(QStringLiteral("release")).toString();
    session.environment = stored.value(QStringLiteral("environment")).toString();
    // A missing count reads as 0.
    session.errors = stored.value(QStringLiteral("errors")).toInt();
    // The environment may come back empty; only the id, the start time and the release are
    // required.
    if (session.sid.isEmpty() || !session.started.isValid() || session.release.isEmpty())
        return std::nullopt;
    return session;
}
