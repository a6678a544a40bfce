#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Named byte records in the user defaults, under "keychain_" + name. Not secure
// storage: the bytes lie in the settings file as they are.
namespace KeychainHelper {

// Stores `data` under the record's key, replacing what was there.
void save(const QString &name, const QByteArray &data);
// The record's bytes; none when absent or when the stored value is not bytes.
std::optional<QByteArray> load(const QString &name);
void remove(const QString &name);

} // namespace KeychainHelper
