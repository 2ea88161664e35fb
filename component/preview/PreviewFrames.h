#pragma once

// What both preview windows do with a rendered single frame on the render threads: the grid lines laid
// over the edit preview's picture, and the levels of one frame's sound for the meter.
//
// Threads: any; nothing here keeps state. Allocation: the grid lines reuse the list's item storage, the
// levels allocate nothing.

#include "render/MoviePlayer.h"

#include <cstdint>
#include <span>

namespace Anchor {
class AnchorList;
}

namespace Media {
class AudioBuffer;
}

namespace Edit {
class Scene;
}

namespace Component {

// The grid of a frame: its size, the grid's step in pixels (below 8: no lines that way) and the guide
// positions (pixels from the left or top edge, negative from the right or bottom edge).
struct GridLineSpec {
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t gridWidth = 0;
    int32_t gridHeight = 0;
    std::span<const int32_t> guidesX;
    std::span<const int32_t> guidesY;
};

// A side larger than the GPU's gives no more lines than that side would.
inline constexpr int32_t kGridMaxSide = 16384;

// Calls line(x0, y0, x1, y1) for each grid line in normalised frame coordinates (x and y from -1 to 1,
// y upward): the vertical grid lines through the centre and every grid width to both sides, the
// horizontal ones likewise, then the X guides, then the Y guides. No line leaves -1..1; a frame side of
// 0 or less gives no lines across it.
template <class Line> void forEachGridLine(const GridLineSpec& spec, Line&& line);

// The grid of `scene` as guide anchors (kind 13, flag 0x4000000) appended to `list`.
void appendGridLines(Anchor::AnchorList& list, const Edit::Scene& scene);
void appendGridLines(Anchor::AnchorList& list, const GridLineSpec& spec);

// The levels of one frame's sound: per channel peak and RMS in dB, held values equal to them. A buffer
// of one channel counts for both; samples that are not finite count as 0.
Render::MoviePlayer::LevelMeterValue measureFrameLevels(int32_t frame, const Media::AudioBuffer& buffer);

// ---- implementation

namespace GridDetail {
// Lines at k * step / half for k = 0, 1, ... while within 1, and at the negatives for k >= 1.
template <class Emit> void steppedLines(int32_t side, int32_t step, Emit&& emit) {
    if (step < 8 || side <= 0)
        return;
    const double half = static_cast<double>(side > kGridMaxSide ? kGridMaxSide : side) / 2.0;
    for (int64_t k = 0;; ++k) {
        const double at = static_cast<double>(k) * step / half;
        if (!(at <= 1.0))
            break;
        emit(static_cast<float>(at));
        if (k >= 1)
            emit(static_cast<float>(-at));
    }
}
// A guide at v pixels from the near edge (v >= 0) or |v| from the far edge, or none outside the frame.
inline bool guidePosition(int32_t side, int32_t v, float& at) {
    if (side <= 0)
        return false;
    const double half = static_cast<double>(side > kGridMaxSide ? kGridMaxSide : side) / 2.0;
    const double x = v >= 0 ? v / half - 1.0 : v / half + 1.0;
    if (!(x >= -1.0 && x <= 1.0))
        return false;
    at = static_cast<float>(x);
    return true;
}
} // namespace GridDetail

template <class Line> void forEachGridLine(const GridLineSpec& spec, Line&& line) {
    GridDetail::steppedLines(spec.frameWidth, spec.gridWidth, [&](float x) { line(x, -1.0f, x, 1.0f); });
    GridDetail::steppedLines(spec.frameHeight, spec.gridHeight, [&](float y) { line(-1.0f, y, 1.0f, y); });
    float at = 0.0f;
    for (const int32_t v : spec.guidesX)
        if (GridDetail::guidePosition(spec.frameWidth, v, at))
            line(at, -1.0f, at, 1.0f);
    for (const int32_t v : spec.guidesY)
        if (GridDetail::guidePosition(spec.frameHeight, v, at))
            line(-1.0f, -at, 1.0f, -at);
}

} // namespace Component
