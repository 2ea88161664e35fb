// "モーションブラー" through the video render worker: an object (or the layers under a filter object)
// rendered again at sub-frame times and blended into the kept motion buffer, against a CPU
// simulation of the same sums, frame after frame.

#include "tests/core/ThreadLogCapture.h"
#include "tests/media/CacheFakes.h"
#include "tests/render/RenderWorkerKit.h"

#include "effect/control/CameraControl.h"
#include "effect/control/GroupControl.h"
#include "effect/filter/blur/MotionBlurFilter.h"
#include "effect/movement/MovementBase.h"
#include "media/cache/CacheService.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <future>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace RenderKit {
namespace {

constexpr int32_t kEnd = 6; // objects of frames 0 .. 6

struct Settings {
    double interval = 1, resolution = 10;
    bool afterimage = false;
    double from = -30, to = 30; // "X" over the object, linear
};

// The motion blur's sums on the CPU: the image at each sub-frame time (a 16 x 8 rectangle, or the
// whole frame under a filter object) blended into the buffer kept from frame to frame.
class Simulation {
public:
    Simulation(Settings s, bool wholeFrame) : s_(s), wholeFrame_(wholeFrame), buffer_(kWidth * kHeight) {}

    std::vector<Pixel> frame(int32_t f) {
        const double t = f;
        int32_t n = static_cast<int32_t>(std::lround(s_.resolution));
        const double e = s_.interval * n;
        const auto keep = [](double span) { return 1 - 1 / (span / std::numbers::pi + 1); };
        double w = keep(e);
        if (e > t * n)
            w = std::min(w, keep(t * n));
        if (e > (kEnd - t) * n)
            w = std::min(w, keep((kEnd - t) * n));
        w = std::clamp(w, 0.0, 1.0);
        double a = (t - previousTime_) / n;
        previousTime_ = t;
        if (previousCounter_ > f) {
            w = 0;
            a = 0;
            n = 1;
        }
        previousCounter_ = f;
        if (w <= 0)
            std::fill(buffer_.begin(), buffer_.end(), Pixel{});
        for (int32_t i = n - 1; i >= 0; --i) {
            const std::vector<Pixel> image = at(std::clamp(t - i * a, 0.0, static_cast<double>(kEnd)));
            for (std::size_t p = 0; p < buffer_.size(); ++p)
                for (int c = 0; c < 4; ++c)
                    buffer_[p][c] = static_cast<float>(image[p][c] * (1 - w) + buffer_[p][c] * w);
        }
        if (s_.afterimage) {
            const std::vector<Pixel> image = at(t);
            for (std::size_t p = 0; p < buffer_.size(); ++p)
                for (int c = 0; c < 4; ++c)
                    buffer_[p][c] = image[p][c] + buffer_[p][c] * (1 - image[p][3]);
        }
        std::vector<Pixel> out = buffer_;
        for (Pixel& p : out)
            for (int c = 0; c < 4; ++c)
                p[c] += kBlue[c] * (1 - p[3]);
        return out;
    }

private:
    // The picture at time s: the rectangle moved to "X" at s (whole pixels at the times used here).
    std::vector<Pixel> at(double s) const {
        const double x = s_.from + (s_.to - s_.from) * s / kEnd;
        const auto dx = static_cast<int32_t>(std::lround(x));
        return RenderVideoWorkerTest::reference(wholeFrame_ ? kBlue : Pixel{},
                                                {RenderVideoWorkerTest::centred(16, 8, kRed, dx)});
    }

