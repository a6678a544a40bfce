/*
 * Tests text lookup by key, both in the table in effect and in a named language, and the resources
 * that embed the translations. It also tests the error, language and chat-message models that draw
 * on these texts. Qt Test runs the slots in declaration order, and the order matters here: the
 * first slot checks lookups before any table is installed, a later one installs English, and
 * another switches to Korean and back to English. Every shown or spoken key is checked in both
 * languages for a real entry and for placeholders that match the arguments its callers pass.
 * Korean texts must also differ from English and contain no English words. Unknown keys and
 * languages fall back to the key itself.
 */
#include "Infrastructure/StringTables.h"
#include "Models/AppError.h"
#include "Models/AppLanguage.h"
#include "Models/ChatMessage.h"
#include "support/EnglishWords.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

TestEnvironment env;

// Every text the application shows or sends, by family.
const char *const kKeys[] = {
    "error.apiKeyMissing.message",
    "error.apiKeyInvalid.message",
    "error.rateLimited.message",
    "error.usageLimitReached.message",
    "error.networkUnavailable.message",
    "error.noTextSelected.message",
    "error.accessibilityDenied.message",
    "error.textExtractionFailed.message",
    "error.authenticationFailed.message",
    "error.serverError.message",
    "error.action.openSettings",
    "error.action.retry",
    "error.action.openSystemSettings",
    "error.action.manualInput",
    "prompt.selectedTextPrefix",
    "prompt.contextPrefix",
    "state.error.emptyResponse",
    "state.text.truncationSuffix",
    "popup.error.generic",
    "popup.error.retry",
    "popup.followUp.ask",
    "popup.followUp.placeholder",
    "popup.truncated.notice",
    "app.usageCounter",
    "app.updateAvailable",
    "app.settings.windowTitle",
    "app.share.button",
    "app.share.text",
    "menu.settings",
    "menu.hotkeyHint",
    "menu.quit",
    "settings.shortcut.section",
    "settings.shortcut.openPopup",
    "settings.shortcut.hint",
    "settings.launch.section",
    "settings.launch.atLogin",
    "settings.language.section",
    "settings.language.label",
    "settings.language.restart.title",
    "settings.language.restart.confirm",
    "common.cancel",
    "onboarding.welcome.title",
    "onboarding.welcome.body",
    "onboarding.getStarted",
    "onboarding.accessibility.title",
    "onboarding.accessibility.body",
    "onboarding.accessibility.granted",
    "onboarding.openSystemSettings",
    "onboarding.later",
    "onboarding.next",
    "onboarding.tryIt.title",
    "onboarding.tryIt.body",
    "onboarding.tryIt.sampleText",
    "onboarding.done.title",
    "onboarding.done.body",
};

// Names that assistive technology reads for the popup's controls; never shown.
const char *const kAccessibilityKeys[] = {
    "popup.accessibility.copy",     "popup.accessibility.copied", "popup.accessibility.close",
    "popup.accessibility.question", "popup.accessibility.send",   "popup.accessibility.usage",
};

// Texts this desktop shows beyond those: the share picker's targets, which the
// desktop does not provide.
const char *const kDesktopKeys[] = {"app.share.copy", "app.share.email"};

// What the user reads when another program holds the shortcut. Their Korean names
// commands and files as they are typed, so they are left out of the no-English check.
const char *const kHotKeyConflictKeys[] = {
    "hotkey.taken.headline", "hotkey.taken.body",   "hotkey.free.command", "hotkey.free.xfce",
    "hotkey.free.kde",       "hotkey.free.openbox", "hotkey.free.other",
};

// Format texts and the number of arguments their callers pass.
const std::pair<const char *, int> kFormats[] = {
    {"app.usageCounter", 2},          {"app.updateAvailable", 1}, {"onboarding.done.body", 1}, {"%lld/%lld", 2},
    {"popup.accessibility.usage", 2}, {"hotkey.free.command", 1}, {"hotkey.free.openbox", 1},
};

