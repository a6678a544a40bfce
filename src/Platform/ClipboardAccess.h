#pragma once

#include "XcbConnection.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// The desktop clipboard (CLIPBOARD selection) for a worker thread. Reads ask the program
// that holds it directly, over a connection of their own and within a time limit, so a
// holder that does not answer costs the worker that limit and never touches the GUI
// thread. What this process puts on the clipboard is held by QClipboard, which works on
// the GUI thread only: it is handed there without waiting.
class ClipboardAccess
{
public:
    // Every format the clipboard offered (MIME names, as QMimeData names them), with
    // its data, in the holder's order.
    using Content = QList<std::pair<QString, QByteArray>>;

    ClipboardAccess();

    bool isValid() const { return m_connection.isValid(); }

    // Empty when nobody holds the clipboard; none when its holder did not give every
    // format before `deadline` (or `cancel` fired): its content is then unknown.
    std::optional<Content> content(const QDeadlineTimer &deadline, const CancellationToken *cancel = nullptr) const;
    // The plain text it holds; none when it holds no text or gives none in time.
    std::optional<QString> text(const QDeadlineTimer &deadline, const CancellationToken *cancel = nullptr) const;
    // Leaves the clipboard empty; returns once the display server has done so.
    void clear() const;
    // Makes this process hold `content` (an empty content clears the clipboard). Returns
    // at once: the GUI thread takes it over when it next runs its event loop, or at
    // quit through applyPendingContent().
    void setContent(const Content &content) const;

    // GUI thread: takes over a content that setContent() handed over and that has not
    // arrived yet.
    static void applyPendingContent();

    enum class HandOver { NothingHeld, NoManager, Done, TimedOut };
    // GUI thread, at quit: what this process holds on the clipboard outlives it only
    // in the session's clipboard manager (SAVE_TARGETS). Asks the manager to take it and
    // serves its requests for at most `limit`; a manager that has not finished by then
    // gets nothing, and the clipboard is left empty rather than wait any longer.
    static HandOver handOverToManager(std::chrono::milliseconds limit);

private:
    // Asks the clipboard manager to take over, serving it until it answers.
    static bool managerSaved(const XcbConnection &connection, xcb_atom_t manager, const QDeadlineTimer &deadline);

    XcbConnection m_connection;
};
