// A benchmark program whose runs pass, report an error or crash, chosen with
// --benchmark_filter: what bench/run-benchmark.py must tell apart.
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_Passes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Passes)->Iterations(1);

void BM_ReportsError(benchmark::State &state)
{
    for (auto _ : state)
        state.SkipWithError("the probe's error");
}
BENCHMARK(BM_ReportsError)->Iterations(1);

void BM_Aborts(benchmark::State &state)
{
    for (auto _ : state)
        std::abort();
}
BENCHMARK(BM_Aborts)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
