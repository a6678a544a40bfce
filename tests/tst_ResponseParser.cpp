/*
 * Table-driven check of ResponseParser::parse, which trims a reply and splits it at its first
 * blank line into an explanation and details.
 */
#include "Services/ResponseParser.h"

#include <QtTest>

class TestResponseParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("details");

        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("only white space") << " \t\n \r\n "
                                          << ""
                                          << "";
        QTest::newRow("one paragraph") << "  One line.\nSecond line. "
                                       << "One line.\nSecond line."
                                       << "";
        // The outer white space goes first, then the text before the first "\n\n" becomes the
        // explanation; the details keep their inner blank line and trailing space.
        QTest::newRow("three paragraphs") << " \nFirst.\n\n Second. \n\nThird.\n "
                                          << "First."
                                          << "Second. \n\nThird.";
        // Extra line feeds beyond two still give one split, and none of them is left at the start
        // of the details.
        QTest::newRow("four line feeds") << "A\n\n\n\nB"
                                         << "A"
                                         << "B";
        QTest::newRow("single line feed does not split") << "A\nB\n\nC"
                                                         << "A\nB"
                                                         << "C";
        // Only bare line feeds separate: "\r\n\r\n" and a line holding a space leave everything in
        // the explanation.
        QTest::newRow("CRLF twice does not split") << "A\r\n\r\nB"
                                                   << "A\r\n\r\nB"
                                                   << "";
        QTest::newRow("line with one space does not split") << "A\n \nB"
                                                            << "A\n \nB"
                                                            << "";
        // Trimming before the split keeps leading blank lines from producing an empty explanation.
        QTest::newRow("leading blank line trimmed first") << "\n\nA\nB"
                                                          << "A\nB"
                                                          << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, explanation);
        QFETCH(QString, details);
        const ExplanationResult result = ResponseParser::parse(text);
        QCOMPARE(result.explanation, explanation);
        QCOMPARE(result.details, details);
    }
};

QTEST_GUILESS_MAIN(TestResponseParser)
#include "tst_ResponseParser.moc"
