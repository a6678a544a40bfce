// The answer text's costs: one typewriter frame of a long answer, the formatted layout
// of the same answer, inline Markdown on hostile input, a conversation of 200 messages,
// and the CPU that the whole popup takes while an answer streams in at 50 tokens per
// second (the view alone, and the popup window from the first word to the last change).
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Services/ResponseParser.h"
#include "Text/InlineMarkdown.h"
#include "Text/Typewriter.h"
#include "Views/ConversationView.h"
#include "Views/FrameTicker.h"
#include "Views/MarkdownText.h"
#include "Views/PopupPanel.h"
#include "Views/PopupView.h"
#include "Views/PopupWindowController.h"
#include "Views/TextBlock.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

static TestEnvironment environment;

namespace {

constexpr int answerLength = 4000;
constexpr int textWidth = 372;

// About 4,000 characters of a typical answer: paragraphs, bullets, inline styles.
QString longAnswer()
{
    const QString paragraph =
        QStringLiteral("An **ephemeral** value lives only for a short time; it is *not kept* once the `process` ends. "
                       "See [the notes](https://example.com/notes) for details.\n"
                       "- first point with ~~old~~ new wording\n"
                       "* second point, much like the first\n\n");
    QString answer;
    while (answer.size() < answerLength)
        answer += paragraph;
    return answer.left(answerLength);
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sorts `shares` and returns their median.
double sortedMedian(QList<double> &shares)
{
    std::sort(shares.begin(), shares.end());
    const qsizetype middle = shares.size() / 2;
    return shares.size() % 2 != 0 ? shares[middle] : (shares[middle - 1] + shares[middle]) / 2;
}

// Streams an answer in pieces, one every 20 ms (50 tokens per second), like the backend.
class PacedProvider : public AIProvider
{
public:
    explicit PacedProvider(QStringList tokens)
        : m_tokens(std::move(tokens))
    {
    }

    ExplanationResult explain(const QString &, const QString &, AppLanguage, CancellationToken *) override
    {
        return {};
    }
    ExplanationResult explainStream(const QString &, const QString &, AppLanguage, const TokenHandler &onToken,
                                    const RemainingHandler &, CancellationToken *token) override
    {
        QString streamed;
        for (const QString &piece : m_tokens) {
            if (!token->sleepFor(std::chrono::milliseconds(20)))
                throw CancelledError();
            streamed += piece;
            QMetaObject::invokeMethod(
                qApp, [onToken, piece] { onToken(piece); }, Qt::QueuedConnection);
        }
        return ResponseParser::parse(streamed);
    }
    QString explainStreamMultiTurn(const QList<ChatMessage> &, AppLanguage, const TokenHandler &,
                                   const RemainingHandler &, CancellationToken *) override
    {
        return {};
    }

private:
    QStringList m_tokens;
};

// Runs the event loop (sleeping while idle) until `done`, checked every `intervalMs`.
void waitUntil(const std::function<bool()> &done, int intervalMs = 10)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(intervalMs);
    if (!done())
        loop.exec();
}

} // namespace

// One frame while streaming: fully shown prefix, six fading characters, hidden rest.
static void BM_TypewriterFrame(benchmark::State &state)
{
    double now = 0;
    const Typewriter typewriter(longAnswer(), true, [&now] { return now; });
    const double frameTime = 2000 * Typewriter::charInterval;
    for (auto _ : state) {
        const Typewriter::Frame frame = typewriter.frame(frameTime);
        const auto tints = MarkdownText::frameTints(frame, Qt::white);
        benchmark::DoNotOptimize(tints.size());
    }
}
BENCHMARK(BM_TypewriterFrame)->Unit(benchmark::kMicrosecond);

