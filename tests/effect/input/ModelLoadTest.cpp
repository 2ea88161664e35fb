// "モデルファイル" with the real input service, model cache and video render worker: the checked-in
// OBJ fixtures (tests/effect/input/model, made by make-model-fixtures.sh) drawn through "標準描画"
// against the same picture drawn by "画像ファイル", filters that move the model, the two coordinate
// systems as two cache entries, depth under a camera, and the slots the setting window uses.

#include "effect/input/ModelLoad.h"

#include "effect/EffectDefine.h"
#include "effect/control/CameraControl.h"
#include "effect/input/ImageLoad.h"
#include "effect/output/RenderTarget.h"
#include "effect/transform/BasicTransforms.h"
#include "media/cache/ModelLoaderObj.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using RenderKit::kBlue;
using RenderKit::kGreen;
using RenderKit::kHeight;
using RenderKit::kRed;
using RenderKit::kWidth;
using RenderKit::Pixel;

const std::string kFixtures = TAVRIN2_MODEL_FIXTURES;

class ModelLoadTest : public InputKit::InputStackTest {
protected:
    void SetUp() override {
        InputStackTest::SetUp();
        model_.video = worker_.get();
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        Render::setRenderModel(nullptr);
        InputStackTest::TearDown();
    }

    static std::shared_ptr<Effect::EffectBase> make(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    // An object over frames start .. start + 100 on `layer`: the input, then "標準描画".
    std::shared_ptr<Edit::Object> addObject(std::shared_ptr<Effect::EffectBase> input, int32_t start = 0,
                                            int32_t layer = 1) {
        auto object = scene_->createEmptyObject(layer, start, start + 100);
        object->effects.push_back(std::move(input));
        object->effects.push_back(make(Effect::VideoOutput::kName));
        scene_->updateLayerObjectList();
        return object;
    }
    std::shared_ptr<Effect::ModelLoad> makeModel(const std::string& path) {
        auto model = std::dynamic_pointer_cast<Effect::ModelLoad>(make(Effect::ModelLoad::kName));
        model->file.setFilePath(path);
        return model;
    }

    // The frame with the rectangle [x, x + w) x [y, y + h) turned upside down.
    static std::vector<Pixel> flipped(std::vector<Pixel> frame, int32_t x, int32_t y, int32_t w, int32_t h) {
        for (int32_t row = 0; row < h / 2; ++row)
            for (int32_t column = x; column < x + w; ++column)
                std::swap(frame[(y + row) * kWidth + column], frame[(y + h - 1 - row) * kWidth + column]);
        return frame;
    }
    // The frame moved right by dx pixels over the background.
    static std::vector<Pixel> shifted(const std::vector<Pixel>& frame, int32_t dx) {
        std::vector<Pixel> moved(frame.size(), kBlue);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = dx; x < kWidth; ++x)
                moved[y * kWidth + x] = frame[y * kWidth + x - dx];
        return moved;
    }

    Render::SceneRenderModel model_;
};

// The fixture's picture square is 0.16 units, 16 pixels at 100 %: it matches the PNG drawn 1:1 by the
// image input, and the second material draws its square in its own colour beside it. "座標" moves
// the model although no image passes through it; the adjusted coordinate system is a second cache
// entry that shows the picture upside down (v flipped), and going back takes the first entry again.
TEST_F(ModelLoadTest, TexturedSquareMatchesTheImageInputAndFiltersMoveIt) {
    const std::string square = kFixtures + "/square.obj";
    auto image = std::dynamic_pointer_cast<Effect::ImageLoad>(make(Effect::ImageLoad::kName));
    image->file.setFilePath(kFixtures + "/square.png");
    addObject(image, 200);
    const std::vector<Pixel> picture = render(200);

    auto model = makeModel(square);
    auto object = addObject(model);
    std::vector<Pixel> expected = picture;
    const RenderKit::Rect side = RenderKit::RenderVideoWorkerTest::centred(8, 8, kGreen, 16, 0);
    for (int32_t y = side.y; y < side.y + side.h; ++y)
        for (int32_t x = side.x; x < side.x + side.w; ++x)
            expected[y * kWidth + x] = kGreen;
    const std::vector<Pixel> plain = render(0);
    expectFrame(plain, expected, "model-textured-square");

    auto move = std::dynamic_pointer_cast<Effect::BasicMove>(make(Effect::BasicMove::kName));
    move->x.setValue(10, 0);
    object->effects.push_back(move);
    expectFrame(render(0), shifted(expected, 10), "model-moved-by-filter");
    object->effects.pop_back();

    Cache::ModelCache& cache = Cache::CacheService::Get()->getModelCache();
    const auto first = cache.cache().waitFor({square, 0});
    ASSERT_NE(first, nullptr);
    const auto key = model->cacheKey();
    EXPECT_EQ(model->cacheKey(), key); // kept while the items stay
    model->adjustAxes.value = true;
    EXPECT_EQ(model->cacheKey()->path, "*" + square);
    expectFrame(render(0), flipped(plain, (kWidth - 16) / 2, (kHeight - 16) / 2, 16, 16),
                "model-adjusted-axes");
    const auto adjusted = cache.cache().waitFor({"*" + square, 0});
    ASSERT_NE(adjusted, nullptr);
    EXPECT_NE(adjusted, first);
    model->adjustAxes.value = false;
    expectFrame(render(0), plain, "model-adjusted-back");
    EXPECT_EQ(cache.cache().waitFor({square, 0}), first);
    EXPECT_EQ(cache.cache().used(), first->getSize() + adjusted->getSize());
}

