// The object area's right-click menus and file drops on the main window (SDL's offscreen driver) over
// the real edit, undo and effect services and the real input router: the items of both menus with their
// greying and actions chosen through the popup's track hook, the selection and guide line around the
// menu, and drops pushed through the router as the desktop's drop target sends them.

#include "TimelineKit.h"

#include "edit/command/EditCommand.h"
#include "edit/undo/UndoService.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/MediaInputs.h"
#include "platform/KeyMap.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"
#include "window/ToolTips.h"
#include "window/WindowMessage.h"
#include "window/popup/Menu.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace TimelineMenuTests {

using Component::EditLayerObjectControl;
using Platform::InputEventType;

// Right-clicks and drops files on the object area and compares the scene, the undo steps and the
// offered menu items. The fixture sets a zoom at which a pixel is a frame, so a click's x decides
// its frame. Tests usually place objects with figure, refresh the timeline and then call
// rightClick or drop with object area pixels, which the helpers turn into window or desktop
// coordinates. rightClick installs a new popup hook for each click and leaves the menu's copy in
// shown. Where a test clears the project, it opens a new timeline before going on.
constexpr uint16_t kCtrl = Platform::ModControl;

// What the tests need of a menu item, copied so that it can be read after the popup hook has
// returned.
struct ShownItem {
    std::string text;
    bool enabled = true;
    bool separator = false;
};

class TimelineMenuTest : public TimelineKit::TimelineTest {
protected:
    // Snapping is off so that clicks and drops land on the exact frame; the test about snapping
    // turns it back on. The zoom is stored in the scene and changed after the timeline was laid
    // out, so a refresh has to follow. Nothing is touched when the set-up stopped, as there is no
    // edit service then.
    void SetUp() override {
        if (!setUpEditing())
            return;
        Edit::EditSettings& s = edit().settings;
        s.layerObjectMoveSnap = s.cursorFrameMoveSnap = 0;
        s.clickLayerObjectSelectGroup = 0;
        open(900, 400);
        scene().displayZoom = 10000; // one frame per pixel
        timeline_->refreshAll();
    }
    void TearDown() override { tearDownEditing(); }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    EditLayerObjectControl& area() { return *timeline_->objectArea; }
    int32_t xOf(int64_t frame) { return static_cast<int32_t>(timeline_->frameToX(frame)); }
    // The middle of a row, counted from the top of the area. The scroll position is not
    // subtracted, so in a scrolled timeline the argument is the row on display and not the layer.
    // With rows 20 pixels high, row 2 gives 50.
    int32_t yOf(int32_t layer) { return layer * timeline_->layerHeight + timeline_->layerHeight / 2; }

    std::shared_ptr<Edit::Object> figure(int32_t layer, int32_t start, int32_t end,
                                         std::vector<int32_t> boundaries = {}) {
        Edit::EditScope scope = edit().beginEdit();
        std::shared_ptr<Edit::Object> object =
            scope.scene->createObject(Effect::FigureLoad::kName, layer, start, end);
        // Boundaries count from the object's start: 50 on an object starting at 100 is a mid-point
        // at frame 150. They are set before the scope closes, so the update it asks for includes
        // them.
        object->boundaries = std::move(boundaries);
        scope.updateLayerObject = true;
        scope.notifyObject = true;
        return object;
    }

