/*
 * Restarts an elapsed timer on each 5 ms tick and keeps the largest lateness, e.g. a tick arriving
 * after 35 ms records 30.
 */
#include "GuiStallMeter.h"

#include <algorithm>

GuiStallMeter::GuiStallMeter()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiStallMeter::tick);
    m_sinceTick.start();
    m_timer.start();
}

void GuiStallMeter::tick()
{
    const double late = double(m_sinceTick.nsecsElapsed()) / 1e6 - tickMs;
    m_longestMs = std::max(m_longestMs, late);
    m_sinceTick.restart();
}
