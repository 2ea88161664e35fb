// The colour window as start-up makes it (SDL's offscreen driver), over the real effect registry, edit
// and undo services and the palette files of a fresh %Default%: its target, the circle's pixels and
// drags, the slider rows, the swatch and the palette grid with its files.

#include "tests/component/setting/ToolWindowKit.h"
#include "tests/component/setting/MenuAnswerKit.h"

#include "component/setting/ColorCircle.h"
#include "component/setting/ColorSettingComponent.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/file/File.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/Palette.h"
#include "effect/input/TextInput.h"
#include "window/ToolTips.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockPlaceholder.h"

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EffectColorSettingComponent;
using Platform::InputEventType;
using Test::AllItemsEffect;

class ColorWindowTest : public SettingKit::ToolWindowKit {
protected:
    void SetUp() override { ASSERT_TRUE(setUpTools(window_) || IsSkipped()); }
    void TearDown() override {
        EffectColorSettingComponent::prompts = {};
        ToolWindowKit::TearDown();
    }

    EffectColorSettingComponent& window() { return *window_; }
    static AllItemsEffect& allItems(const std::shared_ptr<Edit::Object>& object) {
        return dynamic_cast<AllItemsEffect&>(*object->effects.at(2));
    }
    static Media::Color::RGBBytes bytesOf(const Effect::EffectItemColor& item) {
        return {item.red, item.green, item.blue};
    }
    void mouse(InputEventType type, int32_t x, int32_t y) {
        pointerEvent(hwnd(), type, x, y, 0, 0,
                     type == InputEventType::MouseMove ? Platform::MouseButton::None : Platform::MouseButton::Left);
    }
    // A press and release at a point of `control`, with a move there first.
    void clickAt(const Window::WindowControl& control, int32_t x, int32_t y) {
        const int32_t px = control.fullRect.x + x, py = control.fullRect.y + y;
        mouse(InputEventType::MouseMove, px, py);
        mouse(InputEventType::MouseDown, px, py);
        mouse(InputEventType::MouseUp, px, py);
    }
    // The window's pixel at a point of `control`, as 0xRRGGBB.
    uint32_t pixelOf(const Window::WindowControl& control, int32_t x, int32_t y) {
        cairo_surface_t* surface = window().target->surface();
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(control.fullRect.y + y) * stride);
        return row[control.fullRect.x + x] & 0xFFFFFF;
    }
    void saveControlPng(const Window::WindowControl& control, const std::string& name) {
        cairo_surface_t* shown = window().target->surface();
        cairo_surface_flush(shown);
        const Window::Rect& area = control.fullRect;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, shown, -area.x, -area.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "color-window";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(cairo_surface_write_to_png(image, (folder / (name + ".png")).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(image);
    }

    SettingKit::MenuAnswers menus_;
    EffectColorSettingComponent* window_ = nullptr;
};

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

// Each channel within `tolerance` (rounding of the formula, smoothing of the drawn bitmap).
::testing::AssertionResult near(uint32_t shown, uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << shown << " is not near " << expected;
    return ::testing::AssertionSuccess();
}

TEST_F(ColorWindowTest, TargetFollowsTheFocusObjectAndEveryChangeIsOneUndoStep) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    const std::shared_ptr<Edit::Object> image = place(1, "画像ファイル");
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    // The first colour item of the first effect.
    ASSERT_EQ(window().colorTarget.item, &input.textColor);
    EXPECT_EQ(window().title->titleText.text, "テキスト [" + input.textColor.name + "]");

    const std::size_t steps = stepCount();
    const Media::Color::RGBBytes before = bytesOf(input.textColor);
    window().setColor({0.5f, 0.25f, 1.0f, 1.0f});
    window().applyColor();
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{128, 64, 255}));
    EXPECT_EQ(stepCount(), steps + 1);
    // The same bytes again: no step.
    window().setColor({0.5f, 0.25f, 1.0f, 1.0f});
    window().applyColor();
    EXPECT_EQ(stepCount(), steps + 1);
    undo().undo();
    EXPECT_EQ(bytesOf(input.textColor), before);
    // The window read the undone colour back.
    EXPECT_EQ(Media::Color::toBytes(window().current), before);

    // No colour in the first effect: no target, the title disabled, the swatch keeps its colour.
    const Media::Color::RGBA shown = window().current;
    edit().setFocusObject(image);
    EXPECT_FALSE(window().hasTarget());
    EXPECT_EQ(window().title->titleText.text, "色設定");
    EXPECT_EQ(window().title->titleText.textBrush, &(*window().brushList)[Resource::ColorBrushList::TextDisable]);
    EXPECT_EQ(window().current, shown);
    // Changes without a target stay in the window.
    window().setColor({0, 1, 0, 1});
    window().applyColor();
    EXPECT_EQ(stepCount(), steps);

    // Hidden, the window loses its target and gets none until the next focus or scene event.
    edit().setFocusObject(text);
    ASSERT_TRUE(window().hasTarget());
    window().setVisible(false);
    edit().setFocusObject(nullptr);
    edit().setFocusObject(text);
    EXPECT_FALSE(window().hasTarget());
    service().showClientWindow(window());
    EXPECT_FALSE(window().hasTarget());
    edit().setFocusObject(image);
    edit().setFocusObject(text);
    EXPECT_TRUE(window().hasTarget());

    // Without a focus object, or without a colour in it, the title menu is a hint.
    edit().setFocusObject(nullptr);
    window().showTargetMenu();
    EXPECT_EQ(Window::ToolTips::text(), "設定対象のオブジェクトをフォーカスすると表示されます");
    edit().setFocusObject(image);
    window().showTargetMenu();
    EXPECT_EQ(Window::ToolTips::text(), "色の設定対象項目がありません");
    Window::ToolTips::destroy();
    edit().setFocusObject(text);

    // The title menu lists every colour item of the focus object and retargets.
    menus_.choose("テキスト [" + input.shadowColor.name + "]");
    window().showTargetMenu();
    EXPECT_EQ(window().colorTarget.item, &input.shadowColor);
}

