// The processing slots of a filter plug-in's effect and the host functions of its two records.
//
// Each call fills records on its own stack and makes them the calling thread's current call for the
// host functions; a call of the other medium, or of another render worker, runs on another thread with
// records of its own. Between calls nothing is held: the image or sound a call leaves is returned or
// freed when it ends, also when it ends by an exception.
//
// The CPU exchange keeps its buffers per thread and size (a read-back target, an upload texture and
// two spare images), so a frame allocates nothing once they exist. Object images are shared: before
// the host or the plug-in writes into one that others hold, the call moves to a spare image of its own.

#include "plugin/filter/FilterPluginEffect.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/ShaderSet.h"
#include "plugin/PluginGuard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace Plugin {

namespace {

constexpr uint32_t kFormatRGBA = 28;
constexpr int32_t kMaxSide = 16384;
constexpr const char* kSetImagePlace = "Plugin::FilterPluginEffect::set_image_data";

// ---- kept buffers of the calling thread's drawing context

struct SizedBuffers {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<Media::RenderBuffer> readback;
    std::unique_ptr<Media::ResourceBuffer> upload;
    std::array<std::shared_ptr<Media::ResourceBuffer>, 2> spares;
};

struct FilterScratch {
    std::array<SizedBuffers, 4> sizes;
    uint64_t clock = 0;

