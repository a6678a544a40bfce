/*
 * Holds what the popup shows (the selected text, its context, the streamed answer, the
 * conversation, the error and the usage count) and runs the provider requests that fill it.
 * handleHotKey resets everything, then either opens an empty conversation or starts an
 * explanation; sendFollowUp and the retries run multi-turn requests over the message list. Each
 * request gets a token from Shutdown::linkedToken, kept in m_currentTask; reset, a new follow-up
 * or destruction cancels it. Once a token is cancelled, streamed pieces and the final outcome are
 * dropped. The typed setters notify only when the value changes; the appends and the last four
 * setters always notify.
 */
#include "AppState.h"

#include "Infrastructure/BackgroundTask.h"
#include "Infrastructure/HttpTransportError.h"
#include "Infrastructure/Shutdown.h"
#include "Infrastructure/StringTables.h"
#include "Services/AnalyticsService.h"
#include "Services/ClaudeProvider.h"
#include "Services/JsonParseError.h"
#include "Services/LanguageManager.h"
#include "Text/Graphemes.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace {

// The placeholder of a follow-up answer stays this long after its stream ended.
constexpr int followUpSettleMs = 800;

std::shared_ptr<AIProvider> makeChatClient()
{
    // The provider used whenever none is injected into the constructor.
    return std::make_shared<ClaudeProvider>();
}

QPoint currentPointerLocation()
{
    // QCursor needs a GUI application; under a plain QCoreApplication this returns the origin
    // instead.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    return QCursor::pos();
}

// What the user sees for a failure; none for a cancellation.
std::optional<AppError> errorToShow(const std::exception_ptr &failure)
{
    try {
        // Rethrowing the stored exception lets the catch clauses sort it by type; the first
        // matching clause wins, so the generic ones must stay last.
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        // A cancellation yields no error, which makes both failure handlers return without
        // touching the state.
        return std::nullopt;
    } catch (const AppError &error) {
        return error;
    } catch (const HttpTransportError &error) {
        // The network library's own text is for the log, and English only.
        return AppError::unknown(error.localizedDescription());
    } catch (const JsonParseError &error) {
        // So is the JSON parser's.
        return AppError::unknown(error.localizedDescription());
    } catch (const std::exception &error) {
        return AppError::unknown(QString::fromUtf8(error.what()));
    } catch (...) {
        // Anything that is not a std::exception still gets a shown error, with a fixed text.
        return AppError::unknown(QStringLiteral("Unknown error"));
    }
}

// Runs `work` on the shared pool and hands its outcome to `succeeded` or `failed` on
// the main thread, unless the state is gone or the task was cancelled meanwhile.
template<typename Work, typename Succeeded, typename Failed>
void runRequestTask(QPointer<AppState> state, CancellationTokenPtr token, Work work, Succeeded succeeded, Failed failed)
{
    using Result = decltype(work());
    // Exactly one member is set; the exception_ptr carries a worker's exception to the completion,
    // where errorToShow rethrows it.
    struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    runInBackground(
        state.data(),
        [work] {
            Outcome outcome;
            try {
                outcome.result = work();
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        },
        [token, succeeded, failed](const Outcome &outcome) {
            // Checked when the outcome arrives, so a task cancelled while it ran reports nothing
            // even if it finished.
            if (token->isCancelled())
                return;
            if (outcome.failure)
                failed(outcome.failure);
            else
                succeeded(*outcome.result);
        });
}

} // namespace

AppState::AppState(std::shared_ptr<AIProvider> provider, QObject *parent)
    : QObject(parent)
    , m_provider(provider ? std::move(provider) : makeChatClient())
{
}

AppState::~AppState()
{
    // Cancelling here makes late token callbacks and the pending completion see a cancelled token.
    cancelCurrentTask();
}

// Operations

