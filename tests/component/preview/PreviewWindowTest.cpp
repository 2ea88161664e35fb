// The edit preview window as start-up makes it, over the real render workers and player: the frame at
// the cursor and when it is asked for, playback and the level meter's single frames, the wheel, the
// anchors under a right click, the grid, the menus and their dialogs, the copies and the drops.

#include "tests/component/preview/PreviewWindowKit.h"

#include "component/player/LevelMeterControl.h"
#include "component/preview/PreviewDrop.h"
#include "core/app/SettingService.h"
#include "core/thread/MainThread.h"
#include "edit/ObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "platform/Clipboard.h"
#include "platform/KeyMap.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"

#include <cstring>
#include <fstream>
#include <future>

namespace {

using Platform::InputEventType;
using PreviewKit::PreviewWindowTest;

// The video area's bitmap pixel as 0xRRGGBB.
uint32_t bitmapPixel(Component::PreviewControl& preview, int32_t x, int32_t y) {
    // Reads the surface's memory directly, so pending cairo drawing has to be flushed first. Rows
    // are stepped by the stride, which may exceed four bytes per pixel times the width, and the
    // mask drops the top byte so that only the colour is compared.
    cairo_surface_t* surface = preview.getBitmap();
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
    uint32_t value = 0;
    std::memcpy(&value, row + x * 4, 4);
    return value & 0xFFFFFF;
}

// A line whose two ends share the same x is vertical; with `vertical` false, the other two-point
// guides are counted instead.
size_t guideCount(const Anchor::AnchorControl& control, bool vertical) {
    size_t count = 0;
    for (const Anchor::AnchorItem& item : control.getAnchorList())
        if (item.kind == Anchor::AnchorItem::Guide && item.points.size() == 2 &&
            (item.points[0][0] == item.points[1][0]) == vertical)
            ++count;
    return count;
}

TEST_F(PreviewWindowTest, ShowsTheFrameAtTheCursorAndFollowsIt) {
    services().addImage(0);
    // Taken before the notification, so that waitShown waits for a frame shown after it and not
    // for one already there.
    const uint64_t shown = window().statistics().framesShown;
    events().objectChange.notify(nullptr);
    ASSERT_TRUE(waitShown(shown));
    Component::PreviewControl& preview = window().previewControl();
    ASSERT_TRUE(preview.hasBitmap());
    EXPECT_EQ(preview.bitmapWidth(), PreviewKit::kSceneWidth);
    EXPECT_EQ(preview.bitmapHeight(), PreviewKit::kSceneHeight);
    // Two opposite corners, a point near the centre and an arbitrary one: a shifted, flipped or
    // scaled picture would miss the pattern at some of them.
    for (auto [x, y] : {std::pair{0, 0}, {319, 180}, {639, 359}, {17, 301}})
        EXPECT_EQ(bitmapPixel(preview, x, y), PreviewKit::patternAt(x, y)) << x << "," << y;

    edit().setCursorFrame(5);
    ASSERT_TRUE(pumpUntil([&] { return window().statistics().lastRenderedFrame == 5; }));
    // The object's anchors came with the frame.
    const std::shared_ptr<Edit::Object> object = scene().getLayer(0).objects.front();
    // Flushes the workers and pumps the main thread, so the anchors are looked up once the work
    // queued for the frame is done.
    settle();
    EXPECT_NE(PreviewKit::objectAnchor(preview.video, *object), nullptr);
}

// The cursor and both events each ask a visible window for a frame. While it is hidden they must
// leave the request count alone, and showing it makes one request for the current cursor, which
// covers everything missed.
TEST_F(PreviewWindowTest, AHiddenWindowRequestsNothingUntilItIsShown) {
    services().addImage(0);
    window().setVisible(false);
    const uint64_t requests = window().statistics().videoRequests;
    edit().setCursorFrame(3);
    events().objectChange.notify(nullptr);
    events().focusObject.notify(nullptr);
    EXPECT_EQ(window().statistics().videoRequests, requests);

    // The frame count is read before the window is shown, because the request goes out inside
    // setVisible.
    const uint64_t shown = window().statistics().framesShown;
    window().setVisible(true);
    EXPECT_EQ(window().statistics().videoRequests, requests + 1);
    ASSERT_TRUE(waitShown(shown));
    EXPECT_EQ(window().statistics().lastRenderedFrame, 3);
}

// A request that a newer one overtakes in the queue must be dropped without being rendered.
TEST_F(PreviewWindowTest, QuickCursorMovesRenderOnlyTheLastFrame) {
    services().addImage(0);
    // Lets frames from start-up finish first, otherwise they would be counted on top of the
    // baseline taken next.
    settle();
    const uint64_t rendered = window().statistics().framesRendered;
    // The frame thread is busy while the cursor moves twice.
    std::promise<void> release;
    // A shared_future can be copied, and so can the lambda that captures it; a plain future would
    // make the task move-only.
    std::shared_future<void> go = release.get_future().share();
    // Holds the frame thread until release is set, so both cursor moves are certain to be queued
    // before either can render. Without it the first frame might already be done when the second
    // move comes.
    services().worker->frameThread().postTask(77, [go] { go.wait(); });
    edit().setCursorFrame(4);
    edit().setCursorFrame(9);
    release.set_value();
    settle();
    ASSERT_TRUE(pumpUntil([&] { return window().statistics().framesRendered > rendered; }));
    // The wait above ends at the first new frame. Settling once more gives a surplus render the
    // chance to show up before the exact count is checked.
    settle();
    EXPECT_EQ(window().statistics().framesRendered, rendered + 1);
    EXPECT_EQ(window().statistics().lastRenderedFrame, 9);
}

TEST_F(PreviewWindowTest, PlaybackIgnoresTheCursorAndShowsThePlayersFrames) {
    services().addImage(0);
    settle();
    player().play(Render::Playback, false);
    ASSERT_TRUE(scene().playing);
    const uint64_t requests = window().statistics().videoRequests;
    // The events are raised directly, without moving the cursor, so the request count shows only
    // how the window reacts to them during playback.
    events().cursorFrame.notify(7);
    events().focusObject.notify(nullptr);
    events().currentSection.notify(1);
    EXPECT_EQ(window().statistics().videoRequests, requests);
    const uint64_t shown = window().statistics().framesShown;
    // Waits for three further frames, which must come from the player since the window made no
    // request of its own.
    ASSERT_TRUE(waitShown(shown + 2));
    // No anchors while playing.
    EXPECT_TRUE(window().previewControl().video.getAnchorList().empty());
    player().stop(false);
    // The stop resets the meter.
    for (float level : window().levelMeter().levels.left)
        EXPECT_EQ(level, Render::MoviePlayer::kFloorDb);
}

// With the option on, a cursor move asks for the picture but not for the sound, and the meter
// stays at its floor.
TEST_F(PreviewWindowTest, LevelMeterOnlyPlaybackAsksNoSoundForSingleFrames) {
    player().setLevelMeterOnlyPlayback(1);
    const uint64_t audio = window().statistics().audioRequests;
    edit().setCursorFrame(2);
    settle();
    EXPECT_EQ(window().statistics().audioRequests, audio);
    for (float level : window().levelMeter().levels.right)
        EXPECT_EQ(level, Render::MoviePlayer::kFloorDb);
    // Turning the option off in the menu asks for the frame again, with its sound.
    choose("再生中のみ音量レベルメーターを反映");
    // The menu is answered and its command run inside this call, so the option and the request
    // count can be checked straight after it.
    window().procContextMenu(10, 10);
    EXPECT_EQ(player().getLevelMeterOnlyPlayback(), 0);
    EXPECT_EQ(window().statistics().audioRequests, audio + 1);
}

// A display zoom of 0 means the picture is fitted. Ctrl with the wheel replaces it with a fixed
// zoom in either direction and leaves the cursor where it is.
TEST_F(PreviewWindowTest, CtrlWheelZoomsAndThePlainWheelStepsFrames) {
    struct Case {
        const char* name;
        uint16_t keys;
        int32_t delta;
        int32_t cursor;
        bool zoomed;
    };
    const Case cases[] = {
        {"wheel up steps back", 0, 120, 9, false},
        {"wheel down steps on", 0, -120, 11, false},
        {"ctrl up zooms in", Platform::ModControl, 120, 10, true},
        {"ctrl down zooms out", Platform::ModControl, -120, 10, true},
    };
    services().addImage(0);
    edit().setCursorFrame(10);
    ASSERT_TRUE(pumpUntil([&] { return window().previewControl().hasBitmap(); }));
    const Component::PreviewControl& preview = window().previewControl();
    // The middle of the video area, so that the event reaches the picture whatever size the window
    // layout gave it.
    const int32_t x = preview.fullRect.x + preview.fullRect.width / 2;
    const int32_t y = preview.fullRect.y + preview.fullRect.height / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from frame 10 and the fitted picture, since the previous one
        // changed either the cursor or the zoom.
        edit().setCursorFrame(10);
        window().displayZoom = 0;
        pointerEvent(hwnd(), InputEventType::MouseWheel, x, y, c.keys, c.delta, Platform::MouseButton::None);
        EXPECT_EQ(scene().cursorFrame, c.cursor);
        EXPECT_EQ(window().displayZoom != 0, c.zoomed);
    }
}

