/*
 * Drives PopupView through a real AppState fed by a ScriptedProvider. Each test queues one or more
 * scripts of tokens, holds, failures or usage counts, builds and shows the view, then simulates a
 * shortcut press. It then waits with QTRY macros for the state to stop streaming and for the view
 * to reach a body. Results are checked on child widgets looked up by object name, so a renamed
 * child silently turns into a null lookup. init and cleanup recreate provider, state and popup for
 * every test. The three callbacks handed to the view only bump counters that tests assert on.
 */
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Views/ConversationView.h"
#include "Views/FittingScrollArea.h"
#include "Views/InputWindow.h"
#include "Views/MarkdownText.h"
#include "Views/PlainButton.h"
#include "Views/PopupView.h"
#include "Views/TransitionEffect.h"
#include "Views/TypingIndicator.h"
#include "Views/WrappingLabel.h"
#include "support/Artifacts.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

// Static, so it is constructed before QTEST_MAIN creates the application and lives for the whole
// run.
static TestEnvironment environment;

using Script = ScriptedProvider::Script;
// Registers Script with Qt's meta-type system so it can be carried in a QVariant, as QTest data
// columns require.
Q_DECLARE_METATYPE(Script)

class TestPopupView : public QObject
{
    Q_OBJECT

private:
    // Shared with AppState; the test keeps its own handle to queue scripts and to release held
    // steps while the state streams.
    std::shared_ptr<ScriptedProvider> provider;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PopupView> popup;
    // The three counters are bumped only by the lambdas passed in makePopup and are zeroed in
    // init, so every assertion on them counts calls within one test.
    int dismissals = 0;
    int settingsOpened = 0;
    int followUps = 0;

    // The lambdas are passed in the order dismiss, settings, follow-up. Showing the view matters
    // because visible() checks isVisible, which stays false for every child of a hidden window.
    void makePopup()
    {
        popup = std::make_unique<PopupView>(
            *state, [this] { ++dismissals; }, [this] { ++settingsOpened; }, [this] { ++followUps; });
        popup->show();
    }

    // Stands in for the shortcut: no first argument, the given text as the selection with a fixed
    // second string, and the pointer at (5, 5).
    void press(const QString &selected)
    {
        state->handleHotKey(std::nullopt, ExtractedText{selected, QStringLiteral("Around [it].")}, QPoint(5, 5));
    }

    // Searches all descendants by object name and returns null when none matches, so the same
    // helper serves both to fetch a widget and to assert its absence.
    template<typename T = QWidget>
    T *part(const char *name) const
    {
        return popup->findChild<T *>(QString::fromLatin1(name));
    }

    // Null until the view has built its content for a request, so callers guard or wait before
    // dereferencing.
    MarkdownText *explanation() const { return part<MarkdownText>("explanation"); }
    PlainButton *button(const char *name) const { return part<PlainButton>(name); }

    // Waits until the state holds one answer and the popup shows it formatted.
    void waitForAnswer()
    {
        // The view leaves typewriter mode only after the state has finished, so both conditions
        // are polled, in this order.
        QTRY_VERIFY(!state->isStreaming());
        QTRY_VERIFY(explanation() && !explanation()->isTypewriterMode());
    }

    // Waits for the body switch, then for the error widget to be shown, then for the final height,
    // so that button clicks land on their settled positions.
    void waitForErrorBody()
    {
        QTRY_COMPARE(popup->body(), PopupView::Body::Error);
        QTRY_VERIFY(visible(part("errorView")));
        settle();
    }

    // Treats a null widget as hidden, which lets tests compare visibility of controls that may not
    // exist.
    static bool visible(QWidget *widget) { return widget && widget->isVisible(); }

    // heightForWidth returns -1 for widgets without height-for-width, in which case the size
    // hint's height is used instead.
    int idealHeight() const
    {
        const int forWidth = popup->heightForWidth(PopupView::viewWidth);
        return forWidth >= 0 ? forWidth : popup->sizeHint().height();
    }

    // The popup has its final height and no transition runs.
    void settle()
    {
        // Polls until the height matches the ideal one and no TransitionEffect child is left,
        // which is treated as no transition running.
        QTRY_COMPARE(popup->height(), idealHeight());
        QTRY_VERIFY(!popup->findChild<TransitionEffect *>());
    }