void AppState::reset()
{
    // Cancelled first, so a late piece of the old task cannot land in the text that is cleared
    // next.
    cancelCurrentTask();
    setSelectedText(QString());
    setContextText(QString());
    setStreamingText(QString());
    setStreaming(false);
    setError(std::nullopt);
    setMessages({});
    setConversationMode(false);
    setCurrentStreamingMessage(std::nullopt);
    setTextTruncated(false);
}

void AppState::handleHotKey(std::optional<qint64> /*frontmostPid*/, const std::optional<ExtractedText> &extractedText,
                            std::optional<QPoint> cursorPosition)
{
    reset();
    // A caller that passes no position gets the pointer's current one.
    setCursorPosition(cursorPosition.value_or(currentPointerLocation()));
    AnalyticsService::shared().track(AnalyticsService::Event::HotKeyPressed);

    // Without extracted text the popup opens as an empty conversation, and no request starts.
    if (!extractedText) {
        setPopupVisible(true);
        setConversationMode(true);
        return;
    }
    setLastExtractedText(extractedText);

    const QString &selected = extractedText->selected;
    // With maxSelectedLength N, a selection of N + 1 graphemes keeps its first N and gets the
    // localized suffix; one of exactly N is kept whole.
    const bool truncated = Graphemes::count(selected) > maxSelectedLength;
    setSelectedText(truncated ? Graphemes::left(selected, maxSelectedLength)
                            + StringTables::localized("state.text.truncationSuffix")
                              : selected);
    setTextTruncated(truncated);
    setContextText(extractedText->context);
    setPopupVisible(true);
    setStreaming(true);

    ShortcutMetrics metrics;
    // Counted on the stored text, which includes the truncation suffix when there is one.
    metrics.textLength = Graphemes::count(m_selectedText);
    metrics.started.start();
    startExplanationTask(extractedText->context, metrics);
}

void AppState::retry()
{
    // The previous task is not cancelled: a retry is offered only once it has failed.
    if (m_selectedText.isEmpty()) {
        retryLastQuestion();
        return;
    }
    setError(std::nullopt);
    setStreamingText(QString());
    setStreaming(true);
    // No metrics are passed, so a retried explanation sends no success or failure event.
    startExplanationTask(m_contextText, std::nullopt);
}

void AppState::retryLastQuestion()
{
    // A conversation opened without a selection has nothing to explain: its retry
    // asks the failed question again, which is still the last message.
    if (m_messages.isEmpty() || m_messages.last().role != ChatMessage::Role::User)
        return;
    setError(std::nullopt);
    setStreaming(true);
    // A fresh empty assistant placeholder is what the streamed pieces of the retried answer fill.
    setCurrentStreamingMessage(ChatMessage::make(ChatMessage::Role::Assistant, QString()));
    startFollowUpTask();
}

void AppState::sendFollowUp(const QString &text)
{
    if (text.isEmpty())
        return;
    // The running task is cancelled before the question is appended, so only the new task answers
    // it.
    cancelCurrentTask();
    AnalyticsService::shared().track(AnalyticsService::Event::FollowUpSent);
    // Appended before startFollowUpTask copies m_messages, so the request includes the new
    // question.
    appendMessage(ChatMessage::make(ChatMessage::Role::User, text));
    setError(std::nullopt);
    setStreaming(true);
    setCurrentStreamingMessage(ChatMessage::make(ChatMessage::Role::Assistant, QString()));
    startFollowUpTask();
}

// Request tasks

void AppState::cancelCurrentTask()
{
    if (m_currentTask)
        m_currentTask->cancel();
    // Only this reference is dropped; the running task's own lambdas still hold the token and see
    // it cancelled.
    m_currentTask.reset();
}

AIProvider::RemainingHandler AppState::usageHandler()
{
    // Applied even after the task was cancelled: the count is still the backend's word.
    return [state = QPointer<AppState>(this)](qint64 remaining) {
        if (state)
            state->setRemainingUsage(remaining);
    };
}

