#pragma once

#include <QRect>

#include <memory>

class QWidget;

// An invisible 1 × 1 window above every other window that marks where the share
// targets open. Removed when destroyed.
class ShareAnchor
{
public:
    // Shown at once with `frame` (global coordinates).
    explicit ShareAnchor(const QRect &frame);
    ~ShareAnchor();
    ShareAnchor(const ShareAnchor &) = delete;
    ShareAnchor &operator=(const ShareAnchor &) = delete;

    void orderOut();
    bool isVisible() const;
    QRect frame() const;

private:
    std::unique_ptr<QWidget> m_window;
};
