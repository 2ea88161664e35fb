#pragma once

// Object sample buffers that go back to a pool when dropped, so that a render allocates none once its
// buffers have grown to the frame's length.
//
// Threads: take and give back from any thread. Ownership: a buffer taken from a pool must be dropped
// before the pool goes; a buffer made without a pool is simply deleted.

#include "media/audio/AudioBuffer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Media {

class AudioBufferPool;

// Deletes the buffer, or hands it back to the pool it came from.
struct AudioBufferReturn {
    AudioBufferPool* pool = nullptr;
    void operator()(AudioBuffer* buffer) const noexcept;
};

using AudioBufferPtr = std::unique_ptr<AudioBuffer, AudioBufferReturn>;

// A buffer of its own, outside any pool.
inline AudioBufferPtr makeAudioBuffer() {
    return AudioBufferPtr(new AudioBuffer());
}

class AudioBufferPool {
public:
    AudioBufferPool() = default;
    AudioBufferPool(const AudioBufferPool&) = delete;
    AudioBufferPool& operator=(const AudioBufferPool&) = delete;

    // A buffer of `length` samples in `channels` channels; the samples are undefined until written.
    AudioBufferPtr take(uint32_t length, int32_t channels) {
        AudioBuffer* buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (free_.empty()) {
                all_.push_back(std::make_unique<AudioBuffer>());
                free_.reserve(all_.size());
                buffer = all_.back().get();
            } else {
                buffer = free_.back();
                free_.pop_back();
            }
        }
        AudioBufferPtr out(buffer, AudioBufferReturn{this});
        out->allocate(length, channels);
        return out;
    }
    void giveBack(AudioBuffer* buffer) noexcept {
        std::lock_guard lock(mutex_);
        free_.push_back(buffer);
    }
    // Buffers made so far (all of them kept).
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return all_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<AudioBuffer>> all_;
    std::vector<AudioBuffer*> free_;
};

inline void AudioBufferReturn::operator()(AudioBuffer* buffer) const noexcept {
    if (pool != nullptr)
        pool->giveBack(buffer);
    else
        delete buffer;
}

} // namespace Media