    // A right click at an object area point; the menu is copied into `shown` and answers the item
    // labelled `choose` (empty: closed). `during` sees the open menu.
    void rightClick(int32_t x, int32_t y, uint16_t keys = 0, const std::string& choose = {},
                    const std::function<void()>& during = {}) {
        shown.clear();
        // The hook stays installed after this function returns, so the label and the callback are
        // captured by value; references to the parameters would dangle.
        Window::PopupMenu::track = [&, choose, during](Window::MenuHandle& menu, Window::POINT) {
            int32_t id = 0;
            // Only top-level items are copied, so submenu entries can't be found or chosen through
            // this helper. If two items had the chosen label, the later one would win.
            for (const Window::MenuItem& item : menu.items()) {
                shown.push_back({item.text, item.enabled, item.kind == Window::MenuItem::Kind::Separator});
                if (!choose.empty() && item.text == choose)
                    id = item.id;
            }
            // Runs after the items are copied and before the answer is given, so the callback can
            // read both shown and the state that lasts only while the menu is open.
            if (during)
                during();
            return id;
        };
        // The pointer is moved to the place first, then the right button is pressed and released
        // there, all through the router as real input would be.
        pointerEvent(hwnd(), InputEventType::MouseMove, areaX(x), areaY(y), keys);
        pointerEvent(hwnd(), InputEventType::MouseDown, areaX(x), areaY(y), keys, 0,
                     Platform::MouseButton::Right);
        pointerEvent(hwnd(), InputEventType::MouseUp, areaX(x), areaY(y), keys, 0,
                     Platform::MouseButton::Right);
    }
    // Points into shown, so the result is good only until the next right click clears it. Null
    // means the menu had no such item, which tests use to check for absence.
    const ShownItem* item(const std::string& text) const {
        for (const ShownItem& entry : shown)
            if (entry.text == text)
                return &entry;
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> list;
        for (const ShownItem& entry : shown)
            list.push_back(entry.separator ? "-" : entry.text);
        return list;
    }

    // A drop of `files` at an object area point, as the desktop's drop target sends it.
    bool drop(const std::vector<std::string>& files, int32_t x, int32_t y, bool over = false) {
        Window::DropRecord record;
        record.files = files;
        // The record carries desktop coordinates, so the area point is moved by the area's place
        // in the window and then by the window's place on the desktop. The receiver answers in
        // accepted. Nothing is pumped here, so a test that expects a message box pumps the queue
        // itself.
        const Platform::WindowPoint origin = hwnd().native().position();
        record.point = {origin.x + areaX(x), origin.y + areaY(y)};
        Window::WindowMouseService::Get()->sendDrop(over ? Window::WM_DRAGOVER : Window::WM_DROP, record);
        return record.accepted;
    }
    std::string textFile(const std::string& name, const std::string& content = "text") {
        const std::string path = folder / name;
        // Binary mode keeps the line ends as given. The stream is a temporary, so the file is
        // closed and complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Layer, start frame and first effect name of each object, in layer order. An object without
    // effects gives an empty name instead of reading past the list.
    std::vector<std::tuple<int32_t, int32_t, std::string>> objectsOnLayers() {
        std::vector<std::tuple<int32_t, int32_t, std::string>> list;
        for (const auto& layer : scene().layers)
            for (const std::shared_ptr<Edit::Object>& object : layer->objects)
                list.emplace_back(object->layerIndex, object->start,
                                  object->effects.empty() ? "" : object->effects.front()->name);
        return list;
    }

    std::vector<ShownItem> shown;
    ::Test::TempFolder folder;
};

TEST_F(TimelineMenuTest, EmptyPlaceMenuOffersCreationPasteFramesRangeAndSelection) {
    rightClick(xOf(40), yOf(2));
    EXPECT_EQ(scene().cursorLayer, 2) << "an empty place moves the cursor layer";
    const std::vector<std::string> all = texts();
    // Asserted first because copying the first 13 entries from a shorter list would read past its
    // end. Entries after those are not compared.
    ASSERT_GE(all.size(), 13u);
    const std::vector<std::string> head(all.begin(), all.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{"メディアオブジェクトを追加", "フィルタオブジェクトを追加", "-",
                                              "フィルタ効果を追加", "-", "貼り付け", "空のフレームを挿入",
                                              "-", "選択範囲を切り取り", "選択範囲を切り取りして詰める", "-",
                                              "オブジェクト選択", "-"}));
    EXPECT_FALSE(item("貼り付け")->enabled) << "empty clipboard";
    EXPECT_FALSE(item("選択範囲を切り取り")->enabled) << "no frame range";
    EXPECT_FALSE(item("オブジェクト選択")->enabled) << "only with Ctrl";
    EXPECT_EQ(item("プラグイン"), nullptr);

    // The click at frame 40 lies outside the range 10 to 20, so the cut item depends on a range
    // existing and not on where the click falls.
    timeline_->setSelectRange(10, 20);
    rightClick(xOf(40), yOf(2), kCtrl);
    EXPECT_TRUE(item("選択範囲を切り取り")->enabled);
    EXPECT_TRUE(item("オブジェクト選択")->enabled);
}

