// The time-control editor as start-up makes it (SDL's offscreen driver), over the real effect, edit and
// undo services: the curve's list form and drag limits alone, then the window's target tracking, title,
// menus, presets, the curve control's drags, snapping, menu edits and scrubbing, and the number row's
// link to the editor.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/component/setting/MenuAnswerKit.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/TimeCurve.h"
#include "core/file/File.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementParams.h"
#include "window/ToolTips.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockPlaceholder.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EffectTimeSettingComponent;
using Component::EffectTimeSettingControl;
using Platform::InputEventType;
namespace Curve = Component::TimeCurve;

// ---- the curve alone

TEST(TimeCurvePoints, ListsLoadAndSaveAsTheirForm) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> list;
        std::vector<Curve::ControlAnchor> points;
        std::vector<double> saved;
    };
    const Curve::ControlAnchor a{0, 0, 0.25, 0.25}, b{1, 1, 0.25, 0.25};
    const Case cases[] = {
        {{}, {a, b}, {}},                                   // the straight line stays empty
        {{0.5, 0, 0.5, 0}, {{0, 0, 0.5, 0}, {1, 1, 0.5, 0}}, {0.5, 0, 0.5, 0}},
        {{0.3, 0.3, 0.1, 0.1}, {{0, 0, 0.3, 0.3}, {1, 1, 0.1, 0.1}}, {}}, // handles on the diagonal
        {{0, 0, 0.1, 0, 0.5, 0.8, 0.2, 0, 1, 1, 0.1, 0},
         {{0, 0, 0.1, 0}, {0.5, 0.8, 0.2, 0}, {1, 1, 0.1, 0}},
         {0, 0, 0.1, 0, 0.5, 0.8, 0.2, 0, 1, 1, 0.1, 0}},
        {{1, 2, 3}, {a, b}, {}},                            // bad counts give the default
        {{1, 2, 3, 4, 5}, {a, b}, {}},
        {{0, 0, 0.1, nan, 1, 1, 0.1, 0}, {a, b}, {}},       // so does a value that is not a number
    };
    Curve::Points points;
    std::vector<double> saved;
    for (const Case& c : cases) {
        Curve::loadPoints(c.list, points);
        ASSERT_EQ(points.size(), c.points.size()) << c.list.size();
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.points[i].x);
            EXPECT_EQ(points[i].y, c.points[i].y);
            EXPECT_EQ(points[i].tx, c.points[i].tx);
            EXPECT_EQ(points[i].ty, c.points[i].ty);
        }
        Curve::getParams(points, saved);
        EXPECT_EQ(saved, c.saved) << c.list.size();
    }
    // Unordered points of a crafted file are drawn in time order, every sample finite.
    Curve::loadPoints(std::vector<double>{1, 1, 0.1, 0, 0, 0, 1e300, -1e300, 0.4, 2, 0.1, 0}, points);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(points[0].x <= points[1].x && points[1].x <= points[2].x);
    for (double x = 0; x <= 1.0; x += 0.01)
        EXPECT_TRUE(std::isfinite(Curve::progressAt(points, x))) << x;
}

