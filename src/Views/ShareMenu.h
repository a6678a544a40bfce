#pragma once

#include "Services/ShareSurface.h"
#include "Views/ShareAnchor.h"
#include "Views/SharePicker.h"

#include <QObject>

#include <memory>

// The share surface of this desktop: a 1 × 1 anchor window and the picker's menu.
class ShareMenu : public QObject, public ShareSurface
{
    Q_OBJECT

public:
    // `openUrl` hands addresses to the desktop; Workspace::openUrl by default.
    explicit ShareMenu(SharePicker::UrlOpener openUrl = {}, QObject *parent = nullptr);
    ~ShareMenu() override;

    void showAnchor(const QRect &frame) override;
    void removeAnchor() override;
    void showTargets(const QString &text, const QPoint &position, std::function<void()> closed) override;

    // The current anchor, until it is removed.
    const ShareAnchor *anchorWindow() const { return m_anchorWindow.get(); }

private:
    SharePicker::UrlOpener m_openUrl;
    std::unique_ptr<ShareAnchor> m_anchorWindow;
};
