#pragma once

#include "Platform/SharePicker.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class ShareAnchor;

// Hands a piece of text to the share picker at the pointer. A tray application has no
// window to open the picker from, so an invisible 1 × 1 anchor window is put just
// below the pointer and removed 0.4 s after the user has chosen or dismissed.
class ShareManager : public QObject
{
    Q_OBJECT

public:
    static ShareManager &shared();

    explicit ShareManager(SharePicker::UrlOpener openUrl = {}, QObject *parent = nullptr);
    ~ShareManager() override;

    // Main thread.
    void share(const QString &text);

    // The anchor of the most recent share, until it is removed.
    const ShareAnchor *anchorWindow() const { return m_anchorWindow.get(); }

    // The anchor's frame for a pointer at `pointer`: its lower edge 4 px below it.
    static QRect anchorFrame(const QPoint &pointer);
    static constexpr int anchorRemovalDelayMs = 400;

private:
    void sharingServicePickerDidChoose();

    SharePicker::UrlOpener m_openUrl;
    std::unique_ptr<ShareAnchor> m_anchorWindow;
};
