// The colour and text windows docked in the main window on a real X server (a private Xvfb, see
// tests/x11-run), over the real effect, edit, undo and render services, with XTest input:
// - the colour window's screen pick reads another client's window and writes its bytes to the target
//   as one undo step;
// - a key typed into the text window is one undo step and the rendered frame of the text object shows
//   it (frames go to <test temp dir>/text-x11/ as PNGs);
// - a colour window whose target went (its effect removed, its object deleted, either undone) shows
//   no target, and a click in its circle writes nothing and adds no step;
// - the colour window's title bar shows only its latest title;
// - the program's dialogs of the colour window refuse what their rows do not take.

#include "tests/component/setting/SettingWindowsX11Kit.h"
#include "tests/core/Slowdown.h"
#include "tests/window/BoxScreenKit.h"

#include "component/setting/ColorSettingComponent.h"
#include "component/setting/EffectItemControl.h"
#include "component/setting/TextSettingComponent.h"
#include "core/thread/MainThread.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogTemplate.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/filter/color/ColorFilters.h"
#include "effect/input/TextInput.h"
#include "platform/Pointer.h"
#include "window/ToolTips.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockPlaceholder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;

class ColorTextOnX11 : public Test::SettingWindowsX11Kit {
protected:
    std::string stateFile() const override {
        return "[Window.setting]\r\nhide=1\r\n[Window.preview]\r\nhide=1\r\n"
               "[Window.setting.color]\r\nhide=0\r\nleft=0.5\r\ntop=0\r\nright=1\r\nbottom=1\r\n"
               "[Window.setting.text]\r\nhide=0\r\nleft=0\r\ntop=0.5\r\nright=0.5\r\nbottom=1\r\n";
    }

    std::shared_ptr<Edit::Object> placeText(const std::string& text) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject(Effect::TextInput::kName, 0, 0, 99);
        dynamic_cast<Effect::TextInput&>(*object->effects.front()).text.text = text;
        return object;
    }
    std::vector<uint8_t> framePixels() {
        const Media::ImageBuffer& image = frame_->image;
        const uint8_t* data = image.pixels.data();
        return std::vector<uint8_t>(data, data + static_cast<std::size_t>(image.height) * image.pitch);
    }
    void saveFrame(const std::string& name) { SettingWindowsX11Kit::saveFrame("text-x11", name); }
};

TEST_F(ColorTextOnX11, APickOfAnotherProgramsWindowWritesItsColourAsOneStep) {
    Component::EffectColorSettingComponent* window = Component::EffectColorSettingComponent::Get();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isHidden());
    const std::shared_ptr<Edit::Object> text = placeText("abc");
    Edit::EditService::Get()->setFocusObject(text);
    auto& input = dynamic_cast<Effect::TextInput&>(*text->effects.front());
    ASSERT_EQ(window->colorTarget.item, &input.textColor);
    EXPECT_TRUE(settle());
    // The pipette: the second button of the title bar.
    ASSERT_GE(window->title->bitmapButtons.size(), 2u);
    const Window::Rect pick = window->title->bitmapButtons[1]->visibleRect;
    ASSERT_GT(pick.width, 4);

    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow(), &width, &height);
    const Platform::WindowPoint corner = rootOf(width, height);
    const bool right = corner.x + 130 <= 1920;
    const int32_t otherX = right ? corner.x + 20 : 20;
    const int32_t otherY = right ? std::max(corner.y - 200, 0) : std::min(corner.y + 20, 1080 - 110);
    const uint64_t other = X::colouredWindow(otherX, otherY, 100, 100, 0x2468ac);
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(other); }));
    EXPECT_TRUE(settle());
    const std::size_t history = stepCount();
    const Platform::WindowPoint at = rootOf(pick.x + pick.width / 2, pick.y + pick.height / 2);
    X::moveTo(at.x, at.y);
    EXPECT_TRUE(settle());
    X::button(true);
    X::button(false);
    EXPECT_TRUE(settle());
    EXPECT_EQ(window->title->titleText.text, "マウスクリックで色を取得");
    X::moveTo(otherX + 50, otherY + 50);
    EXPECT_TRUE(settle());
    X::button(true);
    X::button(false);
    EXPECT_TRUE(pumpUntil([&] { return input.textColor.red == 0x24; }));
    X::destroyWindow(other);
    EXPECT_EQ(input.textColor.green, 0x68);
    EXPECT_EQ(input.textColor.blue, 0xac);
    EXPECT_EQ(stepCount(), history + 1);
    EXPECT_NE(window->title->titleText.text, "マウスクリックで色を取得");
}