TEST_F(ColorWindowTest, TheRowOpensTheWindowForEverySelectedObject) {
    std::vector<std::shared_ptr<Edit::Object>> objects;
    for (int layer = 0; layer < 3; ++layer) {
        objects.push_back(place(layer, "画像ファイル", {AllItemsEffect::kName}));
        edit().selectObject(objects.back(), false);
    }
    edit().setFocusObject(objects.front());
    window().setVisible(false);
    Component::SettingComponent& settings = *Component::SettingComponent::Get();
    Component::EffectItemColorControl* row = nullptr;
    for (const auto& control : settings.effectSettings.at(1)->itemControls)
        if (control->getItem() == &allItems(objects.front()).color)
            row = dynamic_cast<Component::EffectItemColorControl*>(control.get());
    ASSERT_NE(row, nullptr);
    row->openColorWindow();
    EXPECT_FALSE(window().isHidden());
    EXPECT_TRUE(window().isEditing(allItems(objects.front()).color));
    EXPECT_EQ(window().colorTarget.linked.size(), 2u);
    const std::string title = window().title->titleText.text;
    EXPECT_EQ(title.substr(title.size() - std::string(" (複数)").size()), " (複数)");
    row->procPaint();
    EXPECT_TRUE(row->caption.iconSelected);

    const std::size_t steps = stepCount();
    window().setColor({1, 0, 0, 1});
    window().applyColor();
    for (const auto& object : objects)
        EXPECT_EQ(bytesOf(allItems(object).color), (Media::Color::RGBBytes{255, 0, 0}));
    EXPECT_EQ(stepCount(), steps + 1);
    undo().undo();
    for (const auto& object : objects)
        EXPECT_EQ(bytesOf(allItems(object).color), (Media::Color::RGBBytes{0x12, 0xab, 0x34}));

    // A linked effect removed is written no more; the target's own removed, nothing is.
    const std::shared_ptr<Effect::EffectBase> removed = objects[1]->effects.at(2);
    Edit::EditCommand::removeEffect(objects[1], removed);
    window().setColor({0, 0, 1, 1});
    window().applyColor();
    EXPECT_EQ(window().colorTarget.linked.size(), 1u);
    EXPECT_EQ(bytesOf(allItems(objects[0]).color), (Media::Color::RGBBytes{0, 0, 255}));
    EXPECT_EQ(bytesOf(dynamic_cast<AllItemsEffect&>(*removed).color),
              (Media::Color::RGBBytes{0x12, 0xab, 0x34}));
    EXPECT_EQ(bytesOf(allItems(objects[2]).color), (Media::Color::RGBBytes{0, 0, 255}));
    const std::shared_ptr<Effect::EffectBase> own = objects[0]->effects.at(2);
    Edit::EditCommand::removeEffect(objects[0], own);
    EXPECT_FALSE(window().hasTarget());
    const std::size_t before = stepCount();
    window().setColor({0, 1, 0, 1});
    window().applyColor();
    EXPECT_EQ(bytesOf(dynamic_cast<AllItemsEffect&>(*own).color), (Media::Color::RGBBytes{0, 0, 255}));
    EXPECT_EQ(bytesOf(allItems(objects[2]).color), (Media::Color::RGBBytes{0, 0, 255}));
    EXPECT_EQ(stepCount(), before);
}

