// The object setting window as start-up makes it (SDL's offscreen driver), over the real effect
// registry, edit and undo services: it follows the focus object and the object events, builds one
// block per effect with the header's buttons, folds, scrolls, and its number rows edit by drag and by
// typed text, one undo step per gesture.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/component/setting/DroppedFileRowKit.h"
#include "tests/component/setting/MenuAnswerKit.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/SliderSettingDialog.h"
#include "core/thread/MainThread.h"
#include "dialog/frame/DialogItems.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "window/StyleValue.h"
#include "window/control/SliderInputControl.h"
#include "window/dock/DockPlaceholder.h"
#include "window/popup/Menu.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EffectItemNumberControl;
using Component::EffectSetting;
using Component::SettingComponent;
using Platform::InputEventType;

// A filter without items.
class EmptyFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験空フィルタ";
    EmptyFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<EmptyFilter>(); }
};

// Listens while it lives.
class Listener : public Event::EventInstance {
public:
    template <class List, class F> void listen(List& list, F&& listener) {
        addListener(list, std::forward<F>(listener));
    }
};

class SettingWindowTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        stack_.emplace();
        Effect::EffectService::Get()->registerEffect<EmptyFilter>();
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (entry.section == "Window.setting")
                window_ = dynamic_cast<SettingComponent*>(entry.real.get());
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        Control::setCalcFunction(nullptr);
        Window::PopupMenu::track = nullptr;
        Component::installControlFactory(true);
        tools_.reset();
        stack_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }

    // An image object on `layer` over frames 0..99 with the filters named, placed without an undo step.
    std::shared_ptr<Edit::Object> place(int layer, std::vector<const char*> filters = {}) {
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject("画像ファイル", layer, 0, 99);
        Edit::EffectManager manager(*object);
        for (const char* filter : filters)
            manager.setEffectByName(filter);
        return object;
    }

    EffectSetting& block(std::size_t index) { return *window_->effectSettings.at(index); }
    EffectItemNumberControl& numberRow(EffectSetting& owner, const char* name) {
        for (const auto& row : owner.itemControls)
            if (row->getItem() != nullptr && row->getItem()->name == name)
                if (auto* number = dynamic_cast<EffectItemNumberControl*>(row.get()))
                    return *number;
        ADD_FAILURE() << "no number row " << name;
        throw std::runtime_error("no row");
    }
    static Effect::EffectItemNumber& numberItem(const std::shared_ptr<Edit::Object>& object,
                                                std::size_t effect, const char* name) {
        return object->effects.at(effect)->findItem(name)->to<Effect::EffectItemNumber>();
    }
    // Types `text` into the slider's field as one entry.
    static void typeInto(Control::SliderInputControl& slider, const std::wstring& text) {
        slider.setValueText(text, 0);
        slider.setEditing(false);
    }
    void mouse(InputEventType type, int32_t x, int32_t y, Platform::MouseButton button, int32_t delta = 0) {
        pointerEvent(hwnd(), type, x, y, 0, delta, button);
    }

    static Window::MenuItem* findLabel(Window::MenuHandle& menu, std::string_view label) {
        return SettingKit::findLabel(menu, label);
    }
    // Every popup goes to `look`, which answers the command to run (0: closed without a choice).
    int shownMenus = 0;
    void answerMenus(std::function<int32_t(Window::MenuHandle&)> look) {
        menus_.answer([this, look = std::move(look)](Window::MenuHandle& menu) {
            ++shownMenus;
            return look(menu);
        });
    }
    // Chooses the item labelled `label` of the next popup.
    void choose(std::string label) {
        answerMenus([label](Window::MenuHandle& menu) {
            Window::MenuItem* item = findLabel(menu, label);
            EXPECT_NE(item, nullptr) << label;
            return item != nullptr ? item->id : 0;
        });
    }

    SettingKit::MenuAnswers menus_;
    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    SettingComponent* window_ = nullptr;
};

