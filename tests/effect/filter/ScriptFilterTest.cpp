// "スクリプト制御" and the animation-effect scripts in real Lua: the image handed to the script and
// what it leaves, errors as one warning and no image, and scripts that move the object or call a
// filter against the same object placed or filtered directly, through the render worker.

#include "effect/script/ScriptEffect.h"

#include "effect/filter/blur/BokashiFilter.h"
#include "script/LuaScriptService.h"
#include "tests/core/LogCapture.h"
#include "tests/effect/filter/FilterObjectKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace RenderKit;

namespace ScriptFilterTests {

std::vector<std::array<float, 4>> filled(std::size_t count, std::array<float, 4> colour) {
    return std::vector<std::array<float, 4>>(count, colour);
}

class ScriptFilters : public FilterKit::FilterObjectTest {
protected:
    // A script control made while the runtime is installed, as the registry makes its prototype.
    std::shared_ptr<Effect::ScriptEdit> control(const std::string& text) {
        auto prototype = std::make_shared<Effect::ScriptEdit>();
        prototype->createResource();
        auto edit = std::static_pointer_cast<Effect::ScriptEdit>(prototype->newInstance());
        edit->script.text = text;
        return edit;
    }
    static std::shared_ptr<Effect::ScriptFilter> animation(const std::string& body) {
        auto prototype = std::make_shared<Effect::ScriptFilter>("試験効果");
        prototype->createResource();
        prototype->setScript({"試験効果", body}, "/scripts", nullptr, nullptr);
        return std::static_pointer_cast<Effect::ScriptFilter>(prototype->newInstance());
    }
    static int warnings(const ::Test::LogCapture& log, const std::string& place, const std::string& part) {
        int count = 0;
        for (const auto& entry : log.entries)
            count += entry.place == place && entry.text.starts_with("script exception: ") &&
                     entry.text.find(part) != std::string::npos;
        return count;
    }
};

TEST_F(ScriptFilters, TheScriptsImageIsTheResult) {
    const FilterKit::Picture red{4, 2, std::vector<std::array<float, 4>>(8, {1, 0, 0, 1})};
    Render::RenderVideoTarget target;
    {
        // Without a runtime an empty script still hands its image on: no run is made.
        auto empty = control("");
        auto image = FilterKit::upload(red);
        ::Test::LogCapture log;
        EXPECT_EQ(empty->filterVideo(target, image), image);
        EXPECT_TRUE(log.entries.empty());
    }
    Plugin::LuaScriptService runtime;

    // Another size: the object buffer replaced; the text reaches the script as UTF-8.
    auto resize = control("if 'あ' == '\\227\\129\\130' then obj.clearbuffer('object', 5, 3, 0x00ff00) end");
    auto resized = resize->filterVideo(target, FilterKit::upload(red));
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getWidth(), 5u);
    EXPECT_EQ(resized->getHeight(), 3u);
    const FilterKit::Picture green = download(*resized);
    EXPECT_EQ(green.at(2, 1), (std::array<float, 4>{0, 1, 0, 1}));
    auto widest = control("obj.clearbuffer('object', 16384, 1)")->filterVideo(target, FilterKit::upload(red));
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->getWidth(), 16384u);
    // Cleared in place: same size, transparent; a picture someone else holds stays as it was.
    ::Test::LogCapture clearLog;
    auto shown = FilterKit::upload(red);
    auto cleared = control("obj.clearbuffer('object')")->filterVideo(target, shown);
    for (const auto& entry : clearLog.entries)
        ADD_FAILURE() << entry.place << ": " << entry.text;
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(download(*cleared).pixels, filled(8, {0, 0, 0, 0}));
    EXPECT_EQ(download(*shown).pixels, red.pixels);

    // An animation-effect script runs its file's body.
    auto body = animation("--track0:幅,1,100,7\nobj.clearbuffer('object', obj.track0, 2)\n");
    auto drawn = body->filterVideo(target, FilterKit::upload(red));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->getWidth(), 7u);

    // Errors, syntax errors and a buffer past the largest side: one warning a run and no image.
    struct Case {
        std::shared_ptr<Effect::ScriptEffect> effect;
        const char* place;
        const char* part;
    };
    const Case cases[] = {
        {control("error('boom')"), "Effect::ScriptEdit::filterVideo", "boom"},
        {control("obj.ox = = 1"), "Effect::ScriptEdit::filterVideo", ""},
        {control("obj.clearbuffer('object', 16385, 1)"), "Effect::ScriptEdit::filterVideo", "invalid buffer size"},
        {animation("error('bang')\n"), "Effect::ScriptFilter::filterVideo", "bang"},
    };
    for (const Case& c : cases) {
        ::Test::LogCapture log;
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(c.effect->filterVideo(target, FilterKit::upload(red)), nullptr) << c.part;
        EXPECT_EQ(warnings(log, c.place, c.part), 2) << c.part;
    }
}

// A script control moving obj.ox, or calling "ぼかし", gives the frame of the object moved or
// blurred directly.
TEST_F(ScriptFilters, ObjectVariablesAndFiltersThroughTheWorker) {
    Plugin::LuaScriptService runtime;
    const Pixel red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    filteredImage(control("obj.ox = obj.ox + 5\nobj.oy = obj.oy - 3"));
    expectFrame(render(), reference(blue, {centred(16, 8, red, 5, -3)}), "script-control-ox");

    // The same object with the filter after it replaced.
    std::shared_ptr<Edit::Object> object = scene_->getLayer(0).objects.front();
    object->effects.back() = control("obj.effect('ぼかし', '範囲', 3)");
    const std::vector<Pixel> scripted = render();
    auto blur = make<Effect::BokashiFilter>();
    ASSERT_NE(blur, nullptr);
    blur->range.setValue(3, 0);
    object->effects.back() = blur;
    expectFrame(scripted, render(), "script-control-blur");
}

} // namespace ScriptFilterTests
