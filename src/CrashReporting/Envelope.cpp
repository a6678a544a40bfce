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
        itemHeader.insert(QStringLiteral("length"), item.payload.size());
        data += compact(itemHeader) + '\n' + item.payload + '\n';
    }
    return data;
}

namespace {

std::optional<QJsonObject> objectFrom(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<Envelope> Envelope::parse(const QByteArray &data)
{
    qsizetype lineEnd = data.indexOf('\n');
    const auto header = objectFrom(data.left(lineEnd < 0 ? data.size() : lineEnd));
    if (!header)
        return std::nullopt;
    Envelope envelope{*header, {}};
    qsizetype position = lineEnd < 0 ? data.size() : lineEnd + 1;
    while (position < data.size()) {
        lineEnd = data.indexOf('\n', position);
        if (lineEnd < 0)
            return std::nullopt;
        auto itemHeader = objectFrom(data.mid(position, lineEnd - position));
        if (!itemHeader)
            return std::nullopt;
        position = lineEnd + 1;
        Envelope::Item item{*itemHeader, {}};
        if (itemHeader->contains(QStringLiteral("length"))) {
            const qint64 length = itemHeader->value(QStringLiteral("length")).toInteger(-1);
            if (length < 0 || position + length > data.size())
                return std::nullopt;
            item.payload = data.mid(position, length);
            position += length;
            if (position < data.size() && data.at(position) == '\n')
                ++position;
        } else {
            const qsizetype payloadEnd = data.indexOf('\n', position);
            const qsizetype end = payloadEnd < 0 ? data.size() : payloadEnd;
            item.payload = data.mid(position, end - position);
            position = end + 1;
        }
        envelope.items.append(item);
    }
    return envelope;
}

QByteArray Envelope::withHeader(const QByteArray &data, const QJsonObject &header)
{
    const qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd < 0)
        return {};
    return compact(header) + data.mid(lineEnd);
}
