#include "FrameTicker.h"

FrameTicker::FrameTicker(std::function<void()> onFrame, QObject *parent)
    : QAbstractAnimation(parent)
    , m_onFrame(std::move(onFrame))
{
}

void FrameTicker::updateCurrentTime(int msecs)
{
    // Time 0 is start() itself, which calls in before any frame: the timer's frames
    // always move the time on.
    if (msecs > 0)
        m_onFrame();
}