// For these labels the key is the text itself, so a lookup that returns the key unchanged is
// accepted; everyKeyTranslated still requires that the text is not blank.
const char *const kSelfKeyedLabels[] = {"VANTEL", "%lld/%lld", "⌥Space", "+"};

// Searches kFormats by string content, not by pointer. Keys that are not listed take no arguments,
// so their texts must contain no '%' at all.
int formatArgumentCount(const char *key)
{
    for (const auto &[formatKey, count] : kFormats) {
        if (qstrcmp(formatKey, key) == 0)
            return count;
    }
    return 0;
}

// Each QString::arg call fills the lowest-numbered marker left. With two arguments, "%2 by %1"
// becomes "%2 by <arg1>" and then "<arg2> by <arg1>". The markers contain no '%', so later calls
// leave them alone and the '%' check is not tripped. If a text has fewer markers than arguments,
// arg leaves it unchanged and the marker check fails.
QString fill(QString text, int argumentCount)
{
    for (int i = 1; i <= argumentCount; ++i)
        text = text.arg(QStringLiteral("<arg%1>").arg(i));
    return text;
}

} // namespace

class TestStringTables : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, before any table is installed.
    void missingTableShowsKeys()
    {
        // With no table installed, a lookup returns its key, and AppError's description and action
        // label also come out as raw keys.
        QCOMPARE(StringTables::localized("error.serverError.message"), QStringLiteral("error.serverError.message"));
        QCOMPARE(AppError(AppError::Kind::ServerError).errorDescription(), QStringLiteral("error.serverError.message"));
        QCOMPARE(AppError(AppError::Kind::NetworkUnavailable).actionLabel(),
                 std::optional<QString>(QStringLiteral("error.action.retry")));
    }

    void tablesAreEmbedded()
    {
        // Paths starting with ":/" are in the Qt resource system, so the compiled tables must be
        // built into the binary rather than read from disk.
        QVERIFY(QFile::exists(QStringLiteral(":/i18n/vantel_en.qm")));
        QVERIFY(QFile::exists(QStringLiteral(":/i18n/vantel_ko.qm")));
        // After this, English is the table in effect for lookups that name no language.
        QVERIFY(StringTables::install(QStringLiteral("en")));
        QCOMPARE(StringTables::localized("menu.quit"), QStringLiteral("Quit Vantel"));
    }

    void everyKeyTranslated_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("key");
        // Pins the key count, so a key added to or dropped from kKeys without updating this test
        // is noticed.
        QCOMPARE(std::size(kKeys), size_t(55));
        // Rows are named by language and key, such as "ko menu.quit"; self-keyed labels get
        // "label" in their names.
        for (const char *language : {"en", "ko"}) {
            for (const char *key : kKeys)
                QTest::addRow("%s %s", language, key) << QString::fromLatin1(language) << QByteArray(key);
            for (const char *key : kDesktopKeys)
                QTest::addRow("%s %s", language, key) << QString::fromLatin1(language) << QByteArray(key);
            for (const char *key : kAccessibilityKeys)
                QTest::addRow("%s %s", language, key) << QString::fromLatin1(language) << QByteArray(key);
            for (const char *key : kSelfKeyedLabels)
                QTest::addRow("%s label %s", language, key) << QString::fromLatin1(language) << QByteArray(key);
            for (const char *key : kHotKeyConflictKeys)
                QTest::addRow("%s %s", language, key) << QString::fromLatin1(language) << QByteArray(key);
        }
    }

    void everyKeyTranslated()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, key);
        const QString text = StringTables::localized(key.constData(), language);
        QVERIFY(!text.trimmed().isEmpty());
        const bool selfKeyed = std::any_of(std::begin(kSelfKeyedLabels), std::end(kSelfKeyedLabels),
                                           [&](const char *label) { return key == label; });
        if (!selfKeyed)
            QVERIFY2(text != QString::fromUtf8(key), "the key has no entry");
        // Placeholders are exactly those the callers fill: no stray "%1", no "%@"/"%lld".
        const QString filled = fill(text, formatArgumentCount(key.constData()));
        for (int i = 1; i <= formatArgumentCount(key.constData()); ++i)
            QVERIFY2(filled.contains(QStringLiteral("<arg%1>").arg(i)), qPrintable(text));
        QVERIFY2(!filled.contains(QLatin1Char('%')), qPrintable(filled));
    }

    // Spoken names must have real entries in both languages and must differ between them, so a
    // Korean entry copied from English fails.
    void accessibilityNamesTranslated()
    {
        for (const char *key : kAccessibilityKeys) {
            const QString english = StringTables::localized(key, QStringLiteral("en"));
            const QString korean = StringTables::localized(key, QStringLiteral("ko"));
            QVERIFY2(!english.trimmed().isEmpty() && english != QLatin1String(key), key);
            QVERIFY2(!korean.trimmed().isEmpty() && korean != QLatin1String(key), key);
            QVERIFY2(english != korean, key);
        }
    }

    // Every Korean text reads as Korean: no English words but names and key labels.
    void koreanTableHasNoEnglish()
    {
        // Hot-key conflict texts are not added, as their own comment explains; everything else
        // that is shown or spoken is checked.
        QList<const char *> keys(std::begin(kKeys), std::end(kKeys));
        keys << QList<const char *>(std::begin(kAccessibilityKeys), std::end(kAccessibilityKeys))
             << QList<const char *>(std::begin(kDesktopKeys), std::end(kDesktopKeys))
             << QList<const char *>(std::begin(kSelfKeyedLabels), std::end(kSelfKeyedLabels));
        for (const char *key : keys) {
            const QString korean = StringTables::localized(key, QStringLiteral("ko"));
            QVERIFY2(englishWords(korean).isEmpty(),
                     qPrintable(QString::fromUtf8(key) + QStringLiteral(": ") + korean));
        }
    }

    // Every hot-key conflict text and every kKeys text but one must differ between the languages.
    // Accessibility, desktop and self-keyed texts are not checked here.
    void koreanDiffersFromEnglish()
    {
        for (const char *key : kHotKeyConflictKeys)
            QVERIFY2(StringTables::localized(key, QStringLiteral("en"))
                         != StringTables::localized(key, QStringLiteral("ko")),
                     key);
        for (const char *key : kKeys) {
            if (qstrcmp(key, "state.text.truncationSuffix") == 0)
                continue; // an ellipsis in both
            QVERIFY2(StringTables::localized(key, QStringLiteral("en"))
                         != StringTables::localized(key, QStringLiteral("ko")),
                     key);
        }
    }

    void formatTextsTakeTheirArguments()
    {
        // The "%lld/%lld" key must resolve to numbered markers in both languages, since
        // QString::arg fills only numbered markers; 27 and 30 then give "27/30".
        QCOMPARE(StringTables::localized("%lld/%lld", QStringLiteral("en")).arg(27).arg(30), QStringLiteral("27/30"));
        QCOMPARE(StringTables::localized("%lld/%lld", QStringLiteral("ko")).arg(27).arg(30), QStringLiteral("27/30"));
        QCOMPARE(StringTables::localized("app.usageCounter", QStringLiteral("en")).arg(qint64(3)).arg(qint64(30)),
                 QStringLiteral("3 of 30 uses"));
        // The same arguments, 3 and then 30, appear in the opposite order in the Korean text,
        // which is possible because each numbered marker can stand anywhere in the translation.
        QCOMPARE(StringTables::localized("app.usageCounter", QStringLiteral("ko")).arg(qint64(3)).arg(qint64(30)),
                 QStringLiteral("30회 중 3회 사용"));
        QVERIFY(StringTables::localized("app.updateAvailable", QStringLiteral("ko"))
                    .arg(QStringLiteral("1.2.0"))
                    .contains(QStringLiteral("1.2.0")));
        // English is installed at this point, so the Korean result shows that AppLanguage's lookup
        // uses its own language.
        QVERIFY(AppLanguage(AppLanguage::Korean)
                    .localized("onboarding.done.body")
                    .arg(30)
                    .contains(QStringLiteral("30회")));
    }

    void missingKeyShowsAsKey()
    {
        // An unknown key, whether looked up in the table in effect or in Korean, and a known key
        // in the unknown code "xx" all return the key unchanged.
        QCOMPARE(StringTables::localized("no.such.key"), QStringLiteral("no.such.key"));
        QCOMPARE(StringTables::localized("no.such.key", QStringLiteral("ko")), QStringLiteral("no.such.key"));
        QCOMPARE(StringTables::localized("menu.quit", QStringLiteral("xx")), QStringLiteral("menu.quit"));
    }

    void installedTableIsFollowed()
    {
        // Switching to Korean changes every lookup that names no language, including AppError's
        // description. English is reinstalled at the end because appError compares descriptions
        // against English.
        QVERIFY(StringTables::install(QStringLiteral("ko")));
        QCOMPARE(StringTables::localized("menu.quit"), QStringLiteral("Vantel 종료"));
        QCOMPARE(AppError(AppError::Kind::AuthenticationFailed).errorDescription(),
                 StringTables::localized("error.authenticationFailed.message", QStringLiteral("ko")));
        // Per-language lookups ignore the table in effect.
        QCOMPARE(AppLanguage(AppLanguage::English).localized("menu.quit"), QStringLiteral("Quit Vantel"));
        QVERIFY(StringTables::install(QStringLiteral("en")));
        QCOMPARE(StringTables::localized("menu.quit"), QStringLiteral("Quit Vantel"));
    }

    // Each kind comes with its description key, its action label key (empty when it has none) and
    // whether it can be retried. For example, rate limiting has no action but can be retried,
    // while a missing API key offers settings but cannot be retried.
    void appError_data()
    {
        using K = AppError::Kind;
        QTest::addColumn<AppError::Kind>("kind");
        QTest::addColumn<QByteArray>("descriptionKey");
        QTest::addColumn<QByteArray>("actionKey");
        QTest::addColumn<bool>("canRetry");
        QTest::newRow("apiKeyMissing") << K::ApiKeyMissing << QByteArray("error.apiKeyMissing.message")
                                       << QByteArray("error.action.openSettings") << false;
        QTest::newRow("apiKeyInvalid") << K::ApiKeyInvalid << QByteArray("error.apiKeyInvalid.message")
                                       << QByteArray("error.action.openSettings") << false;
        QTest::newRow("rateLimited") << K::RateLimited << QByteArray("error.rateLimited.message") << QByteArray()
                                     << true;
        QTest::newRow("usageLimitReached")
            << K::UsageLimitReached << QByteArray("error.usageLimitReached.message") << QByteArray() << false;
        QTest::newRow("networkUnavailable") << K::NetworkUnavailable << QByteArray("error.networkUnavailable.message")
                                            << QByteArray("error.action.retry") << true;
        QTest::newRow("noTextSelected") << K::NoTextSelected << QByteArray("error.noTextSelected.message")
                                        << QByteArray() << false;
        QTest::newRow("accessibilityDenied")
            << K::AccessibilityDenied << QByteArray("error.accessibilityDenied.message")
            << QByteArray("error.action.openSystemSettings") << false;
        QTest::newRow("textExtractionFailed")
            << K::TextExtractionFailed << QByteArray("error.textExtractionFailed.message")
            << QByteArray("error.action.manualInput") << false;
        QTest::newRow("authenticationFailed")
            << K::AuthenticationFailed << QByteArray("error.authenticationFailed.message") << QByteArray() << true;
        QTest::newRow("serverError") << K::ServerError << QByteArray("error.serverError.message") << QByteArray()
                                     << true;
    }

    void appError()
    {
        QFETCH(AppError::Kind, kind);
        QFETCH(QByteArray, descriptionKey);
        QFETCH(QByteArray, actionKey);
        QFETCH(bool, canRetry);
        const AppError error(kind);
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.errorDescription(), StringTables::localized(descriptionKey.constData(), QStringLiteral("en")));
        // what() must carry the same text as errorDescription, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), error.errorDescription());
        if (actionKey.isEmpty())
            QCOMPARE(error.actionLabel(), std::nullopt);
        else
            QCOMPARE(error.actionLabel(),
                     std::optional(StringTables::localized(actionKey.constData(), QStringLiteral("en"))));
        QCOMPARE(error.canRetry(), canRetry);
    }

    void appErrorUnknownCarriesItsMessage()
    {
        // An unknown error shows its message as given, even when it is empty or looks like a key,
        // which is not looked up; it has no action and can be retried.
        for (const QString &message :
             {QStringLiteral("Connection reset"), QString(), QStringLiteral("error.serverError.message")}) {
            const AppError error = AppError::unknown(message);
            QCOMPARE(error.kind(), AppError::Kind::Unknown);
            QCOMPARE(error.errorDescription(), message);
            QCOMPARE(error.actionLabel(), std::nullopt);
            QVERIFY(error.canRetry());
        }
    }

    // Only the exact lower-case codes "en" and "ko" parse; capitals, region suffixes, other codes
    // and an empty string give no value.
    void languageFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("en") << "en" << int(AppLanguage::English);
        QTest::newRow("ko") << "ko" << int(AppLanguage::Korean);
        QTest::newRow("capitals") << "KO" << -1;
        QTest::newRow("with region") << "ko-KR" << -1;
        QTest::newRow("with region underscore") << "en_US" << -1;
        QTest::newRow("other code") << "ja" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void languageFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const std::optional<AppLanguage> language = AppLanguage::fromRawValue(raw);
        QCOMPARE(language.has_value(), expected >= 0);
        if (language) {
            QCOMPARE(int(language->value()), expected);
            // A parsed value gives back the exact raw string it was parsed from.
            QCOMPARE(language->rawValue(), raw);
        }
    }

    // A Korean locale maps to Korean with or without a region; every other locale in these rows,
    // including C, falls back to English.
    void languageFromSystemLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("expected");
        QTest::newRow("ko_KR") << QLocale(QStringLiteral("ko_KR")) << int(AppLanguage::Korean);
        QTest::newRow("ko") << QLocale(QStringLiteral("ko")) << int(AppLanguage::Korean);
        QTest::newRow("en_GB") << QLocale(QStringLiteral("en_GB")) << int(AppLanguage::English);
        QTest::newRow("ja") << QLocale(QStringLiteral("ja")) << int(AppLanguage::English);
        QTest::newRow("zh_Hans") << QLocale(QStringLiteral("zh_Hans")) << int(AppLanguage::English);
        QTest::newRow("C") << QLocale::c() << int(AppLanguage::English);
    }

    void languageFromSystemLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, expected);
        QCOMPARE(int(AppLanguage::fromSystemLocale(locale).value()), expected);
    }

    // allCases lists English and then Korean; each display name is written in its own language.
    void languageCases()
    {
        const QList<AppLanguage> all = AppLanguage::allCases();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].rawValue(), QStringLiteral("en"));
        QCOMPARE(all[1].id(), QStringLiteral("ko"));
        QCOMPARE(all[0].displayName(), QStringLiteral("English"));
        QCOMPARE(all[1].displayName(), QStringLiteral("한국어"));
    }

    void chatMessagesAreDistinct()
    {
        // Two messages made from the same role and text must still get distinct, non-null ids and
        // a valid timestamp.
        const ChatMessage first = ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Same"));
        const ChatMessage second = ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Same"));
        QVERIFY(!first.id.isNull());
        QVERIFY(first.id != second.id);
        QCOMPARE(first.text, second.text);
        QVERIFY(first.timestamp.isValid());
    }
};

QTEST_GUILESS_MAIN(TestStringTables)
#include "tst_StringTables.moc"
