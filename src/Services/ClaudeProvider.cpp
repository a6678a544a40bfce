/*
 * Sends a selection or a conversation to the backend's chat function and turns the server-sent
 * event stream into an ExplanationResult. The public entry points build a JSON body. streamRequest
 * logs transport and parse failures, and streamWithRetries chooses between renewing a refused
 * token, retrying after an error event and returning. runAttempt runs one HTTP exchange, feeding
 * body chunks through SseLineReader into ChatStreamEvent and collecting the answer in an Attempt.
 * Text pieces and the usage header reach the caller through Callbacks, which queue them on the
 * main thread.
 */
#include "ClaudeProvider.h"

#include "ChatStreamEvent.h"
#include "Infrastructure/AppConfig.h"
#include "Infrastructure/HttpClient.h"
#include "Infrastructure/Logging.h"
#include "Infrastructure/StringTables.h"
#include "JsonParseError.h"
#include "Models/AppError.h"
#include "ResponseParser.h"
#include "SseLineReader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <memory>
#include <thread>

namespace {

// Counts retries, not attempts: retry runs 0, 1, 2, and the error thrown at 2 makes three attempts
// in all.
constexpr int maxRetries = 2;
// Passed to each request as its idle timeout (60 s).
constexpr std::chrono::milliseconds idleTimeout{60000};

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

// Judges a response by its status alone; status 0 means no HTTP answer came.
void validateResponse(long status)
{
    // Checked first so that a missing answer reports the network rather than a server error; then
    // 429, 401, and any other non-2xx status becomes ServerError.
    if (status == 0)
        throw AppError(AppError::Kind::NetworkUnavailable);
    if (isSuccess(status))
        return;
    if (status == 429)
        throw AppError(AppError::Kind::UsageLimitReached);
    if (status == 401)
        throw AppError(AppError::Kind::AuthenticationFailed);
    throw AppError(AppError::Kind::ServerError);
}

// Runs `work` on the main thread later, behind everything posted before it.
void postToMainThread(std::function<void()> work)
{
    // Without an application object the work is dropped and never runs.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void waitBeforeRetry(std::chrono::milliseconds delay, CancellationToken *token)
{
    // With no token the wait cannot be interrupted.
    if (!token) {
        std::this_thread::sleep_for(delay);
        return;
    }
    // sleepFor returning false means the token was cancelled during the wait.
    if (!token->sleepFor(delay))
        throw CancelledError();
}

QJsonObject messageObject(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QJsonObject requestBody(const QJsonArray &messages, AppLanguage language)
{
    return {{QStringLiteral("messages"), messages}, {QStringLiteral("language"), language.rawValue()}};
}

} // namespace

// The caller's callbacks, copied once so that blocks still queued on the main thread
// keep them alive whatever happens to the call.
struct ClaudeProvider::Callbacks
{
    std::shared_ptr<const TokenHandler> onToken;
    std::shared_ptr<const RemainingHandler> onRemaining;

    // Empty handlers leave their pointer null, so the matching post does nothing.
    Callbacks(const TokenHandler &token, const RemainingHandler &remaining)
    {
        if (token)
            onToken = std::make_shared<const TokenHandler>(token);
        if (remaining)
            onRemaining = std::make_shared<const RemainingHandler>(remaining);
    }

    void postToken(const QString &piece) const
    {
        if (onToken)
            postToMainThread([handler = onToken, piece] { (*handler)(piece); });
    }

    void postRemaining(qint64 remaining) const
    {
        if (onRemaining)
            postToMainThread([handler = onRemaining, remaining] { (*handler)(remaining); });
    }
};

// What one exchange produced.
struct ClaudeProvider::Attempt
{
    QString accessToken; // the bearer token sent
    long status = 0;
    bool errorEvent = false;
    bool overlongEvent = false; // a data line too long to read: the answer is incomplete
    QString answer;
};

QString ClaudeProvider::defaultChatUrl()
{
    return AppConfig::backendUrl() + QStringLiteral("/functions/v1/chat");
}

ClaudeProvider::ClaudeProvider(QString chatUrl, AuthManager &auth)
    : m_chatUrl(std::move(chatUrl))
    , m_auth(auth)
{
}

ExplanationResult ClaudeProvider::explain(const QString &text, const QString &context, AppLanguage language,
                                          CancellationToken *token)
{
    // No handlers, so nothing is posted to the main thread; only the returned result carries the
    // answer.
    return explainStream(text, context, language, {}, {}, token);
}

ExplanationResult ClaudeProvider::explainStream(const QString &text, const QString &context, AppLanguage language,
                                                const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                                CancellationToken *token)
{
    const QJsonArray messages{messageObject(QStringLiteral("user"), buildUserMessage(text, context))};
    return streamRequest(requestBody(messages, language), Callbacks(onToken, onRemaining), token);
}

QString ClaudeProvider::explainStreamMultiTurn(const QList<ChatMessage> &messages, AppLanguage language,
                                               const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                               CancellationToken *token)
{
    QJsonArray recent;
    // Keeps the latest window: 14 messages give mid(4), the last 10; 3 messages give max(0, -7) =
    // 0, all of them.
    for (const ChatMessage &message : messages.mid(std::max<qsizetype>(0, messages.size() - conversationWindow))) {
        // Every role other than User is sent as "assistant".
        const bool fromUser = message.role == ChatMessage::Role::User;
        recent.append(messageObject(fromUser ? QStringLiteral("user") : QStringLiteral("assistant"), message.text));
    }
    const ExplanationResult result =
        streamRequest(requestBody(recent, language), Callbacks(onToken, onRemaining), token);
    // The details follow a blank line only when there are any.
    if (result.details.isEmpty())
        return result.explanation;
    return result.explanation + QStringLiteral("\n\n") + result.details;
}

QString ClaudeProvider::buildUserMessage(const QString &text, const QString &context)
{
    QString message =
        StringTables::localized("prompt.selectedTextPrefix") + QStringLiteral(" \"") + text + QLatin1Char('"');
    if (!context.isEmpty())
        message += QLatin1Char('\n') + StringTables::localized("prompt.contextPrefix") + QLatin1Char(' ') + context;
    return message;
}

std::optional<qint64> ClaudeProvider::parseUsageRemaining(const QByteArray &value)
{
    const char *first = value.constBegin();
    const char *const last = value.constEnd();
    const char *digits = first;
    // digits skips one sign for the all-digits check. For "+42", first moves past the plus because
    // from_chars would reject it; for "-42", first keeps the minus and the result is negative. "",
    // "+" and "4a" give none.
    if (digits != last && (*digits == '+' || *digits == '-'))
        ++digits;
    if (first != last && *first == '+')
        first = digits; // from_chars takes a minus sign only
    if (digits == last || !std::all_of(digits, last, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    qint64 parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // Reached when the digits exceed 64 bits, e.g. "99999999999999999999".
    if (error != std::errc() || end != last)
        return std::nullopt; // out of range
    return parsed;
}

ExplanationResult ClaudeProvider::streamRequest(const QJsonObject &body, const Callbacks &callbacks,
                                                CancellationToken *token) const
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The user sees a short localised sentence; the detail is kept here.
    const auto logFailure = [](const char *kind, const char *detail) {
        qCCritical(claudeProviderLog, "Request failed (%s): %s", kind,
                   qUtf8Printable(Logging::privateValue(QString::fromUtf8(detail))));
    };
    // Only transport and parse failures are logged here, and all of them are rethrown unchanged;
    // AppError and cancellation pass through unlogged.
    try {
        return streamWithRetries(json, callbacks, token);
    } catch (const HttpTransportError &error) {
        logFailure(error.kindName(), error.what());
        throw;
    } catch (const JsonParseError &error) {
        logFailure("answer not JSON", error.what());
        throw;
    }
}

ExplanationResult ClaudeProvider::streamWithRetries(const QByteArray &json, const Callbacks &callbacks,
                                                    CancellationToken *token) const
{
    for (int retry = 0;; ++retry) {
        Attempt attempt = runAttempt(json, callbacks, token);
        // A refused token is renewed and the request sent once more. A second 401 then goes
        // through validateResponse as AuthenticationFailed, and an error event in the resend is
        // not retried.
        if (attempt.status == 401) {
            // However long the refused token had left, the session replaces it; the
            // resend is never retried.
            m_auth.renewRefusedToken(attempt.accessToken, token);
            attempt = runAttempt(json, callbacks, token);
            validateResponse(attempt.status);
            if (attempt.errorEvent || attempt.overlongEvent)
                throw AppError(AppError::Kind::ServerError);
            return ResponseParser::parse(attempt.answer);
        }
        validateResponse(attempt.status);
        if (attempt.overlongEvent)
            throw AppError(AppError::Kind::ServerError); // a malformed stream is not retried
        // Only an error event inside a successful stream leads to a retry.
        if (!attempt.errorEvent)
            return ResponseParser::parse(attempt.answer);
        if (retry == maxRetries)
            throw AppError(AppError::Kind::ServerError);
        qCDebug(claudeProviderLog, "Retrying after overloaded error (attempt %ld/2)", long(retry + 1));
        // Waits retry + 1 seconds: 1 s before the second attempt and 2 s before the third.
        waitBeforeRetry(std::chrono::seconds(retry + 1), token);
    }
}

HttpRequest ClaudeProvider::buildRequest(const QByteArray &body, const QString &accessToken) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_chatUrl;
    request.idleTimeout = idleTimeout;
    request.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + accessToken.toUtf8()}};
    request.body = body;
    return request;
}

