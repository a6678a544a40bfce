// The popup's window: placement, opening and closing, size tracking, the input bar,
// Escape and clicks, on the headless desktop with a real window manager.
#include "AppState.h"
#include "Platform/Compositor.h"
#include "Views/InputWindow.h"
#include "Views/PopupPanel.h"
#include "Views/PopupWindowController.h"
#include "support/Desktop.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstring>

// Static, so it is constructed before main creates the application and lives for the whole run.
static TestEnvironment env;

namespace {

// Upper bound for every wait that depends on the window manager or on animations.
constexpr int windowTimeout = 5000;

// Content whose needed size the test sets.
class SizedContent : public QWidget
{
public:
    // setNeededSize only stores the size and posts no layout event, so tests rely on the
    // controller reading sizeHint again by itself.
    explicit SizedContent(QSize size)
        : m_size(size)
    {
    }
    QSize sizeHint() const override { return m_size; }
    void setNeededSize(QSize size) { m_size = size; }

private:
    QSize m_size;
};

// Records the keys a widget is given.
class KeyRecorder : public QObject
{
public:
    QList<int> keys;

protected:
    // Returns false so every key, recorded or not, still reaches the widget.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent *>(event)->key());
        return false;
    }
};

// A window manager that reports a new window's position once, before showing it, and
// wrongly: its corner of the screen, as Qt reads it when the window sits in a frame not
// yet moved into place. No later report corrects it.
class StaleFirstPosition : public QAbstractNativeEventFilter
{
public:
    // Installs itself at once and removes itself in the destructor, so it rewrites events only
    // while the object is alive.
    StaleFirstPosition(xcb_window_t window, QSize size)
        : m_window(window)
        , m_size(size)
    {
        qApp->installNativeEventFilter(this);
    }
    ~StaleFirstPosition() override { qApp->removeNativeEventFilter(this); }
    bool given() const { return m_given; }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The high bit of response_type marks events sent by a client, so it is masked off before
        // the type is compared.
        const int type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY)
            return reinterpret_cast<xcb_configure_notify_event_t *>(event)->window == m_window;
        if (type != XCB_REPARENT_NOTIFY || reinterpret_cast<xcb_reparent_notify_event_t *>(event)->window != m_window)
            return false;
        // Qt takes a position sent by the window manager as it stands.
        xcb_configure_notify_event_t stale{};
        // Zero-initialised, so x and y are 0, the screen's corner. The send-event bit makes Qt
        // treat the coordinates as root-relative, as ICCCM prescribes for synthetic configure
        // events.
        stale.response_type = XCB_CONFIGURE_NOTIFY | 0x80;
        stale.event = m_window;
        stale.window = m_window;
        stale.width = m_size.width();
        stale.height = m_size.height();
        // Every event arrives in 32 bytes.
        static_assert(sizeof stale <= 32);
        // Overwrites the reparent event in place, then returns false so Qt processes the rewritten
        // event as a configure notification.
        std::memcpy(event, &stale, sizeof stale);
        m_given = true;
        return false;
    }

private:
    xcb_window_t m_window;
    QSize m_size;
    bool m_given = false;
};

// Scans all top-level widgets for visible input bars, so tests can check that no stray bar exists
// outside the controller's.
QList<InputWindow *> visibleBars()
{
    QList<InputWindow *> bars;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *bar = qobject_cast<InputWindow *>(widget); bar && bar->isVisible())
            bars.append(bar);
    }
    return bars;
}

} // namespace

class TestPopupWindowController : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedProvider> m_provider;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<PopupWindowController> m_controller;
    // A QPointer, so it reads null once the content widget is deleted.
    QPointer<SizedContent> m_content;
    // Filled by the content factory when the controller builds content, giving tests direct access
    // to the dismiss, settings and follow-up callbacks.
    PopupWindowController::Callbacks m_callbacks;
    int m_settingsOpened = 0;
    const QSize m_size{400, 200};
    const QPoint m_pointer{500, 200};

    // Uses calculatePosition without the bar argument, the placement expected for a popup without
    // an input bar.
    QRect expectedFrame() const
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return {PopupWindowController::calculatePosition(m_pointer, m_size, area), m_size};
    }

    // Shows the popup and waits until it has opened completely.
    void showOpened()
    {
        // Waits for both the final frame and full opacity, because opening may animate size and
        // fade.
        m_controller->show(m_pointer);
        QVERIFY(m_controller->panel());
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->geometry(), expectedFrame(), windowTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->windowOpacity(), 1.0, windowTimeout);
    }

    InputWindow *openInputBar()
    {
        // Calling the follow-up callback is what asks the controller for an input bar.
        m_callbacks.onFollowUp();
        if (!QTest::qWaitFor([&] { return m_controller->inputWindow() && m_controller->inputWindow()->isVisible(); },
                             windowTimeout))
            return nullptr;
        InputWindow *bar = m_controller->inputWindow();
        // Null is returned on either timeout so that callers fail with QVERIFY.
        if (!QTest::qWaitFor([&] { return bar->field()->hasFocus(); }, windowTimeout))
            return nullptr; // keys typed now would go elsewhere
        return bar;
    }