TEST(TimeCurvePoints, DragsKeepTheirLimits) {
    Curve::Points points{{0, 0, 0.1, 0}, {0.5, 0.5, 0.1, 0}, {0.6, 0.6, 0.1, 0}, {1, 1, 0.1, 0}};
    const double w = 200, h = 100;
    // The first point moves only up and down.
    Curve::drag(points, 0, Curve::kEndPoint, points[0], 50, -20, w, h, false, nullptr);
    EXPECT_EQ(points[0].x, 0.0);
    EXPECT_DOUBLE_EQ(points[0].y, 0.2);
    // Shift keeps the axis of the larger move.
    const Curve::ControlAnchor pressed = points[1];
    Curve::drag(points, 1, Curve::kMiddlePoint, pressed, 10, -4, w, h, true, nullptr);
    EXPECT_DOUBLE_EQ(points[1].x, 0.55);
    EXPECT_EQ(points[1].y, 0.5);
    Curve::drag(points, 1, Curve::kMiddlePoint, pressed, 3, -20, w, h, true, nullptr);
    EXPECT_EQ(points[1].x, 0.5);
    EXPECT_DOUBLE_EQ(points[1].y, 0.7);
    // Past the neighbour: 1e-7 before it.
    Curve::drag(points, 1, Curve::kMiddlePoint, pressed, 150, 0, w, h, false, nullptr);
    EXPECT_EQ(points[1].x, 0.6 - Curve::kGap);
    // A handle with Shift turns exactly horizontal; it never points backwards.
    Curve::drag(points, 2, Curve::kRightHandle, points[2], 4, -30, w, h, true, nullptr);
    EXPECT_EQ(points[2].tx, 0.0);
    EXPECT_GT(points[2].ty, 0.0);
    Curve::drag(points, 2, Curve::kRightHandle, points[2], -400, 0, w, h, false, nullptr);
    EXPECT_EQ(points[2].tx, 0.0);

    // A point added at a taken x moves 1e-7 on; its handle is 1 / (n + 3) across.
    Curve::Points two{{0, 0, 0.25, 0.25}, {0.5, 0.5, 0.1, 0}, {1, 1, 0.25, 0.25}};
    const std::size_t added = Curve::addPoint(two, 0.5, 0.2);
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(two[2].x, 0.5 + Curve::kGap);
    EXPECT_DOUBLE_EQ(two[2].tx, 1.0 / 6.0);
    EXPECT_FALSE(Curve::deletePoint(two, 0));
    EXPECT_FALSE(Curve::deletePoint(two, 3));
    EXPECT_TRUE(Curve::deletePoint(two, 1));
}

// ---- the window

class TimeSettingTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        stack_.emplace();
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries) {
            if (entry.section == "Window.setting.time")
                editor_ = dynamic_cast<EffectTimeSettingComponent*>(entry.real.get());
            if (entry.section == "Window.setting")
                setting_ = dynamic_cast<Component::SettingComponent*>(entry.real.get());
        }
        ASSERT_NE(editor_, nullptr);
        ASSERT_NE(setting_, nullptr);
        EXPECT_EQ(tools_->find("Window.setting.time"), nullptr);
        EXPECT_TRUE(editor_->isHidden());
        service().showClientWindow(*editor_);
        pumpAll();
        ASSERT_GT(curve().w, 100);
        ASSERT_GT(curve().h, 50);
    }
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        tools_.reset();
        stack_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    EffectTimeSettingControl& curve() { return *editor_->curve; }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = Undo::UndoService::Get()->getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }
    static Effect::EffectItemNumber& number(Effect::EffectBase& effect, const std::string& name) {
        for (Effect::EffectItem* item : effect.itemList)
            if (item->name == name)
                return item->to<Effect::EffectItemNumber>();
        throw std::runtime_error("no item " + name);
    }
    // An image object over 0..99 whose output's X, Y and Z (a linked group) run through a time curve.
    std::shared_ptr<Edit::Object> placeTimed(bool timed = true) {
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject("画像ファイル", 0, 0, 99);
        Effect::EffectBase& output = *object->effects.at(1);
        for (Effect::EffectItem* item : output.itemList)
            if (auto* group = dynamic_cast<Effect::EffectItemNumberGroup*>(item))
                group->linked = true;
        if (timed)
            for (const char* name : {"X", "Y", "Z"})
                number(output, name).changeMovement(Effect::EffectService::Get()->linearSpeed.get(), *object);
        return object;
    }
    void focus(const std::shared_ptr<Edit::Object>& object) {
        edit().setFocusObject(object);
        pumpAll();
    }
    // Window pixel of curve point (x, y) and its handles.
    int32_t screenX(double x) { return curve().fullRect.x + static_cast<int32_t>(std::lround(curve().w * x + 10)); }
    int32_t screenY(double y) {
        return curve().fullRect.y + static_cast<int32_t>(std::lround((1 - y) * curve().h + 10));
    }
    void mouse(InputEventType type, int32_t x, int32_t y, Platform::MouseButton button = Platform::MouseButton::Left) {
        pointerEvent(hwnd(), type, x, y, 0, 0, button);
        pumpAll();
    }
    void dragFrom(int32_t x, int32_t y, int32_t dx, int32_t dy) {
        mouse(InputEventType::MouseMove, x, y);
        mouse(InputEventType::MouseDown, x, y);
        mouse(InputEventType::MouseMove, x + dx / 2, y + dy / 2);
        mouse(InputEventType::MouseMove, x + dx, y + dy);
        mouse(InputEventType::MouseUp, x + dx, y + dy);
    }
    // The menu of the curve control at window pixel (x, y), answered by `look`.
    void curveMenu(int32_t x, int32_t y, std::function<int32_t(Window::MenuHandle&)> look) {
        mouse(InputEventType::MouseMove, x, y);
        menus_.answer(std::move(look));
        curve().procContextMenu(x - curve().fullRect.x, y - curve().fullRect.y);
    }
    static bool enabled(Window::MenuHandle& menu, const char* label) {
        Window::MenuItem* item = SettingKit::findLabel(menu, label);
        return item != nullptr && item->enabled;
    }

    SettingKit::MenuAnswers menus_;
    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    EffectTimeSettingComponent* editor_ = nullptr;
    Component::SettingComponent* setting_ = nullptr;
};