TEST_F(PreviewWindowTest, ARightClickOnAnAnchorSelectsItsObjectButNotWithCtrl) {
    const std::shared_ptr<Edit::Object> object = services().addImage(0);
    events().objectChange.notify(nullptr);
    ASSERT_TRUE(
        pumpUntil([&] { return PreviewKit::objectAnchor(window().previewControl().video, *object); }));
    const Anchor::AnchorItem* anchor = PreviewKit::objectAnchor(window().previewControl().video, *object);
    const Component::PreviewVideoControl& video = window().previewControl().video;
    // The anchor's centre is relative to the visible rectangle, so its corner is added to get
    // window coordinates. They are worked out once, before any further event is pumped.
    const auto x = static_cast<int32_t>(video.visibleRect.x + anchor->centre[0]);
    const auto y = static_cast<int32_t>(video.visibleRect.y + anchor->centre[1]);
    // The selection lasts while the menu is open (a plain click's selection ends with the click).
    size_t selectedInMenu = 0;
    bool objectItems = false;
    // The checks have to run in the callback, as the selection is only there while the menu is
    // open. Returning 0 closes it without a command.
    answerMenus([&](Window::MenuHandle& menu) {
        selectedInMenu = scene().selection.objects.size();
        objectItems = findLabel(menu, "中間点を追加") != nullptr;
        // With Ctrl the selection is empty, and front() must not be called on it.
        if (selectedInMenu == 1) {
            EXPECT_EQ(scene().selection.objects.front(), object);
        }
        return 0;
    });
    // Both clicks open one menu each. With Ctrl the anchor is passed over, so nothing is selected
    // and the object items are missing; without it the object is selected and they appear.
    for (const uint16_t keys : {uint16_t(Platform::ModControl), uint16_t(0)}) {
        SCOPED_TRACE(keys);
        const int menus = shownMenus;
        pointerEvent(hwnd(), InputEventType::MouseDown, x, y, keys, 0, Platform::MouseButton::Right);
        pointerEvent(hwnd(), InputEventType::MouseUp, x, y, keys, 0, Platform::MouseButton::Right);
        pumpAll();
        EXPECT_EQ(shownMenus, menus + 1);
        EXPECT_EQ(selectedInMenu, keys != 0 ? 0u : 1u);
        EXPECT_EQ(objectItems, keys == 0);
    }
}