private slots:
    void init()
    {
        m_provider = std::make_shared<ScriptedProvider>();
        m_state = std::make_unique<AppState>(m_provider);
        m_settingsOpened = 0;
        // The factory ignores the state and returns a SizedContent of m_size, keeping the
        // callbacks the controller hands to it.
        m_controller = std::make_unique<PopupWindowController>(
            *m_state, [this] { ++m_settingsOpened; },
            [this](AppState &, const PopupWindowController::Callbacks &callbacks) {
                m_callbacks = callbacks;
                m_content = new SizedContent(m_size);
                return m_content.data();
            });
    }

    void cleanup()
    {
        // The controller was built on *m_state, so it goes first.
        m_controller.reset();
        m_state.reset();
    }

    void calculatePosition_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<QRect>>("area");
        QTest::addColumn<int>("below");
        QTest::addColumn<QPoint>("expected");

        // In the rows, x centres the panel on the pointer, and y puts its top 8 px below the
        // pointer. When the panel and the bar do not fit below, both go above so that the bar's
        // bottom ends 24 px over the pointer. Both results are then clamped into the area, 8 px
        // from the sides.
        const std::optional<QRect> screen = QRect(0, 0, 1280, 800);
        // Centred, its top edge 8 px below the pointer.
        QTest::newRow("below") << QPoint(640, 300) << QSize(400, 300) << screen << 0 << QPoint(440, 308);
        // 100 px above the bottom with a 300 px panel: above, bottom edge 24 px over the pointer.
        QTest::newRow("above") << QPoint(640, 700) << QSize(400, 300) << screen << 0 << QPoint(440, 376);
        // Exactly fits below: stays below.
        QTest::newRow("just fits below") << QPoint(640, 492) << QSize(400, 300) << screen << 0 << QPoint(440, 500);
        // The input bar under the panel must fit too, else both go above the pointer.
        QTest::newRow("bar does not fit below")
            << QPoint(640, 492) << QSize(400, 300) << screen << 44 << QPoint(440, 124);
        // Fits neither below nor above: as high as it goes, its header on the screen.
        QTest::newRow("above past the top") << QPoint(640, 150) << QSize(400, 700) << screen << 0 << QPoint(440, 0);
        // An empty conversation near the bottom of a 900 px screen: panel and bar inside.
        QTest::newRow("conversation near the bottom")
            << QPoint(700, 482) << QSize(400, 532) << std::optional<QRect>(QRect(0, 0, 1440, 900)) << 44
            << QPoint(500, 0);
        // Above gives 880 − 24 − 532 − 44 = 280, and the panel plus the bar end at 856, inside
        // 900.
        QTest::newRow("conversation at the bottom")
            << QPoint(700, 880) << QSize(400, 532) << std::optional<QRect>(QRect(0, 0, 1440, 900)) << 44
            << QPoint(500, 280);
        // Taller than the area: the top edge stays inside.
        QTest::newRow("taller than area") << QPoint(640, 400) << QSize(400, 900) << screen << 44 << QPoint(440, 0);
        // 50 − 200 = −150 is pulled in to the left margin, 0 + 8.
        QTest::newRow("left edge") << QPoint(50, 300) << QSize(400, 300) << screen << 0 << QPoint(8, 308);
        // 1230 − 200 = 1030 would end at 1430, so it moves to 1280 − 8 − 400 = 872.
        QTest::newRow("right edge") << QPoint(1230, 300) << QSize(400, 300) << screen << 0 << QPoint(872, 308);
        // Wider than the area: the right rule comes last and wins.
        QTest::newRow("wider than area") << QPoint(640, 100) << QSize(1400, 300) << screen << 0 << QPoint(-128, 108);
        // An area that does not start at the origin (a panel on the left and top).
        QTest::newRow("offset area") << QPoint(60, 40) << QSize(400, 300)
                                     << std::optional<QRect>(QRect(48, 32, 1232, 768)) << 0 << QPoint(56, 48);
        // Below would end at 308 + 600 = 908, past the area's bottom at 800. Above would start at
        // 300 − 24 − 600 = −324, so it is clamped to the area's top, 32.
        QTest::newRow("offset area, above past its top")
            << QPoint(400, 300) << QSize(400, 600) << std::optional<QRect>(QRect(48, 32, 1232, 768)) << 0
            << QPoint(200, 32);
        // Without an area the pointer itself comes back unchanged.
        QTest::newRow("no screen") << QPoint(640, 300) << QSize(400, 300) << std::optional<QRect>() << 44
                                   << QPoint(640, 300);
    }

    void calculatePosition()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QSize, size);
        QFETCH(std::optional<QRect>, area);
        QFETCH(int, below);
        QFETCH(QPoint, expected);
        QCOMPARE(PopupWindowController::calculatePosition(pointer, size, area, below), expected);
    }

    // Opened near the bottom edge, the popup and its bar stay on the screen while the
    // content grows; its left edge does not move.
    void growthNearTheBottomStaysOnScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // 200 px above the bottom is too little room for the conversation panel and its bar below
        // the pointer.
        const QPoint pointer(area.center().x(), area.bottom() - 200);
        m_state->setConversationMode(true);
        m_controller->show(pointer);
        QVERIFY(m_controller->panel());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->inputWindow() && m_controller->inputWindow()->isVisible(),
                                 windowTimeout);
        const auto popupInside = [&] {
            const QRect panel = m_controller->panel()->geometry();
            const QRect bar = m_controller->inputWindow()->geometry();
            // Besides both windows lying inside the area, the bar must sit directly below the
            // panel with no gap.
            return area.contains(panel) && area.contains(bar) && bar.top() == panel.bottom() + 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(popupInside(), windowTimeout);
        const int left = m_controller->panel()->x();

        // The last height is the tallest panel that still fits on the area together with its bar.
        for (const int height : {400, 600, area.height() - InputWindow::barHeight}) {
            m_content->setNeededSize(QSize(m_size.width(), height));
            QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->height(), height, windowTimeout);
            QTRY_VERIFY2_WITH_TIMEOUT(popupInside(), qPrintable(QStringLiteral("%1 px").arg(height)), windowTimeout);
            QCOMPARE(m_controller->panel()->x(), left);
        }
    }

    // Qt can be told a stale position for the new window; the panel stays, and grows,
    // where it was placed and where the screen shows it, and a drag starts there.
    void stalePositionAtFirstShowing()
    {
        m_controller->show(m_pointer);
        PopupPanel *panel = m_controller->panel();
        QVERIFY(panel);
        // Installed after show has created the native window but before it is exposed, so the
        // rewrite catches the window's first reparenting.
        const StaleFirstPosition stale(xcb_window_t(panel->winId()), m_size);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_VERIFY_WITH_TIMEOUT(stale.given(), windowTimeout);
        const QString window = QString::number(panel->winId());
        const QRect placed = expectedFrame();
        QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), placed, windowTimeout);

        const QRect grown(placed.topLeft(), m_size + QSize(0, 80));
        m_content->setNeededSize(grown.size());
        QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), grown, windowTimeout);
        // Desktop::windowGeometry reads the geometry as the desktop reports it, which must agree
        // with what Qt believes.
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::windowGeometry(window), grown, windowTimeout);

        // A drag with the real pointer.
        const QPoint grip = grown.topLeft() + QPoint(200, 100);
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y())});
        Desktop::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(grip.x() + 30), QString::number(grip.y() + 20)});
        Desktop::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        // The window moves by the pointer's offset, and the press inside it does not count as a
        // click that closes the popup.
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::windowGeometry(window), grown.translated(30, 20), windowTimeout);
        QVERIFY(!panel->isClosing());
    }

    void opensFloatingWithoutTakingFocus_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("without a compositor") << false;
        QTest::newRow("with a compositor") << true;
    }

    void opensFloatingWithoutTakingFocus()
    {
        QFETCH(bool, composited);
        QProcess compositor;
        // Terminating a process that never started does no harm, so the same guard serves both
        // rows; it waits until no compositor is seen as active.
        const auto stop = qScopeGuard([&] {
            compositor.terminate();
            compositor.waitForFinished(3000);
            QTRY_VERIFY(!Compositor::isActive());
        });
        if (composited) {
            compositor.start(QStringLiteral("xcompmgr"), QStringList());
            QVERIFY(compositor.waitForStarted());
            QTRY_VERIFY(Compositor::isActive());
        }
        QWidget workWindow;
        workWindow.resize(300, 200);
        workWindow.show();
        // An active window of the same application is needed to prove that showing the popup takes
        // no focus from it.
        workWindow.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(workWindow.isActiveWindow(), windowTimeout);

        m_controller->show(m_pointer);
        PopupPanel *panel = m_controller->panel();
        QVERIFY(panel);
        const QRect frame = expectedFrame();
        if (composited) {
            // It starts at 96 % about the centre of its final frame, transparent.
            QVERIFY(panel->geometry().width() < frame.width());
            QVERIFY(qAbs(panel->geometry().center().x() - frame.center().x()) <= 1);
            QCOMPARE(panel->windowOpacity(), 0.0);
        } else {
            // No fade to see; growing, it would show strips of black before they are drawn.
            QCOMPARE(panel->geometry(), frame);
        }

        QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), frame, windowTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(panel->windowOpacity(), 1.0, windowTimeout);
        const Qt::WindowFlags flags = panel->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QCOMPARE(panel->windowType(), Qt::Tool);
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(workWindow.isActiveWindow());
        QVERIFY(QGuiApplication::focusWindow() != panel->windowHandle());
        // The content fills the whole panel from its top-left corner.
        QCOMPARE(m_content->geometry(), QRect(QPoint(0, 0), frame.size()));
    }

    void sizeTracking_data()
    {
        QTest::addColumn<QSize>("change");
        QTest::addColumn<bool>("resizes");
        // Changes of 2 px are ignored and 3 px in either dimension resizes, so the threshold lies
        // between the two.
        QTest::newRow("2 px both ways") << QSize(2, 2) << false;
        QTest::newRow("-2 px both ways") << QSize(-2, -2) << false;
        QTest::newRow("3 px taller") << QSize(0, 3) << true;
        QTest::newRow("3 px narrower") << QSize(-3, 0) << true;
        QTest::newRow("grows") << QSize(0, 120) << true;
    }

    void sizeTracking()
    {
        QFETCH(QSize, change);
        QFETCH(bool, resizes);
        showOpened();
        InputWindow *bar = openInputBar();
        QVERIFY(bar);
        // Top corners only are expected while the bar hangs below the panel in conversation mode.
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->roundedCorners(), RoundedCorners::Top, windowTimeout);
        const QRect before = m_controller->panel()->geometry();

        const QSize needed = m_size + change;
        m_content->setNeededSize(needed);
        // A tick has run once the corners follow the mode again.
        m_state->setConversationMode(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->roundedCorners(), RoundedCorners::All, windowTimeout);

        // A resize keeps the panel's top-left corner, and the bar follows below it at the same
        // width.
        const QRect expected = resizes ? QRect(before.topLeft(), needed) : before;
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->panel()->geometry(), expected, windowTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(bar->geometry(),
                                  QRect(expected.x(), expected.bottom() + 1, expected.width(), InputWindow::barHeight),
                                  windowTimeout);
    }

    void hiddenOnlyWhenCurrentPopupHasClosed()
    {
        m_state->setPopupVisible(true);
        showOpened();
        // The panel closes with a delay; visibility in the state is cleared only once it is gone.
        m_controller->dismiss();
        QVERIFY(m_state->isPopupVisible());
        QVERIFY(m_controller->panel());
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->panel(), windowTimeout);
        QVERIFY(!m_state->isPopupVisible());
    }

    void showingWhileClosingKeepsNewPopup()
    {
        m_state->setPopupVisible(true);
        showOpened();
        QPointer<PopupPanel> old = m_controller->panel();
        m_controller->dismiss();
        // A new show during the old panel's close creates a new panel, and the old panel's end
        // must neither replace it nor clear the visibility.
        m_controller->show(m_pointer);
        PopupPanel *current = m_controller->panel();
        QVERIFY(current != old);
        QTRY_VERIFY_WITH_TIMEOUT(!old, windowTimeout);
        QCOMPARE(m_controller->panel(), current);
        QVERIFY(current->isVisible());
        QVERIFY(m_state->isPopupVisible());
    }

    void dismissWithoutPopupKeepsVisibility()
    {
        // With no panel there is nothing to close, so visibility stays as it was.
        m_state->setPopupVisible(true);
        m_controller->dismiss();
        QVERIFY(m_state->isPopupVisible());
    }

    void escapeInBarDismissesAndFieldNeverSeesIt()
    {
        showOpened();
        InputWindow *bar = openInputBar();
        QVERIFY(bar);
        QVERIFY(bar->field()->hasFocus());
        KeyRecorder recorder;
        bar->field()->installEventFilter(&recorder);
        // Keys go through the bar's window handle, as the window system would deliver them.
        QTest::keyClick(bar->windowHandle(), Qt::Key_A);
        QTest::keyClick(bar->windowHandle(), Qt::Key_B);
        QCOMPARE(bar->field()->text(), QStringLiteral("ab"));
        QTest::keyClick(bar->windowHandle(), Qt::Key_Escape);
        // Escape never reaches the field. The bar is removed at once, and the panel follows after
        // closing.
        QCOMPARE(recorder.keys, (QList<int>{Qt::Key_A, Qt::Key_B}));
        QVERIFY(!m_controller->inputWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->panel(), windowTimeout);
    }

    void clickInsideKeepsPopup()
    {
        showOpened();
        InputWindow *bar = openInputBar();
        QVERIFY(bar);
        // Clicks on the panel and on the bar count as inside the popup and leave both in place.
        QTest::mouseClick(m_controller->panel()->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(bar->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(m_controller->panel());
        QVERIFY(!m_controller->panel()->isClosing());
        QCOMPARE(m_controller->inputWindow(), bar);
    }

    void clickInOtherOwnWindowDismissesAndReachesIt()
    {
        QPushButton other(QStringLiteral("Other"));
        other.setGeometry(20, 600, 200, 60);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        showOpened();
        QSignalSpy clicked(&other, &QPushButton::clicked);
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 30));
        // The outside click is both delivered to the other window and starts closing the popup.
        QCOMPARE(clicked.count(), 1);
        QVERIFY(m_controller->panel()->isClosing());
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->panel(), windowTimeout);
    }

    void submitsTrimmedQuestion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("viaButton");
        QTest::addColumn<QString>("sent");
        // Whitespace around the question is trimmed before sending. A blank question is not sent,
        // and the field keeps what was typed.
        QTest::newRow("return, padded") << QStringLiteral("  What is it?\t ") << false << QStringLiteral("What is it?");
        QTest::newRow("button, padded") << QStringLiteral(" Why? ") << true << QStringLiteral("Why?");
        QTest::newRow("return, blank") << QStringLiteral(" \t  ") << false << QString();
        QTest::newRow("button, blank") << QStringLiteral("   ") << true << QString();
    }

    void submitsTrimmedQuestion()
    {
        QFETCH(QString, typed);
        QFETCH(bool, viaButton);
        QFETCH(QString, sent);
        m_provider->enqueue(ScriptedProvider::Script().token(QStringLiteral("Answer")));
        showOpened();
        InputWindow *bar = openInputBar();
        QVERIFY(bar);
        bar->field()->setText(typed);
        if (viaButton)
            QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
        else
            QTest::keyClick(bar->windowHandle(), Qt::Key_Return);

        if (sent.isEmpty()) {
            QCOMPARE(bar->field()->text(), typed);
            QVERIFY(m_state->messages().isEmpty());
            QVERIFY(!m_state->isStreaming());
            return;
        }
        QCOMPARE(bar->field()->text(), QString());
        QCOMPARE(m_state->messages().size(), 1);
        QCOMPARE(m_state->messages().first().role, ChatMessage::Role::User);
        QCOMPARE(m_state->messages().first().text, sent);
        // The answer is requested in the background, so the provider's call count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_provider->callCount(), 1, windowTimeout);
    }

    void followUpCallbackMakesOneBar()
    {
        showOpened();
        // A second call while the bar is pending must not create another bar.
        m_callbacks.onFollowUp();
        m_callbacks.onFollowUp();
        QVERIFY(m_state->isConversationMode());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->inputWindow(), windowTimeout);
        InputWindow *bar = m_controller->inputWindow();
        const QRect panelFrame = m_controller->panel()->geometry();
        // The bar sits directly below the panel, at the panel's width and 44 px tall.
        QCOMPARE(bar->geometry(), QRect(panelFrame.x(), panelFrame.bottom() + 1, panelFrame.width(), 44));
        QTRY_VERIFY_WITH_TIMEOUT(bar->field()->hasFocus(), windowTimeout);

        // With a bar, the callback only brings the keyboard back to it.
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.isActiveWindow(), windowTimeout);
        m_callbacks.onFollowUp();
        QTRY_VERIFY_WITH_TIMEOUT(bar->field()->hasFocus() && bar->isActiveWindow(), windowTimeout);
        // Refocusing must reuse the existing bar, so exactly one visible bar exists.
        QCOMPARE(visibleBars(), QList<InputWindow *>{bar});
    }

    void followUpThenDismissNeverShowsBar()
    {
        showOpened();
        m_callbacks.onFollowUp();
        m_callbacks.onDismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->panel(), windowTimeout);
        // Past the bar's delay: still no bar anywhere.
        QTest::qWait(PopupWindowController::inputBarDelayMs + 100);
        QVERIFY(visibleBars().isEmpty());
        QVERIFY(!m_controller->inputWindow());
    }

    void conversationModeShowsBarAfterOpening()
    {
        m_state->setConversationMode(true);
        m_controller->show(m_pointer);
        // In conversation mode the bar is not created inside show but only after opening.
        QVERIFY(!m_controller->inputWindow());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->inputWindow(), windowTimeout);
        QCOMPARE(m_controller->panel()->roundedCorners(), RoundedCorners::Top);
    }

    void settingsCallbackDismissesAndOpensSettings()
    {
        showOpened();
        m_callbacks.onSettings();
        QCOMPARE(m_settingsOpened, 1);
        QVERIFY(m_controller->panel()->isClosing());
        // The settings still open once the controller is gone.
        const auto onSettings = m_callbacks.onSettings;
        m_controller.reset();
        onSettings();
        QCOMPARE(m_settingsOpened, 2);
    }

    void draggingCarriesBar()
    {
        showOpened();
        InputWindow *bar = openInputBar();
        QVERIFY(bar);
        PopupPanel *panel = m_controller->panel();
        const QPoint start = panel->pos();
        QWindow *window = panel->windowHandle();
        // A press on the content area starts a window drag of the panel.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 100));
        QTest::mouseMove(window, QPoint(260, 140));
        QTRY_COMPARE_WITH_TIMEOUT(panel->pos(), start + QPoint(60, 40), windowTimeout);
        // The pointer is where it was on the moved panel.
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(200, 100));
        QCOMPARE(panel->pos(), start + QPoint(60, 40));
        QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), QPoint(panel->x(), panel->geometry().bottom() + 1), windowTimeout);
        QVERIFY(m_controller->panel());
        QVERIFY(!panel->isClosing());

        // Later growth keeps the dragged top-left corner.
        m_content->setNeededSize(m_size + QSize(0, 50));
        // After a drag, growth starts from the dragged position, not from the original placement.
        QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), QRect(start + QPoint(60, 40), m_size + QSize(0, 50)),
                                  windowTimeout);
    }

    void popupViewDragsByItsBackground()
    {
        // The real popup view: presses on its background reach the panel.
        PopupWindowController controller(*m_state);
        m_state->setPopupVisible(true);
        controller.show(m_pointer);
        PopupPanel *panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_COMPARE_WITH_TIMEOUT(panel->windowOpacity(), 1.0, windowTimeout);
        const QPoint start = panel->pos();
        QWindow *window = panel->windowHandle();
        // A point 14 px from the top lies on the header's background, not on a control.
        const QPoint header(200, 14);
        QTest::mousePress(window, Qt::LeftButton, {}, header);
        QTest::mouseMove(window, header + QPoint(-30, 25));
        QTRY_COMPARE_WITH_TIMEOUT(panel->pos(), start + QPoint(-30, 25), windowTimeout);
        QTest::mouseRelease(window, Qt::LeftButton, {}, header);
        QVERIFY(!panel->isClosing());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A custom main turns off quitting on the last window close, so closing a test's windows does
    // not end the application while later tests still run.
    QApplication::setQuitOnLastWindowClosed(false);
    TestPopupWindowController test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PopupWindowController.moc"
