#pragma once

// The inputs that take their material from the editor itself: "シーン" plays another scene of the
// project like a movie (its frames and sound rendered by the render workers into the media caches),
// "フレームバッファ" copies the frame composed so far, "直前オブジェクト" takes the finished image of the
// object drawn just before, and "オーディオバッファ" copies the sound mixed so far.
//
// Threads: the input slots run on the render threads; the names, scene queries and item events on the
// main thread. Images and sound buffers come from the render thread's kept textures and the audio
// context's pool, so a frame allocates nothing after warm-up.

#include "effect/input/MediaInputs.h"

namespace Effect {

class SceneLoad final : public BuiltinEffect<SceneLoad>,
                        public InputSoundMovieEffect,
                        public Cache::CacheInstance {
public:
    static constexpr const char* kName = "シーン";

    SceneLoad();

    void writeDisplayName(std::string& out) override;
    // 1 for query 0 (a scene always carries its sound), else 0.
    int32_t getAudioTrackInfo(int32_t query) override { return query == 0 ? 1 : 0; }
    bool isReferenceScene(int32_t reference) override;
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override;
    bool itemEvent(const EffectEvent& event) override;
    void initItemControl(Component::EffectSetting& block) override;

    // The scene's frame at the clamped play time through the image cache, in one of the render
    // thread's kept textures; none without a scene, before the frame was asked for, or when the render
    // failed (a scene that shows itself stops at the workers' recursion guard).
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    // Asks the image cache for that frame, which has the video worker render it.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        return readSound(cacheService(), target);
    }
    void preInputAudio(Render::RenderAudioTarget& target) override { preLoadSound(cacheService(), target); }

    EffectItemTimeRangeNumber position;
    EffectItemNumber speed;
    EffectItemScene scene;
    EffectItemCheck loop;
};

class AudioBufferLoad final : public BuiltinEffect<AudioBufferLoad> {
public:
    static constexpr const char* kName = "オーディオバッファ";

    AudioBufferLoad();

    // A copy of the sound mixed so far in the frame, from the context's pool; with the check on the mix
    // is then silenced, so the sound is not heard twice. None without a mix.
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override;

    EffectItemCheck clear;
};

class FrameLoad final : public BuiltinEffect<FrameLoad> {
public:
    static constexpr const char* kName = "フレームバッファ";

    FrameLoad();

    // A copy of the frame composed so far in one of the render thread's kept textures (alpha set to 1
    // unless "アルファチャンネルを維持"); with "フレームバッファをクリア" the frame is then cleared to
    // transparent black. None without a frame.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;

    EffectItemCheck keepAlpha;
    EffectItemCheck clear;
};

class BeforeObjectLoad final : public BuiltinEffect<BeforeObjectLoad> {
public:
    static constexpr const char* kName = "直前オブジェクト";

    BeforeObjectLoad();

    // The render worker's image of the object drawn just before, taken out of its slot: only the first
    // such input after an object gets it. None outside a worker's render.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
};

} // namespace Effect
