// "クリッピング", "斜めクリッピング" and "扇クリッピング": the cut and the margin fill, the two soft masks
// against CPU references of their formulas, the clock and edge wipes that borrow them, the cut through
// the render worker, and the four side anchors with their drags.

#include "effect/filter/picture/ClipFilters.h"

#include "edit/model/Scene.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/draw/TransitionList.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace RenderKit;
using FilterKit::Picture;

namespace {

std::vector<std::array<float, 4>> filled(std::size_t count, std::array<float, 4> colour) {
    return std::vector<std::array<float, 4>>(count, colour);
}

// Premultiplied colours that differ per pixel, a transparent corner and a half-transparent band.
Picture source(int32_t w, int32_t h) {
    // Alpha is chosen corner first: 0 in the 3 x 3 top left corner, then 128 in the last four
    // rows, else 255. Colours are premultiplied in whole 8-bit steps; a red of 20 at alpha 128
    // becomes 20 * 128 / 255 = 10, stored as 10 / 255.
    Picture image{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int a = x < 3 && y < 3 ? 0 : y >= h - 4 ? 128 : 255;
            const int r = (x * 13 + 20) % 256, g = (y * 29 + 7) % 256, b = ((x + y) * 7) % 256;
            const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
            image.pixels.push_back({channel(r), channel(g), channel(b), a / 255.0f});
        }
    return image;
}

// The clamp keeps the curve flat at 0 and 1 beyond the soft edge. Inside it, 0.25 gives 0.0625 *
// 2.5 = 0.15625 and 0.5 gives 0.5.
float smoothCurve(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The image multiplied by a mask of the pixel centre relative to the clip centre (y downward).
Picture masked(const Picture& in, float cx, float cy, const std::function<float(float, float)>& mask) {
    Picture out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            // The half pixel puts the sample at the pixel's centre: in a 48-wide image with cx 0,
            // columns 23 and 24 get -0.5 and 0.5. A positive cx moves the clip centre to the
            // right.
            const float m = mask(static_cast<float>(x) + 0.5f - (in.width / 2.0f + cx),
                                 static_cast<float>(y) + 0.5f - (in.height / 2.0f + cy));
            // Alpha is scaled together with the colours, since they are premultiplied.
            for (float& c : out.pixels[static_cast<std::size_t>(y) * in.width + x])
                c *= m;
        }
    return out;
}

float radians(float degrees) {
    return degrees * 3.14159265f / 180;
}

// The line clip's mask: a half plane, or a band of width `band`.
std::function<float(float, float)> lineMask(float angle, int32_t blur, int32_t band) {
    // The direction points to the kept side. Angle 0 gives (0, -1), so along grows upward and the
    // upper half stays; -90 gives (-1, 0) and the left half stays.
    const float dx = std::sin(radians(angle)), dy = -std::cos(radians(angle));
    // With blur 0 the soft edge is still one pixel wide, so the divisions below have no zero
    // divisor.
    const float length = static_cast<float>(blur + 1), range = static_cast<float>(band) * 0.5f;
    // Captured by value, because the returned function outlives these locals.
    return [=](float px, float py) {
        const float along = px * dx + py * dy;
        // In the half plane case the line itself gets 0.5, with half of length on either side of
        // it.
        if (band == 0)
            return smoothCurve((along + length / 2) / length);
        // The band's sign selects what stays. Band 10 with blur 2 has range 5 and length 3: the
        // mask is 1 up to 2 pixels from the line and reaches 0 at 5. Band -10 is the reverse, 0 up
        // to 5 pixels away and rising to 1 over the next length pixels.
        const float s = range > 0 ? 1.0f : -1.0f;
        return smoothCurve((range - std::abs(along) * s) / length);
    };
}

// The fan clip's mask for a sweep already made positive and below a whole turn.
std::function<float(float, float)> fanMask(float a, float b, int32_t blur) {
    const auto dir = [](float deg) { return std::array<float, 2>{-std::sin(radians(deg)), std::cos(radians(deg))}; };
    // S and E are normals of the sector's two edges and L points away from the sector along its
    // middle. With a 0 and b 90, s is py and e is px, so the sector is the quadrant up and left of
    // the centre, where both are negative.
    const auto S = dir(a), E = dir(a + b + 180), L = dir(a + b / 2 - 90);
    const float range = static_cast<float>(blur + 1) / 2;
    // The distance over which the mask fades along L at the tip, where the two soft edges meet.
    // For b 90 it is (0 + 0.354 + 1) * range, for b 180 it is (2 + 0.5 + 1) * range.
    const float limit = (std::max(0.0f, 90 - std::abs(b - 180)) / 45 + std::sin(radians(b / 2)) / 2 + 1) * range;
    return [=](float px, float py) {
        const float s = px * S[0] + py * S[1], e = px * E[0] + py * E[1], l = px * L[0] + py * L[1];
        // The sector is what gets cut. Below a half turn it is the convex part, so it is drawn and
        // subtracted from 1; from a half turn on the kept part is the convex one and is drawn
        // directly, which is why max turns into min.
        if (b < 180)
            return 1 - smoothCurve((range - std::max(s, e)) / (2 * range)) * smoothCurve((limit - l) / limit);
        return smoothCurve((std::min(s, e) + range) / (2 * range)) * smoothCurve((l + limit) / limit);
    };
}

void expectNear(const Picture& got, const Picture& expected, float tolerance, const std::string& what) {
    // A size mismatch leaves this helper before the pixel loop, which indexes both images alike;
    // the calling test carries on.
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    // The tolerance is tested first, so failures counts the channels that are out of range. The
    // first three are reported one by one and the last check gives the total.
    int failures = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (std::abs(got.pixels[i][c] - expected.pixels[i][c]) > tolerance && ++failures <= 3)
                ADD_FAILURE() << what << " at (" << i % got.width << ", " << i / got.width << ") channel " << c
                              << ": " << got.pixels[i][c] << " for " << expected.pixels[i][c];
    EXPECT_EQ(failures, 0) << what;
    // Mismatched pixels do not return early, so the picture is saved for failed comparisons too.
    FilterKit::FilterObjectTest::saveOverBlack(got, "clip-" + what);
}

class ClipFilters : public FilterKit::FilterObjectTest {};

// On an object the kept part in a smaller image, the centre moved so it stays put (unless asked); in
// a filter object the margins filled with the background, transparent black for "none"; cut to
// nothing, no image or a filled frame.
TEST_F(ClipFilters, CutsOrFillsTheMargins) {
    const Picture in = source(40, 30);
    auto clip = make<Effect::ClipFilter>();
    ASSERT_NE(clip, nullptr);
    clip->left.setValue(10.5, 0); // rounds to 11
    clip->top.setValue(4, 0);
    clip->right.setValue(3, 0);
    Render::RenderVideoTarget target;
    // 40 - 11 - 3 = 26 columns and 30 - 4 = 26 rows remain, taken from x 11 to 36 and y 4 to 29.
    Picture cut{26, 26, {}};
    for (int32_t y = 4; y < 30; ++y)
        for (int32_t x = 11; x < 37; ++x)
            cut.pixels.push_back(in.at(x, y));
    expectNear(run(*clip, in, target), cut, 1 / 255.0f, "cut");
    auto result = clip->filterVideo(target, FilterKit::upload(in));
    // Half the difference of opposite cuts, negated: -(11 - 3) / 2 = -4 across and -(4 - 0) / 2 =
    // -2 down.
    EXPECT_FLOAT_EQ(target.drawParam.cx, -4.0f);
    EXPECT_FLOAT_EQ(target.drawParam.cy, -2.0f);
    clip->moveCentre.value = true;
    Render::RenderVideoTarget centred;
    clip->filterVideo(centred, FilterKit::upload(in));
    EXPECT_EQ(centred.drawParam.cx, 0.0f);

    for (const float alpha : {1.0f, 0.0f}) {
        scene_->background = {0.2f, 0.4f, 0.8f, alpha};
        Render::RenderVideoTarget frame;
        frame.filterObject = 1;
        frame.scene = scene_.get();
        // This name hides the helper filled() inside the loop body; the last check of the test
        // calls the helper again.
        const Picture filled = run(*clip, in, frame);
        Picture expected = in;
        // The frame keeps its full size. The bottom cut is 0, so there is no lower margin to test
        // for, and 37 is 40 - 3. The expected background is premultiplied, which makes it all
        // zeros at alpha 0.
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x)
                if (x < 11 || y < 4 || x >= 37)
                    expected.pixels[static_cast<std::size_t>(y) * in.width + x] = {0.2f * alpha, 0.4f * alpha,
                                                                                   0.8f * alpha, alpha};
        expectNear(filled, expected, 1 / 255.0f, "margins background alpha " + std::to_string(alpha));
    }

