// The footer texts and title, the scene list and the object list on the main window (SDL's offscreen
// driver) over the real edit, undo and effect services and the real input router: the footer's
// variables, the scene list's clicks, drags, held keys and drops with the scene operations scripted,
// and the object list's rows, options, switches and clicks.

#include "TimelineKit.h"

#include "component/timeline/ObjectListComponent.h"
#include "component/timeline/SceneListComponent.h"
#include "component/timeline/StatusComponent.h"
#include "edit/undo/UndoService.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/MediaInputs.h"
#include "platform/KeyMap.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"
#include "window/WindowFooter.h"
#include "window/WindowMessage.h"
#include "window/popup/Menu.h"

#include <fstream>
#include <string>
#include <vector>

namespace TimelineListsTests {

using Component::ObjectButtonControl;
using Component::ObjectListComponent;
using Component::SceneButtonControl;
using Component::SceneListComponent;
using Component::StatusComponent;
using Platform::InputEventType;

// Checks what the footer, the scene list and the object list show after events, input and direct
// calls. A test that needs a tool window first puts scenes or objects into the edit service, then
// calls makeWindow, which returns a reference into the windows that tools_ owns. Pointer events go
// through point, which aims at the middle of a control's rectangle. Scene list tests pump the
// queue after input and before reading the list, because its buttons are made again from the
// project's scenes. The footer tests instead build a StatusComponent of their own and drive it by
// notifying events.
constexpr uint16_t kCtrl = Platform::ModControl;

class TimelineListsTest : public TimelineKit::TimelineTest {
protected:
    // Calls setUpEditing in place of the base SetUp, which would start the edit service without
    // the undo and media services. The option is fixed at 0 only when that succeeded, because
    // edit() dereferences a singleton that doesn't exist after a stopped set-up.
    void SetUp() override {
        if (setUpEditing())
            edit().settings.clickLayerObjectSelectGroup = 0;
    }
    // The tool windows go first: the wiring made them and they work over the services, which
    // tearDownEditing then ends in its own order.
    void TearDown() override {
        tools_.reset();
        tearDownEditing();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }

    // The tool windows as start-up makes them; the real one of `section`.
    template <class T> T& makeWindow(const char* section) {
        // Assigning tools_ destroys the windows of an earlier call, so a second call in one test
        // would leave the first reference dangling. The entry's real window is looked up only
        // after the layout is updated and the queue has run. The dynamic_cast gives null both for
        // an empty real pointer and for a window of another type, and both end in the failure
        // below.
        tools_ = wiring_->makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (entry.section == section)
                if (T* window = dynamic_cast<T*>(entry.real.get()))
                    return *window;
        // A fatal assertion can't be used in a function that returns a reference, so the failure
        // is recorded and the exception then ends the test body.
        ADD_FAILURE() << section << " is still a placeholder";
        throw std::logic_error("no window");
    }

    // Makes an object that carries the named effect, unlike the kit's add, which makes an empty
    // one. Both flags must be set before the scope closes at the return. The end frame is
    // inclusive: 0 to 99 is 100 frames.
    std::shared_ptr<Edit::Object> object(const char* effect, int32_t layer, int32_t start, int32_t end) {
        Edit::EditScope scope = edit().beginEdit();
        std::shared_ptr<Edit::Object> made = scope.scene->createObject(effect, layer, start, end);
        scope.updateLayerObject = true;
        scope.notifyObject = true;
        return made;
    }
    // dy shifts the point down from the rectangle's middle, or up when negative, and may leave the
    // control. That is how a drag is drawn relative to the place where it began.
    void point(InputEventType type, const Window::Rect& r, int32_t dy = 0, uint16_t keys = 0) {
        pointerEvent(hwnd(), type, r.x + r.width / 2, r.y + r.height / 2 + dy, keys);
    }

