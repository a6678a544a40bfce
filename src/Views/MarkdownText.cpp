/*
 * Draws assistant text in one of two modes the typewriter decides. In typewriter mode a
 * FrameTicker calls showNextFrame on each animation frame; buildFrame takes the typewriter's frame
 * for the current time, lays it out in one TypewriterLayout with fading characters tinted, and
 * only the changed region is repainted. When the typewriter says a frame may finish, a queued call
 * finishes it and refreshMode picks the mode again. In formatted mode the text is cut into
 * sections, each parsed as inline Markdown into its own TextBlock, with dividers between them;
 * height, painting and link hit-testing walk the same section geometry.
 */
#include "MarkdownText.h"

#include "Platform/Workspace.h"
#include "Text/AnswerText.h"
#include "Text/InlineMarkdown.h"
#include "Views/AppConstants.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr int dividerThickness = 1;

// Only http, https and mailto links open, with the scheme compared case-insensitively.
bool opensOnClick(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

// Compares the text and every fading run's start, length and opacity; fullyShownLength is not
// compared.
bool drawsAlike(const Typewriter::Frame &a, const Typewriter::Frame &b)
{
    return a.text == b.text
        && std::equal(a.fading.begin(), a.fading.end(), b.fading.begin(), b.fading.end(),
                      [](const Typewriter::FadingCharacter &x, const Typewriter::FadingCharacter &y) {
                          return x.start == y.start && x.length == y.length && x.opacity == y.opacity;
                      });
}

// Where the drawing may change when the text from `position` on changes: glyphs are
// shaped together with their neighbours in a word (a ligature, a kerning pair), so a
// character that appears can change its word from the word's start. A space keeps its
// place.
qsizetype shapingContextStart(const QString &text, qsizetype position)
{
    // Searches backwards from the character before `position` for a space. Example: "ab cd" with
    // position 4 finds the space at index 2 and returns 2; with no space before it, 0.
    const auto before = std::find_if(std::make_reverse_iterator(text.begin() + position), text.rend(),
                                     [](QChar c) { return c.isSpace(); });
    return before == text.rend() ? 0 : text.rend() - before - 1;
}

} // namespace

