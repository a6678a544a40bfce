#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One turn of a conversation. Only `text` changes after creation.
struct ChatMessage
{
    enum class Role { User, Assistant };

    QUuid id;
    Role role;
    QString text;
    QDateTime timestamp;

    // A fresh random id and the current time.
    static ChatMessage make(Role role, const QString &text);
};
