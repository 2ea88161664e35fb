// The part filter through the video render worker: the filters after it over the frame composed so
// far, put back inside (or outside) a mask placed on the frame, against a CPU reference.

#include "tests/core/ThreadLogCapture.h"
#include "tests/media/CacheFakes.h"
#include "tests/render/RenderWorkerKit.h"

#include "core/app/Singleton.h"
#include "effect/control/PartEffect.h"
#include "media/cache/CacheService.h"

#include <cstring>
#include <numbers>

namespace RenderKit {
namespace {

// Gives back the image two pixels wider, the picture one pixel to the right: a filter that grew it.
class WidenFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験拡幅";
    WidenFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<WidenFilter>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) override {
        return image->createExpanded(image->getWidth() + 2, image->getHeight(), 1, 0);
    }
};

constexpr int32_t kSquare = 2; // "四角形": drawn as a buffer filled white

struct MaskPlace {
    bool mask = true;
    double size = 20, x = 0, y = 0, turn = 0, aspect = 0;
    bool inverted = false;
};

// The brightness the linear sampler with a transparent border reads from an all-white side of n
// texels at texel coordinate t.
double coverage(double t, double n) {
    return std::clamp(std::min(t + 0.5, n + 0.5 - t), 0.0, 1.0);
}

// The frame with `filtered` inside the mask (outside when inverted), as the shader and the blend
// states compose it.
std::vector<Pixel> partReference(const std::vector<Pixel>& frame, const Pixel& filtered, const MaskPlace& p) {
    const int32_t side = static_cast<int32_t>(std::lround(p.size));
    const double a = p.aspect * 0.01;
    const bool degenerate = side < 1 || a <= -1 || a >= 1;
    if (!p.mask || degenerate) {
        if (p.mask != p.inverted)
            return frame;
        return std::vector<Pixel>(frame.size(), filtered);
    }
    double mw = side, mh = side;
    if (a > 0)
        mw *= 1 - a;
    else if (a < 0)
        mh *= 1 + a;
    const double angle = p.turn * std::numbers::pi / 180;
    std::vector<Pixel> out(frame.size());
    for (int32_t py = 0; py < kHeight; ++py) {
        for (int32_t px = 0; px < kWidth; ++px) {
            const double qx = px - kWidth / 2.0 - p.x, qy = py - kHeight / 2.0 - p.y;
            const double u = (qx * std::cos(angle) + qy * std::sin(angle)) / mw + 0.5;
            const double v = (-qx * std::sin(angle) + qy * std::cos(angle)) / mh + 0.5;
            double m = coverage(u * side, side) * coverage(v * side, side);
            if (p.inverted)
                m = 1 - m;
            const Pixel& under = frame[static_cast<std::size_t>(py * kWidth + px)];
            Pixel& result = out[static_cast<std::size_t>(py * kWidth + px)];
            for (int c = 0; c < 4; ++c)
                result[c] = static_cast<float>(filtered[c] * m + under[c] * (1 - m));
        }
    }
    return out;
}

class PartEffectTest : public RenderVideoWorkerTest {
public:
    // A red image under a part filter object on layer 1 whose filters follow it.
    // `keepImages`: the image and its filters' results are made once (frames that allocate nothing).
    std::shared_ptr<Effect::PartEffect> build(const MaskPlace& p,
                                              std::vector<std::shared_ptr<Effect::EffectBase>> filters,
                                              bool keepImages = false) {
        scene_->expandLayer(10);
        addImage(0)->keepImage = keepImages;
        for (auto& filter : filters)
            if (auto green = std::dynamic_pointer_cast<GreenFilter>(filter))
                green->keepImage = keepImages;
        auto part = std::dynamic_pointer_cast<Effect::PartEffect>(
            Effect::EffectService::Get()->findEffect(Effect::PartEffect::kName).createEffect());
        part->x.setValue(p.x, 0);
        part->y.setValue(p.y, 0);
        part->size.setValue(p.size, 0);
        part->rotation.setValue(p.turn, 0);
        part->aspect.setValue(p.aspect, 0);
        part->invert.value = p.inverted;
        part->mask.figure = p.mask ? kSquare : -1;
        auto object = scene_->createEmptyObject(1, 0, 100);
        object->effects.push_back(part);
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
        return part;
    }
};

