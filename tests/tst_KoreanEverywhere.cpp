// Every window and menu as a Korean user meets them, texts for assistive technology
// included: no English is left but the product's name and key labels. The desktop
// itself speaks English here, so nothing may take its language from the desktop
// instead of the app's string tables.
#include "App/AppDelegate.h"
#include "App/VantelApp.h"
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Models/AppError.h"
#include "Services/LanguageManager.h"
#include "Services/UpdateChecker.h"
#include "Views/InputWindow.h"
#include "Views/OnboardingView.h"
#include "Views/PopupView.h"
#include "Views/SettingsView.h"
#include "Views/SharePicker.h"
#include "devbackend/FakeBackend.h"
#include "support/AccessibilityBus.h"
#include "support/EnglishWords.h"
#include "support/RecordingWorkspace.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QtTest>

// Constructed before main and shared by every test of the run.
static TestEnvironment env;

namespace {

using Script = ScriptedProvider::Script;

// The upper bound, in milliseconds, for waits on the backend and the provider.
constexpr int timeout = 10000;
// The trust polls once a second; a change must show within about that.
constexpr int trustChangeTimeoutMs = 2500;

// Every text a widget shows, or hands to assistive technology.
QStringList textsOf(QWidget *widget)
{
    // Tool tip, accessible name and description are read from every widget; any that are empty are
    // dropped at the end.
    QStringList texts{widget->toolTip(), widget->accessibleName(), widget->accessibleDescription()};
    if (widget->isWindow())
        texts << widget->windowTitle();
    // A label may hold rich text, so it is reduced to plain text so that markup tags are not taken
    // for English words.
    if (auto *label = qobject_cast<QLabel *>(widget))
        texts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        texts << button->text() << button->toolTip();
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        texts << field->placeholderText();
    if (auto *edit = qobject_cast<QTextEdit *>(widget))
        texts << edit->toPlainText();
    // Every entry of a picker is read, not only the one shown.
    if (auto *picker = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < picker->count(); ++i)
            texts << picker->itemText(i);
    }
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget)) {
        // Not the accelerator: key names ("Enter") are not language.
        for (const QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
            texts << accessible->text(kind);
    }
    // Hidden actions are skipped, since the user never sees them.
    for (const QAction *action : widget->actions()) {
        if (action->isVisible())
            texts << action->text() << action->toolTip();
    }
    // Empty strings are dropped so they do not add to the count checked in expectKoreanMenu.
    texts.removeAll(QString());
    return texts;
}

// Every text of `root` and of what it shows.
QStringList textsIn(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets{root};
    // findChildren searches the whole tree, hidden widgets included, so visibility is filtered
    // below.
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        // Only widgets that would show while root is shown; root itself always counts.
        if (widget == root || widget->isVisibleTo(root))
            texts += textsOf(widget);
    }
    return texts;
}

// A popped-up menu is a top-level window of its own, so it is found among the top-level widgets
// rather than under any parent.
QMenu *visibleMenu()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

} // namespace

class TestKoreanEverywhere : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Shared by the settings and onboarding tests, whose language pickers use it.
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<LanguageManager> m_languageManager;
    // Replaced by init before each test, so scripts queued in one test never reach another.
    std::shared_ptr<ScriptedProvider> m_provider;

    // `root` (named `where`) shows Korean, among it `expected`, and no English.
    static void expectKorean(QWidget *root, const QString &where, const QString &expected)
    {
        // A row may still be fading in after the state that shows it was reached.
        QTRY_VERIFY2(textsIn(root).contains(expected),
                     qPrintable(where + QStringLiteral(" lacks ") + expected + u'\n' + textsIn(root).join(u'\n')));
        // Read once more after the wait above has passed, so the English check sees the final
        // texts.
        const QStringList texts = textsIn(root);
        QStringList english;
        for (const QString &text : texts) {
            // Any English word found flags the whole text.
            if (!englishWords(text).isEmpty())
                english << text;
        }
        QVERIFY2(english.isEmpty(), qPrintable(where + QStringLiteral(" shows English:\n") + english.join(u'\n')));
    }

    // A text field's own context menu, in Qt's words: Korean too. Deletes the menu.
    static void expectKoreanMenu(QMenu *menu)
    {
        const QStringList texts = textsIn(menu);
        // Deleted before the checks, since a failing QVERIFY returns early and would otherwise
        // leave the menu behind.
        delete menu;
        // More than three texts, so an empty or barely filled menu cannot pass.
        QVERIFY(texts.size() > 3);
        for (const QString &text : texts)
            QVERIFY2(englishWords(text).isEmpty(), qPrintable(texts.join(u'\n')));
    }

    // Reads the Korean table directly, regardless of which tables are installed.
    static QString ko(const char *key) { return StringTables::localized(key, QStringLiteral("ko")); }