TEST_F(PreviewWindowTest, TheGridDrawsItsLinesAndGuidesOverTheFrame) {
    services().addImage(0);
    scene().gridX = {10, -10};
    scene().gridY = {20};
    services().worker->gridXY = 1;
    // Half the height is 180 px, so a step of 100 fits once on each side of the centre: 3
    // horizontal lines plus one guide. A step of 7 px is too narrow to draw, which leaves only the
    // two vertical guides or the one horizontal guide.
    struct Case {
        int32_t width, height;
        size_t vertical, horizontal;
    };
    // 640 x 360: lines every 100 px from the centre (3 each side) and the guides.
    for (const Case c : {Case{100, 100, 7 + 2, 3 + 1}, Case{7, 100, 2, 3 + 1}, Case{7, 7, 2, 1}}) {
        SCOPED_TRACE(c.width);
        scene().gridWidth = c.width;
        scene().gridHeight = c.height;
        const uint64_t shown = window().statistics().framesShown;
        // The grid values are written straight into the scene, so the window has to be told before
        // it asks for a frame with the new lines.
        events().objectChange.notify(nullptr);
        ASSERT_TRUE(waitShown(shown));
        settle();
        EXPECT_EQ(guideCount(window().previewControl().video, true), c.vertical);
        EXPECT_EQ(guideCount(window().previewControl().video, false), c.horizontal);
    }
    // With the switch off the guides must go as well as the lines, although the scene still holds
    // both.
    services().worker->gridXY = 0;
    events().objectChange.notify(nullptr);
    settle();
    EXPECT_EQ(guideCount(window().previewControl().video, true), 0u);
}