    // Empty until makeWindow runs; it owns the windows, so references to them and to their
    // controls end with it.
    std::unique_ptr<Window::DockPlaceholders> tools_;
    ::Test::TempFolder folder;
};

// ---- footer and title

TEST_F(TimelineListsTest, FooterExpandsTheSceneAndTimeVariables) {
    StatusComponent status;
    Edit::Scene& s = scene();
    s.videoWidth = 1920;
    s.videoHeight = 1080;
    s.videoRate = 30;
    s.videoScale = 1;
    // The frame is shown one higher than it is counted, so cursor 0 of an empty scene reads 1/1.
    // One frame at 30 per second is 0.033 seconds, hence 00.03 for the total. An unknown name
    // expands to nothing and logs one warning, a name without its closing brace stays as plain
    // text, and the project name is empty while there is no file.
    const struct {
        const char* format;
        int32_t audioRate;
        const char* expected;
        std::size_t warnings;
    } cases[] = {
        {"{SceneName} {Resolution} {FrameRate}", 44100, "Root 1920x1080 30fps", 0},
        {"{CurrentFrame}/{TotalFrame}", 44100, "1/1", 0},
        {"{SamplingRate}", 44100, "44.1khz", 0},
        {"{SamplingRate}", 48000, "48khz", 0},
        {"[{Width}]", 48000, "[]", 1},
        {"{CurrentTime} {TotalTime}", 48000, "00:00:00.00 00:00:00.03", 0},
        {"{ProjectName}|{SceneName", 48000, "|{SceneName", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        s.audioRate = c.audioRate;
        status.formatLeft = c.format;
        ::Test::LogCapture log;
        // The format was written straight into the field, so it takes the event to have the footer
        // text made again. The log capture starts before it to catch the warning, and counting by
        // exact text keeps other log lines out.
        Event::EventService::Get()->changeScene.notify(0);
        EXPECT_EQ(service().getFooter().leftText(), c.expected);
        std::size_t warnings = 0;
        for (const ::Test::LogEntry& entry : log.entries)
            if (entry.level == "WARN" && entry.text == "invalid footer text variable. {Width}")
                ++warnings;
        EXPECT_EQ(warnings, c.warnings);
    }

    // A scene named like a variable shows its name, not the variable.
    s.name = "{ProjectName}";
    edit().getProject().setFilePath("/work/movie.tvp2");
    status.formatLeft = "{SceneName}:{ProjectName}";
    Event::EventService::Get()->changeScene.notify(0);
    // Expansion is a single pass: scanning the result again would turn the scene's name into the
    // project's and give "movie:movie". The project name is the file name without its folder and
    // extension.
    EXPECT_EQ(service().getFooter().leftText(), "{ProjectName}:movie");
}

TEST_F(TimelineListsTest, CursorMovesChangeOnlyTheTimeAndTheTitleFollowsTheProjectFile) {
    StatusComponent status;
    status.formatLeft = "{SceneName}";
    status.formatRight = "{CurrentFrame}/{TotalFrame}";
    Event::EventService::Get()->changeScene.notify(0);
    EXPECT_EQ(status.title, "Tavrin Fendra2") << "an unsaved project";
    add(0, 0, 99);
    // The name is changed without a scene event, so the left text goes stale on purpose. If the
    // cursor move formatted it again, it would read "renamed".
    scene().name = "renamed";
    edit().setCursorFrame(41);
    EXPECT_EQ(service().getFooter().leftText(), "Root") << "a cursor move leaves the scene texts";
    EXPECT_EQ(service().getFooter().rightText(), "42/100");
    // Nothing changed: nothing is formatted again.
    const uint64_t before = ::Test::allocationCount();
    // Sends the same frame once more. The two counts must enclose nothing but this call, since one
    // allocation between them would fail the comparison.
    Event::EventService::Get()->cursorFrame.notify(41);
    EXPECT_EQ(::Test::allocationCount(), before);

    // Both kinds of slash end the folder part, and only the last extension is cut from the name,
    // so "clip.v2.tvp2" gives "clip.v2" while the title keeps the whole file name. A path with no
    // file name falls back to the default title.
    const struct {
        const char* path;
        const char* name;
        const char* title;
    } paths[] = {{"/work/movie.tvp2", "movie", "movie.tvp2"},
                 {"D:\\work\\clip.v2.tvp2", "clip.v2", "clip.v2.tvp2"},
                 {"noFolder", "noFolder", "noFolder"},
                 {"/work/", "", "Tavrin Fendra2"},
                 {"", "", "Tavrin Fendra2"}};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(StatusComponent::projectNameOf(p.path), p.name);
        EXPECT_EQ(StatusComponent::titleOf(p.path), p.title);
    }
    edit().getProject().setFilePath("/work/movie.tvp2");
    // This scene event picks up both changes made without one: the new scene name and the project
    // path. The title must reach the SDL window as well as the component's field.
    Event::EventService::Get()->changeScene.notify(0);
    EXPECT_EQ(service().getFooter().leftText(), "renamed");
    EXPECT_EQ(status.title, "movie.tvp2");
    EXPECT_EQ(std::string(SDL_GetWindowTitle(sdlWindow())), "movie.tvp2");
}

// ---- scene list

TEST_F(TimelineListsTest, SceneListClicksReordersAndKeepsTheRootFirst) {
    // With a null anchor a scene goes to the end, so the project holds 0, 1, 2 in that order
    // before the window is made and filled.
    for (int i = 1; i <= 2; ++i) {
        std::shared_ptr<Edit::Scene> made = edit().getProject().getOrCreateScene(i);
        edit().getProject().placeSceneBefore(*made, nullptr);
    }
    SceneListComponent& list = makeWindow<SceneListComponent>("Window.scene.list");
    ASSERT_EQ(list.list.items.size(), 3u);
    // Looks the button up on each call, because a click or a drop makes the list again and a kept
    // reference could outlive its button. The cast is unchecked and the index must be in range,
    // which is why the item count is asserted first.
    const auto button = [&](std::size_t i) -> SceneButtonControl& {
        return static_cast<SceneButtonControl&>(*list.list.items[i]);
    };
    EXPECT_NE(list.createButton, nullptr);
    EXPECT_NE(list.deleteButton, nullptr);
    EXPECT_FALSE(button(0).isMovable());

    // A click makes the scene current; the list is made again from the scenes.
    point(InputEventType::MouseDown, button(2).fullRect);
    point(InputEventType::MouseUp, button(2).fullRect);
    pumpAll();
    EXPECT_EQ(scene().index, 2);
    ASSERT_EQ(list.list.items.size(), 3u);

    // Dragging scene 2 above scene 1 swaps their places; the root does not move.
    const Window::Rect second = button(2).fullRect;
    point(InputEventType::MouseMove, second);
    point(InputEventType::MouseDown, second);
    // Moves up in steps of 4 pixels, as a hand would, instead of one jump. Three heights from the
    // middle of the third button ends above the root's button, so the drag overshoots on purpose:
    // scene 2 still has to stop at the second place. With a height of 24 that is 18 moves, the
    // last at -72.
    for (int dy = -4; dy >= -3 * second.height; dy -= 4)
        point(InputEventType::MouseMove, second, dy);
    point(InputEventType::MouseUp, second, -3 * second.height);
    pumpAll();
    EXPECT_EQ(button(0).scene->index, 0);
    EXPECT_EQ(button(1).scene->index, 2);
    EXPECT_EQ(button(2).scene->index, 1);

    const std::string path = folder / "order.tvp2";
    ASSERT_TRUE(edit().saveProject(path, false));
    // Loading replaces the project's scenes, so the order read below comes from the file and not
    // from the list or the memory of the drag.
    ASSERT_TRUE(edit().loadProject(path, false, false, false));
    pumpAll();
    std::vector<int32_t> order;
    for (const std::shared_ptr<Edit::Scene>& s : edit().getProject().getSceneList())
        order.push_back(s->index);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1})) << "the order is saved with the scenes";
}

