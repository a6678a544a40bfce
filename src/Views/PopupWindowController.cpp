#include "PopupWindowController.h"

#include "AppState.h"
#include "Infrastructure/Logging.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/Compositor.h"
#include "Platform/GlobalHotKey.h"
#include "Views/InputWindow.h"
#include "Views/PopupPanel.h"
#include "Views/PopupView.h"
#include "Views/ScreenArea.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <X11/keysym.h>

namespace {

const char *openingAnimationName = "popupOpening";

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// `frame` shrunk to 96 % about its centre.
QRect scaledFrame(const QRect &frame)
{
    const double inset = (1 - PopupWindowController::initialScale) / 2;
    return QRect(qRound(frame.x() + inset * frame.width()), qRound(frame.y() + inset * frame.height()),
                 qRound(frame.width() * PopupWindowController::initialScale),
                 qRound(frame.height() * PopupWindowController::initialScale));
}

// Animates the window's opacity, and its frame when one is given; the group belongs
// to the window and deletes itself when it ends.
QParallelAnimationGroup *animateWindow(QWidget *window, qreal opacity, std::optional<QRect> frame, int ms,
                                       const QEasingCurve &curve)
{
    auto *group = new QParallelAnimationGroup(window);
    auto *fade = new QPropertyAnimation(window, "windowOpacity", group);
    fade->setEndValue(opacity);
    fade->setDuration(ms);
    fade->setEasingCurve(curve);
    if (frame) {
        auto *move = new QPropertyAnimation(window, "geometry", group);
        move->setEndValue(*frame);
        move->setDuration(ms);
        move->setEasingCurve(curve);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}

QWidget *makePopupView(AppState &state, const PopupWindowController::Callbacks &callbacks)
{
    auto *view = new PopupView(state, callbacks.onDismiss, callbacks.onSettings, callbacks.onFollowUp);
    // Reading other programs' text needs the desktop's accessibility switch.
    QObject::connect(view, &PopupView::accessibilitySettingsRequested, view, [] { AccessibilityTrust::grant(); });
    return view;
}

} // namespace

PopupWindowController::PopupWindowController(AppState &appState, std::function<void()> openSettings,
                                             ContentFactory contentFactory, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_openSettings(std::move(openSettings))
    , m_contentFactory(std::move(contentFactory))
    , m_escapeKey(std::make_unique<GlobalHotKey>(XK_Escape, 0, [this] { dismiss(); }))
    , m_tabKey(std::make_unique<GlobalHotKey>(XK_Tab, QList<quint16>{0, XCB_MOD_MASK_SHIFT},
                                              [this](quint16 modifiers) { enterPopup(modifiers == 0); }))
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PopupWindowController::updateTabGrab);
}

PopupWindowController::~PopupWindowController()
{
    removeMonitors();
    delete m_inputWindow;
    delete m_panel;
}

PopupPanel *PopupWindowController::panel() const
{
    return m_panel;
}

InputWindow *PopupWindowController::inputWindow() const
{
    return m_inputWindow;
}

QPoint PopupWindowController::calculatePosition(QPoint pointer, QSize panelSize, std::optional<QRect> visibleArea,
                                                int below)
{
    if (!visibleArea)
        return pointer;
    const QRect &area = *visibleArea;
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    const int w = panelSize.width();
    const int h = panelSize.height();

    int x = pointer.x() - w / 2;
    int y = pointer.y() + margin;
    // The bar under the panel belongs to the popup: both go above when they do not fit below.
    if (y + h + below > areaBottom)
        y = pointer.y() - aboveOffset - h - below;
    if (x < area.x())
        x = area.x() + margin;
    // Last, so that for a panel wider than the area its right edge stays inside.
    if (areaRight < x + w)
        x = areaRight - w - margin;
    // Neither below nor above may leave the header or the bar out of reach.
    return ScreenArea::keptInside(QRect(QPoint(x, y), panelSize), below, area).topLeft();
}