void AppState::startExplanationTask(const QString &context, const Metrics &metrics)
{
    // Cancelled by the next operation, or when the application quits.
    auto token = Shutdown::linkedToken();
    // Stored before the task starts, so any operation from here on can cancel it.
    m_currentTask = token;
    const AppLanguage language = LanguageManager::shared().current();
    const QString text = m_selectedText;
    const QPointer<AppState> state(this);
    const AIProvider::TokenHandler onToken = [state, token](const QString &piece) {
        if (state && !token->isCancelled())
            state->appendStreamingToken(piece);
    };
    const AIProvider::RemainingHandler onRemaining = usageHandler();
    // The worker gets copies of the text, context, language and provider and never reads the state
    // itself.
    const std::shared_ptr<AIProvider> provider = m_provider;

    runRequestTask(
        state, token,
        [=] { return provider->explainStream(text, context, language, onToken, onRemaining, token.get()); },
        [state, metrics](const ExplanationResult &result) { state->finishExplanation(result, metrics); },
        [state, metrics](const std::exception_ptr &failure) { state->failExplanation(failure, metrics); });
}

void AppState::finishExplanation(const ExplanationResult &result, const Metrics &metrics)
{
    setStreaming(false);
    // Judged by what was streamed into the state, not by the parsed result.
    if (m_streamingText.trimmed().isEmpty()) {
        setError(AppError::unknown(StringTables::localized("state.error.emptyResponse")));
        return;
    }
    // An explanation "A" with details "B" becomes "A\n\nB"; with empty details it stays "A". It
    // replaces the streamed text and is added to the conversation.
    QString finalText = result.explanation;
    if (!result.details.isEmpty())
        finalText += QStringLiteral("\n\n") + result.details;
    setStreamingText(finalText);
    appendMessage(ChatMessage::make(ChatMessage::Role::Assistant, finalText));

    if (metrics) {
        AnalyticsService::shared().track(AnalyticsService::Event::ExplanationSucceeded,
                                         {{QStringLiteral("text_length"), metrics->textLength},
                                          {QStringLiteral("response_time_ms"), metrics->started.elapsed()}});
    }
}

void AppState::failExplanation(const std::exception_ptr &failure, const Metrics &metrics)
{
    const std::optional<AppError> error = errorToShow(failure);
    // On a cancellation the state keeps streaming set; the operation that cancelled it sets its
    // own state.
    if (!error)
        return;
    setStreaming(false);
    setError(error);

    if (metrics) {
        const QString description = error->errorDescription();
        AnalyticsService::shared().track(
            AnalyticsService::Event::ExplanationFailed,
            {{QStringLiteral("error"), description.isEmpty() ? QStringLiteral("unknown") : description},
             {QStringLiteral("text_length"), metrics->textLength},
             {QStringLiteral("response_time_ms"), metrics->started.elapsed()}});
    }
}

void AppState::startFollowUpTask()
{
    auto token = Shutdown::linkedToken();
    m_currentTask = token;
    const AppLanguage language = LanguageManager::shared().current();
    // The history is copied when the task starts; messages added later are not part of this
    // request.
    const QList<ChatMessage> messages = m_messages;
    const QPointer<AppState> state(this);
    const AIProvider::TokenHandler onToken = [state, token](const QString &piece) {
        if (state && !token->isCancelled())
            state->appendFollowUpToken(piece);
    };
    const AIProvider::RemainingHandler onRemaining = usageHandler();
    const std::shared_ptr<AIProvider> provider = m_provider;

    runRequestTask(
        state, token,
        [=] { return provider->explainStreamMultiTurn(messages, language, onToken, onRemaining, token.get()); },
        [state, token](const QString &answer) { state->finishFollowUp(answer, token); },
        [state](const std::exception_ptr &failure) { state->failFollowUp(failure); });
}

