#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long the GUI thread could not run its event loop: a short timer on that thread
// measures how late each of its ticks comes. Create and run it on the GUI thread.
class GuiStallMeter : public QObject
{
public:
    static constexpr int tickMs = 5;

    GuiStallMeter();
    // The longest delay of a tick beyond its interval since the start, in ms.
    double longestStallMs() const { return m_longestMs; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};
