#pragma once

#include "Views/TextBlock.h"

#include <QWidget>

// Plain text shown verbatim (never as markup), wrapping within the width it is given,
// with no limit on the number of lines.
class WrappingLabel : public QWidget
{
    Q_OBJECT

public:
    WrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return m_block.text(); }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    mutable TextBlock m_block;
    QColor m_color;
};
