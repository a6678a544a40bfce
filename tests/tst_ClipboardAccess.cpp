// The clipboard as the capture uses it from a worker: every format read straight from
// the program that holds it, large content in pieces; a holder that never answers
// costs the worker a bounded wait and the GUI thread nothing, and keeps its clipboard;
// at quit what the process holds goes to the session's clipboard manager, which gets
// a bounded time for it.
#include "Platform/ClipboardAccess.h"
#include "Services/TextExtractor.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/GuiStallMeter.h"
#include "support/SampleImage.h"
#include "support/SilentSelectionOwner.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

static TestEnvironment environment;

namespace {

constexpr int timeout = 20000;
// Far below the seconds a read through the GUI thread waited for a silent holder, far
// above what scheduling on a busy machine costs.
constexpr double frozenGuiMs = 1000;

// Holds the clipboard with `bytes` as `target`, through xclip, until destroyed.
class XclipOwner
{
public:
    XclipOwner(const QString &target, const QByteArray &bytes)
    {
        const QString file = m_dir.filePath(QStringLiteral("content"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        out.close();
        m_process.start(QStringLiteral("xclip"),
                        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                         QStringLiteral("-t"), target, file});
    }
    ~XclipOwner()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QProcess &process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Runs `work` on a thread of its own while the GUI thread runs its event loop, and
// returns the GUI thread's longest stall meanwhile.
double longestGuiStallDuring(const std::function<void()> &work)
{
    GuiStallMeter meter;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, timeout);
    worker.join();
    return finished ? meter.longestStallMs() : timeout;
}

} // namespace

class TestClipboardAccess : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    void readsEveryFormatOfItsHolder_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray text = QStringLiteral("Kept on the clipboard: 한국어 😀").toUtf8();
        QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QStringLiteral("text/plain") << text;
        QTest::newRow("image") << QStringLiteral("image/png") << QStringLiteral("image/png") << SampleImage::png();
        QByteArray large(6 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
        // More than one request carries: its holder sends it in pieces (INCR).
        QTest::newRow("large, in pieces")
            << QStringLiteral("application/octet-stream") << QStringLiteral("application/octet-stream") << large;
    }

    void readsEveryFormatOfItsHolder()
    {
        QFETCH(QString, target);
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        XclipOwner owner(target, bytes);
        const ClipboardAccess clipboard;
        // Until xclip holds it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto held = clipboard.content(QDeadlineTimer(timeout));
                return held && !held->isEmpty();
            },
            timeout));

        std::optional<ClipboardAccess::Content> content;
        QVERIFY(longestGuiStallDuring([&] { content = clipboard.content(QDeadlineTimer(timeout)); }) < frozenGuiMs);
        QVERIFY(content);
        QVERIFY2(content->contains({format, bytes}), qPrintable(QString::number(content->size())));
    }

    // Nothing of a holder that never answers goes through the GUI thread.
    void silentHolderCostsTheWorkerItsLimitOnly()
    {
        const SilentSelectionOwner holder;
        QVERIFY(holder.holdsSelection());
        const ClipboardAccess clipboard;
        std::optional<ClipboardAccess::Content> content;
        QElapsedTimer reading;
        reading.start();
        const double stall =
            longestGuiStallDuring([&] { content = clipboard.content(QDeadlineTimer(std::chrono::milliseconds(300))); });
        QVERIFY(!content);
        QVERIFY2(reading.elapsed() < 2000, qPrintable(QString::number(reading.elapsed())));
        QVERIFY2(stall < frozenGuiMs, qPrintable(QString::number(stall)));
    }

    // The capture's copy first saves the clipboard: when its holder does not answer, the
    // interface goes on and the clipboard stays with its holder.
    void captureLeavesASilentHoldersClipboardAlone()
    {
        const SilentSelectionOwner holder;
        QVERIFY(holder.holdsSelection());
        const TextExtractor extractor;
        std::optional<ExtractedText> captured;
        // No process to read: straight to the copy.
        const double stall = longestGuiStallDuring([&] { captured = extractor.extractText(0); });
        QVERIFY2(stall < frozenGuiMs, qPrintable(QString::number(stall)));
        QVERIFY(!captured);
        QVERIFY(holder.holdsSelection());
    }

    // What a worker puts back is held by this process, from the GUI thread.
    void putsBackFromAWorker()
    {
        const ClipboardAccess clipboard;
        const ClipboardAccess::Content content{{QStringLiteral("text/plain"), QByteArrayLiteral("put back")},
                                               {QStringLiteral("image/png"), SampleImage::png()}};
        std::thread([&] { clipboard.setContent(content); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->ownsClipboard(), timeout);
        // Read as another program would, while this thread serves it.
        std::optional<ClipboardAccess::Content> read;
        longestGuiStallDuring([&] { read = clipboard.content(QDeadlineTimer(timeout)); });
        QVERIFY(read);
        QVERIFY(read->contains(content.first()));
        QVERIFY(read->contains(content.last()));
    }

    void handsOverToTheClipboardManager()
    {
        QProcess manager;
        manager.start(AppUnderTest::executable(QStringLiteral("vantel-clipboard-manager")), {});
        QVERIFY(QTest::qWaitFor([&] { return manager.canReadLine(); }, timeout));
        QGuiApplication::clipboard()->setText(QStringLiteral("outlives us"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->ownsClipboard(), timeout);

        QCOMPARE(ClipboardAccess::handOverToManager(std::chrono::milliseconds(2000)), ClipboardAccess::HandOver::Done);
        QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        QCOMPARE(Desktop::clipboardText(), QStringLiteral("outlives us"));
        manager.kill();
        manager.waitForFinished();
    }

    // A manager that never answers gets its time, then nothing: the process can end.
    void silentManagerGetsItsLimit()
    {
        const SilentSelectionOwner manager("CLIPBOARD_MANAGER");
        QVERIFY(manager.holdsSelection());
        QGuiApplication::clipboard()->setText(QStringLiteral("held"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->ownsClipboard(), timeout);

        QElapsedTimer handOver;
        handOver.start();
        QCOMPARE(ClipboardAccess::handOverToManager(std::chrono::milliseconds(300)),
                 ClipboardAccess::HandOver::TimedOut);
        QVERIFY2(handOver.elapsed() < 2000, qPrintable(QString::number(handOver.elapsed())));
        // Qt would otherwise ask the silent manager again as the process ends.
        QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    }

    void nothingToHandOver()
    {
        QCOMPARE(ClipboardAccess::handOverToManager(std::chrono::milliseconds(300)),
                 ClipboardAccess::HandOver::NothingHeld);
        QGuiApplication::clipboard()->setText(QStringLiteral("held"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->ownsClipboard(), timeout);
        QCOMPARE(ClipboardAccess::handOverToManager(std::chrono::milliseconds(300)),
                 ClipboardAccess::HandOver::NoManager);
    }
};

QTEST_MAIN(TestClipboardAccess)
#include "tst_ClipboardAccess.moc"
