#pragma once

// The scene list: one button per scene of the project in display order, under a title header. A click
// makes the scene current, a drag reorders the scenes (the root scene stays first), keys held on a
// button and its menu run the scene operations, and scene, legacy object and media files dropped on
// the window become new scenes.
//
// The list is rebuilt on every current-scene change and when the window is shown or hidden. A button
// whose own operation changed the scene is retired, not destroyed, until its handler and the input
// router are done with it.
//
// Threads: main thread only. Ownership: one instance in the "Window.scene.list" section's place; it
// owns its controls; the buttons share their scenes with the project.

#include "component/timeline/HeaderListWindow.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/ListItemControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Component {

class SceneListComponent;

class SceneButtonControl : public Control::ButtonControl, public Control::ListItemBase {
public:
    SceneButtonControl(SceneListComponent& owner, std::shared_ptr<Edit::Scene> scene);

    int getOrder() const override { return scene->displayOrder; }
    void setOrder(int order) override { scene->displayOrder = order; }
    bool isMovable() const override { return scene->index != 0; }

    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procDragStop() override;
    bool procDragKey(int32_t key) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procMouseEnter() override { procPaint(); }
    void procMouseLeave() override { procPaint(); }
    void procDragCancel() override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procPaint() override;

    std::shared_ptr<Edit::Scene> scene;
    bool held = false;
    bool menuOpen = false;

private:
    void endHold();

    SceneListComponent& owner_;
    Control::ButtonText name_;
};

class SceneListComponent : public Edit::EditInstance, public Event::EventInstance, public HeaderListWindow {
public:
    static constexpr const char* kSection = "Window.scene.list";

    explicit SceneListComponent(const Window::DockBuiltin& builtin);
    ~SceneListComponent() override;

    void procContextMenu(int32_t x, int32_t y) override;
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;

    void updateSceneList();
    // The scene id of the button at y (window client pixels relative to this window), or -1 below the
    // last one.
    std::int32_t sceneAt(std::int32_t y) const;
    // The title header's delete button.
    void deleteCurrentScene();

    // Runs a button's operation; a rebuild meanwhile retires the buttons instead of destroying them.
    template <class F> void runFromButton(F&& operation) {
        ++buttonDepth_;
        struct Leave {
            SceneListComponent& list;
            ~Leave() { list.leaveButton(); }
        } leave{*this};
        operation();
    }

    Control::IconButtonControl* createButton = nullptr;
    Control::IconButtonControl* deleteButton = nullptr;

private:
    void leaveButton();
    // Destroys the retired buttons but the one the input router still holds pressed.
    void dropRetired();

    std::int32_t buttonDepth_ = 0;
    std::vector<std::unique_ptr<Control::ListItemBase>> retired_;
    // Lets a posted clean-up see whether the window still exists.
    std::shared_ptr<SceneListComponent*> alive_;
};

} // namespace Component