MarkdownText::MarkdownText(const QString &text, qreal fontSize, bool isStreaming, const QColor &textColor,
                           QWidget *parent, Typewriter::Clock clock)
    : QWidget(parent)
    , m_typewriter(text, isStreaming, std::move(clock))
    , m_font(AppConstants::systemFont(qMax(1, qRound(fontSize))))
    , m_textColor(textColor)
    , m_frameBlock(m_font, lineSpacing)
    , m_ticker([this] { showNextFrame(); })
{
    setFont(m_font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // m_drawsTypewriter starts false, so this first call always takes the full path and sets up
    // the mode and the first frame or sections.
    refreshMode();
}

MarkdownText::~MarkdownText() = default;

void MarkdownText::setText(const QString &text)
{
    // An unchanged text leaves the cached sections and the running frame untouched.
    if (text == m_typewriter.text())
        return;
    m_typewriter.setText(text);
    m_sectionsStale = true;
    refreshMode();
}

void MarkdownText::setStreaming(bool isStreaming)
{
    if (isStreaming == m_typewriter.isStreaming())
        return;
    m_typewriter.setStreaming(isStreaming);
    refreshMode();
}

void MarkdownText::refreshMode()
{
    // Still in typewriter mode as last drawn: only the frame advances. A hidden widget has no
    // ticker running, so its frame is built at once.
    if (isTypewriterMode() && m_drawsTypewriter) {
        // On screen, the change shows in the next frame, drawn together with every other
        // view that changes then.
        if (!isVisible())
            showNextFrame();
        else if (!m_ticker.isTicking())
            m_ticker.start();
        return;
    }
    // First call or a change of mode: the new mode's content is built and the whole widget is laid
    // out and repainted.
    m_drawsTypewriter = isTypewriterMode();
    if (isTypewriterMode())
        buildFrame();
    else
        setLaidOutHeight(heightForWidth(width()));
    updateTicking();
    updateGeometry();
    update();
}

// Only the characters that change are drawn again: those that were still fading in and
// those that begin to. The layout has moved nothing else when the text only grew at its
// end and took no new line.
void MarkdownText::showNextFrame()
{
    const Typewriter::Frame previous = m_frame;
    const int height = m_laidOutHeight;
    buildFrame();
    updateTicking();
    // A new height or a text that no longer extends the previous one may have moved anything, so
    // everything is repainted.
    if (height != m_laidOutHeight || !m_frame.text.startsWith(previous.text))
        return update();
    if (drawsAlike(previous, m_frame))
        return;
    // Example: previous text "one two" with 5 characters fully shown; shapingContextStart gives 3
    // and the line start is 0, so drawing is redone from index 3 on.
    const qsizetype joining = previous.fullyShownLength;
    const qsizetype from = std::max(shapingContextStart(m_frame.text, joining), m_frameBlock.lineStartAt(joining));
    update(m_frameBlock.regionFrom(from, QPointF(0, 0)));
}

void MarkdownText::buildFrame()
{
    const QString previousText = m_frame.text;
    Typewriter::Frame next = m_typewriter.frame(m_typewriter.now());
    // A frame like the last one (the text waits for more) keeps its layout.
    if (!drawsAlike(next, m_frame) || m_frame.text.isEmpty())
        m_frameBlock.setContent(next.text, next.fullyShownLength, frameTints(next, m_textColor));
    m_frame = std::move(next);
    setLaidOutHeight(heightForWidth(width()));
    // A container that fits its width to the text (a bubble) widens with it until
    // the text wraps; from then on only the height matters.
    if (m_frame.text != previousText && (!m_wraps || m_frame.text.size() < previousText.size())) {
        const int natural = int(std::ceil(m_frameBlock.naturalWidth()));
        if (natural != m_naturalWidth) {
            m_naturalWidth = natural;
            updateGeometry();
        }
        m_wraps = natural > width();
    }
    // Never while a frame is built: the formatted text follows on the next turn.
    if (m_typewriter.shouldFinish(m_frame) && !m_finishPosted) {
        m_finishPosted = true;
        QMetaObject::invokeMethod(this, &MarkdownText::finishTypewriter, Qt::QueuedConnection);
    }
}

void MarkdownText::finishTypewriter()
{
    m_finishPosted = false;
    m_typewriter.finish();
    refreshMode();
}

void MarkdownText::setLaidOutHeight(int height)
{
    // Skipping an unchanged height spares the parent a relayout on every frame.
    if (height == m_laidOutHeight)
        return;
    m_laidOutHeight = height;
    updateGeometry();
}

void MarkdownText::updateTicking()
{
    // Once every character is fully shown, frames change only with the text: a new
    // text starts the ticking again.
    const bool tick = isTypewriterMode() && isVisible() && !m_frame.complete;
    if (tick && !m_ticker.isTicking())
        m_ticker.start();
    else if (!tick)
        m_ticker.stop();
}

QList<TextBlock::Tint> MarkdownText::frameTints(const Typewriter::Frame &frame, const QColor &color)
{
    QList<TextBlock::Tint> tints;
    tints.reserve(frame.fading.size());
    for (const Typewriter::FadingCharacter &fading : frame.fading) {
        QColor faded = color;
        // The fading opacity scales the colour's own alpha: alpha 0.8 at opacity 0.5 draws at 0.4.
        faded.setAlphaF(float(color.alphaF() * fading.opacity));
        tints.append({fading.start, fading.length, faded});
    }
    return tints;
}

QList<QTextLayout::FormatRange> MarkdownText::styleFormats(const StyledText &text)
{
    // Fixed-pitch families are looked up once and kept for every later call.
    static const QStringList monospace = QFontDatabase::systemFont(QFontDatabase::FixedFont).families();
    QList<QTextLayout::FormatRange> formats;
    for (const StyledText::Span &span : text.spans) {
        // Plain spans get no format range; other styles combine, e.g. Strong and Code give bold
        // monospace.
        if (span.styles == StyledText::Plain)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(span.start);
        range.length = int(span.length);
        QTextCharFormat &format = range.format;
        if (span.styles & StyledText::Strong)
            format.setFontWeight(QFont::Bold);
        if (span.styles & StyledText::Emphasis)
            format.setFontItalic(true);
        if (span.styles & StyledText::Strikethrough)
            format.setFontStrikeOut(true);
        if (span.styles & StyledText::Code)
            format.setFontFamilies(monospace);
        if (span.styles & StyledText::Link) {
            format.setForeground(AppConstants::accentColor());
            format.setFontUnderline(true);
            // Clicks are resolved by linkAt from the spans; the anchor here only marks the format.
            format.setAnchor(true);
            format.setAnchorHref(span.link);
        }
        formats.append(range);
    }
    return formats;
}

StyledText MarkdownText::formatSection(const QString &section)
{
    // Trim first, then bullets, then parsing; a parse failure keeps the processed text unstyled.
    const QString processed = AnswerText::processBullets(AnswerText::trimmed(section));
    if (auto parsed = InlineMarkdown::parse(processed))
        return *parsed;
    return StyledText::plain(processed);
}

void MarkdownText::buildSections()
{
    // Sections are rebuilt only after setText has marked them stale; otherwise the cache is
    // reused.
    if (!m_sectionsStale)
        return;
    m_sections.clear();
    for (const QString &section : AnswerText::sections(m_typewriter.text())) {
        Section built{formatSection(section), std::make_unique<TextBlock>(m_font, lineSpacing)};
        built.block->setContent(built.styled.text, styleFormats(built.styled));
        m_sections.push_back(std::move(built));
    }
    m_sectionsStale = false;
}

QList<StyledText> MarkdownText::sections() const
{
    // The cache is filled on demand from a const method, which m_sections being mutable allows.
    const_cast<MarkdownText *>(this)->buildSections();
    QList<StyledText> result;
    for (const Section &section : m_sections)
        result.append(section.styled);
    return result;
}

int MarkdownText::heightForWidth(int width) const
{
    if (isTypewriterMode()) {
        // The widget's own width and any other width are measured by different layout calls, so a
        // parent probing another width goes through heightForOtherWidth.
        const qreal height =
            width == this->width() ? m_frameBlock.heightForWidth(width) : m_frameBlock.heightForOtherWidth(width);
        return int(std::ceil(height));
    }
    const_cast<MarkdownText *>(this)->buildSections();
    qreal height = 0;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        // Example: sections of height 40 and 30 give 40 + 8 + 1 + 8 + 30 = 87.
        if (i > 0)
            height += sectionSpacing + dividerThickness + sectionSpacing;
        height += m_sections[i].block->heightForWidth(width);
    }
    return int(std::ceil(height));
}