private slots:
    void initTestCase()
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantel"));
        // The desktop's language is English; the user chose Korean for the app.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The saved choice is written before the LanguageManager is built, and the comparison
        // below shows it outranks the English desktop locale.
        UserDefaults::open()->setValue(QStringLiteral("ui_language"), QStringLiteral("ko"));
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_languageManager = std::make_unique<LanguageManager>(QLocale(QLocale::English), *m_workspace);
        QCOMPARE(m_languageManager->current(), AppLanguage(AppLanguage::Korean));
        // The Korean tables stay installed for the rest of the run.
        QVERIFY(StringTables::install(QStringLiteral("ko")));
        m_backend = std::make_unique<FakeBackend>();
        m_backend->exportEnvironment();
    }

    void init() { m_provider = std::make_shared<ScriptedProvider>(); }

    void trayMenu()
    {
        AppDelegate delegate(AppDelegate::Dependencies{m_provider, {}, {}});
        // Version 2.5.0 against the 1.0.0 given to the checker below, so the checker reports an
        // update before the menu is built.
        m_backend->setVersionReply(200,
                                   "{\"version\": \"2.5.0\", \"downloadURL\": \"" + m_backend->baseUrl()
                                       + "/d.tar.gz\", \"releaseURL\": \"" + m_backend->baseUrl() + "/releases\"}");
        UpdateChecker updateChecker(QUrl(m_backend->baseUrlQ() + QStringLiteral("/version.json")),
                                    QStringLiteral("1.0.0"), [](const QUrl &) { return true; });
        updateChecker.checkIfNeeded();
        QTRY_VERIFY_WITH_TIMEOUT(updateChecker.updateAvailable(), timeout);
        VantelApp tray(delegate, updateChecker);
        // The provider reports 27 remaining uses, so the app state holds a usage figure when the
        // menu is rebuilt.
        m_provider->enqueue(Script().remaining(27).token(QStringLiteral("답변.")));
        delegate.appState().handleHotKey(1, ExtractedText{QStringLiteral("단어"), QString()}, QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(delegate.appState().remainingUsage(), std::optional<qint64>(27), timeout);
        // The menu is rebuilt after the update and usage changes so it reflects both.
        tray.rebuildMenu();
        expectKorean(&tray.menu(), QStringLiteral("tray menu"), ko("menu.quit"));
        QVERIFY(englishWords(tray.trayIcon().toolTip()).isEmpty());
        // Pool work still running would otherwise outlive the objects of this test.
        QThreadPool::globalInstance()->waitForDone();
    }

    void sharePicker()
    {
        SharePicker picker;
        picker.show(QStringLiteral("공유할 글"), QPoint(200, 200));
        QMenu *menu = nullptr;
        // The assignment sits inside the retried condition, so menu holds the share menu once it
        // appears.
        QTRY_VERIFY((menu = visibleMenu()));
        expectKorean(menu, QStringLiteral("share picker"), ko("app.share.copy"));
        expectKorean(menu, QStringLiteral("share picker"), ko("app.share.email"));
        menu->close();
    }

    void popupStates()
    {
        AppState state(m_provider);
        PopupView view(state, {}, {}, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Streaming a truncated selection: the notice and the typing indicator.
        m_provider->enqueue(Script()
                                .remaining(29)
                                .hold()
                                .token(QStringLiteral("광합성은 빛으로 양분을 만드는 과정입니다.\n\n"))
                                .token(QStringLiteral("**엽록체**에서 일어납니다.")));
        // 1001 copies of one Hangul syllable, long enough that the truncation notice checked below
        // appears; hold keeps the stream open so the typing indicator stays.
        state.handleHotKey(std::nullopt, ExtractedText{QString(1001, QChar(0xAC00)), QString()}, QPoint(10, 10));
        QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("typingIndicator")));
        expectKorean(&view, QStringLiteral("popup while streaming"), ko("popup.truncated.notice"));

        // The answer with its details, the usage and the follow-up button.
        m_provider->release();
        QTRY_VERIFY(!state.isStreaming() && view.findChild<QWidget *>(QStringLiteral("details")));
        expectKorean(&view, QStringLiteral("popup with an answer"), ko("popup.followUp.ask"));
        // Fills the usage text with 29 remaining and the view's limit; the literal "29/30" below
        // must appear as well.
        expectKorean(&view, QStringLiteral("popup with an answer"),
                     ko("popup.accessibility.usage").arg(29).arg(PopupView::usageLimit));
        expectKorean(&view, QStringLiteral("popup with an answer"), QStringLiteral("29/30"));
        QTest::mouseClick(view.findChild<QWidget *>(QStringLiteral("copyButton")), Qt::LeftButton);
        expectKorean(&view, QStringLiteral("popup after a copy"), ko("popup.accessibility.copied"));

        // Every error, with its action and retry buttons where it has them.
        for (int kind = int(AppError::Kind::ApiKeyMissing); kind <= int(AppError::Kind::ServerError); ++kind) {
            const AppError error{AppError::Kind(kind)};
            m_provider->enqueue(Script().fail(error));
            state.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("단어"), QString()}, QPoint(10, 10));
            // Waits until the error body shows this kind's own description before checking the
            // rest.
            QTRY_VERIFY(view.body() == PopupView::Body::Error && textsIn(&view).contains(error.errorDescription()));
            expectKorean(&view, QStringLiteral("popup error %1").arg(kind), error.errorDescription());
        }

        // A conversation: the question, a failed answer and the row's retry.
        state.setConversationMode(true);
        m_provider->enqueue(Script().fail(AppError(AppError::Kind::ServerError)));
        state.sendFollowUp(QStringLiteral("더 알려 주세요"));
        QTRY_VERIFY(state.error() && view.body() == PopupView::Body::Conversation);
        expectKorean(&view, QStringLiteral("conversation"), ko("popup.error.retry"));

        InputWindow bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        expectKorean(&bar, QStringLiteral("input bar"), ko("popup.followUp.placeholder"));
        // The field's standard context menu takes its words from Qt's translations rather than the
        // app's tables, so it must be Korean too; the caller owns it and expectKoreanMenu deletes
        // it.
        expectKoreanMenu(bar.field()->createStandardContextMenu());
    }

    void settingsWindow()
    {
        SettingsView settings(*m_languageManager);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        expectKorean(&settings, QStringLiteral("settings"), ko("app.settings.windowTitle"));

        auto *picker = settings.findChild<QComboBox *>(QStringLiteral("languagePicker"));
        const int english = picker->findData(QStringLiteral("en"));
        picker->setCurrentIndex(english);
        // Setting the index alone does not emit activated, which Qt emits only for user choices,
        // so it is emitted here.
        emit picker->activated(english);
        QTRY_VERIFY(settings.relaunchConfirmation() && settings.relaunchConfirmation()->isVisible());
        expectKorean(settings.relaunchConfirmation(), QStringLiteral("relaunch confirmation"),
                     ko("settings.language.restart.confirm"));
        // Dismissed so the confirmation does not stay open past the test.
        settings.relaunchConfirmation()->reject();
    }

    void onboardingSteps()
    {
        AccessibilityBus::Restorer restorer;
        REQUIRE_ACCESSIBILITY_BUS(restorer.busAvailable());
        // With the bus off, the accessibility step shows as not granted, with its later button;
        // turning it on below must bring the granted row within trustChangeTimeoutMs.
        AccessibilityBus::setEnabled(false);
        OnboardingView card(
            0, [] {}, *m_languageManager);
        auto *picker = card.findChild<QComboBox *>(QStringLiteral("languagePicker"));
        // Korean is chosen in the card's own picker before it is shown.
        picker->setCurrentIndex(picker->findData(QStringLiteral("ko")));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Looked up again on every click, as the button may be a different widget from one step to
        // the next.
        const auto primary = [&] { return card.findChild<QPushButton *>(QStringLiteral("primaryButton")); };

        expectKorean(&card, QStringLiteral("onboarding welcome"), ko("onboarding.welcome.title"));
        QTest::mouseClick(primary(), Qt::LeftButton);
        QTRY_VERIFY(card.findChild<QPushButton *>(QStringLiteral("laterButton")));
        expectKorean(&card, QStringLiteral("onboarding accessibility"), ko("onboarding.later"));
        AccessibilityBus::setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(card.findChild<QWidget *>(QStringLiteral("grantedRow")), trustChangeTimeoutMs);
        expectKorean(&card, QStringLiteral("onboarding accessibility granted"), ko("onboarding.accessibility.granted"));
        QTest::mouseClick(primary(), Qt::LeftButton);
        QTRY_VERIFY(card.findChild<QTextEdit *>(QStringLiteral("sampleText")));
        expectKorean(&card, QStringLiteral("onboarding try it"), ko("onboarding.tryIt.title"));
        expectKoreanMenu(card.findChild<QTextEdit *>(QStringLiteral("sampleText"))->createStandardContextMenu());
        QTest::mouseClick(primary(), Qt::LeftButton);
        // Three clicks from the welcome step lead through accessibility and the try-it step to
        // step 3, the last.
        QTRY_COMPARE(card.currentStep(), 3);
        expectKorean(&card, QStringLiteral("onboarding done"), ko("onboarding.done.title"));
    }

    void cleanupTestCase()
    {
        // Background work finishes first, so none of it still talks to the backend as it is
        // destroyed.
        QThreadPool::globalInstance()->waitForDone();
        m_backend.reset();
    }
};

// A full QApplication, since windows, menus and widgets are shown.
QTEST_MAIN(TestKoreanEverywhere)
#include "tst_KoreanEverywhere.moc"
