#pragma once

// The timeline window: the scene button and time gauge on top, the layer headers and the object area
// below them, the zoom gauge and the frame scroll bar at the bottom and the layer scroll bar on the
// right. It holds the view state they share (layer height, visible counts, the scroll extents) and keeps
// the rest in the current scene (first frame and layer, zoom, cursor, range, tempo), so each scene keeps
// its own view. It follows the edit service's cursor, object and scene events and the main preview's
// playback, and offers the scroll, zoom, layer height and frame range operations.
//
// Every repaint that one change causes is made in one drawing pass over the window.
//
// Threads: main thread only. Ownership: one instance, made at start-up in the "Window.edit" section's
// place; it owns its controls.

#include "component/ReceiverList.h"
#include "component/timeline/TimelineSettings.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/model/FrameZoom.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/RangeControl.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Component {

class EditLayerHeaderControl;
class EditLayerObjectControl;
class TimeGaugeControl;

// The tempo of a scene as the tempo dialog shows it.
struct TempoValues {
    float bpm = 0.0f;      // 1 .. 1000
    std::int32_t beat = 0; // 0 .. 100
    float offset = 0.0f;   // seconds, -3600 .. 3600
};

// The timeline's dialogs until the dialog framework fills them; an empty slot answers Cancel.
struct TimelinePrompts {
    // The dialog titled `title`; true for OK with `values` holding the choice.
    std::function<bool(const std::string& title, TempoValues& values)> tempoDialog;
};

