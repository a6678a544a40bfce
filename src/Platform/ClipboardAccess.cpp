/*
 * Reads the CLIPBOARD selection over this object's own X connection, and writes it through
 * QClipboard on the GUI thread. content() lists the owner's TARGETS, skips protocol targets and
 * all text targets after the first, reads the text once as UTF-8 text/plain, and copies every
 * other format as raw bytes. setContent() parks the content in a mutex-guarded slot that
 * applyPendingContent() empties on the GUI thread. At quit, handOverToManager() asks the clipboard
 * manager for SAVE_TARGETS and runs a local event loop so that Qt can serve the manager's reads
 * until it answers or the deadline passes.
 */
#include "ClipboardAccess.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <mutex>

namespace {

// Selection-protocol targets, resource ids that mean nothing once their owner is gone,
// and Qt's in-process image format: not data of their own.
bool isMetaTarget(const QByteArray &target)
{
    static const QSet<QByteArray> meta{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",    "INSERT_SELECTION",       "INSERT_PROPERTY",
        "PIXMAP",  "BITMAP",   "DRAWABLE",  "COLORMAP",     "ATOM_PAIR", "application/x-qt-image",
    };
    return meta.contains(target);
}

// The text targets, of which QMimeData keeps one: "text/plain".
bool isTextTarget(const QByteArray &target)
{
    return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "COMPOUND_TEXT";
}

QClipboard *clipboard()
{
    // Null without a QGuiApplication, so the callers here leave the clipboard alone instead of
    // touching a missing application.
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

bool onGuiThread()
{
    return qGuiApp && QThread::currentThread() == qGuiApp->thread();
}

// A content on its way to the GUI thread.
struct Pending
{
    std::mutex mutex;
    std::optional<ClipboardAccess::Content> content;
};

Pending &pending()
{
    static Pending instance;
    return instance;
}

void hold(const ClipboardAccess::Content &content)
{
    if (!clipboard())
        return;
    // The clipboard takes ownership of the QMimeData in setMimeData, so it is not deleted here.
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : content)
        data->setData(format, bytes);
    clipboard()->setMimeData(data);
}

} // namespace

ClipboardAccess::ClipboardAccess() = default;

std::optional<ClipboardAccess::Content> ClipboardAccess::content(const QDeadlineTimer &deadline,
                                                                 const CancellationToken *cancel) const
{
    const xcb_atom_t selection = m_connection.atom("CLIPBOARD");
    // Both an invalid connection and an owner of None give an empty content rather than none.
    if (!m_connection.isValid() || !m_connection.selectionOwner(selection))
        return Content();
    // The TARGETS read refuses incremental transfer; the format reads below accept it.
    const auto targetList = m_connection.convertSelection(selection, m_connection.atom("TARGETS"), deadline,
                                                          XcbConnection::Incremental::Refuse, cancel);
    if (!targetList)
        return std::nullopt;
    // The reply holds 32-bit atoms back to back: 12 bytes give 3 targets, and the integer division
    // drops any trailing partial atom.
    QList<xcb_atom_t> targets(targetList->size() / qsizetype(sizeof(xcb_atom_t)));
    std::memcpy(targets.data(), targetList->constData(), targets.size() * sizeof(xcb_atom_t));
    // names[i] is the name of targets[i]; empty names are skipped below.
    const QList<QByteArray> names = m_connection.atomNames(targets);

    Content content;
    bool hasText = false;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // Only the first text target leads to a read: if UTF8_STRING and STRING are both offered,
        // STRING is skipped once text/plain is in.
        if (names[i].isEmpty() || isMetaTarget(names[i]) || (hasText && isTextTarget(names[i])))
            continue;
        if (isTextTarget(names[i])) {
            hasText = true;
            // Text comes through selectionText and not from this target's raw bytes, and a missing
            // text fails the whole content.
            const std::optional<QString> plain = text(deadline, cancel);
            if (!plain)
                return std::nullopt;
            content.append({QStringLiteral("text/plain"), plain->toUtf8()});
            continue;
        }
        const auto bytes =
            m_connection.convertSelection(selection, targets[i], deadline, XcbConnection::Incremental::Accept, cancel);
        // A refusal is an answer (the format has nothing to give); silence is not.
        if (!bytes && (deadline.hasExpired() || (cancel && cancel->isCancelled())))
            return std::nullopt;
        // A refused format is left out and the loop goes on with the rest.
        if (bytes)
            content.append({QString::fromLatin1(names[i]), *bytes});
    }
    return content;
}