TEST_F(PartEffectTest, FiltersInsideOrOutsideTheMask) {
    struct Case {
        const char* name;
        MaskPlace place;
    };
    const std::vector<Case> cases = {
        {"no-mask-filters-all", {.mask = false}},
        {"no-mask-inverted-keeps-frame", {.mask = false, .inverted = true}},
        {"square", {.x = 5, .y = -3}},
        {"square-inverted", {.x = 5, .y = -3, .inverted = true}},
        {"turned-and-narrowed", {.size = 30, .x = -4, .turn = 30, .aspect = 50}},
        {"flattened-inverted", {.size = 30, .y = 6, .aspect = -60, .inverted = true}},
        {"aspect-100-draws-nothing", {.aspect = 100}},
        {"aspect--100-inverted-draws-all", {.aspect = -100, .inverted = true}},
        {"size-0-draws-nothing", {.size = 0}},
        {"size-0-inverted-draws-all", {.size = 0, .inverted = true}},
    };
    const std::vector<Pixel> composed = reference(kBlue, {centred(16, 8, kRed)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto filter = std::make_shared<GreenFilter>();
        build(c.place, {filter});
        ::Test::ThreadLogCapture log;
        expectFrame(render(), partReference(composed, kGreen, c.place), std::string("part-") + c.name);
        EXPECT_EQ(filter->filtered.load(), 1);
        worker_.reset();
        for (const auto& entry : log.entries())
            if (entry.level != "VERBOSE")
                ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
    }
}

// The filters' result is read back centred: an image grown on both sides lands where it was.
TEST_F(PartEffectTest, GrownResultIsPutBackCentred) {
    build({.mask = false}, {std::make_shared<WidenFilter>()});
    ::Test::ThreadLogCapture log;
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), "part-grown-result");
    worker_.reset();
    for (const auto& entry : log.entries())
        if (entry.level != "VERBOSE")
            ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
}

// The filters that follow on the next layers join the chain; an image that comes back as none leaves
// the frame as composed.
TEST_F(PartEffectTest, ChainTakesFilterLayersAndStopsOnNoImage) {
    build({.mask = false}, {});
    auto below = addFilter(2);
    expectFrame(render(), reference(kGreen, {}), "part-filter-layer");
    EXPECT_EQ(below->filtered.load(), 1);
    below->returnNone = true;
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), "part-no-image");
}

// The mask blur is the registered "ぼかし" filter's: the mask's edge fades from the filtered frame to
// the frame as composed, with nothing logged.
TEST_F(PartEffectTest, MaskBlurSoftensTheEdge) {
    auto part = build({.size = 30}, {std::make_shared<GreenFilter>()});
    part->blur.setValue(20, 0);
    ::Test::ThreadLogCapture log;
    const std::vector<Pixel> frame = render();
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight));
    savePng(frame, "part-blur-20");
    const auto at = [&](int32_t x, int32_t y) { return frame[static_cast<std::size_t>(y * kWidth + x)]; };
    EXPECT_GT(at(kWidth / 2, kHeight / 2)[1], 0.5f) << "the centre is filtered";
    EXPECT_NEAR(at(0, 0)[2], 1, 0.02f) << "a corner keeps the frame";
    int partial = 0;
    for (int32_t x = 0; x < kWidth; ++x)
        partial += at(x, kHeight / 2)[1] > 0.05f && at(x, kHeight / 2)[1] < 0.95f ? 1 : 0;
    EXPECT_GE(partial, 6) << "the edge fades over several pixels";
    EXPECT_EQ(render(1), frame) << "the next frame blurs the same";
    worker_.reset();
    for (const auto& entry : log.entries())
        if (entry.level != "VERBOSE")
            ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
}

// The mask's position handle in frame space; none without a mask.
TEST_F(PartEffectTest, PositionHandleStandsAtTheMaskOnlyWithOne) {
    auto part = build({.x = 16, .y = -12}, {std::make_shared<GreenFilter>()});
    for (bool withMask : {true, false}) {
        part->mask.figure = withMask ? kSquare : -1;
        std::vector<Anchor::Point2> handles;
        worker_->requestRenderingFrame(Render::EditPreview, 0, 0,
                                       [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList* list) {
                                           ASSERT_NE(list, nullptr);
                                           for (const Anchor::AnchorItem& item : *list)
                                               if (item.effect == part)
                                                   handles.push_back(item.points.at(0));
                                       });
        worker_->frameThread().flush();
        if (!withMask) {
            EXPECT_TRUE(handles.empty());
            continue;
        }
        ASSERT_EQ(handles.size(), 1u);
        EXPECT_NEAR(handles[0][0], 0.5f, 1e-5); // 16 of the half width 32, y up
        EXPECT_NEAR(handles[0][1], 0.5f, 1e-5);
    }
}

