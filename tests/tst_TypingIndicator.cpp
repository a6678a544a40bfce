/*
 * Tests the three-dot typing indicator: the opacity each dot has at a given moment, and that its
 * animation clock runs only while the widget is shown.
 */
#include "Views/TypingIndicator.h"
#include "support/TestEnvironment.h"

#include <QtTest>

static TestEnvironment environment;

class TestTypingIndicator : public QObject
{
    Q_OBJECT

private slots:
    void dotOpacity_data()
    {
        QTest::addColumn<int>("dot");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expected");
        // Each dot rests at 0.3, is brightest 0.6 s into its cycle and back at rest at 1.2 s, then
        // repeats; dot n starts 0.2 times n seconds late, so dot 2 is still at rest at 0.39 s.
        QTest::newRow("first frame") << 0 << 0.0 << 0.3;
        QTest::newRow("second dot waits") << 1 << 0.1 << 0.3;
        QTest::newRow("third dot waits") << 2 << 0.39 << 0.3;
        QTest::newRow("first dot at its brightest") << 0 << 0.6 << 1.0;
        QTest::newRow("first dot back at rest") << 0 << 1.2 << 0.3;
        QTest::newRow("second dot 0.2 s behind") << 1 << 0.8 << 1.0;
        QTest::newRow("third dot 0.4 s behind") << 2 << 1.0 << 1.0;
        QTest::newRow("half way is half bright") << 0 << 0.3 << 0.65;
        QTest::newRow("second cycle") << 0 << 1.8 << 1.0;
    }

    void dotOpacity()
    {
        QFETCH(int, dot);
        QFETCH(double, seconds);
        QFETCH(double, expected);
        QVERIFY2(std::abs(TypingIndicator::dotOpacity(dot, seconds) - expected) < 1e-3,
                 qPrintable(QString::number(TypingIndicator::dotOpacity(dot, seconds))));
    }

    void firstDotLeadsTheWave()
    {
        QVERIFY(TypingIndicator::dotOpacity(0, 0.1) > 0.3);
        QCOMPARE(TypingIndicator::dotOpacity(1, 0.1), 0.3);
        QCOMPARE(TypingIndicator::dotOpacity(2, 0.1), 0.3);
        // Sweeps five seconds in 0.013 s steps, which fall between the 0.1 s marks used above, and
        // checks that every dot stays within 0.3 to 1.0.
        for (double t = 0; t < 5; t += 0.013) {
            for (int dot = 0; dot < 3; ++dot) {
                const double opacity = TypingIndicator::dotOpacity(dot, t);
                QVERIFY(opacity >= 0.3 - 1e-9 && opacity <= 1.0 + 1e-9);
            }
        }
    }

    void animatesOnlyWhileVisible()
    {
        TypingIndicator indicator;
        // A hidden indicator has its fixed 23 by 5 size and a clock stopped at zero.
        QCOMPARE(indicator.size(), QSize(23, 5));
        QVERIFY(!indicator.isAnimating());
        QCOMPARE(indicator.elapsed(), 0.0);
        indicator.show();
        QVERIFY(indicator.isAnimating());
        QTRY_VERIFY(indicator.elapsed() > 0.05);
        indicator.hide();
        QVERIFY(!indicator.isAnimating());
    }
};

QTEST_MAIN(TestTypingIndicator)
#include "tst_TypingIndicator.moc"
