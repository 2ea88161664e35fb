// "図形" and custom-object scripts: figure sizes, SVG files chosen, dropped and refused, a still figure
// drawn once, and script runs through a stand-in runtime (a throwing script warns once per run).

#include "effect/input/FigureLoad.h"
#include "effect/input/ModelLoad.h"
#include "effect/script/ScriptEffect.h"

#include "core/app/Singleton.h"
#include "effect/EffectService.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "script/LuaScriptService.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

// Runs the figure input, the model input and script objects against a real service stack, checking
// returned images by size, pointer and pixel. The figure tests set item values directly, then call
// inputVideo on the shared target_. A change of file also goes through itemEvent, which accepts
// the file or falls back to a built-in figure. The draws counter tells a reused image from a new
// one. Script tests build instances with makeScript and read the captured log to see how a failed
// run is reported.
class FigureLoadTest : public Stack::ServiceStack {
protected:
    std::shared_ptr<Effect::FigureLoad> makeFigure() {
        return std::dynamic_pointer_cast<Effect::FigureLoad>(
            Effect::EffectService::Get()->findEffect(Effect::FigureLoad::kName).createEffect());
    }
    // The event carries the item's address, so the figure must outlive its handling.
    static Effect::EffectEvent changed(Effect::FigureLoad& figure) {
        Effect::EffectEvent event{Effect::EffectEvent::ItemChanged};
        event.payload = static_cast<Effect::EffectItem*>(&figure.figure);
        return event;
    }

    System::Singleton<Effect::EffectService>::Holder effects_;
    ::Test::TempFolder folder_;
    Render::RenderVideoTarget target_;
};

// The table fixes the rule: a positive aspect narrows the width and a negative one the height, so
// 100 with aspect 50 gives 50 x 100 and with -50 gives 100 x 50. A size of 1.2 goes up to 2, while
// 0.5 gives no image.
TEST_F(FigureLoadTest, SizesFollowSizeAndAspect) {
    // Sizes between whole steps come from movements.
    const struct {
        double size, aspect;
        int32_t width, height; // 0: no image
    } cases[] = {
        {100, 0, 100, 100}, {100, 50, 50, 100}, {100, -50, 100, 50}, {100, 100, 0, 0},
        {0.5, 0, 0, 0},     {1.2, 0, 2, 2},     {100, 99, 1, 100},   {4000, 0, 4000, 4000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Effect::FigureLoad::figureSize(c.size, c.aspect), std::make_pair(c.width, c.height))
            << c.size << " " << c.aspect;

    auto figure = makeFigure();
    // Only the aspect is set here, so the 50 x 100 below also pins the default size at 100.
    figure->aspect.setValue(50, 0);
    auto image = figure->inputVideo(target_);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 50u);
    EXPECT_EQ(image->getHeight(), 100u);
    figure->aspect.setValue(100, 0);
    EXPECT_FALSE(figure->inputVideo(target_));
    figure->size.setValue(0, 0);
    // The aspect goes back to 0 so that the size alone accounts for the missing image.
    figure->aspect.setValue(0, 0);
    EXPECT_FALSE(figure->inputVideo(target_));
}

TEST_F(FigureLoadTest, AStillFigureIsDrawnOnceAndAgainWhenAnItemChanges) {
    auto figure = makeFigure();
    figure->size.setValue(20, 0);
    figure->color.red = 0;
    std::shared_ptr<Media::ResourceBuffer> first;
    for (int frame = 0; frame < 10; ++frame) {
        // The frame number moves on each pass, which shows that a new frame by itself does not
        // cause a redraw.
        target_.frame = frame;
        auto image = figure->inputVideo(target_);
        ASSERT_TRUE(image);
        if (!first)
            first = image;
        EXPECT_EQ(image, first);
    }
    EXPECT_EQ(figure->draws, 1);
    // Filled (the line is wider than the figure), in the item's colour, premultiplied.
    Media::ensureGpuContext();
    first->shaderResourceView();
    const auto pixels = GpuKit::readFloats(first->texture(), 20, 20);
    // Index 10 * 20 + 10 is column 10 of row 10, near the middle of the 20 x 20 image. With only
    // red set to 0, the expected cyan also relies on green and blue starting at full.
    EXPECT_TRUE(GpuKit::near(pixels[10 * 20 + 10], {0, 1, 1, 1}, 0.01f));

    figure->color.green = 0;
    auto recoloured = figure->inputVideo(target_);
    // `first` still owns the old image, so its address cannot be reused and differing pointers do
    // mean a new image.
    EXPECT_NE(recoloured, first);
    EXPECT_EQ(figure->draws, 2);
    figure->lineWidth.setValue(2, 0);
    figure->inputVideo(target_);
    figure->inputVideo(target_);
    // The new line width adds one draw to the two before it, and the repeated call adds none.
    EXPECT_EQ(figure->draws, 3);
}