QSize PopupWindowController::fittingSize(const QWidget &content)
{
    QSize size = content.sizeHint();
    if (content.hasHeightForWidth())
        size.setHeight(content.heightForWidth(size.width()));
    return size.expandedTo(content.minimumSize()).boundedTo(content.maximumSize());
}

void PopupWindowController::show(QPoint pointer)
{
    dismiss();

    QWidget *content = makeContent();
    auto *panel = new PopupPanel(content);
    // Never shown (the panel has no title bar): the name assistive technology reads.
    panel->setWindowTitle(content->accessibleName());
    const QSize size = fittingSize(*content);
    const QRect frame(calculatePosition(pointer, size, ScreenArea::visibleAreaAt(pointer), barAllowance()), size);
    panel->setRoundedCorners(m_appState.isConversationMode() ? RoundedCorners::Top : RoundedCorners::All);
    if (Compositor::isActive()) {
        panel->setWindowOpacity(0);
        panel->setGeometry(scaledFrame(frame));
        panel->show();
        panel->raise();
        animateWindow(panel, 1.0, frame, openingMs, bezier({0.16, 1.0}, {0.3, 1.0}))
            ->setObjectName(QLatin1String(openingAnimationName));
    } else {
        // Without a compositor there is no fade to see, and a window that grows shows
        // each new strip black (the window manager's frame) before we draw it.
        panel->setGeometry(frame);
        panel->show();
        panel->raise();
    }

    m_panel = panel;
    connect(panel, &PopupPanel::moved, this, [this, panel] {
        if (panel == m_panel)
            attachBar();
    });
    // The content's new size goes to the window in the same turn, before either is drawn.
    connect(panel, &PopupPanel::contentResized, this, [this, panel] {
        if (panel == m_panel)
            followContent(panel);
    });
    startSizeTracking(panel);
    if (m_appState.isConversationMode())
        scheduleInputWindow();
    installMonitors();
}

void PopupWindowController::dismiss()
{
    removeMonitors();
    removeInputWindow();
    if (!m_panel || m_panel->isClosing())
        return;

    PopupPanel *panel = m_panel;
    panel->setClosing(true);
    // The closing animation takes over from wherever the opening one has got to.
    if (auto *opening = panel->findChild<QAbstractAnimation *>(QLatin1String(openingAnimationName)))
        opening->stop();
    QParallelAnimationGroup *closing =
        animateWindow(panel, 0.0, scaledFrame(panel->geometry()), closingMs, bezier({0.4, 0.0}, {1.0, 1.0}));
    QPointer<PopupWindowController> self(this);
    connect(closing, &QAbstractAnimation::finished, panel, [self, panel] {
        panel->hide();
        if (self)
            self->finishClosing(panel);
        panel->deleteLater();
    });
}

void PopupWindowController::finishClosing(PopupPanel *panel)
{
    // A newer popup may have replaced this one meanwhile: it stays visible.
    if (m_panel != panel)
        return;
    m_panel = nullptr;
    m_appState.setPopupVisible(false);
}

PopupWindowController::Callbacks PopupWindowController::makeCallbacks()
{
    QPointer<PopupWindowController> self(this);
    const std::function<void()> openSettings = m_openSettings;
    return {
        .onDismiss =
            [self] {
                if (self)
                    self->dismiss();
            },
        .onSettings =
            [self, openSettings] {
                if (self)
                    self->dismiss();
                if (openSettings)
                    openSettings();
            },
        .onFollowUp =
            [self] {
                if (self)
                    self->showFollowUpInput();
            },
    };
}

QWidget *PopupWindowController::makeContent()
{
    if (m_contentFactory)
        return m_contentFactory(m_appState, makeCallbacks());
    return makePopupView(m_appState, makeCallbacks());
}