TEST_F(SettingWindowTest, FollowsTheFocusObjectAndItsEvents) {
    EXPECT_TRUE(window_->effectSettings.empty());
    const std::shared_ptr<Edit::Object> image = place(0, {"座標", EmptyFilter::kName});
    const std::shared_ptr<Edit::Object> other = place(1);
    edit().setFocusObject(image);
    ASSERT_EQ(window_->targetObject, image);
    ASSERT_EQ(window_->effectSettings.size(), 3u);
    EXPECT_EQ(stack_->wiring().anchor.getSettingObject(), image);

    // The input and its output share a block; the first block's switch shows and hides the object.
    EXPECT_EQ(block(0).effectHeader.title.text, "画像ファイル [標準描画]");
    EXPECT_EQ(block(0).effectHeader.enableCheck->tooltipText, "オブジェクトの表示・非表示");
    EXPECT_EQ(block(1).effectHeader.title.text, "座標");
    EXPECT_EQ(block(1).effectHeader.enableCheck->tooltipText, "フィルタ効果の有効・無効");
    EXPECT_TRUE(block(1).effectHeader.enableCheck->checked);
    EXPECT_NE(block(1).effectHeader.lockCheck, nullptr);

    // An effect without items: an inert fold button and the header row alone.
    const int32_t H = Window::Style::SettingItemHeight;
    EXPECT_FALSE(block(2).effectHeader.foldButton.enabled);
    EXPECT_TRUE(block(2).itemControls.empty());
    EXPECT_EQ(block(2).h, H + 4);
    // Blocks stack without gaps and rows of a share of 1.0 each take a line.
    EXPECT_EQ(block(1).y, block(0).y + block(0).h);
    EXPECT_EQ(block(1).h, H + 4 + 3 * (H + 2)); // X, Y, Z
    EXPECT_EQ(window_->contentHeight, block(0).h + block(1).h + block(2).h);

    // The shown object's focus event and another object's event rebuild nothing.
    const EffectSetting* first = &block(0);
    edit().setFocusObject(image);
    Event::EventService::Get()->focusObject.notify(image);
    Event::EventService::Get()->objectChange.notify(other);
    EXPECT_EQ(&block(0), first);

    // A removed target empties the window.
    image->layerIndex = -1;
    Event::EventService::Get()->objectChange.notify(image);
    EXPECT_EQ(window_->targetObject, nullptr);
    EXPECT_TRUE(window_->effectSettings.empty());
    image->layerIndex = 0;
}

TEST_F(SettingWindowTest, FoldingAndGroupLabelsDecideWhichRowsExist) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    const int32_t H = Window::Style::SettingItemHeight;
    auto labels = [this](EffectSetting& owner) {
        int count = 0;
        for (const auto& row : owner.itemControls)
            count += dynamic_cast<Component::EffectItemGroupLabelControl*>(row.get()) != nullptr;
        return count;
    };
    // The two-effect block labels each effect's rows; the filter's block has no label.
    EXPECT_EQ(labels(block(0)), 2);
    EXPECT_EQ(labels(block(1)), 0);

    Component::SettingOptions options = window_->options;
    options.visibleSubGroupLabel = 0;
    window_->setOptions(options);
    EXPECT_EQ(labels(block(0)), 0);
    const std::size_t allRows = block(0).itemControls.size();

    // A folded effect makes no rows at all.
    block(1).toggleFolding();
    EXPECT_TRUE(image->effects[2]->hide);
    EXPECT_TRUE(block(1).itemControls.empty());
    EXPECT_EQ(block(1).h, H + 4);

    // With labels on, folding the first label hides the rows up to the next label.
    options.visibleSubGroupLabel = 1;
    window_->setOptions(options);
    auto* label = dynamic_cast<Component::EffectItemGroupLabelControl*>(block(0).itemControls.front().get());
    ASSERT_NE(label, nullptr);
    label->toggle();
    // The rows are remade from the queue, which under load answers later than one quiet pump.
    pumpUntil([&] { return block(0).itemControls.size() < allRows; });
    EXPECT_EQ(labels(block(0)), 2);
    EXPECT_LT(block(0).itemControls.size(), allRows);
    EXPECT_TRUE(image->effects[1]->itemList.front()->hidden != 0);

    // One effect still unfolded: everything folds; then everything unfolds.
    window_->toggleAllFolding();
    for (const auto& effect : image->effects)
        EXPECT_TRUE(effect->hide);
    EXPECT_EQ(window_->contentHeight, 2 * (H + 4));
    window_->toggleAllFolding();
    for (const auto& effect : image->effects)
        EXPECT_FALSE(effect->hide);
}

