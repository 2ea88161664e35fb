#include "media/audio/XAudio2Service.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

namespace Media {

namespace {

constexpr uint32_t kBytesPerFrame = 2 * sizeof(float);
// SDL reports failures as text only.
constexpr uint32_t kSdlFailure = 0x80004005;
constexpr uint32_t kInvalidCall = 0x88960001;
// Sample frames per device period: about 21 ms at 48 kHz.
constexpr uint16_t kDeviceFrames = 1024;
// Frames handed to the rate converter at a time.
constexpr std::size_t kConvertFrames = 1024;

// Holds the device's lock, so that its thread is not inside the callback meanwhile.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID id) : id_(id) { SDL_LockAudioDevice(id_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(id_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID id_;
};

} // namespace

// The opened device and the source voice it plays. The device runs only while the voice plays. Fields
// below `id` are shared with the device's thread and change only under the device's lock.
struct XAudio2Service::Device {
    struct Entry {
        const float* samples = nullptr;
        std::size_t frames = 0;
    };

    SDL_AudioDeviceID id = 0;
    int deviceRate = 0;
    std::array<Entry, kMaxQueuedBuffers> ring{};
    std::size_t head = 0;
    std::size_t count = 0;
    std::size_t position = 0; // frames of the head entry already played
    bool running = false;
    // Converts from the voice's rate to the device's; null when they are equal.
    SDL_AudioStream* stream = nullptr;
    std::array<float, kConvertFrames * 2> scratch{};
    std::atomic<float> volume{1.0f};
    uint32_t period = 0;
    uint32_t voiceRate = 0;
    // The steady-clock time the first queued frame belongs at (0: none), turned by the first callback
    // after play into device frames of silence to lead in with; and when that frame plays.
    int64_t startAt = 0;
    std::atomic<int64_t> firstFrameTime{0};
    uint64_t leadFrames = 0;
    // The device thread's counts (see getFramesTaken).
    std::atomic<uint64_t> framesTaken{0};
    std::atomic<uint64_t> deviceFrames{0};
    std::atomic<int64_t> callbackTime{0};

    ~Device() {
        // Closing waits for a running callback; only then may the converter go.
        if (id != 0)
            SDL_CloseAudioDevice(id);
        if (stream != nullptr)
            SDL_FreeAudioStream(stream);
    }

    // Copies up to `frames` frames from the queued entries; finished entries leave the ring.
    std::size_t take(float* out, std::size_t frames) {
        std::size_t done = 0;
        while (done < frames && count != 0) {
            Entry& entry = ring[head];
            const std::size_t n = std::min(frames - done, entry.frames - position);
            std::memcpy(out + done * 2, entry.samples + position * 2, n * kBytesPerFrame);
            done += n;
            position += n;
            framesTaken.fetch_add(n, std::memory_order_relaxed);
            if (position == entry.frames) {
                entry = {};
                head = (head + 1) % ring.size();
                --count;
                position = 0;
            }
        }
        return done;
    }

    // The first callback after play: silence up to the first frame's time, or, late, that frame at
    // once; either way the time it plays at is kept.
    void align(int64_t now) {
        const int64_t early = startAt - now;
        startAt = 0;
        if (early > 0)
            leadFrames = static_cast<uint64_t>(static_cast<double>(early) * 1e-9 * deviceRate + 0.5);
        firstFrameTime.store(now + static_cast<int64_t>(static_cast<double>(leadFrames) * 1e9 / deviceRate),
                             std::memory_order_relaxed);
    }