    clip->top.setValue(0, 0);
    // Cuts of 20 and 20 use up the whole width of 40. The object then gets no image, while the
    // filter object must still return a full frame of background.
    clip->left.setValue(20, 0);
    clip->right.setValue(20, 0);
    Render::RenderVideoTarget object;
    EXPECT_EQ(clip->filterVideo(object, FilterKit::upload(in)), nullptr) << "左 + 右 the width";
    Render::RenderVideoTarget frame;
    frame.filterObject = 1;
    frame.scene = scene_.get();
    scene_->background = {1, 0, 0, 1};
    const Picture full = run(*clip, in, frame);
    EXPECT_EQ(full.pixels, filled(in.pixels.size(), {1, 0, 0, 1}));
}

TEST_F(ClipFilters, MasksMatchTheirFormulas) {
    const Picture in = source(48, 36);
    struct LineCase {
        const char* what;
        float x, y, angle;
        int32_t blur, band;
    };
    // Between them the cases cover a plain half plane, both signs of the band, shifted centres and
    // a soft edge 13 pixels wide (blur 12).
    const LineCase lines[] = {
        {"line defaults", 0, 0, 0, 1, 0},        {"line band 10", 3, -2, 30, 2, 10},
        {"line band -10", 0, 4, -45, 1, -10},    {"line soft turned", -5, 0, 120.5f, 12, 0},
    };
    for (const LineCase& c : lines) {
        auto line = make<Effect::LineClipFilter>();
        ASSERT_NE(line, nullptr);
        line->x.setValue(c.x, 0);
        line->y.setValue(c.y, 0);
        line->angle.setValue(c.angle, 0);
        line->blur.setValue(c.blur, 0);
        line->width.setValue(c.band, 0);
        expectNear(run(*line, in), masked(in, c.x, c.y, lineMask(c.angle, c.blur, c.band)), 3 / 255.0f, c.what);
    }
    // Defaults keep the upper half: the lower rows are gone, the upper ones whole.
    auto line = make<Effect::LineClipFilter>();
    const Picture half = run(*line, in);
    // The clip line is at y 18 and these rows lie 12.5 pixels below and above it, far outside the
    // soft edge. Both have a source alpha of 1, so the values come from the mask alone.
    EXPECT_EQ(half.at(20, 30)[3], 0.0f);
    EXPECT_NEAR(half.at(20, 5)[3], 1.0f, 1e-6);

    struct FanCase {
        const char* what;
        float base, sweep;
        int32_t blur;
        bool centred;
        float a, b; // the sector the reference draws
    };
    // The last two numbers turn base, sweep and centring into the reference's positive sector.
    // Sweep -90 from 90 is 0 to 90; 60 centred on 45 starts at 45 - 30 = 15; -60 centred on 45
    // lies opposite, 195 + 30 = 225 = 45 + 180.
    const FanCase fans[] = {
        {"fan defaults", 0, 90, 1, false, 0, 90},
        {"fan wide", 30, 250, 3, false, 30, 250},
        {"fan negative sweep", 90, -90, 1, false, 0, 90},
        {"fan centred", 45, 60, 2, true, 15, 60},
        {"fan centred negative", 45, -60, 2, true, 195, 60},
    };
    for (const FanCase& c : fans) {
        auto fan = make<Effect::AngleClipFilter>();
        ASSERT_NE(fan, nullptr);
        fan->x.setValue(2, 0);
        fan->startAngle.setValue(c.base, 0);
        fan->sweepAngle.setValue(c.sweep, 0);
        fan->blur.setValue(c.blur, 0);
        fan->centering.value = c.centred;
        expectNear(run(*fan, in), masked(in, 2, 0, fanMask(c.a, c.b, c.blur)), 3 / 255.0f, c.what);
    }
    // No sweep hands the image on; a whole turn either way leaves nothing.
    auto fan = make<Effect::AngleClipFilter>();
    fan->sweepAngle.setValue(0, 0);
    Render::RenderVideoTarget target;
    auto image = FilterKit::upload(in);
    // The pointers are compared: the same buffer comes back, not a copy.
    EXPECT_EQ(fan->filterVideo(target, image), image);
    for (const double sweep : {360.0, -360.0}) {
        fan->sweepAngle.setValue(sweep, 0);
        const Picture gone = run(*fan, in);
        EXPECT_EQ(gone.pixels, filled(in.pixels.size(), {0, 0, 0, 0})) << sweep;
    }
}