TEST_F(SettingWindowTest, TypedEntriesAreOneUndoStepEach) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    // The calculator answers the expressions the tests type.
    Control::setCalcFunction([](const std::wstring& text) {
        if (text == L"1+2*3")
            return 7.0;
        if (text == L"0/0")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == L"1/0")
            return std::numeric_limits<double>::infinity();
        throw std::runtime_error("not an expression");
    });
    Effect::EffectItemNumber& x = numberItem(image, 2, "X");
    EffectItemNumberControl& row = numberRow(block(1), "X");
    const std::size_t before = stepCount();
    struct Case {
        const wchar_t* text;
        double value;
        bool step;
    };
    const Case cases[] = {
        {L"1+2*3", 7, true}, {L"abc", 7, false},      {L"0/0", 7, false},
        {L"1/0", 7, false},  {L"-12.5", -12.5, true}, {L"", x.defaultValue / double(x.scale), true},
    };
    std::size_t steps = before;
    for (const Case& c : cases) {
        typeInto(row.startSlider, c.text);
        steps += c.step ? 1 : 0;
        EXPECT_DOUBLE_EQ(x.valueAt(0), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(stepCount(), steps);
        EXPECT_FALSE(undo().isStepOpen());
    }
    // Undo goes back one entry at a time and the row shows it.
    undo().undo();
    EXPECT_DOUBLE_EQ(x.valueAt(0), -12.5);
    EXPECT_DOUBLE_EQ(numberRow(block(1), "X").startSlider.getValue(), -12.5);
}

TEST_F(SettingWindowTest, ADragIsOneStepAndReachesEverySelectedObject) {
    const std::shared_ptr<Edit::Object> first = place(0, {"座標"});
    const std::shared_ptr<Edit::Object> second = place(1, {"座標"});
    edit().selectObject(first, false);
    edit().selectObject(second, false);
    edit().setFocusObject(first);
    // The filter's block at the top of the view.
    window_->scrollTo(block(1).y);
    pumpAll();
    EffectItemNumberControl& row = numberRow(block(1), "X");
    const Window::Rect bar = row.startSlider.sliderButton.visibleRect;
    ASSERT_GT(bar.width, 60);
    ASSERT_GT(bar.height, 0);
    int objectEvents = 0;
    Listener listener;
    listener.listen(Event::EventService::Get()->objectChange,
                    [&objectEvents](const std::shared_ptr<Edit::Object>&) { ++objectEvents; });

    const std::size_t before = stepCount();
    const int32_t x0 = bar.x + bar.width / 2;
    const int32_t y0 = bar.y + bar.height / 2;
    pointerEvent(hwnd(), InputEventType::MouseMove, x0, y0);
    pointerEvent(hwnd(), InputEventType::MouseDown, x0, y0);
    for (int i = 1; i <= 6; ++i)
        pointerEvent(hwnd(), InputEventType::MouseMove, x0 + 10 * i, y0);
    pointerEvent(hwnd(), InputEventType::MouseUp, x0 + 60, y0);
    pumpAll();

    Effect::EffectItemNumber& own = numberItem(first, 2, "X");
    Effect::EffectItemNumber& others = numberItem(second, 2, "X");
    EXPECT_GT(own.valueAt(0), 0.0);
    EXPECT_DOUBLE_EQ(others.valueAt(0), own.valueAt(0));
    EXPECT_GE(objectEvents, 2); // the picture follows the drag's steps
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_FALSE(undo().isStepOpen());
    undo().undo();
    EXPECT_DOUBLE_EQ(own.valueAt(0), 0.0);
    EXPECT_DOUBLE_EQ(others.valueAt(0), 0.0);
}

