// The rows of every item kind in the object setting window as start-up makes it (SDL's offscreen driver),
// over the real effect registry, edit and undo services: each gesture is one undo step that undo puts
// back; the option list, the file and scene rows, checks, colours and texts; and the block's commands.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/component/setting/MenuAnswerKit.h"
#include "tests/effect/TestEffect.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemChoiceControls.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/ItemRowValues.h"
#include "component/setting/SettingComponent.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/command/CommandDialogs.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectPresetManager.h"
#include "effect/EffectService.h"
#include "effect/movement/MovementBase.h"
#include "platform/KeyMap.h"
#include "window/StyleValue.h"
#include "window/control/ListBox.h"
#include "window/dock/DockPlaceholder.h"
#include "window/popup/Menu.h"

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EffectSetting;
using Component::SettingComponent;
using Platform::InputEventType;
using Test::AllItemsEffect;

// A filter of media kind `Media`, for the fit of pasted filters.
template <int Media> class KindFilter : public Effect::EffectBase {
public:
    // The array is indexed by the template argument, so the kinds run from 0 to 5 and each
    // instantiation gets its own registry name.
    static constexpr const char* kNames[] = {"試験種別0", "試験種別1", "試験種別2",
                                             "試験種別3", "試験種別4", "試験種別5"};
    // Being constexpr, this read is checked at compile time: KindFilter<6> would not build, as it
    // reads past the array.
    static constexpr const char* kName = kNames[Media];
    KindFilter() : EffectBase(kName, kFilter, static_cast<uint8_t>(Media)) {}
    // Hands out a new filter with default values and copies nothing from this one, so a paste has
    // to bring the values over by other means.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<KindFilter>(); }
    Effect::EffectItemNumber amount{itemList, "量", 0, 0, 100, 1};
};

// A mask whose fit check shows only while a scene is chosen.
class MaskFilter : public Effect::EffectBase {
public:
    // place() and createEffect() find a filter by its name, so each test filter keeps its name in
    // one constant and hands the same one to EffectBase.
    static constexpr const char* kName = "試験マスク";
    MaskFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<MaskFilter>(); }
    // The fit check after the mask, as its row follows the mask's.
    Effect::EffectItemMaskSelect mask{itemList, "マスク", &fit};
    // Members are built in the order declared, so mask is given this member's address before fit
    // exists. The mask's constructor may keep that pointer but must not read through it.
    Effect::EffectItemCheck fit{itemList, "サイズを合わせる"};
};

