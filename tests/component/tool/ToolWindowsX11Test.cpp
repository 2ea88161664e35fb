// The explorer and the log window on a real X server (a private Xvfb, see tests/x11-run) with XTest
// input: a file dragged from the explorer onto the timeline becomes an object there, and the log's copy
// reaches the X clipboard.

#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "component/tool/ExplorerComponent.h"
#include "component/tool/LogComponent.h"
#include "core/log/Logger.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "media/cache/CacheService.h"
#include "platform/Clipboard.h"
#include "plugin/InputService.h"
#include "tests/core/TempFolder.h"
#include "tests/window/MainWindowX11Kit.h"
#include "tests/window/XTestKit.h"
#include "window/WindowMouseService.h"
#include "window/dock/DockPlaceholder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;

class ToolWindowsOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowMade() override {
        effects_.emplace();
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
        undo_.emplace(std::make_shared<System::IniFile>());
        edit_.emplace();
        logger_.emplace(std::make_shared<System::IniFile>());
        wiring_.emplace();
        tools_ = wiring_->makeToolWindows(1);
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries) {
            if (auto* explorer = dynamic_cast<Component::ExplorerComponent*>(entry.real.get()))
                explorer_ = explorer;
            if (auto* timeline = dynamic_cast<Component::EditComponent*>(entry.real.get()))
                timeline_ = timeline;
            if (auto* log = dynamic_cast<Component::LogComponent*>(entry.real.get()))
                log_ = log;
        }
        service().updateWindowLayout();
    }
    void windowGoing() override {
        tools_.reset();
        wiring_.reset();
        logger_.reset();
        edit_.reset();
        undo_.reset();
        caches_.reset();
        input_.reset();
        effects_.reset();
    }

    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
    // Moves the pointer to a window point, where the X server has the window, and waits until the
    // window has seen it there.
    void pointAt(int32_t x, int32_t y) {
        int32_t left = 0, top = 0;
        X::rootOrigin(xid(hwnd()), left, top);
        X::moveTo(left + x, top + y);
        const Window::LPARAM seen = Window::makeLParam(x, y);
        ::Test::pumpUntil(
            *loop_, [&] { return Window::WindowMouseService::Get()->lastMouseMove == seen; }, 5s);
    }
    // A mono 8-bit sound of a tenth of a second.
    static void writeTone(const std::filesystem::path& path) {
        const uint32_t rate = 8000, samples = rate / 10;
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + samples);
        out << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate);
        u16(1);
        u16(8);
        out << "data";
        u32(samples);
        for (uint32_t i = 0; i < samples; ++i)
            out.put(static_cast<char>(128 + ((i / 10) % 2 == 0 ? 40 : -40)));
    }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<System::Singleton<System::Logger>::Holder> logger_;
    std::optional<Component::ComponentWiring> wiring_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    Component::ExplorerComponent* explorer_ = nullptr;
    Component::EditComponent* timeline_ = nullptr;
    Component::LogComponent* log_ = nullptr;
};

// A user drags the same file again and again, also right after the last drag (the press lands on the
// pixel of the last one, well within the double-click time), and after the window was moved on the
// screen, or framed by a window manager that came later: each drop makes its object where it lands.
TEST_F(ToolWindowsOnX11, EachFileDraggedFromTheExplorerOntoTheTimelineBecomesAnObject) {
    ASSERT_NE(explorer_, nullptr);
    ASSERT_NE(timeline_, nullptr);
    ::Test::TempFolder folder;
    writeTone(folder / "tone.wav");
    explorer_->folderView->browseFolder(folder.path());
    Control::ExplorerControl& view = *explorer_->folderView;
    ASSERT_EQ(view.browser->entries.size(), 1u);
    const Window::Rect& list = view.fullRect;
    const int32_t rowY = list.y + view.headerHeight() + view.rowHeight() / 2;
    ASSERT_EQ(view.entryAt(20, rowY - list.y), 0);
    const Window::Rect& area = timeline_->objectArea->fullRect;
    ASSERT_GT(area.width, 0);
    const int32_t targetX = area.x + area.width / 2,
                  targetY = area.y + timeline_->layerHeight + timeline_->layerHeight / 2;

    const uint64_t window = xid(hwnd());
    std::size_t made = 0;
    auto dragOnce = [&](const char* when) {
        pointAt(list.x + 20, rowY);
        X::button(true);
        for (int i = 1; i <= 6; ++i)
            pointAt(list.x + 20 + (targetX - list.x - 20) * i / 6, rowY + (targetY - rowY) * i / 6);
        X::button(false);
        ++made;
        EXPECT_TRUE(pumpUntil([&] { return scene().getLayer(1).objects.size() >= made; }))
            << when << ": " << scene().getLayer(1).objects.size() << " objects, " << made << " wanted";
        made = scene().getLayer(1).objects.size();
    };
    for (const char* when : {"first", "second", "third", "fourth", "fifth"})
        dragOnce(when);

    ASSERT_EQ(made, 5u);
    // Moved as a client moves itself (under a manager: its frame, and the manager tells the client).
    // A manager moves the window when it gets to the request: wait until it has, and SDL knows.
    int32_t wasLeft = 0, wasTop = 0;
    X::rootOrigin(window, wasLeft, wasTop);
    X::moveWindow(window, 160, 90);
    ASSERT_TRUE(pumpUntil([&] {
        int32_t left = 0, top = 0;
        X::rootOrigin(window, left, top);
        return (left != wasLeft || top != wasTop) && X::placed(hwnd().native().sdlWindow());
    }));
    dragOnce("moved");
    // Framed by a manager that came later: the client hears only of its new parent, or nothing when a
    // manager framed it before.
    X::frameWindow(X::topLevelOf(window), 240, 130, 6, 28);
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(window); }));
    X::focus(window);
    dragOnce("framed");
    dragOnce("framed again");

    for (const std::shared_ptr<Edit::Object>& object : scene().getLayer(1).objects)
        EXPECT_EQ(object->layerIndex, 1);
    EXPECT_TRUE(scene().getLayer(0).objects.empty());
}

TEST_F(ToolWindowsOnX11, TheLogsCopyReachesTheXClipboard) {
    ASSERT_NE(log_, nullptr);
    for (int i = 0; i < 3; ++i)
        System::Log::info("Test::x11", "copied %d", i);
    log_->copyLog();
    std::string text;
    EXPECT_TRUE(pumpUntil([&] {
        return System::Clipboard::getText(text) && text == Component::LogComponent::logText();
    })) << text;
    EXPECT_NE(text.find("copied 0"), std::string::npos);
    EXPECT_LT(text.find("copied 0"), text.find("copied 2"));
}

} // namespace