TEST_F(ColorTextOnX11, AWindowWhoseTargetWentWritesNothing) {
    Component::EffectColorSettingComponent* window = Component::EffectColorSettingComponent::Get();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isHidden());
    using Take =
        std::function<void(const std::shared_ptr<Edit::Object>&, const std::shared_ptr<Effect::EffectBase>&)>;
    struct Case {
        const char* way;
        // The target is a filter's colour, else the text's.
        bool filter;
        Take take;
    } cases[] = {
        {"effect removed", true,
         [](const auto& object, const auto& effect) { Edit::EditCommand::removeEffect(object, effect); }},
        // The colour's step first, then the filter's addition.
        {"effect added, undone", true, [this](const auto&, const auto&) { undo().undo(), undo().undo(); }},
        {"object deleted", false, [](const auto&, const auto&) { Edit::EditCommand::deleteObject(); }},
        {"object created, undone", false, [this](const auto&, const auto&) { undo().undo(), undo().undo(); }},
    };
    // A press and release at a point of the circle's square, as parts of its side from its centre.
    const auto click = [&](float part) {
        const Component::CircleGeometry& g = window->circle.geometry;
        const float middle = static_cast<float>(g.o) + static_cast<float>(g.q) * (0.5f + part);
        const Platform::WindowPoint at =
            rootOf(window->circle.fullRect.x + g.x0 + static_cast<int32_t>(middle),
                   window->circle.fullRect.y + g.y0 + static_cast<int32_t>(middle));
        X::moveTo(at.x, at.y);
        EXPECT_TRUE(settle());
        X::button(true);
        X::button(false);
    };
    int32_t layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const std::shared_ptr<Edit::Object> object =
            Edit::EditCommand::createObject(Effect::TextInput::kName, layer++, 0);
        ASSERT_TRUE(object);
        std::shared_ptr<Effect::EffectBase> effect = object->effects.front();
        Effect::EffectItemColor* item = &dynamic_cast<Effect::TextInput&>(*effect).textColor;
        if (c.filter) {
            Edit::EditCommand::setEffect(object, Effect::MonochromeFilter::kName, nullptr, false);
            for (const std::shared_ptr<Effect::EffectBase>& each : object->effects)
                if (auto* monochrome = dynamic_cast<Effect::MonochromeFilter*>(each.get())) {
                    effect = each;
                    item = &monochrome->color;
                }
            ASSERT_NE(effect, object->effects.front());
            window->setTarget(object, *item, false);
        }
        ASSERT_EQ(window->colorTarget.item, item);
        ASSERT_GT(window->circle.geometry.q, 8);
        EXPECT_TRUE(settle());
        // While the target is there, a click writes it as one step.
        std::size_t steps = stepCount();
        const uint8_t red = item->red, green = item->green, blue = item->blue;
        click(-0.25f);
        EXPECT_TRUE(pumpUntil([&] { return stepCount() == steps + 1; }));
        EXPECT_TRUE(item->red != red || item->green != green || item->blue != blue);

        c.take(object, effect);
        EXPECT_TRUE(settle());
        EXPECT_FALSE(window->hasTarget());
        EXPECT_EQ(window->title->titleText.text, "色設定");
        const Undo::UndoHistory* history = undo().getHistory();
        ASSERT_NE(history, nullptr);
        const std::size_t total = history->steps.size(), position = history->position;
        const std::array<uint8_t, 3> kept{item->red, item->green, item->blue};
        const Media::Color::RGBA shown = window->current;
        click(0.25f);
        // The click changed the window alone.
        EXPECT_TRUE(pumpUntil([&] { return window->current != shown; }));
        EXPECT_TRUE(settle());
        EXPECT_EQ((std::array<uint8_t, 3>{item->red, item->green, item->blue}), kept);
        EXPECT_EQ(history->steps.size(), total);
        EXPECT_EQ(history->position, position);
    }
}

TEST_F(ColorTextOnX11, AKeyTypedIntoTheTextWindowIsOneStepAndShowsInTheFrame) {
    Component::EffectTextSettingComponent* window = Component::EffectTextSettingComponent::Get();
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<Edit::Object> text = placeText("");
    auto& input = dynamic_cast<Effect::TextInput&>(*text->effects.front());
    Edit::EditService::Get()->selectObject(text, false);
    Edit::EditCommand::editTextObject();
    ASSERT_FALSE(window->isHidden());
    ASSERT_TRUE(window->field.target);
    EXPECT_TRUE(window->field.focused);
    EXPECT_TRUE(settle());
    ASSERT_TRUE(renderFrame());
    const std::vector<uint8_t> before = framePixels();
    saveFrame("0-empty");

    const std::size_t history = stepCount();
    X::key('w', true);
    X::key('w', false);
    EXPECT_TRUE(pumpUntil([&] { return input.text.text == "w"; }));
    EXPECT_EQ(stepCount(), history + 1);
    ASSERT_TRUE(renderFrame());
    saveFrame("1-typed");
    EXPECT_TRUE(framePixels() != before);
    undo().undo();
    EXPECT_EQ(input.text.text, "");
    EXPECT_TRUE(window->field.text.empty());
}

