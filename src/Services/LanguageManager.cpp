/*
 * Decides the interface language at start-up and stores later changes. The constructor installs
 * the string table named by the stored list, then resolves the current language and rewrites the
 * list so that the next start installs it. persist writes both keys and signals; setLanguage and
 * commitFromOnboarding then relaunch.
 */
#include "LanguageManager.h"

#include "Infrastructure/SettingsKeys.h"
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/Workspace.h"

namespace {

const QString uiLanguageKey = SettingsKeys::uiLanguage();
const QString preferredLanguagesKey = SettingsKeys::preferredLanguages();
const QString onboardingKey = SettingsKeys::hasCompletedOnboarding();

} // namespace

LanguageManager &LanguageManager::shared()
{
    static LanguageManager *instance = new LanguageManager(QLocale::system(), Workspace::shared());
    return *instance;
}

LanguageManager::LanguageManager(const QLocale &systemLocale, Workspace &workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    const auto userDefaults = UserDefaults::open();
    // Read before applyToBundle overwrites the list, so this process shows the table named by the
    // previous run.
    m_processLocalization = localizationAtStart(*userDefaults, systemLocale);
    StringTables::install(m_processLocalization);
    m_current = resolveInitialLanguage(*userDefaults, systemLocale);
    applyToBundle(m_current, *userDefaults);
}

AppLanguage LanguageManager::resolveInitialLanguage(const QSettings &userDefaults, const QLocale &locale)
{
    if (const auto stored = AppLanguage::fromRawValue(userDefaults.value(uiLanguageKey).toString()))
        return *stored;
    // A stored value other than a known code is ignored; with onboarding done but no stored
    // choice, Korean wins over the locale.
    if (userDefaults.value(onboardingKey, false).toBool())
        return AppLanguage::Korean;
    return AppLanguage::fromSystemLocale(locale);
}

// The first supported code of the stored list; without a list, the system's language.
QString LanguageManager::localizationAtStart(const QSettings &userDefaults, const QLocale &systemLocale)
{
    // No list means the system language; a list with no supported code, e.g. ["fr"], means
    // English, while ["fr", "ko"] gives "ko".
    if (!userDefaults.contains(preferredLanguagesKey))
        return AppLanguage::fromSystemLocale(systemLocale).rawValue();
    for (const QString &code : userDefaults.value(preferredLanguagesKey).toStringList()) {
        if (const auto language = AppLanguage::fromRawValue(code))
            return language->rawValue();
    }
    return AppLanguage(AppLanguage::English).rawValue();
}

void LanguageManager::applyToBundle(AppLanguage language, QSettings &userDefaults)
{
    // A one-element list replaces whatever was stored.
    userDefaults.setValue(preferredLanguagesKey, QStringList{language.rawValue()});
}

void LanguageManager::persist(AppLanguage language)
{
    const auto userDefaults = UserDefaults::open();
    userDefaults->setValue(uiLanguageKey, language.rawValue());
    applyToBundle(language, *userDefaults);
    m_current = language;
    emit currentChanged();
}

void LanguageManager::setLanguage(AppLanguage language)
{
    persist(language);
    relaunch();
}

void LanguageManager::commitFromOnboarding(AppLanguage language)
{
    persist(language);
    // A process started in "en" relaunches when onboarding picks Korean, but not when it picks
    // English.
    if (m_processLocalization != language.rawValue())
        relaunch();
}

void LanguageManager::relaunch()
{
    // Whether or not the new instance started, this one ends: the choice is stored
    // and takes effect at the next start.
    m_workspace.relaunch();
}