void PopupWindowController::showFollowUpInput()
{
    if (!m_panel)
        return;
    if (m_inputWindow) {
        m_inputWindow->raise();
        m_inputWindow->activateWindow();
        m_inputWindow->field()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_appState.setConversationMode(true);
    scheduleInputWindow();
}

void PopupWindowController::scheduleInputWindow()
{
    QPointer<PopupPanel> forPanel = m_panel;
    QTimer::singleShot(inputBarDelayMs, this, [this, forPanel] {
        // Only for the popup it was meant for, while that popup is open, and never a
        // second bar: a bar without its popup would stay on screen with nothing to close it.
        if (forPanel && forPanel == m_panel && !m_panel->isClosing() && !m_inputWindow)
            createInputWindow();
    });
}

void PopupWindowController::createInputWindow()
{
    if (!m_panel)
        return;
    keepOnScreen();
    const QRect frame = m_panel->geometry();
    auto *bar = new InputWindow;
    bar->setGeometry(frame.x(), frame.y() + frame.height(), frame.width(), InputWindow::barHeight);
    connect(bar->field(), &QLineEdit::returnPressed, this, &PopupWindowController::submitFollowUp);
    connect(bar->sendButton(), &QPushButton::clicked, this, &PopupWindowController::submitFollowUp);

    bar->setWindowOpacity(0);
    bar->show();
    bar->raise();
    bar->activateWindow();
    animateWindow(bar, 1.0, std::nullopt, inputFadeMs, bezier({0.0, 0.0}, {0.58, 1.0}));
    QTimer::singleShot(inputFocusDelayMs, bar, [bar] { bar->field()->setFocus(Qt::OtherFocusReason); });
    m_inputWindow = bar;
}

void PopupWindowController::submitFollowUp()
{
    if (!m_inputWindow)
        return;
    QLineEdit *field = m_inputWindow->field();
    const QString question = field->text().trimmed();
    if (question.isEmpty())
        return;
    field->clear();
    m_appState.sendFollowUp(question);
}

void PopupWindowController::startSizeTracking(PopupPanel *panel)
{
    // The timer belongs to its panel and stops once that panel is no longer the popup.
    auto *timer = new QTimer(panel);
    timer->setInterval(sizeTrackingIntervalMs);
    connect(timer, &QTimer::timeout, this, [this, panel, timer] { trackSize(panel, timer); });
    timer->start();
}

void PopupWindowController::trackSize(PopupPanel *panel, QTimer *timer)
{
    if (panel != m_panel || !panel->content()) {
        timer->stop();
        return;
    }
    panel->setRoundedCorners(m_appState.isConversationMode() ? RoundedCorners::Top : RoundedCorners::All);
    followContent(panel);
}

void PopupWindowController::followContent(PopupPanel *panel)
{
    const QSize fitting = fittingSize(*panel->content());
    const QRect frame = panel->geometry();
    // The top-left corner stays: the panel grows and shrinks at its bottom and right,
    // unless that would take it or its bar past the bottom of the screen.
    if (qAbs(frame.height() - fitting.height()) > sizeTolerance
        || qAbs(frame.width() - fitting.width()) > sizeTolerance)
        panel->setGeometry(QRect(frame.topLeft(), fitting));
    // Checked on every tick, not only on a change of size: the window manager's answer
    // to an earlier move may still arrive after a later one.
    keepOnScreen();
    attachBar();
}

int PopupWindowController::barAllowance() const
{
    return m_inputWindow || m_appState.isConversationMode() ? InputWindow::barHeight : 0;
}

void PopupWindowController::keepOnScreen()
{
    if (!m_panel)
        return;
    const QRect frame = m_panel->geometry();
    const std::optional<QRect> area = ScreenArea::visibleAreaAt(frame.center());
    if (!area)
        return;
    const QRect inside = ScreenArea::keptInside(frame, barAllowance(), *area);
    if (inside != frame)
        m_panel->setGeometry(inside);
}

void PopupWindowController::attachBar()
{
    if (!m_inputWindow || !m_panel)
        return;
    const QRect under(m_panel->x(), m_panel->y() + m_panel->height(), m_panel->width(), m_inputWindow->height());
    if (m_inputWindow->geometry() != under)
        m_inputWindow->setGeometry(under);
}

void PopupWindowController::installMonitors()
{
    if (m_monitorsInstalled)
        return;
    qApp->installEventFilter(this);
    // The keyboard focus stays in the application the text came from: Escape and Tab
    // reach us there only through grabs of our own, held just while the popup shows.
    if (const int status = m_escapeKey->registerKey(); status != 0)
        qCWarning(appLog, "Escape cannot close the popup from other windows. Status: %d", status);
    m_monitorsInstalled = true;
    updateTabGrab();
}

void PopupWindowController::removeMonitors()
{
    if (!m_monitorsInstalled)
        return;
    qApp->removeEventFilter(this);
    m_escapeKey->unregisterKey();
    m_monitorsInstalled = false;
    updateTabGrab();
}

void PopupWindowController::updateTabGrab()
{
    // A grab's press always comes to the grab, never to the focused window: while the
    // keyboard is in one of our windows, Tab stays with their controls.
    if (!m_monitorsInstalled || QGuiApplication::focusWindow()) {
        m_tabKey->unregisterKey();
        return;
    }
    if (const int status = m_tabKey->registerKey(); status != 0)
        qCWarning(appLog, "Tab cannot reach the popup from other windows. Status: %d", status);
}

void PopupWindowController::removeInputWindow()
{
    if (!m_inputWindow)
        return;
    m_inputWindow->hide();
    m_inputWindow->deleteLater();
    m_inputWindow = nullptr;
}

bool PopupWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Events reach each of our windows first through its QWindow: looking there sees
    // every press once, before any widget, and never one meant for another program.
    auto *window = qobject_cast<QWindow *>(watched);
    if (!m_monitorsInstalled || !window)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return tabAcross(window, key == Qt::Key_Tab);
        // Menus keep their own Escape.
        if (key != Qt::Key_Escape || window->type() == Qt::Popup)
            return false;
        dismiss();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton)
            handleMousePress(press->globalPosition().toPoint());
    }
    return false;
}

