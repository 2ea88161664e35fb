// A general plug-in's own X window as a tool window, on a private X server: docked below the title
// header, never mapped while hidden, floating and docked again with the same window, the "設定" item
// only with a config entry, and refused window ids.

#include "plugin/ModuleService.h"
#include "plugin/common/CommonPluginService.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/plugin/GeneralPluginKit.h"
#include "tests/window/MainWindowX11Kit.h"
#include "window/dock/WindowFloating.h"
#include "window/popup/Menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace Test {
namespace {

void* configWindow = nullptr;
void* configModule = nullptr;
int configCalls = 0;

void recordConfig(void* window, void* module) {
    configWindow = window;
    configModule = module;
    ++configCalls;
}

class CommonWindowX11Test : public MainWindowX11Kit {
protected:
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        pluginService.reset();
        library.reset();
        trust.reset();
        log.reset();
        MainWindowX11Kit::TearDown();
    }

    // The plug-in folder `form` loaded as the program does once its main window is up.
    void load(const std::string& form) {
        log.emplace();
        trust.emplace(System::FileName("%AppData%").str() + "/module.ini",
                      [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
        pluginService.emplace(kGeneralPlugins + "/" + form);
        library.emplace(kGeneralPlugins + "/" + form + "/" + form + ".tvx2");
        ASSERT_TRUE(library->loaded());
        pluginWindow = library->get<uint64_t (*)()>("TestWindow")();
        colour = library->get<uint32_t (*)()>("TestWindowColour")();
        ASSERT_NE(pluginWindow, 0u);
        library->get<void (*)(void*, void*, void (*)(void*, void*))>("TestSetHooks")(nullptr, nullptr,
                                                                                     recordConfig);
        configCalls = 0;
    }

    Plugin::CommonPluginService& plugins() { return *Plugin::CommonPluginService::Get(); }
    Plugin::CommonWindowClient& client(const std::string& name = "テストウィンドウ") {
        for (const auto& entry : plugins().getWindowList())
            if (entry.name == name && entry.client)
                return *entry.client;
        ADD_FAILURE() << "no client " << name;
        throw std::runtime_error("no client");
    }
    void show(Plugin::CommonWindowClient& window) {
        service().toggleClientWindow(window);
        EXPECT_TRUE(settle());
    }
    // The pixel of the main window's client area (its top-level's pixels and children).
    uint32_t pixel(int32_t x, int32_t y) { return XTest::windowPixel(xid(hwnd()), x, y); }
    int warnings(const std::string& text) {
        const auto entries = log->entries();
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.level == "WARN" && entry.text.find(text) != std::string::npos;
        }));
    }
    // The labels of the menu the window's right click opens; the item `choose` is chosen.
    std::vector<std::string> contextMenu(Plugin::CommonWindowClient& window, const std::string& choose = "") {
        std::vector<std::string> labels;
        Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
            int32_t chosen = 0;
            for (const Window::MenuItem& item : menu.items()) {
                labels.emplace_back(item.label());
                if (!choose.empty() && item.label() == choose)
                    chosen = item.id;
            }
            return chosen;
        };
        window.procContextMenu(0, 0);
        Window::PopupMenu::track = nullptr;
        return labels;
    }
    static bool has(const std::vector<std::string>& labels, const std::string& text) {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    static bool hasConfigItem(const Window::MenuHandle& menu) {
        return std::any_of(menu.items().begin(), menu.items().end(),
                           [](const Window::MenuItem& item) { return item.label() == "設定"; });
    }

    std::optional<ThreadLogCapture> log;
    std::optional<Plugin::ModuleService> trust;
    std::optional<System::Singleton<Plugin::CommonPluginService>::Holder> pluginService;
    std::optional<PluginLibrary> library;
    uint64_t pluginWindow = 0;
    uint32_t colour = 0;
};

// Hidden (its default), the window stays unmapped however long the editor runs; shown, it is a child
// of the main window filling the area below the header; hidden again, it is unmapped.
TEST_F(CommonWindowX11Test, DocksBelowTheHeaderAndMapsOnlyWhileShown) {
    load("sample");
    Plugin::CommonWindowClient& window = client();
    EXPECT_EQ(XTest::parentOf(pluginWindow), xid(hwnd()));
    service().updateWindowLayout();
    EXPECT_TRUE(settle());
    EXPECT_TRUE(window.isHidden());
    EXPECT_FALSE(XTest::viewable(pluginWindow));
    EXPECT_FALSE(window.hosting.shown);

    show(window);
    ASSERT_TRUE(pumpUntil([&] { return XTest::viewable(pluginWindow); }));
    const Window::Rect area = window.hosting.visibleRect;
    const Window::Rect header = window.header.visibleRect;
    ASSERT_GT(area.height, 4);
    EXPECT_EQ(area.y, header.y + header.height);
    EXPECT_EQ(area.x, window.clientRect.x);
    EXPECT_TRUE(pumpUntil([&] { return pixel(area.x + area.width / 2, area.y + 1) == colour; }));
    EXPECT_EQ(pixel(area.x + area.width - 1, area.y + area.height - 1), colour);
    EXPECT_NE(pixel(header.x + header.width / 2, header.y + header.height - 1), colour);

    // A larger main window carries the plug-in's window to the new corner.
    const Platform::WindowSize size = hwnd().native().size();
    hwnd().native().setSize(size.width + 200, size.height + 100);
    ASSERT_TRUE(pumpUntil([&] { return window.hosting.visibleRect.width > area.width; }));
    const Window::Rect grown = window.hosting.visibleRect;
    EXPECT_TRUE(
        pumpUntil([&] { return pixel(grown.x + grown.width - 1, grown.y + grown.height - 1) == colour; }));

    show(window); // toggles: hidden again
    EXPECT_TRUE(window.isHidden());
    EXPECT_TRUE(pumpUntil([&] { return !XTest::viewable(pluginWindow); }));
    EXPECT_EQ(warnings("plugin window refused"), 0);

    // The editor's end leaves the plug-in's window alive, back on the root.
    show(window);
    ASSERT_TRUE(pumpUntil([&] { return XTest::viewable(pluginWindow); }));
    pluginService.reset();
    EXPECT_EQ(XTest::parentOf(pluginWindow), XTest::root());
    EXPECT_FALSE(XTest::viewable(pluginWindow));
}

