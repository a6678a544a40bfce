/*
 * Runs the first-run card. The constructor stacks a language picker, a step area and four dots,
 * then shows the start step. Each step is a fresh widget tree from stepView, rebuilt by showStep
 * when the step, the picked language or the hotkey registration changes; on a step change a
 * snapshot of the old tree slides out while the new one slides in. While step 1 is visible, a
 * timer asks AccessibilityTrust for the trust state, and a change swaps only that step's icon and
 * actions in place. The last step stores the completion flag, commits the language and calls the
 * host's callback, and each show redoes the shadow room, mask and backdrop.
 */
#include "OnboardingView.h"

#include "Infrastructure/SettingsKeys.h"
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/Compositor.h"
#include "Services/AnalyticsService.h"
#include "Services/HotKeyConflict.h"
#include "Services/HotKeyManager.h"
#include "Services/LanguageManager.h"
#include "Views/AppConstants.h"
#include "Views/Backdrop.h"
#include "Views/RoundedCorners.h"
#include "Views/SymbolImage.h"
#include "Views/WindowAccessibility.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {

// Palette for the style sheets (through css) and the painting; the labels' alpha lets the card
// colour show through, secondaryLabel at 153 of 255 being about 60 %.
const QColor accentColor(126, 200, 227);
const QColor green(48, 209, 88);
const QColor primaryLabel(255, 255, 255, 235);
const QColor secondaryLabel(235, 235, 245, 153);
const QColor cardFill(30, 31, 36, 240);
const QColor listBackground(44, 45, 50);
// Used for both the painted card path and the window mask region, so the two shapes stay the same.
constexpr int cornerRadius = 16;
const QColor shadowColor(0, 0, 0, 77);
constexpr qreal shadowBlurRadius = 30;
constexpr int stepPadding = 40;
// The width a step's widgets get inside the step padding, 480 - 2 * 40 = 400; sampleText sizes
// itself with it before any layout has run.
constexpr int stepContentWidth = OnboardingView::cardSize.width() - 2 * stepPadding;
// Shared by slideOut and slideIn so the leaving and arriving steps move in step.
constexpr int transitionMs = 400;
constexpr int dotAnimationMs = 300;
// The usage total that the last step announces (the menu and popup count against it).
constexpr qint64 usageLimit = 30;

// Formats a colour for a style sheet, with alpha as a fraction to three places: primaryLabel (255,
// 255, 255, 235) gives "rgba(255, 255, 255, 0.922)".
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Adds `top` pixels above `content`, on top of the parent layout's spacing, and centres it
// horizontally; the caller's layout takes the returned box.
QWidget *padded(QWidget *content, int top)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    return box;
}

// Inset by half a pixel so the 1 px border that paintEvent strokes along this path stays inside
// the card's rectangle rather than straddling its edge.
QPainterPath cardPath(const QRectF &card)
{
    QPainterPath path;
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    return path;
}

