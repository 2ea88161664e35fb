#pragma once

// The object list: for the current scene, the object under the cursor frame on every layer, one row
// each in layer order, with its icon, its name and a lock and a show switch. A click focuses and
// selects the object; the menus reach the editing commands and five options choose which kinds of
// object are listed.
//
// While the number of listed objects stays the same (a cursor move), the rows are bound to the new
// objects in place, and neither the rows nor the list of objects are made again.
//
// Threads: main thread only. Ownership: one instance in the "Window.object.list" section's place; it
// owns its rows; each row shares its object with the scene.

#include "component/timeline/HeaderListWindow.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/ListItemControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Component {

class ObjectListComponent;

// The listed kinds, in section "Window.object.list" of the state file; each 0 or 1.
class ObjectListOptions {
public:
    ObjectListOptions();
    explicit ObjectListOptions(std::shared_ptr<System::IniFile> stateFile);
    ObjectListOptions(const ObjectListOptions&) = delete;
    ObjectListOptions& operator=(const ObjectListOptions&) = delete;

    std::int32_t displayVideoObject = 1;
    std::int32_t displayAudioObject = 1;
    std::int32_t displayControlObject = 1;
    std::int32_t displayFilterObject = 1;
    std::int32_t displayMediaObject = 1;

    // Whether an object with this first effect is listed.
    bool lists(const Edit::Object& object) const;

private:
    using Int = System::Config::Int;
    System::Config::ParameterSet set_{"Window.object.list"};
    Int video_{set_, "DisplayVideoObject", &displayVideoObject, 1};
    Int audio_{set_, "DisplayAudioObject", &displayAudioObject, 1};
    Int control_{set_, "DisplayControlObject", &displayControlObject, 1};
    Int filter_{set_, "DisplayFilterObject", &displayFilterObject, 1};
    Int media_{set_, "DisplayMediaObject", &displayMediaObject, 1};
    // Last: loads now, saves before the members above go.
    System::Config::Binding binding_;
};

class ObjectButtonControl : public Control::ButtonControl, public Control::ListItemBase {
public:
    explicit ObjectButtonControl(ObjectListComponent& owner);

    // Takes the object (and its icon when it is another one) and shows its switches.
    void bind(const std::shared_ptr<Edit::Object>& object);
    // The icon of an object by its first effect.
    static Resource::BitmapList::Entry iconOf(const Edit::Object& object);

    void procKeyRelease() override;
    void procDragCancel() override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procPaint() override;
    void procMove() override;

    std::shared_ptr<Edit::Object> object;
    Resource::BitmapList::Entry icon = Resource::BitmapList::Gear;
    Control::LayoutControl strip;
    Control::CheckBitmapButtonControl lockSwitch;
    Control::CheckButtonControl showSwitch;

private:
    void click();
    // Registers this row as the Ctrl release watcher when there is none.
    void watchControlKey();

    ObjectListComponent& owner_;
    Control::ButtonText name_;
    std::string nameText_;
    // The show switch's tooltip is the filter effect's.
    bool filterTooltip_ = false;
};

class ObjectListComponent : public Edit::EditInstance, public Event::EventInstance, public HeaderListWindow {
public:
    static constexpr const char* kSection = "Window.object.list";

    explicit ObjectListComponent(const Window::DockBuiltin& builtin);

    void procContextMenu(int32_t x, int32_t y) override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;

    // Lists the objects under the cursor again.
    void rebuild();
    void repaintList();

    ObjectListOptions options;
    // The listed objects, in row order.
    std::vector<std::shared_ptr<Edit::Object>> objects;

private:
    void appendOption(Window::BaseMenu& menu, const char* text, std::int32_t& option);
};

} // namespace Component