TEST_F(TimelineMenuTest, EmptyPlaceActionsPasteAndCutTheRange) {
    const std::shared_ptr<Edit::Object> a = figure(0, 0, 99);
    timeline_->refreshAll();
    // copyObject takes no argument, so the focus object is what tells it what to copy.
    edit().setFocusObject(a);
    Edit::EditCommand::copyObject();
    rightClick(xOf(300), yOf(3), 0, "貼り付け");
    ASSERT_EQ(scene().getLayer(3).objects.size(), 1u);
    EXPECT_EQ(scene().getLayer(3).objects.front()->start, 300) << "pasted at the clicked layer and frame";

    // The range covers the object's second half, 50 to 99. Selection and focus are cleared and the
    // click lands on an empty layer, so the menu for empty places opens and the cut works on the
    // range alone, leaving 0 to 49.
    timeline_->setSelectRange(50, 149);
    edit().clearSelectObject(true);
    edit().setFocusObject(nullptr);
    rightClick(xOf(600), yOf(5), 0, "選択範囲を切り取りして詰める");
    ASSERT_EQ(scene().getLayer(0).objects.size(), 1u);
    EXPECT_EQ(scene().getLayer(0).objects.front()->end, 49) << "the range's part of the object went";
}

TEST_F(TimelineMenuTest, ObjectMenuSelectsTheClickedObjectAndGreysByTargets) {
    const std::shared_ptr<Edit::Object> a = figure(1, 100, 199, {50});
    const std::shared_ptr<Edit::Object> b = figure(1, 300, 399);
    timeline_->refreshAll();
    bool guideShown = false;
    std::vector<std::shared_ptr<Edit::Object>> selected;
    // The callback copies the guide line's state and the selection while the menu is open, because
    // the guide line is gone by the time rightClick returns.
    rightClick(xOf(120), yOf(1), 0, {}, [&] {
        guideShown = area().savedValid;
        selected = scene().selection.objects;
    });
    EXPECT_TRUE(guideShown) << "the guide line marks the frame while the menu is open";
    EXPECT_FALSE(area().savedValid) << "and goes when it closes";
    EXPECT_EQ(selected, std::vector<std::shared_ptr<Edit::Object>>{a}) << "the clicked object is selected";
    EXPECT_EQ(texts().front(), "切り取り");
    EXPECT_EQ(item("メディアオブジェクトを追加"), nullptr) << "no timeline entries in the object menu";
    // The null check comes first in each condition, so a missing item fails under its own label
    // instead of being dereferenced.
    for (const char* text : {"切り取り", "コピー", "削除", "複製", "分割", "左側に詰める", "長さを変更",
                             "オブジェクト名を変更", "中間点を追加", "エイリアスを作成"})
        EXPECT_TRUE(item(text) != nullptr && item(text)->enabled) << text;
    for (const char* text : {"貼り付け", "切り出し", "中間点を削除"})
        EXPECT_TRUE(item(text) != nullptr && !item(text)->enabled) << text;
    EXPECT_EQ(item("対象レイヤー範囲を調整"), nullptr) << "one object selected";
    EXPECT_EQ(item("音声を分離"), nullptr) << "a figure has no sound";

    // Within 8 pixels of the mid-point at 150 it can be deleted.
    rightClick(xOf(155), yOf(1));
    EXPECT_TRUE(item("中間点を削除")->enabled);
    rightClick(xOf(170), yOf(1));
    EXPECT_FALSE(item("中間点を削除")->enabled);

    // Ctrl never hits an object: with a selection it still opens the object menu, without the
    // clicked object's items.
    edit().selectObject(a, true);
    rightClick(xOf(320), yOf(1), kCtrl);
    EXPECT_FALSE(b->selected);
    ASSERT_NE(item("オブジェクト名を変更"), nullptr);
    EXPECT_FALSE(item("オブジェクト名を変更")->enabled);
    edit().clearSelectObject(true);
    edit().setFocusObject(nullptr);
    rightClick(xOf(320), yOf(1), kCtrl);
    EXPECT_EQ(texts().front(), "メディアオブジェクトを追加") << "nothing selected: the empty-place menu";
}

