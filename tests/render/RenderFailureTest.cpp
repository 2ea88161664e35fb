// Objects whose built-in effects cannot use their item values fail on every frame. The video worker
// leaves them out and renders the rest, says so once per object, and never troubles the main thread.

#include "tests/render/RenderWorkerKit.h"

#include "core/thread/MainThread.h"
#include "effect/control/TimeControl.h"
#include "effect/transform/BasicTransforms.h"
#include "tests/core/ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace RenderKit;

constexpr const char* kSectionPlace = "Render::RenderWorkerBase::RenderSection::RenderSection";
constexpr const char* kObjectPlace = "Render::RenderVideoWorker::objectTask";

// The main thread's loop on the test thread, recording the event commands it is sent.
class MainThreadWatch {
public:
    MainThreadWatch() {
        System::MainThread::setEventCommandDispatcher(
            [this](int32_t code, std::any&) { codes.push_back(code); });
    }
    ~MainThreadWatch() { System::MainThread::setEventCommandDispatcher(nullptr); }
    // Runs what is queued and a closure posted now; true when that closure ran.
    bool answers() {
        bool ran = false;
        if (!System::MainThread::post([&ran] { ran = true; }))
            return false;
        loop_.processPending();
        return ran;
    }

    std::vector<int32_t> codes;

private:
    System::MainThread loop_;
};

class RenderFailureTest : public RenderVideoWorkerTest {
protected:
    std::size_t lines(const char* level, const char* place) const {
        std::size_t count = 0;
        for (const auto& entry : log_.entries())
            count += entry.level == level && entry.place == place;
        return count;
    }
    // Lines above the per-frame chatter.
    std::size_t told() const {
        std::size_t count = 0;
        for (const auto& entry : log_.entries())
            count += entry.level != "VERBOSE";
        return count;
    }
    template <class T> static std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static bool same(const std::vector<Pixel>& got, const std::vector<Pixel>& expected) {
        if (got.size() != expected.size())
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 4; ++c)
                if (std::abs(got[i][c] - expected[i][c]) >= 0.02f)
                    return false;
        return true;
    }

    // Made before the workers start, so that the sink is never swapped under their threads.
    ::Test::ThreadLogCapture log_;
};

TEST_F(RenderFailureTest, ObjectsFailingOnEveryFrameAreLeftOutWithOneLineEach) {
    MainThreadWatch mainThread;
    constexpr int32_t kEnd = 400;
    addImage(0, 0, kEnd);
    // A time control whose "位置" has no keys fails in its pre-input step, on the frame thread.
    auto timeControl = make<Effect::TimeControl>();
    addControl(1, timeControl, 1)->end = kEnd;
    const std::vector<int32_t> timeKeys = timeControl->position.keyValues;
    timeControl->position.keyValues.clear();
    // A "領域拡張" whose "上" has no keys fails in the object's filter pass, on the object thread.
    auto broken = addImage(2, 0, kEnd);
    broken->color = {0, 1, 0};
    broken->width = 8;
    broken->height = 4;
    auto expand = make<Effect::BasicExpand>();
    scene_->getLayerObjectAt(2, 0, Effect::EffectBase::kVideo)->effects.push_back(expand);
    const std::vector<int32_t> expandKeys = expand->top.keyValues;
    expand->top.keyValues.clear();
    auto above = addImage(3, 0, kEnd);
    above->color = {1, 1, 0};
    above->width = above->height = 4;
    scene_->updateLayerObjectList();

    const Pixel yellow{1, 1, 0, 1};
    const std::vector<Pixel> without = reference(kBlue, {centred(16, 8, kRed), centred(4, 4, yellow)});
    const std::size_t linesBefore = told();
    int wrong = 0;
    for (int32_t frame = 0; frame < 300; ++frame) {
        const std::vector<Pixel> pixels = render(frame);
        if (frame == 0 || frame == 299)
            expectFrame(pixels, without, "failing-objects-left-out-" + std::to_string(frame));
        else
            wrong += !same(pixels, without);
    }
    EXPECT_EQ(wrong, 0) << "frames where the others were not drawn as they are";
    EXPECT_EQ(worker_->failures().failures(), 600u);
    EXPECT_EQ(lines("ERROR", kSectionPlace), 1u);
    EXPECT_EQ(lines("ERROR", kObjectPlace), 1u);
    EXPECT_EQ(lines("ERROR", "Worker::WorkerThread::processTask"), 0u);
    // Each run: the exception's own record and the worker's line, however many frames fail.
    EXPECT_EQ(lines("ERROR", "Exception"), 2u);
    EXPECT_EQ(told() - linesBefore, 4u);
    EXPECT_TRUE(
        log_.contains({"ERROR", "Exception",
                       "item value index out of range. in Effect::EffectItemNumber::clampValueIndex()"}));
    EXPECT_TRUE(log_.contains({"ERROR", kObjectPlace,
                               "object failed. scene=0 layer=2 frame=0\nitem value index out of range.\n\n"
                               "[Place]\nEffect::EffectItemNumber::clampValueIndex()"}));
    EXPECT_TRUE(mainThread.answers());
    EXPECT_TRUE(mainThread.codes.empty()) << "nothing was thrown again on the main thread";

    // Repaired, both come back at the next frame, and each says so once.
    timeControl->position.keyValues = timeKeys;
    expand->top.keyValues = expandKeys;
    expectFrame(render(300),
                reference(kBlue, {centred(16, 8, kRed), centred(8, 4, kGreen), centred(4, 4, yellow)}),
                "failing-objects-repaired");
    EXPECT_EQ(lines("INFO", kSectionPlace), 1u);
    EXPECT_EQ(lines("INFO", kObjectPlace), 1u);
    EXPECT_EQ(worker_->failures().failures(), 600u);
}

// A kept image whose steps throw a kept exception when told to: what is measured is the worker's part
// of a failure, not the effect's.
class FailingInput : public KeptInput {
public:
    void preInputVideo(Render::RenderVideoTarget&) override {
        if (preInputFault != nullptr)
            throw *preInputFault;
    }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override {
        if (inputFault != nullptr)
            throw *inputFault;
        return KeptInput::inputVideo(target);
    }
    const std::runtime_error* preInputFault = nullptr;
    const std::runtime_error* inputFault = nullptr;
};

// Leaving objects out costs a frame no more than leaving them out by hand once the failures are under
// way: the log keeps its runs in room made up front and writes only when a run starts.
TEST_F(RenderFailureTest, FailingObjectsCostAFrameNoAllocationOnceWarm) {
    const std::runtime_error fault("cannot use its item value");
    std::vector<std::shared_ptr<FailingInput>> inputs;
    for (int32_t layer = 0; layer < 3; ++layer) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        inputs.push_back(std::make_shared<FailingInput>());
        object->effects.push_back(inputs.back());
        object->effects.push_back(make<Effect::VideoOutput>());
    }
    scene_->updateLayerObjectList();
    // The frame with the two left out by hand is the baseline.
    inputs[1]->disable = inputs[2]->disable = true;
    const uint64_t baseline = warmFrameAllocations();
    inputs[1]->disable = inputs[2]->disable = false;
    inputs[1]->preInputFault = &fault;
    inputs[2]->inputFault = &fault;
    EXPECT_EQ(warmFrameAllocations(), baseline);
    EXPECT_EQ(worker_->failures().failures(), 96u);
    EXPECT_EQ(lines("ERROR", kSectionPlace), 1u);
    EXPECT_EQ(lines("ERROR", kObjectPlace), 1u);
}

} // namespace
