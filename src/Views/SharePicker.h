#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QMenu;

// The desktop has no share picker of its own: this one is a small menu of share
// targets (copy the text; compose an e-mail with it in the user's mail program).
// One picker serves one share.
class SharePicker : public QObject
{
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // `openUrl` hands addresses to the desktop; Workspace::openUrl by default.
    explicit SharePicker(UrlOpener openUrl = {}, QObject *parent = nullptr);
    ~SharePicker() override;

    // Opens the targets for `text` with the menu's top-left corner at `position`
    // (global coordinates); the menu keeps itself on the screen holding `position`.
    void show(const QString &text, const QPoint &position);

    // mailto: with `text` as the body, percent-encoded.
    static QUrl mailtoUrl(const QString &text);
    static QString copyTarget() { return QStringLiteral("copy"); }
    static QString emailTarget() { return QStringLiteral("email"); }

signals:
    // Once per show(), after the menu has closed: the chosen target, or an empty
    // string when the menu was dismissed without a choice.
    void didChoose(const QString &target);

private:
    void perform(const QString &target, const QString &text);

    UrlOpener m_openUrl;
    std::unique_ptr<QMenu> m_menu;
    QString m_chosen;
};
