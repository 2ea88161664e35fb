// "拡張色設定": the colour items of the effect before it read the matching setting's animated colour,
// seen through rendered "図形" objects and directly on the items of "テキスト" and "ライト".

#include "effect/filter/CatalogueFilters.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/TextInput.h"
#include "effect/movement/MovementBase.h"
#include "tests/effect/ObjectContext.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RenderKit;

namespace {

class ExpandedColor : public RenderVideoWorkerTest {
public:
    template <class T> static std::shared_ptr<T> make(const char* name) {
        return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(name).createEffect());
    }
    static std::shared_ptr<Effect::ExpandedColorFilter> setting(double r, double g, double b) {
        auto made = make<Effect::ExpandedColorFilter>(Effect::ExpandedColorFilter::kName);
        made->red.setValue(r, 0);
        made->green.setValue(g, 0);
        made->blue.setValue(b, 0);
        return made;
    }
    static std::shared_ptr<Effect::EffectBase> output() {
        return Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect();
    }
    // A white "背景" figure filling the frame, with `after` following its output effect; the object
    // is made on the first call and takes the new effects on later ones.
    std::shared_ptr<Edit::Object> figure(std::vector<std::shared_ptr<Effect::EffectBase>> after) {
        if (object_ == nullptr) {
            object_ = scene_->createEmptyObject(0, 0, 100);
            scene_->updateLayerObjectList();
        }
        auto input = make<Effect::FigureLoad>(Effect::FigureLoad::kName);
        input->figure.index = 0;
        object_->effects = {input, output()};
        for (auto& effect : after)
            object_->effects.push_back(std::move(effect));
        return object_;
    }
    std::shared_ptr<Edit::Object> object_;
    // The frame's centre pixel at `frame`, the frame kept as a picture.
    Pixel centre(int32_t frame, const std::string& what) {
        const std::vector<Pixel> pixels = render(frame);
        if (pixels.empty())
            return {};
        savePng(pixels, "expanded colour " + what);
        return pixels[(kHeight / 2) * kWidth + kWidth / 2];
    }
    static void expectColor(const Pixel& got, Pixel expected, const std::string& what) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], 1.5f / 255) << what << " channel " << c;
    }
};

// The first setting after the output gives the figure's only colour; a second one, a switched-off one
// or one separated by another effect gives nothing.
TEST_F(ExpandedColor, AFigureTakesTheFirstSettingOfTheRunAfterItsOutput) {
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<Effect::EffectBase>> after;
        Pixel expected;
    };
    auto off = setting(0, 0, 255);
    off->disable = true;
    Case cases[] = {
        {"none", {}, {1, 1, 1, 1}},
        {"first of two", {setting(255, 0, 0), setting(0, 255, 0)}, {1, 0, 0, 1}},
        {"first switched off", {off, setting(0, 255, 0)}, {1, 1, 1, 1}},
        {"separated", {make<Effect::EffectBase>("色調補正"), setting(255, 0, 0)}, {1, 1, 1, 1}},
        {"mixed", {setting(51, 102, 204)}, {0.2f, 0.4f, 0.8f, 1}},
    };
    for (Case& c : cases) {
        figure(std::move(c.after));
        expectColor(centre(0, c.what), c.expected, c.what);
    }
}

// "R" moved from 0 to 255 over the object: 0 at the start, the rounded half-way value in the middle,
// 255 at the end; keys past the range from a file are limited to 0..255.
TEST_F(ExpandedColor, AnAnimatedChannelMovesSmoothlyAndStaysInRange) {
    ::Test::Movements movements;
    auto moving = setting(0, 0, 0);
    moving->red.setMovement(&movements.linearMove);
    moving->red.keyValues = {0, 255};
    figure({moving});
    expectColor(centre(0, "R at the start"), {0, 0, 0, 1}, "start");
    expectColor(centre(50, "R half way"), {128 / 255.0f, 0, 0, 1}, "half way");
    expectColor(centre(100, "R at the end"), {1, 0, 0, 1}, "end");
    moving->red.setMovement(nullptr);
    moving->red.keyValues = {300};
    moving->green.keyValues = {-20};
    expectColor(centre(0, "keys past the range"), {1, 0, 0, 1}, "past the range");
}

// An input's colour items number the settings after its output; a filter's start right after it.
TEST_F(ExpandedColor, EachColourItemTakesTheSettingOfItsNumber) {
    auto text = make<Effect::TextInput>(Effect::TextInput::kName);
    auto light = make<Effect::LightFilter>(Effect::LightFilter::kName);
    auto object = scene_->createEmptyObject(0, 0, 100);
    object->effects = {text,
                       output(),
                       setting(10, 20, 30),
                       setting(40, 50, 60),
                       light,
                       setting(70, 80, 90),
                       setting(1, 2, 3)};
    Render::RenderVideoTarget target;
    target.object = object;
    const auto bytes = [&target](const Effect::EffectItemColor& item) {
        const std::array<float, 4> value = item.getValue(&target);
        return std::array<long, 3>{std::lround(value[0] * 255), std::lround(value[1] * 255),
                                   std::lround(value[2] * 255)};
    };
    // Without the context's flag the stored bytes stand.
    EXPECT_EQ(bytes(text->textColor), (std::array<long, 3>{255, 255, 255}));
    target.extendedColorMark = 1;
    EXPECT_EQ(bytes(text->textColor), (std::array<long, 3>{10, 20, 30}));
    EXPECT_EQ(bytes(text->shadowColor), (std::array<long, 3>{40, 50, 60}));
    EXPECT_EQ(bytes(light->color), (std::array<long, 3>{70, 80, 90}));
    // An item no effect of the object owns keeps its bytes.
    auto stray = make<Effect::LightFilter>(Effect::LightFilter::kName);
    stray->color.red = 5;
    EXPECT_EQ(bytes(stray->color), (std::array<long, 3>{5, 255, 255}));
    // Only one setting after the input: its second colour keeps its bytes.
    object->effects = {text, output(), setting(10, 20, 30), light};
    EXPECT_EQ(bytes(text->shadowColor), (std::array<long, 3>{0, 0, 0}));
    EXPECT_EQ(bytes(light->color), (std::array<long, 3>{255, 255, 255}));
}

} // namespace