// Flat, the later part covers the earlier; under a camera the nearer part shows wherever it lies in
// front, whatever the order of the file.
TEST_F(ModelLoadTest, UnderACameraTheNearerPartShows) {
    addObject(makeModel(kFixtures + "/depth.obj"), 0, 1);
    auto centre = [](const std::vector<Pixel>& frame, int32_t dx) {
        return frame[(kHeight / 2) * kWidth + kWidth / 2 + dx];
    };
    const std::vector<Pixel> flat = render(0);
    RenderKit::RenderVideoWorkerTest::savePng(flat, "model-depth-flat");
    EXPECT_EQ(centre(flat, 0), kRed);
    EXPECT_EQ(centre(flat, 4), kRed);

    addControl(0, make(Effect::CameraControl::kName), 0);
    const std::vector<Pixel> seen = render(0);
    RenderKit::RenderVideoWorkerTest::savePng(seen, "model-depth-camera");
    EXPECT_EQ(centre(seen, 0), kGreen);
    EXPECT_EQ(centre(seen, 4), kGreen);
    EXPECT_EQ(centre(seen, 10), kRed); // the far square is larger
    EXPECT_EQ(centre(seen, 14), kBlue);
}

// A model that does not load draws nothing and fails nothing; a model frame allocates nothing once
// warm, with a filter run over the stand-in image.
TEST_F(ModelLoadTest, MissingFilesDrawNothingAndFramesDoNotAllocate) {
    ::Test::TempFolder folder;
    ::Test::writeBytes(folder / "broken.obj", "v 0 0 0\nf 1 2 3\n");
    ::Test::writeBytes(folder / "picture.obj", "not a model");
    const std::vector<Pixel> background(kWidth * kHeight, kBlue);
    int32_t start = 200;
    for (const char* name : {"none.obj", "broken.obj", "picture.obj"}) {
        addObject(makeModel(folder / name), start);
        expectFrame(render(start), background, std::string("model-missing-") + name);
        start += 200;
    }

    auto object = addObject(makeModel(kFixtures + "/square.obj"));
    object->effects.push_back(make(Effect::BasicMove::kName));
    EXPECT_EQ(warmFrameAllocations(0), 0u);
}

TEST_F(ModelLoadTest, NameDropToolTipAndControl) {
    auto model = makeModel("");
    EXPECT_EQ(model->getDisplayName(), "モデルファイル");
    EXPECT_EQ(model->cacheKey(), nullptr);

    // A dropped file is stored expanded, and taken exactly when the loader's extension test takes it.
    const std::string path = kFixtures + "/square.obj";
    Effect::EffectEvent dropped{Effect::EffectEvent::FileDropped};
    dropped.payload = &path;
    EXPECT_TRUE(model->itemEvent(dropped));
    EXPECT_EQ(model->file.path, path);
    EXPECT_EQ(model->getDisplayName(), "square.obj");
    model->file.setFilePath("C:\\models\\cube.OBJ");
    EXPECT_EQ(model->getDisplayName(), "cube.OBJ");
    for (const char* name :
         {"a.obj", "b.OBJ", "/x.obj/a.png", "a.obj.txt", "obj", ".obj", "a.mtl", "", "dir/a.Obj"})
        EXPECT_EQ(model->canDropFile(nullptr, name), Media::ModelLoaderObj::isObjExtension(name)) << name;
    EXPECT_TRUE(model->canDropFile(nullptr, "/m/a.Obj"));
    EXPECT_FALSE(model->canDropFile(nullptr, "/m/a.png"));

    // Hovering the file field: the block is asked for the file item's control, and event 100 shows
    // the path.
    struct Window : Effect::SettingWindowAccess {
        Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&,
                                                          const Effect::EffectItem& item) override {
            asked = &item;
            // Any distinct address stands for a control; only the window dereferences it.
            return reinterpret_cast<Component::EffectItemBaseControl*>(&sent);
        }
        void sendItemEvent(Component::EffectItemBaseControl& control) override {
            sent += reinterpret_cast<int*>(&control) == &sent ? 1 : 100;
        }
        int sent = 0;
        void showToolTipAtCursor(const std::string& text) override { shown = text; }
        const Effect::EffectItem* asked = nullptr;
        std::string shown;
    } window;
    Effect::setSettingWindowAccess(&window);
    model->file.setFilePath(path);
    model->initItemControl(*reinterpret_cast<Component::EffectSetting*>(&window));
    EXPECT_EQ(window.asked, &model->file);
    EXPECT_EQ(window.sent, 1);
    EXPECT_TRUE(model->itemEvent(Effect::EffectEvent{Effect::EffectEvent::ItemControl}));
    EXPECT_EQ(window.shown, path);
    EXPECT_FALSE(model->itemEvent(Effect::EffectEvent{Effect::EffectEvent::ItemChanged}));
    Effect::setSettingWindowAccess(nullptr);
}

} // namespace
