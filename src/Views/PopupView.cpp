/*
 * Builds the popup's contents from AppState: a header with title, usage count, copy and close
 * buttons, and below it one body chosen by the state. That body is a conversation, an error with
 * action and retry buttons, or the selected text with its streamed explanation, details and a
 * follow-up button. Every watched state signal goes through scheduleRefresh, which turns a burst
 * of changes into one queued refresh. refresh swaps the body when its kind changes, fading the old
 * widgets out and the new ones in, and otherwise updates the widgets in place. Layout requests
 * make fitHeight pin the view to its content's height, and paintEvent copies a backdrop image
 * cached per size and mode.
 */
#include "PopupView.h"

#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Services/ResponseParser.h"
#include "Views/AppConstants.h"
#include "Views/Backdrop.h"
#include "Views/ConversationView.h"
#include "Views/FittingScrollArea.h"
#include "Views/MarkdownText.h"
#include "Views/PlainButton.h"
#include "Views/TextAccessibility.h"
#include "Views/TransitionEffect.h"
#include "Views/TypingIndicator.h"
#include "Views/WindowAccessibility.h"
#include "Views/WrappingLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

const QColor &accentColor()
{
    return AppConstants::accentColor();
}

constexpr int horizontalPadding = 14;
constexpr int defaultSpacing = 8;
constexpr int copyAnimationMs = 300;
// Translucent white stroked along the panel's outline in backdrop.
const QColor borderColor(255, 255, 255, 64);
// Fill and outline of the follow-up button's rounded background, both translucent white.
const QColor followUpFill(255, 255, 255, 15);
const QColor followUpOutline(255, 255, 255, 26);

// Table texts show literally, never as markup.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // QLabel draws its text in the WindowText role, so changing it on this label's palette colours
    // only this label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Places `widget` in a row with the popup's side padding.
QWidget *padded(QWidget *widget, Qt::Alignment alignment = {})
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    // The alignment lets a caller centre the widget within the padded row, as errorView does with
    // the message.
    layout->addWidget(widget, 0, alignment);
    return row;
}

// The panel's outline: top corners always round, bottom corners square while the
// input bar joins the bottom edge.
QPainterPath panelPath(const QRectF &rect, qreal topRadius, qreal bottomRadius)
{
    QPainterPath path;
    // The path starts where the top-left arc ends and runs clockwise: top edge, top-right arc,
    // right edge, bottom edge, left edge, and back to the top-left arc.
    path.moveTo(rect.left() + topRadius, rect.top());
    path.lineTo(rect.right() - topRadius, rect.top());
    // arcTo measures degrees counter-clockwise from three o'clock, so a sweep of -90 from 90 turns
    // clockwise and rounds the top-right corner.
    path.arcTo(QRectF(rect.right() - 2 * topRadius, rect.top(), 2 * topRadius, 2 * topRadius), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRadius);
    // With bottomRadius 0 the edges meet at a square corner and no empty arc is added.
    if (bottomRadius > 0)
        path.arcTo(QRectF(rect.right() - 2 * bottomRadius, rect.bottom() - 2 * bottomRadius, 2 * bottomRadius,
                          2 * bottomRadius),
                   0, -90);
    path.lineTo(rect.left() + bottomRadius, rect.bottom());
    if (bottomRadius > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bottomRadius, 2 * bottomRadius, 2 * bottomRadius), 270, -90);
    path.lineTo(rect.left(), rect.top() + topRadius);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * topRadius, 2 * topRadius), 180, -90);
    path.closeSubpath();
    return path;
}

void discard(QWidget *widget)
{
    if (!widget)
        return;
    // Taken out of its layout first, so the layout stops reserving space at once rather than only
    // when the deferred delete runs.
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->hide();
    // deleteLater defers destruction to the event loop, so callers still on the stack do not touch
    // a deleted object; QPointer members that point to it become null then.
    widget->deleteLater();
}

} // namespace

