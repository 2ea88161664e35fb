#pragma once

// "音声波形表示": draws the sound of the frame as a waveform or a spectrum. The sound comes from an audio
// file played on the media time base (position, speed, range), or with no file from the scene's own mix
// at the frame, which the audio render worker renders while the video frame goes on: asked for in the
// pre-input step, waited for in the input step.
//
// The drawing is one pass of the class's shader over a kept canvas, reading one row of texels: up to
// 8000 samples of the frame mixed to one channel, or the spectrum's bands. The converted samples, the
// spectrum and the texel row's texture are kept per instance, so a frame allocates nothing once warm.
//
// Threads: the slots run on render threads under the shared edit lock; one instance draws one frame at
// a time (a frame of another worker waits). The preset menu and the item events run on the main thread.

#include "effect/BuiltinEffects.h"
#include "effect/input/InputMovieEffect.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/audio/AudioBuffer.h"
#include "media/cache/CacheService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/Shader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Effect {

// The shader's constants, in its cbuffer's layout.
struct WaveConstants {
    float color[4] = {};
    int32_t size[2] = {};
    int32_t res[2] = {};
    float pad[2] = {};
    float vol = 0;
    int32_t count = 0; // texels of the row
};
static_assert(sizeof(WaveConstants) == 48);

// The item values one frame draws with.
struct WaveSettings {
    double width = 800;
    double height = 400;
    double volume = 100;
    int32_t resolutionX = 0;
    int32_t resolutionY = 0;
    int32_t spaceX = 0;
    int32_t spaceY = 0;
    bool spectrum = false;
    bool mirror = false;
    std::array<float, 4> color{1, 1, 1, 1};
};

// The CPU half of a frame: the samples turned into the texel row and the constants, in buffers kept
// from frame to frame.
class WavePlan {
public:
    // The most texels the row holds.
    static constexpr uint32_t kMaxTexels = 8000;
    enum Shader : int32_t { Waveform = 0, Spectrum = 1, MirroredSpectrum = 2 };

    // False when there is nothing to draw: no samples.
    bool prepare(const Media::AudioBuffer& samples, const WaveSettings& settings);

    std::span<const float> texels() const { return texels_; }
    const WaveConstants& constants() const { return constants_; }
    Shader shader() const { return shader_; }

private:
    Media::RawAudioBuffer mono_;
    std::vector<float> spectrum_;
    std::span<const float> texels_;
    WaveConstants constants_;
    Shader shader_ = Waveform;
};

// One preset of "波形のプリセット".
struct WavePreset {
    const char* name;
    int32_t resolutionX, resolutionY, spaceX, spaceY;
    bool spectrum, mirror;
};
inline constexpr std::array<WavePreset, 5> kWavePresets{{
    {"Type1", 0, 0, 0, 0, false, false},
    {"Type2", 200, 100, 50, 50, false, false},
    {"Type3", 32, 40, 25, 25, true, false},
    {"Type4", 0, 0, 0, 0, true, false},
    {"Type5", 40, 40, 80, 0, true, true},
}};

// The three shaders, by WavePlan::Shader.
struct WaveShaders {
    WaveShaders();
    std::array<Media::PixelShader, 3> shaders;
};

class WaveImageInput final : public BuiltinEffect<WaveImageInput>,
                             public InputMovieEffect,
                             public Cache::CacheInstance,
                             public Media::Direct3DInstance,
                             public Resource::ShaderStateResource {
public:
    static constexpr const char* kName = "音声波形表示";
    static constexpr const char* kSceneSound = "現在のシーンの音声";
    using CommonResource = WaveShaders;

    WaveImageInput();
    ~WaveImageInput() override;

    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void preInputVideo(Render::RenderVideoTarget& target) override;
    void writeDisplayName(std::string& out) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void initItemControl(Component::EffectSetting& block) override;
    void createResource() override;
    void shareResource(EffectBase& prototype) override;

    // The values of the items at the context's time.
    WaveSettings settingsAt(const VideoContext& context) const;
    // Shows the preset menu through the setting window; its entries call choosePreset.
    void showPresetMenu();
    // Main thread. Writes preset `index` as one undoable edit of the current scene's focus object; does
    // nothing (false) unless that object holds this effect, or for an index outside the table.
    bool choosePreset(int32_t index);

    EffectItemNumber width{itemList, "横幅", 800, 10, 4000, 1};
    EffectItemNumber height{itemList, "高さ", 400, 10, 4000, 1};
    EffectItemNumber position{itemList, "再生位置", 0, 0, 20000, 0.001};
    EffectItemNumber speed{itemList, "再生速度", 100, -2000, 2000, 0.01};
    EffectItemNumber volume{itemList, "音量", 100, 0, 1000, 0.01};
    EffectItemFile file;
    EffectItemColor color{itemList, "波形の色", 0xffffff};
    EffectItemButton preset;
    EffectItemCheckButton spectrum{itemList, "スペクトラム表示", false, 0.333f, 0.666f};
    EffectItemCheckButton mirror{itemList, "ミラー表示", false, 0.666f, 1.0f};
    EffectItemInteger resolutionX{itemList, "横解像度", 0, 0, 4000};
    EffectItemInteger resolutionY{itemList, "縦解像度", 0, 0, 4000};
    EffectItemInteger spaceX{itemList, "横スペース", 0, 0, 100};
    EffectItemInteger spaceY{itemList, "縦スペース", 0, 0, 100};

    std::shared_ptr<WaveShaders> resource;

private:
    // The samples of the frame from the file through the audio cache into the kept buffer; null
    // without sound there.
    const Media::AudioBuffer* readFileSamples(const Render::RenderVideoTarget& target, bool preLoadOnly);
    std::shared_ptr<Media::ResourceBuffer> draw(const Render::RenderVideoTarget& target,
                                                const Media::AudioBuffer& samples);

    // Held while a frame is drawn: the kept buffers below are one frame's at a time.
    std::mutex drawMutex_;
    Media::AudioBuffer fileSamples_;
    WavePlan plan_;
    std::shared_ptr<Media::ResourceBuffer> row_;
};

} // namespace Effect
