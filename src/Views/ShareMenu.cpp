/*
 * Keeps at most one anchor window and starts a new picker for each share, deleting that picker
 * once it reports a choice and then calling the caller's `closed` callback.
 */
#include "ShareMenu.h"

ShareMenu::ShareMenu(SharePicker::UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_openUrl(std::move(openUrl))
{
}

ShareMenu::~ShareMenu() = default;

void ShareMenu::showAnchor(const QRect &frame)
{
    // Assigning a new pointer destroys any previous anchor, so only the newest one remains.
    m_anchorWindow = std::make_unique<ShareAnchor>(frame);
}

void ShareMenu::removeAnchor()
{
    if (m_anchorWindow)
        m_anchorWindow->orderOut();
    m_anchorWindow.reset();
}

void ShareMenu::showTargets(const QString &text, const QPoint &position, std::function<void()> closed)
{
    auto *picker = new SharePicker(m_openUrl, this);
    connect(picker, &SharePicker::didChoose, this, [picker, closed = std::move(closed)] {
        picker->deleteLater();
        closed();
    });
    picker->show(text, position);
}
