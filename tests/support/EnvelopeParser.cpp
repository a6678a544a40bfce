/*
 * Parses newline-separated envelope data: a JSON header line, then items that each start with a
 * JSON header line followed by a payload. An item with a "length" field takes exactly that many
 * bytes and one optional newline after them; without it the payload runs to the next newline or
 * the end. Any malformed line or out-of-range length rejects the whole input.
 */
#include "EnvelopeParser.h"

#include <QJsonDocument>

namespace {

// Only a JSON object counts; arrays, scalars or parse errors give nothing.
std::optional<QJsonObject> objectFrom(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<Envelope> EnvelopeParser::parse(const QByteArray &data)
{
    qsizetype lineEnd = data.indexOf('\n');
    const auto header = objectFrom(data.left(lineEnd < 0 ? data.size() : lineEnd));
    if (!header)
        return std::nullopt;
    Envelope envelope{*header, {}};
    qsizetype position = lineEnd < 0 ? data.size() : lineEnd + 1;
    while (position < data.size()) {
        lineEnd = data.indexOf('\n', position);
        // An item header must end with a newline, so trailing bytes without one reject the
        // envelope.
        if (lineEnd < 0)
            return std::nullopt;
        auto itemHeader = objectFrom(data.mid(position, lineEnd - position));
        if (!itemHeader)
            return std::nullopt;
        position = lineEnd + 1;
        Envelope::Item item{*itemHeader, {}};
        if (itemHeader->contains(QStringLiteral("length"))) {
            const qint64 length = itemHeader->value(QStringLiteral("length")).toInteger(-1);
            // Compared with what is left, so a huge length cannot overflow the sum.
            if (length < 0 || length > data.size() - position)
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
