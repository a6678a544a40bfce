/*
 * Owns a frameless, always-on-top tool-tip window that appears at once at the given global
 * rectangle; orderOut only hides it, and the window is deleted with the anchor through its unique
 * pointer.
 */
#include "ShareAnchor.h"

#include <QWidget>

ShareAnchor::ShareAnchor(const QRect &frame)
    // A tool-tip window is not managed: it stays exactly where it is put, on top.
    : m_window(std::make_unique<QWidget>(nullptr,
                                         Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                             | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint))
{
    // With a translucent, systemless background and mouse transparency, the window paints nothing
    // of its own and lets clicks through; it also shows without becoming active.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setAttribute(Qt::WA_NoSystemBackground);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_window->setGeometry(frame);
    m_window->show();
}

ShareAnchor::~ShareAnchor() = default;

void ShareAnchor::orderOut()
{
    // Hides without destroying; the window itself goes only with the anchor.
    m_window->hide();
}

bool ShareAnchor::isVisible() const
{
    return m_window->isVisible();
}

QRect ShareAnchor::frame() const
{
    return m_window->geometry();
}
