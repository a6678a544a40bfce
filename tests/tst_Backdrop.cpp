// The material of the floating windows as the screen shows it: over a busy window,
// with a compositor that does not blur, nothing behind shows through the popup or the
// onboarding card; where the compositor announces blur, the windows ask for it over
// their shape; without a compositor, their corners show what lies behind, not black,
// and no frame of the popup shows a part of its window undrawn or its content cut off
// while it opens, grows or shrinks.
#include "AppState.h"
#include "Models/AppError.h"
#include "Platform/Compositor.h"
#include "Services/LanguageManager.h"
#include "Views/MarkdownText.h"
#include "Views/OnboardingView.h"
#include "Views/PopupPanel.h"
#include "Views/PopupView.h"
#include "Views/PopupWindowController.h"
#include "Views/RoundedCorners.h"
#include "support/Artifacts.h"
#include "support/Desktop.h"
#include "support/RecordingWorkspace.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <functional>
#include <memory>

static TestEnvironment environment;

namespace {

const QPoint windowAt(200, 150);
const QPoint popupPointer(400, 100);

// A window of fine black and white stripes, or their inverse, behind the one under
// test (smaller than the screen: a window manager keeps a screen-sized one on top).
class BusyWindow : public QWidget
{
public:
    BusyWindow()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1000, 700);
    }
    void setInverted(bool inverted)
    {
        m_inverted = inverted;
        update();
    }
    void setPlain(const QColor &color)
    {
        m_plain = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_plain.isValid())
            return painter.fillRect(rect(), m_plain);
        painter.fillRect(rect(), m_inverted ? Qt::white : Qt::black);
        for (int x = 0; x < width(); x += 4)
            painter.fillRect(x, 0, 2, height(), m_inverted ? Qt::black : Qt::white);
    }

private:
    bool m_inverted = false;
    QColor m_plain;
};

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The largest difference of one colour channel between two pictures inside `shape`,
// leaving out the antialiased pixels along its edge.
int largestDifference(const QImage &a, const QImage &b, const QRegion &shape)
{
    QRegion inner = shape;
    for (const QPoint offset : {QPoint(2, 2), QPoint(2, -2), QPoint(-2, 2), QPoint(-2, -2)})
        inner &= shape.translated(offset);
    int largest = 0;
    for (const QRect &rect : inner) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                largest = std::max(
                    {largest, qAbs(p.red() - q.red()), qAbs(p.green() - q.green()), qAbs(p.blue() - q.blue())});
            }
        }
    }
    return largest;
}

// The screen's pixels once they have settled (two grabs in a row alike).
QImage settledScreen(const QRect &area)
{
    QImage previous = grabScreen(area);
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTest::qWait(50);
        QImage current = grabScreen(area);
        if (current == previous)
            return current;
        previous = current;
    }
    return previous;
}

// The first row of `screen` that is mostly black, or -1: a part of a window not drawn
// yet shows black where no compositor runs.
int firstBlackRow(const QImage &screen)
{
    for (int y = 0; y < screen.height(); ++y) {
        int black = 0;
        for (int x = 0; x < screen.width(); ++x)
            black += screen.pixelColor(x, y).lightness() < 8;
        if (black > screen.width() / 2)
            return y;
    }
    return -1;
}

// Hands `check` the screen's picture of a popup each time the popup has drawn a frame
// (an update, or the exposure of a part it gained), for as long as it lives. Frames
// drawn while the window manager has yet to give the window the size we asked for are
// left out: it answers in its own time, which we cannot shorten.
class FrameWatch : public QObject
{
public:
    FrameWatch(PopupPanel &panel, std::function<void(const QImage &, int)> check)
        : m_panel(panel)
        , m_id(QString::number(panel.winId()))
        , m_check(std::move(check))
    {
        panel.installEventFilter(this);
        panel.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool draws = (watched == &m_panel && event->type() == QEvent::UpdateRequest)
            || (watched == m_panel.windowHandle() && event->type() == QEvent::Expose);
        if (!draws || m_delivering || QTest::currentTestFailed())
            return false;
        m_delivering = true;
        QCoreApplication::sendEvent(watched, event);
        m_delivering = false;
        if (m_panel.geometry() != m_placed)
            m_placed = Desktop::windowGeometry(m_id).value_or(QRect());
        if (m_placed == m_panel.geometry())
            m_check(grabScreen(m_placed), ++m_frame);
        return true;
    }

private:
    PopupPanel &m_panel;
    const QString m_id;
    std::function<void(const QImage &, int)> m_check;
    QRect m_placed;
    int m_frame = 0;
    bool m_delivering = false;
};