TEST_F(TimelineMenuTest, SplitAndMidPointsActAtTheClickOrAtTheCursor) {
    // The click is at frame 140 and the cursor at 120; option 0 uses the click and 1 the cursor. A
    // split starts the second part at that frame, so the first part ends one earlier, at 139 or
    // 119. A mid-point lies on the frame itself: a boundary of 40 or 20 from the start at 100.
    const struct {
        int32_t option;
        const char* choose;
        int32_t expected; // the new end of the first part, or the new mid-point's frame
    } cases[] = {{0, "分割", 139}, {1, "分割", 119}, {0, "中間点を追加", 140}, {1, "中間点を追加", 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choose) + (c.option ? " at the cursor" : " at the click"));
        // Each case starts from an empty project, so objects of the one before can't be counted.
        // The timeline is opened again for the new scene, and the zoom, which is stored in the
        // scene, has to be set again.
        edit().clearProject();
        open(900, 400);
        scene().displayZoom = 10000;
        edit().settings.addSectionSplitByCursorFrame = c.option;
        const std::shared_ptr<Edit::Object> a = figure(0, 100, 199);
        edit().setCursorFrame(120);
        timeline_->refreshAll();
        const std::size_t steps = scene().undoHistory.steps.size();
        rightClick(xOf(140), yOf(0), 0, c.choose);
        if (std::string(c.choose) == "分割") {
            ASSERT_EQ(scene().getLayer(0).objects.size(), 2u);
            EXPECT_EQ(scene().getLayer(0).objects.front()->end, c.expected);
        } else {
            ASSERT_EQ(a->boundaries.size(), 1u);
            EXPECT_EQ(a->start + a->boundaries.front(), c.expected);
        }
        EXPECT_EQ(scene().undoHistory.steps.size(), steps + 1);
    }
}

TEST_F(TimelineMenuTest, ThreeDroppedFilesGoOnThreeLayersAtTheSnappedFrame) {
    edit().settings.layerObjectMoveSnap = 1;
    // The end is inclusive, so an object ending at 203 leaves 204 as the first free frame. The
    // drop at 207 is three pixels away and is drawn to it.
    const std::shared_ptr<Edit::Object> mark = figure(0, 0, 203); // its end snaps the drop to 204
    timeline_->refreshAll();
    const std::vector<std::string> files{textFile("a.txt"), textFile("b.txt"), textFile("c.txt")};
    EXPECT_TRUE(drop(files, xOf(207), yOf(2), true)) << "a text file is accepted while dragged over";
    EXPECT_TRUE(area().savedValid) << "with a guide line";
    EXPECT_EQ(Window::ToolTips::text(), "レイヤーに追加");
    // Counted after the drag-over, which must add no objects or undo steps. The drop then fills
    // one layer per file, downwards from layer 2, and the last object gets the focus.
    const std::size_t steps = scene().undoHistory.steps.size();
    EXPECT_TRUE(drop(files, xOf(207), yOf(2)));
    for (int32_t layer : {2, 3, 4}) {
        ASSERT_EQ(scene().getLayer(layer).objects.size(), 1u) << layer;
        EXPECT_EQ(scene().getLayer(layer).objects.front()->start, 204);
        EXPECT_EQ(scene().getLayer(layer).objects.front()->effects.front()->name, std::string("テキスト"));
    }
    EXPECT_EQ(scene().undoHistory.steps.size(), steps + 3) << "one undo step per object";
    EXPECT_EQ(scene().focusObject, scene().getLayer(4).objects.front());
}