    void fill(uint8_t* out, int length) {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        callbackTime.store(now, std::memory_order_relaxed);
        std::memset(out, 0, static_cast<std::size_t>(length));
        if (!running)
            return;
        deviceFrames.fetch_add(static_cast<std::size_t>(length) / kBytesPerFrame, std::memory_order_relaxed);
        if (startAt != 0)
            align(now);
        auto* samples = reinterpret_cast<float*>(out);
        std::size_t frames = static_cast<std::size_t>(length) / kBytesPerFrame;
        const auto lead = static_cast<std::size_t>(std::min<uint64_t>(leadFrames, frames));
        leadFrames -= lead;
        samples += lead * 2;
        frames -= lead;
        std::size_t written = 0;
        if (stream == nullptr) {
            written = take(samples, frames);
        } else {
            const int wanted = static_cast<int>(frames * kBytesPerFrame);
            while (SDL_AudioStreamAvailable(stream) < wanted && count != 0) {
                const std::size_t n = take(scratch.data(), kConvertFrames);
                SDL_AudioStreamPut(stream, scratch.data(), static_cast<int>(n * kBytesPerFrame));
                // The converter holds a tail back for what follows; with nothing following, silence
                // pushes it out.
                if (count == 0) {
                    scratch.fill(0.0f);
                    SDL_AudioStreamPut(stream, scratch.data(), static_cast<int>(sizeof(scratch)));
                    SDL_AudioStreamFlush(stream);
                }
            }
            const int got = SDL_AudioStreamGet(stream, samples, wanted);
            written = got > 0 ? static_cast<std::size_t>(got) / kBytesPerFrame : 0;
        }
        const float gain = volume.load(std::memory_order_relaxed);
        if (gain != 1.0f) {
            for (std::size_t i = 0; i < written * 2; ++i)
                samples[i] *= gain;
        }
    }

    static void SDLCALL callback(void* self, Uint8* out, int length) {
        static_cast<Device*>(self)->fill(out, length);
    }

    // Sets the converter for a voice at `rate`.
    void setSourceRate(uint32_t rate) {
        voiceRate = rate;
        if (stream != nullptr) {
            SDL_FreeAudioStream(stream);
            stream = nullptr;
        }
        if (static_cast<int>(rate) == deviceRate)
            return;
        stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, static_cast<int>(rate), AUDIO_F32SYS, 2, deviceRate);
        if (stream == nullptr)
            throw System::Exception::fromLibraryError(
                "SDL_NewAudioStream", "Media::XAudio2Service::createPlayer", kSdlFailure, SDL_GetError());
    }
};

XAudio2Service::XAudio2Service() = default;

XAudio2Service::~XAudio2Service() {
    try {
        destroyPlayer();
    } catch (const std::exception&) {
        // Shut-down goes on; the failure is in the log already.
    }
    if (engine_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void XAudio2Service::initialize() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw System::Exception::fromLibraryError("SDL_InitSubSystem", "Media::XAudio2Service::initialize",
                                                  kSdlFailure, SDL_GetError());
    engine_ = true;
}

void XAudio2Service::createPlayer(uint32_t sampleRate) {
    try {
        if (!engine_)
            initialize();
        if (source_) {
            if (sampleRate != sampleRate_) {
                DeviceLock lock(master_->id);
                master_->setSourceRate(sampleRate);
                sampleRate_ = sampleRate;
            }
            return;
        }
        if (master_) {
            stop();
            clearBuffer();
            destroyVoices();
        }
        auto device = std::make_unique<Device>();
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(sampleRate);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = kDeviceFrames;
        wanted.callback = &Device::callback;
        wanted.userdata = device.get();
        SDL_AudioSpec obtained{};
        device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device->id == 0)
            throw System::Exception::fromLibraryError(
                "SDL_OpenAudioDevice", "Media::XAudio2Service::createPlayer", kSdlFailure, SDL_GetError());
        device->deviceRate = obtained.freq;
        device->period = obtained.samples;
        master_ = std::move(device);
        master_->setSourceRate(sampleRate);
        source_ = true;
        sampleRate_ = sampleRate;
    } catch (const std::exception&) {
        System::Log::warn("Media::XAudio2Service::createPlayer", "audio player initialize failed.");
        destroyPlayer();
    }
}

void XAudio2Service::destroyPlayer() {
    stop();
    clearBuffer();
    destroyVoices();
}

void XAudio2Service::destroyVoices() {
    source_ = false;
    master_.reset();
}

void XAudio2Service::play() {
    if (!source_ || playing_)
        return;
    playing_ = true;
    System::Log::info("Media::XAudio2Service::play", "start audio player");
    {
        DeviceLock lock(master_->id);
        master_->running = true;
    }
    SDL_PauseAudioDevice(master_->id, 0);
}

void XAudio2Service::setStartTime(int64_t steadyNanoseconds) {
    if (!source_)
        return;
    DeviceLock lock(master_->id);
    master_->startAt = steadyNanoseconds;
    master_->leadFrames = 0;
    master_->firstFrameTime.store(0, std::memory_order_relaxed);
}

