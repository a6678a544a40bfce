/*
 * Looks at and drives the headless X11 desktop from outside the app: xdotool, xwininfo, import and
 * xclip for windows, input, pixels and the clipboard, and the AT-SPI tree of one process for its
 * accessible objects. Tool runs wait at most ten seconds and turn failure into an empty result.
 * Every accessibility query goes through visitApplication()'s depth-first walk.
 */
#include "Desktop.h"

#include "support/Artifacts.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

#include <atspi/atspi.h>

namespace Desktop {

namespace {

// A program that fails to start, runs past ten seconds or exits nonzero gives an empty string, the
// same as empty output.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Converts a GLib-allocated string and frees it, so each AT-SPI string getter's result must pass
// through here exactly once; null gives an empty QString.
QString takeString(gchar *value)
{
    const QString result = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return result;
}

using Visitor = std::function<bool(AtspiAccessible *)>;

// Visits the application's objects depth-first until `visit` answers true.
bool visitApplication(qint64 pid, const Visitor &visit)
{
    // AT-SPI is initialised once per process, on the first query.
    static const bool initialised = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(initialised);
    // At most 3000 nodes and depth 40 are visited, so a huge or looping tree ends the walk as not
    // found instead of hanging the test.
    int budget = 3000;
    std::function<bool(AtspiAccessible *, int)> walk = [&](AtspiAccessible *node, int depth) {
        if (!node || depth > 40 || --budget < 0)
            return false;
        if (visit(node))
            return true;
        // A failed child lookup yields null, which the first check of walk() rejects.
        const gint count = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
            const bool found = walk(child, depth + 1);
            if (child)
                g_object_unref(child);
            if (found)
                return true;
        }
        return false;
    };
    bool found = false;
    // Only desktop children whose process id equals pid are walked; the loop stops at the first
    // that answers true.
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == pid)
            found = walk(app, 0);
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace

QString xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

void holdShortcut(int holdMs)
{
    holdKeys({QStringLiteral("alt"), QStringLiteral("space")}, holdMs);
}

void holdKeys(const QStringList &keys, int holdMs)
{
    QStringList arguments;
    for (const QString &key : keys)
        arguments << QStringLiteral("keydown") << key;
    // xdotool's sleep takes seconds, so 80 ms is passed as 0.08.
    arguments << QStringLiteral("sleep") << QString::number(holdMs / 1000.0);
    // Released in reverse, e.g. {"alt", "space"} lets space up before alt, so the modifier stays
    // down for the whole chord.
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        arguments << QStringLiteral("keyup") << *key;
    xdotool(arguments);
}

QStringList visibleWindows(qint64 pid)
{
    // xdotool prints one window id per line; no match or a failed run gives an empty list.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

std::optional<QRect> windowGeometry(const QString &windowId)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    // Each field is read as "<label>: <number>" from xwininfo's text; one missing field, as when
    // xwininfo fails, empties the whole answer.
    const auto number = [&](const char *label) -> std::optional<int> {
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const QRegularExpressionMatch match = pattern.match(info);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt();
    };
    const auto x = number("Absolute upper-left X");
    const auto y = number("Absolute upper-left Y");
    const auto width = number("Width");
    const auto height = number("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

QString activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")});
}

QByteArray grabPixels(const QRect &area)
{
    QProcess process;
    // The crop is WIDTHxHEIGHT+X+Y, e.g. a 40x20 area at (100, 50) gives "40x20+100+50"; "rgb:-"
    // sends raw RGB bytes to standard output.
    process.start(QStringLiteral("import"),
                  {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                   QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                   QStringLiteral("rgb:-")});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QString clipboardText()
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

QString screenshot(const QString &name)
{
    const QString path = QDir(Artifacts::directory()).filePath(name + QStringLiteral(".png"));
    QProcess process;
    process.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // The path is returned only when import finished within ten seconds with exit code 0.
    return process.waitForFinished(10000) && process.exitCode() == 0 ? path : QString();
}

QString accessibleText(qint64 pid)
{
    QStringList lines;
    visitApplication(pid, [&](AtspiAccessible *node) {
        const QString name = takeString(atspi_accessible_get_name(node, nullptr));
        if (!name.isEmpty())
            lines.append(name);
        if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
            const QString content = takeString(atspi_text_get_text(text, 0, -1, nullptr));
            // Text equal to the name is skipped, so a label exposed both ways is listed once.
            if (!content.isEmpty() && content != name)
                lines.append(content);
            g_object_unref(text);
        }
        // False keeps the walk going, so every node up to the walk's caps is read.
        return false;
    });
    return lines.join(u'\n');
}

std::optional<QRect> accessibleFrame(qint64 pid, const QString &name, const QString &role)
{
    const QList<QRect> frames = accessibleFrames(pid, name, role);
    if (frames.isEmpty())
        return std::nullopt;
    return frames.first();
}

QList<QRect> accessibleFrames(qint64 pid, const QString &name, const QString &role)
{
    QList<QRect> frames;
    visitApplication(pid, [&](AtspiAccessible *node) {
        // An empty name or role matches anything; a mismatch rejects the node before its states
        // are read.
        if (!name.isEmpty() && takeString(atspi_accessible_get_name(node, nullptr)) != name)
            return false;
        if (!role.isEmpty() && takeString(atspi_accessible_get_role_name(node, nullptr)) != role)
            return false;
        AtspiStateSet *states = atspi_accessible_get_state_set(node);
        const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        if (states)
            g_object_unref(states);
        AtspiComponent *component = atspi_accessible_get_component_iface(node);
        // Only nodes in the SHOWING state with a Component interface count, so matching but hidden
        // widgets are skipped.
        if (!showing || !component)
            return false;
        AtspiRect *extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        // Empty extents are dropped; g_free releases extents whether or not it was used.
        if (extents && extents->width > 0 && extents->height > 0)
            frames.append(QRect(extents->x, extents->y, extents->width, extents->height));
        g_free(extents);
        return false;
    });
    return frames;
}

bool clickAccessible(qint64 pid, const QString &name, const QString &role)
{
    const std::optional<QRect> frame = accessibleFrame(pid, name, role);
    if (!frame)
        return false;
    // The pointer moves to the centre, then a second run clicks button 1; true only means the
    // object was found.
    const QPoint middle = frame->center();
    xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

QStringList windowRoles()
{
    return {QStringLiteral("frame"), QStringLiteral("window"), QStringLiteral("dialog")};
}

QList<AccessibleObject> accessibleObjects(qint64 pid)
{
    QList<AccessibleObject> objects;
    // Every visited node is appended, nameless or hidden ones too; without a state set its four
    // flags stay false.
    visitApplication(pid, [&](AtspiAccessible *node) {
        AccessibleObject object;
        object.role = takeString(atspi_accessible_get_role_name(node, nullptr));
        object.name = takeString(atspi_accessible_get_name(node, nullptr));
        object.description = takeString(atspi_accessible_get_description(node, nullptr));
        if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
            object.text = takeString(atspi_text_get_text(text, 0, -1, nullptr));
            g_object_unref(text);
        }
        if (AtspiStateSet *states = atspi_accessible_get_state_set(node)) {
            object.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            object.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
            object.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
            object.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
            g_object_unref(states);
        }
        objects.append(object);
        return false;
    });
    return objects;
}

QString focusedObject(qint64 pid)
{
    for (const AccessibleObject &object : accessibleObjects(pid)) {
        // Window-role objects are passed over; the first other match in depth-first order wins,
        // e.g. "push button: OK".
        if (object.showing && object.focused && !windowRoles().contains(object.role))
            return object.role + QStringLiteral(": ") + object.name;
    }
    return {};
}

} // namespace Desktop