bool PopupWindowController::tabAcross(QWindow *window, bool forward)
{
    if (!m_panel || !m_inputWindow)
        return false;
    QWidget *from = nullptr;
    if (window == m_panel->windowHandle())
        from = m_panel;
    else if (window == m_inputWindow->windowHandle())
        from = m_inputWindow;
    if (!from)
        return false;
    // Within a window Qt moves the focus; past its last (or first) stop, Tab goes on
    // in the other window.
    const QList<QWidget *> here = tabStops(*from);
    if (here.contains(from->focusWidget()) && from->focusWidget() != (forward ? here.last() : here.first()))
        return false;
    QWidget *to = from == m_panel ? static_cast<QWidget *>(m_inputWindow.data()) : m_panel.data();
    return focusInto(*to, forward);
}

void PopupWindowController::enterPopup(bool forward)
{
    if (m_panel && !m_panel->isClosing())
        focusInto(*m_panel, forward);
}

bool PopupWindowController::focusInto(QWidget &window, bool forward)
{
    const QList<QWidget *> stops = tabStops(window);
    if (stops.isEmpty())
        return false;
    if (&window == m_panel) {
        // The popup takes the keyboard only now, when the user asks for it: showing
        // it or clicking it leaves the keyboard with the application in use.
        m_panel->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    window.activateWindow();
    (forward ? stops.first() : stops.last())->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QWidget *> PopupWindowController::tabStops(QWidget &window)
{
    QList<QWidget *> stops;
    for (QWidget *widget = window.nextInFocusChain(); widget && widget != &window;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(&window))
            stops.append(widget);
    }
    return stops;
}

bool PopupWindowController::handleMousePress(const QPoint &globalPosition)
{
    const bool inside = (m_panel && m_panel->frameGeometry().contains(globalPosition))
        || (m_inputWindow && m_inputWindow->frameGeometry().contains(globalPosition));
    if (!inside)
        dismiss();
    return inside;
}
