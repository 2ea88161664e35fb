#pragma once

// What "発光", "グロー" and "閃光" draw, worked out on the CPU from the items and sizes before anything
// is drawn: the light's threshold and gain, the blur radii, the streaks and their constants, and where
// the object image lands in the flash. Any value gives finite constants, radii within the largest
// texture and sample counts the streak shader accepts.

#include <array>
#include <cstdint>

namespace Effect {

// "発光": the light above `threshold` (luma 0 to 1) times `gain`, added back blurred at four radii
// into the image grown by `radius` on each side.
struct BloomPlan {
    float threshold = 0;
    float gain = 0;
    int32_t radius = 0;
    std::array<int32_t, 4> radii{};
};

// From "強さ", "拡散", "しきい値" and "拡散速度".
BloomPlan planBloom(double strength, double spread, double threshold, double spreadSpeed);

// One streak of "グロー": `length` pixels forwards along `angle` degrees and `length` x `backRatio`
// back.
struct GlowStreak {
    float length = 0;
    float backRatio = 1;
    float angle = 0;
};

// "グロー": the light's gain, and either the streaks of a cross or line shape or the layered halo.
struct GlowPlan {
    float gain = 0;
    bool halo = false;
    int32_t count = 0;
    std::array<GlowStreak, 6> streaks{};
};

// From "形状" (a value outside 1 to 6 is the halo), "強さ", "拡散" rounded to `radius`, "比率" and
// "角度".
GlowPlan planGlow(int32_t shape, double strength, int32_t radius, double ratio, double angle);

// The streak shader's constants for one streak of a light buffer drawn centred onto a target; target
// pixel v reads the light at v + offset + i x step forwards and v + offset - i x step x stepRatio back.
struct RayPlan {
    float offsetX = 0, offsetY = 0;
    float stepX = 0, stepY = 0;
    float stepRatio = 1;
    int32_t samples = 0; // 0: nothing to draw
};

inline constexpr int32_t kMinRaySamples = 5;
inline constexpr int32_t kMaxRaySamples = 16384; // the streak shader's bound

RayPlan planRay(uint32_t lightWidth, uint32_t lightHeight, uint32_t targetWidth, uint32_t targetHeight,
                const GlowStreak& streak);

// "閃光": the object image's corner inside the flash buffer, negated: flash pixel p shows the image at
// p + (x, y). `shiftX`, `shiftY` are how far the radial blur moved the draw centre.
struct FlashPlacement {
    int32_t x = 0, y = 0;
};

FlashPlacement placeFlash(uint32_t width, uint32_t height, uint32_t flashWidth, uint32_t flashHeight,
                          float shiftX, float shiftY);

} // namespace Effect
