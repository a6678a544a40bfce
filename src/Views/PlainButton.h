#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPixmap>

// A button that draws only its label, an optional symbol followed by text, in one
// colour; dimmed while pressed or disabled. Tab reaches it (a click does not focus
// it), a ring shows the focus, and Space, Return or Enter press it. It may also draw a rounded background
// with an outline and centre its label in the width it gets.
class PlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    PlainButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    // A freedesktop theme icon with a bundled fallback (":/icons/<bundledName>.svg").
    void setSymbol(const QString &themeName, const QString &bundledName, int pixelSize);
    QString symbol() const { return m_bundledName; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void setPadding(const QMargins &padding);
    void setBackground(const QColor &fill, const QColor &outline, qreal radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QSize labelSize() const;
    const QPixmap &symbolPixmap();

    QColor m_color;
    QString m_themeName;
    QString m_bundledName;
    int m_symbolSize = 0;
    QMargins m_padding;
    QColor m_fill;
    QColor m_outline;
    qreal m_radius = 0;
    // The symbol as last drawn: rendering it again for every repaint would parse its picture again.
    QPixmap m_symbolPixmap;
};
