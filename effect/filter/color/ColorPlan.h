#pragma once

// What the keys, the colour filters and the overlays ("グラデーション", "ノイズ") work out on the CPU
// before they draw: shader constants and
// output sizes from any item values. Pure functions, so the fuzz target and the tests reach them
// without a device.
//
// Every constant is a finite number and every side at most Media::kMaxTextureSide, whatever the items
// hold (a crafted file may hold values far outside an item's range); window radii stay within their
// items' ranges, so a shader's loops stay bounded.

#include <array>
#include <cstdint>

namespace Effect {

// The conversions of the colour filters: Y, U, V of R, G, B and back.
std::array<float, 3> yuvOf(const std::array<float, 3>& rgb);
std::array<float, 3> rgbOf(const std::array<float, 3>& yuv);

// ---- the keys

// "クロマキー"'s mask constants, as its shaders lay them out.
struct ChromaKeyConstants {
    float keyH, keyS, lenH, lenS, keyU, keyV;
    int32_t range;
    float divie, correct, transparent;
    float pad[2];
};
static_assert(sizeof(ChromaKeyConstants) == 48);

// The key colour as bytes / 255; `boundary` as the shaders take it (see chromaBoundary).
ChromaKeyConstants planChromaKey(const std::array<float, 3>& key, double hueRange, double saturationRange,
                                 int32_t boundary, bool correct, bool transparent);

// "境界補正" of "クロマキー" and "特定色域変換": rounded, within 0..8.
int32_t chromaBoundary(double value);
// "境界補正" of "カラーキー": rounded, within 0..80.
int32_t colorKeyBoundary(double value);

struct ColorKeyConstants {
    float key[3];
    int32_t range;
    float len[3];
    float divie;
};
static_assert(sizeof(ColorKeyConstants) == 32);

ColorKeyConstants planColorKey(const std::array<float, 3>& key, double luminanceRange, double colorRange,
                               int32_t boundary);

// The mean of a key's keep factor along rows of 2 range + 1 texels (the first half of the boundary
// windows' box sums).
struct KeyRowConstants {
    int32_t range;
    float inverse;
    int32_t pad[2];
};
static_assert(sizeof(KeyRowConstants) == 16);

KeyRowConstants planKeyRows(int32_t range);

struct LuminanceKeyConstants {
    int32_t type;
    float offset, range;
    float pad;
};
static_assert(sizeof(LuminanceKeyConstants) == 16);

LuminanceKeyConstants planLuminanceKey(int32_t mode, double luminance, double luminanceRange);

// ---- "色調補正", "単色化", "色ずれ", "特定色域変換"

struct ColorAdjustConstants {
    float brightness, contrast, hue, luminance, chroma;
    int32_t processSaturate, processYUV;
    int32_t pad;
    // The turn and the scales in Y, U, V and the contrast folded into one matrix on the colour: row i
    // gives channel i (the fourth column unused). The shader applies it to the premultiplied colour,
    // which a linear map allows, and needs no division, sine or cosine per pixel.
    float matrix[3][4];
};
static_assert(sizeof(ColorAdjustConstants) == 80);

ColorAdjustConstants planColorAdjust(double brightness, double contrast, double hue, double luminance,
                                     double saturation, bool saturate);

struct MonochromeConstants {
    float level[4];
    float yuv[3];
    float pad;
};
static_assert(sizeof(MonochromeConstants) == 32);

MonochromeConstants planMonochrome(double strength, const std::array<float, 3>& color, bool keepLuminance);

struct ColorShiftConstants {
    float inverseSize[2];
    float offset[2];
    float offsetR[2], offsetG[2], offsetB[2];
    float alpha;
    int32_t mode;
};
static_assert(sizeof(ColorShiftConstants) == 48);

struct ColorShiftPlan {
    // False: the image passes unchanged (a kind outside the list, an empty image).
    bool drawn = false;
    // The shift is whole pixels along both axes (within rounding): the samples fall on texel centres.
    bool whole = false;
    uint32_t width = 0, height = 0;
    ColorShiftConstants constants{};
};

// The shift of an image of w x h; `keepSize` for a filter object, whose frame never grows.
ColorShiftPlan planColorShift(uint32_t w, uint32_t h, double shift, double angle, double strength,
                              int32_t kind, bool keepSize);

struct ColorChangeConstants {
    float afterY, afterU, afterV, beforeY, beforeU, beforeV;
    int32_t range;
    float divie, correct;
    float pad[3];
};
static_assert(sizeof(ColorChangeConstants) == 48);

ColorChangeConstants planColorChange(const std::array<float, 3>& before, const std::array<float, 3>& after,
                                     int32_t boundary, bool correct);

// ---- "グラデーション", "ノイズ"

struct GradationConstants {
    float col0[4];
    float col1[4];
    float offset[2];
    float direction[2];
    float range;
    int32_t type;
    float pad[2];
};
static_assert(sizeof(GradationConstants) == 64);

// The gradient over an image of w x h; colours with alpha 1, or all 0 when unset.
GradationConstants planGradation(uint32_t w, uint32_t h, double centreX, double centreY, double angle,
                                 double width, int32_t shape, const std::array<float, 4>& start,
                                 const std::array<float, 4>& end);

struct NoiseConstants {
    float step[3];
    int32_t type;
    float offset[2];
    float cycle[2];
    float accelerate, level, limit, limitRatio;
};
static_assert(sizeof(NoiseConstants) == 48);

struct NoisePlan {
    // Pass: the image unchanged; Cover: the object all transparent (mode 0) or black (mode 1); Draw.
    enum Action { Pass, Cover, Draw } action = Pass;
    NoiseConstants constants{};
};

struct NoiseSettings {
    double strength = 100, speedX = 0, speedY = 0, change = 0, cycleX = 1, cycleY = 1, threshold = 0;
    int32_t seed = 0, type = 0;
};

// The noise over an image of w x h at `seconds` since the object's start.
NoisePlan planNoise(uint32_t w, uint32_t h, const NoiseSettings& settings, double seconds);

// Seconds from `elapsed` frames at rate / scale frames a second; 0 without a rate (a context with no
// scene, or a crafted one) or for anything not finite.
double objectSeconds(double elapsed, int32_t rate, int32_t scale);

} // namespace Effect