TEST_F(TimeSettingTest, TheTargetFollowsTheFocusAndTheTitleNamesIt) {
    // Without a target both menus explain themselves.
    EXPECT_EQ(editor_->shownTitle, "時間制御");
    editor_->showTargetMenu();
    EXPECT_EQ(Window::ToolTips::text(), "設定対象のオブジェクトをフォーカスすると表示されます");
    editor_->showPresetMenu();
    EXPECT_EQ(Window::ToolTips::text(), "時間制御の設定対象を選択すると表示されます");

    const std::shared_ptr<Edit::Object> plain = placeTimed(false);
    focus(plain);
    EXPECT_EQ(curve().targetItem(), nullptr);
    editor_->showTargetMenu();
    EXPECT_EQ(Window::ToolTips::text(), "時間制御の設定対象の項目がありません");

    // The input effect is skipped: the output's X, first of its group, is the target.
    const std::shared_ptr<Edit::Object> object = placeTimed();
    focus(object);
    Effect::EffectBase& output = *object->effects.at(1);
    EXPECT_EQ(curve().targetItem(), &number(output, "X"));
    EXPECT_EQ(curve().targetEffect(), object->effects.at(1));
    EXPECT_EQ(curve().points.size(), 2u);
    EXPECT_EQ(editor_->shownTitle, object->effects.at(0)->getDisplayName() + " [X,Y,Z] 直線移動(時間制御)");
    // Targeted at Y, the group is named from Y round.
    editor_->setTarget(object, number(output, "Y"));
    EXPECT_EQ(editor_->shownTitle, object->effects.at(0)->getDisplayName() + " [Y,Z,X] 直線移動(時間制御)");
    // The title's menu lists the group once, its entry checked while Y (a member) is the target.
    int32_t entries = -1;
    menus_.answer([&](Window::MenuHandle& menu) {
        entries = static_cast<int32_t>(menu.size());
        EXPECT_TRUE(menu.items().at(0).radio);
        EXPECT_EQ(menu.items().at(0).text, object->effects.at(0)->getDisplayName() + " [X,Y,Z]");
        return menu.items().at(0).id;
    });
    editor_->showTargetMenu();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(curve().targetItem(), &number(output, "X"));

    // A movement without time control drops the target at the next refresh.
    {
        Edit::EditScope scope = edit().beginEdit();
        scope.refreshTimeSetting = true;
        scope.object = object;
        for (const char* name : {"X", "Y", "Z"})
            number(output, name).changeMovement(nullptr, *object);
    }
    EXPECT_EQ(curve().targetItem(), nullptr);
    EXPECT_EQ(editor_->shownTitle, "時間制御");

    // The removed object goes too, and undo does not bring a stale target back.
    const std::shared_ptr<Edit::Object> second = placeTimed();
    focus(second);
    ASSERT_NE(curve().targetItem(), nullptr);
    edit().selectObject(second, false);
    Edit::EditCommand::deleteObject();
    pumpAll();
    EXPECT_EQ(curve().targetItem(), nullptr);
    Undo::UndoService::Get()->undo();
    pumpAll();
    EXPECT_TRUE(curve().targetItem() == nullptr || second->layerIndex >= 0);
}

