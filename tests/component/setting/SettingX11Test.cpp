// The object setting window docked in the main window on a real X server (a private Xvfb, see
// tests/x11-run), over the real effect, edit, undo and render services, with XTest input and an XDND
// source of its own:
// - a drag on the "X" slider of "標準描画": every step is an object event, on which a listener asks
//   the real video render worker for the cursor frame, as the preview window does; each frame shows
//   the object where that step's value puts it; the drag is one undo step, and undo brings back the
//   frame from before the press. The frames go to <test temp dir>/setting-x11/ as PNGs;
// - expressions typed into number rows, evaluated by the real script engine as they come, without an
//   error line for the half-typed ones;
// - files dragged from another program onto a block reach its first file row only when the row's
//   effect takes them.

#include "tests/component/setting/DroppedFileRowKit.h"
#include "tests/component/setting/SettingWindowsX11Kit.h"
#include "tests/core/Slowdown.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/window/XdndSourceKit.h"

#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingComponent.h"
#include "core/text/String.h"
#include "edit/EffectManager.h"
#include "platform/Pointer.h"
#include "script/LuaScriptService.h"
#include "tests/effect/TestEffect.h"
#include "window/control/SliderInputControl.h"
#include "window/dock/DockPlaceholder.h"

#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Component::EffectItemNumberControl;
using Component::EffectSetting;
using Component::SettingComponent;
namespace X = Test::XTest;
namespace Xd = Test::Xdnd;

// Listens while it lives.
class Listener : public Event::EventInstance {
public:
    template <class List, class F> void listen(List& list, F&& listener) {
        addListener(list, std::forward<F>(listener));
    }
};

class SettingOnX11 : public Test::SettingWindowsX11Kit {
protected:
    // A slider moves its value one unit a pixel; the window takes the right half of the main area.
    std::string stateFile() const override {
        return "[Logger]\r\nFileLogLevel=1\r\n[Setting]\r\nSliderMoveMode=0\r\nSliderMoveRatio=100\r\n"
               "[Window.setting]\r\nleft=0.5\r\ntop=0\r\nright=1\r\nbottom=1\r\n"
               "[Window.preview]\r\nhide=1\r\n";
    }

    void toolsMade() override {
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (entry.section == "Window.setting")
                window_ = dynamic_cast<SettingComponent*>(entry.real.get());
    }

    EffectSetting& block(std::size_t index) { return *window_->effectSettings.at(index); }

    uint32_t frameAt(int32_t x, int32_t y) {
        const Media::ImageBuffer& image = frame_->image;
        const uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.pitch + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    std::vector<uint32_t> framePixels() {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < PreviewKit::kSceneHeight; ++y)
            for (int32_t x = 0; x < PreviewKit::kSceneWidth; ++x)
                pixels.push_back(frameAt(x, y));
        return pixels;
    }
    // The first column of the frame's middle row that is not the black background; -1 for none.
    int32_t leftEdge() {
        for (int32_t x = 0; x < PreviewKit::kSceneWidth; ++x)
            if (frameAt(x, PreviewKit::kSceneHeight / 2) != 0)
                return x;
        return -1;
    }
    void saveFrame(const std::string& name) { SettingWindowsX11Kit::saveFrame("setting-x11", name); }

    SettingComponent* window_ = nullptr;
};

