// The accessibility read in toolkits beyond GTK 3 and Qt: a web page rendered by
// WebKitGTK and by Firefox (a word in a paragraph, a span across two paragraphs and a
// link, a word in a text area) and a GTK 4 text view, the selection and its context
// checked exactly; then the real app in Firefox with Alt+Space held as a person holds
// it, and what reaches the backend.
#include "Platform/AccessibilityReader.h"
#include "Platform/AtspiThread.h"
#include "Services/TextExtractor.h"
#include "devbackend/FakeBackend.h"
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/ScriptWindow.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 30000;
constexpr std::chrono::milliseconds readBudget{1500};
const std::string chatPath = "/functions/v1/chat";

const QString paragraph = QStringLiteral(
    "The cell is the basic unit of life. The mitochondria is the powerhouse of the cell. It makes energy.");

QString userMessage(const QString &selected, const QString &context)
{
    return QStringLiteral("Explain this text: \"") + selected
        + QStringLiteral("\"\nContext (the selected text is in square brackets): ") + context;
}

QString sentMessage(const RecordedRequest &request)
{
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    return body.value(QStringLiteral("messages"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

} // namespace

class TestE2eAccessibility : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<AppUnderTest> m_app;
    QTemporaryDir m_dir;

    static void addColumns()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("context");
    }

    // The three selections of the test page, shown by `script`.
    static void addPageRows(const char *engine, const char *script)
    {
        const QString page = QString::fromLatin1(script);
        QTest::addRow("%s: word in a paragraph", engine)
            << page << QStringList{QStringLiteral("word")} << QStringLiteral("mitochondria")
            << QStringLiteral("The cell is the basic unit of life. The [mitochondria] is the powerhouse of the "
                              "cell. It makes energy");
        QTest::addRow("%s: span across a link and two paragraphs", engine)
            << page << QStringList{QStringLiteral("span")}
            << QStringLiteral("the powerhouse of the cell. It makes energy.\nRibosomes build proteins.")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is [the powerhouse of the "
                              "cell. It makes energy.\nRibosomes build proteins.] They read messenger RNA. "
                              "Nothing else here");
        QTest::addRow("%s: word in a text area", engine)
            << page << QStringList{QStringLiteral("textarea")} << QStringLiteral("nucleus")
            << QStringLiteral("Notes first. The [nucleus] holds the genome. Last line");
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        m_backend = std::make_unique<FakeBackend>();
        m_app = AppUnderTest::onboarded(m_backend->baseUrlQ(), m_backend->caFile());
        QVERIFY2(m_app->start(), qPrintable(m_app->log()));
        QVERIFY2(m_app->waitForLog(QStringLiteral("authenticated, userId: ")), qPrintable(m_app->log()));
        QFile text(m_dir.filePath(QStringLiteral("paragraph.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(paragraph.toUtf8());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            Desktop::screenshot(QStringLiteral("e2e-accessibility-failed-")
                                + QString::fromLatin1(QTest::currentDataTag()));
            qWarning().noquote() << "app log:" << m_app->log().right(3000);
        }
        // A popup left open would take the next press as its dismissal.
        if (!Desktop::visibleWindows(m_app->pid()).isEmpty()) {
            Desktop::holdShortcut();
            QVERIFY(QTest::qWaitFor([&] { return Desktop::visibleWindows(m_app->pid()).isEmpty(); }, timeout));
        }
    }

    void readsSelectionAndContext_data()
    {
        addColumns();
        addPageRows("WebKitGTK", "web_page_window.py");
        addPageRows("Firefox", "firefox_page.py");
        QTest::newRow("GTK 4 text view")
            << QStringLiteral("gtk4_text_window.py")
            << QStringList{m_dir.filePath(QStringLiteral("paragraph.txt")), QStringLiteral("powerhouse")}
            << QStringLiteral("powerhouse")
            << QStringLiteral("The cell is the basic unit of life. The mitochondria is the [powerhouse] of the cell. "
                              "It makes energy");
    }

    // What a capture reads while the application keeps its focus, as at a press once
    // the keys are up; the same selection gives the same result every time.
    void readsSelectionAndContext()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, arguments);
        QFETCH(QString, selected);
        QFETCH(QString, context);

        ScriptWindow window(script, arguments);
        QVERIFY(window.waitUntilFocused());
        // The toolkit (and a web view's content process) registers on the bus after
        // the window shows, and a page's selection reaches the bus piece by piece.
        std::optional<AccessibilityReader::Selection> read;
        const bool settled = QTest::qWaitFor(
            [&] {
                read = AccessibilityReader::readFocusedSelection(window.pid());
                return read && read->selectedText == selected;
            },
            timeout);
        QVERIFY2(settled, read ? qPrintable(read->selectedText) : "nothing read");
        for (int answered = 0, unanswered = 0; answered < 10;) {
            QCOMPARE(read->selectedText, selected);
            QVERIFY(read->location);
            QCOMPARE(TextExtractor::extractContext(read->wholeText, read->selectedText,
                                                   TextExtractor::Range{*read->location, read->length}),
                     context);
            const auto next = AccessibilityReader::read(window.pid(), QDeadlineTimer(readBudget),
                                                        AccessibilityReader::Search::WalkTree);
            if (next.timedOut) {
                // Under load a browser at times lets a call run out of time: that read
                // gives nothing, never a part of the selection.
                QVERIFY(!next.selection);
                QVERIFY2(++unanswered <= 10, "the application stopped answering");
                continue;
            }
            ++answered;
            read = next.selection;
            QVERIFY2(read, qPrintable(QStringLiteral("answered without a selection, found %1").arg(int(next.found))));
        }
    }

    void sendsCaptureToBackend_data() { readsSelectionAndContext_data(); }

    // The whole road with the real app: Alt+Space held 80 ms, the request that reaches
    // the backend, the popup open and closed again.
    void sendsCaptureToBackend()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, arguments);
        QFETCH(QString, selected);
        QFETCH(QString, context);

        ScriptWindow window(script, arguments);
        QVERIFY(window.waitUntilFocused());
        QVERIFY(QTest::qWaitFor([&] { return AccessibilityReader::readFocusedSelection(window.pid()).has_value(); },
                                timeout));
        m_backend->clearRequests();

        Desktop::holdShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->requests(chatPath).empty(), timeout);
        QCOMPARE(sentMessage(m_backend->requests(chatPath).front()), userMessage(selected, context));

        QTRY_VERIFY_WITH_TIMEOUT(!Desktop::visibleWindows(m_app->pid()).isEmpty(), timeout);
        Desktop::holdShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::visibleWindows(m_app->pid()).isEmpty(), timeout);
    }
};

int main(int argc, char **argv)
{
    // The reads below run on the AT-SPI thread, as in the app: it alone dispatches
    // libatspi's connections.
    AtspiThread::reserveGlibMainContext();
    QCoreApplication app(argc, argv);
    AtspiThread::start();
    TestE2eAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_accessibility.moc"
