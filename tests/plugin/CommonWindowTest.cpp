// A general plug-in's window without X11 (SDL's offscreen driver): the tool window shows its title
// header over an empty area, and says so once in the log.

#include "plugin/ModuleService.h"
#include "plugin/common/CommonPluginService.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/plugin/GeneralPluginKit.h"
#include "tests/window/MainWindowKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace Test {
namespace {

// The members are optionals so that each test decides when the log capture, the module service and
// the plug-in service come to life, and TearDown decides when they go.
class CommonWindowTest : public MainWindowKit {
protected:
    void SetUp() override { setUpWindowWithRouter(); }
    // Releases in the reverse of the order the test fills them, and before the base class tears
    // down. Left to the destructors, the plug-in service would outlive the base's TearDown.
    void TearDown() override {
        pluginService.reset();
        trust.reset();
        log.reset();
        MainWindowKit::TearDown();
    }

    std::optional<ThreadLogCapture> log;
    std::optional<Plugin::ModuleService> trust;
    std::optional<System::Singleton<Plugin::CommonPluginService>::Holder> pluginService;
};

TEST_F(CommonWindowTest, WithoutX11TheWindowIsAnEmptyAreaUnderItsTitle) {
    // Capturing starts before the plug-in service exists, so messages written while the plug-in
    // loads are counted below too.
    log.emplace();
    trust.emplace(System::FileName("%AppData%").str() + "/module.ini",
                  [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
    pluginService.emplace(kGeneralPlugins + "/window");
    const auto& windows = Plugin::CommonPluginService::Get()->getWindowList();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(windows[0].client);
    Plugin::CommonWindowClient& window = *windows[0].client;
    EXPECT_EQ(window.header.title, "無効ウィンドウ");
    EXPECT_FALSE(window.windowUsable());

    service().toggleClientWindow(window);
    pumpAll();
    EXPECT_FALSE(window.isHidden());
    const Window::Rect area = window.hosting.visibleRect;
    ASSERT_GT(area.width, 8);
    ASSERT_GT(area.height, 8);
    // No colour is fixed here: the pixel two in from the area's top left is the reference. The
    // centre and the far corner must equal it, the header must differ. The checks for more than 8
    // keep the three samples apart and inside the area.
    const uint32_t empty = surfacePixel(sdlWindow(), area.x + 2, area.y + 2);
    EXPECT_EQ(surfacePixel(sdlWindow(), area.x + area.width / 2, area.y + area.height / 2), empty);
    EXPECT_EQ(surfacePixel(sdlWindow(), area.x + area.width - 3, area.y + area.height - 3), empty);
    EXPECT_NE(surfacePixel(sdlWindow(), area.x + 2, window.header.visibleRect.y + 2), empty);

    const auto entries = log->entries();
    // Exactly one, counted after loading and showing, so neither step may repeat the message.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.text.find("plugin windows need X11") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.text.find("refused") != std::string::npos; }),
              0);
}

} // namespace
} // namespace Test