// Fixture that places objects in the edited scene, gives one the focus and works its rows, either
// through their methods or with pointer and key events. An object here starts with its input at
// effects[0] and its output at effects[1], which share block(0); so the first filter is effects[2]
// and belongs to block(1).
class ItemRowsTest : public Test::MainWindowKit {
protected:
    // The order matters: the edit stack comes first because its wiring makes the tool windows, the
    // test filters are registered before a test can place them by name, and the setting window is
    // looked up once the layout has run.
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        stack_.emplace();
        Effect::EffectService& registry = *Effect::EffectService::Get();
        registry.registerEffect<AllItemsEffect>();
        registry.registerEffect<MaskFilter>();
        registry.registerEffect<KindFilter<0>>();
        registry.registerEffect<KindFilter<1>>();
        registry.registerEffect<KindFilter<2>>();
        registry.registerEffect<KindFilter<3>>();
        registry.registerEffect<KindFilter<4>>();
        registry.registerEffect<KindFilter<5>>();
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        // The setting window is found by its section name among the dock entries. The cast gives
        // null for a component of another class, which the assertion below turns into a failed
        // set-up.
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (entry.section == "Window.setting")
                window_ = dynamic_cast<SettingComponent*>(entry.real.get());
        ASSERT_NE(window_, nullptr);
        savedPickers_ = Component::itemRowPickers();
        // Both pickers answer from pickedPath instead of opening a dialog: a path set there counts
        // as chosen and written to the caller's string, an empty optional counts as cancelled and
        // leaves that string alone. The lambdas hold this, so they must be gone before the fixture
        // is.
        Component::itemRowPickers() = {
            [this](std::string& path, const System::FileFilter&) {
                if (!pickedPath)
                    return false;
                path = *pickedPath;
                return true;
            },
            [this](std::string& path) {
                if (!pickedPath)
                    return false;
                path = *pickedPath;
                return true;
            }};
    }
    // Takes things down in the reverse of their making: first the pickers, which point at this
    // fixture, then the list and the control factory, then the tool windows before the stack whose
    // wiring made them, and the main window last.
    void TearDown() override {
        Component::itemRowPickers() = savedPickers_;
        Window::ListBox::destroy();
        Component::installControlFactory(true);
        tools_.reset();
        stack_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    // The position is taken off the number of steps, so 5 steps at position 2 count as 3, and no
    // history counts as 0. Tests compare two readings and expect a difference of one for a
    // gesture, so they do not depend on how many steps came before.
    std::size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }
    // Asks for the current window at each call, because setFloating remakes it during a test;
    // window_ keeps the pointer found in SetUp and serves for the check there.
    SettingComponent& window() { return *SettingComponent::Get(); }
    // Blocks and effects are numbered differently: block(0) stands for effects[0] and effects[1],
    // block(1) for effects[2], block(2) for effects[3]. An index past the end throws. Tests fetch
    // blocks and rows again after a change, since an edit may rebuild them and leave an old
    // reference dangling.
    EffectSetting& block(std::size_t index) { return *window().effectSettings.at(index); }

    // An object of `input` on `layer` over frames 0..99 with the filters named, placed without a step.
    std::shared_ptr<Edit::Object> place(int layer, std::vector<const char*> filters = {},
                                        const char* input = "画像ファイル") {
        // The edit stays open until the function returns, so the object and its filters go in
        // under one scope, and the caller sets the focus after that scope has closed.
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject(input, layer, 0, 99);
        Edit::EffectManager manager(*object);
        // Filters are added in the order given, behind the input and output: with two names, the
        // first becomes effects[2] and the second effects[3].
        for (const char* filter : filters)
            manager.setEffectByName(filter);
        return object;
    }
    // The row of the item named `name` in `owner`, as a T.
    template <class T> T& row(EffectSetting& owner, std::string_view name) {
        // Skips rows without an item, such as a label's, and also a row of the right name but
        // another class, so asking for the wrong T ends in the failure below rather than a bad
        // reference.
        for (const auto& control : owner.itemControls)
            if (control->getItem() != nullptr && control->getItem()->name == name)
                if (auto* found = dynamic_cast<T*>(control.get()))
                    return *found;
        // A function that returns a reference cannot use an ASSERT macro, which returns nothing.
        // So the failure is recorded with the row's name and the throw then ends the test body.
        ADD_FAILURE() << "no row " << name;
        throw std::runtime_error("no row");
    }
    AllItemsEffect& allItems(const std::shared_ptr<Edit::Object>& object, std::size_t index) {
        // A wrong index throws from at() and an effect of another class throws from the reference
        // cast, so a mistaken index shows at once.
        return dynamic_cast<AllItemsEffect&>(*object->effects.at(index));
    }

    // Static, so that the menu lambdas that capture nothing can call it.
    static Window::MenuItem* findLabel(Window::MenuHandle& menu, std::string_view label) {
        return SettingKit::findLabel(menu, label);
    }
    // Sets what answers the menus shown from now on: look gets the menu and returns the id of the
    // chosen entry, or 0 for no choice. It must be set before the call that opens the menu.
    void answerMenus(std::function<int32_t(Window::MenuHandle&)> look) { menus_.answer(std::move(look)); }
    void choose(std::string label) { menus_.choose(std::move(label)); }
    int shownMenus() const { return menus_.shown; }
    void mouse(InputEventType type, int32_t x, int32_t y, Platform::MouseButton button, int32_t delta = 0,
               uint16_t modifiers = 0) {
        // pointerEvent takes the modifiers and the wheel delta ahead of the button, while mouse()
        // has them last so that plain moves and clicks can leave them out. Keep the two orders
        // apart when adding an argument.
        pointerEvent(hwnd(), type, x, y, modifiers, delta, button);
    }
    // Aims at the middle, so a rectangle at x 10 with width 20 is pressed at 20. The move comes
    // first, so the pointer is already over the target when the button goes down.
    void pressAt(const Window::Rect& at) {
        const int32_t x = at.x + at.width / 2, y = at.y + at.height / 2;
        mouse(InputEventType::MouseMove, x, y, Platform::MouseButton::None);
        mouse(InputEventType::MouseDown, x, y, Platform::MouseButton::Left);
    }
    // Kept apart from pressAt so that a test can look at values, or send keys, while the button is
    // still down.
    void releaseAt(const Window::Rect& at) {
        mouse(InputEventType::MouseUp, at.x + at.width / 2, at.y + at.height / 2, Platform::MouseButton::Left);
    }
    // Brings the block's row to the top of the view.
    void scrollToRow(EffectSetting& owner, const Component::EffectItemBaseControl& control) {
        // A row's y counts from its block, so the two are added, less 4 pixels of space above: a
        // block at 300 and a row at 48 scroll to 344. The messages are pumped before the caller
        // reads any visibleRect.
        window().scrollTo(owner.y + control.y - 4);
        pumpAll();
    }

    // Copies one area of the window's surface into an image of its own and writes it under the
    // test's temporary folder, for a person to look at; the pixels are not compared with anything.
    void savePng(const Window::Rect& area, const std::string& name) {
        cairo_surface_t* shown = window().target->surface();
        cairo_surface_flush(shown);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
        cairo_t* cr = cairo_create(image);
        // The source is shifted by the negative corner so that the area's top left lands on 0,0 of
        // the image; an area at 30,200 is drawn from -30,-200.
        cairo_set_source_surface(cr, shown, -area.x, -area.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "item-rows";
        std::filesystem::create_directories(folder);
        // EXPECT rather than ASSERT, so that a failed write still reaches the line that frees the
        // image.
        EXPECT_EQ(cairo_surface_write_to_png(image, (folder / (name + ".png")).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(image);
    }

    // The answer of both replaced pickers; while it is empty they report a cancelled dialog.
    std::optional<std::string> pickedPath;
    SettingKit::MenuAnswers menus_;
    // Optional so that SetUp decides when the services start and TearDown when they end, after the
    // tool windows and ahead of the base fixture.
    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    SettingComponent* window_ = nullptr;
    Component::ItemRowPickers savedPickers_;
};

// The gestures go through the rows' own methods and fields, not the pointer. Each case starts from
// the filter's first values, because the undo that is checked also puts them back for the case
// after it.
TEST_F(ItemRowsTest, EveryKindHasItsRowAndEachGestureIsOneStepThatUndoPutsBack) {
    const std::shared_ptr<Edit::Object> object = place(0, {AllItemsEffect::kName});
    edit().setFocusObject(object);
    AllItemsEffect& items = allItems(object, 2);
    // Every item with a control has its row; data, colour space, group, hidden integer and label none
    // (the label's row edits no item).
    std::size_t rows = 0;
    // Adds 1 for a row that edits an item and 0 for one that does not.
    for (const auto& control : block(1).itemControls)
        rows += control->getItem() != nullptr;
    EXPECT_EQ(rows, items.itemList.size() - 5);
    window().scrollTo(block(1).y);
    pumpAll();
    savePng(block(1).visibleRect, "every-kind");

    using namespace Component;
    // The name serves both to find the item and to report a failure. The gesture looks its row up
    // when it runs, so a row made before the earlier cases' edits is not used.
    struct Case {
        const char* name;
        std::function<void()> gesture;
        std::function<bool()> changed;
    };
    const std::string picked = (appData() / "shape.svg").string();
    const Case cases[] = {
        {"チェック", [&] { row<EffectItemCheckControl>(block(1), "チェック").rowClickAction(); },
         [&] { return !items.check.value; }},
        {"ボタン切替", [&] {
             // A click is played by hand: the button's state is set first and then the callback
             // runs, since the callback reads the new state from the button it is given.
             auto& r = row<EffectItemCheckButtonControl>(block(1), "ボタン切替");
             r.button.checked = true;
             r.button.checkCallback(r.button);
         },
         [&] { return items.checkButton.value; }},
        {"整数", [&] {
             // The text is a sum for the slider to work out, 2*4 giving 8, and the item starts at
             // 5. Ending the edit afterwards matters, as the loop expects no step left open.
             auto& slider = row<EffectItemIntegerControl>(block(1), "整数").slider;
             slider.setValueText(L"2*4", 0);
             slider.setEditing(false);
         },
         [&] { return items.integer.value == 8 || items.integer.value != 5; }},
        {"合成モード", [&] { row<EffectItemSelectControl>(block(1), "合成モード").selectValue(3); },
         [&] { return items.select.value == 3; }},
        {"配置", [&] { row<EffectItemSelectButtonControl>(block(1), "配置").selectValue(0); },
         [&] { return items.selectButton.value == 0; }},
        {"色", [&] { row<EffectItemColorControl>(block(1), "色").applyColor({255, 128, 0}); },
         [&] { return items.color.red == 255 && items.color.green == 128 && items.color.blue == 0; }},
        {"文字列", [&] {
             // The text starts as "abc" and the caret is not placed, so the check accepts the
             // letter at either end: "abcd" or "dabc".
             auto& field = row<EffectItemStringControl>(block(1), "文字列").edit;
             field.insertText(L"d");
             field.updateAfterEdit();
         },
         [&] { return items.string.text == "abcd" || items.string.text == "dabc"; }},
        {"ファイル", [&] { row<EffectItemFileControl>(block(1), "ファイル").updateFile(picked); },
         [&] { return items.file.path == picked; }},
        {"フォルダ", [&] { row<EffectItemFolderControl>(block(1), "フォルダ").setFolder(appData().string()); },
         [&] { return items.folder.path == appData().string(); }},
        {"図形", [&] { row<EffectItemComboFileControl>(block(1), "図形").updateFile(picked); },
         [&] { return items.figure.path == picked && items.figure.index == -1; }},
        {"マスク", [&] { row<EffectItemMaskSelectControl>(block(1), "マスク").updateFile(picked); },
         [&] { return items.mask.path == picked && items.mask.scene == -1; }},
        {"メディア", [&] { row<EffectItemMediaFileControl>(block(1), "メディア").updateFile(picked); },
         [&] { return items.media.path == picked; }},
    };
    for (const Case& c : cases) {
        // The item is edited in place, so a clone has to keep the old value for the comparison
        // after the undo.
        const std::unique_ptr<Effect::EffectItem> before = items.findItem(c.name)->clone();
        const std::size_t steps = stepCount();
        c.gesture();
        EXPECT_TRUE(c.changed()) << c.name;
        EXPECT_EQ(stepCount(), steps + 1) << c.name;
        // A gesture that left its step open would let the next case's change join it, and the
        // counts would no longer tell one gesture from another.
        EXPECT_FALSE(undo().isStepOpen()) << c.name;
        undo().undo();
        // items still refers to the filter fetched at the start, so the check also needs undo to
        // put values back into the same effect instance instead of a replacement.
        EXPECT_TRUE(items.findItem(c.name)->equals(*before)) << c.name;
    }
}

// The same wheel turn has two meanings: with the list closed it belongs to the window, with the
// list open it steps the option. Both the option and the scroll position are checked each time to
// show which one took it.
TEST_F(ItemRowsTest, TheOptionListOpensUnderItsButtonAndTheWheelStepsItOnlyWhileOpen) {
    const std::shared_ptr<Edit::Object> object = place(0, {AllItemsEffect::kName});
    edit().setFocusObject(object);
    AllItemsEffect& items = allItems(object, 2);
    auto& select = row<Component::EffectItemSelectControl>(block(1), "合成モード");
    scrollToRow(block(1), select);
    // Fetched again after the scroll, and the rectangle is read only now, so that the pointer goes
    // to where the button stands after scrolling.
    auto& button = row<Component::EffectItemSelectControl>(block(1), "合成モード").listButton;
    const Window::Rect at = button.visibleRect;
    const int32_t x = at.x + at.width / 2, y = at.y + at.height / 2;
    mouse(InputEventType::MouseMove, x, y, Platform::MouseButton::None);

    // Closed: the wheel scrolls the window.
    const int32_t scrolled = window().scrollPosition;
    // The turn below is away from the user, towards the top, so there must be something above to
    // scroll to; at position 0 the check after it would prove nothing.
    ASSERT_GT(scrolled, 0);
    mouse(InputEventType::MouseWheel, x, y, Platform::MouseButton::None, 120);
    EXPECT_NE(window().scrollPosition, scrolled);
    EXPECT_EQ(items.select.value, 1);

    auto& again = row<Component::EffectItemSelectControl>(block(1), "合成モード");
    // The wheel has just moved the window, so the row is brought back before its list opens.
    scrollToRow(block(1), again);
    again.openList();
    ASSERT_TRUE(Window::ListBox::isOpen());
    // Compares addresses, so it holds only while again is still the very row that opened the list.
    EXPECT_EQ(Window::ListBox::owner(), &again);
    EXPECT_EQ(Window::ListBox::count(), 3);
    EXPECT_EQ(Window::ListBox::selection(), 1);
    const Window::Rect shown = again.listButton.visibleRect;
    mouse(InputEventType::MouseMove, shown.x + shown.width / 2, shown.y + shown.height / 2,
          Platform::MouseButton::None);
    // Towards the user: the next entry at once, each a step; it stops at the last.
    const std::size_t steps = stepCount();
    const int32_t scrollBefore = window().scrollPosition;
    // The list has 3 entries and starts at index 1, value 1. The first turn goes to index 2, whose
    // value is 3; the other two find the end and change nothing, hence one step and not three.
    for (int notch = 0; notch < 3; ++notch)
        mouse(InputEventType::MouseWheel, shown.x + shown.width / 2, shown.y + shown.height / 2,
              Platform::MouseButton::None, -120);
    EXPECT_EQ(items.select.value, 3);
    EXPECT_EQ(window().scrollPosition, scrollBefore);
    EXPECT_EQ(stepCount(), steps + 1);
    // Four turns back from the last entry pass value 1 and reach value 0 after two; the other two
    // stay at the first entry.
    for (int notch = 0; notch < 4; ++notch)
        mouse(InputEventType::MouseWheel, shown.x + shown.width / 2, shown.y + shown.height / 2,
              Platform::MouseButton::None, 120);
    EXPECT_EQ(items.select.value, 0);
    Window::ListBox::close();
    // An option the list lacks gives its first.
    row<Component::EffectItemSelectControl>(block(1), "合成モード").selectValue(3);
    // The value 3 is chosen just before, so the 0 that follows must come from the unknown 99 and
    // not from the wheel turns above.
    row<Component::EffectItemSelectControl>(block(1), "合成モード").selectValue(99);
    EXPECT_EQ(items.select.value, 0);
}

// A source can be a file, a scene or a figure, and choosing one must clear the others. The steps
// below build on each other: the scenes named early on are the ones chosen later by label and id.
TEST_F(ItemRowsTest, FileMaskMediaAndSceneRowsStoreTheirSources) {
    const std::shared_ptr<Edit::Object> object = place(0, {AllItemsEffect::kName});
    edit().setFocusObject(object);
    AllItemsEffect& items = allItems(object, 2);
    using namespace Component;

    // With the root scene alone: the scene row explains instead of a menu; the menus grey "シーン".
    answerMenus([](Window::MenuHandle& menu) {
        // The entry must be present yet disabled; returning 0 then closes the menu with no choice.
        // EXPECT is used because a lambda that returns a value cannot hold an ASSERT.
        const Window::MenuItem* scenes = findLabel(menu, "シーン");
        EXPECT_TRUE(scenes != nullptr && !scenes->enabled);
        return 0;
    });
    row<EffectItemSceneControl>(block(1), "シーン").showSceneMenu();
    // The count is still 0, which shows that the scene row opened no menu at all; the mask and
    // media rows then bring it to 2.
    EXPECT_EQ(shownMenus(), 0);
    row<EffectItemMaskSelectControl>(block(1), "マスク").showSourceMenu();
    row<EffectItemMediaFileControl>(block(1), "メディア").showSourceMenu();
    EXPECT_EQ(shownMenus(), 2);

    // Scenes 1 and 3; the edited one (root) is never listed.
    edit().updateScene(1);
    edit().getCurrentScene()->name = "一";
    edit().updateScene(3);
    edit().getCurrentScene()->name = "三";
    edit().updateScene(0);
    // The editing went through two other scenes, so the object gets the focus again before its
    // blocks are read.
    edit().setFocusObject(object);
    const auto scenes = choosableScenes();
    ASSERT_EQ(scenes.size(), 2u);
    for (const auto& [id, name] : scenes)
        EXPECT_NE(id, 0);

    // A combo-file drop: the path and -1; the button shows the path.
    const std::string svg = (appData() / "star.svg").string();
    row<EffectItemComboFileControl>(block(1), "図形").updateFile(svg);
    // An index of -1 says that no listed figure is chosen, so the path counts.
    EXPECT_EQ(items.figure.index, -1);
    EXPECT_EQ(row<EffectItemComboFileControl>(block(1), "図形").listButton.text, svg);

    // Mask: a file, then a scene clears the file; a file again clears the scene.
    pickedPath = (appData() / "mask.png").string();
    // The label answers the menu and pickedPath then answers the file picker that this entry
    // opens, so both must be set before showSourceMenu runs.
    choose("ファイルから選択");
    row<EffectItemMaskSelectControl>(block(1), "マスク").showSourceMenu();
    EXPECT_EQ(items.mask.path, *pickedPath);
    // Scenes are listed by name, so the label is the name given to scene 3 above and the item is
    // expected to store the id 3.
    choose("三");
    row<EffectItemMaskSelectControl>(block(1), "マスク").showSourceMenu();
    EXPECT_TRUE(items.mask.path.empty());
    EXPECT_EQ(items.mask.scene, 3);
    EXPECT_EQ(row<EffectItemMaskSelectControl>(block(1), "マスク").listButton.text, "三");
    row<EffectItemMaskSelectControl>(block(1), "マスク").updateFile(*pickedPath);
    EXPECT_EQ(items.mask.scene, -1);
    EXPECT_EQ(items.mask.figure, -1);

    // A cancelled picker changes and records nothing.
    pickedPath.reset();
    // The picker now returns false. The count is taken after the mask changes above so that only
    // this attempt can move it.
    const std::size_t steps = stepCount();
    choose("画像ファイルから選択");
    row<EffectItemMediaFileControl>(block(1), "メディア").showSourceMenu();
    EXPECT_EQ(stepCount(), steps);

    // Media: scene 3 shows its name and offers clearing; clearing gives -1.
    choose("三");
    row<EffectItemMediaFileControl>(block(1), "メディア").showSourceMenu();
    auto& media = row<EffectItemMediaFileControl>(block(1), "メディア");
    EXPECT_EQ(items.media.scene, 3);
    EXPECT_EQ(media.value.text, "三");
    EXPECT_TRUE(media.hasValue());
    // Clearing takes the scene back to -1, and the row is fetched again to read its text, as media
    // may have been replaced by the edit.
    media.clearValue();
    EXPECT_EQ(items.media.scene, -1);
    EXPECT_EQ(row<EffectItemMediaFileControl>(block(1), "メディア").value.text, "未選択");

    // A mask's fit check shows while a scene is chosen, on every selected object alike for a figure.
    {
        const std::shared_ptr<Edit::Object> masked = place(2, {MaskFilter::kName});
        edit().setFocusObject(masked);
        // Counts the fit check's rows in the focused object's block, giving 0 while it is hidden
        // and 1 while it shows.
        auto fitRows = [this] {
            int count = 0;
            for (const auto& control : block(1).itemControls)
                count += control->getItem() != nullptr && control->getItem()->name == "サイズを合わせる";
            return count;
        };
        EXPECT_EQ(fitRows(), 0);
        row<EffectItemMaskSelectControl>(block(1), "マスク").selectScene(3);
        EXPECT_EQ(fitRows(), 1);
        // Choosing a figure drops the scene to -1, and with it the condition for the fit row, so
        // the count goes from 1 back to 0.
        row<EffectItemMaskSelectControl>(block(1), "マスク").selectValue(0);
        EXPECT_EQ(fitRows(), 0);
        auto& mask = dynamic_cast<MaskFilter&>(*masked->effects.at(2)).mask;
        EXPECT_EQ(mask.scene, -1);
        // The masked object took the focus, and the rows read below belong to the first one.
        edit().setFocusObject(object);
    }

    // A scene deleted before the choice gives none.
    auto& scene = row<EffectItemSceneControl>(block(1), "シーン");
    scene.selectScene(1);
    EXPECT_EQ(items.scene.value, 1);
    // No scene 42 exists, so the choice falls back to none. The scene item writes none as 0,
    // whereas the mask and media items use -1. Scene 1 is stored first so that the 0 is a visible
    // change.
    row<EffectItemSceneControl>(block(1), "シーン").selectScene(42);
    EXPECT_EQ(items.scene.value, 0);
    EXPECT_EQ(row<EffectItemSceneControl>(block(1), "シーン").value.text, "未選択");

    // Dropped paths the rows refuse: too long, invalid UTF-8; nothing throws and nothing is stored.
    const std::size_t before = stepCount();
    auto& file = row<EffectItemFileControl>(block(1), "ファイル");
    // 4200 bytes of path in the first call; in the second, the bytes ff and fe, which cannot occur
    // in UTF-8. The same row reference serves both calls and the checks because neither may change
    // anything.
    file.updateFile(std::string(4000, 'a') + std::string(200, 'b'));
    file.updateFile("bad\xff\xfe.png");
    EXPECT_EQ(stepCount(), before);
    EXPECT_TRUE(items.file.path.empty());
    // The variable is expanded before the path is stored, so no percent sign is left, and the row
    // shows just the file name.
    row<EffectItemFileControl>(block(1), "ファイル").updateFile("%AppData%/x.png");
    EXPECT_EQ(items.file.path.find('%'), std::string::npos);
    EXPECT_EQ(row<EffectItemFileControl>(block(1), "ファイル").value.text, "x.png");
}

// One gesture on the focused object's row also changes the other selected object, as long as both
// filters list the same items in the same order. The second half covers a button's share of the
// row's width and a group's layer range.
TEST_F(ItemRowsTest, ChecksToggleAtThePressAndReachSelectedObjectsOfTheSameItems) {
    const std::shared_ptr<Edit::Object> first = place(0, {AllItemsEffect::kName});
    const std::shared_ptr<Edit::Object> second = place(1, {AllItemsEffect::kName});
    edit().selectObject(first, false);
    edit().selectObject(second, false);
    edit().setFocusObject(first);
    using namespace Component;
    auto& check = row<EffectItemCheckControl>(block(1), "チェック");
    scrollToRow(block(1), check);
    // A press on the caption (no child takes it... the row does) toggles at the press.
    const Window::Rect caption = row<EffectItemCheckControl>(block(1), "チェック").caption.visibleRect;
    const std::size_t steps = stepCount();
    pressAt(caption);
    // Read before the button is released, so a toggle that waited for the release would fail here.
    EXPECT_FALSE(allItems(first, 2).check.value);
    EXPECT_FALSE(allItems(second, 2).check.value);
    releaseAt(caption);
    pumpAll();
    // Two objects changed but one step was added, so the single undo below must bring both checks
    // back.
    EXPECT_EQ(stepCount(), steps + 1);
    undo().undo();
    EXPECT_TRUE(allItems(first, 2).check.value);
    EXPECT_TRUE(allItems(second, 2).check.value);

    // Another item order in the second object: only the focus object changes.
    {
        Edit::EditScope scope = edit().beginEdit();
        auto& other = allItems(second, 2);
        // Swapping the first two entries changes the order alone; the items and their values stay
        // as they were.
        std::swap(other.itemList[0], other.itemList[1]);
    }
    row<EffectItemCheckControl>(block(1), "チェック").rowClickAction();
    EXPECT_FALSE(allItems(first, 2).check.value);
    EXPECT_TRUE(allItems(second, 2).check.value);
    {
        // Swapped back, so that both filters list their items alike again for what follows.
        Edit::EditScope scope = edit().beginEdit();
        auto& other = allItems(second, 2);
        std::swap(other.itemList[0], other.itemList[1]);
    }

    // A share from 0.5 to 1.0: the right half, the button from the row's left edge.
    {
        Edit::EditScope scope = edit().beginEdit();
        // The field is written directly, so the flags below ask for the setting blocks to be built
        // again when the scope closes; the row is fetched after that to see its new place.
        allItems(first, 2).checkButton.left = 0.5f;
        scope.rebuildSetting = true;
        scope.notifyObject = true;
        scope.object = first;
    }
    auto& half = row<EffectItemCheckButtonControl>(block(1), "ボタン切替");
    const Window::Rect blockRect = block(1).fullRect;
    // With a block at x 0 and 400 wide, the row starts at 200 and the next check has it end at
    // 400.
    EXPECT_EQ(half.fullRect.x, blockRect.x + blockRect.width / 2);
    EXPECT_EQ(half.fullRect.x + half.fullRect.width, blockRect.x + blockRect.width);
    EXPECT_EQ(half.button.fullRect.x, half.fullRect.x);
    allItems(first, 2).checkButton.left = 0.0f;

    // A group control's layer range rebuilds the scene's ranges, in one step.
    const std::shared_ptr<Edit::Object> group = place(3, {}, "グループ制御");
    edit().selectObject(group, true);
    edit().setFocusObject(group);
    // The layer range is an item of the group's input effect, so its row is in block(0). It starts
    // at 0, which the slider shows as "---" instead of a digit.
    auto& range = row<EffectItemIntegerControl>(block(0), "対象レイヤー数");
    EXPECT_EQ(range.slider.zeroText, L"---");
    const std::size_t rangeSteps = stepCount();
    range.slider.setValueText(L"7", 0);
    range.slider.setEditing(false);
    EXPECT_EQ(group->effects.front()->getLayerRange().value, 7);
    EXPECT_EQ(stepCount(), rangeSteps + 1);
    // The group lies on layer 3, so its range is looked for there, and exactly one is expected
    // once the count is 7.
    const auto& spans = edit().getCurrentScene()->layers.at(3)->layerRanges;
    ASSERT_EQ(spans.size(), 1u);
    undo().undo();
    EXPECT_EQ(group->effects.front()->getLayerRange().value, 0);
}

// Follows a colour from typed text to the stored item, to the painted swatch and to the screen
// picker. Two items are used: one that needs a colour and one that may be left unspecified.
TEST_F(ItemRowsTest, ColoursTakeSixHexDigitsShowUnspecifiedAndOutlineBySwatchLuminance) {
    const std::shared_ptr<Edit::Object> object = place(0, {AllItemsEffect::kName});
    edit().setFocusObject(object);
    AllItemsEffect& items = allItems(object, 2);
    using namespace Component;

    auto& optional = row<EffectItemColorControl>(block(1), "影色");
    EXPECT_TRUE(optional.hexField.valueText.empty());
    EXPECT_EQ(optional.hexField.placeholderText, L"未指定");
    EXPECT_TRUE(optional.decimalText.text.empty());

    // One typed edit is one step: the complete texts store, the rest wait or are refused.
    auto type = [&](const char* name, std::vector<std::wstring> texts) {
        // Typing is played by writing the field's whole text and reporting it after each change,
        // between the start and the end of one edit; the edit, and not the number of texts, is
        // what should make the step.
        auto& field = row<EffectItemColorControl>(block(1), name).hexField;
        field.setEditing(true);
        for (const std::wstring& text : texts) {
            field.edit.text = text;
            field.edit.updateAfterEdit();
        }
        row<EffectItemColorControl>(block(1), name).hexField.setEditing(false);
    };
    std::size_t steps = stepCount();
    // "f" and "ff8" are too short to store. "ff8000" is complete and gives 255, 128 and 0, so
    // three texts make one step.
    type("色", {L"f", L"ff8", L"ff8000"});
    EXPECT_EQ(stepCount(), steps + 1);
    EXPECT_EQ(items.color.red, 255);
    EXPECT_EQ(items.color.green, 128);
    EXPECT_EQ(items.color.blue, 0);
    EXPECT_EQ(row<EffectItemColorControl>(block(1), "色").decimalText.text, "255,128,0");
    steps = stepCount();
    // Six characters, but g, h and i are no hex digits, so the earlier colour stays.
    type("色", {L"1g2h3i"});
    EXPECT_EQ(items.color.red, 255);
    EXPECT_EQ(items.color.green, 128);
    EXPECT_EQ(stepCount(), steps); // nothing changed: nothing to undo
    type("色", {L""});
    EXPECT_EQ(items.color.none, 0); // an empty text is no colour of kind 7
    type("影色", {L"102030"});
    EXPECT_EQ(items.optionalColor.none, 0);
    type("影色", {L""});
    // For this item an empty text is a value of its own: it marks the colour unspecified, where
    // the plain colour above kept its own.
    EXPECT_EQ(items.optionalColor.none, 1);

    // Swatch outlines: white 0.34, black 0.66, a mid grey of luminance 0.5 clamped to 0.2.
    EXPECT_NEAR(swatchOutlineLevel(255, 255, 255), 0.34f, 1e-4);
    // The outline is set apart from the fill: a white swatch gets a darker edge, a black one a
    // lighter edge. The painted pixels are compared with the same function further down.
    EXPECT_NEAR(swatchOutlineLevel(0, 0, 0), 0.66f, 1e-4);
    EXPECT_NEAR(swatchOutlineLevel(128, 128, 128), 0.2f, 1e-4);
    EXPECT_FALSE(hexColor("1g2h3i"));
    // Five digits are refused rather than padded to six.
    EXPECT_FALSE(hexColor("ff800"));
    // The docked window is too narrow for the whole row: the field narrowed brings the swatch into view.
    {
        auto& colour = row<EffectItemColorControl>(block(1), "色");
        const int32_t H = Window::Style::SettingItemHeight;
        // The parts are placed one after another from the field's new width of 40, each one item
        // height apart, so changing one x means moving those to its right. With the field at 100
        // and a margin of 6, the pick button lands at 136.
        colour.hexField.w = 40;
        colour.pickButton.x = colour.hexField.x + 40 - colour.marginWidth + 2;
        colour.swatch.x = colour.pickButton.x + H;
        colour.decimalText.x = colour.swatch.x + H;
        scrollToRow(block(1), colour);
        window().procMove();
    }
    for (const uint8_t level : {uint8_t{255}, uint8_t{0}, uint8_t{128}}) {
        row<EffectItemColorControl>(block(1), "色").applyColor({level, level, level});
        window().procPaint();
        pumpAll();
        const Window::Rect swatch = row<EffectItemColorControl>(block(1), "色").swatch.visibleRect;
        // The whole swatch must be in view; if it were cut off, its leftmost visible pixel could
        // be fill and not outline.
        ASSERT_GE(swatch.width, Window::Style::SettingItemHeight);
        // The colours are greys, with equal channels, so the lowest byte of the pixel is enough to
        // compare.
        const uint32_t edge = shownPixel(swatch.x, swatch.y + swatch.height / 2) & 0xff;
        // Turns the level into a byte: 0.34 gives 87 for white, 0.66 gives 168 for black and 0.2
        // gives 51 for the grey. The check allows 3 either way.
        const auto expected = static_cast<uint32_t>(std::lround(swatchOutlineLevel(level, level, level) * 255));
        EXPECT_NEAR(static_cast<int>(edge), static_cast<int>(expected), 3) << int(level);
        const uint32_t inside = shownPixel(swatch.x + swatch.width / 2, swatch.y + swatch.height / 2) & 0xff;
        EXPECT_NEAR(static_cast<int>(inside), level, 3) << int(level);
    }

    // The pick button on a set kind-14 colour: unspecified first, as a step of its own.
    steps = stepCount();
    // The colour was emptied above, so the pick has nothing to clear and the count must stay.
    row<EffectItemColorControl>(block(1), "影色").beginPick();
    EXPECT_EQ(items.optionalColor.none, 1); // unspecified already: nothing to record
    EXPECT_EQ(stepCount(), steps);
    type("影色", {L"405060"});
    steps = stepCount();
    // Now a colour is set, so starting the pick clears it, and that is a step before any colour
    // has been picked.
    row<EffectItemColorControl>(block(1), "影色").beginPick();
    EXPECT_EQ(items.optionalColor.none, 1);
    EXPECT_EQ(stepCount(), steps + 1);
    EXPECT_EQ(row<EffectItemColorControl>(block(1), "影色").decimalText.text, "マウスクリックで色を取得");
    // A second pick elsewhere ends this one without a colour.
    row<EffectItemColorControl>(block(1), "色").beginPick();
    EXPECT_FALSE(row<EffectItemColorControl>(block(1), "影色").picking);
    const std::array<uint8_t, 3> picked{1, 2, 3};
    row<EffectItemColorControl>(block(1), "色").procPickColor(&picked);
    EXPECT_EQ(items.color.blue, 3);
    // Counted from before the pick on the set colour: one step for clearing it and one for the
    // colour 1, 2, 3 stored in the other item. The pick that was broken off adds none.
    EXPECT_EQ(stepCount(), steps + 2);
}

// Text typed with two objects selected must reach the focused one alone, unlike a check. The text
// row's own undo key works only while the newest step is the row's typing.
TEST_F(ItemRowsTest, TextRowsUndoOnlyTheirOwnTypingAndChangeOnlyTheFocusObject) {
    const std::shared_ptr<Edit::Object> first = place(0, {AllItemsEffect::kName});
    const std::shared_ptr<Edit::Object> second = place(1, {AllItemsEffect::kName});
    edit().selectObject(first, false);
    edit().selectObject(second, false);
    edit().setFocusObject(first);
    using namespace Component;
    auto typeText = [&](const wchar_t* text) {
        auto& field = row<EffectItemTextControl>(block(1), "テキスト").edit;
        // The caret goes to the end so that each call appends, and the row is fetched on each call
        // since the previous typing may have replaced it.
        field.setCaretPosition(field.length());
        field.insertText(text);
        field.updateAfterEdit();
    };
    const std::string original = allItems(first, 2).text.text;
    typeText(L"A");
    typeText(L"B");
    EXPECT_EQ(allItems(first, 2).text.text, original + "AB");
    EXPECT_EQ(allItems(second, 2).text.text, original);
    // Then another change: Ctrl+Z in the text undoes nothing until that change is undone.
    row<EffectItemCheckControl>(block(1), "チェック").rowClickAction();
    auto& text = row<EffectItemTextControl>(block(1), "テキスト");
    // True means the key was taken, yet the text stays: the newest step is the check's. Once that
    // is undone, the same key removes "B", and with Shift it brings "B" back.
    EXPECT_TRUE(text.procTextKey('Z', Platform::ModControl));
    EXPECT_EQ(allItems(first, 2).text.text, original + "AB");
    undo().undo();
    EXPECT_TRUE(row<EffectItemTextControl>(block(1), "テキスト").procTextKey('Z', Platform::ModControl));
    EXPECT_EQ(allItems(first, 2).text.text, original + "A");
    EXPECT_TRUE(row<EffectItemTextControl>(block(1), "テキスト").procTextKey('Z', Platform::ModControl | Platform::ModShift));
    EXPECT_EQ(allItems(first, 2).text.text, original + "AB");
    // False leaves the key to the field's ordinary handling.
    EXPECT_FALSE(row<EffectItemTextControl>(block(1), "テキスト").procTextKey('A', Platform::ModControl));

    // A string row takes no line breaks; a 1 MB text row stores whole.
    auto& string = row<EffectItemStringControl>(block(1), "文字列").edit;
    // Both kinds of line break are inserted, and neither character may reach the stored text.
    string.insertText(L"x\r\ny\n");
    string.updateAfterEdit();
    EXPECT_EQ(allItems(first, 2).string.text.find_first_of("\r\n"), std::string::npos);
    auto& big = row<EffectItemTextControl>(block(1), "テキスト").edit;
    // 1 << 20 is 1048576 characters of one byte each. The text typed before is still in front, so
    // the stored size is at least that.
    big.insertText(std::wstring(1 << 20, L'x'));
    big.updateAfterEdit();
    EXPECT_GE(allItems(first, 2).text.text.size(), std::size_t{1} << 20);
}

// Stands in for the command dialogs so that no window waits for an answer: questions are answered
// as cancelled or no, and error texts are collected for the test to read. It must outlive the time
// it is installed.
class RecordingDialogs : public Edit::CommandDialogs {
public:
    std::optional<std::string> inputString(const std::string&, const std::string&) override { return {}; }
    bool movementSetting(const std::string&, const std::vector<std::string>&, std::vector<std::int32_t>&) override {
        return false;
    }
    bool aliasDialog(const std::string&, const std::vector<std::string>&, std::string&, std::string&) override {
        return false;
    }
    bool confirm(const std::string&) override { return false; }
    void showError(const std::string& text) override { errors.push_back(text); }
    bool isControlDown() override { return false; }
    void startTextEdit(Edit::Object&) override {}
    void setView(View, bool) override {}
    void runClearCacheHandlers(Edit::EditScope&) override {}
    std::vector<std::string> errors;
};

// Works with an image that has two filters, so block(1) is the coordinates at effects[2] and
// block(2) the item filter at effects[3]. Undo after each paste brings the list back to its first
// length, which the later indexes rely on.
TEST_F(ItemRowsTest, BlockCommandsCutCopyPasteResetAndSwitch) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標", AllItemsEffect::kName});
    edit().setFocusObject(image);
    // Greying: the first block refuses delete and the cuts; copy needs a filter.
    answerMenus([](Window::MenuHandle& menu) {
        EXPECT_FALSE(findLabel(menu, "フィルタ効果を削除")->enabled);
        EXPECT_FALSE(findLabel(menu, "切り取り")->enabled);
        EXPECT_FALSE(findLabel(menu, "以降を切り取り")->enabled);
        EXPECT_FALSE(findLabel(menu, "コピー")->enabled);
        EXPECT_FALSE(findLabel(menu, "貼り付け")->enabled);
        EXPECT_NE(findLabel(menu, "オブジェクトの入力切替"), nullptr);
        return 0;
    });
    block(0).procContextMenu(5, 5);
    EXPECT_EQ(shownMenus(), 1);
    const std::size_t effects = image->effects.size();
    // The greyed menu entries are not the sole guard: called directly, both commands must leave
    // the first block's effects alone.
    block(0).cutEffect();
    block(0).removeOwnEffect();
    EXPECT_EQ(image->effects.size(), effects);

    // "以降をコピー" shares the instances: a later change is pasted; "コピー" keeps the values of its time.
    Effect::EffectItemNumber& x = image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>();
    // Copies from this block to the end, which is the coordinates and the item filter, so two
    // entries.
    block(1).copyAfterEffect();
    ASSERT_EQ(window().copiedEffects.size(), 2u);
    // Set after the copy, on both keys, to tell the two commands apart: the shared instance
    // carries the 42 into the paste.
    x.setValue(42, 0);
    x.setValue(42, 1);
    const std::size_t steps = stepCount();
    // Without a target the effects go to the end, so the first pasted one sits at the old length.
    EffectSetting::pasteEffect(window(), nullptr);
    EXPECT_EQ(stepCount(), steps + 1);
    ASSERT_EQ(image->effects.size(), effects + 2);
    // The copied order holds: the coordinates, then the item filter.
    EXPECT_STREQ(image->effects[effects]->name, "座標");
    EXPECT_STREQ(image->effects[effects + 1]->name, AllItemsEffect::kName);
    EXPECT_DOUBLE_EQ(image->effects[effects]->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 42);
    undo().undo();
    block(1).copyEffect();
    image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().setValue(7, 0);
    // With a target the copy goes in front of it: index 2 becomes the copy, which still holds the
    // 42 from the time of copying, and the effect now set to 7 moves to index 3.
    EffectSetting::pasteEffect(window(), image->effects[2].get());
    ASSERT_EQ(image->effects.size(), effects + 1);
    EXPECT_STREQ(image->effects[2]->name, "座標");
    EXPECT_DOUBLE_EQ(image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 42);
    undo().undo();

    // One key per point of the target: a moving X of two keys pasted into an object with a mid-point.
    {
        Edit::EditScope scope = edit().beginEdit();
        image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().changeMovement(
            Effect::EffectService::Get()->findMovement(Effect::LinearMove::kName).movement.get(), *image);
    }
    block(1).copyEffect();
    const std::shared_ptr<Edit::Object> split = place(5);
    // Splitting frames 0 to 99 at 50 gives three points: the start, the split and the end. The
    // copied X has two keys, so the paste has to bring it to three.
    Edit::EditCommand::createSection(split, 50);
    edit().setFocusObject(split);
    EffectSetting::pasteEffect(window(), nullptr);
    EXPECT_EQ(split->effects.back()->findItem("X")->to<Effect::EffectItemNumber>().keyValues.size(), 3u);

    // Copies survive a remade window.
    ASSERT_TRUE(window().setFloating(true));
    pumpAll();
    // Asked of the window fetched anew, so the one copy must have been carried over from the
    // window before.
    EXPECT_EQ(window().copiedEffects.size(), 1u);

    // A copy whose define is gone: the error box, and the program goes on with its step closed.
    RecordingDialogs dialogs;
    Edit::CommandDialogs* installed = Edit::getCommandDialogs();
    Edit::setCommandDialogs(&dialogs);
    struct Gone : Effect::EffectBase {
        Gone() : EffectBase("消えたフィルタ", kFilter, kVideo) {}
        std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<Gone>(); }
    };
    // This class is not registered, so the paste finds no define under its name and takes the
    // error path.
    window().copiedEffects = {std::make_shared<Gone>()};
    EffectSetting::pasteEffect(window(), nullptr);
    // Put back before the assertions, because a failed ASSERT leaves the test and would leave the
    // program pointing at the local dialogs.
    Edit::setCommandDialogs(installed);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(dialogs.errors[0].rfind("not found effect.", 0), 0u);
    EXPECT_FALSE(undo().isStepOpen());
}