TEST_F(SettingWindowTest, ARowDestroyedMidGestureLeavesNoStepOpen) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    Control::SliderInputControl& slider = numberRow(block(1), "X").startSlider;
    slider.setValueText(L"5", 0); // the entry is still open
    EXPECT_TRUE(undo().isStepOpen());
    edit().setFocusObject(nullptr);
    EXPECT_FALSE(undo().isStepOpen());
    EXPECT_DOUBLE_EQ(numberItem(image, 2, "X").valueAt(0), 5.0);
}

TEST_F(SettingWindowTest, WheelAndRightDragScrollAndTheRebuildFlagRemakesBlocks) {
    const std::shared_ptr<Edit::Object> image =
        place(0, {"座標", "座標", "座標", "座標", "座標", "座標", "座標", "座標", "座標", "座標"});
    edit().setFocusObject(image);
    ASSERT_GT(window_->contentHeight, window_->clientRect.height);
    const int32_t U = Window::Style::SettingItemHeight + 2;
    const Window::Rect r = window_->clientRect;
    // Below the blocks' last row would be covered, and the header strip's wheel steps the cursor frame:
    // the wheel goes over the first block's top edge, the right drag over the strip.
    const int32_t x = r.x + 4;
    const int32_t y = r.y + 2;
    const int32_t overBlock = r.y + window_->headerHeight + 1;
    mouse(InputEventType::MouseMove, x, overBlock, Platform::MouseButton::None);
    mouse(InputEventType::MouseWheel, x, overBlock, Platform::MouseButton::None, -120);
    EXPECT_EQ(window_->scrollPosition, 2 * U);

    mouse(InputEventType::MouseDown, x, y, Platform::MouseButton::Right);
    mouse(InputEventType::MouseMove, x, y - 30, Platform::MouseButton::Right);
    mouse(InputEventType::MouseMove, x, y - 50, Platform::MouseButton::Right);
    mouse(InputEventType::MouseUp, x, y - 50, Platform::MouseButton::Right);
    EXPECT_EQ(window_->scrollPosition, 2 * U + 50);
    window_->scrollTo(1 << 30);
    EXPECT_EQ(window_->scrollPosition,
              window_->contentHeight + window_->headerHeight + std::clamp(r.height / 8, U, 4 * U) - r.height);

    // The rebuild flag drops the blocks; the same scope's object event makes them again.
    block(0).isSelected = true; // a mark the remade block does not carry
    {
        Edit::EditScope scope = edit().beginEdit();
        scope.rebuildSetting = true;
        scope.notifyObject = true;
        scope.object = image;
    }
    ASSERT_EQ(window_->effectSettings.size(), 11u);
    EXPECT_FALSE(block(0).isSelected);
}

TEST_F(SettingWindowTest, FloatingMakesTheWindowAgainShowingTheFocusObject) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    ASSERT_TRUE(window_->setFloating(true));
    pumpAll();
    SettingComponent* made = SettingComponent::Get();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isFloating());
    EXPECT_EQ(made->targetObject, image);
    EXPECT_EQ(made->effectSettings.size(), 2u);
    EXPECT_EQ(stack_->wiring().anchor.getSettingObject(), image);
}

