#pragma once

// The CPU side of "クリッピング", "斜めクリッピング" and "扇クリッピング": what to cut or fill, where
// the clip anchors stand, and the mask shaders' constants. Any item values give whole, bounded
// rectangles (no side past the largest texture) and finite constants.

#include <array>
#include <cstdint>

namespace Effect {

// The largest side a buffer takes.
constexpr int32_t kLargestClipSide = 16384;

struct ClipPlan {
    enum Action : int32_t {
        Pass,    // nothing cut: the image as it is
        Nothing, // cut to nothing: no image
        Cut,     // the kept width x height at (left, top) into a new image
        Fill,    // (filter object) the margins filled with the background
        FillAll, // (filter object) everything filled with the background
    };
    Action action = Pass;
    // The rounded margins, each 0 .. kLargestClipSide.
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    // The kept size (Cut).
    uint32_t width = 0, height = 0;
    // How far the draw centre moves so that the kept part stays in place (Cut).
    float shiftX = 0, shiftY = 0;
    // The margins to fill (Fill): left, top, right, bottom edges, each clipped to the image; empty
    // ones have right <= left or bottom <= top.
    std::array<std::array<int32_t, 4>, 4> fills{};
};

// The plan for a width x height image with the margins in pixels (rounded halves away from zero;
// not finite or negative counts as 0). `filterObject` fills instead of cutting.
ClipPlan planClip(uint32_t width, uint32_t height, double top, double bottom, double left, double right,
                  bool filterObject);

// The four anchors in object coordinates, in the order 左, 上, 右, 下, for an image drawn width x height:
// the clip lines in a filter object, else the edges of the already cut image.
std::array<std::array<float, 2>, 4> clipAnchorPoints(int32_t width, int32_t height, const ClipPlan& plan,
                                                     bool filterObject);

// "斜めクリッピング"'s constants, laid out as its shaders read them.
struct LineClipConstants {
    float offset[2];
    float direction[2];
    float length;
    float range;
    float pad[2];
};
static_assert(sizeof(LineClipConstants) == 32);

struct LineClipPlan {
    bool band = false; // the band shader, else the half-plane one
    LineClipConstants constants{};
};

// For a width x height image, the centre (中心X, 中心Y) relative to the image's centre, the angle in
// degrees, the blur and the band width.
LineClipPlan planLineClip(uint32_t width, uint32_t height, double centreX, double centreY, double angle,
                          double blur, double bandWidth);

// "扇クリッピング"'s constants, laid out as its shaders read them.
struct AngleClipConstants {
    float offset[2];
    float directionS[2];
    float directionE[2];
    float directionL[2];
    float range;
    float limit;
    float pad[2];
};
static_assert(sizeof(AngleClipConstants) == 48);

struct AngleClipPlan {
    enum Action : int32_t {
        Pass,  // no sector: the image unchanged
        Clear, // the whole turn: all transparent
        Draw,  // the mask with `shader`
    };
    Action action = Pass;
    int32_t shader = 0; // 0 below half a turn, 1 from half a turn
    AngleClipConstants constants{};
};

// For a width x height image, the centre relative to the image's centre, the base and sweep angles in
// degrees, the blur and whether the base angle is the sector's middle.
AngleClipPlan planAngleClip(uint32_t width, uint32_t height, double centreX, double centreY, double baseAngle,
                            double sweepAngle, double blur, bool centred);

} // namespace Effect