    // Settles first so the image shows the final layout; an empty returned path counts as a failed
    // save.
    void screenshot(const QString &name)
    {
        settle();
        QVERIFY(!Artifacts::saveScreenshot(*popup, name).isEmpty());
    }

private slots:
    // Tests compare against StringTables::localized, so English tables must be in place before the
    // first test.
    void initTestCase() { StringTables::install(QStringLiteral("en")); }

    void init()
    {
        // A fresh provider per test keeps scripts queued by one test from being consumed by the
        // next.
        provider = std::make_shared<ScriptedProvider>();
        state = std::make_unique<AppState>(provider);
        dismissals = settingsOpened = followUps = 0;
    }

    void cleanup()
    {
        // The view was built from *state, so it is destroyed first. Waiting on the global pool
        // lets background work from the provider finish. Reinstalling English undoes tests that
        // switch to Korean.
        popup.reset();
        state.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
        StringTables::install(QStringLiteral("en"));
    }

    // -1 means the script sets no usage count. 42 shows that a count above the limit of 30 is
    // printed as is, not clamped.
    void usageText_data()
    {
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no count") << -1 << "";
        QTest::newRow("27") << 27 << "27/30";
        QTest::newRow("none left") << 0 << "0/30";
        QTest::newRow("more than the limit") << 42 << "42/30";
    }

    void usageText()
    {
        QFETCH(int, remaining);
        QFETCH(QString, expected);
        Script script;
        // Only a non-negative count is put into the script, so the "no count" row leaves the
        // provider's count unset.
        if (remaining >= 0)
            script.remaining(remaining);
        provider->enqueue(script.token(QStringLiteral("Answer.")));
        makePopup();
        press(QStringLiteral("word"));
        QTRY_COMPARE(provider->finishedCount(), 1);
        QTRY_VERIFY(!state->isStreaming());
        QTRY_COMPARE(popup->usageText(), expected);
        // The usage label is shown exactly when the answer came with a count.
        QCOMPARE(visible(part("usageLabel")), remaining >= 0);
    }

    void countsWithoutTableEntry()
    {
        // formatCounts accepts both printf-style %lld placeholders and Qt's %1/%2 placeholders,
        // filling them with the same two numbers.
        QCOMPARE(PopupView::formatCounts(QStringLiteral("%lld/%lld"), 27, 30), QStringLiteral("27/30"));
        QCOMPARE(PopupView::formatCounts(QStringLiteral("%1 / %2"), 0, 30), QStringLiteral("0 / 30"));
    }

    void streamingStartShowsSelectionAndTypingIndicator()
    {
        // The first hold stops the stream before any token arrives, which is when the typing
        // indicator shows and the text is empty. The first release delivers "First words" and the
        // second release lets the stream finish.
        provider->enqueue(Script().hold().token(QStringLiteral("First words")).hold());
        makePopup();
        press(QStringLiteral("ephemeral"));
        QTRY_VERIFY(visible(part<TypingIndicator>("typingIndicator")));
        QCOMPARE(part<WrappingLabel>("selectionLabel")->text(), QStringLiteral("ephemeral"));
        QVERIFY(!part("truncationNotice"));
        // The follow-up button stays disabled while a response is streaming and is enabled again
        // once it has finished.
        QVERIFY(!button("followUpButton")->isEnabled());
        QVERIFY(explanation() && explanation()->isTypewriterMode());
        QCOMPARE(explanation()->text(), QString());
        screenshot(QStringLiteral("popup-streaming-start"));

        provider->release();
        QTRY_VERIFY(!part("typingIndicator"));
        QCOMPARE(explanation()->text(), QStringLiteral("First words"));
        QVERIFY(explanation()->isTypewriterMode());
        // The typewriter shows the text gradually, so its current frame is polled until it has
        // caught up with the full text.
        QTRY_COMPARE(explanation()->currentFrame().text, QStringLiteral("First words"));
        screenshot(QStringLiteral("popup-streaming-english"));
        provider->release();
        waitForAnswer();
        QVERIFY(button("followUpButton")->isEnabled());
    }

