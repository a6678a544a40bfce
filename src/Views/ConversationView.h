#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>

class AppState;
struct ChatMessage;
class LazyRow;
class MarkdownText;
class PlainButton;
class QScrollArea;
class QVBoxLayout;
class WrappingLabel;

// The conversation inside the popup, top to bottom: the captured selection, every
// message, the answer streaming in, a typing row while that answer has no text yet,
// and the current error with a retry button when the error allows one. It follows
// the state at every change and keeps the newest content scrolled into view: the last
// message when the number of messages changes, the streaming answer as it grows.
// Message rows are built only as they come into view, so a long conversation opens
// and grows at the cost of its visible part.
class ConversationView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int viewWidth = 400;
    static constexpr int maximumHeight = 500;
    static constexpr int heightWithoutScreen = 300;
    static constexpr int messageAnimationMs = 350;
    static constexpr int streamingScrollMs = 150;

    explicit ConversationView(AppState &state, QWidget *parent = nullptr);

    // min(500, the screen's visible height), or 300 without a screen. The screen is
    // the one under the pointer position the popup opened at.
    static int heightFor(std::optional<int> visibleScreenHeight);

    // The rows as shown, top to bottom, named "selection", "streaming", "loading",
    // "error" or by the message's id.
    QStringList rowNames() const;
    QWidget *row(const QString &name) const;
    QScrollArea *scrollArea() const { return m_scrollArea; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Changes
    {
        bool messageCount = false;
        bool streamingText = false;
        bool errorPresence = false;
    };

    void scheduleRefresh();
    void refresh();
    void updateHeight();
    void updateSelectionRow();
    void updateMessageRows(bool animate);
    void updateStreamingRow(bool animate);
    void updateTypingRow(bool animate);
    void updateErrorRow(bool animate);
    void arrangeRows();

    QWidget *userBubbleRow(const QString &text, const QColor &background);
    QWidget *assistantBubbleRow(const QString &text, bool isStreaming, MarkdownText **markdown = nullptr);
    LazyRow *messageRow(const ChatMessage &message);
    QWidget *errorRow();
    void fillErrorRow();
    void removeRow(QPointer<QWidget> &row, bool animate);
    void scrollToBottomOf(QWidget *row, int durationMs, int easing);
    void buildRowsInView();

    AppState &m_state;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rows = nullptr;

    QPointer<QWidget> m_selectionRow;
    WrappingLabel *m_selectionLabel = nullptr;
    std::map<QUuid, QPointer<QWidget>> m_messageRows;
    QPointer<QWidget> m_streamingRow;
    MarkdownText *m_streamingText = nullptr;
    QPointer<QWidget> m_typingRow;
    QPointer<QWidget> m_errorRow;
    WrappingLabel *m_errorLabel = nullptr;
    PlainButton *m_retryButton = nullptr;
    class QPropertyAnimation *m_scrollAnimation = nullptr;

    // What the last refresh saw, to tell what changed since.
    qsizetype m_messageCount = 0;
    std::optional<QString> m_streamingMessageText;
    bool m_hadError = false;
    bool m_refreshPending = false;
};
