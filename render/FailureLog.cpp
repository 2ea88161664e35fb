/*
 * Decides under one mutex which failures and successes reach the log. failed() finds the matching
 * run or claims a slot through freeSlot(), and close() ends the runs a success matches. clock_
 * steps with each failure and each ended run, which gives slots their age. failing_ must equal the
 * number of runs marked failing, because succeeded() reads it without the lock to skip close().
 */
#include "render/FailureLog.h"

#include "core/log/Log.h"

#include <algorithm>
#include <utility>

namespace Render {

bool FailureLog::near(const Run& run, int32_t frame) {
    // Widened to 64 bits so that the gap cannot overflow at the ends of int32. A run at frames 100
    // to 120 takes in 70 to 150.
    const int64_t f = frame;
    return f >= static_cast<int64_t>(run.first) - kRunGap && f <= static_cast<int64_t>(run.last) + kRunGap;
}

FailureLog::Run* FailureLog::freeSlot() {
    Run* ended = nullptr;
    Run* stale = nullptr;
    for (Run& run : runs_) {
        if (!run.used)
            return &run;
        // A reference to the pointer, so one comparison serves both searches for the oldest.
        Run*& oldest = run.failing ? stale : ended;
        if (oldest == nullptr || run.touched < oldest->touched)
            oldest = &run;
    }
    if (ended != nullptr)
        return ended;
    // kStale is 4 × 128 = 512: at clock 1000 a run touched at 400 gives way, one touched at 488
    // does not.
    if (stale != nullptr && clock_ - stale->touched > kStale)
        return stale;
    return nullptr;
}

void FailureLog::failed(const Where& where, const std::exception& exception,
                        System::Exception::RecordScope* records) {
    failures_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // Told: its records go just ahead of the line. Untold: they go with it, else every frame writes them.
    struct Held {
        System::Exception::RecordScope* records;
        // Runs on each way out, so the early returns below need no drop of their own.
        ~Held() {
            if (records != nullptr)
                records->drop();
        }
        void tell() const {
            if (records != nullptr)
                records->release();
        }
    } held{records};
    ++clock_;
    Run* run = nullptr;
    for (Run& candidate : runs_) {
        if (same(candidate, where)) {
            run = &candidate;
            break;
        }
    }
    if (run == nullptr) {
        run = freeSlot();
        if (run == nullptr) {
            // Said once; close() clears the flag when a run ends and its slot can be reused.
            if (!std::exchange(crowded_, true)) {
                held.tell();
                System::Log::error(where.place,
                                   "more objects fail at once than the log tells apart; new ones go "
                                   "unlogged until some work again.");
            }
            return;
        }
        // The slot of a stale run is still counted, and failing_ would never return to zero
        // without this.
        if (run->failing)
            failing_.fetch_sub(1, std::memory_order_release);
        *run = {where.place, where.object, where.scene, where.frame, where.frame, 0, 0, 0, true, false};
    }
    run->touched = clock_;
    if (run->failing) {
        run->first = std::min(run->first, where.frame);
        run->last = std::max(run->last, where.frame);
        ++run->count;
        return;
    }
    // Failing again after a success: a new stretch of frames.
    run->first = run->last = where.frame;
    run->count = 1;
    run->failing = true;
    failing_.fetch_add(1, std::memory_order_release);
    // A new run arrives here with no lines yet. With four lines, two failures and two recoveries
    // are told.
    if (run->lines < kLinesPerRun) {
        ++run->lines;
        held.tell();
        System::Log::error(where.place, "object failed. scene=%d layer=%d frame=%d\n%s", where.scene,
                           where.layer, where.frame, exception.what());
    }
}

void FailureLog::close(const Where& where) {
    std::lock_guard lock(mutex_);
    // No break after a match: one success can end two runs whose frame ranges both reach it.
    for (Run& run : runs_) {
        if (!run.failing || !same(run, where))
            continue;
        run.failing = false;
        run.touched = ++clock_;
        crowded_ = false;
        failing_.fetch_sub(1, std::memory_order_release);
        if (run.lines >= kLinesPerRun)
            continue;
        ++run.lines;
        System::Log::info(
            where.place,
            "object works again. scene=%d layer=%d frame=%d after %llu failures at frames %d to %d%s",
            where.scene, where.layer, where.frame, static_cast<unsigned long long>(run.count), run.first,
            run.last,
            run.lines == kLinesPerRun ? "; it fails on and off here, later changes go unlogged" : "");
    }
}

} // namespace Render
