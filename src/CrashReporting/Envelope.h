#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

// The crash-reporting transport format: a header line of compact JSON, then for each
// item a header line (with the payload's length in bytes) and the payload, each
// followed by "\n".
struct Envelope
{
    struct Item
    {
        QJsonObject header; // "type" and anything else; "length" is set when framing
        QByteArray payload;
    };

    QJsonObject header;
    QList<Item> items;

    QByteArray serialize() const;

    static QByteArray compact(const QJsonObject &object);
    // Replaces the header line of serialized `data` by `header`, keeping the items
    // byte for byte; empty when `data` has no header line.
    static QByteArray withHeader(const QByteArray &data, const QJsonObject &header);
};