TEST_F(SettingWindowTest, OptionsRoundTripInTheStateFile) {
    Component::SettingOptions options = window_->options;
    options.sectionViewMode = 1;
    options.sliderMoveRatio = 300;
    window_->setOptions(options);
    EXPECT_EQ(Control::SliderSettings::read().moveRatio, 300);
    tools_.reset();
    window_ = nullptr;
    const std::shared_ptr<System::IniFile> state = Setting::SettingService::Get()->stateFile();
    EXPECT_EQ(state->findSection("Setting").findValue("SectionViewMode").toInt(), 1);
    EXPECT_EQ(Component::SettingOptions::load(*state).sliderMoveRatio, 300);
}

TEST_F(SettingWindowTest, MenusOfferTheOptionsAndGreyPasteWhileNothingIsCopied) {
    const int32_t below = window_->headerHeight + 10;
    // Without a target the window offers no menu; the header strip still offers the options.
    answerMenus([](Window::MenuHandle&) { return 0; });
    window_->procContextMenu(10, below);
    EXPECT_EQ(shownMenus, 0);
    answerMenus([](Window::MenuHandle& menu) {
        EXPECT_NE(findLabel(menu, "オプション"), nullptr);
        EXPECT_EQ(findLabel(menu, "フィルタ効果を追加"), nullptr);
        return 0;
    });
    window_->procContextMenu(10, 2);
    EXPECT_EQ(shownMenus, 1);

    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    answerMenus([this](Window::MenuHandle& menu) {
        EXPECT_NE(findLabel(menu, "フィルタ効果を追加"), nullptr);
        EXPECT_NE(findLabel(menu, "全ての項目を折りたたみ/展開"), nullptr);
        const Window::MenuItem* paste = findLabel(menu, "貼り付け");
        EXPECT_TRUE(paste != nullptr && !paste->enabled);
        // The marks follow the options: buttons and the value mark shown, section mode 2.
        EXPECT_TRUE(findLabel(menu, "スライダーの増減ボタンを表示")->checked);
        EXPECT_FALSE(findLabel(menu, "スライダーをクリックした位置に移動")->checked);
        EXPECT_TRUE(findLabel(menu, "区間表示する")->checked);
        EXPECT_FALSE(findLabel(menu, "区間表示しない")->checked);
        EXPECT_TRUE(window_->options.sectionViewMode == 2);
        return 0;
    });
    window_->procContextMenu(10, below);
    EXPECT_EQ(shownMenus, 2);

    // A section mode rebuilds the blocks and tells every object listener once.
    int everyObject = 0;
    Listener listener;
    listener.listen(Event::EventService::Get()->objectChange,
                    [&everyObject](const std::shared_ptr<Edit::Object>& object) { everyObject += !object; });
    // A mark on the old block: a new block may reuse its address, never its state.
    block(1).isSelected = true;
    choose("2点間のみ表示");
    window_->procContextMenu(10, below);
    EXPECT_EQ(window_->options.sectionViewMode, 1);
    EXPECT_EQ(everyObject, 1);
    EXPECT_FALSE(block(1).isSelected);
    // A toggle reaches the sliders through the state file.
    choose("スライダーの増減ボタンを表示");
    window_->procContextMenu(10, below);
    EXPECT_EQ(window_->options.sliderButtonHidden, 1);
    EXPECT_TRUE(Control::SliderSettings::read().buttonHidden);
    EXPECT_TRUE(numberRow(block(1), "X").startSlider.hideButtons);
    EXPECT_EQ(everyObject, 1);

    // A block's menu selects the block while it is open, and the selection goes with it.
    answerMenus([this, &image](Window::MenuHandle& menu) {
        EXPECT_TRUE(block(1).isSelected);
        EXPECT_EQ(EffectSetting::selectedEffect, image->effects[2].get());
        const Window::MenuItem* paste = findLabel(menu, "貼り付け");
        EXPECT_TRUE(paste != nullptr && !paste->enabled);
        EXPECT_NE(findLabel(menu, "オプション"), nullptr);
        return 0;
    });
    block(1).procContextMenu(5, 5);
    EXPECT_EQ(shownMenus, 5);
    EXPECT_EQ(EffectSetting::selectedEffect, nullptr);
    EXPECT_FALSE(block(1).isSelected);
}

