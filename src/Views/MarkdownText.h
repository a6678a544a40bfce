#pragma once

#include "Text/StyledText.h"
#include "Text/Typewriter.h"
#include "Views/FrameTicker.h"
#include "Views/TextBlock.h"
#include "Views/TypewriterLayout.h"

#include <QWidget>

#include <memory>
#include <vector>

// Text written by the assistant. While it streams in, a typewriter reveals it one
// character at a time, each fading in (no Markdown, bullet lines already replaced);
// the widget redraws every display frame only then. Once the stream has ended and
// every character is fully shown, it shows the text as inline Markdown, with a
// divider wherever the raw text holds "\n---\n". Wraps within the width it is given.
class MarkdownText : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal lineSpacing = 3;
    static constexpr int sectionSpacing = 8;

    MarkdownText(const QString &text, qreal fontSize, bool isStreaming, const QColor &textColor,
                 QWidget *parent = nullptr, Typewriter::Clock clock = Typewriter::steadyClock());
    ~MarkdownText() override;

    QString text() const { return m_typewriter.text(); }
    void setText(const QString &text);
    bool isStreaming() const { return m_typewriter.isStreaming(); }
    void setStreaming(bool isStreaming);
    QColor textColor() const { return m_textColor; }
    qreal fontSize() const { return m_font.pixelSize(); }

    const Typewriter &typewriter() const { return m_typewriter; }
    bool isTypewriterMode() const { return m_typewriter.isTypewriterMode(); }
    bool isTicking() const { return m_ticker.isTicking(); }
    // What the last typewriter frame shows (fully shown prefix and fading tail).
    const Typewriter::Frame &currentFrame() const { return m_frame; }
    // The formatted sections, in order; a divider stands before every one but the first.
    QList<StyledText> sections() const;

    // The colours that draw `frame`: the fading characters at their opacity.
    static QList<TextBlock::Tint> frameTints(const Typewriter::Frame &frame, const QColor &color);
    // Character formats for inline styles (bold, italic, code, strikethrough, links).
    static QList<QTextLayout::FormatRange> styleFormats(const StyledText &text);
    // The styled text of one section: trimmed, bullet lines, inline Markdown; the
    // processed text verbatim when it cannot be parsed.
    static StyledText formatSection(const QString &section);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Section
    {
        StyledText styled;
        std::unique_ptr<TextBlock> block;
    };

    void refreshMode();
    void showNextFrame();
    void buildFrame();
    void buildSections();
    void updateTicking();
    void finishTypewriter();
    void setLaidOutHeight(int height);
    QString linkAt(const QPoint &point) const;

    Typewriter m_typewriter;
    QFont m_font;
    QColor m_textColor;
    Typewriter::Frame m_frame;
    mutable TypewriterLayout m_frameBlock;
    // The typewriter, not the formatted text, is what was last drawn.
    bool m_drawsTypewriter = false;
    mutable std::vector<Section> m_sections;
    bool m_sectionsStale = true;
    bool m_finishPosted = false;
    int m_laidOutHeight = -1;
    int m_naturalWidth = -1;
    // The typewriter's text is wider than the widget, so it wraps.
    bool m_wraps = false;
    FrameTicker m_ticker;
};
