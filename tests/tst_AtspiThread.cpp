// The AT-SPI thread runs every job itself, also one posted from a pool thread while it
// is still starting.
#include "Platform/AtspiThread.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

TestEnvironment environment;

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
};

int main(int argc, char **argv)
{
    AtspiThread::reserveGlibMainContext();
    QCoreApplication app(argc, argv);
    TestAtspiThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AtspiThread.moc"
