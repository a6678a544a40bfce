#include "ShareManager.h"

#include "Infrastructure/Logging.h"

#include <QCursor>
#include <QTimer>

ShareManager &ShareManager::shared()
{
    static ShareManager *instance = new ShareManager;
    return *instance;
}

ShareManager::ShareManager(std::unique_ptr<ShareSurface> surface, QObject *parent)
    : QObject(parent)
    , m_surface(std::move(surface))
{
}

ShareManager::~ShareManager() = default;

void ShareManager::setSurface(std::unique_ptr<ShareSurface> surface)
{
    m_surface = std::move(surface);
}

QRect ShareManager::anchorFrame(const QPoint &pointer)
{
    // Screen y grows downwards: the 1 × 1 frame whose lower edge lies 4 px below the
    // pointer starts 3 px below it.
    return QRect(pointer.x(), pointer.y() + 3, 1, 1);
}

void ShareManager::share(const QString &text)
{
    if (!m_surface) {
        qCWarning(appLog) << "Share requested before a share surface was installed";
        return;
    }
    const QRect frame = anchorFrame(QCursor::pos());
    m_surface->showAnchor(frame);
    // Below the anchor: the picker's top edge is the anchor's lower edge.
    m_surface->showTargets(text, QPoint(frame.left(), frame.bottom() + 1), [this] { sharingServicePickerDidChoose(); });
}

// Whatever was chosen: the removal acts on the anchor that is current when it runs,
// on the surface installed by then, if any.
void ShareManager::sharingServicePickerDidChoose()
{
    QTimer::singleShot(anchorRemovalDelayMs, this, [this] {
        if (m_surface)
            m_surface->removeAnchor();
    });
}