TEST_F(TimeSettingTest, DragsAndMenuEditsAreOneStepEachAndReachTheWholeGroup) {
    const std::shared_ptr<Edit::Object> object = placeTimed();
    focus(object);
    Effect::EffectBase& output = *object->effects.at(1);
    const auto sameForAll = [&] {
        const auto& x = number(output, "X").timeCurve;
        return std::vector<double>(x.begin(), x.end()) ==
                   std::vector<double>(number(output, "Y").timeCurve.begin(), number(output, "Y").timeCurve.end()) &&
               std::vector<double>(x.begin(), x.end()) ==
                   std::vector<double>(number(output, "Z").timeCurve.begin(), number(output, "Z").timeCurve.end());
    };

    // Copying the straight line copies nothing.
    curveMenu(screenX(0.5), screenY(0.9), [](Window::MenuHandle& menu) {
        EXPECT_TRUE(enabled(menu, "制御点を追加"));
        EXPECT_FALSE(enabled(menu, "制御点を削除"));
        return SettingKit::findLabel(menu, "コピー")->id;
    });
    EXPECT_TRUE(curve().copyBuffer.empty());

    // Added at the right click: one step, every member alike.
    std::size_t before = stepCount();
    curveMenu(screenX(0.5), screenY(0.25), [](Window::MenuHandle& menu) {
        return SettingKit::findLabel(menu, "制御点を追加")->id;
    });
    ASSERT_EQ(curve().points.size(), 3u);
    EXPECT_NEAR(curve().points[1].x, 0.5, 0.01);
    EXPECT_NEAR(curve().points[1].y, 0.25, 0.02);
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_EQ(number(output, "X").timeCurve.size(), 12u);
    EXPECT_TRUE(sameForAll());

    // Delete is offered on the middle point only, not on end points or handles.
    const Curve::ControlAnchor middle = curve().points[1];
    struct Place {
        int32_t x, y;
        bool deletable;
    };
    const Place places[] = {
        {screenX(0), screenY(0), false},
        {screenX(1), screenY(1), false},
        {screenX(middle.x + middle.tx), screenY(middle.y + middle.ty), false},
        {screenX(middle.x), screenY(middle.y), true},
    };
    for (const Place& place : places)
        curveMenu(place.x, place.y, [&](Window::MenuHandle& menu) {
            EXPECT_EQ(enabled(menu, "制御点を削除"), place.deletable) << place.x << "," << place.y;
            return 0;
        });

    // A drag of the middle point: one step, however many moves.
    before = stepCount();
    dragFrom(screenX(middle.x), screenY(middle.y), 30, -25);
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_NEAR(curve().points[1].x, middle.x + 30.0 / curve().w, 1e-9);
    EXPECT_TRUE(sameForAll());
    EXPECT_EQ(number(output, "Y").timeCurve[4], curve().points[1].x);
    // Dragged far past the end point it stops 1e-7 before it.
    dragFrom(screenX(curve().points[1].x), screenY(curve().points[1].y), 4000, 0);
    EXPECT_EQ(curve().points[1].x, 1.0 - Curve::kGap);
    Undo::UndoService::Get()->undo();
    pumpAll();
    EXPECT_NEAR(curve().points[1].x, middle.x + 30.0 / curve().w, 1e-9);

    // Snapping: within 8 pixels of the cursor line, x lands on it; within 8 pixels of another
    // point's y, y lands on it.
    edit().setCursorFrame(33);
    pumpAll();
    const double line = 33.0 / 99.0;
    const Curve::ControlAnchor now = curve().points[1];
    dragFrom(screenX(now.x), screenY(now.y), screenX(line) + 5 - screenX(now.x), screenY(1.0) + 6 - screenY(now.y));
    EXPECT_EQ(curve().points[1].x, static_cast<double>(static_cast<float>(line))); // the line's place is a float
    EXPECT_EQ(curve().points[1].y, 1.0);

    // Paste of the empty copy: back to the straight line, one step.
    before = stepCount();
    curveMenu(screenX(0.5), screenY(0.5), [](Window::MenuHandle& menu) {
        return SettingKit::findLabel(menu, "貼り付け")->id;
    });
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_EQ(curve().points.size(), 2u);
    EXPECT_TRUE(number(output, "X").timeCurve.empty());
    EXPECT_TRUE(sameForAll());

    // A press on empty space scrubs the cursor, which stays inside the object.
    const Edit::Scene& scene = *edit().getCurrentScene();
    mouse(InputEventType::MouseMove, screenX(0.5), screenY(0.9));
    mouse(InputEventType::MouseDown, screenX(0.5), screenY(0.9));
    EXPECT_NEAR(scene.cursorFrame, 50, 1);
    mouse(InputEventType::MouseMove, screenX(0.5) + 3000, screenY(0.9));
    EXPECT_EQ(scene.cursorFrame, 99);
    mouse(InputEventType::MouseMove, screenX(0.5) - 3000, screenY(0.9));
    EXPECT_EQ(scene.cursorFrame, 0);
    mouse(InputEventType::MouseUp, screenX(0.5) - 3000, screenY(0.9));
    EXPECT_EQ(stepCount(), before + 1);
}

