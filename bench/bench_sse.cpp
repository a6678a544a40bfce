// Speed of the chat answer path: reading the event stream, handing pieces to the main
// thread, splitting the answer, and stopping an idle transfer.
//
// Targets: parsing + dispatch >= 100 MB/s on one core; token-to-callback at one token
// per millisecond p99 < 1 ms and max < 10 ms on an idle machine; cancellation of an
// idle transfer < 100 ms. The paced cases report the CPU time the host took from this
// machine during the run (steal_ms), and BM_SocketPairFloor_Paced1ms the tail of the
// same pacing without any of our code, so a stall of the machine is told from ours.
#include "Infrastructure/HttpClient.h"
#include "Services/AuthManager.h"
#include "Services/ChatStreamEvent.h"
#include "Services/ClaudeProvider.h"
#include "Services/KeychainHelper.h"
#include "Services/ResponseParser.h"
#include "Services/SseLineReader.h"
#include "devbackend/FakeBackend.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// What the chat function sends: an event line, a data line and a blank line per piece.
std::string sampleStream(size_t bytes)
{
    const char *words[] = {"The", " quick", " brown", " fox", " jumps", " over", " the", " lazy", " dog."};
    std::string body;
    for (size_t i = 0; body.size() < bytes; ++i)
        body += "event: content_block_delta\n" + FakeBackend::sseDelta(words[i % 9]);
    return body + FakeBackend::sseDone();
}