// Runs the event loop for `ms` and hands `check` every frame the popup draws meanwhile.
void forEachFrame(const PopupWindowController &controller, int ms,
                  const std::function<void(const QImage &, int)> &check)
{
    QVERIFY(controller.panel());
    FrameWatch watch(*controller.panel(), check);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms && !QTest::currentTestFailed())
        QCoreApplication::processEvents();
}

QString describe(const QImage &screen, int frame, const QString &fault)
{
    const QString name = QDir(Artifacts::directory()).filePath(QStringLiteral("popup-frame-%1.png").arg(frame));
    screen.save(name);
    return QStringLiteral("frame %1: %2 (saved as %3)").arg(frame).arg(fault, name);
}

} // namespace

class TestBackdrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<BusyWindow> m_busy;
    std::unique_ptr<QProcess> m_compositor;
    std::shared_ptr<ScriptedProvider> m_provider;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<LanguageManager> m_languageManager;

    void startCompositor()
    {
        m_compositor = std::make_unique<QProcess>();
        m_compositor->start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor->waitForStarted());
        QTRY_VERIFY(Compositor::isActive());
    }

    // The window under test at `windowAt`, shown and drawn; its shape on screen.
    std::unique_ptr<QWidget> showWindow(const QString &kind, QRegion *shape)
    {
        std::unique_ptr<QWidget> window;
        if (kind == u"popup") {
            auto *view = new PopupView(
                *m_state, [] {}, [] {}, [] {});
            auto panel = std::make_unique<PopupPanel>(view);
            panel->resize(PopupWindowController::fittingSize(*view));
            *shape = RoundedCorners::region(panel->size(), PopupPanel::cornerRadius, RoundedCorners::All);
            window = std::move(panel);
        } else {
            auto card = std::make_unique<OnboardingView>(
                0, [] {}, *m_languageManager);
            const QRect cardRect(card->cardRect().topLeft(), OnboardingView::cardSize);
            *shape = RoundedCorners::region(cardRect.size(), 16, RoundedCorners::All).translated(cardRect.topLeft());
            window = std::move(card);
        }
        window->move(windowAt);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return {};
        return window;
    }

    // Opens the popup for a selection over a white window, and lets it settle with the
    // first piece of the answer fully shown.
    void openWithFirstPiece(PopupWindowController &controller, const ScriptedProvider::Script &script)
    {
        m_busy->setPlain(Qt::white);
        m_provider->enqueue(script);
        m_state->handleHotKey(std::nullopt, ExtractedText{QStringLiteral("word"), {}}, popupPointer);
        controller.show(popupPointer);
        QTRY_VERIFY(!m_state->streamingText().isEmpty());
        const auto typing = [&] {
            const QList<MarkdownText *> texts = controller.panel()->findChildren<MarkdownText *>();
            return texts.isEmpty()
                || std::any_of(texts.begin(), texts.end(), [](const MarkdownText *text) { return text->isTicking(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!typing(), 5000);
        QTRY_COMPARE(Desktop::windowGeometry(QString::number(controller.panel()->winId())),
                     std::optional<QRect>(controller.panel()->geometry()));
    }

private slots:
    void init()
    {
        m_busy = std::make_unique<BusyWindow>();
        m_busy->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_busy.get()));
        m_provider = std::make_shared<ScriptedProvider>();
        m_state = std::make_unique<AppState>(m_provider);
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_languageManager = std::make_unique<LanguageManager>(QLocale(QLocale::English), *m_workspace);
    }

    void cleanup()
    {
        if (m_compositor) {
            m_compositor->terminate();
            m_compositor->waitForFinished(3000);
            m_compositor.reset();
            QTRY_VERIFY(!Compositor::isActive());
        }
        QProcess::execute(
            QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION")});
        m_busy.reset();
    }

    void windows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("popup") << QStringLiteral("popup");
        QTest::newRow("onboarding card") << QStringLiteral("card");
    }

    // Stripes behind, then the inverse stripes: a compositor that does not blur shows
    // the same window both times.
    void nothingShowsThroughWithoutBlur_data() { windows_data(); }
    void nothingShowsThroughWithoutBlur()
    {
        QFETCH(QString, kind);
        startCompositor();
        QRegion shape;
        const std::unique_ptr<QWidget> window = showWindow(kind, &shape);
        QVERIFY(window);
        const QRect area = window->geometry();
        const QRect beside(area.right() + 10, area.top(), 20, 20);
        const QImage overStripes = settledScreen(area);
        const QImage besideStripes = grabScreen(beside);
        m_busy->setInverted(true);
        const QImage overInverse = settledScreen(area);
        QVERIFY(grabScreen(beside) != besideStripes);
        QCOMPARE(largestDifference(overStripes, overInverse, shape), 0);
    }

    // Without a compositor the window is cut to its rounded outline: a white window
    // behind shows in the corners, where translucent pixels would show black.
    void cornersShowWhatIsBehindWithoutCompositor_data() { windows_data(); }
    void cornersShowWhatIsBehindWithoutCompositor()
    {
        QFETCH(QString, kind);
        QVERIFY(!Compositor::isActive());
        m_busy->setPlain(Qt::white);
        QRegion shape;
        const std::unique_ptr<QWidget> window = showWindow(kind, &shape);
        QVERIFY(window);
        const QImage screen = settledScreen(window->geometry());
        for (const QPoint corner : {QPoint(0, 0), QPoint(screen.width() - 1, 0), QPoint(0, screen.height() - 1),
                                    QPoint(screen.width() - 1, screen.height() - 1)}) {
            QCOMPARE(screen.pixelColor(corner), QColor(Qt::white));
        }
        // Inside the outline, the window's own dark fill.
        const QPoint middle(screen.width() / 2, 4);
        QVERIFY(shape.contains(middle));
        QVERIFY2(screen.pixelColor(middle).lightness() < 60, qPrintable(screen.pixelColor(middle).name()));
    }

    // Without a compositor a part of a window not drawn yet shows black: no frame of
    // an opening popup shows a black row in or right under it.
    void openingFramesShowNoBlackStrip()
    {
        QVERIFY(!Compositor::isActive());
        m_busy->setPlain(Qt::white);
        settledScreen(QRect(0, 0, 100, 100));
        PopupWindowController controller(*m_state);
        controller.show(QPoint(400, 200));
        QElapsedTimer elapsed;
        elapsed.start();
        for (int frame = 1; elapsed.elapsed() < 600; ++frame) {
            QCoreApplication::processEvents();
            const QImage screen = grabScreen(controller.panel()->geometry().adjusted(0, 0, 0, 3));
            if (const int y = firstBlackRow(screen); y >= 0) {
                screen.save(QDir(Artifacts::directory()).filePath(QStringLiteral("opening-frame.png")));
                QFAIL(qPrintable(QStringLiteral("frame %1 (%2 ms): row %3 of %4 is black")
                                     .arg(frame)
                                     .arg(elapsed.elapsed())
                                     .arg(y)
                                     .arg(screen.height())));
            }
        }
    }

    // Line after line arrives: under the follow-up button, the window's bottom edge
    // always shows the button's margin, never the button or text cut off.
    void growingAnswerNeverCutsOffTheFollowUpButton()
    {
        PopupWindowController controller(*m_state);
        ScriptedProvider::Script script = ScriptedProvider::Script().token(QStringLiteral("The answer starts.")).hold();
        for (int line = 1; line <= 8; ++line)
            script.token(QStringLiteral("\nLine %1.").arg(line));
        openWithFirstPiece(controller, script);
        const QImage settled = settledScreen(controller.panel()->geometry());
        const int startHeight = settled.height();
        const QColor margin = settled.pixelColor(settled.width() / 2, settled.height() - 4);

        m_provider->release();
        int checked = 0;
        // The white window behind may show for a moment in a strip the window manager
        // has just added to the window, before it is drawn: that is not our content.
        const QColor behind(Qt::white);
        forEachFrame(controller, 1500, [&](const QImage &screen, int frame) {
            ++checked;
            for (int y = screen.height() - 10; y < screen.height() - 1; ++y) {
                const QColor seen = screen.pixelColor(screen.width() / 2, y);
                if (seen != margin && seen != behind) {
                    QFAIL(qPrintable(describe(screen, frame,
                                              QStringLiteral("row %1 of %2 shows %3, not the margin's %4")
                                                  .arg(y)
                                                  .arg(screen.height())
                                                  .arg(seen.name(), margin.name()))));
                }
            }
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(controller.panel()->height() > startHeight + 60, "the answer did not grow");
        QVERIFY2(checked >= 20, qPrintable(QString::number(checked)));
    }

    // An error replaces the taller content: the window shrinks with the view, so no
    // frame shows a black gap of the window under it.
    void arrivingErrorLeavesNoGapUnderTheView()
    {
        PopupWindowController controller(*m_state);
        openWithFirstPiece(controller,
                           ScriptedProvider::Script()
                               .token(QStringLiteral("An answer of a few lines.\nA second line.\nA third."))
                               .hold()
                               .fail(AppError(AppError::Kind::ServerError)));
        const int startHeight = controller.panel()->height();

        m_provider->release();
        int checked = 0;
        forEachFrame(controller, 600, [&](const QImage &screen, int frame) {
            ++checked;
            if (const int y = firstBlackRow(screen); y >= 0)
                QFAIL(qPrintable(
                    describe(screen, frame, QStringLiteral("row %1 of %2 is black").arg(y).arg(screen.height()))));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(controller.panel()->height() < startHeight, "the error did not take less room than the answer");
        QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    }

    // A compositor that announces blur gets asked for it over the window's shape, and
    // the fill stays translucent over the blur.
    void blurAskedForWhereAnnounced_data() { windows_data(); }
    void blurAskedForWhereAnnounced()
    {
        QFETCH(QString, kind);
        startCompositor();
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("-f"),
                                    QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION"), QStringLiteral("32c"),
                                    QStringLiteral("-set"), QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION"),
                                    QStringLiteral("0")}),
                 0);
        QRegion shape;
        const std::unique_ptr<QWidget> window = showWindow(kind, &shape);
        QVERIFY(window);

        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("-notype"),
                     QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION")});
        QVERIFY(xprop.waitForFinished(5000));
        const QString answer = QString::fromLocal8Bit(xprop.readAllStandardOutput());
        const qsizetype equals = answer.indexOf(u'=');
        QVERIFY2(equals > 0, qPrintable(answer));
        const QStringList numbers = answer.mid(equals + 1).split(u',', Qt::SkipEmptyParts);
        QCOMPARE(numbers.size() % 4, 0);
        QRegion asked;
        for (qsizetype i = 0; i + 3 < numbers.size(); i += 4) {
            asked += QRect(numbers[i].trimmed().toInt(), numbers[i + 1].trimmed().toInt(),
                           numbers[i + 2].trimmed().toInt(), numbers[i + 3].trimmed().toInt());
        }
        QCOMPARE(asked, shape);

        const QImage drawn = window->grab().toImage();
        const QPoint blank(shape.boundingRect().center().x(), shape.boundingRect().top() + 4);
        QVERIFY2(drawn.pixelColor(blank).alpha() < 255, qPrintable(drawn.pixelColor(blank).name(QColor::HexArgb)));
    }
};

QTEST_MAIN(TestBackdrop)
#include "tst_Backdrop.moc"