    void threeParagraphsSplitIntoExplanationAndDetails()
    {
        // The first token already contains the blank line plus text after it, which is enough to
        // split the answer. The rest arrives only after release.
        provider->enqueue(Script()
                              .token(QStringLiteral("First paragraph.\n\nSecond"))
                              .hold()
                              .token(QStringLiteral(" paragraph.\n\nThird paragraph.")));
        makePopup();
        press(QStringLiteral("paragraphs"));
        // While streaming, the details come in once text follows the blank line.
        QTRY_VERIFY(part<MarkdownText>("details"));
        QVERIFY(part("divider"));
        QCOMPARE(explanation()->text(), QStringLiteral("First paragraph."));
        QCOMPARE(part<MarkdownText>("details")->text(), QStringLiteral("Second"));
        QVERIFY(part<MarkdownText>("details")->isTypewriterMode());

        provider->release();
        waitForAnswer();
        MarkdownText *details = part<MarkdownText>("details");
        QCOMPARE(details->text(), QStringLiteral("Second paragraph.\n\nThird paragraph."));
        // Details are set one point smaller than the explanation, 12 against 13.
        QCOMPARE(details->fontSize(), 12.0);
        QCOMPARE(explanation()->fontSize(), 13.0);
        QTRY_VERIFY(!details->isTypewriterMode());
        // After finishing, the details keep their inner blank line and form a single styled
        // section.
        QCOMPARE(details->sections().first().text, QStringLiteral("Second paragraph.\n\nThird paragraph."));
    }

    void blankLineAtTheEndGivesNoDivider()
    {
        // A blank line with nothing after it does not split the answer, and the explanation shows
        // the text without its trailing newlines.
        provider->enqueue(Script().token(QStringLiteral("Only one.\n\n")).hold());
        makePopup();
        press(QStringLiteral("one"));
        QTRY_COMPARE(explanation() ? explanation()->text() : QString(), QStringLiteral("Only one."));
        QVERIFY(!part("divider"));
        QVERIFY(!part("details"));
        provider->release();
    }

    void blankAnswerShowsRawTextThenError()
    {
        // Whitespace-only text is shown verbatim while streaming. Once the stream ends the state
        // reports an empty response, which brings the error body with retry but no action.
        provider->enqueue(Script().token(QStringLiteral("  \n ")).hold());
        makePopup();
        press(QStringLiteral("blank"));
        QTRY_COMPARE(explanation() ? explanation()->text() : QString(), QStringLiteral("  \n "));
        QVERIFY(!part("typingIndicator"));
        provider->release();
        waitForErrorBody();
        QCOMPARE(part<WrappingLabel>("errorMessage")->text(), StringTables::localized("state.error.emptyResponse"));
        QVERIFY(visible(button("retryButton")));
        QVERIFY(!visible(button("actionButton")));
    }

    // No press happens here, so the content body shows only its header and the follow-up button.
    // The button is still usable and calls the follow-up callback once.
    void idleContentShowsHeaderAndFollowUpOnly()
    {
        makePopup();
        QCOMPARE(popup->body(), PopupView::Body::Content);
        auto *area = part<FittingScrollArea>("contentScrollArea");
        QVERIFY(area);
        QVERIFY(!part("selectionLabel"));
        QVERIFY(!explanation());
        QVERIFY(!part("typingIndicator"));
        QVERIFY(visible(button("followUpButton")));
        QVERIFY(button("followUpButton")->isEnabled());
        settle();
        QTest::mouseClick(button("followUpButton"), Qt::LeftButton);
        QCOMPARE(followUps, 1);
    }

    void truncatedSelectionShowsNotice()
    {
        provider->enqueue(Script().hold());
        makePopup();
        // One character more than AppState::maxSelectedLength is the smallest selection that
        // triggers truncation.
        press(QStringLiteral("x").repeated(AppState::maxSelectedLength + 1));
        QTRY_VERIFY(part("truncationNotice"));
        QCOMPARE(part<WrappingLabel>("truncationNotice")->text(), StringTables::localized("popup.truncated.notice"));
        QVERIFY(part<WrappingLabel>("selectionLabel")
                    ->text()
                    .endsWith(StringTables::localized("state.text.truncationSuffix")));
        // A long selection scrolls inside at most 400 px; header and button stay.
        QTRY_COMPARE(part("contentScrollArea")->height(), PopupView::maximumContentHeight);
        // The popup is taller than the capped scroll area because the header and the follow-up
        // button lie outside it.
        QVERIFY(popup->height() > PopupView::maximumContentHeight);
        QVERIFY(visible(button("followUpButton")));
        provider->release();
    }