// The clock and edge wipes draw their masks through the registered filters.
TEST_F(ClipFilters, ClockAndEdgeWipesUseTheClips) {
    const auto& wipes = *Resource::ResourceService::Get()->transitionList;
    // The wipe image is expected to be opaque black multiplied by the mask, so the references
    // start from a black picture.
    const Picture black{40, 30, std::vector<std::array<float, 4>>(40 * 30, {0, 0, 0, 1})};
    for (const float p : {0.25f, 0.75f}) {
        struct Case {
            int32_t kind;
            std::function<float(float, float)> mask;
            float cx, cy;
        };
        // At p 0.25 the clock cuts a sector of 270 degrees and at 0.75 one of 90, which uses both
        // branches of fanMask. The edges move with p: at 0.25 the horizontal one is 10 pixels left
        // of the centre, so the left quarter of the 40 columns is kept.
        const Case cases[] = {
            {Resource::TransitionList::Clock, fanMask(90 - (1 - p) * 360, (1 - p) * 360, 4), 0, 0},
            {Resource::TransitionList::HorizontalEdge, lineMask(-90, 4, 0), (p - 0.5f) * 40, 0},
            {Resource::TransitionList::VerticalEdge, lineMask(0, 4, 0), 0, (p - 0.5f) * 30},
        };
        for (const Case& c : cases) {
            const Resource::TransitionList::Entry* entry = nullptr;
            // Entries that name a file are passed over, even if their kind matches.
            for (std::size_t i = 0; i < wipes.size(); ++i)
                if (wipes.at(i).kind == c.kind && wipes.at(i).file.empty())
                    entry = &wipes.at(i);
            ASSERT_NE(entry, nullptr);
            std::unique_ptr<Media::ResourceBuffer> mask = entry->createWipeImage(40, 30, p, 4, false);
            ASSERT_NE(mask, nullptr);
            expectNear(download(*mask), masked(black, c.cx, c.cy, c.mask), 3 / 255.0f,
                       "wipe " + std::to_string(c.kind) + " at " + std::to_string(p));
        }
    }
}

