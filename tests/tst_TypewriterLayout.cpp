// The typewriter as the screen shows it: frame after frame, with only the changing
// characters drawn again and the settled lines kept from earlier layouts, the screen
// holds exactly the pixels of the whole frame laid out and drawn at once.
#include "AppState.h"
#include "Text/Typewriter.h"
#include "Views/AppConstants.h"
#include "Views/MarkdownText.h"
#include "Views/PopupPanel.h"
#include "Views/PopupWindowController.h"
#include "Views/TextBlock.h"
#include "Views/TypewriterLayout.h"
#include "support/Artifacts.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QtTest>

static TestEnvironment environment;

namespace {

constexpr int textWidth = 372;
constexpr double frameInterval = 1.0 / 60;

struct FakeClock
{
    double now = 0;
    Typewriter::Clock clock()
    {
        return [this] { return now; };
    }
};

bool sameFrame(const Typewriter::Frame &a, const Typewriter::Frame &b)
{
    if (a.text != b.text || a.fading.size() != b.fading.size())
        return false;
    for (qsizetype i = 0; i < a.fading.size(); ++i) {
        if (a.fading[i].start != b.fading[i].start || a.fading[i].opacity != b.fading[i].opacity)
            return false;
    }
    return true;
}

// `text` laid out in one block as wide as `size` and drawn on black, with `tints` over it.
QImage drawnAtOnce(const QString &text, const QFont &font, QSize size, const QColor &color,
                   const QList<TextBlock::Tint> &tints)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    TextBlock block(font, MarkdownText::lineSpacing);
    block.setContent(text);
    block.heightForWidth(size.width());
    block.draw(painter, QPointF(0, 0), color, {}, tints);
    return image;
}

// The frame drawn from scratch, as one layout of its whole text.
QImage drawnAtOnce(const Typewriter::Frame &frame, const QFont &font, QSize size, const QColor &color)
{
    return drawnAtOnce(frame.text, font, size, color, MarkdownText::frameTints(frame, color));
}

// `text` in the popup's font, wrapped in `width` and drawn white with `tints` over it.
QImage drawnWithTints(const QString &text, int width, const QList<TextBlock::Tint> &tints)
{
    return drawnAtOnce(text, AppConstants::systemFont(13), QSize(width, 200), Qt::white, tints);
}

int brightest(const QImage &image, const QRect &area)
{
    int brightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    }
    return brightest;
}

} // namespace

