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
#include "platform/Clipboard.h"
#include "tests/core/TempFolder.h"
#include "tests/window/MainWindowX11Kit.h"
#include "tests/window/XTestKit.h"
#include "window/dock/DockPlaceholder.h"

#include <chrono>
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
        effects_.reset();
    }

    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }
    // The screen point of a window point.
    void pointAt(int32_t x, int32_t y) {
        const Platform::WindowPoint origin = hwnd().native().position();
        X::moveTo(origin.x + x, origin.y + y);
        pumpFor(40ms);
    }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<System::Singleton<System::Logger>::Holder> logger_;
    std::optional<Component::ComponentWiring> wiring_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    Component::ExplorerComponent* explorer_ = nullptr;
    Component::EditComponent* timeline_ = nullptr;
    Component::LogComponent* log_ = nullptr;
};

TEST_F(ToolWindowsOnX11, AFileDraggedFromTheExplorerOntoTheTimelineBecomesAnObject) {
    ASSERT_NE(explorer_, nullptr);
    ASSERT_NE(timeline_, nullptr);
    ::Test::TempFolder folder;
    std::ofstream(folder / "clip.txt") << "text";
    explorer_->folderView->browseFolder(folder.path());
    pumpFor(50ms);
    Control::ExplorerControl& view = *explorer_->folderView;
    ASSERT_EQ(view.browser->entries.size(), 1u);
    const Window::Rect& list = view.fullRect;
    const int32_t rowY = list.y + view.headerHeight() + view.rowHeight() / 2;
    ASSERT_EQ(view.entryAt(20, rowY - list.y), 0);

    const Window::Rect& area = timeline_->objectArea->fullRect;
    ASSERT_GT(area.width, 0);
    const int32_t targetX = area.x + area.width / 2,
                  targetY = area.y + timeline_->layerHeight + timeline_->layerHeight / 2;
    pointAt(list.x + 20, rowY);
    X::button(true);
    pumpFor(40ms);
    for (int i = 1; i <= 6; ++i)
        pointAt(list.x + 20 + (targetX - list.x - 20) * i / 6, rowY + (targetY - rowY) * i / 6);
    X::button(false);
    pumpFor(100ms);

    const std::vector<std::shared_ptr<Edit::Object>>& objects = scene().getLayer(1).objects;
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects.front()->layerIndex, 1);
    EXPECT_TRUE(scene().getLayer(0).objects.empty());
}

TEST_F(ToolWindowsOnX11, TheLogsCopyReachesTheXClipboard) {
    ASSERT_NE(log_, nullptr);
    for (int i = 0; i < 3; ++i)
        System::Log::info("Test::x11", "copied %d", i);
    log_->copyLog();
    pumpFor(50ms);
    std::string text;
    ASSERT_TRUE(System::Clipboard::getText(text));
    EXPECT_EQ(text, Component::LogComponent::logText());
    EXPECT_NE(text.find("copied 0"), std::string::npos);
    EXPECT_LT(text.find("copied 0"), text.find("copied 2"));
}

} // namespace