// Cutting 100 off the left of a 16-wide red image through the worker: what is left stays where it was.
TEST_F(ClipFilters, TheKeptPartStaysInPlaceThroughTheWorker) {
    auto clip = make<Effect::ClipFilter>();
    clip->left.setValue(6, 0);
    clip->bottom.setValue(2, 0);
    filteredImage(clip);
    const Pixel red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    Rect kept = centred(16, 8, red);
    // The 16 x 8 image loses 6 columns on the left and 2 rows at the bottom, leaving 10 x 6. Its
    // left edge moves in by 6 and its top stays.
    kept.x += 6;
    kept.w -= 6;
    kept.h -= 2;
    expectFrame(render(), reference(blue, {kept}), "clip-worker-left-6-bottom-2");
}

// The four side anchors of the focus object, on the cut image's edges or on the clip lines, none when
// locked; a drag moves 左 and 右 by the drag.
TEST_F(ClipFilters, SideAnchorsAndTheirDrags) {
    auto clip = make<Effect::ClipFilter>();
    clip->left.setValue(5, 0);
    clip->top.setValue(2, 0);
    filteredImage(clip);
    std::shared_ptr<Edit::Object> object = scene_->getLayer(0).objects.front();
    scene_->focusObject = object;
    Anchor::AnchorList list;
    Media::RenderBuffer frame(28, Media::SampleDesc{1, 0});
    frame.createTexture2D(kWidth, kHeight);
    // Runs drawAnchor() for a 20 x 10 image with the clip's present values. The list is cleared
    // first, so it holds the anchors of the latest call alone.
    const auto publish = [&](uint8_t filterObject) {
        list.clear();
        Render::RenderVideoTarget target;
        target.drawParam.frameBuffer = &frame;
        target.scene = scene_.get();
        target.object = object;
        target.layer = 0;
        target.anchorList = &list;
        target.filterObject = filterObject;
        clip->drawAnchor(target, 20, 10);
    };
    struct Case {
        uint8_t filterObject;
        std::array<std::array<float, 2>, 4> points;
    };
    // Points are relative to the image centre, in the order left, top, right, bottom. For an
    // object they sit on the edges, 10 and 5 away; in a filter object they sit on the clip lines,
    // so left is -10 + 5 = -5 and top is -5 + 2 = -3.
    const Case cases[] = {{0, {{{-10, 0}, {0, -5}, {10, 0}, {0, 5}}}}, {1, {{{-5, 0}, {0, -3}, {10, 0}, {0, 5}}}}};
    for (const Case& c : cases) {
        publish(c.filterObject);
        ASSERT_EQ(list.size(), 4u) << int(c.filterObject);
        // The four side flags add up to 480, which is the mask 0x1e0 used below; other bits in
        // flags are ignored.
        const uint32_t flags[] = {32, 128, 64, 256};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(list[i].flags & 0x1e0u, flags[i]);
            EXPECT_EQ(list[i].vectors[0][0], c.points[i][0]) << i;
            EXPECT_EQ(list[i].vectors[0][1], c.points[i][1]) << i;
        }
    }
    // Anchors are published again before each drag, so the event carries the id, matrix and
    // vectors that belong to the current clip values.
    const auto drag = [&](std::size_t index, int32_t dx) {
        publish(0);
        Anchor::AnchorEvent event;
        const Anchor::AnchorItem& item = list[index];
        event.object = object;
        event.effect = clip;
        event.id = item.id;
        event.flags = item.flags;
        event.type = Anchor::AnchorEvent::Drag;
        event.matrix = item.matrix;
        event.vectors = item.vectors;
        event.displayWidth = kWidth;
        event.displayHeight = kHeight;
        event.dx = dx;
        EXPECT_TRUE(clip->anchorEvent(event));
    };
    drag(0, 10);
    EXPECT_NEAR(clip->left.valueAt(0), 15, 0.5);
    // Moving the right anchor 10 to the left raises the right cut from 0 to 10, so the value
    // changes against the sign of dx.
    drag(2, -10);
    EXPECT_NEAR(clip->right.valueAt(0), 10, 0.5);
    Anchor::AnchorEvent click;
    click.type = Anchor::AnchorEvent::Click;
    EXPECT_FALSE(clip->anchorEvent(click));

    clip->lock = true;
    publish(0);
    EXPECT_TRUE(list.empty()) << "locked effect";
    // The effect is unlocked again, so the empty list that follows can come only from the layer's
    // lock.
    clip->lock = false;
    scene_->expandLayer(0);
    scene_->getLayer(0).properties->lock = true;
    publish(0);
    EXPECT_TRUE(list.empty()) << "locked layer";
}

} // namespace
