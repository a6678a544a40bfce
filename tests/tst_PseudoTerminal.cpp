/*
 * Checks that PseudoTerminal::isHeldBy sees this test process as holding a pseudo-terminal only
 * while it has a master side open.
 */
#include "Platform/PseudoTerminal.h"
#include "support/TestEnvironment.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

TestEnvironment environment;

} // namespace

class TestPseudoTerminal : public QObject
{
    Q_OBJECT

private slots:
    // Every terminal emulator holds the master side of its programs' terminal.
    void holderIsSeen()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(!PseudoTerminal::isHeldBy(self));
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // The answer is taken before the master is closed, and is false again once it is closed;
        // process id 0 is not reported as a holder.
        const bool held = PseudoTerminal::isHeldBy(self);
        ::close(master);
        QVERIFY(held);
        QVERIFY(!PseudoTerminal::isHeldBy(self));
        QVERIFY(!PseudoTerminal::isHeldBy(0));
    }
};

QTEST_GUILESS_MAIN(TestPseudoTerminal)

#include "tst_PseudoTerminal.moc"
