#pragma once

#include <QScrollArea>

// A vertical scroll area without visible scroll bars that is as tall as its content,
// up to `maximumContentHeight`, and scrolls beyond it. The content is laid out in the
// area's width.
class FittingScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    FittingScrollArea(QWidget *content, int maximumContentHeight, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_maximumContentHeight;
};
