#pragma once

// A mask's shape placed over an area: its side, whether it covers anything, the constants the mask
// shaders read, and the mask image itself, blurred when asked. "マスク" places it over its object's
// image and "部分フィルタ" over the frame; both read the same items and map a mask scene's frames to
// the object's time the same way.
//
// Threads: the pure functions anywhere; prepareMask on a render object thread with its context.

#include "media/draw/PixelRect.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Media {
class ResourceBuffer;
}

namespace Render {
class RenderVideoTarget;
}

namespace Effect {

class EffectItemNumber;
class EffectItemMaskSelect;
class MaskKeep;

// The layout of the mask constants: an area pixel p reads the mask at
// turn(p + offset) x inverseSize + 0.5, turned by the angle whose sine and cosine are given.
struct MaskPlacement {
    float offset[2];
    float inverseSize[2];
    float angleS;
    float angleC;
};

struct MaskGeometry {
    double width = 0, height = 0; // the area
    double x = 0, y = 0;          // the mask centre from the area's centre
    double degrees = 0;
    int32_t side = 0;     // maskSide of "サイズ"
    double aspect = 0;    // "縦横比" / 100
    bool fitArea = false; // the mask stretched over the whole area
    // The mask image as made at side x side, and as shown (grown by a blur).
    uint32_t maskWidth = 0, maskHeight = 0;
    uint32_t shownWidth = 0, shownHeight = 0;
};

// "サイズ" rounded halves away from zero; 0 for anything not above 0.5 (or not a number), at most 16384.
int32_t maskSide(double size);
// A side under 1, or (unless stretched over the area) an aspect that squeezes one side to nothing.
bool maskCoversNothing(int32_t side, double aspect, bool fitArea);
// The constants for the geometry; none for an empty mask image. Finite for finite input.
std::optional<MaskPlacement> placeMask(const MaskGeometry& geometry);

// The pixels of an area of width x height that a mask texture of maskWidth x maskHeight placed so can
// reach (the sampler reads half a texel past its edge; a texel and a pixel more are kept for
// rounding), cropped to the area: outside them the mask reads 0. Empty when it misses the area.
Media::PixelRect maskBounds(const MaskPlacement& placement, uint32_t maskWidth, uint32_t maskHeight,
                            uint32_t width, uint32_t height);

// The items that place a mask; not owned.
struct MaskItems {
    EffectItemNumber* x;
    EffectItemNumber* y;
    EffectItemNumber* rotation;
    EffectItemNumber* size;
    EffectItemNumber* aspect;
    EffectItemNumber* blur;
    EffectItemMaskSelect* mask;
};

enum class MaskState { CoversNothing, NoImage, Placed };

// The mask at the context's time over an area of width x height: the image (blurred by the registered
// "ぼかし" when the items ask; the mask keep's or the context's texture, read only) and its constants
// when Placed. Throws "default effect not found" when a blur is asked and none is registered.
MaskState prepareMask(Render::RenderVideoTarget& target, const MaskItems& items, double width, double height,
                      bool fitArea, MaskKeep* keep, std::shared_ptr<Media::ResourceBuffer>& image,
                      MaskPlacement& placement);

// A mask scene's `frame` as seconds of the object: with `fitScene`, `time` (seconds since the
// object's start) scaled by frame / (the scene's last frame + 1); otherwise the frame's own time in
// the scene. Unknown scenes leave `time` as it is. True.
bool maskSceneTime(bool fitScene, int32_t reference, int32_t frame, double& time);

} // namespace Effect