// The card's shadow on a transparent picture of `size`: the card's shape, blurred.
QImage shadowImage(QSize size, const QRectF &card)
{
    // The scene is as large as the image, so scene and image coordinates match one to one and the
    // blur can spread into the shadow room around the card. The scene owns the item, and the item
    // owns its blur effect.
    QGraphicsScene scene(QRectF(QPointF(0, 0), size));
    auto *shape = new QGraphicsPathItem(cardPath(card));
    shape->setBrush(shadowColor);
    shape->setPen(Qt::NoPen);
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(shadowBlurRadius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    shape->setGraphicsEffect(blur);
    scene.addItem(shape);
    // Premultiplied ARGB filled transparent: only the blurred shape carries any alpha.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
    return image;
}

// 40 px at each side gives the 400 px content width that stepContentWidth assumes; there is no
// vertical margin because the outer layout's expanding spacers centre the step.
QVBoxLayout *stepLayout(QWidget *step, int spacing)
{
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(stepPadding, 0, stepPadding, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The window flags make this a top-level, frameless, always-on-top window even when given a
// parent. The picked language starts from the system locale, and the rest of the app learns it
// only in completeOnboarding.
OnboardingView::OnboardingView(int startStep, std::function<void()> onComplete, LanguageManager &languageManager,
                               QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_currentStep(startStep)
    , m_selectedLanguage(AppLanguage::fromSystemLocale(QLocale::system()))
    , m_languageManager(languageManager)
    , m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("onboardingCard"));
    WindowAccessibility::install();
    // Never shown (the card has no title bar): the name assistive technology reads.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setAttribute(Qt::WA_TranslucentBackground);
    // Set up here but started only by updatePolling, while step 1 is on screen.
    m_accessibilityTimer.setInterval(pollIntervalMs);
    connect(&m_accessibilityTimer, &QTimer::timeout, this, &OnboardingView::pollAccessibility);
    // The try-it step tells whether the shortcut can work; it follows when that changes.
    connect(&HotKeyManager::shared(), &HotKeyManager::registrationChanged, this, [this] {
        if (m_currentStep == 2)
            showStep(false);
    });

    // Holds exactly one step widget at a time: m_step, replaced by showStep.
    m_stepArea = new QWidget;
    m_stepAreaLayout = new QVBoxLayout(m_stepArea);
    m_stepAreaLayout->setContentsMargins(0, 0, 0, 0);

    // Expanding spacers above and below the step area centre it vertically between the language
    // row and the dots; the margins are set in updateShadowRoom.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(languageRow());
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(m_stepArea);
    layout->addSpacerItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(stepDots(), 0, Qt::AlignHCenter);

    // Order matters: lightDots needs the dots made by stepDots, and updateShadowRoom sets the
    // margins of the layout made above.
    showStep(false);
    lightDots();
    updateShadowRoom();
}

QRect OnboardingView::cardRect() const
{
    // With a 30 px margin the 540 x 420 window gives the card (30, 30, 480 x 360); with no margin
    // it is the whole window.
    return rect().adjusted(m_shadowMargin, m_shadowMargin, -m_shadowMargin, -m_shadowMargin);
}

// Room for the shadow around the card, only where the desktop can draw it: without a
// compositor the room would show black.
void OnboardingView::updateShadowRoom()
{
    // Checked on every call, from the constructor and from each show. With a compositor the
    // margins are 30, 30, 30, 54 in a 540 x 420 window; without one they are 0, 0, 0, 24 in
    // exactly 480 x 360. The extra 24 px at the bottom keeps the dots off the card's edge.
    m_shadowMargin = Compositor::isActive() ? shadowMargin : 0;
    layout()->setContentsMargins(m_shadowMargin, m_shadowMargin, m_shadowMargin, m_shadowMargin + 24);
    setFixedSize(cardSize.grownBy(QMargins(m_shadowMargin, m_shadowMargin, m_shadowMargin, m_shadowMargin)));
    // A null image never matches the window's size, so the next paintEvent builds the shadow again
    // for the new size.
    m_shadow = QImage();
    // The card's rounded shape at its place in the window, used for the mask and handed to the
    // backdrop.
    const QRegion card =
        RoundedCorners::region(cardSize, cornerRadius, RoundedCorners::All).translated(m_shadowMargin, m_shadowMargin);
    // Without a compositor the window takes the card's shape, as the popup does: its
    // transparent corners would show black.
    if (m_shadowMargin == 0)
        setMask(card);
    else
        clearMask();
    // The backdrop gets the card's region rather than the whole window.
    Backdrop::refresh();
    Backdrop::apply(*this, card);
    update();
}

// Looks the key up in the picked language, so a rebuild after a picker change shows the new texts
// while the app keeps its own.
QString OnboardingView::text(const char *key) const
{
    return m_selectedLanguage.localized(key);
}

// --- Layout ------------------------------------------------------------------------

QWidget *OnboardingView::languageRow()
{
    // Each item's data is the language's raw value, which the index-change handler maps back to a
    // language.
    m_languagePicker = new QComboBox;
    m_languagePicker->setObjectName(QStringLiteral("languagePicker"));
    m_languagePicker->setMaximumWidth(110);
    m_languagePicker->setStyleSheet(
        // A plain list, not the style's menu-like one with its light margins and frame.
        QStringLiteral("QComboBox { combobox-popup: 0; color: %1; background: rgba(255, 255, 255, 0.08);"
                       " border: 1px solid rgba(255, 255, 255, 0.15); border-radius: 6px;"
                       " padding: 3px 8px; }"
                       "QComboBox::drop-down { border: none; width: 18px; }"
                       "QComboBox::down-arrow { image: url(:/icons/chevron.down.svg); width: 10px; height: 10px; }"
                       "QComboBox QAbstractItemView { color: %1; background: %3; border: none;"
                       " outline: none; selection-background-color: %2; selection-color: black; }"
                       "QComboBox QFrame { background: %3; border: 1px solid rgba(255, 255, 255, 0.15); }")
            .arg(css(primaryLabel), css(accentColor), css(listBackground)));
    for (AppLanguage language : AppLanguage::allCases())
        m_languagePicker->addItem(language.displayName(), language.rawValue());
    // findData returns -1 if the system language is not listed, which leaves the picker with no
    // selection.
    m_languagePicker->setCurrentIndex(m_languagePicker->findData(m_selectedLanguage.rawValue()));
    nameLanguagePicker();
    // Connected only after the initial index is set, so filling the picker does not call
    // selectLanguage. A raw value that maps to no language is ignored.
    connect(m_languagePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto language = AppLanguage::fromRawValue(m_languagePicker->itemData(index).toString()))
            selectLanguage(*language);
    });

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 16, 0);
    layout->addStretch();
    layout->addWidget(m_languagePicker);
    return row;
}

