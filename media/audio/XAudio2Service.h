#pragma once

// The preview's sound output: one engine (SDL's audio subsystem, started on the first createPlayer),
// one mastering voice (the opened output device) and one source voice that plays blocks of interleaved
// stereo 32-bit float samples at the stream's rate, converted to the device's rate when they differ.
// The service keeps every submitted block until the voice has finished with it, then frees it or, with
// a recycler installed, hands it back to its maker (the movie player's pool).
//
// The engine starts only on first use, so the editor runs silently when there is no audio device; a
// failed createPlayer is logged and leaves no voice, and then play, stop, setVolume and submitBuffer
// do nothing (submitBuffer drops the block).
//
// Threads: every call comes from the main thread; the device's own thread reads the voice's blocks
// under the voice's lock and counts what it took in atomics that any thread may read.
// Ownership: the service owns the queued blocks.

#include "core/Buffer.h"
#include "core/app/Singleton.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Media {

class XAudio2Service : public System::SingletonAccess<XAudio2Service> {
public:
    // At most this many blocks wait in the voice; one more is refused by submitBuffer.
    static constexpr std::size_t kMaxQueuedBuffers = 64;

    XAudio2Service();
    ~XAudio2Service();
    XAudio2Service(const XAudio2Service&) = delete;
    XAudio2Service& operator=(const XAudio2Service&) = delete;

    // Makes sure the engine, the device and a source voice at `sampleRate` exist; an existing voice only
    // changes its rate. Never throws: a failure logs "audio player initialize failed." and leaves no voice.
    void createPlayer(uint32_t sampleRate);
    // stop, clearBuffer, then closes the voice and the device; the engine stays.
    void destroyPlayer();

    void play();
    void stop();
    // Where the sound belongs on the steady clock: the first callback after the next play leads in
    // with silence until the first queued frame's time, or, when that time has passed, plays it at
    // once; getFirstFrameTime then says when it plays. 0 (the default, and after clearBuffer) starts
    // with the first queued frame at once.
    void setStartTime(int64_t steadyNanoseconds);
    // percent is clamped to 0..100.
    void setVolume(int32_t percent);
    // Queues a block of interleaved stereo floats; its size() is the byte count to play.
    void submitBuffer(System::AlignedBuffer block);
    // Frees the blocks the voice has finished, oldest first.
    void releasePlayedBuffers();
    // Drops every queued block. Callers stop the voice first.
    void clearBuffer();
    // Where finished and dropped blocks go instead of being freed; empty frees them. Main thread.
    std::function<void(System::AlignedBuffer&& block)> recycle;

    bool hasVoice() const;
    bool isPlaying() const { return playing_; }
    // Blocks held by the service, and their bytes.
    std::size_t getQueueCount() const { return heldCount_; }
    uint32_t getQueuedBytes() const { return queuedBytes_; }
    // Blocks the voice has not finished yet (0 without a voice): an empty voice while playing is an underrun.
    std::size_t getVoiceBuffersQueued() const;
    uint32_t getSampleRate() const { return sampleRate_; }
    // The rate the device plays at (0 without a device).
    uint32_t getDeviceSampleRate() const;
    // The device's pace, kept by its callback (0 without a device; a new device starts again at 0):
    // sample frames of the voice taken from the blocks, frames handed to the device, the steady-clock
    // time of the last callback in nanoseconds, and the frames of one device period.
    uint64_t getFramesTaken() const;
    uint64_t getDeviceFrames() const;
    int64_t getLastCallbackTime() const;
    uint32_t getDevicePeriodFrames() const;
    // The frames taken and the time of one callback, read together.
    struct DevicePosition {
        uint64_t framesTaken = 0;
        int64_t callbackTime = 0;
    };
    DevicePosition getDevicePosition() const;
    // The steady-clock time the first frame after setStartTime plays at; 0 until its callback came.
    int64_t getFirstFrameTime() const;

private:
    void initialize();
    void destroyVoices();
    // Frees or recycles the oldest held block.
    void dropOldest();

    // The held blocks, oldest at heldHead_.
    std::array<System::AlignedBuffer, kMaxQueuedBuffers> held_;
    std::size_t heldHead_ = 0;
    std::size_t heldCount_ = 0;
    uint32_t queuedBytes_ = 0;
    bool playing_ = false;
    bool engine_ = false;
    struct Device;
    std::unique_ptr<Device> master_;
    bool source_ = false;
    uint32_t sampleRate_ = 0;
};

} // namespace Media
