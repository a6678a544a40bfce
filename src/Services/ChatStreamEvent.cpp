/*
 * Turns one line of the chat stream into an event. Lines without the "data: " prefix are ignored,
 * and the payload "[DONE]" ends the answer. Any other payload is read as a JSON object whose
 * "type" selects a text delta or an error, and every other case becomes Ignored.
 */
#include "ChatStreamEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr std::string_view dataPrefix = "data: ";

QJsonObject objectOf(std::string_view payload)
{
    QJsonParseError error;
    // The parse error is not inspected: a broken payload simply yields an empty object, which has
    // no "type" and so ends as Ignored.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), qsizetype(payload.size())), &error);
    return document.object(); // empty for broken JSON and for non-objects
}

} // namespace

ChatStreamEvent ChatStreamEvent::fromLine(std::string_view line)
{
    if (!isDataLine(line))
        return {};
    // Everything after the six-character prefix, e.g. "data: [DONE]" gives "[DONE]".
    const std::string_view payload = line.substr(dataPrefix.size());
    if (payload == "[DONE]")
        return {Kind::Done, {}};
    const QJsonObject event = objectOf(payload);
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type.toString() == QLatin1String("content_block_delta")) {
        const QJsonValue text = event.value(QLatin1String("delta")).toObject().value(QLatin1String("text"));
        // A delta whose "text" is missing or not a string falls through to Ignored rather than
        // becoming an empty Delta.
        if (text.isString())
            return {Kind::Delta, text.toString()};
    } else if (type.toString() == QLatin1String("error")) {
        const QJsonValue errorType = event.value(QLatin1String("error")).toObject().value(QLatin1String("type"));
        return {Kind::Error, errorType.isString() ? errorType.toString() : QStringLiteral("unknown")};
    }
    return {};
}

bool ChatStreamEvent::isDataLine(std::string_view line)
{
    // substr clamps to the line's length, so "data:" (five characters) compares unequal and is not
    // a data line.
    return line.substr(0, dataPrefix.size()) == dataPrefix;
}
