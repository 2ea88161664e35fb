#pragma once

// What the effect framework needs of its neighbours: the render workers' per-object contexts and the
// model they walk, and the object setting window's controls. The real types live with the render
// workers, the project model and the setting window; here they are only named, and the small
// interfaces below are all the effect code calls. Tests stand in for them with doubles.
//
// Threads: a VideoContext belongs to the render thread that renders with it.

#include "effect/output/DrawParam.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Media {
class RenderBuffer;
class AudioBuffer;
class ResourceBuffer;
} // namespace Media

namespace Edit {
class EditScope;
class Object;
} // namespace Edit

namespace Render {
class RenderVideoTarget;
class RenderAudioTarget;

// Where a time falls in an object's sections.
struct SectionTime {
    int32_t sectionIndex = 0;
    int32_t sectionCount = 1;  // mid-points + 1
    double sectionTime = 0;    // frames since the section's start
    int32_t sectionLength = 1; // frames, at least 1
    double objectRatio = 0;    // (time - start) / max(1, end - start)
};
} // namespace Render

namespace Component {
class EffectSetting;         // one effect's block in the object setting window
class EffectItemBaseControl; // a parameter control
} // namespace Component

namespace Window {
class WindowControl;
} // namespace Window

namespace Anchor {
struct AnchorEvent; // a click, drag or key on a preview anchor
} // namespace Anchor

namespace Effect {

class EffectBase;

// An object's effects: the first heads the object (input, control or filter), the second draws it.
using EffectList = std::vector<std::shared_ptr<EffectBase>>;

// The per-object video context of a render thread, as a layer-object item looks other objects up
// through it. Layer indices start at 0 (layer number 1).
class VideoContext {
public:
    virtual ~VideoContext() = default;

    // The frame being rendered.
    virtual int32_t getFrame() const = 0;
    // How many layers the scene may hold.
    virtual int32_t getLayerRange() const = 0;
    virtual bool isLayerHidden(int32_t layerIndex) const = 0;
    // The effects of the object on that layer at the frame, or null when the layer has none there.
    virtual const EffectList* findObjectEffects(int32_t layerIndex, int32_t frame) const = 0;
    // Makes the object on that layer at the frame the current one (section time recomputed) unless it
    // already is.
    virtual void setCurrentObject(int32_t layerIndex, int32_t frame) = 0;
    // The draw parameters `output` gives for the current object (its getOutputView with this context).
    virtual Render::DrawParam getOutputView(EffectBase& output) = 0;
    // The same for the object on that layer at the frame, computed on a copy of this context on the
    // stack switched to it (setCurrentObject): this context stays as it is.
    virtual Render::DrawParam getOutputViewAt(int32_t layerIndex, int32_t frame,
                                              EffectBase& output) const = 0;
    // The rendering scene's frame rate: rate / scale frames per second.
    virtual int32_t getSceneRate() const = 0;
    virtual int32_t getSceneScale() const = 0;

    // The object being rendered, or null. Without one, evaluation behaves as for an object of one frame
    // at frame 0 on layer 0.
    virtual const Edit::Object* getObject() const { return nullptr; }
    // The current time in frames; differs from the frame for sub-frame samples.
    virtual double getTime() const { return getFrame(); }
    // Where `time` falls in the current object's sections (the frame being `time` truncated).
    virtual Render::SectionTime getSectionTimeAt(double time) const { return {0, 1, time, 1, time}; }
    // The same at the current time.
    virtual Render::SectionTime getSectionTime() const { return getSectionTimeAt(getTime()); }
    // Which of the object's individual parts is being drawn.
    virtual int32_t getObjectIndex() const { return 0; }
    // The buffer the render context keeps under `name` (scripts store them there), or null. Readers
    // copy it: it stays shared.
    virtual std::shared_ptr<Media::ResourceBuffer> findNamedBuffer(std::string_view name) const {
        (void)name;
        return nullptr;
    }
    // Whether colour items read their colours through the "拡張色設定" effects that follow theirs.
    virtual bool isExpandedColor() const { return false; }
};

// The kinds of parameter controls the object setting window makes for items.
enum class ControlKind {
    Check,
    CheckButton,
    Integer,
    LayerRange,
    Scene,
    Select,
    SelectButton,
    FontSelect,
    Color,
    Text,
    String,
    Number,
    Button,
    File,
    Folder,
    ComboFile,
    MaskSelect,
    MediaFile,
};

class EffectItem;

// Makes a control for an item; installed by the object setting window. Without a factory no item
// gets a control.
using ControlFactory = std::function<std::shared_ptr<Component::EffectItemBaseControl>(
    ControlKind kind, Component::EffectSetting& block, Window::WindowControl* parent, EffectItem& item)>;

// Main thread, while no setting window is being built. An empty function removes the factory.
void setControlFactory(ControlFactory factory);

// A popup menu an effect offers from its block: entries at the top level, then submenus of entries,
// the current ones with the radio mark; choosing an entry runs its action on the main thread.
struct PopupMenuModel {
    struct Entry {
        std::string label;
        bool checked = false;
        std::function<void()> action;
    };
    struct Submenu {
        std::string label;
        std::vector<Entry> entries;
        bool greyed = false;
    };
    std::vector<Entry> entries;
    std::vector<Submenu> submenus;
};

// What effects ask of the object setting window once an effect's block has its controls, and of the
// shared tooltip; installed by the window side. Without it there is no window: effects skip these.
class SettingWindowAccess {
public:
    virtual ~SettingWindowAccess() = default;
    // The control of the block that edits `item`, or null.
    virtual Component::EffectItemBaseControl* findItemControl(Component::EffectSetting& block,
                                                              const EffectItem& item) = 0;
    // Hovering the control then sends its effect an item event of kind 100 for the control's item.
    virtual void sendItemEvent(Component::EffectItemBaseControl& control) = 0;
    // Shows the shared tooltip one cursor height below the mouse cursor, until something hides it.
    virtual void showToolTipAtCursor(const std::string& text) = 0;
    // Adds a button with the caption and the file control's icon to a file control; clicking it runs
    // `action`. A window that has no such button adds nothing.
    virtual void addFileButton(Component::EffectItemBaseControl& /*control*/, const std::string& /*caption*/,
                               std::function<void()> /*action*/) {}
    // Shows the menu at the mouse position.
    virtual void showPopupMenu(PopupMenuModel /*menu*/) {}
};

// Main thread. Null removes it.
void setSettingWindowAccess(SettingWindowAccess* access);
SettingWindowAccess* getSettingWindowAccess();

} // namespace Effect