void AppState::finishFollowUp(const QString &answer, const CancellationTokenPtr &token)
{
    setStreaming(false);
    // The placeholder stays on screen a moment before the answer takes its place; a
    // newer operation during the wait cancels the task and the answer is dropped.
    QTimer::singleShot(followUpSettleMs, this, [this, answer, token] {
        // A reset or new follow-up within the 800 ms cancels the token, and the answer is dropped
        // with the placeholder left to that operation.
        if (token->isCancelled())
            return;
        appendMessage(ChatMessage::make(ChatMessage::Role::Assistant, answer));
        setCurrentStreamingMessage(std::nullopt);
    });
}

void AppState::failFollowUp(const std::exception_ptr &failure)
{
    const std::optional<AppError> error = errorToShow(failure);
    if (!error)
        return;
    setStreaming(false);
    // The placeholder is removed at once, leaving the user's question as the last message for
    // retryLastQuestion.
    setCurrentStreamingMessage(std::nullopt);
    setError(error);
}

// In-place appends: they always notify

void AppState::appendStreamingToken(const QString &piece)
{
    m_streamingText += piece;
    emit streamingTextChanged();
}

void AppState::appendFollowUpToken(const QString &piece)
{
    // A piece that arrives with no placeholder is dropped, but the signal still fires.
    if (m_currentStreamingMessage)
        m_currentStreamingMessage->text += piece;
    emit currentStreamingMessageChanged();
}

void AppState::appendMessage(const ChatMessage &message)
{
    m_messages.append(message);
    emit messagesChanged();
}

// Assignments

namespace {

// Stores `value` and notifies only when it differs from the stored one.
template<typename T, typename Signal>
void assignIfChanged(AppState *state, T &stored, const T &value, Signal signal)
{
    // Requires operator== on T; an equal value leaves the state untouched and emits nothing.
    if (stored == value)
        return;
    stored = value;
    emit(state->*signal)();
}

} // namespace

void AppState::setPopupVisible(bool visible)
{
    assignIfChanged(this, m_isPopupVisible, visible, &AppState::isPopupVisibleChanged);
}

void AppState::setConversationMode(bool conversationMode)
{
    assignIfChanged(this, m_isConversationMode, conversationMode, &AppState::isConversationModeChanged);
}

void AppState::setSelectedText(const QString &text)
{
    assignIfChanged(this, m_selectedText, text, &AppState::selectedTextChanged);
}

void AppState::setContextText(const QString &text)
{
    assignIfChanged(this, m_contextText, text, &AppState::contextTextChanged);
}

void AppState::setStreamingText(const QString &text)
{
    assignIfChanged(this, m_streamingText, text, &AppState::streamingTextChanged);
}

void AppState::setStreaming(bool streaming)
{
    assignIfChanged(this, m_isStreaming, streaming, &AppState::isStreamingChanged);
}

void AppState::setCursorPosition(QPoint position)
{
    assignIfChanged(this, m_cursorPosition, position, &AppState::cursorPositionChanged);
}

void AppState::setRemainingUsage(std::optional<qint64> remaining)
{
    assignIfChanged(this, m_remainingUsage, remaining, &AppState::remainingUsageChanged);
}

void AppState::setTextTruncated(bool truncated)
{
    assignIfChanged(this, m_isTextTruncated, truncated, &AppState::isTextTruncatedChanged);
}

void AppState::setError(std::optional<AppError> error)
{
    // Unlike the setters above, this and the next three store and emit without comparing, so
    // setting the same value again still notifies.
    m_error = std::move(error);
    emit errorChanged();
}

void AppState::setMessages(QList<ChatMessage> messages)
{
    m_messages = std::move(messages);
    emit messagesChanged();
}

void AppState::setCurrentStreamingMessage(std::optional<ChatMessage> message)
{
    m_currentStreamingMessage = std::move(message);
    emit currentStreamingMessageChanged();
}

void AppState::setLastExtractedText(std::optional<ExtractedText> extractedText)
{
    m_lastExtractedText = std::move(extractedText);
    emit lastExtractedTextChanged();
}
