#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner; // 0700
constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;                     // 0600

// Creates the settings folder when missing, then narrows the folder and file to the user.
void keepPrivate(const QString &settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, ownerOnlyFolder);
    if (QFile::exists(settingsFile))
        QFile::setPermissions(settingsFile, ownerOnlyFile);
}

// Writes its changes when it goes, then narrows the modes again: QSettings replaces
// the file through a temporary one, and a file it creates gets the default mode.
class PrivateSettings : public QSettings
{
public:
    PrivateSettings()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantel"), QStringLiteral("Vantel"))
    {
        keepPrivate(fileName());
    }

    ~PrivateSettings() override
    {
        sync();
        keepPrivate(fileName());
    }
};

} // namespace

namespace UserDefaults {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<PrivateSettings>();
}

} // namespace UserDefaults