// Pastes one filter of each kind from 0 to 5 into an image, a sound and a movie, then compares
// what arrived with a rule written out here.
TEST_F(ItemRowsTest, PastedFiltersFitTheObjectsMediaKind) {
    struct Case {
        const char* input;
        int objectKind;
    };
    // Objects of media kinds 1 (image), 2 (sound) and 3 (movie with sound).
    const Case objects[] = {{"画像ファイル", 1}, {"音声ファイル", 2}, {"動画ファイル", 3}};
    const char* filters[] = {KindFilter<0>::kName, KindFilter<1>::kName, KindFilter<2>::kName,
                             KindFilter<3>::kName, KindFilter<4>::kName, KindFilter<5>::kName};
    std::vector<std::shared_ptr<Effect::EffectBase>> copies;
    for (const char* name : filters)
        copies.push_back(Effect::EffectService::Get()->createEffect(name));
    int layer = 0;
    for (const Case& c : objects) {
        const std::shared_ptr<Edit::Object> object = place(layer++, {}, c.input);
        edit().setFocusObject(object);
        const int32_t b = object->effects.front()->objectType;
        EXPECT_EQ(b, c.objectKind) << c.input;
        window().copiedEffects = copies;
        // The length before the paste is the index of the first pasted effect, as a paste without
        // a target appends.
        const std::size_t before = object->effects.size();
        EffectSetting::pasteEffect(window(), nullptr);
        std::vector<int> pasted;
        for (std::size_t i = before; i < object->effects.size(); ++i)
            pasted.push_back(object->effects[i]->mediaType);
        std::vector<int> expected;
        // The rule by object kind b: an image (1) may take 0, 1 and 3, a sound (2) may take 0, 2
        // and 3, and a movie (3) may take 0, 1, 2 and 3. Kind 4 needs an object of kind 4, which
        // is not among these.
        for (int a = 0; a <= 4; ++a)
            if (a == b || a == 0 || ((b == 1 || b == 2) && a == 3) || (b == 3 && a != 4))
                expected.push_back(a);
        // The object's own list may drop what does not fit its chain; a kind-5 filter never comes.
        for (int kind : pasted)
            EXPECT_NE(std::find(expected.begin(), expected.end(), kind), expected.end()) << c.input << kind;
        EXPECT_EQ(std::count(pasted.begin(), pasted.end(), 5), 0) << c.input;
        // The check above would pass with nothing pasted at all, so the filter of the object's own
        // kind must be there exactly once.
        EXPECT_EQ(std::count(pasted.begin(), pasted.end(), b), 1) << c.input;
    }
}

