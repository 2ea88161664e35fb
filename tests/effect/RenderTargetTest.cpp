/*
 * Checks how render contexts behave when copied and when moved between objects. Copies own their
 * plain values but share the camera, group and layer matrix, so such a part lives until its last
 * holder goes. The scene tests install a real model, fill a context by hand at frame 20 and look
 * up other layers: lookups must leave the context on its own object, and setCurrentObject is the
 * call that moves it. The model has to be installed before a lookup can find anything.
 */
#include "effect/output/RenderTarget.h"

#include "edit/model/Scene.h"
#include "effect/output/BasicOutput.h"
#include "effect/item/EffectItemNumber.h"
#include "media/audio/Volume.h"
#include "media/gpu/LayerMatrix.h"
#include "render/SceneRenderModel.h"
#include "tests/core/FreshAppData.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace {

class ImageInput : public Effect::EffectBase {
public:
    ImageInput() : EffectBase("試験画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ImageInput>(); }
};

// Weak views of the three shared parts of draw parameters.
struct SharedParts {
    // Hands the parts to the parameters and keeps weak pointers, so that this probe does not
    // itself hold them alive.
    explicit SharedParts(Render::DrawParam& param) {
        param.cameraControl = std::make_shared<Edit::Object>(nullptr);
        param.groupControl = std::make_shared<Edit::Object>(nullptr);
        param.layerMatrix = std::make_shared<Media::LayerMatrix>();
        camera = param.cameraControl;
        group = param.groupControl;
        layer = param.layerMatrix;
    }
    // alive() and gone() are not opposites: with some parts released and others held both are
    // false, so a partial release fails either check.
    bool alive() const { return !camera.expired() && !group.expired() && !layer.expired(); }
    bool gone() const { return camera.expired() && group.expired() && layer.expired(); }

    std::weak_ptr<Edit::Object> camera, group;
    std::weak_ptr<const Media::LayerMatrix> layer;
};

TEST(RenderTarget, CopiesShareCameraGroupAndLayerMatrixAndOutliveTheOriginal) {
    static_assert(std::is_copy_constructible_v<Render::RenderVideoTarget>);
    static_assert(std::is_copy_constructible_v<Render::RenderAudioTarget>);

    // A copy of the draw parameters alone, destroyed first: the original keeps them.
    auto first = std::make_unique<Render::DrawParam>();
    SharedParts parts(*first);
    { Render::DrawParam copy = *first; }
    EXPECT_TRUE(parts.alive());
    first.reset();
    EXPECT_TRUE(parts.gone());

    // A context copy kept for later drawing outlives the context it came from.
    auto context = std::make_unique<Render::RenderVideoTarget>();
    SharedParts contextParts(context->drawParam);
    context->drawParam.ox = 5;
    Render::RenderVideoTarget kept = *context;
    kept.drawParam.ox = 9;
    kept.num = 3;
    EXPECT_EQ(context->drawParam.ox, 5);
    EXPECT_EQ(context->num, 1);
    context.reset();
    EXPECT_TRUE(contextParts.alive());
    EXPECT_EQ(kept.drawParam.cameraControl, contextParts.camera.lock());
    // The context is already gone, so `kept` holds the last references, and assigning a fresh
    // target over it must release them.
    kept = Render::RenderVideoTarget();
    EXPECT_TRUE(contextParts.gone());

    // Audio: gains changed on a task's copy never reach the context it came from.
    Render::RenderAudioTarget audio;
    audio.layerVolume = std::make_shared<Media::Volume>(Media::Volume{0.5f, 0.25f});
    std::weak_ptr<const Media::Volume> volume = audio.layerVolume;
    auto task = std::make_unique<Render::RenderAudioTarget>(audio);
    task->volumeLeft = 0;
    EXPECT_EQ(audio.volumeLeft, 1);
    // The original gives up the volume while the task still holds it. It must survive here and go
    // with the task.
    audio = Render::RenderAudioTarget();
    EXPECT_FALSE(volume.expired());
    task.reset();
    EXPECT_TRUE(volume.expired());
}

TEST(RenderTarget, StartValuesOfAFreshContext) {
    const Render::RenderVideoTarget video;
    EXPECT_EQ(video.num, 1);
    EXPECT_FLOAT_EQ(video.drawParam.shine, 0.7f);
    EXPECT_EQ(video.drawParam.sx, 1);
    EXPECT_EQ(video.drawParam.alpha, 1);
    EXPECT_EQ(video.beforeCameraPassMark, 1);
    EXPECT_EQ(video.beforeClippingMark, 1);
    EXPECT_EQ(video.frameSpaceMark + video.fixedSizeMark + video.subObjectMark + video.absolutePositionMark +
                  video.extendedColorMark + video.subFrameMark,
              0);
    const Render::RenderAudioTarget audio;
    EXPECT_EQ(audio.volumeLeft, 1);
    EXPECT_EQ(audio.volumeRight, 1);
}

// A scene with two image objects placed by "標準描画", walked through the real model.
class SceneWalk : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        // The base SetUp may skip the test, which does not stop this function by itself.
        if (IsSkipped())
            return;
        scene.emplace(0, 0);
        Render::setRenderModel(&model);
        own = place(0, 0, 99, 0);
        target = place(2, 10, 29, 250);
        scene->updateLayerObjectList();
        context.scene = &*scene;
        context.layer = 0;
        context.frame = 20;
        context.time = 20;
        context.object = own;
        // The context was filled field by field, so its section time has to be worked out here,
        // after the object is set.
        context.sectionTime = context.getSectionTimeAt(20);
    }
    void TearDown() override {
        // The model and the context's pointers are cleared before the scene they refer to is
        // destroyed.
        Render::setRenderModel(nullptr);
        context = {};
        own.reset();
        target.reset();
        scene.reset();
        FreshSettings::TearDown();
    }

    std::shared_ptr<Edit::Object> place(int layer, int start, int end, double x) {
        std::shared_ptr<Edit::Object> object = scene->createEmptyObject(layer, start, end);
        object->effects.push_back(std::make_shared<ImageInput>());
        auto output = std::make_shared<Effect::VideoOutput>();
        output->x.setValue(x, 0);
        object->effects.push_back(output);
        return object;
    }

    Render::SceneRenderModel model;
    std::optional<Edit::Scene> scene;
    std::shared_ptr<Edit::Object> own, target;
    Render::RenderVideoTarget context;
};

