#pragma once

// The standard outputs, the second effect of every media object: "標準描画" draws the image, "映像再生"
// draws it and plays the sound, "音声再生" plays the sound only. The two drawing outputs share
// BasicOutput, which holds the placement items; its getOutputView applies them to the context's draw
// parameters and its outputVideo draws the image with them.
//
// Threads: as every effect (EffectBase.h); the slots run on the render workers' object threads.
// Ownership: the common resource is made by the registered prototype and shared by every instance
// made from it.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/output/OutputAudioEffect.h"
#include "effect/output/OutputShaderEffect.h"

#include <cstdint>
#include <memory>

namespace Effect {

class BasicOutput : public MoveEffect, public OutputShaderEffect {
public:
    // What every instance shares. The object constants themselves are written per draw into the
    // drawing thread's own constants, so no GPU buffer is shared between render threads.
    struct CommonResource {
        static constexpr uint32_t kConstantSize = 160;
    };

    // A frame-space image is only placed; any other is drawn with the object's full transform.
    void outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                     const std::shared_ptr<Media::ResourceBuffer>& image) override;
    // The context's draw parameters with the items at the context's time added: the position (unless
    // the context's position is final), rotation and centre; the zoom, aspect and transparency
    // multiplied; a non-zero blend mode replacing the inherited one.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
    void createResource() override;
    // Takes the prototype's resource when the prototype is a BasicOutput.
    void shareResource(EffectBase& prototype) override;

    std::shared_ptr<CommonResource> commonResource;

    EffectItemGroupLabel drawLabel{itemList, "描画"};
    EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    EffectItemNumber z{itemList, "Z", 0, -100000, 100000, 0.01};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y, &z}};
    EffectItemNumber centerX{itemList, "中心X", 0, -5000, 5000, 0.01};
    EffectItemNumber centerY{itemList, "中心Y", 0, -5000, 5000, 0.01};
    EffectItemNumber centerZ{itemList, "中心Z", 0, -5000, 5000, 0.01};
    EffectItemNumber rotationX{itemList, "X軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber rotationY{itemList, "Y軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber rotationZ{itemList, "Z軸回転", 0, -3600, 3600, 0.01};
    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.001};
    EffectItemNumber transparency{itemList, "透明度", 0, 0, 100, 0.01};
    EffectItemSelect blend;

protected:
    BasicOutput(const char* effectName, uint8_t media);
};

class VideoOutput final : public BasicOutput {
public:
    static constexpr const char* kName = "標準描画";
    VideoOutput() : BasicOutput(kName, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<VideoOutput>(); }
};

class MovieOutput final : public BasicOutput, public OutputAudioEffect {
public:
    static constexpr const char* kName = "映像再生";
    MovieOutput() : BasicOutput(kName, kVideoAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<MovieOutput>(); }
    void outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                     Media::AudioBuffer& samples) override;

    EffectItemGroupLabel audioLabel{itemList, "音声"};
    EffectItemNumber volume{itemList, "音量", 100, 0, 1000, 0.01};
    EffectItemNumber balance{itemList, "左右", 0, -100, 100, 0.01};
};

class AudioOutput final : public BuiltinEffect<AudioOutput>, public OutputAudioEffect {
public:
    static constexpr const char* kName = "音声再生";
    AudioOutput() : BuiltinEffect(kOutput, kAudio, kAudio, "", false) {}
    void outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                     Media::AudioBuffer& samples) override;

    EffectItemGroupLabel audioLabel{itemList, "音声"};
    EffectItemNumber volume{itemList, "音量", 100, 0, 1000, 0.01};
    EffectItemNumber balance{itemList, "左右", 0, -100, 100, 0.01};
};

} // namespace Effect