// One dot per step; a dot's index is the step number that lightDots compares with, and its colour
// comes only from lightDots.
QWidget *OnboardingView::stepDots()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int index = 0; index < 4; ++index) {
        auto *dot = new QFrame;
        dot->setObjectName(QStringLiteral("stepDot%1").arg(index));
        dot->setFixedSize(6, 6);
        layout->addWidget(dot);
        m_dots.append(dot);
    }
    return row;
}

// Each call returns a newly built tree; showStep owns it and deletes it when replacing it.
QWidget *OnboardingView::stepView(int step)
{
    switch (step) {
    case 0:
        return welcomeStep();
    case 1:
        return accessibilityStep();
    case 2:
        return tryItStep();
    case 3:
        return doneStep();
    default:
        return new QWidget; // nothing to show and no way forward
    }
}

// The welcome button takes the user to step 1 with the usual slide.
QWidget *OnboardingView::welcomeStep()
{
    auto *step = new QWidget;
    QVBoxLayout *layout = stepLayout(step, 16);
    layout->addWidget(icon(QStringLiteral("sparkle"), accentColor, 40), 0, Qt::AlignHCenter);
    layout->addWidget(title("onboarding.welcome.title"));
    layout->addWidget(body(text("onboarding.welcome.body")));
    layout->addWidget(padded(primaryButton("onboarding.getStarted", [this] { goToStep(1); }), 8));
    return step;
}

