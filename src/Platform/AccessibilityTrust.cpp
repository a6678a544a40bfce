/*
 * Reads and sets the session's AT-SPI enabled flag through asynchronous D-Bus property calls to
 * the accessibility bus. Both public calls share one helper. The helper builds a Get or Set
 * message on the org.a11y.Status interface, sends it with a half-second limit and hands the reply
 * to a callback. Neither call waits for the reply.
 */
#include "AccessibilityTrust.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

// A bus that does not answer reads as "not trusted" after this long.
constexpr int callTimeoutMs = 500;

void callProperties(const QString &method, const QVariantList &arguments, QObject *context,
                    std::function<void(const QDBusMessage &)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    // Get and Set both begin with the interface and property names. Set appends the new value,
    // wrapped as a D-Bus variant.
    call.setArguments(QVariantList{QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")} + arguments);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, callTimeoutMs));
    // With a context, the callback is dropped if the context is destroyed before the reply
    // arrives. Without one, the watcher itself serves as the receiver.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context ? context : watcher,
                     [watcher, done = std::move(done)] {
                         if (done)
                             done(watcher->reply());
                     });
    // Without a receiver any more, the watcher goes when the answer comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

} // namespace

namespace AccessibilityTrust {

void queryTrusted(QObject *context, Answer done)
{
    callProperties(QStringLiteral("Get"), {}, context, [done = std::move(done)](const QDBusMessage &reply) {
        // Anything other than a normal reply carrying a value, such as an error or the time-out,
        // reads as false.
        done(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
             && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool());
    });
}

void grant(QObject *context, Answer done)
{
    callProperties(QStringLiteral("Set"), {QVariant::fromValue(QDBusVariant(true))}, context,
                   [done = std::move(done)](const QDBusMessage &reply) {
                       // Success means only that the bus sent a normal reply; the flag is not read
                       // back.
                       if (done)
                           done(reply.type() == QDBusMessage::ReplyMessage);
                   });
}

} // namespace AccessibilityTrust
