#include "Desktop.h"

#include "support/Artifacts.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <atspi/atspi.h>

namespace Desktop {

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString takeString(gchar *value)
{
    const QString result = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return result;
}

// Depth-first, bounded: a stuck or huge tree must not hang a test.
void collectText(AtspiAccessible *node, int depth, int &budget, QStringList &lines)
{
    if (!node || depth > 40 || --budget < 0)
        return;
    const QString name = takeString(atspi_accessible_get_name(node, nullptr));
    if (!name.isEmpty())
        lines.append(name);
    if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
        const QString content = takeString(atspi_text_get_text(text, 0, -1, nullptr));
        if (!content.isEmpty() && content != name)
            lines.append(content);
        g_object_unref(text);
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count && budget >= 0; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collectText(child, depth + 1, budget, lines);
        if (child)
            g_object_unref(child);
    }
}

} // namespace

QString xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

QStringList visibleWindows(qint64 pid)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

std::optional<QRect> windowGeometry(const QString &windowId)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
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

QString screenshot(const QString &name)
{
    const QString path = QDir(Artifacts::directory()).filePath(name + QStringLiteral(".png"));
    QProcess process;
    process.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return process.waitForFinished(10000) && process.exitCode() == 0 ? path : QString();
}

QString accessibleText(qint64 pid)
{
    static const bool initialised = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(initialised);
    QStringList lines;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == pid) {
            int budget = 3000;
            collectText(app, 0, budget, lines);
        }
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return lines.join(u'\n');
}

} // namespace Desktop
