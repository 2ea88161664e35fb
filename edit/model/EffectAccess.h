#pragma once

// What the project model reads of an effect: its kind, media kind, disabled switch and layer range.
// The model holds effects by forward declaration only; these four reads are its one unit that includes
// effect headers, and they compile to field reads and a virtual call, so the model links nothing of
// effect/.
//
// Threads: pure reads; callers hold the edit lock (shared on render threads, exclusive on the main
// thread).

#include <cstdint>

namespace Effect {
class EffectBase;
class EffectService;
} // namespace Effect

namespace Edit::EffectAccess {

// Effect kinds.
inline constexpr std::uint8_t kInput = 1;
inline constexpr std::uint8_t kOutput = 2;
inline constexpr std::uint8_t kFilter = 3;
inline constexpr std::uint8_t kControl = 4;

// Media kinds: of an effect, and of what a renderer asks for.
inline constexpr std::uint8_t kMediaAny = 0;
inline constexpr std::uint8_t kMediaVideo = 1;
inline constexpr std::uint8_t kMediaAudio = 2;
inline constexpr std::uint8_t kMediaBoth = 3;
inline constexpr std::uint8_t kMediaCamera = 4;
inline constexpr std::uint8_t kMediaNone = 5; // nothing may follow; as a request: nothing qualifies

std::uint8_t getKind(const Effect::EffectBase& effect);
std::uint8_t getMediaKind(const Effect::EffectBase& effect);
// The user switch "effect.disable".
bool isDisabled(const Effect::EffectBase& effect);
// The value of a control effect's layer-range item: how many following layers it reaches, 0 for all.
std::int32_t getLayerRange(const Effect::EffectBase& effect);

} // namespace Edit::EffectAccess
