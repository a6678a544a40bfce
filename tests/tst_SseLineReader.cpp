/*
 * Tests a reader that splits bytes into lines at LF, CR or CRLF, however the bytes are cut into
 * pieces. It calls one handler for each line and a second handler for each line longer than a
 * limit. The helpers feed each piece in order, then call finish, and collect normal lines and
 * over-long reports in one list, so the order between the two kinds is checked too. The pieces
 * come as one whole body, as every two-way split, as single bytes and as fixed sizes. A handler
 * that returns false stops feed, which then returns false.
 */
#include "Services/SseLineReader.h"

#include <QtTest>

namespace {

// An over-long line shows as this mark followed by the start the reader kept of it.
const std::string overlongMark = "[over-long] ";

// Runs one reader over the pieces and then calls finish, so a last line with no line end is still
// delivered. Reports are stored with overlongMark in front, which keeps them apart from ordinary
// lines in the same vector. Both handlers return true, so reading here does not stop early.
std::vector<std::string> readAll(const std::vector<std::string> &pieces)
{
    SseLineReader reader;
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    const auto onOverlong = [&](std::string_view start) {
        lines.push_back(overlongMark + std::string(start));
        return true;
    };
    for (const std::string &piece : pieces)
        reader.feed(piece.data(), piece.size(), onLine, onOverlong);
    reader.finish(onLine, onOverlong);
    return lines;
}

// Cuts body into consecutive pieces of size bytes, with a shorter last piece when size does not
// divide the length: 10 bytes in pieces of 4 give 4, 4 and 2. An empty body gives no pieces.
std::vector<std::string> inPiecesOf(const std::string &body, size_t size)
{
    std::vector<std::string> pieces;
    for (size_t at = 0; at < body.size(); at += size)
        pieces.push_back(body.substr(at, size));
    return pieces;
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
    // Only a CR directly followed by an LF is merged into one line end, so "a\n\rb\n" gives a, an
    // empty line and b. A lone final CR still ends an empty line.
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("line feeds") << QByteArray("a\nbb\n\nc\n")
                                    << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""),
                                                   QStringLiteral("c")};
        QTest::newRow("carriage returns")
            << QByteArray("a\rbb\r\rc\r")
            << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("CRLF") << QByteArray("a\r\nbb\r\n\r\nc\r\n")
                              << QStringList{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral(""),
                                             QStringLiteral("c")};
        QTest::newRow("mixed") << QByteArray("a\r\r\nb\n\rc")
                               << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b"),
                                              QStringLiteral(""), QStringLiteral("c")};
        QTest::newRow("LF CR is two line ends")
            << QByteArray("a\n\rb\n") << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")};
        QTest::newRow("last line without an end")
            << QByteArray("a\nlast") << QStringList{QStringLiteral("a"), QStringLiteral("last")};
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
        // cut runs from 0 to text.size(), so the first or second piece is sometimes empty.
        for (size_t cut = 0; cut <= text.size(); ++cut)
            QCOMPARE(toList(readAll({text.substr(0, cut), text.substr(cut)})), lines);
        std::vector<std::string> bytes;
        for (char c : text)
            bytes.emplace_back(1, c);
        QCOMPARE(toList(readAll(bytes)), lines);
    }

    void crAtTheEndOfOnePieceAndLfAtTheStartOfTheNextIsOneLineEnd()
    {
        QCOMPARE(toList(readAll({"data: a\r", "\ndata: b\r", "\n"})),
                 (QStringList{QStringLiteral("data: a"), QStringLiteral("data: b")}));
        // An empty piece in between changes nothing.
        QCOMPARE(toList(readAll({"x\r", "", "\ny\n"})), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    }

    void overlongLineIsReportedAndReadingGoesOn()
    {
        // A single 10 MB line, arriving in 64 KB pieces: reported by its start only,
        // memory bounded.
        const std::string huge(10 * 1024 * 1024, 'x');
        std::vector<std::string> pieces{"before\ndata: "};
        for (const std::string &piece : inPiecesOf(huge, 65536))
            pieces.push_back(piece);
        // The CR and the LF arrive in separate pieces, so the over-long line ends with a split
        // CRLF, and "after" must then come out as a plain line.
        pieces.push_back("\r");
        pieces.push_back("\nafter\n");
        // The report keeps overlongStartLength bytes of the line, and the line begins with the 6
        // bytes of "data: ", so the rest of its start is taken from huge.
        const std::string start = "data: " + huge.substr(0, SseLineReader::overlongStartLength - 6);
        QCOMPARE(toList(readAll(pieces)),
                 (QStringList{QStringLiteral("before"), QString::fromStdString(overlongMark + start),
                              QStringLiteral("after")}));

        // A line of exactly the limit still counts; one byte more does not.
        const std::string atLimit(SseLineReader::maxLineLength, 'y');
        // A line of exactly maxLineLength bytes, split after 10 bytes, comes through whole.
        QCOMPARE(readAll({atLimit.substr(0, 10), atLimit.substr(10) + "\n"}).at(0).size(),
                 SseLineReader::maxLineLength);
        const std::string yStart = overlongMark + atLimit.substr(0, SseLineReader::overlongStartLength);
        QCOMPARE(readAll({atLimit.substr(0, 10), atLimit.substr(10) + "z\n"}), std::vector<std::string>{yStart});
        // An over-long line at the very end of the body is reported too.
        QCOMPARE(readAll({atLimit, "z"}), std::vector<std::string>{yStart});
    }

    void overlongLineDoesNotDependOnPieces_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("one piece") << 0;
        QTest::newRow("64 KB pieces") << 65536;
        QTest::newRow("16 KB pieces") << 16384;
        QTest::newRow("pieces of 1000") << 1000;
        QTest::newRow("bytes") << 1;
    }

    // The limit holds however the bytes arrive: the same lines, the same reports.
    void overlongLineDoesNotDependOnPieces()
    {
        QFETCH(int, pieceSize);
        const std::string overlong = "data: " + std::string(SseLineReader::maxLineLength, 'x');
        // Three over-long lines, ended by CRLF, by LF and by the end of the body, sit between
        // short lines, so every piece size must give the same five entries.
        const std::string body = "a\n" + overlong + "\r\n" + overlong + "\nb\n" + overlong;
        const std::vector<std::string> pieces =
            pieceSize ? inPiecesOf(body, size_t(pieceSize)) : std::vector<std::string>{body};
        const std::string report = overlongMark + overlong.substr(0, SseLineReader::overlongStartLength);
        QCOMPARE(readAll(pieces), (std::vector<std::string>{"a", report, report, "b", report}));
    }

    void handlerCanStopReading()
    {
        SseLineReader reader;
        std::vector<std::string> lines;
        const std::string body = "one\nstop\nthree\n";
        // finish is not called here, so only feed's own result and the lines it delivered are
        // checked: "three" never reaches the handler.
        const bool completed = reader.feed(
            body.data(), body.size(),
            [&](std::string_view line) {
                lines.emplace_back(line);
                return line != "stop";
            },
            [](std::string_view) { return true; });
        QVERIFY(!completed);
        QCOMPARE(toList(lines), (QStringList{QStringLiteral("one"), QStringLiteral("stop")}));
    }
};

QTEST_GUILESS_MAIN(TestSseLineReader)
#include "tst_SseLineReader.moc"
