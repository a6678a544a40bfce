#include "SettingsView.h"

#include "Infrastructure/Logging.h"
#include "Infrastructure/StringTables.h"
#include "Platform/LoginItem.h"
#include "Services/LanguageManager.h"
#include "Views/WindowAccessibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 36;

QString text(const char *key)
{
    return StringTables::localized(key);
}

// Texts from the tables show literally, never as markup.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *captionLabel(const QString &text)
{
    auto *label = plainLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A row of the grouped form: a label on the leading side, a control on the trailing one.
QWidget *formRow(const QString &label, QWidget *control)
{
    auto *row = new QWidget;
    row->setMinimumHeight(rowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(plainLabel(label));
    layout->addStretch();
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QWidget *group(std::initializer_list<QWidget *> rows)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("formGroup"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#formGroup { background: palette(base); border: 1px solid palette(midlight);"
                                      " border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    for (QWidget *row : rows)
        layout->addWidget(row);
    return box;
}

} // namespace

SettingsView::SettingsView(LanguageManager &languageManager, QWidget *parent)
    // Titled and closable only: without CustomizeWindowHint a window also gets the
    // minimise and maximise buttons.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_languageManager(languageManager)
{
    WindowAccessibility::install();
    setWindowTitle(text("app.settings.windowTitle"));
    setFixedSize(contentSize);

    auto *form = new QWidget;
    form->setFixedSize(formSize);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 12, 0, 12);
    formLayout->setSpacing(4);
    addSection(formLayout, "settings.shortcut.section", shortcutSection());
    addSection(formLayout, "settings.launch.section", launchSection());
    addSection(formLayout, "settings.language.section", languageSection());
    formLayout->addStretch();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form, 0, Qt::AlignCenter);

    connect(&m_languageManager, &LanguageManager::currentChanged, this, &SettingsView::showCurrentLanguage);
}

void SettingsView::addSection(QVBoxLayout *form, const char *headerKey, QWidget *rows)
{
    auto *header = plainLabel(text(headerKey));
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    header->setContentsMargins(4, 6, 0, 0);
    form->addWidget(header);
    form->addWidget(rows);
}

QWidget *SettingsView::shortcutSection()
{
    auto *badge = plainLabel(text("⌥Space"));
    badge->setObjectName(QStringLiteral("shortcutBadge"));
    badge->setStyleSheet(QStringLiteral("#shortcutBadge { padding: 4px 12px; background: rgba(128, 128, 128, 0.2);"
                                        " border-radius: 6px; }"));

    auto *hint = captionLabel(text("settings.shortcut.hint"));
    hint->setObjectName(QStringLiteral("shortcutHint"));
    hint->setContentsMargins(10, 0, 10, 8);
    return group({formRow(text("settings.shortcut.openPopup"), badge), hint});
}

QWidget *SettingsView::launchSection()
{
    m_launchAtLoginToggle = new QCheckBox;
    m_launchAtLoginToggle->setObjectName(QStringLiteral("launchAtLoginToggle"));
    m_launchAtLoginToggle->setAccessibleName(text("settings.launch.atLogin"));
    // Whatever changes the switch (the user, or the status read when shown) applies it.
    connect(m_launchAtLoginToggle, &QCheckBox::toggled, this, &SettingsView::setLaunchAtLogin);
    return group({formRow(text("settings.launch.atLogin"), m_launchAtLoginToggle)});
}

QWidget *SettingsView::languageSection()
{
    m_languagePicker = new QComboBox;
    m_languagePicker->setObjectName(QStringLiteral("languagePicker"));
    m_languagePicker->setAccessibleName(text("settings.language.label"));
    for (AppLanguage language : AppLanguage::allCases())
        m_languagePicker->addItem(language.displayName(), language.rawValue());
    showCurrentLanguage();
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        const auto language = AppLanguage::fromRawValue(m_languagePicker->itemData(index).toString());
        if (language)
            pickLanguage(*language);
    });
    return group({formRow(text("settings.language.label"), m_languagePicker)});
}

bool SettingsView::launchAtLogin() const
{
    return m_launchAtLoginToggle->isChecked();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing by the app (not the window system's restore of a minimized
    // window) reads the real status; a change here applies it like a user's change.
    if (!event->spontaneous())
        m_launchAtLoginToggle->setChecked(LoginItem::isEnabled());
}

void SettingsView::setLaunchAtLogin(bool enabled)
{
    try {
        if (enabled)
            LoginItem::registerAtLogin();
        else
            LoginItem::unregisterAtLogin();
    } catch (const LoginItem::Error &error) {
        // The switch keeps the user's position; the next showing reads the real status.
        qCCritical(settingsLog, "Failed to set launch at login: %s",
                   qUtf8Printable(Logging::privateValue(QString::fromUtf8(error.what()))));
    }
}

// The picker always shows the language in use; a pick only asks.
void SettingsView::showCurrentLanguage()
{
    m_languagePicker->setCurrentIndex(m_languagePicker->findData(m_languageManager.current().rawValue()));
}

void SettingsView::pickLanguage(AppLanguage language)
{
    showCurrentLanguage();
    if (language == m_languageManager.current())
        return;
    m_pendingLanguage = language;
    askToRelaunch();
}

void SettingsView::askToRelaunch()
{
    if (m_relaunchConfirm)
        return;
    m_relaunchConfirm = new QMessageBox(this);
    m_relaunchConfirm->setObjectName(QStringLiteral("relaunchConfirmation"));
    // The dialog's title is its one text, shown whole in its body; the title bar,
    // too narrow for a sentence, names the window it belongs to.
    m_relaunchConfirm->setWindowTitle(windowTitle());
    m_relaunchConfirm->setText(text("settings.language.restart.title"));
    m_relaunchConfirm->setTextFormat(Qt::PlainText);
    m_relaunchConfirm->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"));
    m_relaunchConfirm->setIcon(QMessageBox::NoIcon);
    QPushButton *confirm =
        m_relaunchConfirm->addButton(text("settings.language.restart.confirm"), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton *cancel = m_relaunchConfirm->addButton(text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Escape and the close button count as cancelling.
    m_relaunchConfirm->setEscapeButton(cancel);
    m_relaunchConfirm->setDefaultButton(confirm);

    connect(m_relaunchConfirm, &QMessageBox::finished, this, [this, confirm] {
        const bool confirmed = m_relaunchConfirm->clickedButton() == confirm;
        m_relaunchConfirm->deleteLater();
        m_relaunchConfirm = nullptr;
        if (confirmed)
            relaunchConfirmed();
        else
            m_pendingLanguage.reset();
    });
    m_relaunchConfirm->open();
}

void SettingsView::relaunchConfirmed()
{
    // The pending language stays: the process is about to end.
    if (m_pendingLanguage)
        m_languageManager.setLanguage(*m_pendingLanguage);
}