TEST_F(ColorWindowTest, TheRingShowsTheHuesAndADragIsOneStep) {
    // The ring's pixels by the formula: the default base angle puts yellow on top, 0 puts red there.
    Component::CircleGeometry g = Component::circleGeometry(200, 200);
    ASSERT_EQ(g.c, 198);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(g.c * g.c));
    const auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y * g.c + x)] & 0xFFFFFF; };
    Component::fillHueRing(pixels, g, 60);
    EXPECT_EQ(at(g.c / 2, g.r / 2), rgb(255, 255, 0));
    EXPECT_TRUE(near(at(g.c - g.r / 2, g.c / 2), rgb(0, 255, 128), 1)); // hue 1/4 + 1/6 on the right
    EXPECT_EQ(pixels[0], 0u);                               // outside the ring: transparent
    Component::fillHueRing(pixels, g, 0);
    EXPECT_EQ(at(g.c / 2, g.r / 2), rgb(255, 0, 0));
    // An angle from a state file lands in a sixth all the same.
    Component::fillHueRing(pixels, g, -720 % 360 - 1);
    EXPECT_EQ(pixels[static_cast<std::size_t>(g.c + 1)] >> 24, 0u);

    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    Component::EffectColorCircleControl& circle = window().circle;
    const Component::CircleGeometry& shown = circle.geometry;
    ASSERT_GT(shown.c, 40) << "window too small for the circle";
    window().procPaint();
    saveControlPng(circle, "ring");
    const int32_t top = shown.y0 + shown.r / 2, middle = shown.x0 + shown.c / 2;
    EXPECT_TRUE(near(pixelOf(circle, middle, top), rgb(255, 255, 0), 8));

    // A press at the top gives hue 1/6, at the right 1/4 + 1/6; each press is one step.
    const std::size_t steps = stepCount();
    window().setColor({1, 0, 0, 1});
    window().applyColor();
    clickAt(circle, middle, top);
    EXPECT_NEAR(window().hue, 1.0f / 6.0f, 0.01f);
    clickAt(circle, shown.x0 + shown.c - shown.r / 2, shown.y0 + shown.c / 2);
    EXPECT_NEAR(window().hue, 1.0f / 4.0f + 1.0f / 6.0f, 0.01f);
    EXPECT_EQ(stepCount(), steps + 3);

    // A drag around the ring is one step; undo restores the colour from before the press.
    const Media::Color::RGBBytes beforeDrag = bytesOf(input.textColor);
    mouse(InputEventType::MouseMove, circle.fullRect.x + middle, circle.fullRect.y + top);
    mouse(InputEventType::MouseDown, circle.fullRect.x + middle, circle.fullRect.y + top);
    for (int step = 1; step <= 8; ++step)
        mouse(InputEventType::MouseMove, circle.fullRect.x + middle + step * 5, circle.fullRect.y + top + step * 3);
    mouse(InputEventType::MouseUp, circle.fullRect.x + middle + 40, circle.fullRect.y + top + 24);
    EXPECT_NE(bytesOf(input.textColor), beforeDrag);
    EXPECT_EQ(stepCount(), steps + 4);
    undo().undo();
    EXPECT_EQ(bytesOf(input.textColor), beforeDrag);

    // The square's top right corner is full saturation and value.
    clickAt(circle, shown.x0 + shown.o + shown.q - 1, shown.y0 + shown.o);
    EXPECT_FLOAT_EQ(window().saturation, 1.0f);
    EXPECT_FLOAT_EQ(window().value, 1.0f);

    // A base angle out of range is refused; 0 moves red to the top.
    EffectColorSettingComponent::prompts.baseAngle = [](int32_t) { return 361; };
    window().askBaseAngle();
    EXPECT_EQ(window().circleAngle, 60);
    EffectColorSettingComponent::prompts.baseAngle = [](int32_t) { return 0; };
    window().askBaseAngle();
    EXPECT_EQ(window().circleAngle, 0);
    window().procPaint();
    EXPECT_TRUE(near(pixelOf(circle, middle, top), rgb(255, 0, 0), 8));
    saveControlPng(circle, "ring-angle-0");
}