TEST_F(PreviewWindowTest, TheMenuOffersTheObjectItemsOrPasteAndShowsTheSwitches) {
    const std::shared_ptr<Edit::Object> object = services().addImage(0);
    Window::MenuHandle* shown = nullptr;
    std::vector<std::pair<std::string, bool>> seen;
    // Opens the menu and notes for each label whether its item is enabled. A missing item is noted
    // as disabled, so `false` in `seen` covers both.
    const auto look = [&](std::initializer_list<const char*> labels) {
        seen.clear();
        answerMenus([&, labels](Window::MenuHandle& menu) {
            shown = &menu;
            for (const char* label : labels) {
                const Window::MenuItem* item = findLabel(menu, label);
                seen.emplace_back(label, item != nullptr && item->enabled);
            }
            return 0;
        });
        // The menu has to open before look returns: copying an initializer_list does not copy its
        // elements, and the array behind it lives only as long as the caller's expression.
        window().procContextMenu(5, 5);
    };
    // Nothing selected: paste, greyed while the object clipboard is empty.
    look({"貼り付け", "中間点を追加", "クリップボードにイメージをコピー"});
    EXPECT_EQ(seen[0], (std::pair<std::string, bool>{"貼り付け", false}));
    EXPECT_EQ(seen[1].second, false);
    EXPECT_TRUE(seen[2].second);

    // A selected object at a cursor inside its one section: a mid-point can be added, none deleted.
    scene().selection.addObject(object, scene());
    scene().cursorFrame = 40;
    look({"中間点を追加", "中間点を削除"});
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(seen[1].second);

    // The switches show the render worker's values, and a choice stores them.
    services().worker->gridXY = 0;
    // The value was set to 0 just before, so one choice of this item must switch it to 1. The
    // switches chosen after it go the other way, from on to off.
    choose("グリッド(XY軸)の表示");
    window().procContextMenu(5, 5);
    EXPECT_EQ(services().worker->gridXY, 1);
    choose("音量レベルメーターの表示(プレビュー)");
    window().procContextMenu(5, 5);
    EXPECT_EQ(player().getVisibleLevelMeter(), 0);
    EXPECT_FALSE(window().levelMeter().visible);
    EXPECT_EQ(window().previewControl().w, 0);
    choose("ショートカットキー操作の再生はシーン再生を優先");
    window().procContextMenu(5, 5);
    EXPECT_EQ(window().shortcutScenePlaybackPriority, 0);
    // Opens the menu once more without choosing anything, to see that its check marks are made
    // from the values just stored.
    answerMenus([&](Window::MenuHandle& menu) {
        EXPECT_TRUE(findLabel(menu, "グリッド(XY軸)の表示")->checked);
        EXPECT_FALSE(findLabel(menu, "音量レベルメーターの表示(プレビュー)")->checked);
        EXPECT_FALSE(findLabel(menu, "ショートカットキー操作の再生はシーン再生を優先")->checked);
        return 0;
    });
    window().procContextMenu(5, 5);
}

