#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One run of the application as the crash-reporting service counts it. The open
// session is kept on disk so that a run that ends without a clean exit is found by
// the next one; its id, start and attributes never change between updates.
struct CrashSession
{
    enum class Status { Ok, Exited, Crashed, Abnormal };

    QString sid; // UUID
    QDateTime started;
    QString release;
    QString environment;
    int errors = 0;

    static CrashSession begin(const QString &release, const QString &environment);

    // A session update item's payload. `duration` in seconds, left out when unknown.
    QJsonObject update(Status status, bool init, const QDateTime &timestamp, std::optional<double> duration) const;

    QByteArray toStored() const;
    static std::optional<CrashSession> fromStored(const QByteArray &data);

    static QString statusName(Status status);
    static QString isoTimestamp(const QDateTime &time);
};
