#pragma once

#include <QColor>
#include <QWidget>

// A message bubble: its content with 12 px of padding at the sides and 8 px above and
// below, on a rounded background of radius 10.
class Bubble : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cornerRadius = 10;

    Bubble(QWidget *content, const QColor &background, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    QColor m_background;
};