TEST_F(TimelineListsTest, SceneListKeysHeldOnAButtonRunTheSceneOperations) {
    for (int i = 1; i <= 2; ++i) {
        std::shared_ptr<Edit::Scene> made = edit().getProject().getOrCreateScene(i);
        edit().getProject().placeSceneBefore(*made, nullptr);
    }
    SceneListComponent& list = makeWindow<SceneListComponent>("Window.scene.list");
    int confirms = 0;
    // These answers stand in for the dialogs: confirm says yes each time and the name prompt gives
    // "copy". The first captures a local by reference, so it must not be called after the test
    // body has returned.
    edit().scenePrompts.confirm = [&](const std::string&) { return ++confirms > 0; };
    edit().scenePrompts.inputString = [](const std::string&, const std::string&, const std::string&) {
        return std::optional<std::string>("copy");
    };
    const Window::Rect scene1 = list.list.items[1]->control->fullRect;
    point(InputEventType::MouseDown, scene1);
    // The key has to arrive between press and release, as it acts on the button being held. The
    // copy takes index 3, after 0, 1 and 2.
    keyDown(0x44, kCtrl); // Ctrl+D
    point(InputEventType::MouseUp, scene1);
    pumpAll();
    EXPECT_EQ(edit().getProject().scenes.size(), 4u);
    EXPECT_EQ(edit().getSceneName(3), "copy");

    // Read again, since duplicating changed the list and the old rectangle may belong to another
    // button.
    const Window::Rect held = list.list.items[1]->control->fullRect;
    point(InputEventType::MouseDown, held);
    keyDown(Platform::VK_DELETE);
    point(InputEventType::MouseUp, held);
    pumpAll();
    EXPECT_EQ(edit().getProject().scenes.size(), 3u) << "Delete removed the held button's scene";

    // The root's button holds no drag, and its delete changes nothing.
    point(InputEventType::MouseDown, list.list.items[0]->control->fullRect);
    keyDown(Platform::VK_DELETE);
    point(InputEventType::MouseUp, list.list.items[0]->control->fullRect);
    pumpAll();
    EXPECT_TRUE(edit().getProject().scenes.count(0));
    // The same refusal without the keyboard: deleteCurrentScene works on the current scene, so the
    // root is made current first.
    edit().updateScene(0);
    list.deleteCurrentScene();
    EXPECT_EQ(edit().getProject().scenes.size(), 3u);
}

