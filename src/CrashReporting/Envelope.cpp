/*
 * Writes envelopes in the line framing, and rewrites the header line of stored ones without
 * touching their items.
 */
#include "Envelope.h"

#include <QJsonDocument>

QByteArray Envelope::compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray Envelope::serialize() const
{
    QByteArray data = compact(header) + '\n';
    for (const Envelope::Item &item : items) {
        QJsonObject itemHeader = item.header;
        // The length is set on a copy and replaces any length already there: a payload "{}" gets
        // "length":2.
        itemHeader.insert(QStringLiteral("length"), item.payload.size());
        data += compact(itemHeader) + '\n' + item.payload + '\n';
    }
    return data;
}

QByteArray Envelope::withHeader(const QByteArray &data, const QJsonObject &header)
{
    const qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd < 0)
        return {};
    // mid(lineEnd) keeps the newline, so the new header line joins the untouched items.
    return compact(header) + data.mid(lineEnd);
}