TEST_F(ColorWindowTest, TinyCirclesStayInRangeAndAnglesAreNormalised) {
    for (int32_t side = 0; side < 24; ++side) {
        const Component::CircleGeometry g = Component::circleGeometry(side, side);
        if (g.c == 0)
            continue;
        float s = -1, v = -1;
        Component::squareValueAt(g, static_cast<float>(g.x0 + g.o + 5), static_cast<float>(g.y0 + g.o - 5), s, v);
        EXPECT_TRUE(s >= 0 && s <= 1 && v >= 0 && v <= 1) << side;
        std::vector<uint32_t> pixels(static_cast<std::size_t>(g.c * g.c));
        Component::fillValueSquare(pixels, g, 0.3f);
    }
    struct Case {
        int64_t stored;
        int32_t used;
    };
    for (const Case& c : {Case{-720, 0}, Case{1000000000, 280}, Case{360, 360}, Case{-1, 359}, Case{60, 60}})
        EXPECT_EQ(Component::normalizeCircleAngle(c.stored), c.used) << c.stored;
    // The centre has no hue.
    const Component::CircleGeometry g = Component::circleGeometry(100, 100);
    float hue = 0.5f;
    EXPECT_FALSE(Component::ringHueAt(g, g.x0 + g.c / 2.0f, g.y0 + g.c / 2.0f, 60, hue));
    EXPECT_EQ(Component::circleHitPart(Component::circleGeometry(4, 4), 2, 2), 0);
}

TEST_F(ColorWindowTest, SliderRowsKeepTheHueAndTheSwatchSwapsInOneStepEach) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    const auto type = [](Control::SliderInputControl& slider, const wchar_t* value) {
        slider.setEditing(true);
        slider.setValueText(value, 0);
        slider.setEditing(false);
    };
    const std::size_t steps = stepCount();
    type(*window().rgbInput.sliders[0], L"255");
    type(*window().rgbInput.sliders[1], L"0");
    type(*window().rgbInput.sliders[2], L"0");
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{255, 0, 0}));
    // Dragging V to 0 and back keeps H and S; S to 0 keeps H.
    type(*window().hsvInput.sliders[2], L"0");
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{0, 0, 0}));
    EXPECT_FLOAT_EQ(window().saturation, 1.0f);
    type(*window().hsvInput.sliders[2], L"100");
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{255, 0, 0}));
    type(*window().hsvInput.sliders[1], L"0");
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{255, 255, 255}));
    EXPECT_FLOAT_EQ(window().hue, 0.0f);
    const std::size_t afterRows = stepCount();
    EXPECT_LE(afterRows - steps, 6u);
    undo().undo();
    EXPECT_EQ(bytesOf(input.textColor), (Media::Color::RGBBytes{255, 0, 0}));

    // Two swatch clicks come back; each is one step, and undo brings back both swatch colours.
    window().setColor({0, 0, 1, 1});
    window().applyColor();
    const Media::Color::RGBA blue = window().current, previous = window().previous;
    const std::size_t before = stepCount();
    Component::EffectColorPreviewControl& swatch = window().swatch;
    clickAt(swatch, swatch.fullRect.width - 2, swatch.fullRect.height - 2);
    EXPECT_EQ(Media::Color::toBytes(window().current), Media::Color::toBytes(previous));
    EXPECT_EQ(stepCount(), before + 1);
    clickAt(swatch, swatch.fullRect.width - 2, swatch.fullRect.height - 2);
    EXPECT_EQ(window().current, blue);
    EXPECT_EQ(stepCount(), before + 2);
    undo().undo();
    EXPECT_EQ(Media::Color::toBytes(window().current), Media::Color::toBytes(previous));
    EXPECT_EQ(Media::Color::toBytes(window().previous), Media::Color::toBytes(blue));
    EXPECT_EQ(bytesOf(input.textColor), Media::Color::toBytes(previous));

    // A narrow window hides the HSV block; a wide one shows both again.
    const Window::Rect wide = window().clientRect;
    window().clientRect.width = 120;
    window().procMove();
    EXPECT_FALSE(window().hsvInput.visible);
    EXPECT_EQ(window().rgbInput.fullRect.x + window().rgbInput.fullRect.width,
              window().clientRect.x + 120 - window().marginWidth);
    window().clientRect.width = std::max(wide.width, 600);
    window().procMove();
    EXPECT_TRUE(window().hsvInput.visible);
    window().clientRect = wide;
    window().procMove();
}

