/*
 * Reads and sets the session's accessibility switch through the standard D-Bus Properties
 * interface of the accessibility bus service on the session bus. Both calls share one helper that
 * names the interface and property and appends a value when setting.
 */
#include "AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

QDBusMessage statusCall(const QString &method, QVariantList extra = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    // For Set, `extra` holds the new value wrapped as a variant, giving the arguments (interface,
    // property, value).
    call.setArguments(QVariantList{QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")} + extra);
    return QDBusConnection::sessionBus().call(call);
}

} // namespace

namespace AccessibilityBus {

std::optional<bool> isEnabled()
{
    const QDBusMessage reply = statusCall(QStringLiteral("Get"));
    // An error reply, as when no accessibility bus service exists, gives none.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The property comes back wrapped in a D-Bus variant, unwrapped here to the boolean.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void setEnabled(bool enabled)
{
    statusCall(QStringLiteral("Set"), {QVariant::fromValue(QDBusVariant(enabled))});
}

} // namespace AccessibilityBus