std::optional<QString> ClipboardAccess::text(const QDeadlineTimer &deadline, const CancellationToken *cancel) const
{
    return m_connection.selectionText(m_connection.atom("CLIPBOARD"), deadline, cancel);
}

void ClipboardAccess::clear() const
{
    m_connection.clearSelection(m_connection.atom("CLIPBOARD"));
}

void ClipboardAccess::setContent(const Content &content) const
{
    if (content.isEmpty()) {
        clear();
        return;
    }
    {
        std::lock_guard lock(pending().mutex);
        // A newer content overwrites one that has not been applied yet, so only the latest reaches
        // the clipboard.
        pending().content = content;
    }
    // Off the GUI thread, the queued call runs applyPendingContent there; with no application the
    // content stays parked until someone calls applyPendingContent.
    if (onGuiThread())
        applyPendingContent();
    else if (qGuiApp)
        QMetaObject::invokeMethod(qGuiApp, &ClipboardAccess::applyPendingContent, Qt::QueuedConnection);
}

void ClipboardAccess::applyPendingContent()
{
    std::optional<Content> content;
    {
        std::lock_guard lock(pending().mutex);
        // The swap empties the slot, so a second queued call finds nothing and does not set the
        // clipboard again.
        content.swap(pending().content);
    }
    if (content)
        hold(*content);
}

ClipboardAccess::HandOver ClipboardAccess::handOverToManager(std::chrono::milliseconds limit)
{
    if (!clipboard() || !clipboard()->ownsClipboard())
        return HandOver::NothingHeld;
    const XcbConnection connection;
    const xcb_atom_t manager = connection.atom("CLIPBOARD_MANAGER");
    if (!connection.isValid() || !connection.selectionOwner(manager))
        return HandOver::NoManager;
    const QDeadlineTimer deadline(limit);
    if (!managerSaved(connection, manager, deadline)) {
        // Qt would otherwise ask the manager again as it goes, and wait seconds for it.
        clipboard()->clear();
        return HandOver::TimedOut;
    }
    // The manager holds the clipboard now: once Qt has seen it take over, it offers
    // nothing more at its end.
    while (clipboard()->ownsClipboard() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return HandOver::Done;
}

bool ClipboardAccess::managerSaved(const XcbConnection &connection, xcb_atom_t manager, const QDeadlineTimer &deadline)
{
    xcb_connection_t *x = connection.get();
    // A 1x1 input-only window of our own is the requestor, so the manager's SelectionNotify can be
    // told apart from other events.
    const xcb_window_t requestor = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, requestor, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The manager replies by setting the property named here when it has saved the clipboard, or
    // None when it refuses.
    xcb_convert_selection(x, requestor, manager, connection.atom("SAVE_TARGETS"), connection.atom("VANTEL_SAVED"),
                          XCB_CURRENT_TIME);
    xcb_flush(x);

    // The manager reads every format from the clipboard's owner, Qt's, which this
    // thread's event loop serves meanwhile.
    QEventLoop loop;
    std::optional<bool> saved;
    const auto takeAnswer = [&] {
        // Drains every queued event, keeping only the SelectionNotify for our requestor window;
        // every other event is freed unread.
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            // The top bit of response_type marks events delivered by SendEvent, so it is masked
            // off before the comparison.
            if ((event->response_type & ~0x80) == XCB_SELECTION_NOTIFY && notify->requestor == requestor)
                saved = notify->property != XCB_ATOM_NONE;
            std::free(event);
        }
        // A connection error also ends the loop, with saved still empty, so the result is false.
        if (saved || xcb_connection_has_error(x))
            loop.quit();
    };
    QSocketNotifier answer(xcb_get_file_descriptor(x), QSocketNotifier::Read);
    QObject::connect(&answer, &QSocketNotifier::activated, &loop, takeAnswer);
    // The timer caps the wait at the deadline's remaining time, clamped to 0 once the deadline has
    // passed.
    QTimer::singleShot(std::max<qint64>(0, deadline.remainingTime()), &loop, &QEventLoop::quit);
    loop.exec();
    // A last poll after the loop catches an answer that arrived together with the timeout.
    takeAnswer();
    return saved.value_or(false);
}