TEST_F(TimelineListsTest, SceneListDropsPlaceNewScenesByThePointer) {
    for (int i = 1; i <= 2; ++i) {
        std::shared_ptr<Edit::Scene> made = edit().getProject().getOrCreateScene(i);
        edit().getProject().placeSceneBefore(*made, nullptr);
    }
    const std::string sceneFile = folder / "part.scene";
    // The file is written from scene 1 before any drop. Each drop of it makes a new scene with the
    // next index, so 3, 4 and 5 tell the drops apart.
    edit().getProject().saveSceneFile(sceneFile, *edit().getProject().scenes.at(1));
    SceneListComponent& list = makeWindow<SceneListComponent>("Window.scene.list");
    const auto dropAt = [&](const std::string& file, int32_t windowY, bool over = false) {
        Window::DropRecord record;
        record.files = {file};
        // A drop record holds desktop coordinates, so the window's position is added. With the
        // window at (100, 50) and the list starting at x 20, a drop at window row 80 is sent as
        // (130, 130). The answer comes back in the record's accepted field, and pumping lets the
        // list catch up before the next position is measured.
        const Platform::WindowPoint origin = hwnd().native().position();
        record.point = {origin.x + list.clientRect.x + 10, origin.y + windowY};
        Window::WindowMouseService::Get()->sendDrop(over ? Window::WM_DRAGOVER : Window::WM_DROP, record);
        pumpAll();
        return record.accepted;
    };
    const auto order = [&] {
        std::vector<int32_t> list;
        for (const std::shared_ptr<Edit::Scene>& s : edit().getProject().getSceneList())
            list.push_back(s->index);
        return list;
    };
    const auto middleOf = [&](std::size_t i) {
        const Window::Rect r = list.list.items[i]->control->fullRect;
        return r.y + r.height / 2;
    };
    EXPECT_TRUE(dropAt(sceneFile, middleOf(1), true));
    EXPECT_TRUE(dropAt(sceneFile, middleOf(1)));
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 3, 1, 2})) << "on the second button: second place";
    EXPECT_TRUE(dropAt(sceneFile, middleOf(0)));
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 4, 3, 1, 2})) << "on the root: right after it";
    // Five pixels under the last button is still inside the list but on no button, so there is no
    // scene to insert before.
    const Window::Rect last = list.list.items.back()->control->fullRect;
    EXPECT_TRUE(dropAt(sceneFile, last.y + last.height + 5));
    EXPECT_EQ(order().back(), 5) << "below the last button: appended";

    // A text file is refused; a movie opens the prefilled scene dialog, and Cancel makes nothing.
    const std::string text = folder / "notes.txt";
    std::ofstream(text) << "x";
    EXPECT_FALSE(dropAt(text, middleOf(0), true));
    const std::string movie = folder / "clip.avi";
    ::Test::writeMuxed(movie, "avi", {::Test::rawVideo(16, 8, 50)});
    Edit::SceneValues asked;
    edit().scenePrompts.sceneDialog = [&](const std::string&, Edit::SceneValues& values) {
        asked = values;
        return false;
    };
    EXPECT_TRUE(dropAt(movie, middleOf(0), true));
    const std::size_t scenes = edit().getProject().scenes.size();
    // Drag-over only tells whether the file could be taken, so it accepts the movie, while the
    // drop itself reports failure once the dialog is cancelled. The dialog still received the name
    // without extension and the movie's 16 by 8 size.
    EXPECT_FALSE(dropAt(movie, middleOf(0)));
    EXPECT_EQ(asked.name, "clip");
    EXPECT_EQ(asked.width, 16);
    EXPECT_EQ(asked.height, 8);
    EXPECT_EQ(edit().getProject().scenes.size(), scenes);

    // A broken scene file changes nothing.
    const std::string broken = folder / "broken.scene";
    // The extension is right and only the content is wrong, so the refusal has to come from
    // reading the file.
    std::ofstream(broken) << "[scene\r\nnot a scene";
    EXPECT_FALSE(dropAt(broken, middleOf(0)));
    EXPECT_EQ(edit().getProject().scenes.size(), scenes);
}

