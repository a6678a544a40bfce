#include "WindowAccessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace WindowAccessibility {

namespace {

// A combo box named by what it sets; its value is the current choice, its one child
// the list of choices, and pressing it opens that list.
class NamedComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboBoxAccessible(QComboBox *comboBox)
        : QAccessibleWidget(comboBox, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value || (kind == QAccessible::Name && widget()->accessibleName().isEmpty()))
            return comboBox()->currentText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            comboBox()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }
};

// Plain widgets of ours: a dialog while it is a window (the popup, the input bar, the
// settings window, the onboarding card), else a plain container. Decided when asked,
// since a widget made on its own may be put into a window later. Qt's own window
// classes (dialogs, menus, the combo box's list) come earlier in the class chain and
// keep their roles.
class PlainWidgetAccessible : public QAccessibleWidget
{
public:
    explicit PlainWidgetAccessible(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }

    QAccessible::Role role() const override
    {
        const Qt::WindowType type = widget()->windowType();
        const bool window = widget()->isWindow() && (type == Qt::Window || type == Qt::Tool || type == Qt::Dialog);
        // A dialog rather than a window: Qt tells a window to the desktop as a
        // "frame", where these are small windows that come and go with a task.
        return window ? QAccessible::Dialog : QAccessible::Client;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object)
        return nullptr;
    if (className == QLatin1String("QComboBox") && object->isWidgetType())
        return new NamedComboBoxAccessible(static_cast<QComboBox *>(object));
    if (className == QLatin1String("QWidget") && object->isWidgetType())
        return new PlainWidgetAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace WindowAccessibility