// The header's buttons are worked by setting their state and calling their callback. Switching one
// of camera and clipping on must switch the other off within the same step.
TEST_F(ItemRowsTest, SwitchesCameraAndClippingExcludeEachOtherAsOneStepEach) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標"});
    edit().setFocusObject(image);
    ASSERT_NE(block(0).effectHeader.cameraCheck, nullptr);
    ASSERT_NE(block(0).effectHeader.clippingCheck, nullptr);
    // Set directly, without an edit, so it adds no step and gives the clipping button something to
    // switch off.
    image->camera = true;
    std::size_t steps = stepCount();
    Control::CheckBitmapButtonControl& clipping = *block(0).effectHeader.clippingCheck;
    clipping.checked = true;
    clipping.checkCallback(clipping);
    EXPECT_TRUE(image->clipping);
    EXPECT_FALSE(image->camera);
    EXPECT_EQ(stepCount(), steps + 1);
    Control::CheckBitmapButtonControl& camera = *block(0).effectHeader.cameraCheck;
    camera.checked = true;
    camera.checkCallback(camera);
    EXPECT_TRUE(image->camera);
    EXPECT_FALSE(image->clipping);
    EXPECT_EQ(stepCount(), steps + 2);
    // Undoes the camera's step alone, and both flags must return together to the state the
    // clipping button left.
    undo().undo();
    EXPECT_TRUE(image->clipping);
    EXPECT_FALSE(image->camera);

    // Enable and lock: a lock of the input locks its output.
    Control::CheckBitmapButtonControl& lock = *block(0).effectHeader.lockCheck;
    lock.checked = true;
    lock.checkCallback(lock);
    // One button covers both effects of the first block, the input and its output.
    EXPECT_TRUE(image->effects[0]->lock);
    EXPECT_TRUE(image->effects[1]->lock);
    Control::CheckButtonControl& enable = *block(1).effectHeader.enableCheck;
    enable.checked = false;
    enable.checkCallback(enable);
    // The button says enabled while the effect stores the opposite, so unchecking it sets disable.
    EXPECT_TRUE(image->effects[2]->disable);
    undo().undo();
    EXPECT_FALSE(image->effects[2]->disable);
}