TEST_F(FigureLoadTest, SvgFilesAreDroppedChosenAndRefused) {
    auto figure = makeFigure();
    EXPECT_TRUE(figure->canDropFile(nullptr, "/x/logo.SVG"));
    EXPECT_FALSE(figure->canDropFile(nullptr, "/x/logo.png"));

    const std::string good = folder_ / "logo.SVG", bad = folder_ / "bad.svg";
    ::Test::writeBytes(good, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                             "<rect width=\"10\" height=\"10\" fill=\"#000\"/></svg>");
    ::Test::writeBytes(bad, "<svg this is not xml");
    const std::string path = good;
    Effect::EffectEvent drop{Effect::EffectEvent::FileDropped};
    // The payload points at `path` itself, so the string has to stay alive while the event is
    // handled.
    drop.payload = &path;
    EXPECT_TRUE(figure->itemEvent(drop));
    // An index of -1 marks a figure taken from a file instead of a built-in one.
    EXPECT_EQ(figure->figure.index, -1);
    EXPECT_TRUE(figure->itemEvent(changed(*figure)));
    EXPECT_EQ(figure->getDisplayName(), "logo.SVG");
    figure->size.setValue(16, 0);
    auto image = figure->inputVideo(target_);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 16u);

    figure->figure.setFilePath(bad);
    ::Test::LogCapture log;
    // The unreadable file is refused when the change is reported, not when the path is set. The
    // path is then emptied and the index returns to 1, the circle, so the earlier good file is not
    // restored.
    EXPECT_FALSE(figure->itemEvent(changed(*figure)));
    EXPECT_EQ(figure->figure.path, "");
    EXPECT_EQ(figure->figure.index, 1);
    EXPECT_EQ(figure->getDisplayName(), "円");
}

TEST_F(FigureLoadTest, TheModelInputCarriesItsItems) {
    auto model = Effect::EffectService::Get()->findEffect(Effect::ModelLoad::kName).createEffect();
    ASSERT_TRUE(std::dynamic_pointer_cast<Effect::ModelLoad>(model));
    ASSERT_EQ(model->itemList.size(), 2u);
    EXPECT_EQ(model->itemList[0]->name, "ファイル");
    EXPECT_EQ(model->itemList[0]->typeCode, Effect::EffectItem::File);
    EXPECT_STREQ(model->itemList[0]->to<Effect::EffectItemFile>().filter, "ObjFile (*.obj)");
    EXPECT_EQ(model->itemList[1]->name, "座標系を調整");
    EXPECT_FALSE(model->itemList[1]->to<Effect::EffectItemCheck>().value);
}

// ---- custom objects

std::shared_ptr<Effect::ScriptInput> makeScript(const std::string& text) {
    // The script is set on a first effect and the caller gets an instance made from it. The static
    // cast is unchecked and relies on newInstance returning a ScriptInput.
    auto effect = std::make_shared<Effect::ScriptInput>("試験");
    effect->createResource();
    effect->setScript({"試験", text}, "/scripts", nullptr, nullptr);
    return std::static_pointer_cast<Effect::ScriptInput>(effect->newInstance());
}

class ScriptInputTest : public Stack::ServiceStack {};

TEST_F(ScriptInputTest, EachRunOfAThrowingScriptWarnsOnceAndGivesNoImage) {
    Render::RenderVideoTarget target;
    {
        // The runtime lives only to the end of this block, so the last part of the test runs after
        // it is destroyed.
        Plugin::LuaScriptService runtime;
        auto script = makeScript("--track0:x\nobj.load('plane', 4, 2)\n");
        auto image = script->inputVideo(target);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), 4u);
        EXPECT_EQ(image->getHeight(), 2u);

        auto failing = makeScript("error('boom')\n");
        ::Test::LogCapture log;
        for (int run = 0; run < 3; ++run)
            EXPECT_FALSE(failing->inputVideo(target));
        int warnings = 0;
        // Each matching entry adds 1. Place, prefix and the script's own message must all agree,
        // so other log lines do not affect the count.
        for (const auto& entry : log.entries)
            warnings += entry.place == "Effect::ScriptInput::inputVideo" &&
                        entry.text.starts_with("script exception: ") && entry.text.find("boom") != std::string::npos;
        EXPECT_EQ(warnings, 3);
    }
    // Without a runtime every run takes the same path.
    auto script = makeScript("obj.draw()\n");
    ::Test::LogCapture log;
    EXPECT_FALSE(script->inputVideo(target));
    // This stops the test on a wrong count, so that entries[0] below is never read from an empty
    // log.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].level, "WARN");
}

} // namespace
