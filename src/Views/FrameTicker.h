#pragma once

#include <QAbstractAnimation>

#include <functional>

// Calls back on every frame of the application's animation timer, the one clock behind
// every running animation: views that change at the same time (two texts typing, the
// opening of the popup) are drawn in the same frame, with one repaint of their window.
class FrameTicker : public QAbstractAnimation
{
    Q_OBJECT

public:
    explicit FrameTicker(std::function<void()> onFrame, QObject *parent = nullptr);

    // Runs until stopped.
    int duration() const override { return -1; }
    bool isTicking() const { return state() == Running; }

protected:
    void updateCurrentTime(int) override;

private:
    std::function<void()> m_onFrame;
};
