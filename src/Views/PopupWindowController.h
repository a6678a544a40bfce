#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class GlobalHotKey;
class InputWindow;
class PopupPanel;
class QTimer;
class QWidget;
class QWindow;

// Owns the floating popup: places it under the pointer, animates it in and out, keeps
// its size equal to what its content needs while the answer streams in, closes it on
// Escape (wherever the keyboard focus is; the key is taken from the desktop only while
// the popup shows) or on a click in another of our windows, and hands follow-up
// questions typed in the input bar under it to the state. Tab leads from the input bar
// into the popup's buttons and back, and from any other application into the popup
// (taken from the desktop like Escape, but only while the keyboard is not in one of our
// windows). Main thread only.
//
// Geometry is in Qt's global coordinates: origin at the top-left, y growing downwards.
class PopupWindowController : public QObject
{
    Q_OBJECT

public:
    // What the popup's content may ask of its window.
    struct Callbacks
    {
        std::function<void()> onDismiss;
        std::function<void()> onSettings;
        std::function<void()> onFollowUp;
    };
    // Builds the popup's content for one showing.
    using ContentFactory = std::function<QWidget *(AppState &state, const Callbacks &callbacks)>;

    static constexpr int margin = 8;
    static constexpr int aboveOffset = 24;
    static constexpr int openingMs = 250;
    static constexpr int closingMs = 180;
    static constexpr double initialScale = 0.96;
    static constexpr int sizeTrackingIntervalMs = 33;
    static constexpr int sizeTolerance = 2;
    static constexpr int inputBarDelayMs = 400;
    static constexpr int inputFadeMs = 250;
    static constexpr int inputFocusDelayMs = 100;

    // `openSettings` opens the settings window (the popup's settings button);
    // `contentFactory` defaults to the popup view.
    explicit PopupWindowController(AppState &appState, std::function<void()> openSettings = {},
                                   ContentFactory contentFactory = {}, QObject *parent = nullptr);
    ~PopupWindowController() override;

    // Opens a new popup for the pointer position `pointer` taken at the shortcut press;
    // a popup still on screen starts to close beside it.
    void show(QPoint pointer);
    // Closes the popup; the state learns it is hidden once the closing animation ends.
    void dismiss();

    // The panel's top-left corner for a panel of `panelSize`, with `below` more pixels
    // of input bar under it, and the pointer at `pointer`: centred 8 px below the
    // pointer, or with its bottom edge 24 px above it when there is no room below;
    // kept 8 px inside the left, then the right edge of `visibleArea` (the right rule
    // wins); moved up or down as far as needed to stay inside the area, top edge
    // first. Without a screen the corner is the pointer.
    static QPoint calculatePosition(QPoint pointer, QSize panelSize, std::optional<QRect> visibleArea, int below = 0);
    // The smallest size that holds `content`'s current content.
    static QSize fittingSize(const QWidget &content);

    // The popup on screen (also while it closes), and its input bar.
    PopupPanel *panel() const;
    InputWindow *inputWindow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Callbacks makeCallbacks();
    QWidget *makeContent();
    void showFollowUpInput();
    void scheduleInputWindow();
    void createInputWindow();
    void submitFollowUp();
    void startSizeTracking(PopupPanel *panel);
    void trackSize(PopupPanel *panel, QTimer *timer);
    // Sizes the panel to its content, top-left corner fixed, on screen, bar under it.
    void followContent(PopupPanel *panel);
    // The bar right under the panel, as wide as it.
    void attachBar();
    // Pixels of input bar under the panel, present or about to come.
    int barAllowance() const;
    // Moves the panel (and its bar) up or down into the visible area of its screen.
    void keepOnScreen();
    void installMonitors();
    void removeMonitors();
    void removeInputWindow();
    void finishClosing(PopupPanel *panel);
    bool handleMousePress(const QPoint &globalPosition);
    // Tab past the last control of the popup or of its input bar goes on in the other
    // window (Shift+Tab past the first, backwards); true when it did.
    bool tabAcross(QWindow *window, bool forward);
    // Takes Tab and Shift+Tab from the desktop while the popup shows and the keyboard
    // is in another application; gives them back otherwise.
    void updateTabGrab();
    // Tab (Shift+Tab) pressed in another application while the popup shows: the
    // keyboard moves to the popup's first (last) control.
    void enterPopup(bool forward);
    // Gives `window` the keyboard, at its first control (last, backwards); false when
    // it has none.
    bool focusInto(QWidget &window, bool forward);
    // The controls Tab visits in `window`, in order.
    static QList<QWidget *> tabStops(QWidget &window);

    AppState &m_appState;
    std::function<void()> m_openSettings;
    ContentFactory m_contentFactory;
    QPointer<PopupPanel> m_panel;
    QPointer<InputWindow> m_inputWindow;
    std::unique_ptr<GlobalHotKey> m_escapeKey;
    std::unique_ptr<GlobalHotKey> m_tabKey;
    bool m_monitorsInstalled = false;
};