// Line splitting and event decoding, each piece handed to a callback, as the client
// does with the pieces libcurl delivers (16 KB at most).
void BM_SseParseAndDispatch(benchmark::State &state)
{
    const std::string body = sampleStream(4 << 20);
    size_t pieces = 0;
    const std::function<void(const QString &)> dispatch = [&](const QString &) { ++pieces; };
    for (auto _ : state) {
        SseLineReader reader;
        QString answer;
        const auto onLine = [&](std::string_view line) {
            const ChatStreamEvent event = ChatStreamEvent::fromLine(line);
            if (event.kind == ChatStreamEvent::Kind::Delta) {
                answer += event.text;
                dispatch(event.text);
            }
            return event.kind != ChatStreamEvent::Kind::Done;
        };
        const auto onOverlong = [](std::string_view) { return false; };
        for (size_t at = 0; at < body.size(); at += 16384)
            reader.feed(body.data() + at, std::min<size_t>(16384, body.size() - at), onLine, onOverlong);
        reader.finish(onLine, onOverlong);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["pieces"] = double(pieces) / double(state.iterations());
}
BENCHMARK(BM_SseParseAndDispatch)->Unit(benchmark::kMillisecond);

void BM_SseLineSplitOnly(benchmark::State &state)
{
    const std::string body = sampleStream(4 << 20);
    for (auto _ : state) {
        SseLineReader reader;
        size_t lines = 0;
        const auto onLine = [&](std::string_view) { return ++lines, true; };
        const auto onOverlong = [](std::string_view) { return true; };
        for (size_t at = 0; at < body.size(); at += 16384)
            reader.feed(body.data() + at, std::min<size_t>(16384, body.size() - at), onLine, onOverlong);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_SseLineSplitOnly)->Unit(benchmark::kMillisecond);

void BM_ResponseParserParse20k(benchmark::State &state)
{
    QString answer;
    while (answer.size() < 20000)
        answer += QStringLiteral("A sentence of the answer, with some words in it. ");
    answer.insert(300, QStringLiteral("\n\n"));
    answer.truncate(20000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ResponseParser::parse(answer));
}
BENCHMARK(BM_ResponseParserParse20k)->Unit(benchmark::kMicrosecond);

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Tokens "0", "1", ... `spacingMs` apart, each stamped with the moment the server
// writes it.
struct PacedTokens
{
    std::shared_ptr<std::vector<std::atomic<int64_t>>> sent;
    FakeReply reply;

    PacedTokens(int count, int spacingMs)
        : sent(std::make_shared<std::vector<std::atomic<int64_t>>>(size_t(count) + 1))
    {
        for (int i = 0; i < count; ++i)
            reply.chunks.push_back(FakeBackend::sseDelta(std::to_string(i)));
        reply.chunks.push_back(FakeBackend::sseDone());
        reply.delayBetweenChunksMs = spacingMs;
        reply.onChunkSent = [stamps = sent](size_t index) {
            (*stamps)[index] = Clock::now().time_since_epoch().count();
        };
    }

    // Milliseconds since token `piece` was written.
    double ageMs(const QString &piece) const
    {
        return double(Clock::now().time_since_epoch().count() - (*sent)[size_t(piece.toInt())]) / 1e6;
    }
};

HttpRequest requestTo(const FakeBackend &backend, const char *path)
{
    HttpRequest request;
    request.url = backend.baseUrlQ() + QLatin1String(path);
    return request;
}

// Milliseconds of CPU time all processors of this machine waited for the host
// (/proc/stat's "steal" column) since construction.
class StolenTime
{
public:
    StolenTime()
        : m_start(read())
    {
    }
    double ms() const { return double(read() - m_start) * 1000.0 / double(sysconf(_SC_CLK_TCK)); }

private:
    static long long read()
    {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        long long fields[8] = {};
        stat >> cpu;
        for (long long &field : fields)
            stat >> field;
        return fields[7];
    }
    long long m_start;
};

void reportLatencies(benchmark::State &state, const std::vector<double> &latenciesMs, const StolenTime &stolen)
{
    state.counters["steal_ms"] = stolen.ms();
    state.counters["tokens"] = double(latenciesMs.size());
    // The first token shows a stall at the start of the stream (a reply held back
    // for the client's delayed acknowledgement) that the percentiles would hide.
    state.counters["first_ms"] = latenciesMs.empty() ? 0.0 : latenciesMs.front();
    state.counters["p50_ms"] = percentile(latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile(latenciesMs, 0.99);
    state.counters["max_ms"] = percentile(latenciesMs, 1.0);
    state.counters["over_10ms"] =
        double(std::count_if(latenciesMs.begin(), latenciesMs.end(), [](double ms) { return ms > 10.0; }));
}

// From the moment the fake backend writes a token to the moment its callback runs on
// the main thread, through TLS, libcurl, the line reader and the main queue.
void tokenLatency(benchmark::State &state, int count, int spacingMs)
{
    FakeBackend backend;
    backend.exportEnvironment();
    KeychainHelper::remove(QStringLiteral("session"));
    AuthManager auth(backend.baseUrlQ(), QStringLiteral("anon-key"), QStringLiteral("example.test"));
    ClaudeProvider provider(backend.baseUrlQ() + QStringLiteral("/functions/v1/chat"), auth);
    auth.getValidToken(); // sign up outside the measurement

    const StolenTime stolen;
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        const PacedTokens tokens(count, spacingMs);
        backend.enqueue("/functions/v1/chat", tokens.reply);

        std::vector<double> run;
        run.reserve(size_t(count));
        const auto onToken = [&](const QString &piece) { run.push_back(tokens.ageMs(piece)); };
        QEventLoop loop;
        std::atomic<bool> finished{false};
        QThreadPool::globalInstance()->start([&] {
            try {
                provider.explainStream(QStringLiteral("x"), {}, AppLanguage::English, onToken, {}, nullptr);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "stream failed: %s\n", error.what());
            }
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    finished = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        if (!finished)
            loop.exec();
        latenciesMs.insert(latenciesMs.end(), run.begin(), run.end());
    }
    reportLatencies(state, latenciesMs, stolen);
}

void BM_TokenToMainThreadLatency_BackToBack(benchmark::State &state)
{
    tokenLatency(state, 10000, 0);
}
BENCHMARK(BM_TokenToMainThreadLatency_BackToBack)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TokenToMainThreadLatency_Paced1ms(benchmark::State &state)
{
    tokenLatency(state, 10000, 1);
}
BENCHMARK(BM_TokenToMainThreadLatency_Paced1ms)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same stream read on the calling thread, without the main queue: tells a stall of
// the network path from one of the hand-over to the main thread.
void BM_TokenToReaderLatency_Paced1ms(benchmark::State &state)
{
    FakeBackend backend;
    backend.exportEnvironment();
    const HttpRequest request = requestTo(backend, "/stream");
    const StolenTime stolen;
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        const PacedTokens tokens(10000, 1);
        backend.enqueue("/stream", tokens.reply);
        SseLineReader reader;
        const auto onLine = [&](std::string_view line) {
            const ChatStreamEvent event = ChatStreamEvent::fromLine(line);
            if (event.kind == ChatStreamEvent::Kind::Delta)
                latenciesMs.push_back(tokens.ageMs(event.text));
            return event.kind != ChatStreamEvent::Kind::Done;
        };
        const auto onOverlong = [](std::string_view) { return false; };
        HttpClient::stream(
            request, [](long, const HttpHeaders &) { return true; },
            [&](const char *data, size_t size) { return reader.feed(data, size, onLine, onOverlong); });
    }
    reportLatencies(state, latenciesMs, stolen);
}
BENCHMARK(BM_TokenToReaderLatency_Paced1ms)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same pacing between two plain threads over a socket pair: no TLS, libcurl, Qt or
// line reader. Its tail is what the scheduler alone costs on this machine.
void BM_SocketPairFloor_Paced1ms(benchmark::State &state)
{
    constexpr int count = 10000;
    const StolenTime stolen;
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            state.SkipWithError("socketpair failed");
            return;
        }
        std::vector<std::atomic<int64_t>> sent(count);
        std::thread writer([&] {
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sent[size_t(i)] = Clock::now().time_since_epoch().count();
                const char token = 't';
                if (write(ends[0], &token, 1) != 1)
                    break;
            }
            close(ends[0]);
        });
        char tokens[64];
        size_t received = 0;
        for (ssize_t got; (got = read(ends[1], tokens, sizeof tokens)) > 0;) {
            const int64_t now = Clock::now().time_since_epoch().count();
            for (ssize_t k = 0; k < got; ++k)
                latenciesMs.push_back(double(now - sent[received++]) / 1e6);
        }
        writer.join();
        close(ends[1]);
    }
    reportLatencies(state, latenciesMs, stolen);
}
BENCHMARK(BM_SocketPairFloor_Paced1ms)->Iterations(1)->Unit(benchmark::kMillisecond);

// From cancel() on another thread to the blocked transfer having thrown.
void BM_CancelIdleTransfer(benchmark::State &state)
{
    FakeBackend backend;
    backend.exportEnvironment();
    const HttpRequest request = requestTo(backend, "/stall");
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        FakeReply stall;
        stall.delayBeforeMs = 400; // frees the server's thread soon after
        backend.enqueue("/stall", stall);
        CancellationToken token;
        std::atomic<int64_t> cancelledAt{0};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancelledAt = Clock::now().time_since_epoch().count();
            token.cancel();
        });
        try {
            HttpClient::send(request, &token);
        } catch (const CancelledError &) {
        }
        const double ms = double(Clock::now().time_since_epoch().count() - cancelledAt) / 1e6;
        canceller.join();
        latenciesMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p50_ms"] = percentile(latenciesMs, 0.50);
    state.counters["max_ms"] = percentile(latenciesMs, 1.0);
}
BENCHMARK(BM_CancelIdleTransfer)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    static TestEnvironment environment; // settings in a temporary folder
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