    Settings s_;
    bool wholeFrame_;
    std::vector<Pixel> buffer_;
    double previousTime_ = 0;
    int32_t previousCounter_ = INT_MAX;
};

class MotionBlurTest : public RenderModelTest {
public:
    std::shared_ptr<Effect::MotionBlurFilter> makeBlur(const Settings& s) {
        auto blur = std::dynamic_pointer_cast<Effect::MotionBlurFilter>(
            Effect::EffectService::Get()->findEffect(Effect::MotionBlurFilter::kName).createEffect());
        blur->interval.setValue(s.interval, 0);
        blur->resolution.setValue(s.resolution, 0);
        blur->afterimage.value = s.afterimage;
        return blur;
    }
    // A red 16 x 8 image (on layer 0) whose "X" goes linearly over frames 0 .. 6; with a blur when given.
    std::shared_ptr<Edit::Object> moving(const Settings& s, std::shared_ptr<Effect::EffectBase> blur,
                                         int32_t layer = 0) {
        auto object = scene_->createEmptyObject(layer, 0, kEnd);
        auto input = std::make_shared<SolidInput>();
        input->keepImage = true;
        object->effects.push_back(input);
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->x.changeMovement(Effect::EffectService::Get()->findMovement("直線移動").movement.get(),
                                 *object);
        output->x.setValue(s.from, 0);
        output->x.setValue(s.to, 1);
        object->effects.push_back(output);
        if (blur != nullptr)
            object->effects.push_back(std::move(blur));
        scene_->updateLayerObjectList();
        return object;
    }
    // A filter object with the blur on layer 1 over the moving image.
    void filterObject(const Settings& s) {
        scene_->expandLayer(4);
        moving(s, nullptr);
        auto object = scene_->createEmptyObject(1, 0, kEnd);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
        object->effects.push_back(makeBlur(s));
        scene_->updateLayerObjectList();
    }

