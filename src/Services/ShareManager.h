#pragma once

#include "Services/ShareSurface.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

// Hands a piece of text to the share picker at the pointer. A tray application has no
// window to open the picker from, so an invisible 1 × 1 anchor window is put just
// below the pointer and removed 0.4 s after the user has chosen or dismissed. The
// windows themselves come from the surface the interface installs.
class ShareManager : public QObject
{
    Q_OBJECT

public:
    static ShareManager &shared();

    explicit ShareManager(std::unique_ptr<ShareSurface> surface = {}, QObject *parent = nullptr);
    ~ShareManager() override;

    void setSurface(std::unique_ptr<ShareSurface> surface);

    // Main thread.
    void share(const QString &text);

    // The anchor's frame for a pointer at `pointer`: its lower edge 4 px below it.
    static QRect anchorFrame(const QPoint &pointer);
    static constexpr int anchorRemovalDelayMs = 400;

private:
    void sharingServicePickerDidChoose();

    std::unique_ptr<ShareSurface> m_surface;
};
