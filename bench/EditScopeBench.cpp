// An empty edit scope (count, lock, close with nothing flagged) against a plain std::shared_mutex lock
// and unlock pair, measured in the same run, with the event service present as in the program.
// Counters: "ns" per scope, "ratio" over the baseline pair, "allocs" per scope.

#include "BenchSettings.h"
#include "core/EventService.h"
#include "core/Singleton.h"
#include "edit/EditService.h"
#include "tests/core/AllocationCount.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <shared_mutex>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 100000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EmptyEditScope(benchmark::State& state) {
    Bench::Settings settings;
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Edit::EditService>::Holder service;
    Edit::EditService& edit = *Edit::EditService::Get();
    std::shared_mutex plain;
    double scopeSeconds = 0;
    double plainSeconds = 0;
    std::uint64_t scopeAllocations = 0;
    std::int64_t scopes = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            plain.lock();
            benchmark::ClobberMemory();
            plain.unlock();
        }
        plainSeconds += secondsSince(start);

        const std::uint64_t before = Test::allocationCount();
        start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            Edit::EditScope scope = edit.beginEdit();
            benchmark::ClobberMemory();
        }
        scopeSeconds += secondsSince(start);
        scopeAllocations += Test::allocationCount() - before;
        scopes += kRounds;
    }
    state.counters["ns"] = scopeSeconds * 1e9 / static_cast<double>(scopes);
    state.counters["ratio"] = scopeSeconds / plainSeconds;
    state.counters["allocs"] = static_cast<double>(scopeAllocations) / static_cast<double>(scopes);
}
BENCHMARK(BM_EmptyEditScope)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
