#pragma once

#include "Models/AppError.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class ConversationView;
class FittingScrollArea;
class MarkdownText;
class PlainButton;
class QLabel;
class QVBoxLayout;
class TypingIndicator;
class WrappingLabel;

// Everything the floating popup shows: a header (title, remaining usage, copy and
// close buttons) over one of three bodies chosen from the state: the conversation in
// conversation mode; otherwise the error with its action and retry buttons; otherwise
// the explanation (the selection, the answer split into explanation and details, a
// typing indicator while nothing has arrived) with the follow-up button under it.
//
// The view is 400 px wide and, outside conversation mode, exactly as tall as its
// content (its fixed size follows the content; the host sizes its window to it). It
// paints its own dark rounded panel. What concerns the window goes out through the
// host's callbacks and `accessibilitySettingsRequested`.
class PopupView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int viewWidth = 400;
    static constexpr int maximumContentHeight = 400;
    static constexpr qint64 usageLimit = 30;
    static constexpr int copyConfirmationMs = 2000;
    static constexpr int noTextDismissalMs = 3000;
    static constexpr int cornerRadius = 12;
    static constexpr int errorAnimationMs = 300;
    static constexpr int modeAnimationMs = 450;

    enum class Body { Content, Error, Conversation };

    // `onDismiss` closes the popup; `onSettings` closes it and opens the settings
    // window; `onFollowUp` enters conversation mode and shows the question input.
    PopupView(AppState &state, std::function<void()> onDismiss, std::function<void()> onSettings,
              std::function<void()> onFollowUp, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    bool isShowingCopyConfirmation() const { return m_showCopyConfirm; }
    // "27/30", or empty while the state has no usage count.
    QString usageText() const;
    // Fills "%lld/%lld" or "%1/%2" with the two counts.
    static QString formatCounts(const QString &format, qint64 first, qint64 second);

signals:
    // The user asked to open the desktop's accessibility settings (the popup stays).
    void accessibilitySettingsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *headerView();
    QWidget *errorView();
    QWidget *contentView();
    QWidget *followUpButton();

    void scheduleRefresh();
    void refresh();
    void showBody(Body body, bool animate);
    void refreshHeader();
    void refreshError();
    void refreshContent();
    void arrangeContent();
    void copyToClipboard();
    void setCopyConfirmation(bool shown);
    void handleErrorAction(const AppError &error);
    void fitHeight();
    // The panel's fill and border for its current size and mode, drawn once.
    const QImage &backdrop();

    AppState &m_state;
    std::function<void()> m_onDismiss;
    std::function<void()> m_onSettings;
    std::function<void()> m_onFollowUp;

    QVBoxLayout *m_column = nullptr;
    // Holds the body under the header; clips the body's transitions to its area.
    QVBoxLayout *m_bodyColumn = nullptr;
    QLabel *m_usageLabel = nullptr;
    PlainButton *m_copyButton = nullptr;
    bool m_showCopyConfirm = false;

    Body m_body = Body::Content;
    bool m_hasBody = false;
    QList<QPointer<QWidget>> m_bodyWidgets;

    // The error view and what it shows.
    QPointer<QWidget> m_errorView;
    WrappingLabel *m_errorMessage = nullptr;
    PlainButton *m_actionButton = nullptr;
    PlainButton *m_retryButton = nullptr;
    std::optional<AppError> m_shownError;

    // The content and its parts, each present only while it applies.
    QPointer<QWidget> m_content;
    QVBoxLayout *m_contentColumn = nullptr;
    QPointer<WrappingLabel> m_selectionLabel;
    QPointer<WrappingLabel> m_truncationNotice;
    QPointer<MarkdownText> m_explanation;
    QPointer<QWidget> m_divider;
    QPointer<MarkdownText> m_details;
    QPointer<TypingIndicator> m_typingIndicator;
    QPointer<PlainButton> m_followUpButton;

    QPointer<ConversationView> m_conversation;
    bool m_refreshPending = false;
    QImage m_backdrop;
    bool m_backdropConversationMode = false;
};
