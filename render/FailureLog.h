#pragma once

// What a render worker says about objects that fail while it goes on without them.
//
// A broken object usually fails on every frame it is alive, so a line per failure would bury the
// log. Failures are grouped into runs: a run belongs to one place (the stage that failed), one object
// and one scene, and holds the frames it failed at, each within kRunGap frames of the run so far
// (playback that skips frames, a preview scrubbed back and forth stay one run). The start of a run
// gives one ERROR line with the exception's text; a success of the same place and object at a frame
// within the run or next to it ends the run with one INFO line. A run that fails again near its frames
// starts again, so that a fix followed by a new fault is seen, but an object that fails on and off at
// the same frames gets at most kLinesPerRun lines there. A scene rendered at two distant times at once
// keeps a run for each.
//
// Room for kRuns runs, made up front. A new run takes a free slot, else that of the run that ended
// longest ago, else that of a failing run untouched for kStale failures (an object deleted while it
// failed). When every slot holds a live failing run, further new runs are counted but not told apart,
// with one line saying so. Nothing is allocated but the log lines themselves, and a success costs one
// atomic read while no run is failing.
//
// The exception factories' own records of a step run here wait for its end: a failure that starts a
// run logs them just ahead of its line, a failure the log does not tell about drops them with it, and
// a step that returns logs what it made on the way.
//
// Threads: any; a render worker's frame and object threads share one log.

#include "core/log/Exception.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

namespace Render {

class FailureLog {
public:
    static constexpr int32_t kRunGap = 30;
    static constexpr std::size_t kRuns = 128;
    static constexpr uint64_t kStale = 4 * kRuns;
    static constexpr uint32_t kLinesPerRun = 4;

    // Where a failure or success happened. `place` is a static text (the log place, also part of the
    // run's identity); `object` is only compared, never read, and is null for a frame's own work.
    struct Where {
        const char* place;
        const void* object;
        int32_t scene;
        int32_t layer;
        int32_t frame;
    };

    // Runs `step`: a return counts as a success, a standard exception as a failure, which is recorded
    // and not thrown on. True when the step returned.
    template <class Step> bool run(const Where& where, Step&& step) {
        System::Exception::RecordScope records;
        try {
            step();
        } catch (const std::exception& exception) {
            failed(where, exception, &records);
            return false;
        }
        records.release();
        succeeded(where);
        return true;
    }

    // `records`, when given, holds the factories' records of the failure.
    void failed(const Where& where, const std::exception& exception,
                System::Exception::RecordScope* records = nullptr);
    void succeeded(const Where& where) {
        if (failing_.load(std::memory_order_acquire) != 0)
            close(where);
    }

    // Failures seen since the worker started.
    uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

private:
    struct Run {
        const char* place = nullptr;
        const void* object = nullptr;
        int32_t scene = 0;
        int32_t first = 0;
        int32_t last = 0;
        uint64_t count = 0;
        uint64_t touched = 0;
        uint32_t lines = 0;
        // In use at all, and failing now (a used run that is not failing waits for a new fault).
        bool used = false;
        bool failing = false;
    };
    static bool near(const Run& run, int32_t frame);
    static bool same(const Run& run, const Where& where) {
        return run.used && run.place == where.place && run.object == where.object &&
               run.scene == where.scene && near(run, where.frame);
    }
    void close(const Where& where);
    // The slot for a new run, or null when all hold live failing runs.
    Run* freeSlot();

    std::mutex mutex_;
    std::array<Run, kRuns> runs_{};
    uint64_t clock_ = 0;
    // New runs went unlogged for want of room, and that was said.
    bool crowded_ = false;
    std::atomic<uint32_t> failing_{0};
    std::atomic<uint64_t> failures_{0};
};

} // namespace Render
