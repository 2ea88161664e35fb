#pragma once

// The built-in sound filters of an object's chain: gains ("音量調整"), fades at the object's ends
// ("音量フェード") and a weighted mono mix ("モノラル化"). Each returns the buffer it was given,
// changed in place; "音量調整" changes only the gains the output effect mixes with.
//
// Threads: filterAudio runs on the audio render worker's object thread, under the shared edit lock.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemNumber.h"

namespace Effect {

class AudioVolume final : public BuiltinEffect<AudioVolume> {
public:
    static constexpr const char* kName = "音量調整";
    AudioVolume() : BuiltinEffect(kFilter, kAudio, kAudio, "音声効果", true) {}
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                      Media::AudioBufferPtr samples) override;

    EffectItemNumber volume{itemList, "音量", 100, 0, 1000, 0.01};
    EffectItemNumber balance{itemList, "左右", 0, -100, 100, 0.01};
};

class AudioFadeFilter final : public BuiltinEffect<AudioFadeFilter> {
public:
    static constexpr const char* kName = "音量フェード";
    AudioFadeFilter() : BuiltinEffect(kFilter, kAudio, kAudio, "音声効果", true) {}
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                      Media::AudioBufferPtr samples) override;

    EffectItemNumber fadeIn{itemList, "イン", 0.5, 0, 10, 0.01};
    EffectItemNumber fadeOut{itemList, "アウト", 0.5, 0, 10, 0.01};
};

class AudioMonoFilter final : public BuiltinEffect<AudioMonoFilter> {
public:
    static constexpr const char* kName = "モノラル化";
    AudioMonoFilter() : BuiltinEffect(kFilter, kAudio, kAudio, "音声効果", true) {}
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                      Media::AudioBufferPtr samples) override;

    EffectItemNumber ratio{itemList, "比率", 0, -100, 100, 0.01};
};

} // namespace Effect