TEST_F(SceneWalk, LookupsSwitchObjectsOnACopyAndLeaveTheContext) {
    // The highest layer in use is 2, so the range is 3.
    EXPECT_EQ(context.getLayerRange(), 3);
    ASSERT_NE(context.findObjectEffects(2, 20), nullptr);
    EXPECT_EQ(context.findObjectEffects(2, 5), nullptr);
    EXPECT_EQ(context.findObjectEffects(1, 20), nullptr);

    const Render::DrawParam view = context.getOutputViewAt(2, 20, *target->effects[1]);
    EXPECT_EQ(view.ox, 250);
    EXPECT_EQ(context.object, own);
    EXPECT_EQ(context.layer, 0);

    // A layer-object item follows the output position of the object on its layer (layer number 3).
    Effect::EffectItem::OwnerList owner;
    // The item counts layers from 1: its value 3 means layer index 2, where the target sits at X
    // 250.
    Effect::EffectItemLayerObject follow(owner, "対象", 3, 0, 100, 1);
    const std::array<float, 3> position = follow.updateTargetPosition(context, -1, -2, -3);
    EXPECT_EQ(position[0], 250);
    EXPECT_EQ(context.object, own);
    follow.setValue(2, 0); // an empty layer: the fallback position
    EXPECT_EQ(follow.updateTargetPosition(context, -1, -2, -3)[0], -1);
}

TEST_F(SceneWalk, SwitchingRecomputesTheSectionTime) {
    // Boundaries count from the object's start: 5 lies at frame 15, so frame 20 is in section 1,
    // five frames in.
    target->boundaries = {5};
    context.setCurrentObject(2, 20);
    EXPECT_EQ(context.object, target);
    EXPECT_EQ(context.layer, 2);
    EXPECT_EQ(context.sectionTime.sectionIndex, 1);
    EXPECT_EQ(context.sectionTime.sectionTime, 5);
    // Without a model nothing is found and the context stays.
    Render::setRenderModel(nullptr);
    // The object on layer 0 does exist at this frame, so without the model check the context would
    // move to it.
    context.setCurrentObject(0, 20);
    EXPECT_EQ(context.object, target);
    EXPECT_EQ(context.findObjectEffects(2, 20), nullptr);
}

} // namespace