TEST_F(TimelineListsTest, AFloatingSceneListHasNoCreateOrDeleteButton) {
    // Must be set before makeWindow, because the window is made and laid out from the saved state
    // there.
    Setting::SettingService::Get()->stateFile()->getValue("Window.scene.list", "floating").text = "1";
    SceneListComponent& list = makeWindow<SceneListComponent>("Window.scene.list");
    EXPECT_TRUE(list.isFloating());
    EXPECT_EQ(list.createButton, nullptr);
    EXPECT_EQ(list.deleteButton, nullptr);
}

// ---- object list

TEST_F(TimelineListsTest, ObjectListListsTheObjectsUnderTheCursorByKindAndRebindsRows) {
    // At cursor 0 only layers 0 and 1 have an object; layer 3 starts at 50 and layer 5 at 300.
    const auto figure = object(Effect::FigureLoad::kName, 0, 0, 99);
    const auto sound = object(Effect::AudioLoad::kName, 1, 0, 99);
    object(Effect::FigureLoad::kName, 3, 50, 99);
    object(Effect::FigureLoad::kName, 5, 300, 399);
    Edit::Scene& s = scene();
    ObjectListComponent& list = makeWindow<ObjectListComponent>("Window.object.list");
    const auto listed = [&] {
        std::vector<std::shared_ptr<Edit::Object>> rows;
        for (const auto& item : list.list.items)
            rows.push_back(static_cast<ObjectButtonControl&>(*item).object);
        return rows;
    };
    EXPECT_EQ(listed(), (std::vector<std::shared_ptr<Edit::Object>>{figure, sound}));
    const auto& audioRow = static_cast<ObjectButtonControl&>(*list.list.items[1]);
    EXPECT_FALSE(audioRow.lockSwitch.visible) << "an audio object has no lock switch";
    EXPECT_EQ(audioRow.icon, Resource::BitmapList::Speaker);

    // The cursor moves to where layer 3 has an object instead of layer 1's: same count, same rows.
    std::vector<Window::WindowControl*> controls;
    for (const auto& item : list.list.items)
        controls.push_back(item->control);
    {
        Edit::EditScope scope = edit().beginEdit();
        scope.scene->createObject(Effect::FigureLoad::kName, 1, 100, 199);
        scope.updateLayerObject = true;
    }
    // The sound now ends at 49 and the new figure on its layer starts at 100, so frame 60 falls in
    // the gap. Layer 0 still covers it and layer 3 does from 50, which keeps the count at two
    // while the second row's object changes.
    s.getLayer(1).objects.front()->end = 49;
    edit().setCursorFrame(60);
    ASSERT_EQ(list.list.items.size(), 2u);
    EXPECT_EQ(list.list.items[0]->control, controls[0]);
    EXPECT_EQ(list.list.items[1]->control, controls[1]);
    EXPECT_EQ(static_cast<ObjectButtonControl&>(*list.list.items[1]).object, s.getLayer(3).objects.front());
    // Rebinding the same count allocates nothing.
    const uint64_t before = ::Test::allocationCount();
    list.rebuild();
    EXPECT_EQ(::Test::allocationCount(), before);

    edit().setCursorFrame(0);
    // Options written straight into the fields show only after rebuild. The media option outranks
    // the audio one: with media off and audio on, the list is empty.
    list.options.displayAudioObject = 0;
    list.rebuild();
    EXPECT_EQ(listed(), (std::vector<std::shared_ptr<Edit::Object>>{figure}));
    list.options.displayAudioObject = 1;
    list.options.displayMediaObject = 0;
    list.rebuild();
    EXPECT_TRUE(listed().empty()) << "no media objects at all";
    list.options.displayMediaObject = 1;
    edit().setCursorFrame(250);
    EXPECT_TRUE(listed().empty()) << "no layer has an object there";
}

