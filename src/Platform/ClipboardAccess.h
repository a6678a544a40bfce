#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

// The desktop clipboard (CLIPBOARD selection). QClipboard works only on the GUI
// thread: create this object there; a call from a worker is handed over and waits.
class ClipboardAccess : public QObject
{
    Q_OBJECT

public:
    // Every format the clipboard offered, with its data, in the owner's order.
    using Content = QList<std::pair<QString, QByteArray>>;

    explicit ClipboardAccess(QObject *parent = nullptr);

    Content content() const;
    // The plain text it holds; none when it holds no text.
    std::optional<QString> text() const;
    void clear();
    // Takes ownership of the clipboard with `content`; an empty content clears it.
    void setContent(const Content &content);

private:
    template<typename Function>
    auto onGuiThread(Function function) const;
};