    // Kinds are stored as int in the table and cast back in the test. The rows fix which error
    // kinds offer an action button, a retry button, both or neither.
    void errorViews_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<bool>("hasRetry");
        QTest::newRow("usage limit: message only") << int(AppError::Kind::UsageLimitReached) << false << false;
        QTest::newRow("server error: retry") << int(AppError::Kind::ServerError) << false << true;
        QTest::newRow("accessibility: action") << int(AppError::Kind::AccessibilityDenied) << true << false;
        QTest::newRow("network: action and retry") << int(AppError::Kind::NetworkUnavailable) << true << true;
        QTest::newRow("missing key: action") << int(AppError::Kind::ApiKeyMissing) << true << false;
    }

    void errorViews()
    {
        QFETCH(int, kind);
        QFETCH(bool, hasAction);
        QFETCH(bool, hasRetry);
        const AppError error{AppError::Kind(kind)};
        provider->enqueue(Script().fail(error));
        makePopup();
        press(QStringLiteral("fails"));
        waitForErrorBody();
        QCOMPARE(part<WrappingLabel>("errorMessage")->text(), error.errorDescription());
        QCOMPARE(visible(button("actionButton")), hasAction);
        QCOMPARE(visible(button("retryButton")), hasRetry);
        // The error body replaces the content, so the follow-up button does not exist at all
        // rather than being hidden.
        QVERIFY(!part("followUpButton"));
        // Rows with an action rely on actionLabel() returning a value; its text must match the
        // button.
        if (hasAction)
            QCOMPARE(button("actionButton")->text(), *error.actionLabel());
    }

    void errorActions()
    {
        // Accessibility errors emit accessibilitySettingsRequested instead of calling a callback,
        // so neither counter changes.
        provider->enqueue(Script().fail(AppError(AppError::Kind::AccessibilityDenied)));
        makePopup();
        QSignalSpy accessibility(popup.get(), &PopupView::accessibilitySettingsRequested);
        press(QStringLiteral("a"));
        waitForErrorBody();
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QCOMPARE(accessibility.size(), 1);
        QCOMPARE(dismissals, 0);
        QCOMPARE(settingsOpened, 0);

        // The second request reuses the same popup. The action button is found again by polling
        // its text, because the error body is rebuilt for the new error.
        provider->enqueue(Script().fail(AppError(AppError::Kind::ApiKeyMissing)));
        press(QStringLiteral("b"));
        QTRY_COMPARE(button("actionButton") ? button("actionButton")->text() : QString(),
                     StringTables::localized("error.action.openSettings"));
        settle();
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QCOMPARE(settingsOpened, 1);
    }

    void retryBringsContentBack()
    {
        // Scripts are consumed in queue order: the first request fails, and the retry takes the
        // second script.
        provider->enqueue(Script().fail(AppError(AppError::Kind::ServerError)));
        provider->enqueue(Script().token(QStringLiteral("Second time lucky.")));
        makePopup();
        press(QStringLiteral("retry me"));
        waitForErrorBody();
        screenshot(QStringLiteral("popup-error"));
        QTest::mouseClick(button("retryButton"), Qt::LeftButton);
        QTRY_COMPARE(popup->body(), PopupView::Body::Content);
        waitForAnswer();
        QCOMPARE(explanation()->text(), QStringLiteral("Second time lucky."));
    }

    void noTextSelectedDismissesAfterThreeSeconds()
    {
        provider->enqueue(Script().fail(AppError(AppError::Kind::NoTextSelected)));
        makePopup();
        // The timer starts when the state reports the error, so the elapsed time measures the
        // delay between error and dismissal.
        QElapsedTimer sinceError;
        const auto connection =
            connect(state.get(), &AppState::errorChanged, this, [&sinceError] { sinceError.start(); });
        press(QStringLiteral("nothing"));
        waitForErrorBody();
        QTRY_VERIFY_WITH_TIMEOUT(dismissals == 1, 5000);
        // The lambda holds a reference to this local timer while the state lives on until cleanup,
        // so it is disconnected before returning.
        disconnect(connection);
        // At least 3000 ms between the error and the dismissal shows the view waits its full
        // delay; the elapsed time is printed on failure.
        QVERIFY2(sinceError.elapsed() >= 3000, qPrintable(QString::number(sinceError.elapsed())));
    }

    void noTextDismissalGoesWithTheErrorView()
    {
        provider->enqueue(Script().fail(AppError(AppError::Kind::NoTextSelected)));
        makePopup();
        press(QStringLiteral("nothing"));
        waitForErrorBody();
        // A new shortcut press clears the popup before the 3 s are over.
        provider->enqueue(Script().token(QStringLiteral("Fresh answer.")));
        // A second press with a successful script replaces the error view with content.
        press(QStringLiteral("fresh"));
        QTRY_COMPARE(popup->body(), PopupView::Body::Content);
        QElapsedTimer waited;
        waited.start();
        // Used as a plain wait of 3.5 s, past the 3 s delay, after which the dismissal counter
        // must still be zero.
        QTRY_VERIFY_WITH_TIMEOUT(waited.elapsed() > 3500, 5000);
        QCOMPARE(dismissals, 0);
    }

    void conversationWithErrorShowsConversation()
    {
        makePopup();
        // A press with neither argument opens the conversation body rather than content.
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(1, 1));
        QTRY_COMPARE(popup->body(), PopupView::Body::Conversation);
        // The follow-up streams one token and then fails. The error must appear as an "error" row
        // inside the conversation, not as the separate error view.
        provider->enqueue(Script().token(QStringLiteral("Part")).fail(AppError(AppError::Kind::ServerError)));
        state->sendFollowUp(QStringLiteral("Why?"));
        QTRY_VERIFY(state->error().has_value());
        QTRY_VERIFY(part<ConversationView>("conversation")->row(QStringLiteral("error")));
        QCOMPARE(popup->body(), PopupView::Body::Conversation);
        QVERIFY(!part("errorView"));
        // The popup is exactly as tall as the conversation plus the header that contains the
        // title.
        QTRY_COMPARE(popup->height(), part("conversation")->height() + part("title")->parentWidget()->height());
    }

    void copyInConversationCopiesFirstAnswer()
    {
        provider->enqueue(Script().token(QStringLiteral("The first answer.")));
        makePopup();
        press(QStringLiteral("copy"));
        waitForAnswer();
        // Switches an already answered popup to conversation mode, so the first answer becomes
        // part of the conversation.
        state->setConversationMode(true);
        QTRY_COMPARE(popup->body(), PopupView::Body::Conversation);
        provider->enqueue(Script().token(QStringLiteral("A follow-up answer.")));
        state->sendFollowUp(QStringLiteral("More?"));
        QTRY_COMPARE(state->messages().size(), 3);
        auto *conversation = part<ConversationView>("conversation");
        QTRY_COMPARE(conversation->rowNames().size(), 4);
        QCOMPARE(conversation->rowNames().first(), QStringLiteral("selection"));

        // Copy takes the first answer even after a follow-up answer has arrived.
        QTest::mouseClick(button("copyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("The first answer."));
        QVERIFY(popup->isShowingCopyConfirmation());
        QCOMPARE(button("copyButton")->symbol(), QStringLiteral("checkmark"));
        screenshot(QStringLiteral("popup-conversation"));
        // The checkmark confirmation reverts by itself within 3 s, back to the copy symbol.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isShowingCopyConfirmation(), 3000);
        QCOMPARE(button("copyButton")->symbol(), QStringLiteral("doc.on.doc"));
    }

    void copyWithoutSelectionLeavesEmptyText()
    {
        // Presetting the clipboard shows that copy with nothing to copy writes an empty string
        // instead of leaving the old text; the confirmation is still shown.
        QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
        makePopup();
        state->handleHotKey(std::nullopt, std::nullopt, QPoint(1, 1));
        QTest::mouseClick(button("copyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(popup->isShowingCopyConfirmation());
    }

    void finishedKoreanAnswer()
    {
        StringTables::install(QStringLiteral("ko"));
        // The answer mixes bold, italic, code, strikethrough, both "-" and "*" list markers, a
        // rule and a link. The test checks that the details form two sections and that a "- " item
        // is drawn as two spaces and a bullet.
        provider->enqueue(Script().remaining(27).token(QStringLiteral(
            "**휘발성**은 쉽게 *사라지거나* 변하는 성질을 뜻합니다.\n\n"
            "주요 의미:\n- 화학: 액체가 `증발`하기 쉬운 성질\n* 컴퓨터: 전원이 꺼지면 ~~남는~~ 사라지는 메모리\n---\n"
            "예: [위키백과](https://ko.wikipedia.org) 참고")));
        makePopup();
        press(QStringLiteral("휘발성"));
        waitForAnswer();
        QTRY_VERIFY(!part<MarkdownText>("details")->isTypewriterMode());
        const QList<StyledText> sections = part<MarkdownText>("details")->sections();
        QCOMPARE(sections.size(), 2);
        QVERIFY(sections.first().text.contains(QStringLiteral("  \u2022 화학")));
        screenshot(QStringLiteral("popup-finished-korean"));
    }

    // Every control carries a name from the string tables, in either language; the
    // painted texts read as labels with their shown text.
    void controlsAndTextsAreNamed_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ko") << "ko";
    }

    void controlsAndTextsAreNamed()
    {
        QFETCH(QString, language);
        StringTables::install(language);
        // Restores English even when a check fails partway, before cleanup would.
        const auto restore = qScopeGuard([] { StringTables::install(QStringLiteral("en")); });
        provider->enqueue(Script().token(QStringLiteral("An **answer**.\n\nMore *details*.")));
        // The press comes before the view exists, so the view has to pick up a request that is
        // already under way.
        press(QStringLiteral("word"));
        makePopup();
        waitForAnswer();

        const auto nameOf = [](QObject *object) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
            // Widgets without an accessible interface yield an empty name, which the non-empty
            // check below then reports.
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        QCOMPARE(nameOf(button("copyButton")), StringTables::localized("popup.accessibility.copy"));
        QCOMPARE(nameOf(button("closeButton")), StringTables::localized("popup.accessibility.close"));
        QCOMPARE(nameOf(button("followUpButton")), StringTables::localized("popup.followUp.ask"));
        for (const char *key : {"popup.accessibility.copy", "popup.accessibility.close"})
            QVERIFY(StringTables::localized(key) != QString::fromLatin1(key));
        QTest::mouseClick(button("copyButton"), Qt::LeftButton);
        // The copy button's accessible name follows its state and changes to "copied" after a
        // click.
        QCOMPARE(nameOf(button("copyButton")), StringTables::localized("popup.accessibility.copied"));
        for (QAbstractButton *control : popup->findChildren<QAbstractButton *>()) {
            if (control->isVisible())
                QVERIFY2(!nameOf(control).trimmed().isEmpty(), qPrintable(control->objectName()));
        }
        // Tab reaches only those controls: never an unnamed area a keyboard user is left in.
        for (QWidget *widget : popup->findChildren<QWidget *>()) {
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))
                QVERIFY2(qobject_cast<QAbstractButton *>(widget), widget->metaObject()->className());
        }

        QAccessibleInterface *answer = QAccessible::queryAccessibleInterface(explanation());
        QVERIFY(answer);
        QCOMPARE(answer->role(), QAccessible::StaticText);
        // The accessible name is the plain text with the markdown markers removed, "An
        // **answer**." becoming "An answer.".
        QCOMPARE(answer->text(QAccessible::Name), QStringLiteral("An answer."));
        QVERIFY(answer->textInterface());
        QCOMPARE(answer->textInterface()->text(0, answer->textInterface()->characterCount()),
                 QStringLiteral("An answer."));
        QCOMPARE(nameOf(part<MarkdownText>("details")), QStringLiteral("More details."));
        QCOMPARE(nameOf(part<WrappingLabel>("selectionLabel")), QStringLiteral("word"));
        QCOMPARE(QAccessible::queryAccessibleInterface(part<WrappingLabel>("selectionLabel"))->role(),
                 QAccessible::StaticText);

        screenshot(QStringLiteral("popup-named-") + language);

        // The conversation with its input bar, as a screen reader and a person see it.
        state->setConversationMode(true);
        // The follow-up is held, so the screenshot shows the conversation while its answer is
        // still pending.
        provider->enqueue(Script().hold());
        state->sendFollowUp(QStringLiteral("A long question about the answer that goes on and wraps over lines?"));
        ConversationView *conversation = nullptr;
        QTRY_VERIFY((conversation = part<ConversationView>("conversation")) != nullptr);
        QTRY_COMPARE(conversation->rowNames().size(), 4);
        screenshot(QStringLiteral("popup-conversation-") + language);
        provider->release();

        // The input bar is a separate window, so it is shown on its own at the popup's width and
        // bar height to capture it and read its names.
        InputWindow bar;
        bar.resize(PopupView::viewWidth, InputWindow::barHeight);
        bar.show();
        QVERIFY(!Artifacts::saveScreenshot(bar, QStringLiteral("popup-input-bar-") + language).isEmpty());
        QCOMPARE(nameOf(bar.field()), StringTables::localized("popup.accessibility.question"));
        QCOMPARE(nameOf(bar.sendButton()), StringTables::localized("popup.accessibility.send"));
    }
};

// Creates the application and runs every private slot as a test.
QTEST_MAIN(TestPopupView)
#include "tst_PopupView.moc"