ClaudeProvider::Attempt ClaudeProvider::runAttempt(const QByteArray &body, const Callbacks &callbacks,
                                                   CancellationToken *token) const
{
    // Cancellation is checked before a token is fetched, so a cancelled call makes no request.
    if (token)
        token->throwIfCancelled();
    Attempt attempt;
    // Kept in the attempt so that a 401 can name the exact token that was refused.
    attempt.accessToken = m_auth.getValidToken(token);
    const HttpRequest request = buildRequest(body, attempt.accessToken);
    SseLineReader reader;
    // Returning false stops the reading; the answer gathered so far stays in the attempt.
    const auto onLine = [&](std::string_view line) {
        ChatStreamEvent event = ChatStreamEvent::fromLine(line);
        switch (event.kind) {
        case ChatStreamEvent::Kind::Delta:
            attempt.answer += event.text;
            callbacks.postToken(event.text);
            return true;
        case ChatStreamEvent::Kind::Done:
            return false;
        case ChatStreamEvent::Kind::Error:
            qCCritical(claudeProviderLog, "SSE error: %s", qUtf8Printable(Logging::privateValue(event.text)));
            attempt.errorEvent = true;
            return false;
        case ChatStreamEvent::Kind::Ignored:
            break;
        }
        return true;
    };
    // Skipping an event would hand back an answer with a hole in it; other lines may go.
    const auto onOverlong = [&](std::string_view start) {
        // Overlong lines that are not events are skipped and reading goes on.
        if (!ChatStreamEvent::isDataLine(start))
            return true;
        qCCritical(claudeProviderLog, "SSE event over %zu bytes; ending the answer", SseLineReader::maxLineLength);
        attempt.overlongEvent = true;
        return false;
    };
    const auto onHeaders = [&](long status, const HttpHeaders &headers) {
        // The usage header is read only from successful answers; a value parseUsageRemaining
        // rejects is dropped without a post.
        if (!isSuccess(status))
            return false; // the body of a failed answer is never read
        const auto usage = headers.find("x-usage-remaining");
        if (usage != headers.end()) {
            if (const std::optional<qint64> remaining = parseUsageRemaining(usage->second))
                callbacks.postRemaining(*remaining);
        }
        return true;
    };
    bool stopped = false;
    const auto onData = [&](const char *data, size_t size) {
        // stopped records that a callback ended the reading, so finish must not replay the
        // reader's remainder afterwards.
        stopped = !reader.feed(data, size, onLine, onOverlong);
        return !stopped;
    };
    try {
        attempt.status = HttpClient::stream(request, onHeaders, onData, token);
    } catch (const HttpTransportError &error) {
        // No HTTP exchange at all is reported as NetworkUnavailable; other transport errors
        // rethrow for streamRequest to log.
        if (error.kind() == HttpTransportError::Kind::NotHttp)
            throw AppError(AppError::Kind::NetworkUnavailable);
        throw;
    }
    // Flushes the final unterminated line when the body simply ended; a failed status or a stopped
    // read skips this.
    if (isSuccess(attempt.status) && !stopped)
        reader.finish(onLine, onOverlong); // the body ended without "[DONE]"
    return attempt;
}
