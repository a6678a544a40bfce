// One line of the chat function's event stream: the event agrees with a plain reading
// of the same JSON, and lines that are not data lines never mean anything.
#include "FuzzSupport.h"
#include "Services/ChatStreamEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const ChatStreamEvent event = ChatStreamEvent::fromLine(line);
    // Anything without the exact "data: " prefix, an empty line included, must come out as
    // Ignored.
    if (!line.starts_with("data: ")) {
        FUZZ_CHECK(event.kind == ChatStreamEvent::Kind::Ignored);
        return 0;
    }
    // The six characters of "data: " are dropped, so "data: [DONE]" leaves exactly "[DONE]".
    const std::string_view payload = line.substr(6);
    if (payload == "[DONE]") {
        FUZZ_CHECK(event.kind == ChatStreamEvent::Kind::Done);
        return 0;
    }
    // Payloads that are not JSON objects give an empty object here, whose empty type sends them to
    // the Ignored branch below.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(payload.data(), qsizetype(payload.size()))).object();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QJsonValue text = object.value(QStringLiteral("delta")).toObject().value(QStringLiteral("text"));
    // A delta whose text is missing or not a string is expected to be ignored, not turned into an
    // empty delta.
    if (type == QStringLiteral("content_block_delta") && text.isString()) {
        FUZZ_CHECK(event.kind == ChatStreamEvent::Kind::Delta);
        FUZZ_CHECK(event.text == text.toString());
    } else if (type == QStringLiteral("error")) {
        FUZZ_CHECK(event.kind == ChatStreamEvent::Kind::Error);
        const QJsonValue errorType = object.value(QStringLiteral("error")).toObject().value(QStringLiteral("type"));
        // An error without a string type must still give text, namely "unknown".
        FUZZ_CHECK(event.text == (errorType.isString() ? errorType.toString() : QStringLiteral("unknown")));
    } else {
        FUZZ_CHECK(event.kind == ChatStreamEvent::Kind::Ignored);
    }
    return 0;
}