TEST_F(SettingOnX11, TheRenderedFrameFollowsEveryStepOfASliderDragThatIsOneUndoStep) {
    ASSERT_NE(window_, nullptr);
    // A 200 x 120 pattern drawn by "標準描画" in the middle of a black 640 x 360 scene.
    const std::shared_ptr<Edit::Object> object = scene_->createEmptyObject(0, 0, 99);
    auto input = std::make_shared<PreviewKit::PatternInput>();
    input->width = 200;
    input->height = 120;
    object->effects.push_back(input);
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    scene_->updateLayerObjectList();
    Effect::EffectItemNumber& x = PreviewKit::PreviewServices::output(*object).x;
    Edit::EditService::Get()->setFocusObject(object);
    ASSERT_EQ(window_->targetObject, object);

    ASSERT_TRUE(renderFrame());
    const std::vector<uint32_t> before = framePixels();
    EXPECT_EQ(leftEdge(), 220);
    EXPECT_EQ(frameAt(220, 180), PreviewKit::patternAt(0, 60));
    saveFrame("0-before");

    // Each object event of the shown object renders the cursor frame, as the preview does.
    struct Step {
        double value;
        int32_t left;
        uint32_t firstPixel;
    };
    std::vector<Step> steps;
    Listener listener;
    listener.listen(Event::EventService::Get()->objectChange,
                    [&](const std::shared_ptr<Edit::Object>& changed) {
                        if (changed != object)
                            return;
                        ASSERT_TRUE(renderFrame());
                        const int32_t left = leftEdge();
                        steps.push_back({x.valueAt(0), left, left >= 0 ? frameAt(left, 180) : 0});
                        saveFrame(std::to_string(steps.size()) + "-step");
                    });

    EffectItemNumberControl* row = nullptr;
    for (const auto& control : block(0).itemControls)
        if (control->getItem() == &x)
            row = dynamic_cast<EffectItemNumberControl*>(control.get());
    ASSERT_NE(row, nullptr);
    const Window::Rect bar = row->startSlider.sliderButton.visibleRect;
    ASSERT_GT(bar.width, 20);
    ASSERT_GT(bar.height, 4);
    EXPECT_TRUE(settle());

    // 60 pixels to the right in six moves.
    const std::size_t history = stepCount();
    const Platform::WindowPoint start = rootOf(bar.x + bar.width / 2, bar.y + bar.height / 2);
    X::moveTo(start.x, start.y);
    EXPECT_TRUE(settle());
    X::button(true);
    EXPECT_TRUE(settle());
    for (int move = 0; move < 6; ++move) {
        X::moveBy(10, 0);
        const std::size_t seen = steps.size();
        EXPECT_TRUE(pumpUntil([&] { return steps.size() > seen; })) << "move " << move;
    }
    X::button(false);
    EXPECT_TRUE(settle());

    ASSERT_GE(steps.size(), 5u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        // The CPU's answer: the pattern's first column at 220 + X.
        EXPECT_EQ(steps[i].value, std::round(steps[i].value));
        EXPECT_EQ(steps[i].left, 220 + static_cast<int32_t>(steps[i].value));
        EXPECT_EQ(steps[i].firstPixel, PreviewKit::patternAt(0, 60));
        if (i > 0) {
            EXPECT_GT(steps[i].value, steps[i - 1].value);
        }
    }
    EXPECT_GE(x.valueAt(0), 50.0);
    EXPECT_LE(x.valueAt(0), 60.0);
    EXPECT_EQ(steps.back().value, x.valueAt(0));

    // One step for the whole drag; undo brings back the value and the frame from before the press.
    EXPECT_EQ(stepCount(), history + 1);
    undo().undo();
    EXPECT_EQ(x.valueAt(0), 0.0);
    ASSERT_TRUE(renderFrame());
    saveFrame("9-undone");
    EXPECT_TRUE(framePixels() == before);
}

// The script engine as the rows' calculator, as start-up installs it, and the log watched from before
// the render threads start until they ended.
class SettingTypingOnX11 : public SettingOnX11 {
protected:
    void windowMade() override {
        log_.emplace();
        scripts_.emplace();
        Control::setCalcFunction([this](const std::wstring& text) {
            return scripts_->executeCalc(System::String::wideToUtf8(text));
        });
        SettingOnX11::windowMade();
    }
    void windowGoing() override {
        SettingOnX11::windowGoing();
        Control::setCalcFunction(nullptr);
        scripts_.reset();
        log_.reset();
    }

    EffectItemNumberControl* rowOf(const Effect::EffectItem& item) {
        for (const auto& effect : window_->effectSettings)
            for (const auto& control : effect->itemControls)
                if (control->getItem() == &item)
                    return dynamic_cast<EffectItemNumberControl*>(control.get());
        return nullptr;
    }

