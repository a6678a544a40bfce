/*
 * Tests the share flow: ShareManager::share(text) shows a 1×1 anchor just below the pointer and
 * opens a menu of targets there; after a choice or a dismissal, the anchor is removed once
 * anchorRemovalDelayMs has passed. Most tests drive a real ShareMenu whose URL opener is a lambda
 * recording every URL into m_opened, so choosing email opens nothing. RecordingSurface instead
 * counts anchor calls and keeps the close callback, letting a test close the targets by hand and
 * swap the manager's surface before the pending removal runs. The mailto tests check the
 * percent-encoding of the body.
 */
#include "Services/ShareManager.h"
#include "Views/ShareAnchor.h"
#include "Views/ShareMenu.h"
#include "Views/SharePicker.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QtTest>

static TestEnvironment environment;

namespace {

QMenu *openMenu()
{
    // The open share menu is the active popup; null if no popup is open or it is not a QMenu.
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QAction *actionFor(QMenu *menu, const QString &target)
{
    // Targets are matched by the string stored in each action's data; null when no action carries
    // it.
    for (QAction *action : menu->actions())
        if (action->data().toString() == target)
            return action;
    return nullptr;
}

void choose(QMenu *menu, const QString &target)
{
    QAction *action = actionFor(menu, target);
    QVERIFY(action);
    // Clicks the middle of the action's rectangle, as a user would.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Records what the manager asks of it; the test closes the targets itself.
class RecordingSurface : public ShareSurface
{
public:
    void showAnchor(const QRect &) override { ++anchorsShown; }
    void removeAnchor() override { ++anchorsRemoved; }
    // Keeps the callback so the test can report the targets closed whenever it wants.
    void showTargets(const QString &, const QPoint &, std::function<void()> closedCallback) override
    {
        closed = std::move(closedCallback);
    }

    int anchorsShown = 0;
    int anchorsRemoved = 0;
    std::function<void()> closed;
};

} // namespace

class TestShareManager : public QObject
{
    Q_OBJECT

private:
    QList<QUrl> m_opened;
    std::unique_ptr<ShareManager> m_manager;
    // Points into the surface owned by m_manager, so it stays valid only until m_manager is reset
    // or replaced in init().
    ShareMenu *m_surface = nullptr; // owned by m_manager

    QMenu *shareAt(const QPoint &pointer, const QString &text)
    {
        QCursor::setPos(pointer);
        // Moving the cursor may take effect later, so wait up to 2 s; on timeout, return null and
        // let the caller's QVERIFY fail.
        if (!QTest::qWaitFor([&] { return QCursor::pos() == pointer; }, 2000))
            return nullptr;
        m_manager->share(text);
        // The menu may open asynchronously, so wait up to 5 s for a visible popup.
        if (!QTest::qWaitFor([] { return openMenu() && openMenu()->isVisible(); }, 5000))
            return nullptr;
        return openMenu();
    }

    // Removed no sooner than 0.4 s after the choice, and soon after that.
    void verifyAnchorRemovedAfterDelay(const QElapsedTimer &sinceChoice)
    {
        // The anchor must still exist when checking starts, so a removal made at once would fail
        // here.
        QVERIFY(m_surface->anchorWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!m_surface->anchorWindow(), 3000);
        // On failure the message gives the elapsed milliseconds.
        QVERIFY2(sinceChoice.elapsed() >= ShareManager::anchorRemovalDelayMs,
                 qPrintable(QString::number(sinceChoice.elapsed())));
    }

private slots:
    void init()
    {
        m_opened.clear();
        // The opener records each URL and reports true, so nothing is really opened.
        auto surface = std::make_unique<ShareMenu>([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_surface = surface.get();
        m_manager = std::make_unique<ShareManager>(std::move(surface));
    }

    void cleanup()
    {
        // Hides every popup left open so it cannot reach the next test.
        while (QMenu *menu = openMenu())
            menu->hide();
        m_manager.reset();
    }

    void anchorFrameLiesJustBelowThePointer()
    {
        // For pointer (100, 200) the anchor is the 1×1 rectangle at x 100, y 200 + 3 = 203.
        QCOMPARE(ShareManager::anchorFrame(QPoint(100, 200)), QRect(100, 203, 1, 1));
    }

    void menuOpensBelowThePointerAndCopyPutsTextOnClipboard()
    {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QMenu *menu = shareAt(QPoint(300, 250), QStringLiteral("Shared text ✨"));
        QVERIFY(menu);
        // Pointer y 250 puts the anchor at y 253; with height 1 its bottom is 254, where the
        // menu's top edge must be.
        QCOMPARE(menu->geometry().topLeft(), QPoint(300, 254));
        QVERIFY(m_surface->anchorWindow() && m_surface->anchorWindow()->isVisible());
        QCOMPARE(m_surface->anchorWindow()->frame(), QRect(300, 253, 1, 1));

        QElapsedTimer sinceChoice;
        sinceChoice.start();
        choose(menu, SharePicker::copyTarget());
        // Retried because the clipboard may change after the click returns.
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Shared text ✨"));
        verifyAnchorRemovedAfterDelay(sinceChoice);
        // Copying opens no URL.
        QVERIFY(m_opened.isEmpty());
    }

    void emailOpensMailtoWithTheTextAsBody()
    {
        QMenu *menu = shareAt(QPoint(200, 200), QStringLiteral("a & b=c+d #1\n한"));
        QVERIFY(menu);
        choose(menu, SharePicker::emailTarget());
        QTRY_COMPARE(m_opened.size(), 1);
        // Every reserved character is percent-encoded: space %20, & %26, = %3D, + %2B, # %23,
        // newline %0A, and 한 as its three UTF-8 bytes.
        QCOMPARE(m_opened.first().toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:?body=a%20%26%20b%3Dc%2Bd%20%231%0A%ED%95%9C"));
        QCOMPARE(m_opened.first(), SharePicker::mailtoUrl(QStringLiteral("a & b=c+d #1\n한")));
    }

    void dismissingRemovesTheAnchorAfterTheDelay()
    {
        QMenu *menu = shareAt(QPoint(400, 300), QStringLiteral("text"));
        QVERIFY(menu);
        QElapsedTimer sinceDismissal;
        sinceDismissal.start();
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!openMenu());
        verifyAnchorRemovedAfterDelay(sinceDismissal);
    }

    void pendingRemovalTakesTheNewerAnchor()
    {
        QMenu *first = shareAt(QPoint(150, 150), QStringLiteral("one"));
        QVERIFY(first);
        // Dismissing the first menu schedules a removal that is still pending when the second
        // share starts.
        QTest::keyClick(first, Qt::Key_Escape);
        QTRY_VERIFY(!openMenu());
        QMenu *second = shareAt(QPoint(500, 400), QStringLiteral("two"));
        QVERIFY(second);
        QCOMPARE(m_surface->anchorWindow()->frame(), QRect(500, 403, 1, 1));
        // The pending removal takes away the newer anchor, while the second menu stays visible.
        QTRY_VERIFY_WITH_TIMEOUT(!m_surface->anchorWindow(), 3000);
        QVERIFY(second->isVisible());
    }

    void surfaceChangedBeforeThePendingRemoval_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("surface taken away") << false;
        QTest::newRow("surface replaced") << true;
    }

    // The removal pending from a choice acts on the surface installed when it runs,
    // and on none when it has been taken away.
    void surfaceChangedBeforeThePendingRemoval()
    {
        QFETCH(bool, replaced);
        auto first = std::make_unique<RecordingSurface>();
        RecordingSurface &picked = *first;
        ShareManager manager(std::move(first));
        manager.share(QStringLiteral("text"));
        // One share shows one anchor and hands over the close callback; calling it acts as the
        // targets closing.
        QCOMPARE(picked.anchorsShown, 1);
        QVERIFY(picked.closed);
        picked.closed();

        // A null surface stands for the row where the surface is taken away.
        auto second = replaced ? std::make_unique<RecordingSurface>() : nullptr;
        RecordingSurface *current = second.get();
        manager.setSurface(std::move(second));
        // A timer of the same delay started after the removal's runs after it.
        bool removalDue = false;
        QTimer::singleShot(ShareManager::anchorRemovalDelayMs, [&] { removalDue = true; });
        QTRY_VERIFY(removalDue);
        // Only a replacement can be checked for one removal; the taken-away row passes if the
        // removal runs without touching any surface.
        if (current)
            QCOMPARE(current->anchorsRemoved, 1);
    }

    void mailtoUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "hello"
                               << "mailto:?body=hello";
        QTest::newRow("reserved characters") << "?&=+#%/"
                                             << "mailto:?body=%3F%26%3D%2B%23%25%2F";
        QTest::newRow("line breaks and non-ASCII") << "é\r\n😀"
                                                   << "mailto:?body=%C3%A9%0D%0A%F0%9F%98%80";
        QTest::newRow("empty") << ""
                               << "mailto:?body=";
    }

    void mailtoUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        const QUrl url = SharePicker::mailtoUrl(text);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(QUrl::FullyEncoded), encoded);
        // Dropping the five characters of "body=" and decoding the rest gives back the original
        // text, including the empty row.
        QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).mid(5).toLatin1()), text);
    }
};

QTEST_MAIN(TestShareManager)
#include "tst_ShareManager.moc"