// The prompts are replaceable functions: returning true plays the part of OK and false that of
// Cancel, so no real dialog has to be worked. TearDown empties them again for the next test.
TEST_F(PreviewWindowTest, TheOptionDialogsStoreTheirValuesOnOkOnly) {
    Component::PreviewEditComponent::prompts.cameraGridDialog = [](Component::CameraGridValues& values) {
        // The dialog must start from the scene's present step, which is set to 200 below before it
        // opens.
        EXPECT_EQ(values.step, 200.0f);
        values.step = 50.0f;
        values.range = 2000.0f;
        return true;
    };
    Component::PreviewEditComponent::prompts.levelMeterDialog = [](Component::LevelMeterThresholds& values) {
        values.red = -6;
        values.yellow = -70;
        return true;
    };
    scene().gridStep = 200.0f;
    window().showCameraGridDialog();
    EXPECT_EQ(scene().gridStep, 50.0f);
    EXPECT_EQ(scene().gridRange, 2000.0f);
    // OK writes the camera grid to the settings as well as to the current scene.
    EXPECT_EQ(Setting::SettingService::Get()->gridStep, 50.0f);
    EXPECT_EQ(Setting::SettingService::Get()->gridRange, 2000.0f);
    window().showLevelMeterDialog();
    EXPECT_EQ(player().getLevelMeterThresholdRed(), -6);
    // The -70 given by the dialog is held at the lower limit of -60, while the red threshold of -6
    // is within range and is stored unchanged.
    EXPECT_EQ(player().getLevelMeterThresholdYellow(), -60);

    // Cancel changes nothing; so does an uninstalled dialog.
    Component::PreviewEditComponent::prompts.cameraGridDialog = [](Component::CameraGridValues& values) {
        // Changed although the dialog is then cancelled: the step must still be 50 at the end,
        // which shows that the edit was made on a copy.
        values.step = 9.0f;
        return false;
    };
    window().showCameraGridDialog();
    Component::PreviewEditComponent::prompts = {};
    // With no dialog installed the call must return without touching the thresholds.
    window().showLevelMeterDialog();
    EXPECT_EQ(scene().gridStep, 50.0f);
    EXPECT_EQ(player().getLevelMeterThresholdRed(), -6);
}

TEST_F(PreviewWindowTest, CopiesTheFrameIn24And32Bits) {
    services().addImage(0);
    for (const auto& [label, bits] : {std::pair{"クリップボードにイメージをコピー", 24},
                                      {"クリップボードにイメージをコピー(背景透過)", 32}}) {
        SCOPED_TRACE(label);
        choose(label);
        window().procContextMenu(5, 5);
        std::vector<uint8_t> bitmap;
        // The bytes are those of a BITMAPINFOHEADER, 40 bytes long: the width starts at byte 4 in
        // little-endian order, 0x0280 = 640, and the bits per pixel at byte 14. Checking the depth
        // inside the wait matters on the second pass, when the clipboard may still hold the 24-bit
        // copy.
        ASSERT_TRUE(pumpUntil([&] {
            return System::Clipboard::getImage(bitmap) && bitmap.size() > 40 && bitmap[4] == 0x80 &&
                   bitmap[5] == 0x02 && bitmap[14] == bits;
        }));
    }
}

class PreviewDropTest : public PreviewWindowTest {
protected:
    // Files of the same name are overwritten. The stream is a temporary and closes at the end of
    // its statement, so the content is written out before the path is handed back.
    std::string writeFile(const std::string& name, const std::string& content) {
        const std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) / "preview-drop" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // Calls the window's drop handler directly with a made-up record, without a drag; the result
    // is the handler's own answer.
    bool drop(std::vector<std::string> files) {
        Window::DropRecord record;
        record.files = std::move(files);
        return window().procDrop(0, 0, record);
    }
    size_t objectsOn(int32_t layer) { return scene().getLayer(layer).objects.size(); }
};