QWidget *OnboardingView::accessibilityStep()
{
    auto *step = new QWidget;
    QVBoxLayout *layout = stepLayout(step, 16);
    // The icon follows the trust state known at build time; QPointer clears m_trustIcon when the
    // step is deleted, which setAccessibilityGranted checks before touching it.
    m_trustIcon = m_isAccessibilityGranted ? icon(QStringLiteral("checkmark.shield.fill"), green, 40)
                                           : icon(QStringLiteral("hand.raised.fill"), accentColor, 40);
    layout->addWidget(m_trustIcon, 0, Qt::AlignHCenter);
    layout->addWidget(title("onboarding.accessibility.title"));
    layout->addWidget(body(text("onboarding.accessibility.body")));
    m_trustActions = new QWidget;
    auto *actions = new QVBoxLayout(m_trustActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(16);
    // Needs m_trustActions to have its layout already, as fillTrustActions reads it.
    fillTrustActions();
    layout->addWidget(m_trustActions);
    return step;
}

// What step 1 offers under its text: a confirmation and the way on once the trust
// is granted, else the way to grant it and the way past it.
void OnboardingView::fillTrustActions()
{
    // The QVBoxLayout made in accessibilityStep. takeAt(0) returns null once it is empty, which
    // ends the loop; an item without a widget deletes only the item.
    auto *layout = static_cast<QVBoxLayout *>(m_trustActions->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_isAccessibilityGranted) {
        layout->addWidget(grantedRow(), 0, Qt::AlignHCenter);
        layout->addWidget(primaryButton("onboarding.next", [this] { goToStep(2); }), 0, Qt::AlignHCenter);
    } else {
        layout->addWidget(primaryButton("onboarding.openSystemSettings", [this] { openAccessibilitySettings(); }), 0,
                          Qt::AlignHCenter);
        layout->addWidget(padded(laterButton(), 4));
    }
}

// The icon changes its picture and colour in one critically damped motion: the
// new one fades in over the old.
void OnboardingView::switchTrustIcon()
{
    // The same symbol and colour choice as in accessibilityStep, so a rebuilt step and a switched
    // icon look alike.
    const QString symbol =
        m_isAccessibilityGranted ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("hand.raised.fill");
    const QColor color = m_isAccessibilityGranted ? green : accentColor;
    QLabel *label = m_trustIcon;
    // The current picture, which may be a frame of a switch still running.
    const QPixmap from = label->pixmap();
    const QPixmap to = SymbolImage::pixmap(symbol, 40, color, devicePixelRatioF());
    label->setProperty("symbol", symbol);
    // Removes a switch still running, so two animations never paint the same label. A finished one
    // has already deleted itself, and deleting a null pointer does nothing.
    delete label->findChild<QVariantAnimation *>(QStringLiteral("iconSwitch"));
    auto *animation = new QVariantAnimation(label);
    animation->setObjectName(QStringLiteral("iconSwitch"));
    animation->setDuration(iconSwitchMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Each frame blends the two pictures: at progress 0.25 the old one is drawn at 0.75 opacity
    // and the new at 0.25, on a transparent pixmap with the new picture's size and pixel ratio.
    connect(animation, &QVariantAnimation::valueChanged, label, [label, from, to](const QVariant &value) {
        const qreal progress = value.toReal();
        QPixmap frame(to.size());
        frame.setDevicePixelRatio(to.devicePixelRatio());
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setOpacity(1.0 - progress);
        painter.drawPixmap(0, 0, from);
        painter.setOpacity(progress);
        painter.drawPixmap(0, 0, to);
        painter.end();
        label->setPixmap(frame);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *OnboardingView::tryItStep()
{
    auto *step = new QWidget;
    QVBoxLayout *layout = stepLayout(step, 12);
    layout->addWidget(title("onboarding.tryIt.title"));
    // While another program holds the shortcut there is nothing to try: the step says
    // how to free it instead, and offers the sample once the key is ours.
    if (HotKeyManager::shared().isHeldByAnotherProgram()) {
        layout->addWidget(hotKeyConflict());
    } else {
        layout->addWidget(body(text("onboarding.tryIt.body")));
        layout->addWidget(sampleText());
    }

    auto *shortcut = new QWidget;
    auto *row = new QHBoxLayout(shortcut);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The plus sign goes between the two key badges as plain text.
    auto *plus = new QLabel(StringTables::localized("+"));
    plus->setObjectName(QStringLiteral("plusSign"));
    plus->setTextFormat(Qt::PlainText);
    plus->setFont(AppConstants::systemFont(12, QFont::Normal));
    plus->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondaryLabel)));
    // The modifier is Alt on the keyboards this runs on (the popup's shortcut is Alt+Space).
    row->addWidget(keyBadge(QStringLiteral("Alt")), 0, Qt::AlignVCenter);
    row->addWidget(plus, 0, Qt::AlignVCenter);
    row->addWidget(keyBadge(QStringLiteral("Space")), 0, Qt::AlignVCenter);
    layout->addWidget(shortcut, 0, Qt::AlignHCenter);

    // The button leads on whether or not the shortcut is free.
    layout->addWidget(primaryButton("onboarding.next", [this] { goToStep(3); }), 0, Qt::AlignHCenter);
    return step;
}

// Why the shortcut does nothing yet and how to free it on this desktop, selectable so
// that a command can be copied.
QLabel *OnboardingView::hotKeyConflict()
{
    // The explanation is written for the current desktop, in the card's language.
    QLabel *label = body(HotKeyConflict::explanation(HotKeyConflict::currentDesktop(), m_selectedLanguage));
    label->setObjectName(QStringLiteral("hotKeyConflict"));
    label->setFont(AppConstants::systemFont(12, QFont::Normal));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget *OnboardingView::doneStep()
{
    auto *step = new QWidget;
    QVBoxLayout *layout = stepLayout(step, 16);
    layout->addWidget(icon(QStringLiteral("checkmark.circle.fill"), green, 40), 0, Qt::AlignHCenter);
    layout->addWidget(title("onboarding.done.title"));
    // Fills the text's placeholder with 30.
    layout->addWidget(body(text("onboarding.done.body").arg(usageLimit)));
    layout->addWidget(padded(primaryButton("onboarding.getStarted", [this] { completeOnboarding(); }), 8));
    return step;
}

QWidget *OnboardingView::keyBadge(const QString &label)
{
    auto *badge = new QLabel(label);
    badge->setObjectName(QStringLiteral("keyBadge"));
    // Plain text, so the key names are shown as written and never read as markup.
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(AppConstants::systemFont(12, QFont::Medium));
    badge->setStyleSheet(QStringLiteral("#keyBadge { color: %1; padding: 6px 10px;"
                                        " background: rgba(255, 255, 255, 0.1);"
                                        " border: 1px solid rgba(255, 255, 255, 0.15); border-radius: 6px; }")
                             .arg(css(primaryLabel)));
    return badge;
}

// A read-only field whose text the user can select, to try the shortcut on it.
QWidget *OnboardingView::sampleText()
{
    auto *sample = new QTextEdit;
    sample->setObjectName(QStringLiteral("sampleText"));
    sample->setReadOnly(true);
    sample->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sample->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sample->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sample->setFont(AppConstants::systemFont(13, QFont::Medium));
    sample->setStyleSheet(QStringLiteral("QTextEdit { color: rgba(255, 255, 255, 0.9);"
                                         " background: rgba(255, 255, 255, 0.06);"
                                         " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 8px;"
                                         " selection-background-color: %1; selection-color: black; }")
                              .arg(css(accentColor)));
    sample->document()->setDocumentMargin(11); // + the 1 px border: 12 px around the text
    sample->setPlainText(text("onboarding.tryIt.sampleText"));

    // LineDistanceHeight adds 4 px between lines; selecting the whole document applies it to every
    // paragraph.
    QTextBlockFormat spacing;
    spacing.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(sample->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);

    // As tall as its text at the width it is given: never a scroll bar. The first
    // height comes from the width the step will give it, so the step lays out right
    // from its first frame.
    const auto fitHeight = [sample](const QSizeF &size) { sample->setFixedHeight(qCeil(size.height()) + 2); };
    // The 2 px taken off the width and added to the height are the 1 px border on each side. A
    // document 61.3 px tall at 398 px gives a fixed height of 62 + 2 = 64.
    sample->document()->setTextWidth(stepContentWidth - 2);
    fitHeight(sample->document()->size());
    // Fits the height again whenever the text's size changes, for example when the field's actual
    // width differs from the one assumed above.
    connect(sample->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, sample, fitHeight);
    return sample;
}

// Shown in place of the settings and later buttons once the trust is granted.
QWidget *OnboardingView::grantedRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("grantedRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(text("onboarding.accessibility.granted"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppConstants::systemFont(13, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(green)));
    layout->addWidget(icon(QStringLiteral("checkmark.circle.fill"), green, 14), 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    return row;
}

QLabel *OnboardingView::icon(const QString &name, const QColor &color, int size)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("icon"));
    // The "symbol" property names the picture shown; switchTrustIcon updates it along with the
    // picture.
    label->setProperty("symbol", name);
    // Drawn at the window's pixel ratio so the symbol stays sharp on high-density screens.
    label->setPixmap(SymbolImage::pixmap(name, size, color, devicePixelRatioF()));
    return label;
}

QLabel *OnboardingView::title(const char *key)
{
    auto *label = new QLabel(text(key));
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(AppConstants::systemFont(16, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(primaryLabel)));
    return label;
}

// The step texts, the conflict explanation and the done text with its count all pass through here.
QLabel *OnboardingView::body(const QString &content)
{
    // Rich text only for the extra line spacing: the content itself is escaped, so
    // it shows literally.
    QString html = content.toHtmlEscaped();
    // Rich text treats a newline as a space, so line breaks in the string become <br>.
    html.replace(u'\n', QStringLiteral("<br>"));
    auto *label = new QLabel(QStringLiteral("<div align=\"center\" style=\"line-height: 130%;\">%1</div>").arg(html));
    label->setObjectName(QStringLiteral("body"));
    // Screen readers get the plain text rather than the markup.
    label->setAccessibleName(content);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(AppConstants::systemFont(13, QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondaryLabel)));
    return label;
}

// The pressed colour is the accent 15 % darker.
QWidget *OnboardingView::primaryButton(const char *key, std::function<void()> action)
{
    auto *button = new QPushButton(text(key));
    button->setObjectName(QStringLiteral("primaryButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppConstants::systemFont(13, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QPushButton { color: black; background: %1; border: none;"
                                         " border-radius: 8px; padding: 10px 24px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(css(accentColor), css(accentColor.darker(115))));
    // The card is the connection's context, so the action never runs after the card is gone.
    connect(button, &QPushButton::clicked, this, std::move(action));
    return button;
}

QWidget *OnboardingView::laterButton()
{
    auto *button = new QPushButton(text("onboarding.later"));
    button->setObjectName(QStringLiteral("laterButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppConstants::systemFont(12, QFont::Normal));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                         " border: none; padding: 0; }")
                              .arg(css(secondaryLabel)));
    // Skips ahead to step 2 without the trust; goToStep stops the polling.
    connect(button, &QPushButton::clicked, this, [this] { goToStep(2); });
    return button;
}

// --- Steps -------------------------------------------------------------------------

// What a screen reader announces for the picker, in the card's language.
void OnboardingView::nameLanguagePicker()
{
    m_languagePicker->setAccessibleName(text("settings.language.label"));
}

// Rebuilds the current step in the new language without a slide. The picker and the dots stay as
// they are, since only the step tree is replaced.
void OnboardingView::selectLanguage(AppLanguage language)
{
    m_selectedLanguage = language;
    nameLanguagePicker();
    showStep(false);
}

// The dots are lit after the new step is built, so they change colour together with the slide.
void OnboardingView::goToStep(int step)
{
    m_currentStep = step;
    // Polling first, so a step 1 that comes on screen is built from a fresh answer.
    updatePolling();
    showStep(true);
    lightDots();
}

// Builds the view of the current step from the current state, replacing the one shown.
void OnboardingView::showStep(bool animated)
{
    // The snapshot is taken while the old step still exists; deleting it then also removes it from
    // the step area's layout.
    QWidget *old = m_step;
    if (old && animated)
        slideOut(old);
    delete old;

    // The "step" property tells setAccessibilityGranted which step a tree shows.
    m_step = stepView(m_currentStep);
    m_step->setProperty("step", m_currentStep);
    m_stepAreaLayout->addWidget(m_step);
    m_step->show(); // at once, not on the next turn of the loop: no empty frame between steps
    if (animated)
        slideIn(m_step);
}

// The old step leaves to the left, fading, as a picture of itself.
void OnboardingView::slideOut(QWidget *oldStep)
{
    // Rendered without a background: the card shows through around the content.
    QPixmap snapshot(oldStep->size() * devicePixelRatioF());
    snapshot.setDevicePixelRatio(devicePixelRatioF());
    snapshot.fill(Qt::transparent);
    oldStep->render(&snapshot, QPoint(), QRegion(), QWidget::DrawChildren);

    // The picture is a child of the card, placed where the old step was and above the new one. It
    // ignores the mouse, so clicks reach the new step during the slide.
    auto *picture = new QLabel(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(snapshot);
    picture->setGeometry(QRect(oldStep->mapTo(this, QPoint(0, 0)), oldStep->size()));
    picture->show();

    auto *fade = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(fade);
    auto *opacity = new QPropertyAnimation(fade, "opacity", picture);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    opacity->setDuration(transitionMs);
    auto *move = new QPropertyAnimation(picture, "pos", picture);
    // Moves left by a full window width so the picture leaves the card completely. Both animations
    // and the opacity effect are children of the picture, so deleting it when the move ends
    // removes all of them.
    move->setEndValue(picture->pos() - QPoint(width(), 0));
    move->setDuration(transitionMs);
    move->setEasingCurve(QEasingCurve::OutCubic);
    connect(move, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    opacity->start();
    move->start();
}

// The new step arrives from the right, fading in.
void OnboardingView::slideIn(QWidget *newStep)
{
    // Lays out the new step first, so the positions read below are its final ones.
    layout()->activate();
    auto *fade = new QGraphicsOpacityEffect(newStep);
    fade->setOpacity(0.0);
    newStep->setGraphicsEffect(fade);
    auto *opacity = new QPropertyAnimation(fade, "opacity", newStep);
    opacity->setEndValue(1.0);
    opacity->setDuration(transitionMs);
    // Once the new step is fully opaque the effect is removed, and the step draws directly again.
    connect(opacity, &QPropertyAnimation::finished, newStep, [newStep] { newStep->setGraphicsEffect(nullptr); });
    auto *move = new QPropertyAnimation(newStep, "pos", newStep);
    // Starts one window width to the right and ends at the step's laid-out place.
    move->setStartValue(newStep->pos() + QPoint(width(), 0));
    move->setEndValue(newStep->pos());
    move->setDuration(transitionMs);
    move->setEasingCurve(QEasingCurve::OutCubic);
    opacity->start(QAbstractAnimation::DeleteWhenStopped);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// Each dot remembers its last colour in "fill". On the first call no dot has one, so all are
// painted at once; later, only the dots whose colour changes are animated.
void OnboardingView::lightDots()
{
    for (int index = 0; index < m_dots.size(); ++index) {
        QFrame *dot = m_dots[index];
        const bool lit = index == m_currentStep;
        // Unlit dots are white at alpha 77 of 255, about 30 %.
        const QColor target = lit ? accentColor : QColor(255, 255, 255, 77);
        const QColor from = dot->property("fill").value<QColor>();
        dot->setProperty("lit", lit);
        dot->setProperty("fill", target);
        auto paint = [dot](const QVariant &color) {
            dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(css(color.value<QColor>())));
        };
        if (!from.isValid() || from == target) {
            paint(target);
            continue;
        }
        // QVariantAnimation blends QColor values, and each frame's colour becomes the dot's style
        // sheet.
        auto *animation = new QVariantAnimation(dot);
        animation->setStartValue(from);
        animation->setEndValue(target);
        animation->setDuration(dotAnimationMs);
        connect(animation, &QVariantAnimation::valueChanged, dot, paint);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// --- Accessibility trust -------------------------------------------------------------

void OnboardingView::showEvent(QShowEvent *event)
{
    // Example: a card built without a compositor is 480 x 360. If this show finds one, it grows to
    // 540 x 420 and moves by (-30, -30), so the card stays where it was placed. Shows coming from
    // the window system are skipped.
    const QSize before = size();
    updateShadowRoom();
    // Grown or shrunk for the shadow: keep the card where it was placed.
    if (!event->spontaneous() && size() != before)
        move(pos() - QPoint((size().width() - before.width()) / 2, (size().height() - before.height()) / 2));
    QWidget::showEvent(event);
    // Called after the base showEvent, when isVisible() is already true, so a card opening on step
    // 1 starts polling.
    updatePolling();
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isVisible() is false by now, so a hidden card stops polling.
    updatePolling();
}

// The trust is watched exactly while step 1 is on screen.
void OnboardingView::updatePolling()
{
    // Step 1 on a visible card starts the timer; leaving step 1 or hiding the card stops it.
    // Otherwise nothing changes.
    const bool wanted = m_currentStep == 1 && isVisible();
    if (wanted && !m_accessibilityTimer.isActive())
        startAccessibilityPolling();
    else if (!wanted && m_accessibilityTimer.isActive())
        stopAccessibilityPolling();
}

void OnboardingView::startAccessibilityPolling()
{
    // The first query is made at once, rather than a second later on the first tick.
    pollAccessibility();
    m_accessibilityTimer.start();
}

void OnboardingView::stopAccessibilityPolling()
{
    m_accessibilityTimer.stop();
}

// The answer comes from the bus on a later turn of the event loop; a steady state
// redraws nothing.
void OnboardingView::pollAccessibility()
{
    // With a query still unanswered, the tick is skipped instead of sending a second one.
    if (m_isQueryingTrust)
        return;
    m_isQueryingTrust = true;
    // The card is the context of the callback, so the callback is dropped if the card is destroyed
    // before the answer arrives.
    AccessibilityTrust::queryTrusted(this, [this](bool granted) {
        m_isQueryingTrust = false;
        setAccessibilityGranted(granted);
    });
}

void OnboardingView::setAccessibilityGranted(bool granted)
{
    if (granted == m_isAccessibilityGranted)
        return;
    m_isAccessibilityGranted = granted;
    // The state is stored even when step 1 is not shown, so a later accessibilityStep is built
    // from it. Only the icon and actions of a step 1 on screen are updated in place.
    if (!m_step || m_step->property("step").toInt() != 1 || !m_trustIcon || !m_trustActions)
        return;
    switchTrustIcon();
    fillTrustActions();
}

// Turns accessibility on for the desktop session; the polling shows the result.
void OnboardingView::openAccessibilitySettings()
{
    AccessibilityTrust::grant();
}

void OnboardingView::completeOnboarding()
{
    // The flag, the analytics event and the language are all recorded before the callback, since
    // the host may destroy the card within it.
    UserDefaults::open()->setValue(SettingsKeys::hasCompletedOnboarding(), true);
    AnalyticsService::shared().track(AnalyticsService::Event::OnboardingCompleted);
    m_languageManager.commitFromOnboarding(m_selectedLanguage);
    // The host may close and release this card now: nothing may follow.
    if (m_onComplete)
        m_onComplete();
}

// --- The card ------------------------------------------------------------------------

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // cardRect already leaves out the shadow room when there is one.
    const QPainterPath card = cardPath(cardRect());
    if (m_shadowMargin > 0) {
        // Rebuilt only when the window's size differs from the cached image; updateShadowRoom's
        // reset forces this after each show.
        if (m_shadow.size() != size())
            m_shadow = shadowImage(size(), cardRect());
        // Around the card only: the card keeps its own colour.
        QPainterPath outside;
        outside.addRect(rect());
        painter.save();
        // Clipping out the card keeps the shadow from darkening the card's translucent fill (alpha
        // 240).
        painter.setClipPath(outside.subtracted(card));
        painter.drawImage(0, 0, m_shadow);
        painter.restore();
    }
    painter.fillPath(card, Backdrop::fill(cardFill));
    // A 1 px white line at alpha 20 outlines the card.
    painter.setPen(QPen(QColor(255, 255, 255, 20), 1.0));
    painter.drawPath(card);
}

// The card has no title bar: dragging its background moves the window.
void OnboardingView::mousePressEvent(QMouseEvent *event)
{
    // Applies to left presses the children leave unhandled. The window system runs the drag, and
    // without a native window the press goes to the base class.
    if (event->button() == Qt::LeftButton && isWindow() && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}