// The whole frame as drawn: frame, colours and the wrapped layout of the shown text.
static void BM_TypewriterFrameLayout(benchmark::State &state)
{
    const Typewriter typewriter(longAnswer(), true, [] { return 0.0; });
    QFont font = QApplication::font();
    font.setPixelSize(13);
    TextBlock block(font, MarkdownText::lineSpacing);
    double now = 2000 * Typewriter::charInterval;
    for (auto _ : state) {
        now += 0.001;
        const Typewriter::Frame frame = typewriter.frame(now);
        const auto tints = MarkdownText::frameTints(frame, Qt::white);
        block.setContent(frame.text);
        benchmark::DoNotOptimize(block.heightForWidth(textWidth) + tints.size());
    }
}
BENCHMARK(BM_TypewriterFrameLayout)->Unit(benchmark::kMicrosecond);

// Formatted mode: sections, inline Markdown and the wrapped layout of every section.
static void BM_FormattedLayout(benchmark::State &state)
{
    const QString answer = longAnswer();
    for (auto _ : state) {
        MarkdownText text(answer, 13, false, Qt::white);
        benchmark::DoNotOptimize(text.heightForWidth(textWidth));
    }
}
BENCHMARK(BM_FormattedLayout)->Unit(benchmark::kMillisecond);

// Inputs that make a careless inline parser rescan the rest of the text at every
// character; the time must grow linearly with the length (compare the two sizes).
namespace {

QString repeatedTo(const QString &piece, qsizetype length)
{
    return piece.repeated(length / piece.size() + 1).left(length);
}

QString unclosedLinkTails(qsizetype length)
{
    return repeatedTo(QStringLiteral("[a]("), length);
}

QString unterminatedReferences(qsizetype length)
{
    return repeatedTo(QStringLiteral("&amp"), length);
}

QString unclosedAutolinks(qsizetype length)
{
    return repeatedTo(QStringLiteral("<a:b"), length);
}

QString proseWithAnglesAndAmpersands(qsizetype length)
{
    return repeatedTo(QStringLiteral("If a < b && c > d, see <notes> & the R&D page; x<y holds. "), length);
}

// Half the text opens images, the other half closes empty links after them.
QString imageOpenersThenLinks(qsizetype length)
{
    return repeatedTo(QStringLiteral("!["), length / 2) + repeatedTo(QStringLiteral("[](b)"), length - length / 2);
}

// Backtick runs of lengths 1, 2, 3, ...: none has a closer.
QString growingBacktickRuns(qsizetype length)
{
    QString runs;
    for (int n = 1; runs.size() < length; ++n)
        runs += QString(n, u'`') + u'a';
    return runs.left(length);
}

} // namespace

static void BM_InlineMarkdownHostile(benchmark::State &state, QString (*input)(qsizetype))
{
    const QString source = input(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(InlineMarkdown::parse(source));
}
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, unclosed_link_tails, unclosedLinkTails)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, unterminated_references, unterminatedReferences)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, unclosed_autolinks, unclosedAutolinks)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, prose_with_angles_and_ampersands, proseWithAnglesAndAmpersands)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, image_openers_then_links, imageOpenersThenLinks)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InlineMarkdownHostile, growing_backtick_runs, growingBacktickRuns)
    ->Arg(64 << 10)
    ->Arg(128 << 10)
    ->Unit(benchmark::kMillisecond);

// A conversation of 200 messages: building every row, laying out and drawing it.
static void BM_ConversationOf200Messages(benchmark::State &state)
{
    auto provider = std::make_shared<ScriptedProvider>();
    AppState appState(provider);
    provider->enqueue(ScriptedProvider::Script().token(QStringLiteral("First answer.")));
    appState.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("selection"), {}}, QPoint());
    waitUntil([&] { return appState.messages().size() == 1; });
    for (int i = 1; i < 200; ++i) {
        provider->enqueue(
            ScriptedProvider::Script().token(QStringLiteral("Answer **%1**: a few words, `code` and *more*.").arg(i)));
        appState.retry();
        waitUntil([&] { return appState.messages().size() == i + 1; });
    }
    appState.setConversationMode(true);
    for (auto _ : state) {
        ConversationView view(appState);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.grab().width());
    }
}
BENCHMARK(BM_ConversationOf200Messages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole popup on screen while 250 tokens arrive at 50 per second.
static void BM_PopupStreamingCpu(benchmark::State &state)
{
    const QString answer = longAnswer().left(1000);
    QStringList tokens;
    for (qsizetype i = 0; i < answer.size(); i += 4)
        tokens.append(answer.mid(i, 4));
    for (auto _ : state) {
        AppState appState(std::make_shared<PacedProvider>(tokens));
        PopupView popup(
            appState, [] {}, [] {}, [] {});
        popup.show();
        const double cpuStart = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        appState.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("ephemeral"), {}}, QPoint());
        waitUntil([&] { return !appState.isStreaming(); });
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpuStart;
        state.counters["stream_s"] = seconds;
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        std::printf("popup streaming %lld tokens over %.1f s: %.1f %% of one core\n", qlonglong(tokens.size()), seconds,
                    100.0 * cpu / seconds);
    }
}
BENCHMARK(BM_PopupStreamingCpu)->Unit(benchmark::kSecond)->Iterations(1);

