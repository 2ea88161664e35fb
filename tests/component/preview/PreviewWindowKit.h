#pragma once

// Both preview windows as start-up makes them (SDL's offscreen driver), over the real edit, undo, render
// and player services (PreviewKit's services) and the component wiring's tool window list, with the
// popup menus answered by the test.

#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/window/MainWindowKit.h"

#include "component/ComponentWiring.h"
#include "component/preview/PreviewEditComponent.h"
#include "component/preview/ScenePreviewComponent.h"
#include "render/RenderService.h"
#include "window/dock/DockPlaceholder.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PreviewKit {

class PreviewWindowTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        // Installed before the render threads start: they log while a test runs.
        log_.emplace();
        services_.emplace();
        tools_ = Component::ComponentWiring::Get()->makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries) {
            if (entry.section == Component::PreviewEditComponent::kSection)
                window_ = dynamic_cast<Component::PreviewEditComponent*>(entry.real.get());
            if (entry.section == Component::ScenePreviewComponent::kSection)
                scenePreview_ = dynamic_cast<Component::ScenePreviewComponent*>(entry.real.get());
        }
        ASSERT_NE(window_, nullptr);
        ASSERT_NE(scenePreview_, nullptr);
    }
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        Component::PreviewEditComponent::prompts = {};
        if (Render::RenderService* render = Render::RenderService::Get())
            render->player().stop(false);
        tools_.reset();
        services_.reset();
        log_.reset();
        MainWindowKit::TearDown();
    }

    PreviewServices& services() { return *services_; }
    // The log lines from the `from`th on.
    std::vector<::Test::ThreadLogCapture::Entry> logFrom(size_t from) const {
        std::vector<::Test::ThreadLogCapture::Entry> lines = log_->entries();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
        return lines;
    }
    size_t logSize() const { return log_->entries().size(); }
    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Edit::Scene& scene() { return *services().scene; }
    Render::MoviePlayer& player() { return Render::RenderService::Get()->player(); }
    Event::EventService& events() { return *Event::EventService::Get(); }
    Component::PreviewEditComponent& window() { return *window_; }
    Component::ScenePreviewComponent& scenePreview() { return *scenePreview_; }

    // Waits until the window has shown more than `shown` frames.
    bool waitShown(uint64_t shown) {
        return pumpUntil([&] { return window_->statistics().framesShown > shown; });
    }
    // Lets every queued frame render and reach the main thread.
    void settle() {
        services().worker->frameThread().flush();
        services().worker->objectThread().flush();
        Render::RenderService::Get()->audio().frameThread().flush();
        pumpAll();
    }

    // The item of a menu with that label (searched through submenus), or null.
    static Window::MenuItem* findLabel(Window::MenuHandle& menu, std::string_view label) {
        for (Window::MenuItem& item : menu.items()) {
            if (item.kind == Window::MenuItem::Kind::String && item.label() == label)
                return &item;
            if (item.subMenu)
                if (Window::MenuItem* found = findLabel(*item.subMenu, label))
                    return found;
        }
        return nullptr;
    }
    // Every popup goes to `look`, which answers the command to run (0: closed without a choice).
    int shownMenus = 0;
    void answerMenus(std::function<int32_t(Window::MenuHandle&)> look) {
        Window::PopupMenu::track = [this, look = std::move(look)](Window::MenuHandle& menu, Window::POINT) {
            ++shownMenus;
            return look(menu);
        };
    }
    // Chooses the item labelled `label` of the next popup.
    void choose(std::string label) {
        answerMenus([label](Window::MenuHandle& menu) {
            Window::MenuItem* item = findLabel(menu, label);
            EXPECT_NE(item, nullptr) << label;
            return item != nullptr ? item->id : 0;
        });
    }

    std::optional<::Test::ThreadLogCapture> log_;
    std::optional<PreviewServices> services_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    Component::PreviewEditComponent* window_ = nullptr;
    Component::ScenePreviewComponent* scenePreview_ = nullptr;
};

} // namespace PreviewKit