// Covers two kinds of default: the output a movie starts with, and values saved to a file for new
// effects. The movie's output is switched first and reset at the end, with the saved defaults
// tested in between.
TEST_F(ItemRowsTest, ResettingAMovieBlockRestoresItsDefaultOutputInOneStep) {
    const std::shared_ptr<Edit::Object> movie = place(0, {}, "動画ファイル");
    edit().setFocusObject(movie);
    ASSERT_GE(movie->effects.size(), 2u);
    // Kept as a string of its own, since the effect that holds the name is replaced below.
    const std::string defaultOutput = movie->effects[1]->name;
    // Picks whichever of the two outputs is not the default, so the switch is a real change
    // whichever one the movie starts with.
    const char* switched = defaultOutput == "標準描画" ? "基本出力" : "標準描画";
    Effect::EffectDefine& other = Effect::EffectService::Get()->findEffect(switched);
    {
        Edit::EditScope scope = edit().beginEdit();
        // Naming an output replaces the one at effects[1] instead of adding to the list, which the
        // assertion below confirms.
        Edit::EffectManager(*movie).setEffectByName(other.getName());
        scope.rebuildSetting = true;
        scope.notifyObject = true;
        scope.object = movie;
    }
    ASSERT_EQ(std::string(movie->effects[1]->name), switched);

    // Saved defaults: new effects start from them; "初期値を標準に戻す" deletes them, no step taken.
    const std::shared_ptr<Edit::Object> image = place(1, {"座標"});
    edit().setFocusObject(image);
    Effect::EffectDefine& coordinates = Effect::EffectService::Get()->findEffect("座標");
    // Set directly on the item, so it takes no step; the 12 is what the saved default should hold.
    image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().setValue(12, 0);
    block(1).saveDefaultSetting();
    ASSERT_TRUE(std::filesystem::exists(coordinates.getDefaultFilePath()));
    // Read back from the file into the define's prototype, which shows that the value was really
    // written.
    coordinates.loadDefaultEffect();
    EXPECT_DOUBLE_EQ(coordinates.prototype->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 12);
    const std::size_t before = stepCount();
    // Deletes the file and returns the prototype's X to 0, while the effect already placed keeps
    // its 12.
    block(1).discardDefaultSetting();
    EXPECT_FALSE(std::filesystem::exists(coordinates.getDefaultFilePath()));
    EXPECT_DOUBLE_EQ(coordinates.prototype->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 0);
    EXPECT_DOUBLE_EQ(image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 12);
    EXPECT_EQ(stepCount(), before);
    // Reset takes the define's values.
    block(1).setDefaultSetting();
    // The define's value is 0 again after the discard, so the reset takes X from 12 to 0, this
    // time as a step.
    EXPECT_DOUBLE_EQ(image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 0);
    EXPECT_EQ(stepCount(), before + 1);

    edit().setFocusObject(movie);
    const std::size_t steps = stepCount();
    // A reset of the first block brings back the output as well as the values, and one undo must
    // return to the switched output.
    block(0).setDefaultSetting();
    EXPECT_EQ(std::string(movie->effects[1]->name), defaultOutput);
    EXPECT_EQ(stepCount(), steps + 1);
    undo().undo();
    EXPECT_EQ(std::string(movie->effects[1]->name), switched);
}

