#include "FittingScrollArea.h"

#include <QEvent>
#include <QLayout>

FittingScrollArea::FittingScrollArea(QWidget *content, int maximumContentHeight, QWidget *parent)
    : QScrollArea(parent)
    , m_maximumContentHeight(maximumContentHeight)
{
    setFrameShape(QFrame::NoFrame);
    // Never a stop of the keyboard: it has nothing to press and no name to announce, and a
    // screen reader reads the text inside it anyway.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

int FittingScrollArea::heightForWidth(int width) const
{
    const QWidget *content = widget();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return std::min(height, m_maximumContentHeight);
}

// The width comes from the container; the content's own preferred width is no guide.
QSize FittingScrollArea::sizeHint() const
{
    return {0, heightForWidth(width())};
}

// The content asked for a new layout: the area's own height may change with it.
bool FittingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
