#pragma once

// What the filters that bring in a picture or a light work out on the CPU before they draw: output
// sizes, shader constants and sample counts, from any item values. Pure functions, so the fuzz target
// and the tests reach them without a device.
//
// Every side stays at most Media::kMaxTextureSide and every constant is a finite number, whatever the
// items hold (a crafted file may hold values far outside an item's range).

#include <cstdint>

namespace Effect {

// An item value rounded to the nearest integer, halves away from zero, limited to +-1e6; not a
// number gives 0.
int32_t roundedItem(double value);

// ---- "枠線"

// The frame shaders' constants, as their buffer lays them out.
struct FrameLineConstants {
    float color[4];
    float center[2];
    float offset[2];
    float dist[2];
    float radius;
    float len;
};
static_assert(sizeof(FrameLineConstants) == 48);

struct FrameLinePlan {
    // False: the frame leaves no image.
    bool drawn = false;
    // The output, cropped to the largest texture (the frame keeps its place: the crop cuts its right
    // and bottom).
    uint32_t width = 0, height = 0;
    FrameLineConstants constants{};
};

// The frame around an image of w x h; the colour is left 0 for the caller.
FrameLinePlan planFrameLine(uint32_t w, uint32_t h, double size, double x, double y, double roundness);

// ---- "画像合成"

struct CompositeConstants {
    float scale[2];
    float offset[2];
    int32_t type;
    // The sampler repeats the picture ("ループ画像"): the shader's own loads follow it.
    int32_t wrap;
    int32_t pad[2];
};
static_assert(sizeof(CompositeConstants) == 32);

// The constants for a picture of pw x ph laid onto an image of w x h at "拡大率" zoom (percent) and
// (x, y); false when nothing is drawn (a zoom of 0 or less, a mode outside 0..4, an empty picture, or
// constants that would not be finite).
bool planComposite(double zoom, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, double x, double y,
                   int32_t mode, CompositeConstants& out);

// Samples along one axis for a scale of the composite shader: 1 when the picture is not reduced
// (both |scale| below 1.05), else trunc(min(|scale| / 2 + 1.5, 16)).
int32_t compositeSamples(float scale, float otherScale);

// Which of the composite shaders draws: 0 one sample, 1 a grid, 2 a two by two grid, 3 and 4 the
// first and third by loads, where every sample falls on a texel centre (scale 1 or 2 and whole
// offsets).
int32_t compositeShader(const CompositeConstants& constants);

// The shared blend state of a composition mode, or -1 for a mode that draws nothing.
int32_t compositeBlendState(int32_t mode);

// ---- "ライト"

struct LightPlan {
    int32_t range = 0;
    // The inner light's two passes (the first makes the light, the second adds it) and the glow's.
    bool inner = false, outer = false;
    float innerDivide[2] = {0, 0};
    float outerDivide[2] = {0, 0};
    // The glow: the column pass's w x (h + 2r), then (w + 2r) x (h + 2r), cropped.
    uint32_t columnWidth = 0, columnHeight = 0;
    uint32_t glowWidth = 0, glowHeight = 0;
};

// The light on an image of w x h from "強さ", "拡散", "比率" and "逆光".
LightPlan planLight(uint32_t w, uint32_t h, double strength, double spread, double ratio, bool backLight);

} // namespace Effect