// The colour window's title bar, retitled as the user goes: a focus object names the target, the
// pipette asks for a click, the pick names the target again. After each, the title's place reads back
// as the window's own full paint leaves it: no earlier title shows under the new one.
TEST_F(ColorTextOnX11, ARetitledBarShowsOnlyItsNewTitle) {
    Component::EffectColorSettingComponent* window = Component::EffectColorSettingComponent::Get();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->isHidden());
    ASSERT_GE(window->title->bitmapButtons.size(), 2u);
    ::Test::BoxScreen::Screen screen;
    ASSERT_TRUE(screen.connected());
    const uint64_t main = xid(hwnd());
    const auto titlePixels = [&] {
        const Window::Rect place = window->title->titleText.fullRect;
        const ::Test::BoxScreen::Image image = screen.grab(main);
        std::vector<uint32_t> pixels;
        for (int32_t y = place.y; y < place.y + place.height; ++y)
            for (int32_t x = place.x; x < place.x + place.width; ++x)
                pixels.push_back(image.at(x, y));
        return pixels;
    };
    EXPECT_TRUE(settle());
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow(), &width, &height);
    const Platform::WindowPoint corner = rootOf(width, height);
    const bool right = corner.x + 130 <= 1920;
    const int32_t otherX = right ? corner.x + 20 : 20;
    const int32_t otherY = right ? std::max(corner.y - 200, 0) : std::min(corner.y + 20, 1080 - 110);
    const uint64_t other = X::colouredWindow(otherX, otherY, 100, 100, 0x2468ac);
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(other); }));
    const auto click = [](Platform::WindowPoint at) {
        X::moveTo(at.x, at.y);
        X::button(true);
        X::button(false);
    };
    const Window::Rect pick = window->title->bitmapButtons[1]->visibleRect;

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"focus", [&] { Edit::EditService::Get()->setFocusObject(placeText("Hell")); }},
        {"pipette", [&] { click(rootOf(pick.x + pick.width / 2, pick.y + pick.height / 2)); }},
        {"pick",
         [&] {
             click({otherX + 50, otherY + 50});
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string before = window->title->titleText.text;
        step.act();
        ASSERT_TRUE(pumpUntil([&] { return window->title->titleText.text != before; }));
        // Painting presents at once: the server has the pixels.
        const std::vector<uint32_t> retitled = titlePixels();
        window->procPaint();
        EXPECT_TRUE(titlePixels() == retitled) << before << " -> " << window->title->titleText.text;
    }
    X::destroyWindow(other);
}

// The program's dialogs answer: the base angle dialog keeps refusing 361 until 90 is typed, and the
// palette name dialog refuses a point in a name.
// Answers the next dialogs' first row with each text in turn and OK (an empty text: Cancel), keeping
// the refusal hint shown after each.
struct DialogScript {
    std::vector<std::string> texts;
    std::size_t next = 0;
    std::vector<std::string>* hints = nullptr;
};

void runScript(const std::shared_ptr<DialogScript>& script) {
    System::MainThread::post([script] {
        Dialog::DialogTemplate* dialog = Dialog::DialogTemplate::innermost();
        if (dialog == nullptr || dialog->window() == nullptr) {
            runScript(script);
            return;
        }
        if (script->next > 0) {
            script->hints->push_back(Window::ToolTips::isShown() ? Window::ToolTips::text() : "");
            Window::ToolTips::hide();
        }
        const std::string text = script->texts[script->next++];
        if (text.empty()) {
            dialog->endDialog(0);
            return;
        }
        dialog->setControlText(dialog->rows.front()->control, text);
        dialog->sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
        if (script->next < script->texts.size())
            runScript(script);
    });
}

TEST_F(ColorTextOnX11, TheProgramsDialogsRefuseWhatTheirRowsDoNotTake) {
    std::vector<std::string> hints;
    const auto answer = [&hints](std::vector<std::string> texts) {
        auto script = std::make_shared<DialogScript>();
        script->texts = std::move(texts);
        script->hints = &hints;
        runScript(script);
    };
    Component::EffectColorSettingComponent& window = *Component::EffectColorSettingComponent::Get();
    answer({"361", "90"});
    window.askBaseAngle();
    EXPECT_EQ(window.circleAngle, 90);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find("0 - 360"), std::string::npos);

    hints.clear();
    answer({"a.b", ""});
    std::string name, label;
    EXPECT_FALSE(Component::EffectColorSettingComponent::askPaletteName("パレットを作成 - 色設定", name, label, {}));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].find("使用できない文字"), std::string::npos);
    Window::ToolTips::destroy();
}

} // namespace
