/*
 * Builds conversation turns stamped with a new random id and the local current time.
 */
#include "ChatMessage.h"

ChatMessage ChatMessage::make(Role role, const QString &text)
{
    return ChatMessage{QUuid::createUuid(), role, text, QDateTime::currentDateTime()};
}
