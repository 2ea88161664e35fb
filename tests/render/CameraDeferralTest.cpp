#include "tests/render/RenderWorkerKit.h"

#include "effect/item/EffectItemNumber.h"
#include "effect/control/CameraControl.h"
#include "effect/output/SimpleOutput.h"
#include "media/gpu/Matrix4.h"

#include <mutex>

namespace {

using namespace RenderKit;

// Where the object thread drew: layers of objects, and the camera's control steps as -1.
struct DrawLog {
    std::mutex mutex;
    std::vector<int32_t> order;
    void add(int32_t entry) {
        std::lock_guard lock(mutex);
        order.push_back(entry);
    }
};

// A "カメラ制御" whose view-projection is the identity, so an object's depth key is its "Z".
class TestCamera : public Effect::EffectBase, public Effect::ControlTransform {
public:
    explicit TestCamera(DrawLog& log) : EffectBase(Effect::CameraControl::kName, kControl, kVideo), log_(log) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestCamera>(log_); }
    Effect::EffectItemLayerRange& getLayerRange() override { return range; }
    void controlVideo(Render::RenderVideoTarget& target) override {
        seenCamera.push_back(target.drawParam.cameraControl != nullptr);
        log_.add(-1);
        viewProjection = identity();
        if (mirrorOddFrames && target.frame % 2 != 0)
            viewProjection[10] = -1;
    }
    Media::Matrix4 getControlWorldMatrix() const override { return identity(); }
    Media::Matrix4 getControlViewProjectionMatrix() const override { return viewProjection; }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }
    static Media::Matrix4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

    Effect::EffectItemLayerRange range{itemList, "対象レイヤー数", 0, 0, 1000};
    // Written by the control step, as a camera writes its matrices on the object thread.
    Media::Matrix4 viewProjection = identity();
    bool mirrorOddFrames = false;
    // Whether each control step saw a camera in its context (object thread; read after the frame).
    std::vector<bool> seenCamera;

private:
    DrawLog& log_;
};

class CameraDeferralTest : public RenderVideoWorkerTest {
public:
    // An image at depth `z` whose draws are logged; `alpha` and `blend` of its output.
    std::shared_ptr<Edit::Object> image(int32_t layer, double z, double transparency = 0, int32_t blend = 0) {
        auto input = addImage(layer);
        input->onInput = [this, layer](Render::RenderVideoTarget&) { log_.add(layer); };
        auto object = scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo);
        auto& output = *object->effects[1];
        dynamic_cast<Effect::EffectItemNumber&>(*output.findItem("Z")).setValue(z, 0);
        dynamic_cast<Effect::EffectItemNumber&>(*output.findItem("透明度")).setValue(transparency, 0);
        dynamic_cast<Effect::BasicOutput&>(output).blend.value = blend;
        return object;
    }
    std::vector<int32_t> renderOrder(int32_t frame = 0) {
        log_.order.clear();
        render(frame);
        return log_.order;
    }
    DrawLog log_;
};

TEST_F(CameraDeferralTest, ObjectsUnderACameraDrawByDepthThenFlatAfterItsSecondControl) {
    scene_->expandLayer(12);
    auto camera = std::make_shared<TestCamera>(log_);
    addControl(0, camera, 0);
    image(1, 200);
    image(2, 800);
    image(3, 900, 50);      // translucent: after every opaque one
    image(4, 950, 0, 1);    // a blend mode counts as translucent
    image(5, 500)->camera = false;  // flat
    image(6, 500);          // equal keys keep layer order
    image(7, 500);
    image(8, 5000)->effects[1] =
        Effect::EffectService::Get()->findEffect(Effect::SimpleOutput::kName).createEffect();  // flat
    image(9, 100);
    EXPECT_EQ(renderOrder(), (std::vector<int32_t>{-1, 2, 6, 7, 1, 9, 4, 3, -1, 5, 8}));
    EXPECT_EQ(camera->seenCamera, (std::vector<bool>{false, true}));
    // The same again: the order repeats exactly.
    EXPECT_EQ(renderOrder(), (std::vector<int32_t>{-1, 2, 6, 7, 1, 9, 4, 3, -1, 5, 8}));
}

TEST_F(CameraDeferralTest, AScopeEndsAtTheNextCameraPastItsRangeAndAtTheEnd) {
    scene_->expandLayer(8);
    auto first = std::make_shared<TestCamera>(log_);
    addControl(0, first, 0);
    image(1, 100);
    image(2, 300);
    auto second = std::make_shared<TestCamera>(log_);
    addControl(3, second, 2);
    image(4, 100);
    image(5, 300);
    image(6, 900);  // past the second camera's range: drawn in layer order after its flush
    image(7, 800);
    EXPECT_EQ(renderOrder(), (std::vector<int32_t>{-1, 2, 1, -1, -1, 5, 4, -1, 6, 7}));
    EXPECT_EQ(first->seenCamera, (std::vector<bool>{false, true}));
    EXPECT_EQ(second->seenCamera, (std::vector<bool>{false, true})) << "the first scope ended before it";
}

// The keys read the matrices the camera's control step of the same frame wrote: on odd frames its
// depth axis is mirrored and the order turns round.
TEST_F(CameraDeferralTest, DepthKeysUseTheMatricesOfTheFrameBeingDrawn) {
    auto camera = std::make_shared<TestCamera>(log_);
    camera->mirrorOddFrames = true;
    addControl(0, camera, 0);
    image(1, 200);
    image(2, 800);
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        camera->seenCamera.clear();
        const std::vector<int32_t> expected =
            frame % 2 == 0 ? std::vector<int32_t>{-1, 2, 1, -1} : std::vector<int32_t>{-1, 1, 2, -1};
        EXPECT_EQ(renderOrder(frame), expected);
    }
}

} // namespace