    // The buffers of that size; the one used longest ago gives way to a new size.
    SizedBuffers& at(uint32_t width, uint32_t height) {
        SizedBuffers* oldest = &sizes[0];
        for (SizedBuffers& entry : sizes) {
            if (entry.width == width && entry.height == height) {
                entry.lastUse = ++clock;
                return entry;
            }
            if (entry.lastUse < oldest->lastUse)
                oldest = &entry;
        }
        *oldest = SizedBuffers{};
        oldest->width = width;
        oldest->height = height;
        oldest->lastUse = ++clock;
        return *oldest;
    }
};
const char kScratchKey = 0;

FilterScratch& scratch() {
    std::shared_ptr<void>& slot = Media::Direct3DService::Get()->contextScratch(&kScratchKey);
    if (!slot)
        slot = std::make_shared<FilterScratch>();
    return *static_cast<FilterScratch*>(slot.get());
}

Shader::ShaderSet& shaders() {
    return *Resource::ResourceService::Get()->shaderSet;
}

// An image of that size that nobody else holds: a spare whose last holder let it go, else a new one
// kept as a spare.
std::shared_ptr<Media::ResourceBuffer> ownImage(uint32_t width, uint32_t height) {
    SizedBuffers& kept = scratch().at(width, height);
    for (std::shared_ptr<Media::ResourceBuffer>& spare : kept.spares)
        if (spare && spare.use_count() == 1)
            return spare;
    for (std::shared_ptr<Media::ResourceBuffer>& spare : kept.spares)
        if (!spare) {
            spare = std::make_shared<Media::ResourceBuffer>(width, height);
            return spare;
        }
    return std::make_shared<Media::ResourceBuffer>(width, height);
}

// ---- the current calls

struct VideoCall {
    FILTER_PROC_VIDEO proc{};
    SCENE_INFO scene{};
    OBJECT_INFO object{};
    Render::RenderVideoTarget* target = nullptr;
    FilterPluginEffect* effect = nullptr;
    std::shared_ptr<Media::ResourceBuffer> image;
    // Nobody outside the call holds the image (the scratch's spare reference aside).
    bool ownImage = false;
    // The plug-in was given a texture and may have drawn into it.
    bool imageHanded = false;
    bool frameHanded = false;
};

struct AudioCall {
    FILTER_PROC_AUDIO proc{};
    SCENE_INFO scene{};
    OBJECT_INFO object{};
    Render::RenderAudioTarget* target = nullptr;
    Media::AudioBufferPtr sound;
};

thread_local VideoCall* currentVideo = nullptr;
thread_local AudioCall* currentAudio = nullptr;

// Makes a call the thread's current one for its lifetime.
template <class Call> class CurrentCall {
public:
    CurrentCall(Call*& slot, Call& call) : slot_(slot), previous_(slot) { slot = &call; }
    ~CurrentCall() { slot_ = previous_; }
    CurrentCall(const CurrentCall&) = delete;
    CurrentCall& operator=(const CurrentCall&) = delete;

private:
    Call*& slot_;
    Call* previous_;
};

void resetDeviceState() {
    if (Media::Direct3DService* device = Media::Direct3DService::Get())
        device->resetStateCache();
}

// The current image, moved to one of the call's own when others hold it or it is not in the render
// format (only that one takes draws); `copy` keeps its pixels.
Media::ResourceBuffer& writableImage(VideoCall& call, bool copy) {
    if (!call.ownImage || call.image->getFormat() != Media::Direct3DService::Get()->pixelFormat()) {
        std::shared_ptr<Media::ResourceBuffer> own =
            ownImage(call.image->getWidth(), call.image->getHeight());
        if (copy)
            shaders().copyTexel.drawResource(*own, *call.image, nullptr);
        call.image = std::move(own);
        call.ownImage = true;
    }
    return *call.image;
}

bool hasPixels(const Media::ResourceBuffer* image) {
    return image != nullptr && image->getWidth() > 0 && image->getHeight() > 0;
}

// ---- host functions of FILTER_PROC_VIDEO

void getImageData(void* buffer) {
    hostBoundary("Plugin::FilterPluginEffect::get_image_data", [&] {
        VideoCall* call = currentVideo;
        if (call == nullptr || buffer == nullptr || !hasPixels(call->image.get()))
            return;
        const uint32_t width = call->image->getWidth(), height = call->image->getHeight();
        SizedBuffers& kept = scratch().at(width, height);
        if (!kept.readback) {
            kept.readback = std::make_unique<Media::RenderBuffer>(kFormatRGBA, Media::SampleDesc{1, 0});
            kept.readback->createTexture2D(width, height);
        }
        shaders().unpremultiplyAlpha.renderView(*kept.readback, call->image->shaderResourceView(), nullptr);
        kept.readback->copyToRGBA(buffer);
    });
}

void setImageData(const void* buffer, int32_t width, int32_t height) {
    hostBoundary(kSetImagePlace, [&] {
        VideoCall* call = currentVideo;
        if (call == nullptr)
            return;
        if (width <= 0 || height <= 0) {
            if (call->effect->firstBadSize())
                System::Log::warn(kSetImagePlace, "invalid image size. width=%d height=%d", width, height);
            return;
        }
        const uint32_t w = static_cast<uint32_t>(std::min(width, kMaxSide));
        const uint32_t h = static_cast<uint32_t>(std::min(height, kMaxSide));
        const bool sameSize =
            hasPixels(call->image.get()) && call->image->getWidth() == w && call->image->getHeight() == h;
        if (!sameSize) {
            // A spare holds what its last user left: the new image starts transparent.
            call->image = ownImage(w, h);
            call->ownImage = true;
            static constexpr float kTransparent[4] = {0, 0, 0, 0};
            if (buffer == nullptr)
                call->image->clear(kTransparent);
            call->object.width = static_cast<int32_t>(w);
            call->object.height = static_cast<int32_t>(h);
        }
        if (buffer == nullptr)
            return;
        SizedBuffers& kept = scratch().at(w, h);
        if (!kept.upload) {
            kept.upload = std::make_unique<Media::ResourceBuffer>(w, h, kFormatRGBA);
        }
        // The texture is this context's alone: the upload needs no fence. Rows keep the plug-in's pitch
        // when a side was clamped.
        const uint64_t pitch = static_cast<uint64_t>(width) * 4;
        if (pitch > UINT32_MAX)
            throw System::Exception::fromMessage(kSetImagePlace, "invalid image size");
        if (uint32_t error = Media::uploadPixels(kept.upload->texture(), *Media::findGpuFormat(kFormatRGBA),
                                                 0, 0, w, h, buffer, static_cast<uint32_t>(pitch)))
            throw System::Exception::fromLibraryError("glTextureSubImage2D", kSetImagePlace, error,
                                                      "upload failed");
        kept.upload->noteWrite();
        // Every texel is written: the image needs no clear and keeps nothing of others'.
        shaders().premultiplyAlpha.drawResource(writableImage(*call, false), *kept.upload, nullptr);
    });
}

void* getImageTexture() {
    return hostBoundary(
        "Plugin::FilterPluginEffect::get_image_texture2d",
        [&]() -> void* {
            resetDeviceState();
            VideoCall* call = currentVideo;
            if (call == nullptr || !hasPixels(call->image.get()))
                return nullptr;
            // The plug-in may write into it.
            Media::ResourceBuffer& image = writableImage(*call, true);
            call->imageHanded = true;
            resetDeviceState();
            return reinterpret_cast<void*>(static_cast<uintptr_t>(image.texture()));
        },
        static_cast<void*>(nullptr));
}

void* getFramebufferTexture() {
    return hostBoundary(
        "Plugin::FilterPluginEffect::get_framebuffer_texture2d",
        [&]() -> void* {
            resetDeviceState();
            VideoCall* call = currentVideo;
            if (call == nullptr || !call->image || call->target->drawParam.frameBuffer == nullptr)
                return nullptr;
            call->frameHanded = true;
            return reinterpret_cast<void*>(
                static_cast<uintptr_t>(call->target->drawParam.frameBuffer->texture()));
        },
        static_cast<void*>(nullptr));
}

// ---- host functions of FILTER_PROC_AUDIO

// The current sound, made silent of the context's length when there is none.
Media::AudioBuffer& currentSound(AudioCall& call) {
    if (!call.sound) {
        const uint32_t length = static_cast<uint32_t>(std::max(call.target->sampleCount, 0));
        call.sound = call.target->takeBuffer(length, 2);
        for (int32_t channel = 0; channel < call.sound->getChannels(); ++channel)
            std::fill_n(call.sound->getBuffer(channel), length, 0.0f);
    }
    return *call.sound;
}

float* channelOf(Media::AudioBuffer& sound, int32_t channel) {
    return sound.getBuffer(channel != 0 && sound.getChannels() > 1 ? 1 : 0);
}

std::size_t sampleCount(const AudioCall& call, const Media::AudioBuffer& sound) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(call.object.sample_num, 0)),
                                 sound.getLength());
}