TEST_F(SettingWindowTest, TheSliderStepDialogStoresItsTwoValuesOnOkOnly) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    // Answers the dialog from inside its loop once it shows.
    // Each poll posts a copy of itself, so nothing refers to itself and nothing is left behind.
    struct Poll {
        SettingComponent* const* window;
        std::function<void(Dialog::SliderSettingDialog&)> step;
        int tries = 0;
        void operator()() {
            Dialog::SliderSettingDialog* dialog = *window != nullptr ? (*window)->sliderDialog : nullptr;
            if (dialog == nullptr || dialog->window() == nullptr) {
                if (++tries < 1000)
                    System::MainThread::post(*this);
                return;
            }
            step(*dialog);
        }
    };
    auto answer = [this](std::function<void(Dialog::SliderSettingDialog&)> step) {
        System::MainThread::post(Poll{&window_, std::move(step)});
    };
    answer([](Dialog::SliderSettingDialog& dialog) {
        EXPECT_EQ(dialog.title, "スライダーの移動量の設定");
        ASSERT_EQ(dialog.rows.size(), 2u);
        EXPECT_EQ(dialog.selection(dialog.rows[0]->control), 1);
        EXPECT_EQ(dialog.controlText(dialog.rows[1]->control), "100");
        dialog.setSelection(dialog.rows[0]->control, 2);
        dialog.setControlText(dialog.rows[1]->control, "250");
        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
    });
    choose("スライダーの移動量の設定");
    window_->procContextMenu(10, window_->headerHeight + 10);
    EXPECT_EQ(window_->sliderDialog, nullptr);
    EXPECT_EQ(window_->options.sliderMoveMode, 2);
    EXPECT_EQ(window_->options.sliderMoveRatio, 250);
    EXPECT_EQ(Control::SliderSettings::read().moveRatio, 250);

    // Cancel keeps both, whatever the rows held.
    answer([](Dialog::SliderSettingDialog& dialog) {
        dialog.setSelection(dialog.rows[0]->control, 0);
        dialog.setControlText(dialog.rows[1]->control, "7");
        dialog.sendMessage(Window::WM_COMMAND, 2);
    });
    choose("スライダーの移動量の設定");
    window_->procContextMenu(10, window_->headerHeight + 10);
    EXPECT_EQ(window_->options.sliderMoveMode, 2);
    EXPECT_EQ(window_->options.sliderMoveRatio, 250);
}

TEST_F(SettingWindowTest, MovementsAndTheirFlagsAreOneStepAndFollowTheGroup) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    Effect::EffectItemNumber& x = numberItem(image, 2, "X");
    Effect::EffectItemNumber& y = numberItem(image, 2, "Y");
    auto* group = dynamic_cast<Effect::EffectItemNumberGroup*>(image->effects[2]->findItem("Group"));
    ASSERT_NE(group, nullptr);
    // The default movement offers no flags; the group entry names the group.
    {
        Window::PopupMenu menu;
        numberRow(block(1), "X").appendMovementMenu(menu);
        EXPECT_NE(findLabel(*menu.menu(), Effect::LinearMove::kName), nullptr);
        EXPECT_EQ(findLabel(*menu.menu(), "加速"), nullptr);
        EXPECT_EQ(findLabel(*menu.menu(), "中間点無視"), nullptr);
    }

    const std::size_t before = stepCount();
    group->linked = true;
    const Effect::MovementDefine& linear =
        Effect::EffectService::Get()->findMovement(Effect::LinearMove::kName);
    numberRow(block(1), "X").updateMovement(linear);
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_EQ(x.movement, linear.movement.get());
    EXPECT_EQ(y.movement, linear.movement.get()); // the linked group moves together
    EXPECT_EQ(x.keyValues.size(), 2u);
    EXPECT_EQ(numberRow(block(1), "X").captionButton.tooltipText, Effect::LinearMove::kName);

    // "加速" on a linked group sets the bit of every member, as one step; undo clears them again.
    {
        Window::PopupMenu menu;
        numberRow(block(1), "X").appendMovementMenu(menu);
        const Window::MenuItem* accelerate = findLabel(*menu.menu(), "加速");
        ASSERT_NE(accelerate, nullptr);
        EXPECT_FALSE(accelerate->checked);
        EXPECT_NE(findLabel(*menu.menu(), "中間点無視"), nullptr);
        EXPECT_TRUE(menu.runCommand(accelerate->id));
    }
    EXPECT_EQ(stepCount(), before + 2);
    for (const Effect::EffectItemNumber* member : group->members)
        EXPECT_NE(member->flags & Effect::EffectItemNumber::kAccelerate, 0u) << member->name;
    undo().undo();
    for (const Effect::EffectItemNumber* member : group->members)
        EXPECT_EQ(member->flags & Effect::EffectItemNumber::kAccelerate, 0u) << member->name;
    undo().undo();
    EXPECT_TRUE(Effect::EffectItemNumber::isDefaultMovement(numberItem(image, 2, "X").movement));
    EXPECT_FALSE(undo().isStepOpen());
}