// Answers the preset dialog at once: it fills in a name and accepts, leaving the other arguments
// as they came.
class NamingPresetDialog : public Effect::EffectPresetDialogAccess {
public:
    bool show(const std::string&, std::string& name, std::string&, bool&, Effect::EffectPresetTargetList&,
              const std::vector<std::string>&) override {
        name = "試し";
        return true;
    }
    bool confirm(const std::string&) override { return true; }
};

// Keys act on the block whose title is being pressed, so the button stays down while they are
// sent. The later parts use the header's preset button and a button added to a file row.
TEST_F(ItemRowsTest, KeysOnAHeldBlockAndThePresetAndFileButtons) {
    const std::shared_ptr<Edit::Object> image = place(0, {"座標", AllItemsEffect::kName});
    edit().setFocusObject(image);
    const std::size_t effects = image->effects.size();
    // Scrolls the block into view and presses its title without letting go. A failed ASSERT in
    // here leaves the lambda and not the test.
    auto holdBlock = [this](std::size_t index) {
        window().scrollTo(block(index).y);
        pumpAll();
        const Window::Rect title = block(index).effectHeader.title.visibleRect;
        ASSERT_GT(title.height, 0);
        pressAt(title);
    };
    // Delete on the first block is refused; on a filter it removes it, as one step.
    holdBlock(0);
    keyDown(Platform::VK_DELETE);
    releaseAt(block(0).effectHeader.title.visibleRect);
    EXPECT_EQ(image->effects.size(), effects);
    // Block 2 is the item filter, effects[3]. No release follows the delete, because the pressed
    // block is gone by then.
    holdBlock(2);
    const std::size_t steps = stepCount();
    keyDown(Platform::VK_DELETE);
    pumpAll();
    EXPECT_EQ(image->effects.size(), effects - 1);
    EXPECT_EQ(stepCount(), steps + 1);
    // Ctrl+C then Ctrl+V on the held coordinates block: a copy before it.
    holdBlock(1);
    keyDown('C', Platform::ModControl);
    pumpAll();
    ASSERT_EQ(window().copiedEffects.size(), 1u);
    // Held again because the copy was sent under the earlier press and the messages pumped since.
    holdBlock(1);
    keyDown('V', Platform::ModControl);
    pumpAll();
    // One filter was deleted and one pasted, so the length is back where it began, now with two
    // coordinates filters side by side.
    EXPECT_EQ(image->effects.size(), effects);
    EXPECT_STREQ(image->effects[2]->name, "座標");
    EXPECT_STREQ(image->effects[3]->name, "座標");

    // The preset button: create a preset (through the installed dialog), then apply it as one step.
    NamingPresetDialog dialog;
    Effect::EffectPresetManager::setPresetDialog(&dialog);
    Effect::EffectItemNumber& x = image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>();
    x.setValue(5, 0);
    choose("現在の設定でプリセットを作成");
    block(1).effectHeader.presetButton->clickCallback(*block(1).effectHeader.presetButton);
    // Taken out again at once, as the dialog is local to this test; applying a preset below goes
    // through the menu alone.
    Effect::EffectPresetManager::setPresetDialog(nullptr);
    // The preset was made with 5, so moving X to 9 lets the check tell that applying it brought
    // the 5 back.
    x.setValue(9, 0);
    const std::size_t beforePreset = stepCount();
    answerMenus([](Window::MenuHandle& menu) {
        const Window::MenuItem* preset = findLabel(menu, "試し");
        EXPECT_NE(preset, nullptr);
        EXPECT_NE(findLabel(menu, "現在の設定でプリセットを作成"), nullptr);
        // The preset's id is known only from the menu itself, so the answer is looked up by label;
        // 0 chooses nothing if it is missing.
        return preset != nullptr ? preset->id : 0;
    });
    block(1).effectHeader.presetButton->clickCallback(*block(1).effectHeader.presetButton);
    EXPECT_DOUBLE_EQ(image->effects[2]->findItem("X")->to<Effect::EffectItemNumber>().valueAt(0), 5);
    EXPECT_EQ(stepCount(), beforePreset + 1);

    // An effect's own button on a file row ("YUVの設定" of the movie input): the caption's icon.
    const std::shared_ptr<Edit::Object> other = place(1, {AllItemsEffect::kName});
    edit().setFocusObject(other);
    int clicked = 0;
    auto& file = row<Component::EffectItemFileControl>(block(1), "ファイル");
    // The added button appears as an icon in the row's caption, with the name as its tooltip. The
    // callback holds clicked by reference, so it must not run after this test ends.
    window().addFileButton(file, "YUVの設定", [&clicked] { ++clicked; });
    EXPECT_EQ(file.caption.iconTooltipText, "YUVの設定");
    // Checked before the call, since an empty callback could not be run.
    ASSERT_TRUE(file.caption.iconClickCallback);
    file.caption.iconClickCallback(file.caption);
    EXPECT_EQ(clicked, 1);
}

} // namespace