TEST_F(TimelineMenuTest, UnsupportedAndBrokenDropsStopAndKeepWhatWasMade) {
    // The tip is shared state and may still be showing, so it is hidden first; otherwise the check
    // below would not tell whether the drag-over raised it.
    Window::ToolTips::hide();
    const std::string unsupported = textFile("notes.xyz");
    EXPECT_FALSE(drop({unsupported}, xOf(10), yOf(0), true));
    EXPECT_FALSE(area().savedValid) << "no guide line for a file nothing reads";
    EXPECT_FALSE(Window::ToolTips::isShown());
    for (const std::string& refused :
         {textFile("noextension"), folder.path(), folder / "missing.txt", std::string(folder / "dir.png")}) {
        // The folder has to exist before it is dropped, so that it is refused for being a folder
        // although its name ends like an image's.
        if (refused.ends_with("dir.png"))
            std::filesystem::create_directory(refused);
        EXPECT_FALSE(drop({refused}, xOf(10), yOf(0), true)) << refused;
    }

    ::Test::LogCapture log;
    // Files are taken in order: the first becomes an object at frame 10 of layer 0, the second
    // stops the drop, and the third is not reached. The result is false although the first object
    // stays, and the one message box is read only after pumping.
    EXPECT_FALSE(drop({textFile("a.txt"), unsupported, textFile("c.txt")}, xOf(10), yOf(0)));
    pumpAll();
    EXPECT_EQ(objectsOnLayers(),
              (std::vector<std::tuple<int32_t, int32_t, std::string>>{{0, 10, "テキスト"}}));
    EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{"このファイルには対応していません"});

    // Past the last layer the drop stops the same way.
    edit().clearProject();
    open(900, 400);
    scene().displayZoom = 10000;
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(textFile(std::to_string(i) + "m.txt"));
    // The last layer is in use only from 500 to 599, so it still has room at frame 10. Dropping on
    // the third layer from the end therefore places three texts, and the fourth file has no layer
    // left.
    figure(Edit::Scene::kMaxLayerCount - 1, 500, 599);
    timeline_->refreshAll();
    timeline_->setDisplayPosition(Edit::Scene::kMaxLayerCount - 3, 0);
    // The row is worked out from where the timeline actually scrolled to, which need not be the
    // requested layer.
    const int32_t row = Edit::Scene::kMaxLayerCount - 3 - scene().displayLayer;
    ASSERT_GE(row, 0);
    // Drops the entries logged so far, so that the box of the first part is not counted again.
    log.entries.clear();
    EXPECT_FALSE(drop(many, xOf(10), yOf(row)));
    pumpAll();
    EXPECT_EQ(objectsOnLayers().size(), 4u) << "three dropped, and the one placed before";
    EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{"このファイルには対応していません"});
}

TEST_F(TimelineMenuTest, OneMovieDroppedOnAnEmptySceneAdaptsIt) {
    edit().settings.adjustSceneByDropFile = 1;
    const std::string movie = folder / "clip.avi";
    ::Test::writeMuxed(movie, "avi", {::Test::rawVideo(16, 8, 50)});
    EXPECT_TRUE(drop({movie, textFile("a.txt")}, xOf(0), yOf(0)));
    EXPECT_EQ(scene().videoWidth, 1920) << "two files leave the scene alone";
    // Only a single movie on an empty scene adapts it, so the objects of the first drop have to
    // go. The drop is at frame 0, so the new scene's zoom doesn't matter here.
    edit().clearProject();
    open(900, 400);
    EXPECT_TRUE(drop({movie}, xOf(0), yOf(0)));
    EXPECT_EQ(scene().videoWidth, 16);
    EXPECT_EQ(scene().videoHeight, 8);
    ASSERT_EQ(scene().getLayer(0).objects.size(), 1u);
    EXPECT_EQ(scene().getLayer(0).objects.front()->effects.front()->name,
              std::string(Effect::MovieLoad::kName));
}

TEST_F(TimelineMenuTest, AnObjectAliasInCapitalsIsInsertedWithItsObjects) {
    // Frames in an alias count from the place of the drop: 0 to 29 dropped at 100 becomes 100 to
    // 129, which is 30 frames. The capital extension must be recognised both while dragging and on
    // the drop.
    const std::string alias =
        textFile("Shape.OBJECT", "[Object]\r\nframe=0,29\r\n[Object.0]\r\neffect.name=図形\r\n");
    EXPECT_TRUE(drop({alias}, xOf(100), yOf(3), true));
    EXPECT_TRUE(drop({alias}, xOf(100), yOf(3)));
    ASSERT_EQ(scene().getLayer(3).objects.size(), 1u);
    EXPECT_EQ(scene().getLayer(3).objects.front()->start, 100);
    EXPECT_EQ(scene().getLayer(3).objects.front()->end, 129);
}

} // namespace TimelineMenuTests