    std::optional<::Test::ThreadLogCapture> log_;
    std::optional<Plugin::LuaScriptService> scripts_;
};

TEST_F(SettingTypingOnX11, ExpressionsTypedIntoNumberRowsKeepTheirOperatorsAndHalfOnesLogNothing) {
    ASSERT_NE(window_, nullptr);
    const std::shared_ptr<Edit::Object> object = scene_->createEmptyObject(0, 0, 99);
    object->effects.push_back(std::make_shared<PreviewKit::PatternInput>());
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    scene_->updateLayerObjectList();
    Effect::VideoOutput& output = PreviewKit::PreviewServices::output(*object);
    Edit::EditService::Get()->setFocusObject(object);
    ASSERT_EQ(window_->targetObject, object);
    EXPECT_TRUE(settle());

    struct Case {
        Effect::EffectItemNumber* item;
        const char* typed;
        double value; // worked by hand; Lua's % takes the sign of the divisor
    };
    const Case cases[] = {
        {&output.y, "2*3", 6.0},
        {&output.x, "100+2*25", 150.0},
        {&output.x, "(1+2)^2/4", 2.25},
        {&output.y, "-7%3", 2.0},
    };
    const std::size_t history = stepCount();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typed);
        EffectItemNumberControl* row = rowOf(*c.item);
        ASSERT_NE(row, nullptr);
        Control::SliderInputControl& slider = row->startSlider;
        // A click without a move opens the entry with the value selected; typing replaces it. Each
        // case points at another pixel, so that the pointer is seen arriving.
        const Window::Rect bar = slider.sliderButton.visibleRect;
        const Platform::WindowPoint at =
            rootOf(bar.x + bar.width / 2 + static_cast<int32_t>(i), bar.y + bar.height / 2);
        X::moveTo(at.x, at.y);
        ASSERT_TRUE(pumpUntil([&] { return slider.sliderButton.hovered; }));
        X::button(true);
        X::button(false);
        ASSERT_TRUE(pumpUntil([&] { return slider.edit.visible && slider.edit.focused; }));
        X::typeText(c.typed);
        const std::wstring typed(c.typed, c.typed + std::strlen(c.typed));
        EXPECT_TRUE(pumpUntil([&] { return slider.edit.text == typed; }))
            << System::String::wideToUtf8(slider.edit.text);
        X::keysym(XK_Return, true);
        X::keysym(XK_Return, false);
        ASSERT_TRUE(pumpUntil([&] { return !slider.edit.visible; }));
        EXPECT_DOUBLE_EQ(c.item->valueAt(0), c.value);
        EXPECT_EQ(stepCount(), history + i + 1);
    }
    EXPECT_DOUBLE_EQ(output.x.valueAt(0), 2.25);
    EXPECT_DOUBLE_EQ(output.y.valueAt(0), 2.0);
    // Every prefix ending in an operator was a failed compile, none of them an error line.
    for (const ::Test::ThreadLogCapture::Entry& entry : log_->entries())
        EXPECT_NE(entry.level, "ERROR") << entry.place << ": " << entry.text;
}