TEST_F(TimeSettingTest, PresetsApplyInOneStepAndCreationAsksBeforeOverwriting) {
    const std::shared_ptr<Edit::Object> object = placeTimed();
    focus(object);
    curve().applyPoints({0.1, 0, 0.1, 0});
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> answers{"ease", "ease"};
    int32_t confirms = 0;
    editor_->presetDialogs.ask = [&](std::string& name, std::string& label, const std::vector<std::string>&) {
        asked.emplace_back(name, label);
        if (answers.empty())
            return false;
        name = answers.front();
        label = "mine";
        answers.erase(answers.begin());
        return true;
    };
    editor_->presetDialogs.confirm = [&](const std::string& text) {
        EXPECT_EQ(text, "同名のプリセットが存在しています\n上書きしますか？");
        ++confirms;
        return false;
    };
    editor_->createPreset();
    const std::string path = System::FileName("%Default%/ease.params").str();
    ASSERT_TRUE(std::filesystem::exists(path));
    Effect::MovementParamsManager& presets = Effect::EffectService::Get()->movementParamsManager;
    const Effect::MovementParamsDefine* saved = presets.findMovementParams("ease");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->values, (std::vector<double>{0.1, 0, 0.1, 0}));
    EXPECT_EQ(saved->label, "mine");
    EXPECT_EQ(confirms, 0);

    // The same name again: asked first; Cancel reopens the dialog with the typed name, which the test
    // then cancels.
    asked.clear();
    editor_->createPreset();
    EXPECT_EQ(confirms, 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"ease", "mine"}));

    // Chosen from the preset menu: one step, the whole group.
    curve().applyPoints({});
    const std::size_t before = stepCount();
    menus_.choose("ease");
    editor_->showPresetMenu();
    EXPECT_EQ(stepCount(), before + 1);
    const auto& y = number(*object->effects.at(1), "Y").timeCurve;
    EXPECT_EQ(std::vector<double>(y.begin(), y.end()), (std::vector<double>{0.1, 0, 0.1, 0}));
}

TEST_F(TimeSettingTest, TheNumberRowOpensTheEditorAndShowsItsActiveState) {
    const std::shared_ptr<Edit::Object> object = placeTimed();
    Effect::EffectBase& output = *object->effects.at(1);
    for (Effect::EffectItem* item : output.itemList)
        if (auto* group = dynamic_cast<Effect::EffectItemNumberGroup*>(item))
            group->linked = false;
    editor_->setVisible(false);
    focus(object);
    EXPECT_EQ(curve().targetItem(), nullptr); // hidden: no tracking
    const auto row = [&](const char* name) {
        for (const std::unique_ptr<Component::EffectSetting>& block : setting_->effectSettings)
            if (auto* control =
                    dynamic_cast<Component::EffectItemNumberControl*>(block->findItemControl(number(output, name))))
                return control;
        return static_cast<Component::EffectItemNumberControl*>(nullptr);
    };
    ASSERT_NE(row("Y"), nullptr);
    row("Y")->captionButton.iconClickCallback(row("Y")->captionButton);
    pumpAll();
    EXPECT_FALSE(editor_->isHidden());
    EXPECT_EQ(curve().targetItem(), &number(output, "Y"));
    row("Y")->procPaint();
    row("X")->procPaint();
    EXPECT_TRUE(row("Y")->captionButton.iconSelected);
    EXPECT_FALSE(row("X")->captionButton.iconSelected); // not linked: another movement

    // Giving Z time control retargets the editor only while the option is on.
    const Effect::MovementDefine& timed = Effect::EffectService::Get()->findMovement("直線移動(時間制御)");
    number(output, "Z").changeMovement(nullptr, *object);
    editor_->showWindowTargetMovement = 0;
    row("Z")->updateMovement(timed);
    pumpAll();
    EXPECT_EQ(curve().targetItem(), &number(output, "Y"));
    number(output, "Z").changeMovement(nullptr, *object);
    editor_->showWindowTargetMovement = 1;
    row("Z")->updateMovement(timed);
    pumpAll();
    EXPECT_EQ(curve().targetItem(), &number(output, "Z"));
}

} // namespace
