// Examine, PrependWith and AppendWith chained over 1,000,000 ints, against the same work as
// a hand loop and as std::ranges views (join of the three parts, transform for the look).
// The consumer sums the elements; the examine action counts them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <ranges>
#include <span>
#include <vector>

#include "extensions/LinqExtensions.h"
#include "runtime/Enumerable.h"

namespace {

namespace Linq = ModuleRuntime::Extensions::LinqExtensions;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::IEnumerable;

constexpr int kCount = 1'000'000;
constexpr int kFirst = -1;
constexpr int kLast = -2;

// Filled on the first call with 0 to 999999 and kept until exit, so references and spans to it
// stay valid in every benchmark.
const std::vector<int>& Source() {
    static const std::vector<int> values = [] {
        std::vector<int> v(kCount);
        std::iota(v.begin(), v.end(), 0);
        return v;
    }();
    return values;
}

// Examine is outermost, so its action sees the added elements too: -1, the source, then -2, which
// makes 1,000,002 calls per pass. The action holds examined by reference, so the counter must
// outlive the chain. The auto return type keeps the concrete result type for ConcreteResult.
auto MakeChain(std::int64_t& examined) {
    return Linq::Examine(Linq::AppendWith(Linq::PrependWith(AsEnumerable(Source()), kFirst), kLast),
                         [&examined](int) { ++examined; });
}

// Both totals run on over all iterations. One pass adds 499,999,499,997 to sum, far beyond 32
// bits, hence std::int64_t. The + 2 counts the prepended and appended elements.
void Report(benchmark::State& state, std::int64_t sum, std::int64_t examined) {
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(examined);
    state.SetItemsProcessed(state.iterations() * (kCount + 2));
}

void HandLoop(benchmark::State& state) {
    const auto& source = Source();
    std::int64_t sum = 0, examined = 0;
    for (auto _ : state) {
        ++examined;
        sum += kFirst;
        for (int x : source) {
            ++examined;
            sum += x;
        }
        ++examined;
        sum += kLast;
        benchmark::ClobberMemory();
    }
    Report(state, sum, examined);
}

void StdRanges(benchmark::State& state) {
    const auto& source = Source();
    std::int64_t sum = 0, examined = 0;
    // The one-element spans below point at these two, so they need addresses and not just values.
    static constexpr int first = kFirst, last = kLast;
    for (auto _ : state) {
        // The views refer to this array instead of copying it, so it must live as long as chain;
        // both are made anew in each pass.
        std::array<std::span<const int>, 3> parts{std::span<const int>(&first, 1), std::span<const int>(source),
                                                  std::span<const int>(&last, 1)};
        auto chain = parts | std::views::join | std::views::transform([&examined](int x) {
                         ++examined;
                         return x;
                     });
        // The transform runs when an element is read, once for each here, so this loop also drives
        // the counting.
        for (int x : chain) sum += x;
        benchmark::ClobberMemory();
    }
    Report(state, sum, examined);
}

void ConcreteResult(benchmark::State& state) {
    std::int64_t sum = 0, examined = 0;
    for (auto _ : state) {
        // The chain is built inside the timed loop, so its construction is measured along with the
        // walk. auto keeps the static type MakeChain returns.
        auto chain = MakeChain(examined);
        for (int x : *chain) sum += x;
        benchmark::ClobberMemory();
    }
    Report(state, sum, examined);
}

void ThroughIEnumerable(benchmark::State& state) {
    std::int64_t sum = 0, examined = 0;
    for (auto _ : state) {
        // Same chain, but converted to a pointer to the interface, so the range-for below sees
        // only IEnumerable<int>. The difference from ConcreteResult is the cost of that.
        std::shared_ptr<IEnumerable<int>> chain = MakeChain(examined);
        for (int x : *chain) sum += x;
        benchmark::ClobberMemory();
    }
    Report(state, sum, examined);
}

// The interface enumerator driven by hand, as C# code would write it.
void ThroughIEnumerator(benchmark::State& state) {
    std::int64_t sum = 0, examined = 0;
    for (auto _ : state) {
        std::shared_ptr<IEnumerable<int>> chain = MakeChain(examined);
        // The enumerator starts before the first element: MoveNext has to return true before each
        // read of Current, and its false ends the loop. Dispose follows once the walk is over.
        auto e = chain->GetEnumerator();
        while (e->MoveNext()) sum += e->Current();
        e->Dispose();
        benchmark::ClobberMemory();
    }
    Report(state, sum, examined);
}

} // namespace

BENCHMARK(HandLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(StdRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(ConcreteResult)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughIEnumerable)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughIEnumerator)->Unit(benchmark::kMillisecond);