TEST_F(ColorWindowTest, PaletteSlotsTakeColoursAndTheirFilesFollowEveryCommand) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    Component::EffectColorPaletteControl& grid = window().paletteGrid;
    ASSERT_NE(grid.palette, nullptr);
    ASSERT_GT(grid.fullRect.width, 16);
    Effect::PaletteManager& manager = Effect::EffectService::Get()->paletteManager;
    const auto slotPoint = [&grid](int32_t index) {
        return std::pair{(index % 8) * grid.fullRect.width / 8 + grid.fullRect.width / 16,
                         (index / 8) * grid.fullRect.height / 8 + grid.fullRect.height / 16};
    };
    const auto fileOf = [](const std::string& name) {
        std::string text;
        System::File::readText(System::FileName(Effect::PaletteDefine::getPath(name)).str(), text);
        return text;
    };

    // A click takes the slot's colour as one step; the same bytes again make none.
    const std::size_t steps = stepCount();
    const Effect::PaletteColor& slot = grid.palette->entries[9];
    const auto [x9, y9] = slotPoint(9);
    clickAt(grid, x9, y9);
    EXPECT_EQ(bytesOf(input.textColor), Media::Color::toBytes({slot.r, slot.g, slot.b, 1}));
    EXPECT_EQ(stepCount(), steps + 1);
    clickAt(grid, x9, y9);
    EXPECT_EQ(stepCount(), steps + 1);
    EXPECT_EQ(grid.hitSlot(0, 0), 0);

    // Copy then paste on another slot leaves the working colour; the file has the pasted colour.
    const Media::Color::RGBA working = window().current;
    grid.copySlot(0);
    grid.pasteSlot(63);
    EXPECT_EQ(window().current, working);
    EXPECT_EQ(grid.palette->entries[63].r, grid.palette->entries[0].r);
    EXPECT_NE(fileOf(grid.palette->name).find("63=" + Media::Color::toHexString(Media::Color::toBytes(
                                                          {grid.palette->entries[0].r, grid.palette->entries[0].g,
                                                           grid.palette->entries[0].b, 1}))),
              std::string::npos);

    // Create asks before overwriting; Cancel reopens the dialog with the typed values.
    std::vector<std::pair<std::string, std::string>> asked;
    int answers = 0;
    EffectColorSettingComponent::prompts.paletteName = [&](const std::string&, std::string& name, std::string& label,
                                                           const std::vector<std::string>&) {
        asked.emplace_back(name, label);
        if (asked.size() == 1) {
            name = "default";
            return true;
        }
        if (asked.size() == 2) {
            name = "暖色";
            label = "季節";
            return true;
        }
        return false;
    };
    EffectColorSettingComponent::prompts.confirm = [&](const std::string&, bool) { return ++answers > 1; };
    grid.createPalette();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, "default"); // reopened with what was typed
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(std::filesystem::exists(System::FileName(Effect::PaletteDefine::getPath("季節.暖色")).str()));
    EXPECT_EQ(window().selectPalette, "季節.暖色");
    ASSERT_NE(grid.palette, nullptr);
    EXPECT_EQ(grid.palette->name, "季節.暖色");

    // A rename in letter case only asks nothing.
    grid.setPalette("default");
    const std::string defaultText = fileOf("default");
    asked.clear();
    answers = 0;
    EffectColorSettingComponent::prompts.paletteName = [&](const std::string&, std::string& name, std::string&,
                                                           const std::vector<std::string>&) {
        asked.emplace_back(name, "");
        name = "Default";
        return asked.size() == 1;
    };
    grid.renamePalette();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(fileOf("Default"), defaultText);
    EXPECT_EQ(window().selectPalette, "Default");

    // A preset name taken from another palette moves after the confirmation.
    std::shared_ptr<Effect::Palette> other = manager.findPalette("季節.暖色");
    ASSERT_NE(other, nullptr);
    manager.setColorName(*other, 5, std::string("夕焼け"));
    grid.setPalette("Default");
    answers = 0;
    EffectColorSettingComponent::prompts.presetName = [](std::string& name, std::string& folder,
                                                         const std::vector<std::string>&) {
        name = "夕焼け";
        folder = "空";
        return true;
    };
    EffectColorSettingComponent::prompts.confirm = [&](const std::string& text, bool) {
        EXPECT_NE(text.find("同名のプリセット"), std::string::npos);
        return ++answers > 0;
    };
    grid.setPresetName(2);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(grid.palette->entries[2].name, "夕焼け");
    other = manager.findPalette("季節.暖色");
    EXPECT_TRUE(other->entries[5].name.empty());
    EXPECT_EQ(fileOf("季節.暖色").find("夕焼け"), std::string::npos);
    EXPECT_NE(fileOf("Default").find("|夕焼け"), std::string::npos);
    bool foldered = false;
    for (const Effect::PresetColorDefine* define : manager.getPresetColorList())
        foldered = foldered || (define->name == "夕焼け" && define->label == "空");
    EXPECT_TRUE(foldered);
    grid.clearPresetName(2);
    EXPECT_EQ(fileOf("Default").find("夕焼け"), std::string::npos);
}

