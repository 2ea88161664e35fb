// Posting main-thread commands: 100,000 closures posted in batches of 1,000, each batch then run by the
// loop, beside a baseline that pushes the same records into a plain ring under a mutex and runs them the
// same way, interleaved batch by batch in the same run.
// Counters: "post_ns" and "plain_ns" per post (the posting loops only; the median over the batches, so
// that a batch the scheduler interrupted does not count), "ratio" (post over plain), and "allocs", the
// heap allocations of all posts after the warm-up.

#include "core/SmallFunction.h"
#include "core/thread/MainThread.h"
#include "core/thread/RecordRing.h"

#include "AllocationCount.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 1000;
constexpr int kBatches = 100;

// The shape of the main thread's queued record.
struct PlainRecord {
    System::SmallFunction<void()> closure;
    bool command = false;
    int32_t code = 0;
    std::any payload;
    std::shared_ptr<void> reply;
};

class PlainRing {
public:
    // Called as the library's post is, not folded into the loop.
    [[gnu::noinline]] void post(System::SmallFunction<void()> closure) {
        std::lock_guard lock(mutex_);
        PlainRecord& record = ring_.pushBack();
        record.closure = std::move(closure);
        record.command = false;
    }
    void runAll() {
        for (;;) {
            PlainRecord record;
            {
                std::lock_guard lock(mutex_);
                if (ring_.empty())
                    return;
                record = std::move(ring_.front());
                ring_.popFront();
            }
            record.closure();
        }
    }

private:
    std::mutex mutex_;
    System::RecordRing<PlainRecord> ring_;
};

// A closure of a usual size: an object, an index and a value (24 bytes, more than a std::function
// keeps without a heap block).
struct Sum {
    int64_t total = 0;
};

void BM_PostedMainThreadCommands(benchmark::State& state) {
    System::MainThread loop;
    PlainRing plain;
    Sum sum;
    auto postBatch = [&](int batch) {
        for (int i = 0; i < kBatch; ++i)
            System::MainThread::post([target = &sum, i, batch] { target->total += i + batch; });
    };
    auto plainBatch = [&](int batch) {
        for (int i = 0; i < kBatch; ++i)
            plain.post([target = &sum, i, batch] { target->total += i + batch; });
    };
    // Warm-up: the rings reach their length.
    postBatch(0);
    loop.processPending();
    plainBatch(0);
    plain.runAll();

    std::vector<double> postTimes;
    std::vector<double> plainTimes;
    postTimes.reserve(kBatches);
    plainTimes.reserve(kBatches);
    uint64_t allocations = 0;
    for (auto _ : state) {
        for (int batch = 0; batch < kBatches; ++batch) {
            const uint64_t before = Test::allocationCount();
            auto start = Clock::now();
            postBatch(batch);
            const auto posted = Clock::now() - start;
            allocations += Test::allocationCount() - before;
            loop.processPending();

            start = Clock::now();
            plainBatch(batch);
            const auto pushed = Clock::now() - start;
            plain.runAll();
            postTimes.push_back(std::chrono::duration<double, std::nano>(posted).count() / kBatch);
            plainTimes.push_back(std::chrono::duration<double, std::nano>(pushed).count() / kBatch);
        }
    }
    benchmark::DoNotOptimize(sum.total);
    auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    const double post = median(postTimes);
    const double plainTime = median(plainTimes);
    state.counters["post_ns"] = post;
    state.counters["plain_ns"] = plainTime;
    state.counters["ratio"] = plainTime > 0 ? post / plainTime : 0;
    state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_PostedMainThreadCommands)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
