/*
 * Shows the conversation held by AppState as rows in a scroll area without visible scroll bars: an
 * optional selection bubble, one row per message, then the streaming answer, the typing indicator
 * and the error. State signals fold into one queued refresh, which sizes the view, brings each
 * kind of row up to date, reorders the layout only when the order changed, and scrolls to new
 * content. Message rows start as LazyRow placeholders with an estimated height and are built near
 * the visible area.
 */
#include "ConversationView.h"

#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Views/AppConstants.h"
#include "Views/Bubble.h"
#include "Views/LazyRow.h"
#include "Views/MarkdownText.h"
#include "Views/PlainButton.h"
#include "Views/ScreenArea.h"
#include "Views/SymbolImage.h"
#include "Views/TextAccessibility.h"
#include "Views/TransitionEffect.h"
#include "Views/TypingIndicator.h"
#include "Views/WrappingLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor &accentColor()
{
    return AppConstants::accentColor();
}

const QColor warningYellow(255, 214, 10);
const QColor assistantBackground(255, 255, 255, 15);
constexpr int rowPadding = 14;
// Kept free after an assistant bubble, in the row's right margin, so answers never reach the right
// edge.
constexpr int assistantTrailingRoom = 40;
constexpr int bubbleSpacerMinimum = 60;
constexpr int defaultSpacing = 8;
// With the next constant, must match the margins Bubble gives its content (12 and 8), as
// estimatedRowHeight relies on them.
constexpr int bubblePadding = 12;
constexpr int bubbleVerticalPadding = 8;
constexpr int rowSpacing = 12;
constexpr int topPadding = 10;
// The updates that set or clear the error are animated by the popup.
constexpr int errorAnimationMs = 300;

// Message rows are named by their id without braces, so rowNames() and row() can find them.
QString rowName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

int rowHeight(QWidget *row)
{
    // Rows whose height follows their width, such as wrapping text, are measured at the view's
    // fixed width.
    return row->hasHeightForWidth() ? row->heightForWidth(ConversationView::viewWidth) : row->sizeHint().height();
}

// A cheap guess of a message row's height, good enough to hold its place until the
// row is built: the text's lines at an average character width.
int estimatedRowHeight(const ChatMessage &message)
{
    const QFontMetrics metrics(AppConstants::systemFont(12));
    const bool user = message.role == ChatMessage::Role::User;
    const int textWidth = user
        ? ConversationView::viewWidth - 2 * rowPadding - bubbleSpacerMinimum - defaultSpacing - 2 * bubblePadding
        : ConversationView::viewWidth - 2 * rowPadding - assistantTrailingRoom - 2 * bubblePadding;
    // Both maxima keep a zero character width or a very narrow text area from dividing by zero.
    const int charsPerLine = std::max(1, textWidth / std::max(1, metrics.averageCharWidth()));
    // At 40 characters a line, "abc", a line break and 90 more characters count 1 + 3 = 4 lines;
    // an empty line still counts as one.
    qsizetype lines = 0;
    for (const QStringView line : QStringView(message.text).split(u'\n'))
        lines += std::max<qsizetype>(1, (line.size() + charsPerLine - 1) / charsPerLine);
    const int lineHeight = metrics.height() + (user ? 0 : int(MarkdownText::lineSpacing));
    // The 2^20 cap keeps a huge message from overflowing int; the padding matches Bubble's
    // vertical margins.
    return int(std::min<qsizetype>(lines * lineHeight, 1 << 20)) + 2 * bubbleVerticalPadding;
}

TransitionEffect::Motion fade(int durationMs)
{
    return TransitionEffect::Motion{durationMs, QEasingCurve::OutCubic, {}, 1.0};
}

} // namespace

