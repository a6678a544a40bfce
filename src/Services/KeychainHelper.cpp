/*
 * Saves, loads and removes named byte records in the user defaults, each under "keychain_" plus
 * its name. The settings are opened anew for every call.
 */
#include "KeychainHelper.h"

#include "Infrastructure/UserDefaults.h"

namespace {

QString keyFor(const QString &name)
{
    return QStringLiteral("keychain_") + name;
}

} // namespace

namespace KeychainHelper {

void save(const QString &name, const QByteArray &data)
{
    UserDefaults::open()->setValue(keyFor(name), data);
}

std::optional<QByteArray> load(const QString &name)
{
    const QVariant value = UserDefaults::open()->value(keyFor(name));
    // A missing key yields an invalid variant and fails this check too.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void remove(const QString &name)
{
    UserDefaults::open()->remove(keyFor(name));
}

} // namespace KeychainHelper