class TestTypewriterLayout : public QObject
{
    Q_OBJECT

private slots:
    void tintsInTheBaseColourDrawAsNoTints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("english, two paragraphs") << QStringLiteral(
            "Tiny AVATAR office: ligatures and kerning pairs, wrapping over a few lines.\n- a bullet line");
        QTest::newRow("korean") << QStringLiteral("일시적인 값은 짧은 시간 동안만 존재하며 프로세스가 끝나면 유지되지 않습니다.");
        QTest::newRow("right to left") << QStringLiteral("שלום עולם, and some English after it, wrapped.");
        QTest::newRow("word wider than a line")
            << QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis Pneumonoultramicroscopicsilicovolcanoconiosis");
    }

    // A tint colours glyphs of the same layout: in the base colour, every other
    // character tinted draws exactly what no tint does, line breaks included.
    void tintsInTheBaseColourDrawAsNoTints()
    {
        QFETCH(QString, text);
        QList<TextBlock::Tint> tints;
        for (qsizetype i = 0; i < text.size(); i += 2)
            tints.append({i, 1, Qt::white});
        QCOMPARE(drawnWithTints(text, 180, tints), drawnWithTints(text, 180, {}));
    }

    // A fading character is drawn at its opacity and the shown text beside it as before.
    void tintsDrawFadingCharactersAtTheirOpacity()
    {
        const QString text = QStringLiteral("shown WWW");
        const QImage plain = drawnWithTints(text, 300, {});
        const int fadingStart = int(text.indexOf(u'W'));
        const QFontMetrics metrics(AppConstants::systemFont(13));
        const int split = metrics.horizontalAdvance(text.left(fadingStart));
        const QRect shownArea(0, 0, split - 1, plain.height());
        const QRect fadingArea(split + 1, 0, plain.width() - split - 1, plain.height());
        QVERIFY(brightest(plain, fadingArea) > 240);
        for (const qreal opacity : {0.0, 0.5}) {
            QColor faded(Qt::white);
            faded.setAlphaF(float(opacity));
            const QImage image = drawnWithTints(text, 300, {{fadingStart, 3, faded}});
            QCOMPARE(image.copy(shownArea), plain.copy(shownArea));
            QVERIFY2(std::abs(brightest(image, fadingArea) - 255 * opacity) < 8,
                     qPrintable(QStringLiteral("opacity %1: brightest %2").arg(opacity).arg(brightest(image, fadingArea))));
        }
    }

    // While the text grows, every width a layout asks, in any order, gets the height of
    // the whole frame laid out at that width, and the width it takes unwrapped.
    void heightsAndWidthMatchTheWholeFrame()
    {
        const QFont font = AppConstants::systemFont(13);
        const QString text = QStringLiteral(
            "A first line that wraps once it is long enough.\nThen a second paragraph, with "
            "Pneumonoultramicroscopicsilicovolcanoconiosis in it, and an end.");
        // Six characters fading behind the text's end, or every one of them still fading.
        for (const qsizetype fading : {qsizetype(6), text.size()}) {
            TypewriterLayout layout(font, MarkdownText::lineSpacing);
            for (qsizetype length = 1; length <= text.size(); ++length) {
                const QString shown = text.left(length);
                layout.setContent(shown, std::max<qsizetype>(0, length - fading), {});
                for (const qreal width : {qreal(textWidth), 108.0, 290.0, qreal(textWidth), 108.0}) {
                    TextBlock whole(font, MarkdownText::lineSpacing);
                    whole.setContent(shown);
                    const qreal height =
                        width == textWidth ? layout.heightForWidth(width) : layout.heightForOtherWidth(width);
                    QVERIFY2(height == whole.heightForWidth(width),
                             qPrintable(QStringLiteral("%1 characters at width %2").arg(length).arg(width)));
                }
                TextBlock unwrapped(font, MarkdownText::lineSpacing);
                unwrapped.setContent(shown);
                QCOMPARE(layout.naturalWidth(), unwrapped.naturalWidth());
            }
        }
    }

    void screenMatchesTheWholeFrame_data()
    {
        QTest::addColumn<QStringList>("pieces");
        const QString english = QStringLiteral(
            "An ephemeral value lives only for a short time; it is not kept once the process ends. Many "
            "systems keep such values in memory and drop them when they are no longer needed.\n"
            "- first point, with a few words more than fit on one line of the popup\n"
            "* second point\n\nA last line after a blank one, long enough to wrap once more at the edge.");
        const QString korean = QStringLiteral(
            "일시적인 값은 짧은 시간 동안만 존재하며 프로세스가 끝나면 유지되지 않습니다. 많은 시스템은 "
            "이러한 값을 메모리에 보관하고 더 이상 필요하지 않을 때 버립니다.\n- 첫 번째 요점과 조금 더 긴 설명");
        const QString longWord = QStringLiteral("Short start, then Pneumonoultramicroscopicsilicovolcanoconiosis"
                                                "Pneumonoultramicroscopicsilicovolcanoconiosis and an end.");
        for (const auto &[name, text] : {std::pair{"english", english}, std::pair{"korean", korean},
                                         std::pair{"word wider than a line", longWord}}) {
            QStringList pieces;
            for (qsizetype i = 0; i < text.size(); i += 7)
                pieces.append(text.mid(i, 7));
            QTest::newRow(name) << pieces;
        }
    }

    // Pieces arrive while the typewriter runs; every frame on screen is compared.
    void screenMatchesTheWholeFrame()
    {
        QFETCH(QStringList, pieces);
        FakeClock clock;
        const QColor color = AppConstants::primaryTextColor();
        QWidget window;
        window.setAttribute(Qt::WA_OpaquePaintEvent, false);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(50, 50, textWidth, 700);
        auto *text = new MarkdownText(QString(), 13, true, color, &window, clock.clock());
        text->setGeometry(0, 0, textWidth, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QString streamed;
        Typewriter::Frame shown;
        for (int step = 0; !text->currentFrame().complete || step < pieces.size() * 2; ++step) {
            clock.now = step * frameInterval;
            // A piece every other frame: faster than the typewriter shows them.
            if (step % 2 == 0 && step / 2 < pieces.size()) {
                streamed += pieces[step / 2];
                text->setText(streamed);
            }
            const Typewriter::Frame expected = text->typewriter().frame(clock.now);
            QTRY_VERIFY(sameFrame(text->currentFrame(), expected));
            const int height = text->heightForWidth(textWidth);
            if (height != text->height())
                text->resize(textWidth, height);
            if (sameFrame(shown, expected) && step > 0)
                continue;
            shown = expected;
            const QRect area(window.mapToGlobal(QPoint(0, 0)), QSize(textWidth, 700));
            const QImage whole = drawnAtOnce(expected, text->font(), area.size(), color);
            QImage screen;
            const auto onScreen = [&] {
                screen = window.screen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
                return screen == whole;
            };
            // The repaint reaches the screen within a few milliseconds; a wrong one never matches.
            if (!QTest::qWaitFor(onScreen, 2000)) {
                screen.save(QDir(Artifacts::directory()).filePath(QStringLiteral("typewriter-screen.png")));
                whole.save(QDir(Artifacts::directory()).filePath(QStringLiteral("typewriter-whole.png")));
                QFAIL(qPrintable(QStringLiteral("frame %1 (%2 s) differs from the whole frame drawn at once")
                                     .arg(step)
                                     .arg(clock.now)));
            }
        }
    }

    // The popup itself, a translucent window, while an answer types: at any moment the
    // text on screen, repainted a few characters at a time, is what a drawing of the
    // whole popup shows.
    void popupScreenMatchesTheWholePopup()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        AppState state(provider);
        provider->enqueue(
            ScriptedProvider::Script()
                .token(QStringLiteral("A short first paragraph that wraps over two lines of the popup.\n\n"
                                      "Then the details, a few words more, typed while the first ends."))
                .hold());
        PopupWindowController controller(state);
        state.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("word"), {}}, QPoint(400, 100));
        controller.show(QPoint(400, 100));
        QTRY_VERIFY(controller.panel() && controller.panel()->findChildren<MarkdownText *>().size() == 2);
        PopupPanel *panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QList<MarkdownText *> texts = panel->findChildren<MarkdownText *>();
        int compared = 0;
        for (int sample = 0; std::any_of(texts.begin(), texts.end(), [](auto *text) { return text->isTicking(); });
             ++sample) {
            QTest::qWait(5 + sample % 13);
            // What the last frames asked for reaches the screen; nothing changes until the
            // event loop runs again.
            QCoreApplication::sendPostedEvents(panel, QEvent::UpdateRequest);
            if (panel->geometry().size() != panel->content()->size())
                continue;
            const QImage whole = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage screen = panel->screen()
                                      ->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            for (MarkdownText *text : texts) {
                const QRect area(text->mapTo(panel, QPoint(0, 0)), text->size());
                if (screen.copy(area) != whole.copy(area)) {
                    screen.save(QDir(Artifacts::directory()).filePath(QStringLiteral("popup-typewriter-screen.png")));
                    whole.save(QDir(Artifacts::directory()).filePath(QStringLiteral("popup-typewriter-whole.png")));
                    QFAIL(qPrintable(QStringLiteral("sample %1: the screen differs from the whole popup in %2")
                                         .arg(sample)
                                         .arg(text->objectName())));
                }
            }
            ++compared;
        }
        QVERIFY(compared > 20);
        provider->release();
    }
};

QTEST_MAIN(TestTypewriterLayout)
#include "tst_TypewriterLayout.moc"