PopupView::PopupView(AppState &state, std::function<void()> onDismiss, std::function<void()> onSettings,
                     std::function<void()> onFollowUp, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onDismiss(std::move(onDismiss))
    , m_onSettings(std::move(onSettings))
    , m_onFollowUp(std::move(onFollowUp))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Only the width is fixed here; fitHeight pins the height to the content.
    setFixedWidth(viewWidth);
    TextAccessibility::install();
    WindowAccessibility::install();
    setAccessibleName(StringTables::localized("VANTEL"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The header stays in m_column for the view's whole life. Bodies come and go in m_bodyColumn
    // inside bodyHost, so swapping a body never touches the header.
    m_column->addWidget(headerView());
    auto *bodyHost = new QWidget;
    m_bodyColumn = new QVBoxLayout(bodyHost);
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    m_bodyColumn->setSpacing(0);
    m_column->addWidget(bodyHost);

    for (auto signal : {&AppState::isConversationModeChanged, &AppState::errorChanged, &AppState::remainingUsageChanged,
                        &AppState::selectedTextChanged, &AppState::isTextTruncatedChanged,
                        &AppState::streamingTextChanged, &AppState::isStreamingChanged}) {
        // Each signal only schedules, so several changes in one pass of the event loop lead to a
        // single refresh.
        connect(&m_state, signal, this, &PopupView::scheduleRefresh);
    }
    refresh();
    // Called directly, because the layout request that would otherwise trigger it arrives later
    // from the event loop.
    fitHeight();
}

QString PopupView::formatCounts(const QString &format, qint64 first, qint64 second)
{
    // Localized formats may use Qt's %1/%2 or C-style %lld placeholders. "%1 of %2" with 25 and 30
    // gives "25 of 30".
    if (format.contains(QLatin1String("%1")))
        return format.arg(first).arg(second);
    QString result = format;
    for (const qint64 count : {first, second}) {
        // Example with "%lld/%lld", 25 and 30: the first %lld, at 0, becomes "25/%lld", and the
        // next one, found at 3, gives "25/30". With fewer placeholders the loop stops early; any
        // beyond two stay as they are.
        const qsizetype at = result.indexOf(QLatin1String("%lld"));
        if (at < 0)
            break;
        // 4 is the length of "%lld".
        result.replace(at, 4, QString::number(count));
    }
    return result;
}

QString PopupView::usageText() const
{
    // Empty whenever refreshHeader has hidden the label because no remaining usage is known.
    return m_usageLabel->isHidden() ? QString() : m_usageLabel->text();
}

// --- Header ------------------------------------------------------------------------

QWidget *PopupView::headerView()
{
    auto *header = new QWidget;
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(horizontalPadding, 12, horizontalPadding, 8);
    layout->setSpacing(defaultSpacing);

    QFont titleFont = AppConstants::systemFont(10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    auto *title = plainLabel(StringTables::localized("VANTEL"), titleFont, AppConstants::secondaryTextColor());
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title, 0, Qt::AlignVCenter);

    m_usageLabel = plainLabel(QString(), AppConstants::systemFont(10), AppConstants::secondaryTextColor());
    m_usageLabel->setObjectName(QStringLiteral("usageLabel"));
    layout->addWidget(m_usageLabel, 0, Qt::AlignVCenter);
    layout->addStretch();

    // No text, so the button's size is just its 11 px symbol plus padding.
    m_copyButton = new PlainButton(QString(), AppConstants::systemFont(11), AppConstants::secondaryTextColor());
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setSymbol(QStringLiteral("edit-copy-symbolic"), QStringLiteral("doc.on.doc"), 11);
    m_copyButton->setAccessibleName(StringTables::localized("popup.accessibility.copy"));
    connect(m_copyButton, &QAbstractButton::clicked, this, &PopupView::copyToClipboard);
    layout->addWidget(m_copyButton, 0, Qt::AlignVCenter);

    auto *close = new PlainButton(QString(), AppConstants::systemFont(11), AppConstants::secondaryTextColor());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setSymbol(QStringLiteral("window-close-symbolic"), QStringLiteral("xmark"), 11);
    close->setAccessibleName(StringTables::localized("popup.accessibility.close"));
    // Closing leaves a running request alone.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

void PopupView::refreshHeader()
{
    const std::optional<qint64> remaining = m_state.remainingUsage();
    // With no value the label is hidden and its previous text is left as it is.
    m_usageLabel->setVisible(remaining.has_value());
    if (!remaining)
        return;
    // The format comes from the string table, so a locale can reorder or restyle it; formatCounts
    // accepts both placeholder styles.
    m_usageLabel->setText(formatCounts(StringTables::localized("%lld/%lld"), *remaining, usageLimit));
    // "30/30" alone does not say what it counts.
    m_usageLabel->setAccessibleDescription(
        StringTables::localized("popup.accessibility.usage").arg(*remaining).arg(usageLimit));
}

void PopupView::copyToClipboard()
{
    // The answer to the selection, also in conversation mode: follow-up answers are not in it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_state.streamingText());
    setCopyConfirmation(true);
    // Every copy schedules its own reset; the earliest one ends the confirmation.
    QTimer::singleShot(copyConfirmationMs, Qt::PreciseTimer, this, [this] { setCopyConfirmation(false); });
}

void PopupView::setCopyConfirmation(bool shown)
{
    // Repeated copies while the confirmation shows return here, so no second animation starts.
    // Once the earliest timer has turned it off, the later timers' calls are no-ops as well.
    if (shown == m_showCopyConfirm)
        return;
    m_showCopyConfirm = shown;
    if (shown)
        m_copyButton->setSymbol(QStringLiteral("object-select-symbolic"), QStringLiteral("checkmark"), 11);
    else
        m_copyButton->setSymbol(QStringLiteral("edit-copy-symbolic"), QStringLiteral("doc.on.doc"), 11);
    m_copyButton->setAccessibleName(
        StringTables::localized(shown ? "popup.accessibility.copied" : "popup.accessibility.copy"));
    // Each change animates from the button's current colour, so turning off in the middle of a
    // fade carries on from there instead of jumping. DeleteWhenStopped frees the animation when it
    // finishes.
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(copyAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(m_copyButton->color());
    animation->setEndValue(shown ? accentColor() : AppConstants::secondaryTextColor());
    connect(animation, &QVariantAnimation::valueChanged, m_copyButton,
            [button = m_copyButton](const QVariant &value) { button->setColor(value.value<QColor>()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- Bodies ------------------------------------------------------------------------

void PopupView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued, so it runs after the current event is finished and sees every change made in it.
    QMetaObject::invokeMethod(this, &PopupView::refresh, Qt::QueuedConnection);
}

void PopupView::refresh()
{
    // Cleared first, so a signal emitted during this refresh schedules another pass instead of
    // being lost.
    m_refreshPending = false;
    refreshHeader();
    Body wanted = Body::Content;
    // Conversation mode wins over an error, and Content is the fallback when neither applies.
    if (m_state.isConversationMode())
        wanted = Body::Conversation;
    else if (m_state.error())
        wanted = Body::Error;
    // The body is rebuilt only when its kind changes; otherwise the existing widgets are updated
    // below. m_hasBody doubles as the animate flag, so a body shown while it is false appears
    // without a transition.
    if (!m_hasBody || wanted != m_body) {
        showBody(wanted, m_hasBody);
        // The panel's outline follows the mode; what the bodies show, they redraw themselves.
        update();
    }
    if (m_body == Body::Error)
        refreshError();
    else if (m_body == Body::Content)
        refreshContent();
}

void PopupView::showBody(Body body, bool animate)
{
    // An update that shows or hides the error goes at the error's pace, else at the mode's.
    const bool errorChange = (m_body == Body::Error) != (body == Body::Error);
    const int durationMs = errorChange ? errorAnimationMs : modeAnimationMs;
    const TransitionEffect::Motion fade{durationMs, QEasingCurve::OutCubic, {}, 1.0};

    for (const QPointer<QWidget> &widget : std::as_const(m_bodyWidgets)) {
        // An entry is null if its widget has already been deleted.
        if (!widget)
            continue;
        if (animate) {
            TransitionEffect::Motion motion = fade;
            if (widget == m_errorView)
                motion.offset = QPointF(0, -widget->height());
            TransitionEffect::remove(widget, motion);
        }
        discard(widget);
    }
    m_bodyWidgets.clear();

    m_body = body;
    m_hasBody = true;
    switch (body) {
    case Body::Conversation:
        m_conversation = new ConversationView(m_state);
        m_conversation->setObjectName(QStringLiteral("conversation"));
        // The conversation body is this single widget, which reads AppState itself.
        m_bodyWidgets = {m_conversation.data()};
        break;
    case Body::Error:
        m_bodyWidgets = {errorView()};
        break;
    case Body::Content:
        // The content body is two widgets: the scroll area and the follow-up row below it.
        m_bodyWidgets = {contentView(), followUpButton()};
        break;
    }
    for (QWidget *widget : std::as_const(m_bodyWidgets)) {
        m_bodyColumn->addWidget(widget);
        // Qt does not show a child added to an already visible parent on its own, so each new
        // widget is shown explicitly.
        widget->show();
        if (!animate)
            continue;
        TransitionEffect::Motion motion = fade;
        if (widget == m_errorView)
            motion.offset = QPointF(0, -widget->sizeHint().height());
        TransitionEffect::insert(widget, motion);
    }
}

QWidget *PopupView::errorView()
{
    m_errorView = new QWidget;
    m_errorView->setObjectName(QStringLiteral("errorView"));
    auto *layout = new QVBoxLayout(m_errorView);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(10);

    m_errorMessage = new WrappingLabel(QString(), AppConstants::systemFont(13), AppConstants::primaryTextColor());
    m_errorMessage->setObjectName(QStringLiteral("errorMessage"));
    // Centred in a padded row, so a short message sits in the middle and a long one wraps inside
    // the side padding.
    layout->addWidget(padded(m_errorMessage, Qt::AlignHCenter));

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(12);
    // Stretches on both sides centre the two buttons as a group; a hidden button takes no space.
    row->addStretch();
    m_actionButton = new PlainButton(QString(), AppConstants::systemFont(12, QFont::Medium), accentColor());
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    connect(m_actionButton, &QAbstractButton::clicked, this, [this] {
        // Acts on the error that refreshError last displayed, read at click time.
        if (m_shownError)
            handleErrorAction(*m_shownError);
    });
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    m_retryButton = new PlainButton(StringTables::localized("popup.error.retry"),
                                    AppConstants::systemFont(12, QFont::Medium), accentColor());
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    connect(m_retryButton, &QAbstractButton::clicked, this, [this] { m_state.retry(); });
    row->addWidget(m_retryButton, 0, Qt::AlignVCenter);
    row->addStretch();
    layout->addWidget(buttons);

    // The selection was empty: the popup closes itself 3 s after the message came up.
    // The timer belongs to the error view, so it goes with it and never closes a later popup.
    if (m_state.error() && m_state.error()->kind() == AppError::Kind::NoTextSelected) {
        QTimer::singleShot(noTextDismissalMs, Qt::PreciseTimer, m_errorView, [this] {
            if (m_onDismiss)
                m_onDismiss();
        });
    }
    return m_errorView;
}

void PopupView::refreshError()
{
    // If the state holds no error, the texts and buttons keep what they last showed.
    m_shownError = m_state.error();
    if (!m_shownError)
        return;
    const QString description = m_shownError->errorDescription();
    // Only a null description falls back to the generic text; an empty one is shown as it is.
    m_errorMessage->setText(description.isNull() ? StringTables::localized("popup.error.generic") : description);
    const std::optional<QString> action = m_shownError->actionLabel();
    m_actionButton->setVisible(action.has_value());
    if (action) {
        m_actionButton->setText(*action);
        // The layout reads the new width from the size hint, which labelSize derives from the
        // text.
        m_actionButton->updateGeometry();
    }
    m_retryButton->setVisible(m_shownError->canRetry());
}

void PopupView::handleErrorAction(const AppError &error)
{
    // A missing or invalid key opens settings through the callback. Denied accessibility is passed
    // on as a signal for the owner to handle.
    switch (error.kind()) {
    case AppError::Kind::ApiKeyMissing:
    case AppError::Kind::ApiKeyInvalid:
        if (m_onSettings)
            m_onSettings();
        break;
    case AppError::Kind::AccessibilityDenied:
        emit accessibilitySettingsRequested();
        break;
    // Their labels are shown, but there is nothing more for them to do here: the retry
    // button stands beside the first, and the follow-up question is the only manual input.
    case AppError::Kind::NetworkUnavailable:
    case AppError::Kind::TextExtractionFailed:
    default:
        break;
    }
}

QWidget *PopupView::contentView()
{
    auto *column = new QWidget;
    m_contentColumn = new QVBoxLayout(column);
    m_contentColumn->setContentsMargins(horizontalPadding, 0, horizontalPadding, 10);
    m_contentColumn->setSpacing(10);
    // The column is handed to the scroll area, which is capped at maximumContentHeight.
    // arrangeContent fills the column later.
    auto *area = new FittingScrollArea(column, maximumContentHeight);
    area->setObjectName(QStringLiteral("contentScrollArea"));
    m_content = area;
    return area;
}

QWidget *PopupView::followUpButton()
{
    m_followUpButton =
        new PlainButton(StringTables::localized("popup.followUp.ask"), AppConstants::systemFont(12), accentColor());
    m_followUpButton->setObjectName(QStringLiteral("followUpButton"));
    m_followUpButton->setSymbol(QStringLiteral("chat-message-new-symbolic"), QStringLiteral("plus.message"), 11);
    // Vertical padding only: the Expanding policy set next stretches the button across the row,
    // and its paintEvent centres the label in that width.
    m_followUpButton->setPadding(QMargins(0, 8, 0, 8));
    m_followUpButton->setBackground(followUpFill, followUpOutline, 8);
    // Replaces the Fixed policy PlainButton sets, so the button fills the row between the side
    // paddings.
    m_followUpButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_followUpButton, &QAbstractButton::clicked, this, [this] {
        if (m_onFollowUp)
            m_onFollowUp();
    });
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(horizontalPadding, 4, horizontalPadding, 12);
    layout->addWidget(m_followUpButton);
    return row;
}

void PopupView::refreshContent()
{
    const QString selected = m_state.selectedText();
    // Each optional part follows the same pattern: it is discarded when not wanted, created when
    // wanted and missing, and updated in place otherwise. Newly created parts enter the layout
    // only through arrangeContent.
    if (selected.isEmpty()) {
        discard(m_selectionLabel);
    } else if (!m_selectionLabel) {
        m_selectionLabel = new WrappingLabel(selected, AppConstants::systemFont(14, QFont::Medium), accentColor());
        m_selectionLabel->setObjectName(QStringLiteral("selectionLabel"));
    } else {
        m_selectionLabel->setText(selected);
    }

    // The notice appears only with a non-empty selection that the state reports as truncated.
    if (selected.isEmpty() || !m_state.isTextTruncated()) {
        discard(m_truncationNotice);
    } else if (!m_truncationNotice) {
        m_truncationNotice = new WrappingLabel(StringTables::localized("popup.truncated.notice"),
                                               AppConstants::systemFont(11), AppConstants::secondaryTextColor());
        m_truncationNotice->setObjectName(QStringLiteral("truncationNotice"));
    }

    const QString streamed = m_state.streamingText();
    const bool streaming = m_state.isStreaming();
    // While streaming with no text yet, an empty explanation widget is created and the typing
    // indicator shows beside it.
    if (streaming || !streamed.isEmpty()) {
        // Parsed again at every change: the split moves as the answer grows.
        const ExplanationResult parts = ResponseParser::parse(streamed);
        // When the parser yields an empty explanation, the whole streamed text is shown instead.
        const QString explanation = parts.explanation.isEmpty() ? streamed : parts.explanation;
        if (!m_explanation) {
            m_explanation = new MarkdownText(explanation, 13, streaming, AppConstants::primaryTextColor());
            m_explanation->setObjectName(QStringLiteral("explanation"));
        } else {
            m_explanation->setText(explanation);
            m_explanation->setStreaming(streaming);
        }
        // The divider and the details exist together: creating or discarding m_details does the
        // same to m_divider, so the update branch touches only the details.
        if (parts.details.isEmpty()) {
            discard(m_divider);
            discard(m_details);
        } else if (!m_details) {
            m_divider = new QWidget;
            m_divider->setObjectName(QStringLiteral("divider"));
            m_divider->setFixedHeight(1);
            m_divider->setAutoFillBackground(true);
            QPalette palette = m_divider->palette();
            palette.setColor(QPalette::Window, AppConstants::separatorColor());
            m_divider->setPalette(palette);
            m_details = new MarkdownText(parts.details, 12, streaming, AppConstants::secondaryTextColor());
            m_details->setObjectName(QStringLiteral("details"));
        } else {
            m_details->setText(parts.details);
            m_details->setStreaming(streaming);
        }
    } else {
        discard(m_explanation);
        discard(m_divider);
        discard(m_details);
    }

    // The indicator shows only while waiting for the first character of the answer.
    if (streaming && streamed.isEmpty()) {
        if (!m_typingIndicator) {
            m_typingIndicator = new TypingIndicator;
            m_typingIndicator->setObjectName(QStringLiteral("typingIndicator"));
        }
    } else {
        discard(m_typingIndicator);
    }

    arrangeContent();
    // The follow-up question cannot be asked while an answer is still streaming.
    m_followUpButton->setEnabled(!streaming);
}

void PopupView::arrangeContent()
{
    // A fixed order of selection, notice, explanation, divider, details and indicator; null parts
    // are skipped. The casts give the initializer list a single element type.
    QList<QWidget *> wanted;
    for (QWidget *part :
         {static_cast<QWidget *>(m_selectionLabel.data()), static_cast<QWidget *>(m_truncationNotice.data()),
          static_cast<QWidget *>(m_explanation.data()), m_divider.data(), static_cast<QWidget *>(m_details.data()),
          static_cast<QWidget *>(m_typingIndicator.data())}) {
        if (part)
            wanted.append(part);
    }
    QList<QWidget *> current;
    for (int i = 0; i < m_contentColumn->count(); ++i) {
        if (QWidget *widget = m_contentColumn->itemAt(i)->widget())
            current.append(widget);
    }
    // When the order already matches, the layout is left alone, so a streaming update that only
    // changes text does not re-add any widgets.
    if (current == wanted)
        return;
    // Everything is removed and re-added in the wanted order; discarded parts have already left
    // the layout through discard.
    for (QWidget *part : current)
        m_contentColumn->removeWidget(part);
    for (QWidget *part : wanted) {
        // The indicator keeps its own width at the left; every other part spans the column.
        m_contentColumn->addWidget(part, 0, part == m_typingIndicator ? Qt::AlignLeft : Qt::Alignment());
        part->show();
    }
}

// --- Panel -------------------------------------------------------------------------

bool PopupView::event(QEvent *event)
{
    // The base class handles the event first, so the layout has processed its request before
    // fitHeight measures it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

// Exactly as tall as the content; in conversation mode the conversation fixes it.
void PopupView::fitHeight()
{
    const int height =
        m_column->hasHeightForWidth() ? m_column->heightForWidth(viewWidth) : m_column->sizeHint().height();
    // Nothing to do when the view is already pinned at that height.
    if (height == this->height() && minimumHeight() == maximumHeight())
        return;
    // Both bounds are in place before the view takes its new height: the window that
    // follows the view's size on its resize reads the new height as what it needs.
    if (height > this->height()) {
        // Growing raises the maximum first and shrinking lowers the minimum first, so at no step
        // is the minimum above the maximum.
        setMaximumHeight(height);
        setMinimumHeight(height);
    } else {
        setMinimumHeight(height);
        setMaximumHeight(height);
    }
}

const QImage &PopupView::backdrop()
{
    const qreal ratio = devicePixelRatioF();
    const bool conversationMode = m_state.isConversationMode();
    // The cache is keyed by device pixel size, device pixel ratio and mode; any change to one of
    // them redraws it.
    if (m_backdrop.size() == size() * ratio && m_backdrop.devicePixelRatio() == ratio
        && m_backdropConversationMode == conversationMode)
        return m_backdrop;
    m_backdropConversationMode = conversationMode;
    // Sized in device pixels: at ratio 2 a 360 × 200 view gets a 720 × 400 image, which is drawn
    // back at its logical size.
    m_backdrop = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_backdrop.setDevicePixelRatio(ratio);
    m_backdrop.fill(Qt::transparent);
    QPainter painter(&m_backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square bottom corners in conversation mode, as panelPath's comment describes.
    const qreal bottomRadius = conversationMode ? 0 : cornerRadius;
    const QPainterPath outline =
        panelPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, bottomRadius);
    painter.fillPath(outline, Backdrop::fill(AppConstants::panelColor()));
    // MiterJoin gives the square bottom corners a sharp point instead of a bevel.
    QPen border(borderColor, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.strokePath(outline, border);
    return m_backdrop;
}

// Drawn once per size and mode: a repaint of a few characters only copies its pixels.
void PopupView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The view has a translucent background, so everything outside the outline stays see-through.
    painter.drawImage(0, 0, backdrop());
}
