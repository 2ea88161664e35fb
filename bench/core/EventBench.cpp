// Hand-off latencies between threads: from a post to the task running on a worker, and the round trip
// of an event task (main thread -> event worker -> event command back on the main thread). Each is
// measured beside a baseline doing the same hand-off with a plain mutex, condition variable and
// thread in the same run. Counters: median and 99th percentile in microseconds, and "ratio", the
// median over the baseline's median.

#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "core/app/Singleton.h"
#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"

#include "AllocationCount.h"
#include "Latencies.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using Bench::Latencies;

// The baseline: a thread taking closures from a queue guarded by a mutex and a condition variable.
class PlainWorker {
public:
    PlainWorker()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                  if (queue_.empty())
                      return;
                  std::function<void()> task = std::move(queue_.front());
                  queue_.pop_front();
                  lock.unlock();
                  task();
                  lock.lock();
              }
          }) {}
    ~PlainWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// A one-shot signal for the baseline's way back.
class PlainSignal {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        done_.notify_one();
    }
    void waitAndReset() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return set_; });
        set_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool set_ = false;
};

void BM_WorkerPostToRun(benchmark::State& state) {
    Worker::WorkerThread worker("BenchWorker");
    Sync::Event done;
    PlainWorker plain;
    PlainSignal plainDone;
    Latencies measured;
    Latencies baseline;
    Clock::time_point ran;
    // Two pointers: the task is held inside the Task, so the post allocates nothing.
    auto task = [&ran, &done] {
        ran = Clock::now();
        done.set();
    };
    for (int i = 0; i < 64; ++i) {
        worker.postTask(0, task);
        done.wait();
        done.reset();
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        auto posted = Clock::now();
        worker.postTask(0, task);
        done.wait();
        done.reset();
        allocations += Test::allocationCount() - before;
        measured.add(ran - posted);

        posted = Clock::now();
        plain.post([&] {
            ran = Clock::now();
            plainDone.set();
        });
        plainDone.waitAndReset();
        baseline.add(ran - posted);
    }
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_post"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_WorkerPostToRun)->Iterations(100000)->UseRealTime();

void BM_EventCommandRoundTrip(benchmark::State& state) {
    System::MainThread mainThread;
    System::Singleton<Event::EventService>::Holder holder;
    Event::EventService& service = *Event::EventService::Get();
    struct Listener : Event::EventInstance {
        using Event::EventInstance::addListener;
    } listener;
    Clock::time_point delivered;
    bool arrived = false;
    listener.addListener(service.waveformUpdate, [&] {
        delivered = Clock::now();
        arrived = true;
    });

    PlainWorker plain;
    PlainSignal plainBack;
    Latencies measured;
    Latencies baseline;
    for (auto _ : state) {
        arrived = false;
        auto posted = Clock::now();
        service.postEventTask(Event::EventCommandType::WaveformUpdate, [] {});
        while (!arrived)
            mainThread.dispatch(-1);
        measured.add(delivered - posted);

        posted = Clock::now();
        plain.post([&] { plainBack.set(); });
        plainBack.waitAndReset();
        baseline.add(Clock::now() - posted);
    }
    Bench::report(state, measured, baseline);
}
BENCHMARK(BM_EventCommandRoundTrip)->Iterations(20000)->UseRealTime();

} // namespace