TEST_F(TimelineListsTest, ObjectListClicksSwitchesAndMenu) {
    const auto a = object(Effect::FigureLoad::kName, 0, 0, 99);
    const auto b = object(Effect::FigureLoad::kName, 1, 0, 99);
    ObjectListComponent& list = makeWindow<ObjectListComponent>("Window.object.list");
    // These references stay good while the list keeps two rows, as rows are rebound and not
    // remade. The last step empties the list, so they are not used after it.
    auto& rowA = static_cast<ObjectButtonControl&>(*list.list.items[0]);
    auto& rowB = static_cast<ObjectButtonControl&>(*list.list.items[1]);

    // Ctrl-clicking a row while only a focus object exists selects both.
    edit().setFocusObject(a);
    point(InputEventType::MouseDown, rowB.fullRect, 0, kCtrl);
    point(InputEventType::MouseUp, rowB.fullRect, 0, kCtrl);
    EXPECT_TRUE(a->selected);
    EXPECT_TRUE(b->selected);
    edit().clearSelectObject(true);

    // The switches lock and hide through the commands, one undo step each.
    const std::size_t steps = scene().undoHistory.steps.size();
    point(InputEventType::MouseDown, rowA.lockSwitch.fullRect);
    point(InputEventType::MouseUp, rowA.lockSwitch.fullRect);
    // Lock and hide are flags on the object's first effect. Hiding sets disable, so the show
    // switch reads the opposite of the flag it changes.
    EXPECT_TRUE(a->effects.front()->lock);
    point(InputEventType::MouseDown, rowA.showSwitch.fullRect);
    point(InputEventType::MouseUp, rowA.showSwitch.fullRect);
    EXPECT_TRUE(a->effects.front()->disable);
    EXPECT_EQ(scene().undoHistory.steps.size(), steps + 2);
    EXPECT_FALSE(rowA.showSwitch.checked);

    // The menu: paste alone without a selection; the options toggle and list again.
    std::vector<std::string> shown;
    // Stands in for the popup: it copies the top-level labels and answers the id of the media
    // option found in the submenu, or 0 for no choice. It captures locals, and tearDownEditing
    // clears it after the test.
    Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
        shown.clear();
        int32_t id = 0;
        for (const Window::MenuItem& item : menu.items()) {
            shown.push_back(item.text);
            if (item.text == "オプション")
                for (const Window::MenuItem& option : item.subMenu->items())
                    if (option.text == "メディアオブジェクトを表示する") {
                        EXPECT_TRUE(option.checked);
                        id = option.id;
                    }
        }
        return id;
    };
    edit().clearSelectObject(true);
    edit().setFocusObject(nullptr);
    list.procContextMenu(0, 0);
    EXPECT_EQ(shown.front(), "貼り付け");
    EXPECT_EQ(list.options.displayMediaObject, 0);
    EXPECT_TRUE(list.list.items.empty());
}

} // namespace TimelineListsTests