TEST_F(PreviewDropTest, TextFilesLandOnConsecutiveFreeLayersAtTheCursor) {
    services().addImage(1);
    scene().cursorFrame = 10;
    const std::string a = writeFile("a.txt", "one"), b = writeFile("b.txt", "two");
    EXPECT_TRUE(drop({a, b}));
    // Layer 0 is the first free one at frame 10; the second file goes one layer down, after the image
    // there.
    ASSERT_EQ(objectsOn(0), 1u);
    EXPECT_EQ(objectsOn(1), 2u);
    // The dropped object begins at the cursor frame, not at the start of the scene.
    EXPECT_EQ(scene().getLayer(0).objects.front()->start, 10);
}

TEST_F(PreviewDropTest, BadDropsStopWithAnErrorAndKeepWhatWasPlaced) {
    // Marks where this test's log lines begin, so that messages from start-up are not counted at
    // the end.
    const size_t logStart = logSize();
    const std::string text = writeFile("t.txt", "x");
    const std::string odd = writeFile("data.unknownext", "x");
    const std::string bare = writeFile("noextension", "x");
    const std::string broken = writeFile("broken.tvp2", "not a project");
    const std::string language = writeFile("lang.tvl2", "[x]");
    EXPECT_FALSE(drop({}));
    EXPECT_FALSE(drop({bare}));
    // The files are taken in order: the text is placed first, then the unknown type ends the drop.
    // The answer is false, yet the object already placed stays.
    EXPECT_FALSE(drop({text, odd}));
    EXPECT_EQ(objectsOn(0), 1u);
    // A language file is accepted only alone, so with a companion nothing is placed, not even the
    // text file behind it.
    EXPECT_FALSE(drop({language, text}));
    // Places the drop near the bottom: layers 9990 to 9999 take one file each, and the eleventh
    // has no layer left.
    scene().displayLayer = 9990;
    scene().cursorFrame = 0;
    // A thousand files from layer 9990: the ten that fit above the last layer stay.
    std::vector<std::string> many(1000, text);
    EXPECT_FALSE(drop(many));
    EXPECT_EQ(objectsOn(9990), 1u);
    EXPECT_EQ(objectsOn(9999), 1u);
    EXPECT_EQ(scene().lastLayer, 9999);
    // The first file a project: only its load's answer counts (here the save question of the modified
    // project, which no box answers), and no file becomes an object.
    const size_t onFirst = objectsOn(0);
    EXPECT_FALSE(drop({broken, text}));
    // The same scene must still be current, which shows that the failed load did not replace the
    // project.
    EXPECT_EQ(edit().getCurrentScene().get(), &scene());
    EXPECT_EQ(objectsOn(0), onFirst);
    EXPECT_EQ(scene().lastLayer, 9999);
    pumpAll();
    // Three refused drops and the one that ran out of layers make four messages. The check is a
    // lower bound, so further messages of the same kind do not fail it.
    size_t unsupported = 0;
    for (const auto& entry : logFrom(logStart))
        unsupported += entry.text.find("このファイルには対応していません") != std::string::npos;
    EXPECT_GE(unsupported, 4u) << "three files nothing reads, and the file past the last layer";
}

} // namespace

namespace {

// Loading replaces the project while both preview windows are alive and visible, and they have to
// follow without a warning or an error in the log.
TEST_F(PreviewWindowTest, AProjectOpensUnderBothWindows) {
    scenePreview().setVisible(true);
    const size_t logStart = logSize();
    EXPECT_TRUE(edit().loadProject(TAVRIN2_TEST_DAMAGED_DIR "/good.tvp2", false, true, false));
    for (const auto& entry : logFrom(logStart))
        if (entry.level == "ERROR" || entry.level == "WARN")
            ADD_FAILURE() << entry.place << ": " << entry.text;
    // Lets the frames queued by the load render and arrive while the windows still exist, before
    // TearDown removes them.
    settle();
}

} // namespace