TEST_F(SettingOnX11, FilesDraggedFromAnotherProgramReachTheBlocksFileRowWhenItsEffectTakesThem) {
    ASSERT_NE(window_, nullptr);
    SettingKit::installDroppedFileRows();
    std::shared_ptr<Edit::Object> image;
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        image = scope.scene->createObject("画像ファイル", 0, 0, 99);
        Edit::EffectManager(*image).setEffectByName("座標");
    }
    Edit::EditService::Get()->setFocusObject(image);
    ASSERT_EQ(window_->effectSettings.size(), 2u);
    auto* fileRow = dynamic_cast<SettingKit::DroppedFileRow*>(block(0).findFileRow());
    ASSERT_NE(fileRow, nullptr);
    EXPECT_TRUE(settle());
    const uint64_t target = xid(hwnd());

    struct Case {
        std::size_t block;
        const char* uri;
        bool taken;
        const char* file;
    };
    const Case cases[] = {
        {1, "file:///tmp/picture.png\r\n", false, ""},
        {0, "file:///tmp/notes.txt\r\n", false, ""},
        {0, "file:///tmp/a%20picture.png\r\n", true, "/tmp/a picture.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        fileRow->dropped.clear();
        Xd::Source source({"text/uri-list"}, c.uri);
        ASSERT_TRUE(source.ready());
        // Over the middle of the block's header row, clear of its buttons.
        const Window::Rect r = block(c.block).visibleRect;
        ASSERT_GT(r.height, 0);
        const Platform::WindowPoint at = rootOf(r.x + r.width / 3, r.y + 10);
        source.enter(target);
        source.position(at.x, at.y);
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.statuses.empty();
        }));
        EXPECT_EQ(source.statuses.back().accepted, c.taken);
        source.drop();
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.finished.empty();
        }));
        EXPECT_EQ(source.finished.back().accepted, c.taken);
        EXPECT_EQ(fileRow->dropped, c.file);
        EXPECT_TRUE(settle());
    }
}

} // namespace

namespace {

TEST_F(SettingOnX11, APickFromAnotherProgramsWindowSetsAnOptionalColourInTwoSteps) {
    ASSERT_NE(window_, nullptr);
    Effect::EffectService::Get()->registerEffect<::Test::AllItemsEffect>();
    std::shared_ptr<Edit::Object> image;
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        image = scope.scene->createObject("画像ファイル", 0, 0, 99);
        Edit::EffectManager(*image).setEffectByName(::Test::AllItemsEffect::kName);
    }
    auto& items = dynamic_cast<::Test::AllItemsEffect&>(*image->effects.at(2));
    items.optionalColor.none = 0;
    items.optionalColor.red = 0x40;
    Edit::EditService::Get()->setFocusObject(image);
    auto findRow = [this]() -> Component::EffectItemColorControl* {
        for (const auto& control : block(1).itemControls)
            if (control->getItem() != nullptr && control->getItem()->name == "影色")
                return dynamic_cast<Component::EffectItemColorControl*>(control.get());
        return nullptr;
    };
    ASSERT_NE(findRow(), nullptr);
    window_->scrollTo(block(1).y + findRow()->y - 4);
    EXPECT_TRUE(settle());
    const Window::Rect pick = findRow()->pickButton.visibleRect;
    ASSERT_GT(pick.width, 4);

    // Another client's window, filled with one colour, beside the main window.
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow(), &width, &height);
    const Platform::WindowPoint corner = rootOf(width, height);
    // Right of the main window on the 1920 x 1080 screen, else below it.
    const bool right = corner.x + 130 <= 1920;
    const int32_t otherX = right ? corner.x + 20 : 20;
    const int32_t otherY = right ? std::max(corner.y - 200, 0) : std::min(corner.y + 20, 1080 - 110);
    const uint64_t other = X::colouredWindow(otherX, otherY, 100, 100, 0x336699);
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(other); }));
    EXPECT_TRUE(settle());
    ASSERT_EQ(Platform::ScreenPixel::read(otherX + 50, otherY + 50), (Platform::Rgb{0x33, 0x66, 0x99}));
    const std::size_t history = stepCount();
    const Platform::WindowPoint at = rootOf(pick.x + pick.width / 2, pick.y + pick.height / 2);
    X::moveTo(at.x, at.y);
    EXPECT_TRUE(settle());
    X::button(true);
    X::button(false);
    EXPECT_TRUE(settle());
    EXPECT_EQ(items.optionalColor.none, 1); // unspecified first, as a step of its own
    EXPECT_EQ(stepCount(), history + 1);
    X::moveTo(otherX + 50, otherY + 50);
    EXPECT_TRUE(settle());
    X::button(true);
    X::button(false);
    EXPECT_TRUE(pumpUntil([&] { return items.optionalColor.none == 0; }));
    X::destroyWindow(other);
    EXPECT_EQ(items.optionalColor.red, 0x33);
    EXPECT_EQ(items.optionalColor.green, 0x66);
    EXPECT_EQ(items.optionalColor.blue, 0x99);
    EXPECT_EQ(stepCount(), history + 2);
    ASSERT_NE(findRow(), nullptr);
    EXPECT_FALSE(findRow()->picking);
}

} // namespace

