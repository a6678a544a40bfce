/*
 * Registers an accessibility factory that gives WrappingLabel and MarkdownText widgets a
 * static-text interface whose name, when no accessible name is set, and whose text both come from
 * shownText. A label's text is read directly. An answer's text comes either from AnswerText's
 * display form in typewriter mode or from its section texts joined by line breaks. The text
 * interface is read-only and reports no selection, cursor, character rectangles or attributes.
 */
#include "TextAccessibility.h"

#include "Text/AnswerText.h"
#include "Views/MarkdownText.h"
#include "Views/WrappingLabel.h"

#include <QAccessibleWidget>

namespace TextAccessibility {

namespace {

// The text as the widget shows it: labels verbatim, answers without their markup.
QString shownText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const WrappingLabel *>(widget))
        return label->text();
    const auto *answer = qobject_cast<const MarkdownText *>(widget);
    if (!answer)
        return {};
    // In typewriter mode the raw text goes through AnswerText::displayText; otherwise each
    // section's text becomes one line.
    if (answer->isTypewriterMode())
        return AnswerText::displayText(answer->text());
    QStringList sections;
    for (const StyledText &section : answer->sections())
        sections.append(section.text);
    return sections.join(u'\n');
}

// A read-only text: the name and the Text interface both give the whole text.
class PaintedTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit PaintedTextAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the widget wins; only an empty one falls back to the shown
        // text.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return shownText(widget());
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface: no selection and no cursor of its own.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // Offsets count in the shown text, which is rebuilt from the widget on every call.
        return shownText(widget()).mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shownText(widget()).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }
};

QAccessibleInterface *paintedTextFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // Matched by class name, so only these two widget classes get this interface; any other object
    // gets null and is left to other factories.
    if (className == QLatin1String("WrappingLabel") || className == QLatin1String("MarkdownText"))
        return new PaintedTextAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void install()
{
    // The function-local static runs its initialiser once, so repeated calls install the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(paintedTextFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace TextAccessibility