// A rename that differs only in letter case is a rename of its own file where no other file has the
// new name; a distinct file of that name is replaced only after the question, and Cancel keeps both.
TEST_F(ColorWindowTest, ARenameInLetterCaseAsksBeforeReplacingAnotherFile) {
    Component::EffectColorPaletteControl& grid = window().paletteGrid;
    Effect::PaletteManager& manager = Effect::EffectService::Get()->paletteManager;
    const auto pathOf = [](const std::string& name) {
        return System::FileName(Effect::PaletteDefine::getPath(name)).str();
    };
    const auto fileOf = [&pathOf](const std::string& name) {
        std::ifstream in(pathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A palette whose first slot tells it apart.
    const auto makePalette = [&manager](const std::string& name, float red) {
        Effect::Palette made{name, Effect::PaletteDefine::defaultEntries()};
        made.entries[0].r = red;
        manager.savePalette(made);
    };
    struct Case {
        const char* what;
        bool otherFile; // a distinct "Red" exists
        bool answer;    // the overwrite question's answer
        int questions;  // how often it is asked
        bool renamed;   // "red" became "Red"
    };
    const Case cases[] = {
        {"letter case only, no other file", false, false, 0, true},
        {"another file, Cancel", true, false, 1, false},
        {"another file, OK", true, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(pathOf("red"));
        std::filesystem::remove(pathOf("Red"));
        makePalette("red", 0.25f);
        if (c.otherFile)
            makePalette("Red", 0.75f);
        manager.loadPalettes();
        grid.setPalette("red");
        ASSERT_EQ(grid.palette->name, "red");
        const std::string redText = fileOf("red"), otherText = c.otherFile ? fileOf("Red") : "";
        const float redFirst = grid.palette->entries[0].r;
        ASSERT_NE(redText, otherText);

        int dialogs = 0, questions = 0;
        EffectColorSettingComponent::prompts.paletteName =
            [&](const std::string&, std::string& name, std::string&, const std::vector<std::string>&) {
                name = "Red";
                return ++dialogs == 1; // the dialog opened again after Cancel is cancelled
            };
        EffectColorSettingComponent::prompts.confirm = [&](const std::string& text, bool) {
            EXPECT_EQ(text, "同名のパレットが存在しています\n上書きしますか？");
            ++questions;
            return c.answer;
        };
        grid.renamePalette();
        EXPECT_EQ(questions, c.questions);
        if (c.renamed) {
            EXPECT_FALSE(std::filesystem::exists(pathOf("red")));
            EXPECT_EQ(fileOf("Red"), redText);
            EXPECT_EQ(window().selectPalette, "Red");
            EXPECT_EQ(manager.findPalette("red"), nullptr);
            ASSERT_NE(manager.findPalette("Red"), nullptr);
            EXPECT_EQ(manager.findPalette("Red")->entries[0].r, redFirst);
        } else {
            EXPECT_EQ(fileOf("red"), redText);
            EXPECT_EQ(fileOf("Red"), otherText);
            EXPECT_EQ(window().selectPalette, "red");
        }
    }
}

// A state file naming an angle out of range and a palette that does not exist.
class ColorWindowStateTest : public ColorWindowTest {
protected:
    std::string stateFile() const override {
        return "[Window.setting.color]\r\nColorCircleAngle=-720\r\nSelectPalette=nothing\r\n";
    }
};

TEST_F(ColorWindowStateTest, BadOptionsTakeTheNearestMeaning) {
    EXPECT_EQ(window().circleAngle, 0);
    ASSERT_NE(window().paletteGrid.palette, nullptr);
    EXPECT_EQ(window().selectPalette, window().paletteGrid.palette->name);
    EXPECT_NE(window().selectPalette, "nothing");
}

} // namespace