TEST_F(SettingWindowTest, FilesGoToTheBlocksFirstFileRowWhenItsEffectTakesThem) {
    SettingKit::installDroppedFileRows();
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    auto* fileRow = dynamic_cast<SettingKit::DroppedFileRow*>(block(0).findFileRow());
    ASSERT_NE(fileRow, nullptr);
    EXPECT_EQ(block(1).findFileRow(), nullptr);

    struct Case {
        std::size_t block;
        const char* file;
        bool taken;
    };
    const Case cases[] = {
        {0, "/tmp/picture.png", true}, {0, "/tmp/notes.txt", false}, {1, "/tmp/picture.png", false}};
    for (const Case& c : cases) {
        fileRow->dropped.clear();
        Window::DropRecord record;
        record.files = {c.file};
        EXPECT_EQ(block(c.block).procDragOver(5, 5, record), c.taken) << c.file;
        EXPECT_EQ(block(c.block).procDrop(5, 5, record), c.taken) << c.file;
        EXPECT_EQ(fileRow->dropped, c.taken ? c.file : "") << c.file;
    }
    EXPECT_TRUE(block(0).takesDrops);
}

TEST_F(SettingWindowTest, ASelectedBlockIsOutlinedInsideItsGroupingFill) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標", EmptyFilter::kName});
    edit().setFocusObject(image);
    constexpr uint32_t kGrouping = 0x2B2D31, kSelect = 0x3D5A80, kFocus = 0x5B8FD6;
    window_->scrollTo(block(2).y);
    EffectSetting& empty = block(2);
    const Window::Rect r = empty.visibleRect;
    ASSERT_GT(r.height, 8);
    auto presented = [this] {
        pumpAll();
        SDL_UpdateWindowSurface(sdlWindow());
    };
    presented();
    const int32_t midY = r.y + r.height / 2 + 1;
    EXPECT_EQ(shownPixel(r.x + r.width / 2, midY), kGrouping);
    EXPECT_NE(shownPixel(r.x + 1, midY), kFocus);

    // Pressing the block selects it: a 2-pixel outline at its edge, the selection fill inside it.
    pointerEvent(hwnd(), InputEventType::MouseMove, r.x + r.width / 2, midY);
    pointerEvent(hwnd(), InputEventType::MouseDown, r.x + r.width / 2, midY);
    presented();
    EXPECT_TRUE(empty.isSelected);
    EXPECT_EQ(shownPixel(r.x + 1, midY), kFocus);
    EXPECT_EQ(shownPixel(r.x + r.width - 2, midY), kFocus);
    EXPECT_EQ(shownPixel(r.x + r.width / 2, r.y + r.height - 2), kFocus);
    EXPECT_EQ(shownPixel(r.x + r.width / 2, midY), kSelect);
    // The block above keeps its plain fill.
    EXPECT_EQ(shownPixel(r.x + r.width / 2, r.y - 6), kGrouping);
    pointerEvent(hwnd(), InputEventType::MouseUp, r.x + r.width / 2, midY);
    presented();
    EXPECT_FALSE(empty.isSelected);
    EXPECT_NE(shownPixel(r.x + 1, midY), kFocus); // hovered, no longer outlined
}