QSize MarkdownText::sizeHint() const
{
    qreal natural = 0;
    if (isTypewriterMode()) {
        // Once the text wraps, any width beyond the widget's own says the same.
        natural = m_wraps ? m_naturalWidth : m_frameBlock.naturalWidth();
    } else {
        const_cast<MarkdownText *>(this)->buildSections();
        for (const Section &section : m_sections)
            natural = std::max(natural, section.block->naturalWidth());
    }
    // The width hint is the widest natural line; the height is measured at that width.
    const int width = int(std::ceil(natural));
    return {width, heightForWidth(width)};
}

QSize MarkdownText::minimumSizeHint() const
{
    // A zero minimum lets a container narrow the text and make it wrap.
    return {0, 0};
}

void MarkdownText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isTypewriterMode()) {
        // Measuring first lays the block out at the current width before it is drawn.
        m_frameBlock.heightForWidth(width());
        // A frame redraws a line or two: the lines above them are not even looked at.
        m_frameBlock.draw(painter, QPointF(0, 0), m_textColor, event->rect());
        return;
    }
    buildSections();
    qreal y = 0;
    // Must advance exactly as heightForWidth and linkAt do, or links would be hit-tested against
    // the wrong section.
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (i > 0) {
            y += sectionSpacing;
            painter.fillRect(QRectF(0, y, width(), dividerThickness), AppConstants::separatorColor());
            y += dividerThickness + sectionSpacing;
        }
        TextBlock &block = *m_sections[i].block;
        const qreal height = block.heightForWidth(width());
        block.draw(painter, QPointF(0, y), m_textColor);
        y += height;
    }
}

void MarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width decides again whether the last measured natural width wraps in it.
    m_wraps = m_naturalWidth > width();
}

void MarkdownText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing can start the ticker and hiding stops it, since updateTicking requires visibility.
    updateTicking();
}

void MarkdownText::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTicking();
}

QString MarkdownText::linkAt(const QPoint &point) const
{
    // The typewriter draws plain text, so links exist only in formatted mode.
    if (isTypewriterMode())
        return {};
    qreal y = 0;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (i > 0)
            y += sectionSpacing + dividerThickness + sectionSpacing;
        const Section &section = m_sections[i];
        const qreal height = section.block->heightForWidth(width());
        // A point in the spacing or on a divider falls in no section and finds no link.
        if (point.y() >= y && point.y() < y + height) {
            // The character under the point is matched against the link spans of that section; the
            // first one covering it wins.
            const qsizetype position = section.block->positionAt(QPointF(point.x(), point.y() - y));
            for (const StyledText::Span &span : section.styled.spans) {
                if ((span.styles & StyledText::Link) && position >= span.start && position < span.start + span.length)
                    return span.link;
            }
            return {};
        }
        y += height;
    }
    return {};
}

void MarkdownText::mouseMoveEvent(QMouseEvent *event)
{
    const bool overLink = opensOnClick(QUrl(linkAt(event->position().toPoint())));
    // The pointing hand shows only over links a click would open.
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent *event)
{
    const QUrl url(linkAt(event->position().toPoint()));
    // Only a left click on an openable link is consumed; anything else goes on to the default
    // handling.
    if (event->button() == Qt::LeftButton && opensOnClick(url)) {
        Workspace::shared().openUrl(url);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