// Floating and docking again make the client anew around the same window, name and section; the
// window shows in each new frame after its first paint.
TEST_F(CommonWindowX11Test, FloatingAndDockingKeepTheWindow) {
    load("sample");
    show(client());
    ASSERT_TRUE(pumpUntil([&] { return XTest::viewable(pluginWindow); }));

    ASSERT_TRUE(client().setFloating(true));
    ASSERT_TRUE(pumpUntil([&] { return client().floatingWindow && XTest::viewable(pluginWindow); }));
    Plugin::CommonWindowClient& floating = client();
    EXPECT_EQ(floating.window, pluginWindow);
    EXPECT_EQ(floating.section, "Window.テストウィンドウ");
    EXPECT_EQ(floating.layout.section(), "Window.テストウィンドウ");
    ASSERT_TRUE(floating.floatingWindow);
    const uint64_t frame = xid(*floating.floatingWindow->hwnd);
    EXPECT_EQ(XTest::parentOf(pluginWindow), frame);
    const Window::Rect inFrame = floating.hosting.visibleRect;
    EXPECT_TRUE(pumpUntil([&] { return XTest::windowPixel(frame, inFrame.x + 4, inFrame.y + 4) == colour; }))
        << inFrame.x << "," << inFrame.y << " " << inFrame.width << "x" << inFrame.height << " " << std::hex
        << XTest::windowPixel(frame, inFrame.x + 4, inFrame.y + 4);
    // The config entry is in the floating window's system menu.
    EXPECT_TRUE(hasConfigItem(floating.floatingWindow->systemMenu));

    ASSERT_TRUE(floating.setFloating(false));
    ASSERT_TRUE(pumpUntil([&] { return !client().floatingWindow && XTest::viewable(pluginWindow); }));
    EXPECT_EQ(client().window, pluginWindow);
    EXPECT_EQ(client().name, "テストウィンドウ");
    EXPECT_EQ(XTest::parentOf(pluginWindow), xid(hwnd()));
    const Window::Rect area = client().hosting.visibleRect;
    EXPECT_TRUE(
        pumpUntil([&] { return pixel(area.x + area.width / 2, area.y + area.height / 2) == colour; }));
    EXPECT_EQ(plugins().getWindowList().size(), 1u);
    EXPECT_THROW(plugins().recreateWindowClient("ない"), std::exception);
}

// "設定" calls the config entry with the main window's X id and the plug-in's module handle.
TEST_F(CommonWindowX11Test, ConfigItemCallsThePluginWithTheMainWindow) {
    load("sample");
    show(client());
    const std::vector<std::string> labels = contextMenu(client(), "設定");
    EXPECT_TRUE(has(labels, "設定"));
    ASSERT_EQ(configCalls, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(configWindow), xid(hwnd()));
    EXPECT_EQ(configModule, plugins().getPluginList().front()->moduleHandle());
}

// A plug-in without a config entry gets no "設定" anywhere; a window id that is no window and a window
// the plug-in destroyed are refused with a warning, and the editor goes on.
TEST_F(CommonWindowX11Test, NoConfigWithoutEntryAndBadWindowsAreRefused) {
    load("window");
    ASSERT_EQ(plugins().getWindowList().size(), 2u);
    Plugin::CommonWindowClient& bogus = client("無効ウィンドウ");
    EXPECT_FALSE(bogus.windowUsable());
    EXPECT_EQ(warnings("plugin window refused (adopt) [無効ウィンドウ]"), 1);
    show(bogus);
    EXPECT_FALSE(bogus.isHidden());

    Plugin::CommonWindowClient& window = client();
    EXPECT_TRUE(window.windowUsable());
    const std::vector<std::string> labels = contextMenu(window);
    EXPECT_FALSE(labels.empty());
    EXPECT_FALSE(has(labels, "設定"));
    ASSERT_TRUE(window.setFloating(true));
    ASSERT_TRUE(pumpUntil([&] { return client().floatingWindow != nullptr; }));
    EXPECT_FALSE(hasConfigItem(client().floatingWindow->systemMenu));

    // Gone behind the host's back: hiding it and adopting it in the docked client are refused.
    library->get<void (*)()>("TestDestroyWindow")();
    ASSERT_TRUE(client().setFloating(false));
    ASSERT_TRUE(pumpUntil([&] { return !client().floatingWindow; }));
    EXPECT_FALSE(client().windowUsable());
    EXPECT_EQ(warnings("plugin window refused (hide) [テストウィンドウ]"), 1);
    EXPECT_EQ(warnings("plugin window refused (adopt) [テストウィンドウ]"), 1);
    // Still serving: the client is an empty area below its header.
    EXPECT_FALSE(client().isHidden());
    EXPECT_TRUE(settle());
    const Window::Rect area = client().hosting.visibleRect;
    ASSERT_GT(area.height, 4);
    EXPECT_NE(pixel(area.x + area.width / 2, area.y + area.height / 2), colour);
    EXPECT_TRUE(XTest::viewable(xid(hwnd())));
}

} // namespace
} // namespace Test
