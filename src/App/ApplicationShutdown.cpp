#include "ApplicationShutdown.h"

#include "Infrastructure/Logging.h"
#include "Platform/ClipboardAccess.h"
#include "Services/AuthManager.h"

#include <QCoreApplication>
#include <QThreadPool>

ApplicationShutdown::ApplicationShutdown(QCoreApplication &application, CancellationTokenPtr token, QThreadPool &pool)
    : QObject(&application)
    , m_token(std::move(token))
    , m_pool(pool)
{
    connect(&application, &QCoreApplication::aboutToQuit, this, &ApplicationShutdown::run);
}

void ApplicationShutdown::run()
{
    m_token->cancel();
    // Sign-in exchanges outlive a cancelled request on purpose; only quitting ends them.
    AuthManager::shared().cancelExchanges();
    // The application object waits for every pool thread as it goes: they end here,
    // while it still exists.
    if (!m_pool.waitForDone(int(drainLimit.count())) || !AuthManager::shared().waitForExchangeThread(drainLimit))
        qCWarning(appLog, "Background work still runs %lld ms after the quit", qlonglong(drainLimit.count()));
    // What the workers handed to this thread meanwhile (a clipboard put back, the display
    // server's latest time); user input waits for nobody now.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ClipboardAccess::applyPendingContent();
    if (ClipboardAccess::handOverToManager(clipboardHandOverLimit) == ClipboardAccess::HandOver::TimedOut)
        qCWarning(appLog, "The clipboard manager did not take the clipboard within %lld ms; it is left empty",
                  qlonglong(clipboardHandOverLimit.count()));
}
