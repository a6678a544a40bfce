#include "ShareManager.h"

#include "Platform/ShareAnchor.h"

#include <QCursor>
#include <QTimer>

ShareManager &ShareManager::shared()
{
    static ShareManager *instance = new ShareManager;
    return *instance;
}

ShareManager::ShareManager(SharePicker::UrlOpener openUrl, QObject *parent)
    : QObject(parent), m_openUrl(std::move(openUrl))
{
}

ShareManager::~ShareManager() = default;

QRect ShareManager::anchorFrame(const QPoint &pointer)
{
    // Screen y grows downwards: the 1 × 1 frame whose lower edge lies 4 px below the
    // pointer starts 3 px below it.
    return QRect(pointer.x(), pointer.y() + 3, 1, 1);
}

void ShareManager::share(const QString &text)
{
    const QRect frame = anchorFrame(QCursor::pos());
    m_anchorWindow = std::make_unique<ShareAnchor>(frame);

    auto *picker = new SharePicker(m_openUrl, this);
    connect(picker, &SharePicker::didChoose, this, [this, picker] {
        picker->deleteLater();
        sharingServicePickerDidChoose();
    });
    // Below the anchor: the picker's top edge is the anchor's lower edge.
    picker->show(text, QPoint(frame.left(), frame.bottom() + 1));
}

// Whatever was chosen: the removal acts on the anchor that is current when it runs.
void ShareManager::sharingServicePickerDidChoose()
{
    QTimer::singleShot(anchorRemovalDelayMs, this, [this] {
        if (m_anchorWindow)
            m_anchorWindow->orderOut();
        m_anchorWindow.reset();
    });
}