namespace {

// The time-control editor on the same server: a real drag of the curve's middle point snaps to the
// cursor line and to the end point's height, is one undo step, and the frame rendered at the cursor
// puts the object where the item's time curve says (the CPU's answer from applyTimeCurve).
TEST_F(SettingOnX11, ADraggedTimeCurveSnapsAndMovesTheRenderedObject) {
    ASSERT_NE(window_, nullptr);
    Component::EffectTimeSettingComponent* editor = nullptr;
    for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
        if (entry.section == "Window.setting.time")
            editor = dynamic_cast<Component::EffectTimeSettingComponent*>(entry.real.get());
    ASSERT_NE(editor, nullptr);
    const std::shared_ptr<Edit::Object> object = scene_->createEmptyObject(0, 0, 99);
    auto input = std::make_shared<PreviewKit::PatternInput>();
    input->width = 200;
    input->height = 120;
    object->effects.push_back(input);
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    scene_->updateLayerObjectList();
    Effect::EffectItemNumber& x = PreviewKit::PreviewServices::output(*object).x;
    x.changeMovement(Effect::EffectService::Get()->linearSpeed.get(), *object);
    x.setValue(0.0, 0);
    x.setValue(100.0, 1);
    service().showClientWindow(*editor);
    Edit::EditService::Get()->setCursorFrame(40);
    Edit::EditService::Get()->setFocusObject(object);
    EXPECT_TRUE(settle());
    Component::EffectTimeSettingControl& curve = *editor->curve;
    ASSERT_EQ(curve.targetItem(), &x);
    curve.applyPoints({0, 0, 0.1, 0, 0.7, 0.4, 0.1, 0, 1, 1, 0.1, 0});
    const Window::Rect r = curve.visibleRect;
    ASSERT_GT(curve.w, 100);
    ASSERT_GT(curve.h, 60);
    const auto screen = [&](double px, double py) {
        return rootOf(r.x + static_cast<int32_t>(std::lround(curve.w * px + 10)),
                      r.y + static_cast<int32_t>(std::lround((1 - py) * curve.h + 10)));
    };

    // From the middle point to 5 pixels right of the cursor line and 6 below the end point's height.
    const std::size_t history = stepCount();
    const double line = 40.0 / 99.0;
    const Platform::WindowPoint from = screen(0.7, 0.4), to = screen(line, 1.0);
    X::moveTo(from.x, from.y);
    EXPECT_TRUE(settle());
    X::button(true);
    EXPECT_TRUE(settle());
    X::moveBy((to.x + 5 - from.x) / 2, (to.y + 6 - from.y) / 2);
    EXPECT_TRUE(settle());
    X::moveTo(to.x + 5, to.y + 6);
    EXPECT_TRUE(settle());
    X::button(false);
    EXPECT_TRUE(settle());
    ASSERT_EQ(curve.points.size(), 3u);
    EXPECT_EQ(curve.points[1].x, static_cast<double>(static_cast<float>(line)));
    EXPECT_EQ(curve.points[1].y, 1.0);
    EXPECT_EQ(stepCount(), history + 1);

    // At the cursor the curve is at its top: the object stands at X = 100, as the CPU evaluates it.
    const double expected = 100.0 * x.applyTimeCurve(line);
    EXPECT_NEAR(expected, 100.0, 0.01);
    ASSERT_TRUE(renderFrame());
    saveFrame("time-curve");
    EXPECT_NEAR(leftEdge(), 220 + expected, 1.0);
    // Half way to the cursor the curve has not reached its top yet.
    Edit::EditService::Get()->setCursorFrame(20);
    ASSERT_TRUE(renderFrame());
    EXPECT_NEAR(leftEdge(), 220 + 100.0 * x.applyTimeCurve(20.0 / 99.0), 1.0);
    EXPECT_LT(leftEdge(), 300);
}

} // namespace
