/*
 * Runs trayer as a 200×32 pixel dock at the top-right for as long as the object lives, and reaches
 * the app's tray menu through xdotool. openMenu clicks a small visible window of the given process
 * at its centre, then polls menuFrame until a matching pop-up appears. closeMenu presses Escape
 * and polls until none is found.
 */
#include "TrayHost.h"

#include "support/Desktop.h"

#include <QTest>

namespace {

// Each wait, for a menu to open or to close, gives up after 20 s.
constexpr int timeout = 20000;

} // namespace

TrayHost::TrayHost()
{
    m_process.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--heighttype"),
                     QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32"),
                     QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--transparent"),
                     QStringLiteral("false")});
    m_process.waitForStarted();
}

TrayHost::~TrayHost()
{
    m_process.kill();
    m_process.waitForFinished();
}

std::optional<QRect> TrayHost::menuFrame()
{
    const QStringList windows = Desktop::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--classname"), QStringLiteral("vantel")})
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : windows) {
        // A window of class name vantel counts as the menu only if it is wider than 100 px and its
        // top is above y = 64, just under the 32 px tray; the first such window is returned.
        if (const auto frame = Desktop::windowGeometry(id); frame && frame->width() > 100 && frame->y() < 64)
            return frame;
    }
    return std::nullopt;
}

std::optional<QRect> TrayHost::openMenu(qint64 pid)
{
    for (const QString &id : Desktop::visibleWindows(pid)) {
        const auto frame = Desktop::windowGeometry(id);
        // Windows larger than 64 px either way are passed over; the first small one is clicked,
        // and the result of its menu wait ends the search.
        if (!frame || frame->width() > 64 || frame->height() > 64)
            continue;
        const QPoint middle = frame->center();
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        Desktop::xdotool({QStringLiteral("click"), QStringLiteral("1")});
        std::optional<QRect> menu;
        if (!QTest::qWaitFor([&] { return (menu = menuFrame()).has_value(); }, timeout))
            return std::nullopt;
        return menu;
    }
    return std::nullopt;
}

bool TrayHost::closeMenu()
{
    Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    return QTest::qWaitFor([] { return !menuFrame(); }, timeout);
}