TEST_F(PartEffectTest, ReferenceScenesAndDroppedFiles) {
    Effect::PartEffect part;
    EXPECT_FALSE(part.isReferenceScene(-1)); // a figure
    part.mask.figure = -1;
    part.mask.scene = 3;
    EXPECT_TRUE(part.isReferenceScene(3));
    EXPECT_FALSE(part.isReferenceScene(4));
    EXPECT_TRUE(part.canDropFile(nullptr, "mask.png"));
    EXPECT_FALSE(part.canDropFile(nullptr, "sound.wav"));
}

// A one-frame still image: a square of opaque white, or one with nothing in it.
class SquareFile : public Plugin::InputFile {
public:
    SquareFile(uint32_t side, uint8_t value) : side_(side), value_(value) {
        flag = kVideo;
        videoFrameNum = 1;
        rate = 10;
        scale = 1;
    }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override {
        auto image = std::make_shared<Media::ImageBuffer>(87, side_, side_); // BGRA
        std::memset(image->pixels.data(), value_, image->pixels.size());
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double) override { return 0; }

private:
    uint32_t side_;
    uint8_t value_;
};

// Masks from still image files read through the real caches (the input service stands in).
class PartMaskTest : public PartEffectTest {
protected:
    PartMaskTest() {
        input_.add("white20.png", std::make_shared<SquareFile>(20, 255));
        input_.add("white30.png", std::make_shared<SquareFile>(30, 255));
        input_.add("clear.png", std::make_shared<SquareFile>(30, 0));
    }

    Fakes::InputService input_;
    System::Singleton<Cache::CacheService>::Holder caches_{&input_, std::make_shared<System::IniFile>()};
};

TEST_F(PartMaskTest, FigureAndStillImageMasksAllocateNothingOnceWarm) {
    const std::vector<Pixel> composed = reference(kBlue, {centred(16, 8, kRed)});
    for (const char* file : {"", "white20.png"}) {
        SCOPED_TRACE(file);
        TearDown();
        SetUp();
        auto part = build({}, {std::make_shared<GreenFilter>()}, true);
        if (*file != '\0')
            part->mask.setFilePath(file);
        expectFrame(render(), partReference(composed, kGreen, {}), std::string("part-kept-mask-") + file);
        EXPECT_EQ(warmFrameAllocations(), 0u);
    }
}

// The mask kept between frames is made again when the figure, the side or the file changes.
TEST_F(PartMaskTest, KeptMaskFollowsFigureSideAndFile) {
    constexpr int32_t kCircle = 1;
    const std::vector<Pixel> composed = reference(kBlue, {centred(16, 8, kRed)});
    // "円" at 30 drawn afresh: green in the middle, the corners of its square as composed.
    build({.size = 30}, {std::make_shared<GreenFilter>()}, true)->mask.figure = kCircle;
    const std::vector<Pixel> circle30 = render();
    ASSERT_EQ(circle30.size(), composed.size());
    auto near = [](const Pixel& a, const Pixel& b) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(a[c] - b[c]) > 0.02f)
                return false;
        return true;
    };
    EXPECT_TRUE(near(circle30[24 * kWidth + 32], kGreen));
    EXPECT_TRUE(near(circle30[11 * kWidth + 19], kBlue));
    TearDown();
    SetUp();

    auto part = build({.size = 4}, {std::make_shared<GreenFilter>()}, true);
    const std::vector<Pixel> square30 = partReference(composed, kGreen, {.size = 30});
    expectFrame(render(), partReference(composed, kGreen, {.size = 4}), "part-square-4");
    part->mask.figure = kCircle;
    render();
    part->size.setValue(30, 0); // not the small circle stretched
    expectFrame(render(), circle30, "part-circle-30");
    part->mask.figure = kSquare;
    expectFrame(render(), square30, "part-square-30");

    part->mask.setFilePath("clear.png");
    expectFrame(render(), composed, "part-clear-file");
    part->mask.setFilePath("white30.png");
    expectFrame(render(), square30, "part-white-file");
    part->mask.setFilePath("clear.png");
    expectFrame(render(), composed, "part-clear-file-again");
    part->mask.path.clear();
    part->mask.figure = kSquare;
    expectFrame(render(), square30, "part-square-again");
}

} // namespace
} // namespace RenderKit
