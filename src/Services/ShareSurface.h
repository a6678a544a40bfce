#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// The windows a share opens: an invisible anchor and the menu of share targets. The
// interface layer implements it with widgets; the share manager only places and times.
class ShareSurface
{
public:
    virtual ~ShareSurface() = default;

    // Shows the anchor at `frame` (global coordinates) in place of any earlier one.
    virtual void showAnchor(const QRect &frame) = 0;
    // Removes the current anchor, if there is one.
    virtual void removeAnchor() = 0;
    // Opens the targets for `text` with their top-left corner at `position`; `closed`
    // runs once after the user has chosen a target or dismissed them.
    virtual void showTargets(const QString &text, const QPoint &position, std::function<void()> closed) = 0;
};
