// Delegate calls, identity checks and invocation lists beside std::function, the type a user
// would otherwise pick. The peer's list does what MulticastDelegate does, with the same
// shared snapshot (an invocation copies a pointer, not the vector) and removal from the back,
// but it finds a handler by a token, as std::function has no identity.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/Delegate.h"

namespace {

struct Handler {
    int total = 0;
    void On(int x) { total += x; }
};

using D = System::Delegate<void(int)>;

// std::function handlers under tokens, copy on write, invoked over a snapshot.
class FunctionList {
public:
    void Add(std::uint64_t token, std::function<void(int)> f) { Mutable().emplace_back(token, std::move(f)); }
    void Remove(std::uint64_t token) {
        if (!_list) return;
        for (std::size_t i = _list->size(); i-- > 0;) {
            if ((*_list)[i].first == token) {
                auto& list = Mutable();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    void operator()(int x) const {
        auto snapshot = _list;
        if (!snapshot) return;
        for (const auto& entry : *snapshot) entry.second(x);
    }

private:
    using List = std::vector<std::pair<std::uint64_t, std::function<void(int)>>>;
    List& Mutable() {
        if (!_list) _list = std::make_shared<List>();
        else if (_list.use_count() > 1) _list = std::make_shared<List>(*_list);
        return *_list;
    }
    std::shared_ptr<List> _list;
};

std::function<void(int)> Bound(Handler& h) {
    return [&h](int x) { h.On(x); };
}

void BM_DelegateMemberCall(benchmark::State& state) {
    Handler h;
    D d(&h, &Handler::On);
    for (auto _ : state) d(1);
    benchmark::DoNotOptimize(h.total);
}
BENCHMARK(BM_DelegateMemberCall);

void BM_StdFunctionMemberCall(benchmark::State& state) {
    Handler h;
    std::function<void(int)> f = Bound(h);
    for (auto _ : state) f(1);
    benchmark::DoNotOptimize(h.total);
}
BENCHMARK(BM_StdFunctionMemberCall);

void BM_DelegateMemberConstruct(benchmark::State& state) {
    Handler h;
    for (auto _ : state) {
        D d(&h, &Handler::On);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DelegateMemberConstruct);

void BM_StdFunctionConstruct(benchmark::State& state) {
    Handler h;
    for (auto _ : state) {
        std::function<void(int)> f = Bound(h);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_StdFunctionConstruct);

// A lambda using `this`-like state: kept in place, no allocation.
void BM_DelegateLambdaConstruct(benchmark::State& state) {
    Handler h;
    for (auto _ : state) {
        D d([&h](int x) { h.On(x); });
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DelegateLambdaConstruct);

// Unsubscribing: which handler leaves. Each case keeps the list as it was, so every
// iteration removes at the same place:
//   last  - the last handler leaves and joins again at the end;
//   first - the handlers leave in turn, each joining again at the end, so the one leaving
//           is always at the front (found last by the search from the back, then the whole
//           list shifts);
//   miss  - a handler that is not in the list: the whole list is searched.
enum Where : int { Last, First, Miss };

void BM_MulticastRemove(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto where = static_cast<Where>(state.range(1));
    std::vector<Handler> handlers(n + 1);
    std::vector<D> delegates;
    for (auto& h : handlers) delegates.emplace_back(&h, &Handler::On);
    System::MulticastDelegate<void(int)> m;
    for (std::size_t i = 0; i < n; ++i) m += delegates[i];
    std::size_t turn = 0;
    for (auto _ : state) {
        switch (where) {
        case Last:
            m -= delegates[n - 1];
            m += delegates[n - 1];
            break;
        case First:
            m -= delegates[turn];
            m += delegates[turn];
            turn = turn + 1 == n ? 0 : turn + 1;
            break;
        case Miss: m -= delegates[n]; break;
        }
    }
    if (m.Count() != static_cast<int>(n)) state.SkipWithError("the list changed");
}
BENCHMARK(BM_MulticastRemove)->ArgsProduct({{8, 64}, {Last, First, Miss}});

void BM_FunctionListRemove(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto where = static_cast<Where>(state.range(1));
    std::vector<Handler> handlers(n);
    std::vector<std::function<void(int)>> functions;
    for (auto& h : handlers) functions.push_back(Bound(h));
    FunctionList list;
    for (std::size_t i = 0; i < n; ++i) list.Add(i, functions[i]);
    std::size_t turn = 0;
    for (auto _ : state) {
        switch (where) {
        case Last:
            list.Remove(n - 1);
            list.Add(n - 1, functions[n - 1]);
            break;
        case First:
            list.Remove(turn);
            list.Add(turn, functions[turn]);
            turn = turn + 1 == n ? 0 : turn + 1;
            break;
        case Miss: list.Remove(n); break;
        }
    }
}
BENCHMARK(BM_FunctionListRemove)->ArgsProduct({{8, 64}, {Last, First, Miss}});

void BM_MulticastInvoke(benchmark::State& state) {
    std::vector<Handler> handlers(static_cast<std::size_t>(state.range(0)));
    System::MulticastDelegate<void(int)> m;
    for (auto& h : handlers) m += D(&h, &Handler::On);
    for (auto _ : state) m(1);
    benchmark::DoNotOptimize(handlers.back().total);
}
BENCHMARK(BM_MulticastInvoke)->Arg(8)->Arg(64);

void BM_FunctionListInvoke(benchmark::State& state) {
    std::vector<Handler> handlers(static_cast<std::size_t>(state.range(0)));
    FunctionList list;
    for (std::size_t i = 0; i < handlers.size(); ++i) list.Add(i, Bound(handlers[i]));
    for (auto _ : state) list(1);
    benchmark::DoNotOptimize(handlers.back().total);
}
BENCHMARK(BM_FunctionListInvoke)->Arg(8)->Arg(64);

} // namespace