ConversationView::ConversationView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    TextAccessibility::install();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_content = new QWidget;
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(0, topPadding, 0, 50);
    m_rows->setSpacing(rowSpacing);
    // arrangeRows inserts rows from index 0, so this stretch ends up last and rows sit at the top.
    m_rows->addStretch(1);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden vertical bar still holds the scroll position that the scroll animation and lazy
    // building read and set.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_content);
    // The panel shows through.
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_scrollArea);

    m_scrollAnimation = new QPropertyAnimation(m_scrollArea->verticalScrollBar(), "value", this);
    // Rows are built as they scroll into view.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationView::buildRowsInView);

    // What the view shows first is no change: nothing animates or scrolls.
    m_messageCount = m_state.messages().size();
    if (const auto &streaming = m_state.currentStreamingMessage())
        m_streamingMessageText = streaming->text;
    m_hadError = m_state.error().has_value();

    for (auto signal :
         {&AppState::selectedTextChanged, &AppState::messagesChanged, &AppState::currentStreamingMessageChanged,
          &AppState::isStreamingChanged, &AppState::errorChanged}) {
        connect(&m_state, signal, this, &ConversationView::scheduleRefresh);
    }
    refresh();
}

int ConversationView::heightFor(std::optional<int> visibleScreenHeight)
{
    // Without a known screen area the height is heightWithoutScreen; otherwise the visible height
    // caps maximumHeight, so a 600 px area with a taller maximum gives 600.
    if (!visibleScreenHeight)
        return heightWithoutScreen;
    return std::min(maximumHeight, *visibleScreenHeight);
}

// The popup opens on the screen under the pointer: its visible height bounds the view.
void ConversationView::updateHeight()
{
    const std::optional<QRect> area = ScreenArea::visibleAreaAt(m_state.cursorPosition());
    setFixedSize(viewWidth, heightFor(area ? std::optional<int>(area->height()) : std::nullopt));
}

void ConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The height comes first, as the range of rows to build depends on it.
    updateHeight();
    buildRowsInView();
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    buildRowsInView();
}

// Several properties change in one operation of the state: show them together.
void ConversationView::scheduleRefresh()
{
    // At most one refresh is queued; signals arriving before it runs are folded into it.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued, so it runs only after the current state operation has emitted all its signals.
    QMetaObject::invokeMethod(this, &ConversationView::refresh, Qt::QueuedConnection);
}

void ConversationView::refresh()
{
    // Cleared first, so a signal emitted during this refresh queues another one.
    m_refreshPending = false;
    updateHeight();

    const bool hasError = m_state.error().has_value();
    // Only a change in whether there is an error animates the streaming, typing and error rows.
    const bool animated = hasError != m_hadError;
    m_hadError = hasError;

    const qsizetype count = m_state.messages().size();
    const bool countChanged = count != m_messageCount;
    m_messageCount = count;

    const auto &streaming = m_state.currentStreamingMessage();
    const std::optional<QString> streamingText = streaming ? std::optional<QString>(streaming->text) : std::nullopt;
    const bool streamingChanged = streamingText != m_streamingMessageText;
    m_streamingMessageText = streamingText;

    // Rows are created and removed first, arrangeRows then orders them, and lazy building runs
    // last on the final places.
    updateSelectionRow();
    updateMessageRows(countChanged);
    updateStreamingRow(animated);
    updateTypingRow(animated);
    updateErrorRow(animated);
    arrangeRows();
    buildRowsInView();

    // The last message's row is in the map, as updateMessageRows keeps a row for every message.
    if (countChanged && count > 0)
        scrollToBottomOf(m_messageRows[m_state.messages().last().id], messageAnimationMs, QEasingCurve::InOutCubic);
    if (streamingChanged && streaming)
        scrollToBottomOf(m_streamingRow, streamingScrollMs, QEasingCurve::OutQuad);
}

// --- Rows ------------------------------------------------------------------------------