// The popup window on screen while an answer streams in one word every 20 ms (50
// pieces per second): CPU time of the process from the first word on screen to the
// last change (the formatted text after the typewriter), the median of 10 answers.
// Target: at most 6 % of one core.
static void BM_PopupWindowTypewriterCpu(benchmark::State &state)
{
    QStringList words;
    const QString answer = longAnswer().left(600);
    qsizetype start = 0;
    for (qsizetype i = 1; i <= answer.size(); ++i) {
        if (i == answer.size() || (answer[i].isSpace() && !answer[i - 1].isSpace())) {
            words.append(answer.mid(start, i - start));
            start = i;
        }
    }
    for (auto _ : state) {
        QList<double> shares;
        for (int run = 0; run < 10; ++run) {
            AppState appState(std::make_shared<PacedProvider>(words));
            PopupWindowController controller(appState);
            double cpuStart = 0;
            QElapsedTimer wall;
            QObject::connect(&appState, &AppState::streamingTextChanged, &appState, [&] {
                if (!wall.isValid()) {
                    cpuStart = processCpuSeconds();
                    wall.start();
                }
            });
            appState.handleHotKey(std::nullopt, ExtractedText{QStringLiteral("ephemeral"), {}}, QPoint(400, 100));
            controller.show(QPoint(400, 100));
            const auto typing = [&] {
                const PopupPanel *panel = controller.panel();
                if (appState.isStreaming() || !panel)
                    return true;
                const QList<MarkdownText *> texts = panel->findChildren<MarkdownText *>();
                return std::any_of(texts.begin(), texts.end(),
                                   [](const MarkdownText *text) { return text->isTypewriterMode(); });
            };
            // Checked seldom: the check's own wake-ups count in the measurement.
            waitUntil([&] { return !typing(); }, 100);
            const double cpu = processCpuSeconds() - cpuStart;
            const double seconds = double(wall.nsecsElapsed()) / 1e9;
            shares.append(100.0 * cpu / seconds);
            controller.dismiss();
            waitUntil([&] { return !controller.panel(); });
        }
        const double median = sortedMedian(shares);
        state.counters["cpu_percent_median"] = median;
        state.counters["cpu_percent_max"] = shares.last();
        std::printf("popup window typewriter, %lld words: median %.1f %% of one core (%.1f to %.1f)\n",
                    qlonglong(words.size()), median, shares.first(), shares.last());
    }
}
BENCHMARK(BM_PopupWindowTypewriterCpu)->Unit(benchmark::kSecond)->Iterations(1);

namespace {

// A few characters fading in at the same place, drawn every frame: the least a
// typewriter frame can cost.
class FadingCharacters : public QWidget
{
public:
    using QWidget::QWidget;
    void advance()
    {
        m_alpha = (m_alpha + 15) % 256;
        update(QRect(0, 0, 60, 20));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0, 0, 0, m_alpha));
        painter.drawText(QPointF(2, 15), QStringLiteral("abcdef"));
    }

private:
    int m_alpha = 0;
};

} // namespace