TEST_F(SettingWindowTest, AFilterDraggedPastTwoOthersIsOneStepAndALoneFilterCannotMove) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標", "拡大率", EmptyFilter::kName});
    edit().setFocusObject(image);
    // Fold every block so that all stand in view.
    window_->toggleAllFolding();
    ASSERT_EQ(window_->effectSettings.size(), 4u);
    const Effect::EffectBase* moved = image->effects[4].get();
    const Window::Rect last = block(3).visibleRect;
    const Window::Rect first = block(1).visibleRect;
    ASSERT_GT(last.height, 0);
    const std::size_t before = stepCount();
    const int32_t x = last.x + last.width / 3;
    pointerEvent(hwnd(), InputEventType::MouseMove, x, last.y + 4);
    pointerEvent(hwnd(), InputEventType::MouseDown, x, last.y + 4);
    for (int32_t y = last.y + 4; y >= first.y - 8; y -= 3)
        pointerEvent(hwnd(), InputEventType::MouseMove, x, y);
    pointerEvent(hwnd(), InputEventType::MouseUp, x, first.y - 8);
    pumpAll();
    ASSERT_EQ(image->effects[2].get(), moved);
    EXPECT_EQ(block(1).mainEffect.get(), moved);
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_FALSE(undo().isStepOpen());
    undo().undo();
    EXPECT_EQ(image->effects[4].get(), moved);

    // A filter with no filter beside it never moves.
    const std::shared_ptr<Edit::Object> lone = place(1, {"座標"});
    edit().setFocusObject(lone);
    window_->toggleAllFolding();
    const Window::Rect only = block(1).visibleRect;
    pointerEvent(hwnd(), InputEventType::MouseMove, x, only.y + 4);
    pointerEvent(hwnd(), InputEventType::MouseDown, x, only.y + 4);
    EXPECT_EQ(Window::WindowMouseService::Get()->mouseCursor.current, Window::Cursor::No);
    pointerEvent(hwnd(), InputEventType::MouseMove, x, only.y - 40);
    pointerEvent(hwnd(), InputEventType::MouseUp, x, only.y - 40);
    EXPECT_EQ(lone->effects[2]->effectType, Effect::EffectBase::kFilter);
    EXPECT_EQ(stepCount(), before); // the undone step only
}

} // namespace

TEST_F(SettingWindowTest, AnEffectsMenuShowsItsEntriesThenItsSubmenusAndRunsTheChoice) {
    std::vector<std::string> ran;
    Effect::PopupMenuModel model;
    for (const char* label : {"Type1", "Type2"})
        model.entries.push_back(
            {label, std::string(label) == "Type2", [&ran, label] { ran.push_back(label); }});
    model.submenus.push_back({"Sub", {{"Inner", false, [&ran] { ran.push_back("Inner"); }}}, true});
    answerMenus([](Window::MenuHandle& menu) {
        EXPECT_EQ(menu.size(), 3u);
        EXPECT_EQ(menu.items()[0].text, "Type1");
        EXPECT_FALSE(menu.items()[0].checked);
        EXPECT_TRUE(menu.items()[1].checked && menu.items()[1].radio);
        EXPECT_TRUE(menu.items()[2].subMenu != nullptr && !menu.items()[2].enabled);
        return menu.items()[1].id;
    });
    window_->showPopupMenu(std::move(model));
    EXPECT_EQ(shownMenus, 1);
    EXPECT_EQ(ran, std::vector<std::string>{"Type2"});
}
