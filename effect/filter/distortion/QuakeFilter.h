#pragma once

// "振動": the object shaken by a periodic offset added to its draw position, with strengths drawn from
// the seeded hash sequence per period (so pieces of one object and renders of one frame behave
// reproducibly), simple or as octaves of halving periods. The image itself is not touched.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/filter/FilterPattern.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"

#include <array>
#include <cstdint>

namespace Effect {

struct QuakeSettings {
    // "X", "Y", "Z" and "周期" as the items hold them.
    double x = 10, y = 10, z = 0, period = 1;
    bool random = true, complex = false;
};

// The seed word of an object's strengths: its last and first frames, the sub-object and the layer.
uint32_t quakeSeedWord(int32_t first, int32_t last, int32_t index, int32_t layer);

// The offset after `elapsed` frames since the object's first frame, `frameSeconds` the length of a
// frame (a scene without a rate gives 0: the time stays at the start). Finite for any input; periods
// below one frame shake nothing.
std::array<float, 3> quakeOffset(const QuakeSettings& settings, double elapsed, double frameSeconds,
                                 uint32_t seedWord);

class QuakeFilter final : public CatalogueFilter<QuakeFilter> {
public:
    static constexpr const char* kName = "振動";
    QuakeFilter() : CatalogueFilter("アニメーション効果", false) {}

    // Adds the offset to the context's ox, oy and oz; the image goes on as it is.
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber x{itemList, "X", 10, -500, 500, 1};
    EffectItemNumber y{itemList, "Y", 10, -500, 500, 1};
    EffectItemNumber z{itemList, "Z", 0, -500, 500, 1};
    EffectItemNumber period{itemList, "周期", 1, 1, 100, 1};
    EffectItemCheck randomStrength{itemList, "ランダムに強さを変える", true};
    EffectItemCheck complex{itemList, "複雑に振動"};
};

} // namespace Effect