    Fakes::InputService input_;
    System::Singleton<Cache::CacheService>::Holder caches_{&input_, std::make_shared<System::IniFile>()};
};

// Frames in order: the first shows no blur, then the trail builds from the sub-frames (the weight
// lowered near the object's start and end), one sub-frame leaves only the kept trail, a still object
// stays as it is and "残像" draws the current image sharp over the trail.
TEST_F(MotionBlurTest, TheTrailMatchesTheSumOfWeightedSubFrames) {
    struct Case {
        const char* what;
        Settings settings;
        bool filterObject = false;
    };
    const Case cases[] = {
        {"moving", {}},
        {"longer interval near the ends", {.interval = 2}},
        {"one sub-frame", {.resolution = 1}},
        {"standing still", {.from = 5, .to = 5}},
        {"afterimage", {.afterimage = true}},
        {"filter object over a moving layer", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.filterObject)
            filterObject(c.settings);
        else
            moving(c.settings, makeBlur(c.settings));
        ::Test::ThreadLogCapture log;
        Simulation simulation(c.settings, c.filterObject);
        for (int32_t f = 0; f <= kEnd; ++f)
            expectFrame(render(f), simulation.frame(f),
                        std::string("motion ") + c.what + " " + std::to_string(f));
        worker_.reset();
        for (const auto& entry : log.entries())
            if (entry.level != "VERBOSE")
                ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
    }
}

// The plan alone: no interval stops it, the resolution stays within 1 .. 100, the weight shrinks near
// the object's ends and sub-frame times stay inside it.
TEST(MotionPlan, WeightsCountsAndTimesStayInsideTheObject) {
    const auto keep = [](double span) { return static_cast<float>(1 - 1 / (span / std::numbers::pi + 1)); };
    struct Case {
        const char* what;
        double interval, resolution, time;
        int32_t start, end;
        int32_t count;
        float weight;
        double step;
    };
    // Each after a frame at time 10 of frames start .. end.
    const Case cases[] = {
        {"middle", 1, 10, 11, 0, 100, 10, keep(10), 0.1},
        {"near the start", 2, 10, 11, 10, 100, 10, keep(10), 0.1},
        {"near the end", 2, 10, 11, 0, 12, 10, keep(10), 0.1},
        {"at the end", 1, 10, 12, 0, 12, 10, 0, 0.2},
        {"resolution past 100", 1, 500, 11, 0, 100, 100, keep(100), 0.01},
        {"resolution below 1", 1, 0, 11, 0, 100, 1, keep(1), 1},
    };
    for (const Case& c : cases) {
        Effect::MotionHistory history;
        Effect::MotionPlan plan;
        ASSERT_TRUE(Effect::planMotion(c.interval, c.resolution, 10, c.start, c.end, 10, history, plan));
        ASSERT_TRUE(Effect::planMotion(c.interval, c.resolution, c.time, c.start, c.end, 11, history, plan));
        EXPECT_EQ(plan.count, c.count) << c.what;
        EXPECT_NEAR(plan.weight, c.weight, 1e-5) << c.what;
        EXPECT_NEAR(plan.step, c.step, 1e-9) << c.what;
    }
    Effect::MotionHistory history;
    Effect::MotionPlan plan;
    EXPECT_FALSE(Effect::planMotion(0, 10, 5, 0, 100, 5, history, plan)) << "interval 0 keeps the blur off";
    ASSERT_TRUE(Effect::planMotion(1, 10, 5, 0, 100, 5, history, plan));
    EXPECT_EQ(plan.count, 1) << "the first frame";
    EXPECT_EQ(plan.weight, 0);
    ASSERT_TRUE(Effect::planMotion(1, 10, 9, 0, 100, 9, history, plan));
    ASSERT_TRUE(Effect::planMotion(1, 10, 3, 0, 100, 3, history, plan));
    EXPECT_EQ(plan.count, 1) << "back to an earlier frame";
    EXPECT_EQ(plan.weight, 0);
    plan = {10, 2.5, 0.5f};
    EXPECT_EQ(Effect::subFrameTime(plan, 4, 9, 1, 50), 1) << "before the start";
    EXPECT_EQ(Effect::subFrameTime(plan, 60, 0, 1, 50), 50) << "after the end";
    EXPECT_EQ(Effect::subFrameTime(plan, 20, 2, 1, 50), 15);
}

// Under a camera with the preview's free view the object passes through: the frames are those of
// the object without a blur.
TEST_F(MotionBlurTest, CameraFreeViewPassesThrough) {
    worker_->cameraFreeView = 1;
    scene_->expandLayer(4);
    addControl(0, Effect::EffectService::Get()->findEffect(Effect::CameraControl::kName).createEffect(), 0);
    Settings s;
    auto blur = makeBlur(s);
    moving(s, blur, 1);
    std::vector<std::vector<Pixel>> blurred;
    for (int32_t f = 0; f <= 3; ++f)
        blurred.push_back(render(f));
    blur->interval.setValue(0, 0);
    for (int32_t f = 0; f <= 3; ++f)
        expectFrame(blurred[static_cast<std::size_t>(f)], render(f), "motion free view " + std::to_string(f));
}

// A filter object's blur under a camera, "残像" off: the last sub-frame draws the camera's objects
// below it, so they publish their anchors there and are not drawn again over the blur; the preview
// gets the same anchors as without the blur. "残像" on keeps them drawn sharp over it.
TEST_F(MotionBlurTest, UnderACameraTheBlurStandsForTheCamerasObjects) {
    struct Preview {
        std::vector<Pixel> pixels;
        std::vector<std::string> anchors; // sorted
        int32_t movingAnchors = 0;
    };
    for (const bool afterimage : {false, true}) {
        SCOPED_TRACE(afterimage ? "afterimage" : "no afterimage");
        TearDown();
        SetUp();
        worker_->cameraGrid = 0;
        scene_->expandLayer(4);
        addControl(0, Effect::EffectService::Get()->findEffect(Effect::CameraControl::kName).createEffect(),
                   0);
        const Settings s{.afterimage = afterimage};
        const std::shared_ptr<Edit::Object> object = moving(s, nullptr, 1);
        auto filter = scene_->createEmptyObject(2, 0, kEnd);
        filter->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
        const std::shared_ptr<Effect::MotionBlurFilter> blur = makeBlur(s);
        filter->effects.push_back(blur);
        scene_->updateLayerObjectList();

        auto preview = [&](int32_t f) {
            std::promise<Preview> done;
            worker_->requestRenderingFrame(
                Render::EditPreview, 0, f,
                [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList* list) {
                    Preview p;
                    p.pixels = Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
                    for (const Anchor::AnchorItem& item : *list) {
                        std::ostringstream line;
                        line << item.kind << " id " << item.id << " "
                             << (item.effect != nullptr ? item.effect->name : "-") << " layer "
                             << (item.object != nullptr ? item.object->layerIndex : -1);
                        for (const Anchor::Point2& point : item.points)
                            line << " " << std::lround(point[0] * 1000) << ","
                                 << std::lround(point[1] * 1000);
                        p.anchors.push_back(line.str());
                        p.movingAnchors += item.effect == object->effects[1] ? 1 : 0;
                    }
                    std::sort(p.anchors.begin(), p.anchors.end());
                    done.set_value(std::move(p));
                });
            worker_->frameThread().flush();
            return done.get_future().get();
        };

        std::vector<Preview> blurred;
        {
            ::Test::ThreadLogCapture log;
            Simulation simulation(Settings{}, true);
            for (int32_t f = 0; f <= kEnd; ++f) {
                blurred.push_back(preview(f));
                std::vector<Pixel> expected = simulation.frame(f);
                if (afterimage) {
                    const double x = s.from + (s.to - s.from) * f / kEnd;
                    const Rect sharp = centred(16, 8, kRed, static_cast<int32_t>(std::lround(x)));
                    for (int32_t y = sharp.y; y < sharp.y + sharp.h; ++y)
                        for (int32_t px = std::max(sharp.x, 0); px < std::min(sharp.x + sharp.w, kWidth);
                             ++px)
                            expected[static_cast<std::size_t>(y * kWidth + px)] = kRed;
                }
                expectFrame(blurred.back().pixels, expected,
                            std::string("motion camera ") + (afterimage ? "afterimage " : "") +
                                std::to_string(f));
            }
            worker_->frameThread().flush();
            for (const auto& entry : log.entries())
                if (entry.level != "VERBOSE")
                    ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
        }
        EXPECT_EQ(warmFrameAllocations(3, Render::EditPreview), 0u);

        blur->interval.setValue(0, 0);
        for (int32_t f = 0; f <= kEnd; ++f) {
            const Preview plain = preview(f);
            EXPECT_GT(plain.movingAnchors, 0) << f;
            EXPECT_EQ(blurred[static_cast<std::size_t>(f)].movingAnchors, plain.movingAnchors) << f;
            EXPECT_EQ(blurred[static_cast<std::size_t>(f)].anchors, plain.anchors) << f;
        }
    }
}

// "分解能" 100 on a scene resized between frames: the buffer is made again at the new size and the
// frames go on with nothing logged; once warm, a frame of a hundred sub-frames allocates nothing.
TEST_F(MotionBlurTest, ResizedScenesStartAfreshAndWarmFramesAllocateNothing) {
    Settings s{.resolution = 100};
    moving(s, makeBlur(s));
    {
        ::Test::ThreadLogCapture log;
        render(0);
        render(1);
        scene_->videoWidth = kWidth / 2;
        const std::vector<Pixel> resized = render(2);
        ASSERT_EQ(resized.size(), std::size_t(kWidth / 2 * kHeight));
        scene_->videoWidth = kWidth;
        render(3);
        worker_->frameThread().flush();
        for (const auto& entry : log.entries())
            if (entry.level != "VERBOSE")
                ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
    }
    EXPECT_EQ(warmFrameAllocations(4), 0u);
}

// A context that is itself a sub-frame render is refused: nothing is drawn twice over.
TEST_F(MotionBlurTest, NestedTargetRendersAreRefused) {
    auto input = addImage(0);
    ::Test::ThreadLogCapture log;
    int asked = 0, refused = 0;
    input->onPreInput = [&](Render::RenderVideoTarget& target) {
        if (target.subFrameMark != 0 || asked++ > 0)
            return;
        Render::RenderVideoTarget copy = target;
        copy.subFrameMark = 1;
        refused += copy.renderTargetObject(target.object) ? 0 : 1;
    };
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), "motion nested refused");
    EXPECT_EQ(refused, 1);
    worker_.reset();
    int warnings = 0;
    for (const auto& entry : log.entries())
        warnings += entry.text.find("recursive rendering object. layer=0 frame=0") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// Going back to an earlier frame starts afresh: the plain image, no trail.
TEST_F(MotionBlurTest, GoingBackShowsNoBlur) {
    const Settings s;
    moving(s, makeBlur(s));
    for (int32_t f : {0, 1, 2, 3})
        render(f);
    Simulation plain(s, false);
    expectFrame(render(2), plain.frame(2), "motion back to 2");
}

} // namespace
} // namespace RenderKit