// The floor under the figure above, on this machine: a translucent window of the
// popup's size whose only work is six characters repainted on every animation frame,
// measured the same way. The popup's typing costs what this costs, plus its own.
static void BM_TranslucentWindowFrameFloorCpu(benchmark::State &state)
{
    for (auto _ : state) {
        QList<double> shares;
        for (int run = 0; run < 10; ++run) {
            QWidget window;
            window.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
            window.setAttribute(Qt::WA_TranslucentBackground);
            window.setAttribute(Qt::WA_ShowWithoutActivating);
            window.setGeometry(400, 100, 400, 300);
            auto *characters = new FadingCharacters(&window);
            characters->setGeometry(14, 60, 372, 200);
            window.show();
            waitUntil([&] { return window.isVisible(); });
            FrameTicker ticker([characters] { characters->advance(); });
            const double cpuStart = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            ticker.start();
            waitUntil([&] { return wall.elapsed() >= 5000; }, 100);
            ticker.stop();
            shares.append(100.0 * (processCpuSeconds() - cpuStart) / (double(wall.nsecsElapsed()) / 1e9));
        }
        const double median = sortedMedian(shares);
        state.counters["cpu_percent_median"] = median;
        std::printf("translucent window, six characters a frame: median %.1f %% of one core (%.1f to %.1f)\n", median,
                    shares.first(), shares.last());
    }
}
BENCHMARK(BM_TranslucentWindowFrameFloorCpu)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    StringTables::install(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}

// --- A long conversation -------------------------------------------------------------
// Opening a conversation of 500 messages and appending one more: the cost the user
// waits for, so it must not grow with the rows that are out of view.

namespace {

constexpr int longConversationLength = 500;

void processEventsUntil(const std::function<bool()> &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A state holding a conversation of 500 answers of a few Markdown lines each.
std::unique_ptr<AppState> longConversation(std::shared_ptr<ScriptedProvider> provider)
{
    auto appState = std::make_unique<AppState>(provider);
    for (int i = 0; i < longConversationLength; ++i) {
        provider->enqueue(ScriptedProvider::Script().token(
            QStringLiteral("Answer **%1**: a few words, `code` and *more*.\n- one point\n- another point").arg(i)));
        if (i == 0)
            appState->handleHotKey(std::nullopt, ExtractedText{QStringLiteral("selection"), {}}, QPoint());
        else
            appState->retry();
        processEventsUntil([&] { return appState->messages().size() == i + 1 && !appState->isStreaming(); });
    }
    appState->setConversationMode(true);
    return appState;
}

} // namespace

// From nothing to the conversation view on screen, drawn.
static void BM_OpenConversationOf500Messages(benchmark::State &state)
{
    auto provider = std::make_shared<ScriptedProvider>();
    const std::unique_ptr<AppState> appState = longConversation(provider);
    if (appState->messages().size() != longConversationLength)
        state.SkipWithError("the conversation was not built");
    for (auto _ : state) {
        ConversationView view(*appState);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.grab().width());
    }
}
BENCHMARK(BM_OpenConversationOf500Messages)->Unit(benchmark::kMillisecond)->Iterations(5);

// One more message in an open conversation of 500: the view's update, its scroll to
// the new row and the drawing. The answer itself is made outside the timing.
static void BM_AppendToConversationOf500Messages(benchmark::State &state)
{
    auto provider = std::make_shared<ScriptedProvider>();
    const std::unique_ptr<AppState> appState = longConversation(provider);
    if (appState->messages().size() != longConversationLength)
        state.SkipWithError("the conversation was not built");
    ConversationView view(*appState);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        const qsizetype count = appState->messages().size();
        {
            // The view learns of the new message only when the timing runs.
            const QSignalBlocker quiet(appState.get());
            provider->enqueue(ScriptedProvider::Script().token(QStringLiteral("One **more** answer.")));
            appState->retry();
            processEventsUntil([&] { return appState->messages().size() == count + 1 && !appState->isStreaming(); });
        }
        state.ResumeTiming();
        emit appState->messagesChanged();
        processEventsUntil([&] { return view.row(appState->messages().last().id.toString(QUuid::WithoutBraces)); });
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.grab().width());
    }
}
BENCHMARK(BM_AppendToConversationOf500Messages)->Unit(benchmark::kMillisecond)->Iterations(20);
