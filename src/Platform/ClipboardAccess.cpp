#include "ClipboardAccess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QThread>

namespace {

// Selection-protocol targets and Qt's in-process image format: not data of their own.
bool isMetaFormat(const QString &format)
{
    static const QSet<QString> meta{
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("application/x-qt-image"),
    };
    return meta.contains(format);
}

QClipboard *clipboard()
{
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

ClipboardAccess::ClipboardAccess(QObject *parent)
    : QObject(parent)
{
}

template<typename Function>
auto ClipboardAccess::onGuiThread(Function function) const
{
    using Result = decltype(function());
    auto *self = const_cast<ClipboardAccess *>(this);
    if (QThread::currentThread() == thread()) {
        return function();
    } else if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(self, function, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(self, function, Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

ClipboardAccess::Content ClipboardAccess::content() const
{
    return onGuiThread([] {
        Content content;
        const QMimeData *data = clipboard() ? clipboard()->mimeData() : nullptr;
        if (!data)
            return content;
        for (const QString &format : data->formats()) {
            if (!isMetaFormat(format))
                content.append({format, data->data(format)});
        }
        return content;
    });
}

std::optional<QString> ClipboardAccess::text() const
{
    return onGuiThread([]() -> std::optional<QString> {
        const QMimeData *data = clipboard() ? clipboard()->mimeData() : nullptr;
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    });
}

void ClipboardAccess::clear()
{
    onGuiThread([] {
        if (clipboard())
            clipboard()->clear();
    });
}

void ClipboardAccess::setContent(const Content &content)
{
    onGuiThread([content] {
        if (!clipboard())
            return;
        if (content.isEmpty()) {
            clipboard()->clear();
            return;
        }
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : content)
            data->setData(format, bytes);
        clipboard()->setMimeData(data);
    });
}
