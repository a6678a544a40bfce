// The AT-SPI thread runs every job itself, also one posted from a pool thread while it
// is still starting, and keeps nothing for the widgets an application has dropped.
#include "Platform/AtspiNode.h"
#include "Platform/AtspiThread.h"
#include "Platform/FocusTracker.h"
#include "support/SkipOutsideCi.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtTest>

#include <atspi/atspi.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

TestEnvironment environment;

// Runs `job` on the AT-SPI thread and waits for its result, serving this thread's events
// meanwhile: the job may ask this process's own widgets, which answer here.
template<typename Result>
std::optional<Result> onAtspiThread(std::function<Result()> job)
{
    auto result = std::make_shared<std::optional<Result>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    AtspiThread::instance().post([=] {
        *result = job();
        *done = true;
    });
    if (!QTest::qWaitFor([&] { return done->load(); }, 10000))
        return std::nullopt;
    return *result;
}

// The text of the object this process last reported focused, as the AT-SPI thread heard.
QString lastFocusedText()
{
    return onAtspiThread<QString>([] {
               const auto node = FocusTracker::lastFocused(QCoreApplication::applicationPid());
               const auto count = node ? node->characterCount() : std::nullopt;
               return count ? node->text({0, *count}).value_or(QString()) : QString();
           })
        .value_or(QString());
}

// Focuses a new line edit holding `text` and waits until the AT-SPI thread has heard of
// it: every signal this process sent before has then been handled there.
std::unique_ptr<QWidget> focusedSentinel(const QString &text)
{
    auto window = std::make_unique<QWidget>();
    auto *edit = new QLineEdit(text, window.get());
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    // Qt sends focus changes once it has heard that someone follows them: repeat until then.
    const bool heard = QTest::qWaitFor(
        [&] {
            edit->clearFocus();
            edit->setFocus();
            return lastFocusedText() == text;
        },
        10000);
    return heard ? std::move(window) : nullptr;
}

// How many objects libatspi keeps for this process's own application; -1 when it is
// not on the bus.
int cachedObjectsOfThisProcess()
{
    return onAtspiThread<int>([] {
               AtspiAccessible *desktop = atspi_get_desktop(0);
               int count = -1;
               const int applications = atspi_accessible_get_child_count(desktop, nullptr);
               for (int i = 0; i < applications && count < 0; ++i) {
                   AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                   if (!application)
                       continue;
                   if (atspi_accessible_get_process_id(application, nullptr)
                       == guint(QCoreApplication::applicationPid()))
                       count = int(g_hash_table_size(ATSPI_OBJECT(application)->app->hash));
                   g_object_unref(application);
               }
               g_object_unref(desktop);
               return count;
           })
        .value_or(-1);
}

} // namespace

class TestAtspiThread : public QObject
{
    Q_OBJECT

private slots:
    // Posted at once by the thread that starts it (its first user), before the AT-SPI
    // thread holds its context: the jobs must not run on the posting thread, beside
    // the library's initialisation.
    void jobsPostedWhileStartingRunOnTheAtspiThread()
    {
        constexpr int jobs = 200;
        std::mutex mutex;
        std::set<std::thread::id> ranOn;
        std::atomic<int> done = 0;
        const std::thread::id poster = QtConcurrent::run([&] {
                                           for (int i = 0; i < jobs; ++i) {
                                               AtspiThread::instance().post([&] {
                                                   const std::lock_guard lock(mutex);
                                                   ranOn.insert(std::this_thread::get_id());
                                                   ++done;
                                               });
                                           }
                                           return std::this_thread::get_id();
                                       }).result();
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), jobs, 10000);
        QCOMPARE(ranOn.size(), size_t(1));
        QVERIFY(*ranOn.begin() != poster);
        QVERIFY(*ranOn.begin() != std::this_thread::get_id());
    }

    // Each popup is a new set of widgets, and Qt gives each a new path on the bus: an
    // object kept for every one that showed would grow the process with every popup.
    void keepsNoObjectForDroppedWidgets()
    {
        if (!onAtspiThread<bool>([] { return AtspiThread::instance().isAvailable(); }).value_or(false))
            SKIP_OUTSIDE_CI("no accessibility bus in this session (run inside tests/headless-session.sh)");
        const auto before = focusedSentinel(QStringLiteral("before"));
        QVERIFY2(before, "the first focus never reached the AT-SPI thread");

        constexpr int droppedWindows = 20;
        for (int i = 0; i < droppedWindows; ++i) {
            // Shown without taking the focus, as the popup is.
            QWidget window(nullptr, Qt::WindowDoesNotAcceptFocus);
            window.setAttribute(Qt::WA_ShowWithoutActivating);
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(new QLabel(QStringLiteral("Label %1").arg(i)));
            layout->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i)));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        const auto after = focusedSentinel(QStringLiteral("after"));
        QVERIFY2(after, "focus changes are no longer followed");
        const int cached = cachedObjectsOfThisProcess();
        QVERIFY(cached >= 0);
        QVERIFY2(cached < droppedWindows, qPrintable(QStringLiteral("%1 objects kept").arg(cached)));
    }
};

int main(int argc, char **argv)
{
    AtspiThread::reserveGlibMainContext();
    // This process's own widgets on the bus, as the app's are when accessibility is on.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    TestAtspiThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AtspiThread.moc"