void getSampleData(float* buffer, int32_t channel) {
    hostBoundary("Plugin::FilterPluginEffect::get_sample_data", [&] {
        AudioCall* call = currentAudio;
        if (call == nullptr || buffer == nullptr)
            return;
        Media::AudioBuffer& sound = currentSound(*call);
        std::memcpy(buffer, channelOf(sound, channel), sampleCount(*call, sound) * sizeof(float));
    });
}

void setSampleData(const float* buffer, int32_t channel) {
    hostBoundary("Plugin::FilterPluginEffect::set_sample_data", [&] {
        AudioCall* call = currentAudio;
        if (call == nullptr || buffer == nullptr)
            return;
        Media::AudioBuffer& sound = currentSound(*call);
        std::memcpy(channelOf(sound, channel), buffer, sampleCount(*call, sound) * sizeof(float));
    });
}

// ---- the records

void fillScene(SCENE_INFO& scene, const Render::RenderTargetBase& target) {
    if (const Edit::Scene* s = target.scene)
        scene = {s->videoWidth, s->videoHeight, s->videoRate, s->videoScale, s->audioRate};
}

int64_t samplesAt(const SCENE_INFO& scene, int64_t frame) {
    if (scene.rate == 0)
        return 0;
    return std::llround(static_cast<double>(scene.sample_rate) * static_cast<double>(frame) * scene.scale /
                        scene.rate);
}

void fillObject(OBJECT_INFO& info, const SCENE_INFO& scene, const Render::RenderTargetBase& target,
                const FilterPluginEffect& effect) {
    info.effect_id = effect.id;
    info.flag = target.filterObject != 0 ? 1 : 0;
    const Edit::Object* object = target.object.get();
    if (object == nullptr)
        return;
    info.id = static_cast<int64_t>(object->id);
    info.frame = target.frame - object->start - target.delay;
    info.frame_total = object->end - target.delay - object->start + 1;
    if (scene.rate != 0) {
        const double seconds = static_cast<double>(scene.scale) / scene.rate;
        info.time = (target.time - object->start - target.delay) * seconds;
        info.time_total = info.frame_total * seconds;
    }
    info.sample_total = samplesAt(scene, int64_t{object->end} + 1) - samplesAt(scene, object->start);
}

