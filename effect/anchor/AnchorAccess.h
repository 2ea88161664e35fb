#pragma once

// What the anchor effects ask of the preview, the object setting window, the edit commands and the edit
// settings, which live in libraries above the effect framework. Those install an implementation when
// they start; without one the settings have their defaults, there are no snap points and no setting
// object, and the commands do nothing.
//
// Threads: settings(), getSettingObject() and getStyleColour() are also called by render threads while
// anchors are built, under the shared edit lock; everything else is main-thread only.

#include "effect/anchor/AnchorList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Edit {
class Object;
class Scene;
} // namespace Edit

namespace Effect {

class AnchorAccess {
public:
    // The edit settings the anchors read.
    struct Settings {
        bool anchorObjectMoveSnap = true;       // "AnchorObjectMoveSnap"
        bool displayObjectMovePoint = true;     // "DisplayObjectMovePoint"
        bool displayObjectCenterAnchor = false; // "DisplayObjectCenterAnchor"
        double mediaMoveDelta = 1;              // "MediaMoveDelta"
        double mediaZoomDelta = 1;              // "MediaZoomDelta"
        double mediaRotateDelta = 1;            // "MediaRotateDelta"
    };

    virtual ~AnchorAccess() = default;

    virtual Settings settings() const { return {}; }
    // A "Color" entry of the style, or none.
    virtual std::optional<Anchor::Vector4> getStyleColour(std::string_view) const { return std::nullopt; }

    // ---- the preview's anchor control ----
    // For a drag of the event's anchor: the points that may snap (the dragged item's own, or with flag
    // 0x4000000 those of every selected object) and the points of the other objects they snap to, in
    // normalised preview units.
    virtual void getSnapPoints(const Anchor::AnchorEvent&, std::vector<Anchor::Point2>& sources,
                               std::vector<Anchor::Point2>& targets) const {
        sources.clear();
        targets.clear();
    }

    // ---- the object setting window ----
    // The object it shows, or empty.
    virtual std::shared_ptr<Edit::Object> getSettingObject() const { return nullptr; }
    virtual int32_t getCurrentSection() const { return 0; }
    // "SectionViewMode": 2 shows the section's end point as well.
    virtual int32_t getSectionViewMode() const { return 0; }
    // Sets the current section and repaints every item control.
    virtual void setCurrentSection(int32_t) {}
    // Tells the section listeners that the current section changed.
    virtual void notifySectionChanged() {}

    // ---- edit commands ----
    virtual void setCursorFrame(int32_t) {}
    virtual void toggleClippingObjectDisplay() {}
    virtual bool isClippingObjectDisplayed() const { return false; }

    // ---- the camera control's drags and view switch ----
    // The modifier keys held while the event is handled.
    virtual bool isShiftDown() const { return false; }
    virtual bool isControlDown() const { return false; }
    // The scene the preview shows: its layer locks and its free view camera, which a drag in free view
    // moves inside the preview's edit scope. Null without one.
    virtual Edit::Scene* getCurrentScene() const { return nullptr; }
    // Edit::EditCommand::setCameraFreeView.
    virtual void setCameraFreeView(bool) {}
};

// Installs the implementation (null: the defaults above). Main thread, while no anchors are built.
void setAnchorAccess(AnchorAccess* access);
// Never null.
AnchorAccess& getAnchorAccess();

} // namespace Effect
