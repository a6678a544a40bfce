#pragma once

#include "Models/AppLanguage.h"

#include <QLocale>
#include <QObject>
#include <QSettings>

class Workspace;

// The interface language, which is also the language of every answer. It is decided
// once at start-up; the texts of a running process stay in the language the process
// started with, so a change that must show relaunches the application.
//
// Stored in the user defaults: "ui_language" (the user's choice, "en" or "ko") and
// "AppleLanguages" (a one-element list naming the language whose string table the
// next process installs when it starts).
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    // Created on first use with the system locale; touch it at program entry, before
    // any text is shown, so the process's string table is installed.
    static LanguageManager &shared();

    // Installs the string table that the stored list names, resolves the current
    // language and rewrites the stored list with it.
    LanguageManager(const QLocale &systemLocale, Workspace &workspace, QObject *parent = nullptr);

    AppLanguage current() const { return m_current; }
    // The language whose texts this process shows ("en" or "ko"), fixed at start.
    QString processLocalization() const { return m_processLocalization; }

    // "ui_language" when it holds exactly "en" or "ko"; else Korean once the
    // onboarding was completed; else the system locale's language.
    static AppLanguage resolveInitialLanguage(const QSettings &userDefaults, const QLocale &locale);

    // Stores `language` and relaunches, always (the caller checks it is a change).
    void setLanguage(AppLanguage language);
    // Stores `language` and relaunches only when this process shows another one.
    void commitFromOnboarding(AppLanguage language);

signals:
    // Every assignment of `current`, also of an equal value.
    void currentChanged();

private:
    static QString localizationAtStart(const QSettings &userDefaults, const QLocale &systemLocale);
    static void applyToBundle(AppLanguage language, QSettings &userDefaults);
    void persist(AppLanguage language);
    void relaunch();

    Workspace &m_workspace;
    QString m_processLocalization;
    AppLanguage m_current = AppLanguage::English;
};