// The guarded call of `function`; the device forgets its bound state when the call failed.
template <class F>
bool guardedProcess(F&& function, const char* call, const char* place, const std::string& label) {
    try {
        return guardedCall(std::forward<F>(function), call, place, label);
    } catch (...) {
        resetDeviceState();
        throw;
    }
}

std::shared_ptr<Media::ResourceBuffer> processVideo(FilterPluginEffect& effect,
                                                    Render::RenderVideoTarget& target,
                                                    std::shared_ptr<Media::ResourceBuffer> image,
                                                    const char* place) {
    const FILTER_PLUGIN_TABLE& table = effect.table();
    if (table.func_proc_video == nullptr)
        return effect.effectType == Effect::EffectBase::kFilter ? image : nullptr;
    std::lock_guard lock(effect.plugin().callLock());
    effect.updateTableItems(target);
    VideoCall call;
    call.proc = {&call.scene,   &call.object,     &getImageData,
                 &setImageData, &getImageTexture, &getFramebufferTexture};
    call.target = &target;
    call.effect = &effect;
    fillScene(call.scene, target);
    fillObject(call.object, call.scene, target, effect);
    if (hasPixels(image.get())) {
        call.object.width = static_cast<int32_t>(image->getWidth());
        call.object.height = static_cast<int32_t>(image->getHeight());
    }
    call.ownImage = image.use_count() == 1;
    call.image = std::move(image);
    CurrentCall current(currentVideo, call);
    const bool result = guardedProcess([&] { return table.func_proc_video(&call.proc); },
                                       "table.func_proc_video", place, effect.plugin().information());
    // What the plug-in drew on this thread's context reaches other threads' reads through the fence.
    if (call.frameHanded)
        target.drawParam.frameBuffer->noteWrite();
    if (!result)
        return nullptr;
    if (call.imageHanded && call.image)
        call.image->noteWrite();
    return std::move(call.image);
}

Media::AudioBufferPtr processAudio(FilterPluginEffect& effect, Render::RenderAudioTarget& target,
                                   Media::AudioBufferPtr sound, bool input, const char* place) {
    const FILTER_PLUGIN_TABLE& table = effect.table();
    if (table.func_proc_audio == nullptr)
        return input ? nullptr : std::move(sound);
    std::lock_guard lock(effect.plugin().callLock());
    effect.updateTableItems(target);
    AudioCall call;
    call.proc = {&call.scene, &call.object, &getSampleData, &setSampleData};
    call.target = &target;
    fillScene(call.scene, target);
    fillObject(call.object, call.scene, target, effect);
    call.object.sample_index = target.objectSamplePosition;
    if (input) {
        call.object.sample_num = target.sampleCount;
        call.object.channel_num = 2;
    } else if (sound) {
        call.object.sample_num = static_cast<int32_t>(sound->getLength());
        call.object.channel_num = sound->getChannels();
    }
    call.sound = std::move(sound);
    CurrentCall current(currentAudio, call);
    const bool result = guardedProcess([&] { return table.func_proc_audio(&call.proc); },
                                       "table.func_proc_audio", place, effect.plugin().information());
    if (!result)
        return nullptr;
    return std::move(call.sound);
}

} // namespace

std::shared_ptr<Media::ResourceBuffer> FilterPluginEffect::inputVideo(Render::RenderVideoTarget& target) {
    return processVideo(*this, target, nullptr, "Plugin::FilterPluginEffect::inputVideo");
}

std::shared_ptr<Media::ResourceBuffer>
FilterPluginEffect::filterVideo(Render::RenderVideoTarget& target,
                                std::shared_ptr<Media::ResourceBuffer> image) {
    return processVideo(*this, target, std::move(image), "Plugin::FilterPluginEffect::filterVideo");
}

Media::AudioBufferPtr FilterPluginEffect::inputAudio(Render::RenderAudioTarget& target) {
    return processAudio(*this, target, nullptr, true, "Plugin::FilterPluginEffect::inputAudio");
}

Media::AudioBufferPtr FilterPluginEffect::filterAudio(Render::RenderAudioTarget& target,
                                                      Media::AudioBufferPtr samples) {
    return processAudio(*this, target, std::move(samples), false, "Plugin::FilterPluginEffect::filterAudio");
}

} // namespace Plugin
