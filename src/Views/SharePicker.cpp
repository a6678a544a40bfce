/*
 * Builds a popup menu with a copy entry and an e-mail entry, each carrying its target name as
 * action data. The triggered handler records the choice and performs it, and the hide handler
 * queues didChoose so that it runs after triggered. Copying puts the text on the clipboard; e-mail
 * passes a mailto address to the URL opener, which falls back to Workspace when none is given.
 */
#include "SharePicker.h"

#include "Infrastructure/StringTables.h"
#include "Platform/Workspace.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace {

QString label(const QString &target)
{
    // Any target other than copy gets the e-mail label.
    return StringTables::localized(target == SharePicker::copyTarget() ? "app.share.copy" : "app.share.email");
}

} // namespace

SharePicker::SharePicker(UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_openUrl(openUrl ? std::move(openUrl)
                        : UrlOpener([](const QUrl &url) { return Workspace::shared().openUrl(url); }))
{
}

SharePicker::~SharePicker() = default;

QUrl SharePicker::mailtoUrl(const QString &text)
{
    // Every reserved character is encoded, so "&", "=", "+" and "#" stay part of the body.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setQuery(QStringLiteral("body=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
    return url;
}

void SharePicker::show(const QString &text, const QPoint &position)
{
    // Each call replaces the previous menu; the unique pointer owns it, so closing must not delete
    // it as well.
    m_menu = std::make_unique<QMenu>();
    m_menu->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const QString &target : {copyTarget(), emailTarget()}) {
        QAction *action = m_menu->addAction(label(target));
        action->setData(target);
    }
    // The text is captured by value, so each menu acts on the text it was opened for.
    connect(m_menu.get(), &QMenu::triggered, this, [this, text](QAction *action) {
        m_chosen = action->data().toString();
        perform(m_chosen, text);
    });
    // The menu hides before it reports the chosen action: answer once both are through.
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit didChoose(m_chosen); }, Qt::QueuedConnection);
    });
    m_menu->popup(position);
}

void SharePicker::perform(const QString &target, const QString &text)
{
    if (target == copyTarget())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    else if (target == emailTarget())
        m_openUrl(mailtoUrl(text));
}