XAudio2Service::DevicePosition XAudio2Service::getDevicePosition() const {
    if (!master_)
        return {};
    DeviceLock lock(master_->id);
    return {master_->framesTaken.load(std::memory_order_relaxed),
            master_->callbackTime.load(std::memory_order_relaxed)};
}

void XAudio2Service::stop() {
    if (!source_ || !playing_)
        return;
    playing_ = false;
    System::Log::info("Media::XAudio2Service::stop", "stop audio player");
    {
        DeviceLock lock(master_->id);
        master_->running = false;
    }
    // A stopped voice costs the device thread nothing: SDL stops calling back.
    SDL_PauseAudioDevice(master_->id, 1);
}

void XAudio2Service::setVolume(int32_t percent) {
    if (!source_)
        return;
    master_->volume.store(static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f,
                          std::memory_order_relaxed);
}

void XAudio2Service::submitBuffer(System::AlignedBuffer block) {
    if (!source_) {
        if (recycle)
            recycle(std::move(block));
        return;
    }
    releasePlayedBuffers();
    const auto* samples = reinterpret_cast<const float*>(block.data());
    const std::size_t frames = block.size() / kBytesPerFrame;
    const uint32_t bytes = static_cast<uint32_t>(block.size());
    // The voice holds no more blocks than the service: a full voice means a full ring here too.
    if (heldCount_ < held_.size()) {
        DeviceLock lock(master_->id);
        Device& device = *master_;
        if (device.count < device.ring.size()) {
            held_[(heldHead_ + heldCount_) % held_.size()] = std::move(block);
            ++heldCount_;
            queuedBytes_ += bytes;
            device.ring[(device.head + device.count) % device.ring.size()] = {samples, frames};
            ++device.count;
            return;
        }
    }
    if (recycle)
        recycle(std::move(block));
    throw System::Exception::fromLibraryError("sourceVoice->SubmitSourceBuffer",
                                              "Media::XAudio2Service::submitBuffer", kInvalidCall,
                                              "the voice holds its maximum of blocks.");
}

void XAudio2Service::dropOldest() {
    System::AlignedBuffer& block = held_[heldHead_];
    queuedBytes_ -= static_cast<uint32_t>(block.size());
    if (recycle)
        recycle(std::move(block));
    block = System::AlignedBuffer();
    heldHead_ = (heldHead_ + 1) % held_.size();
    --heldCount_;
}

void XAudio2Service::releasePlayedBuffers() {
    const std::size_t voiceQueued = getVoiceBuffersQueued();
    while (heldCount_ > voiceQueued)
        dropOldest();
}

void XAudio2Service::clearBuffer() {
    if (source_) {
        DeviceLock lock(master_->id);
        Device& device = *master_;
        device.ring.fill({});
        device.head = device.count = device.position = 0;
        device.startAt = 0;
        device.leadFrames = 0;
        if (device.stream != nullptr)
            SDL_AudioStreamClear(device.stream);
    }
    while (heldCount_ != 0)
        dropOldest();
    heldHead_ = 0;
    queuedBytes_ = 0;
}

bool XAudio2Service::hasVoice() const {
    return source_;
}

std::size_t XAudio2Service::getVoiceBuffersQueued() const {
    if (!source_)
        return 0;
    DeviceLock lock(master_->id);
    return master_->count;
}

uint32_t XAudio2Service::getDeviceSampleRate() const {
    return master_ ? static_cast<uint32_t>(master_->deviceRate) : 0;
}

uint64_t XAudio2Service::getFramesTaken() const {
    return master_ ? master_->framesTaken.load(std::memory_order_relaxed) : 0;
}

uint64_t XAudio2Service::getDeviceFrames() const {
    return master_ ? master_->deviceFrames.load(std::memory_order_relaxed) : 0;
}

int64_t XAudio2Service::getLastCallbackTime() const {
    return master_ ? master_->callbackTime.load(std::memory_order_relaxed) : 0;
}

int64_t XAudio2Service::getFirstFrameTime() const {
    return master_ ? master_->firstFrameTime.load(std::memory_order_relaxed) : 0;
}

uint32_t XAudio2Service::getDevicePeriodFrames() const {
    return master_ ? master_->period : 0;
}

} // namespace Media
