#include "Platform/KeyRepeatFilter.h"

#include <QtTest>

namespace {

// One key event: a press or a release at an X server time.
struct KeyEvent
{
    bool press;
    quint32 time;
};

KeyEvent press(quint32 time)
{
    return {true, time};
}
KeyEvent release(quint32 time)
{
    return {false, time};
}

} // namespace

Q_DECLARE_METATYPE(QList<KeyEvent>)

class TestKeyRepeatFilter : public QObject
{
    Q_OBJECT

private slots:
    void countsOnePressPerHold_data()
    {
        QTest::addColumn<QList<KeyEvent>>("events");
        QTest::addColumn<int>("newPresses");

        QTest::newRow("a tap") << QList{press(100), release(180)} << 1;
        QTest::newRow("two taps") << QList{press(100), release(180), press(400), release(480)} << 2;
        // Detectable auto-repeat: presses every 40 ms after a 660 ms delay, one release.
        QList<KeyEvent> detectable{press(1000)};
        for (quint32 t = 1660; t < 2500; t += 40)
            detectable.append(press(t));
        detectable.append(release(2500));
        QTest::newRow("held, detectable auto-repeat") << detectable << 1;
        // Classic auto-repeat: each repeat is a release and a press at the same time.
        QList<KeyEvent> classic{press(1000)};
        for (quint32 t = 1660; t < 2500; t += 40)
            classic << release(t) << press(t);
        classic.append(release(2500));
        QTest::newRow("held, classic auto-repeat") << classic << 1;
        QTest::newRow("held twice") << (detectable + QList{press(2600), press(3260), release(3300)}) << 2;
        // A press right after a release is new when the times differ, however close.
        QTest::newRow("quick second press") << QList{press(100), release(150), press(151)} << 2;
        // The release went elsewhere: a press long after the last one is new.
        QTest::newRow("lost release") << QList{press(100), press(5000)} << 2;
        QTest::newRow("server time wraps")
            << QList{press(0xffffff00), press(0xffffff28), release(0x10), press(0x300)} << 2;
    }

    void countsOnePressPerHold()
    {
        QFETCH(QList<KeyEvent>, events);
        QFETCH(int, newPresses);
        KeyRepeatFilter filter;
        int counted = 0;
        for (const KeyEvent &event : events) {
            if (!event.press)
                filter.released(event.time);
            else if (filter.isNewPress(event.time))
                ++counted;
        }
        QCOMPARE(counted, newPresses);
    }
};

QTEST_GUILESS_MAIN(TestKeyRepeatFilter)
#include "tst_KeyRepeatFilter.moc"