QWidget *ConversationView::userBubbleRow(const QString &text, const QColor &background)
{
    auto *row = new QWidget(m_content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 0, rowPadding, 0);
    layout->setSpacing(defaultSpacing);
    // Never narrower than its minimum: a long text wraps instead of filling the row.
    layout->addSpacerItem(new QSpacerItem(bubbleSpacerMinimum, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    // A layout puts no spacing next to a spacer item.
    layout->addSpacing(defaultSpacing);
    auto *label = new WrappingLabel(text, AppConstants::systemFont(12), Qt::black);
    layout->addWidget(new Bubble(label, background), 0, Qt::AlignVCenter);
    return row;
}

QWidget *ConversationView::assistantBubbleRow(const QString &text, bool isStreaming, MarkdownText **markdown)
{
    auto *row = new QWidget(m_content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 0, rowPadding + assistantTrailingRoom, 0);
    layout->setSpacing(0);
    auto *answer = new MarkdownText(text, 12, isStreaming, AppConstants::primaryTextColor());
    layout->addWidget(new Bubble(answer, assistantBackground));
    layout->addStretch();
    // When asked, the caller gets the MarkdownText so it can replace the text as an answer
    // streams.
    if (markdown)
        *markdown = answer;
    return row;
}

LazyRow *ConversationView::messageRow(const ChatMessage &message)
{
    // Role and text are captured by value, so the row can be built later without looking up the
    // message.
    const auto build = [this, role = message.role, text = message.text]() -> QWidget * {
        if (role == ChatMessage::Role::User)
            return userBubbleRow(text, accentColor());
        return assistantBubbleRow(text, false);
    };
    return new LazyRow(build, estimatedRowHeight(message), m_content);
}

QWidget *ConversationView::errorRow()
{
    auto *row = new QWidget(m_content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 8, rowPadding, 8);
    layout->setSpacing(8);
    auto *symbol = new QLabel;
    // Drawn at the view's device pixel ratio, so the 12 px symbol stays sharp.
    symbol->setPixmap(SymbolImage::themedPixmap(QStringLiteral("dialog-warning-symbolic"),
                                                QStringLiteral("exclamationmark.triangle.fill"), 12, warningYellow,
                                                devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    m_errorLabel = new WrappingLabel(QString(), AppConstants::systemFont(12), AppConstants::secondaryTextColor());
    layout->addWidget(m_errorLabel, 0, Qt::AlignVCenter);
    m_retryButton = new PlainButton(StringTables::localized("popup.error.retry"),
                                    AppConstants::systemFont(12, QFont::Medium), accentColor());
    connect(m_retryButton, &QAbstractButton::clicked, this, [this] { m_state.retry(); });
    layout->addWidget(m_retryButton, 0, Qt::AlignVCenter);
    layout->addStretch();
    return row;
}

void ConversationView::fillErrorRow()
{
    // Precondition: the state holds an error; updateErrorRow calls this only then.
    const AppError &error = *m_state.error();
    // Only an error without any description falls back; an empty one stays empty.
    const QString description = error.errorDescription();
    m_errorLabel->setText(description.isNull() ? StringTables::localized("popup.error.generic") : description);
    m_retryButton->setVisible(error.canRetry());
}

void ConversationView::removeRow(QPointer<QWidget> &row, bool animate)
{
    if (!row)
        return;
    // With animate, TransitionEffect gets the row before it leaves the layout; the row is hidden
    // at once and deleted later.
    if (animate)
        TransitionEffect::remove(row, fade(errorAnimationMs));
    m_rows->removeWidget(row);
    row->hide();
    row->deleteLater();
    // Nulling the reference marks the member or map entry as having no row, which every update
    // checks.
    row = nullptr;
}

void ConversationView::updateSelectionRow()
{
    const QString selected = m_state.selectedText();
    if (selected.isEmpty()) {
        removeRow(m_selectionRow, false);
        m_selectionLabel = nullptr;
        return;
    }
    if (!m_selectionRow) {
        QColor background = accentColor();
        // The selection uses the accent at 70% opacity, sent user messages the full accent.
        background.setAlphaF(0.7f);
        m_selectionRow = userBubbleRow(selected, background);
        m_selectionLabel = m_selectionRow->findChild<WrappingLabel *>();
    }
    m_selectionLabel->setText(selected);
}

void ConversationView::updateMessageRows(bool animate)
{
    // Rows of messages still present move to `kept`; whatever stays in m_messageRows belongs to
    // messages that are gone and is removed.
    std::map<QUuid, QPointer<QWidget>> kept;
    for (const ChatMessage &message : m_state.messages()) {
        const auto existing = m_messageRows.find(message.id);
        // An entry whose row was already deleted gets a new row.
        if (existing != m_messageRows.end() && existing->second) {
            kept[message.id] = existing->second;
            m_messageRows.erase(existing);
            continue;
        }
        LazyRow *row = messageRow(message);
        row->setObjectName(rowName(message.id));
        kept[message.id] = row;
        if (animate) {
            // A message that arrives now is scrolled into view at once.
            row->build();
            // User messages start offset down by their own height; assistant messages start in
            // place.
            const bool fromBelow = message.role == ChatMessage::Role::User;
            TransitionEffect::insert(row,
                                     TransitionEffect::Motion{messageAnimationMs, QEasingCurve::OutCubic,
                                                              QPointF(0, fromBelow ? rowHeight(row) : 0), 1.0});
        }
    }
    for (auto &[id, row] : m_messageRows)
        removeRow(row, animate);
    m_messageRows = std::move(kept);
}

void ConversationView::updateStreamingRow(bool animate)
{
    const auto &streaming = m_state.currentStreamingMessage();
    // The row appears only once the answer has text; until then the typing row stands in.
    const bool shown = streaming && !streaming->text.isEmpty();
    const TransitionEffect::Motion motion{errorAnimationMs, QEasingCurve::OutCubic, {}, 0.98};
    if (!shown) {
        // The removal motion is applied here, so removeRow runs without its own fade.
        if (m_streamingRow && animate)
            TransitionEffect::remove(m_streamingRow, motion);
        removeRow(m_streamingRow, false);
        m_streamingText = nullptr;
        return;
    }
    if (!m_streamingRow) {
        m_streamingRow = assistantBubbleRow(streaming->text, true, &m_streamingText);
        m_streamingRow->setObjectName(QStringLiteral("streaming"));
        if (animate)
            TransitionEffect::insert(m_streamingRow, motion);
    }
    // Replaces the whole text on every refresh, so the MarkdownText receives each streamed state
    // in full.
    m_streamingText->setText(streaming->text);
}

void ConversationView::updateTypingRow(bool animate)
{
    const auto &streaming = m_state.currentStreamingMessage();
    // While isStreaming holds, this row is shown exactly when the streaming row is not.
    const bool shown = m_state.isStreaming() && (!streaming || streaming->text.isEmpty());
    if (!shown) {
        removeRow(m_typingRow, animate);
        return;
    }
    if (m_typingRow)
        return;
    m_typingRow = new QWidget(m_content);
    m_typingRow->setObjectName(QStringLiteral("loading"));
    auto *layout = new QHBoxLayout(m_typingRow);
    layout->setContentsMargins(rowPadding, 0, rowPadding, 0);
    layout->addWidget(new TypingIndicator);
    layout->addStretch();
    if (animate)
        TransitionEffect::insert(m_typingRow, fade(errorAnimationMs));
}

void ConversationView::updateErrorRow(bool animate)
{
    if (!m_state.error()) {
        removeRow(m_errorRow, animate);
        return;
    }
    if (!m_errorRow) {
        m_errorRow = errorRow();
        m_errorRow->setObjectName(QStringLiteral("error"));
        if (animate)
            TransitionEffect::insert(m_errorRow, fade(errorAnimationMs));
    }
    // Refilled on each refresh, so a new error replaces the text and retry button of the shown
    // one.
    fillErrorRow();
}

void ConversationView::arrangeRows()
{
    // Wanted order: selection, messages in state order, streaming answer, typing indicator, error.
    QList<QWidget *> wanted;
    if (m_selectionRow) {
        m_selectionRow->setObjectName(QStringLiteral("selection"));
        wanted.append(m_selectionRow);
    }
    for (const ChatMessage &message : m_state.messages())
        wanted.append(m_messageRows[message.id]);
    for (QWidget *row : {m_streamingRow.data(), m_typingRow.data(), m_errorRow.data()}) {
        if (row)
            wanted.append(row);
    }

    QList<QWidget *> current;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget *widget = m_rows->itemAt(i)->widget())
            current.append(widget);
    }
    // An unchanged order leaves the layout alone, so a refresh that only changes text reinserts
    // nothing.
    if (current == wanted)
        return;
    for (QWidget *row : current)
        m_rows->removeWidget(row);
    for (int i = 0; i < wanted.size(); ++i) {
        m_rows->insertWidget(i, wanted[i]);
        // show() is needed because a child created after its parent is shown stays hidden until
        // shown.
        wanted[i]->show();
    }
}

// --- Scrolling -------------------------------------------------------------------------

// Builds the message rows that lie in the visible area or within one screenful of it.
// Their places follow from the rows' heights, estimated for those not yet built, so no
// layout pass is needed first.
void ConversationView::buildRowsInView()
{
    // The larger of viewport and view height counts as a screenful: at scroll value 500 and height
    // 400, rows reaching below 100 and starting above 1300 are built.
    const int viewportHeight = std::max(m_scrollArea->viewport()->height(), height());
    const int top = m_scrollArea->verticalScrollBar()->value() - viewportHeight;
    const int bottom = m_scrollArea->verticalScrollBar()->value() + 2 * viewportHeight;
    int y = topPadding;
    for (int i = 0; i < m_rows->count() && y < bottom; ++i) {
        QWidget *widget = m_rows->itemAt(i)->widget();
        if (!widget)
            continue;
        auto *lazy = qobject_cast<LazyRow *>(widget);
        const int rowBottom = y + rowHeight(widget);
        // Rows wholly above the range stay unbuilt; the loop stops at the first row starting below
        // it.
        if (lazy && !lazy->isBuilt() && rowBottom >= top)
            lazy->build();
        // Rows count at their current height, an estimate for unbuilt ones, and rowSpacing mirrors
        // the layout.
        y = rowBottom + rowSpacing;
    }
}

// Brings the bottom edge of `row` to the bottom of the visible area once the rows
// have their new places.
void ConversationView::scrollToBottomOf(QWidget *row, int durationMs, int easing)
{
    if (!row)
        return;
    QPointer<QWidget> target(row);
    // A zero timer runs after pending events; the QPointer drops the scroll if the row was deleted
    // meanwhile.
    QTimer::singleShot(0, this, [this, target, durationMs, easing] {
        if (!target)
            return;
        // Forces the layout to place rows now, so the row's geometry is current.
        m_content->layout()->activate();
        QScrollBar *bar = m_scrollArea->verticalScrollBar();
        const int bottom = target->geometry().bottom() + 1;
        // A row bottom of 900 in a 400 px viewport gives 500, clamped to the bar's range.
        const int value = std::clamp(bottom - m_scrollArea->viewport()->height(), bar->minimum(), bar->maximum());
        // A running scroll is replaced, starting from wherever it had reached.
        m_scrollAnimation->stop();
        m_scrollAnimation->setDuration(durationMs);
        m_scrollAnimation->setEasingCurve(QEasingCurve::Type(easing));
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(value);
        m_scrollAnimation->start();
    });
}

QStringList ConversationView::rowNames() const
{
    // Names in layout order, skipping items without a widget such as the stretch.
    QStringList names;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget *widget = m_rows->itemAt(i)->widget())
            names.append(widget->objectName());
    }
    return names;
}

QWidget *ConversationView::row(const QString &name) const
{
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *widget = m_rows->itemAt(i)->widget();
        if (widget && widget->objectName() == name)
            return widget;
    }
    return nullptr;
}
