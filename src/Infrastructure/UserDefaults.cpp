#include "UserDefaults.h"

namespace UserDefaults {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Vantel"), QStringLiteral("Vantel"));
}

} // namespace UserDefaults