class EditComponent : public Edit::EditInstance,
                      public Event::EventInstance,
                      public Window::WindowClientRenderTarget,
                      public Edit::TimelineAccess {
public:
    static constexpr const char* kSingletonName = "Component::EditComponent";
    static constexpr const char* kSection = "Window.edit";

    class SceneButtonControl : public Control::TextButtonControl {
    public:
        SceneButtonControl(EditComponent& owner, Window::WindowControl& parent);
        void procLButtonDown(int32_t x, int32_t y) override;
        void procContextMenu(int32_t x, int32_t y) override;
        void procMouseHover() override;

    private:
        EditComponent& owner_;
    };

    // A layer height menu entry of [Layout].
    struct LayerHeightEntry {
        std::string label;
        std::int32_t height = 0;
    };

    // In the section's built-in place. Throws the style reader's error for a missing or malformed
    // "TimeGaugeHeight", "LayerHeaderWidth", "LayerHeight" or "LayerSectionSize", and for a
    // "LayerHeight" below 1.
    EditComponent();
    explicit EditComponent(const Window::DockBuiltin& builtin);
    ~EditComponent() override;

    // A [Layout] integer without a default; the reader's error when missing, malformed or, with
    // `positive`, below 1.
    static std::int32_t readLayoutValue(const char* key, bool positive);
    // The live instance, or null.
    static EditComponent* Get();
    // Until the dialog framework lands; tests script it.
    static inline TimelinePrompts prompts;

    void procPaint() override;
    void procMove() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    // Makes the window again in its place, shown; the view state in the scenes stays.
    void recreateClient() override;
    void show() { setVisible(true); }

    // Edit::TimelineAccess
    void redrawSelectRange() override;
    void setDisplayLayerFrame(std::int32_t layer, std::int32_t frame) override;
    bool getMouseLayerFrame(std::int32_t& layer, std::int32_t& frame) override;
    bool posToLayerFrame(std::int32_t x, std::int32_t y, std::int32_t& layer, std::int32_t& frame) override;

    // ---- view operations
    bool updateLayerScroll(std::int32_t layer, bool reset);
    bool updateFrameScroll(std::int32_t frame, bool reset);
    void applyFrameZoom(std::int32_t zoom);
    void setFrameZoom(std::int32_t zoom, std::int32_t frame, bool frameIsFirst);
    bool setDisplayPosition(std::int32_t layer, std::int32_t frame);
    bool setDisplayAndCursor(std::int32_t layer, std::int32_t frame, std::int32_t cursorFrame,
                             std::int32_t cursorLayer);
    void setLayerHeight(std::int32_t height);
    void changeLayerHeight(std::int32_t step);
    void setSelectRange(std::int32_t start, std::int32_t end) override;
    void updateSelectAnchor(std::int32_t frame);
    std::int32_t autoScrollFrame(std::int32_t x);
    void refreshView(bool objects, bool layers, bool frames, bool cursorFrame, std::int32_t row);
    void refreshAll();
    // refreshAll with the layer headers repainted, in one drawing pass.
    void refreshWithLayerHeaders();
    void refreshAfterEdit(std::int32_t row);
    // Appends layer entries up to the layer extent; only when one is missing.
    void ensureLayerEntries();
    // The layer's row of the object area and of the headers, in one drawing pass.
    void redrawLayerRow(std::int32_t layer);
    // From a press handler of the time gauge or the layer headers: when `from` holds the press, the
    // object area takes it over at the same window point, as a right-button press with `right`.
    void handPressToObjectArea(Window::WindowControl& from, std::int32_t x, std::int32_t y, bool right);
    void arrangeScrollBars();
    // The Display menu's zoom steps, anchored at the cursor frame.
    void zoomIn();
    void zoomOut();
    // The tempo dialog and, on OK, the scene's tempo and the new scenes' defaults.
    void showTempoDialog();

    // ---- event handlers
    void onCursorFrameChanged(std::int32_t frame);
    void onCursorLayerChanged(std::int32_t layer);
    void onCurrentSceneChanged();
    void onPlayerFrame(std::int32_t type, std::int32_t frame);
    void onPlayerState(std::int32_t type, bool started);

    // The current scene; never null while the edit service lives.
    Edit::Scene& scene() const;
    // x of the left edge of frame f relative to the object area, and the frame under such an x.
    std::int64_t frameToX(std::int64_t frame) const;
    std::int64_t xToFrame(std::int64_t x) const;
    // The layer and frame under a point in the host's client pixels, each at least 0, counted from the
    // object area's top-left corner in whole rows and frames; true when the point is in the object area.
    bool layerFrameAt(Window::POINT point, std::int32_t& layer, std::int32_t& frame) const;
    // The timeline's controls call it on each pointer move they get: the pointer as the timeline last
    // saw it, which a plug-in run from a menu over it asks for after the pointer went to the menu.
    void notePointer();

    TimelineSettings settings;
    std::int32_t timeGaugeHeight = 0;
    std::int32_t layerHeaderWidth = 0;
    std::int32_t initialLayerHeight = 0;
    std::int32_t scrollBarSize = 0;
    std::int32_t layerHeight = 0;
    std::int32_t minLayerHeight = 0;
    std::int32_t maxLayerHeight = 0;
    std::int32_t visibleLayerCount = 0;
    std::int32_t visibleFrameCount = 0;
    std::int32_t layerExtent = 0;
    std::int32_t frameExtent = 0;
    std::int32_t drawnCursorFrame = -1;
    std::int32_t drawnCursorLayer = -1;
    // The layer under the mouse, or -1.
    std::int32_t hoverLayer = -1;
    // The last pointer move seen over the timeline's controls, in the host's client pixels.
    std::optional<Window::POINT> lastPointer;
    std::vector<LayerHeightEntry> layerHeightMenu;

    Window::ControlContainer area;
    std::unique_ptr<Control::LayoutControl> mainArea;
    std::unique_ptr<Control::LayoutControl> topRow;
    std::unique_ptr<Control::LayoutControl> layerRows;
    std::unique_ptr<Control::LayoutControl> bottomRow;
    std::unique_ptr<Control::ScrollBarControl> layerScrollBar;
    std::unique_ptr<Control::RectControl> corner;
    std::unique_ptr<SceneButtonControl> sceneButton;
    std::unique_ptr<TimeGaugeControl> timeGauge;
    std::unique_ptr<EditLayerHeaderControl> layerHeaders;
    std::unique_ptr<EditLayerObjectControl> objectArea;
    std::unique_ptr<Control::ZoomGaugeControl> zoomGauge;
    std::unique_ptr<Control::ScrollBarControl> frameScrollBar;

private:
    // One drawing pass over the window: nested sections share its begin and end.
    class Pass {
    public:
        explicit Pass(EditComponent& window);

    private:
        std::optional<Media::RenderTarget::DrawSection> section_;
    };

    void readLayerHeightMenu();
    // Bar shows [first, first + visible] in [min(extent, 0), max(extent, 0)]; false when it did already.
    static bool updateBar(Control::ScrollBarControl& bar, std::int32_t extent, std::int32_t first,
                          std::int32_t visible);
    void clampCursorIntoScene();
    void paintFrameViews();
    void appendOptionItem(Window::BaseMenu& menu, const char* text, std::int32_t& option,
                          std::function<void()> after);

    ReceiverList<Edit::TimelineAccess>::Registration timelineRegistration_;
};

} // namespace Component
