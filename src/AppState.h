#pragma once

#include "Infrastructure/CancellationToken.h"
#include "Models/AppError.h"
#include "Models/ChatMessage.h"
#include "Models/ExplanationResult.h"
#include "Models/ExtractedText.h"
#include "Services/AIProvider.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

// The one observable model behind the popup: the captured selection, the answer as it
// streams in, the follow-up conversation, the current error and the reported usage.
// It is the only place that starts requests to the chat client. Lives on the main
// thread; every operation returns at once, the network work runs on the thread pool.
//
// Notifications: most properties signal only when their value changes; `error`,
// `messages` and `currentStreamingMessage` signal on every assignment, and every
// in-place append (a token, a message) signals, even when it appends nothing.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPopupVisible READ isPopupVisible WRITE setPopupVisible NOTIFY isPopupVisibleChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(QString contextText READ contextText NOTIFY contextTextChanged)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY streamingTextChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QPoint cursorPosition READ cursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(
        bool isConversationMode READ isConversationMode WRITE setConversationMode NOTIFY isConversationModeChanged)
    Q_PROPERTY(bool isTextTruncated READ isTextTruncated NOTIFY isTextTruncatedChanged)

public:
    // Selections longer than this many user-perceived characters are cut.
    static constexpr qsizetype maxSelectedLength = 1000;

    // Without a provider the state makes its own chat client with production settings.
    explicit AppState(std::shared_ptr<AIProvider> provider = nullptr, QObject *parent = nullptr);
    ~AppState() override;

    bool isPopupVisible() const { return m_isPopupVisible; }
    // The selection being explained, after the length rule.
    QString selectedText() const { return m_selectedText; }
    // The sentences around the selection, as captured.
    QString contextText() const { return m_contextText; }
    // The answer so far; the final answer text once an explanation succeeded.
    QString streamingText() const { return m_streamingText; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<AppError> &error() const { return m_error; }
    // The pointer at the shortcut press, in Qt global coordinates.
    QPoint cursorPosition() const { return m_cursorPosition; }
    const QList<ChatMessage> &messages() const { return m_messages; }
    bool isConversationMode() const { return m_isConversationMode; }
    // The assistant answer of a follow-up while it streams in.
    const std::optional<ChatMessage> &currentStreamingMessage() const { return m_currentStreamingMessage; }
    // The last usage count the chat function reported.
    std::optional<qint64> remainingUsage() const { return m_remainingUsage; }
    // The selection was cut by the length rule.
    bool isTextTruncated() const { return m_isTextTruncated; }
    // The last capture that found text, before the length rule; reset() keeps it.
    const std::optional<ExtractedText> &lastExtractedText() const { return m_lastExtractedText; }

    // Written by the popup window controller: false once a dismissal completes,
    // conversation mode on when the follow-up input opens.
    void setPopupVisible(bool visible);
    void setConversationMode(bool conversationMode);

    // Cancels the running request and clears the popup's content. Keeps the popup
    // visibility, the pointer position, the usage count and the last capture.
    void reset();
    // Starts one explanation of `extractedText`, or opens an empty conversation when
    // nothing was captured. `frontmostPid` names the application that was frontmost
    // (the state keeps nothing of it); without a position the current pointer is used.
    void handleHotKey(std::optional<qint64> frontmostPid, const std::optional<ExtractedText> &extractedText,
                      std::optional<QPoint> cursorPosition = std::nullopt);
    // Explains the current selection again (offered after a failure, when none runs);
    // in a conversation opened without a selection, asks the failed question again.
    void retry();
    // Asks `text` (already trimmed by the caller) in the conversation; empty does nothing.
    void sendFollowUp(const QString &text);

signals:
    void isPopupVisibleChanged();
    void selectedTextChanged();
    void contextTextChanged();
    void streamingTextChanged();
    void isStreamingChanged();
    void errorChanged();
    void cursorPositionChanged();
    void messagesChanged();
    void isConversationModeChanged();
    void currentStreamingMessageChanged();
    void remainingUsageChanged();
    void isTextTruncatedChanged();
    void lastExtractedTextChanged();

private:
    // What the shortcut's explanation reports to analytics when it ends.
    struct ShortcutMetrics
    {
        qsizetype textLength = 0;
        QElapsedTimer started;
    };
    using Metrics = std::optional<ShortcutMetrics>;

    void setSelectedText(const QString &text);
    void setContextText(const QString &text);
    void setStreamingText(const QString &text);
    void setStreaming(bool streaming);
    void setError(std::optional<AppError> error);
    void setCursorPosition(QPoint position);
    void setMessages(QList<ChatMessage> messages);
    void appendMessage(const ChatMessage &message);
    void setCurrentStreamingMessage(std::optional<ChatMessage> message);
    void setRemainingUsage(std::optional<qint64> remaining);
    void setTextTruncated(bool truncated);
    void setLastExtractedText(std::optional<ExtractedText> extractedText);

    void appendStreamingToken(const QString &piece);
    void appendFollowUpToken(const QString &piece);
    void cancelCurrentTask();
    AIProvider::RemainingHandler usageHandler();
    void startExplanationTask(const QString &context, const Metrics &metrics);
    void startFollowUpTask();
    void retryLastQuestion();
    void finishExplanation(const ExplanationResult &result, const Metrics &metrics);
    void failExplanation(const std::exception_ptr &failure, const Metrics &metrics);
    void finishFollowUp(const QString &answer, const CancellationTokenPtr &token);
    void failFollowUp(const std::exception_ptr &failure);

    std::shared_ptr<AIProvider> m_provider;
    CancellationTokenPtr m_currentTask;

    bool m_isPopupVisible = false;
    QString m_selectedText;
    QString m_contextText;
    QString m_streamingText;
    bool m_isStreaming = false;
    std::optional<AppError> m_error;
    QPoint m_cursorPosition;
    QList<ChatMessage> m_messages;
    bool m_isConversationMode = false;
    std::optional<ChatMessage> m_currentStreamingMessage;
    std::optional<qint64> m_remainingUsage;
    bool m_isTextTruncated = false;
    std::optional<ExtractedText> m_lastExtractedText;
};
