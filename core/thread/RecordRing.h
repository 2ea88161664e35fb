#pragma once

// A first-in-first-out ring of pooled records: the slots are made once and reused, so once the ring
// has reached the queue's steady length neither a push nor a pop allocates. It grows (doubling, from
// 16) when full and never shrinks. A popped slot keeps whatever its record still holds until the slot
// is pushed again: the owner moves the record out before popping.
//
// Threads: none of its own; the owner guards it (the worker's and the main thread's queue locks).

#include <cstddef>
#include <utility>
#include <vector>

namespace System {

template <class Record> class RecordRing {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return slots_.size(); }

    // The record `position` places behind the front.
    Record& operator[](std::size_t position) { return slots_[(head_ + position) & (slots_.size() - 1)]; }
    Record& front() { return (*this)[0]; }

    // Room for `count` records without growing: for an owner that knows its longest queue before it
    // fills, so that the first long queue does not grow the ring in flight.
    void reserve(std::size_t count) {
        std::size_t slots = slots_.empty() ? 16 : slots_.size();
        while (slots < count)
            slots *= 2;
        if (slots != slots_.size())
            regrow(slots);
    }
    // The slot behind the last record, now part of the ring.
    Record& pushBack() {
        if (count_ == slots_.size())
            regrow(slots_.empty() ? 16 : slots_.size() * 2);
        ++count_;
        return (*this)[count_ - 1];
    }
    void popFront() {
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
    }
    // Keeps the records for which `keep` is true, in their order; the others go to the back, beyond
    // the ring, for `removed` to take what they hold. Returns how many went.
    template <class Keep, class Removed> std::size_t removeIf(Keep&& keep, Removed&& removed) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            Record& record = (*this)[i];
            if (!keep(record)) {
                removed(record);
                continue;
            }
            if (kept != i)
                std::swap((*this)[kept], record);
            ++kept;
        }
        const std::size_t gone = count_ - kept;
        count_ = kept;
        return gone;
    }
    // Every slot, the ring left empty and without slots: for an owner that drops its records outside
    // its lock. Only the first size() records from the front were in the ring.
    std::vector<Record> release() {
        std::vector<Record> slots;
        slots.swap(slots_);
        head_ = count_ = 0;
        return slots;
    }

private:
    // `slots` is a power of two, at least count_.
    void regrow(std::size_t slots) {
        std::vector<Record> grown(slots);
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = std::move((*this)[i]);
        slots_.swap(grown);
        head_ = 0;
    }

    std::vector<Record> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace System
