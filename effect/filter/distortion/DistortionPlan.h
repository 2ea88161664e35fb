#pragma once

// What the outline, shadow, edge, sharpen and distortion filters work out on the CPU before they draw:
// output sizes, shader constants and window sizes, from any item values and image sizes. Pure
// functions: the fuzz target and the tests reach them without a device.
//
// Every side stays at most 16384 (the largest texture) and every constant is a finite number,
// whatever the items hold (a crafted file may hold values far outside an item's range).

#include <cmath>
#include <cstdint>

namespace Effect {

// ---- "縁取り"

// The border shaders' constants, as their buffer lays them out.
struct OutlineConstants {
    float color[4];
    float offset[2];
    float step[2];
    float ratio[2];
    int32_t range;
    float inverseRange;
    float limit;
    float padding[3];
};
static_assert(sizeof(OutlineConstants) == 64);

// Widths up to this draw the window on the image itself; wider ones on the image reduced by `factor`.
inline constexpr int32_t kDirectOutline = 40;

struct OutlinePlan {
    // False: "サイズ" 0, the image passes unchanged.
    bool drawn = false;
    bool reduced = false;
    int32_t size = 0;   // a: the growth on each side
    int32_t factor = 1; // m: the reduction of the reduced path
    // The border buffer, cropped to the largest texture (the crop cuts its right and bottom).
    uint32_t width = 0, height = 0;
    OutlineConstants constants{}; // the colour left 0 for the caller
};

// The border around an image of w x h from "サイズ" and "ぼかし".
OutlinePlan planOutline(uint32_t w, uint32_t h, double size, double blur);

// ---- "ドロップシャドウ"

// Where the shadow and the image land in the grown output: the shadow of sw x sh (grown by the blur
// `spread` on each side) displaced by (x, y) from an image of w x h.
struct ShadowLayout {
    uint32_t width = 0, height = 0; // the output, cropped
    int32_t shadowOffset[2] = {0, 0}; // output pixel p takes the shadow at p + offset
    int32_t imageOffset[2] = {0, 0};  // and the image at p + offset
};

// "X" and "Y" rounded and limited to the largest texture either way.
int32_t shadowShift(double value);
ShadowLayout layoutShadow(uint32_t sw, uint32_t sh, int32_t x, int32_t y, int32_t spread);

// ---- "エッジ抽出" and "凸エッジ"

struct EdgeConstants {
    float color[4];
    float limit;
    float ratio;
    float padding[2];
};
static_assert(sizeof(EdgeConstants) == 32);

// The colour left 0 for the caller.
EdgeConstants planEdge(double threshold, double strength);

struct BevelConstants {
    float step[2];
    float depth;
    int32_t sampleNum; // 0: the image passes unchanged
};
static_assert(sizeof(BevelConstants) == 16);

BevelConstants planBevel(uint32_t w, uint32_t h, double width, double height, double angle);

// ---- "シャープ" and "ノイズ除去"

struct NoiseReductionConstants {
    int32_t range;
    float level;
    float limit;
    float padding;
};
static_assert(sizeof(NoiseReductionConstants) == 16);

NoiseReductionConstants planNoiseReduction(double strength, double range, double threshold);

// ---- "ディスプレイスメントマップ"

struct DisplacementConstants {
    float offset[2];
    float len[2];
    float inverseMaskSize[2];
    float angleS;
    float angleC;
    int32_t type;
    int32_t padding[3];
};
static_assert(sizeof(DisplacementConstants) == 48);

// `len` for "変形方法" `method` from its items; false for a method outside 0 to 2.
bool displacementLength(int32_t method, double moveX, double moveY, double zoom, double zoomAspect,
                        double turn, float (&len)[2]);

// ---- "ラスター"

struct RasterConstants {
    int32_t type; // the random amplitude
    int32_t offset;
    float length;
    float cycle;
    float PI2divideRange;
    float divideRange;
    float padding[2];
};
static_assert(sizeof(RasterConstants) == 32);

struct RasterPlan {
    // False: a zero width or height, the image passes unchanged.
    bool drawn = false;
    uint32_t width = 0, height = 0; // the output, cropped
    RasterConstants constants{};
};

RasterPlan planRaster(uint32_t w, uint32_t h, double width, double height, double period, bool vertical,
                      bool random, bool filterObject, double seconds);

// The shift of the row coordinate `y` as the raster shaders make it (for the references and tests):
// the sine, or with the random amplitude the sum of the nine noise-weighted terms, `noise` giving the
// texture's value at column, row.
template <class Noise> float rasterShift(const RasterConstants& c, float y, Noise&& noise);

// ---- "波紋" and "極座標変換"

struct RippleConstants {
    float center[2];
    float multiply[2];
    float offset;
    int32_t rippleNum;
    int32_t interval;
    int32_t amplifier;
};
static_assert(sizeof(RippleConstants) == 32);

RippleConstants planRipple(uint32_t w, uint32_t h, double x, double y, double width, double height,
                           double speed, int32_t count, int32_t interval, int32_t amplifier, double seconds);

struct PolarConstants {
    float rsize;
    float offset;
    float pix;
    float pia;
    float pio;
    float kx;
    float ky;
    float centre; // of the output square: rsize, less what a crop takes from each side
};
static_assert(sizeof(PolarConstants) == 32);

struct PolarPlan {
    uint32_t side = 0; // of the output square, cropped keeping its middle
    PolarConstants constants{};
};

PolarPlan planPolar(uint32_t w, uint32_t h, double centreWidth, double zoom, double rotation, double swirl);

// ---- the raster shift

template <class Noise> float rasterShift(const RasterConstants& c, float y, Noise&& noise) {
    if (c.type == 0) {
        return std::sin((y + c.cycle) * c.PI2divideRange);
    }
    const float bases[3] = {y + c.cycle, y + c.cycle / 2, y + c.cycle / 4};
    const float weights[3] = {16.0f / 49, 8.0f / 49, 4.0f / 49};
    float sum = 0;
    for (int j = 0; j < 3; ++j)
        for (int o = 0; o < 3; ++o) {
            const float m = static_cast<float>(1 << o);
            const int32_t whole = static_cast<int32_t>(m * bases[j] * c.divideRange);
            const int32_t k = ((whole + (j == 0 ? 1 : j == 1 ? 7 : 13) + o) % 256 + 256) % 256;
            const float r = j == 0 ? noise(k, 1 + o) : j == 1 ? noise(7 + o, k) : noise(k, k);
            sum += r * std::sin(m * bases[j] * c.PI2divideRange) * weights[j] / m;
        }
    return sum;
}

} // namespace Effect
