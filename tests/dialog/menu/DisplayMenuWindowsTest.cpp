// The Display menu over the real preview windows, render workers and player (SDL's offscreen driver),
// reached through the program's access: the view switches log their lines and change the render
// worker's values, the level meter item switches both previews' meters, the zoom items set the
// preview's zoom, and Space plays and stops the preview it targets.

#include "tests/component/preview/PreviewWindowKit.h"

#include "core/app/RenderTaskType.h"
#include "core/app/Singleton.h"
#include "dialog/menu/MainMenus.h"
#include "dialog/menu/ProgramDisplayAccess.h"
#include "render/RenderVideoWorker.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Tests reach an item by its label in menu 2 and send its id through the bar, so the path from the
// menu to the windows is the one a click takes. What the item did is then read from the window,
// the player or the worker itself.
class DisplayMenuWindows : public PreviewKit::PreviewWindowTest {
protected:
    void SetUp() override {
        PreviewWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before menus are built over a window that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        shortcuts_.emplace();
        // Set before build(), which makes the zoom items from this list: 0 becomes "WindowSize",
        // the other numbers "50%" and "100%".
        Setting::SettingService::Get()->system.config.getValue("PreviewZoom").text = "0,50,100";
        menus_.emplace(service(), edit(), *Undo::UndoService::Get(), nullptr, nullptr, &access_);
        menus_->build();
    }
    void TearDown() override {
        // The reverse of SetUp: the menus go while the shortcut table, the bar and the services
        // still stand.
        menus_.reset();
        shortcuts_.reset();
        PreviewWindowTest::TearDown();
    }
    void chooseItem(std::string_view label) {
        Window::MenuItem* item = findLabel(*service().getMenu(2).menu(), label);
        // ASSERT leaves only this helper; the calling test carries on with the failure recorded.
        ASSERT_NE(item, nullptr) << label;
        service().menuCommand(item->id);
    }
    bool checked(std::string_view label) {
        // The check marks are brought up to date as a menu opens, so the flag would be that of an
        // earlier opening without this call. A label that isn't found reads as unchecked.
        service().initMenuPopup();
        const Window::MenuItem* item = findLabel(*service().getMenu(2).menu(), label);
        return item != nullptr && item->checked;
    }

    Menu::ProgramDisplayAccess access_;
    std::optional<System::Singleton<Window::Shortcut>::Holder> shortcuts_;
    std::optional<Menu::MainMenus> menus_;
};

TEST_F(DisplayMenuWindows, ViewSwitchesLogAndChangeTheRenderWorker) {
    using Worker = Render::RenderVideoWorker;
    struct Case {
        const char* item;
        // A pointer to member lets one loop read a different field of the same worker for each
        // item.
        int32_t Worker::*value;
        const char* place;
        const char* format; // with the new value
    };
    const Case cases[] = {
        {"グリッド(XY軸)の表示", &Worker::gridXY, "Edit::EditCommand::setGridXY", "set xy grid enable=%d"},
        {"グリッド(カメラ制御)の表示", &Worker::cameraGrid, "Edit::EditCommand::setCameraGrid",
         "set camera grid enable=%d"},
        {"編集視点(カメラ制御)表示", &Worker::cameraFreeView, "Edit::EditCommand::setCameraFreeView",
         "set camera free view enable=%d"},
        {"クリッピングオブジェクトの視覚化", &Worker::visibleClippingObject,
         "Edit::EditCommand::setVisibleClippingObjectView", "set visible clipping object enable=%d"},
    };
    Worker& worker = Render::RenderService::Get()->video();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.item);
        // Two rounds cover both directions: a start of 0 gives 1, then 0 again.
        for (int round = 0; round < 2; ++round) {
            const int32_t before = worker.*test.value;
            // Taken before the choice, so that only lines written by this choice are searched.
            const size_t from = logSize();
            chooseItem(test.item);
            const int32_t now = worker.*test.value;
            EXPECT_EQ(now, before != 0 ? 0 : 1);
            EXPECT_EQ(checked(test.item), now != 0);
            char text[64];
            std::snprintf(text, sizeof text, test.format, now);
            bool logged = false;
            for (const auto& line : logFrom(from))
                logged = logged || (line.place == test.place && line.text == text);
            EXPECT_TRUE(logged) << text;
        }
    }
}

TEST_F(DisplayMenuWindows, LevelMeterItemSwitchesBothMeters) {
    Render::MoviePlayer& p = player();
    p.setVisibleLevelMeter(1);
    // The two meters start apart on purpose. The check mark follows the main one, and the first
    // choice must set both to 0; flipping each by itself would turn the scene meter on.
    p.setVisibleLevelMeterScene(0);
    EXPECT_TRUE(checked("音量レベルメーターの表示"));
    chooseItem("音量レベルメーターの表示");
    EXPECT_EQ(p.getVisibleLevelMeter(), 0);
    EXPECT_EQ(p.getVisibleLevelMeterScene(), 0);
    EXPECT_FALSE(window().meterShown());
    EXPECT_FALSE(checked("音量レベルメーターの表示"));
    chooseItem("音量レベルメーターの表示");
    EXPECT_EQ(p.getVisibleLevelMeter(), 1);
    EXPECT_EQ(p.getVisibleLevelMeterScene(), 1);
}

TEST_F(DisplayMenuWindows, ZoomItemsSetThePreviewsZoom) {
    chooseItem("50%");
    EXPECT_EQ(window().displayZoom, 50);
    // One step out takes nine tenths: 50 becomes 45.
    chooseItem("ズームアウト");
    EXPECT_EQ(window().displayZoom, 45);
    chooseItem("WindowSize");
    EXPECT_EQ(window().displayZoom, 0);
    // From the fitted zoom.
    const int32_t fit = window().previewControl().getFitZoom();
    chooseItem("ズームイン");
    // The fitting zoom depends on the window's size, so the expected value comes from the same
    // step function.
    EXPECT_EQ(window().displayZoom, Menu::stepPreviewZoom(0, fit, true));
}

TEST_F(DisplayMenuWindows, SpacePlaysAndStopsTheShownPreview) {
    services().addImage(0);
    settle();
    // With the scene preview hidden, Space falls to the main preview.
    scenePreview().setVisible(false);
    service().updateWindowLayout();
    pumpAll();
    ASSERT_TRUE(Window::Shortcut::Get()->execute(0x20, 0));
    EXPECT_TRUE(player().isPlaying(Render::Playback));
    ASSERT_TRUE(Window::Shortcut::Get()->execute(0x20, 0));
    EXPECT_FALSE(player().isPlaying());
}

} // namespace
