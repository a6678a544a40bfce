#include "Services/SseLineReader.h"

#include <QtTest>

namespace {

std::vector<std::string> readAll(const std::vector<std::string> &pieces)
{
    SseLineReader reader;
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    for (const std::string &piece : pieces)
        reader.feed(piece.data(), piece.size(), onLine);
    reader.finish(onLine);
    return lines;
}

QStringList toList(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const std::string &line : lines)
        list << QString::fromStdString(line);
    return list;
}

} // namespace

class TestSseLineReader : public QObject
{
    Q_OBJECT

private slots:
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("line feeds") << QByteArray("a\nbb\n\nc\n") << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("carriage returns") << QByteArray("a\rbb\r\rc\r") << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("CRLF") << QByteArray("a\r\nbb\r\n\r\nc\r\n") << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("mixed") << QByteArray("a\r\r\nb\n\rc") << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b"), QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb\n") << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")};
        QTest::newRow("last line without an end") << QByteArray("a\nlast") << QStringList{QStringLiteral("a"), QStringLiteral("last")};
        QTest::newRow("empty body") << QByteArray() << QStringList{};
        QTest::newRow("only a CR") << QByteArray("\r") << QStringList{QStringLiteral("")};
    }

    // The same lines whichever way the body is cut into pieces.
    void lineEnds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);
        const std::string text = body.toStdString();

        QCOMPARE(toList(readAll({text})), lines);
        for (size_t cut = 0; cut <= text.size(); ++cut)
            QCOMPARE(toList(readAll({text.substr(0, cut), text.substr(cut)})), lines);
        std::vector<std::string> bytes;
        for (char c : text)
            bytes.emplace_back(1, c);
        QCOMPARE(toList(readAll(bytes)), lines);
    }

    void crAtTheEndOfOnePieceAndLfAtTheStartOfTheNextIsOneLineEnd()
    {
        QCOMPARE(toList(readAll({"data: a\r", "\ndata: b\r", "\n"})), (QStringList{QStringLiteral("data: a"), QStringLiteral("data: b")}));
        // An empty piece in between changes nothing.
        QCOMPARE(toList(readAll({"x\r", "", "\ny\n"})), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    }

    void overlongLineIsDroppedAndReadingGoesOn()
    {
        // A single 10 MB line, arriving in 64 KB pieces: dropped whole, memory bounded.
        const std::string huge(10 * 1024 * 1024, 'x');
        std::vector<std::string> pieces{"before\ndata: "};
        for (size_t at = 0; at < huge.size(); at += 65536)
            pieces.push_back(huge.substr(at, 65536));
        pieces.push_back("\r");
        pieces.push_back("\nafter\n");
        QCOMPARE(toList(readAll(pieces)), (QStringList{QStringLiteral("before"), QStringLiteral("after")}));

        // A line of exactly the limit still counts; one byte more does not.
        const std::string atLimit(SseLineReader::maxLineLength, 'y');
        QCOMPARE(readAll({atLimit.substr(0, 10), atLimit.substr(10) + "\n"}).at(0).size(),
                 SseLineReader::maxLineLength);
        QVERIFY(readAll({atLimit.substr(0, 10), atLimit.substr(10) + "z\n"}).empty());
        // An over-long line at the very end of the body is dropped too.
        QVERIFY(readAll({atLimit, "z"}).empty());
    }

    void handlerCanStopReading()
    {
        SseLineReader reader;
        std::vector<std::string> lines;
        const std::string body = "one\nstop\nthree\n";
        const bool completed = reader.feed(body.data(), body.size(), [&](std::string_view line) {
            lines.emplace_back(line);
            return line != "stop";
        });
        QVERIFY(!completed);
        QCOMPARE(toList(lines), (QStringList{QStringLiteral("one"), QStringLiteral("stop")}));
    }
};

QTEST_GUILESS_MAIN(TestSseLineReader)
#include "tst_SseLineReader.moc"
