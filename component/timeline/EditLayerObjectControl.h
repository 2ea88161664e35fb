#pragma once

// The timeline's object area: one row per visible layer of the current scene, every object a bar over
// its frames, with layer-range bands, the tempo grid, the scene end, focus and hover marks and the edit
// cursor; and two one-column overlays over saved pixels (the playback cursor and the guide line).
//
// A row is drawn in a draw section of its own, so one layer can be repainted alone. Objects of a row are
// found by bisection and visited in start order up to the last drawn frame; bars narrower than a pixel
// take one pixel and hide what would start inside it. Per-object name layouts are kept in a bounded
// cache and the bar gradient is moved by its matrix, so a repaint of a view drawn before allocates
// nothing.
//
// Threads: main thread only. Ownership: owned by the timeline window, which outlives nothing of it.

#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/ObjectList.h"
#include "edit/undo/GestureStep.h"
#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "window/WindowClient.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Render {
class RenderVideoTarget;
} // namespace Render

namespace Window {
class PopupMenu;
} // namespace Window

namespace Component {

class EditComponent;

class EditLayerObjectControl : public Edit::EditInstance,
                               public Event::EventInstance,
                               public Window::WindowControlRenderTarget {
public:
    // Hit parts of the hover record.
    enum class HitPart : std::int32_t { Body, StartEdge, EndEdge, MidPoint };

    // Throws the style reader's error for a missing or malformed "LayerSectionSize" or one below 1.
    EditLayerObjectControl(EditComponent& owner, Window::WindowControl& parent, std::int32_t x,
                           std::int32_t y, std::int32_t w, std::int32_t h);
    ~EditLayerObjectControl() override;

    void procPaint() override;
    void procMouseLeave() override;

    // ---- mouse editing (EditLayerObjectMouse.cpp). The time gauge and the layer headers forward
    // their presses and wheel here in this control's coordinates: negative y above, negative x left.
    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t x, int32_t y) override;
    bool procDragKey(int32_t key) override;
    void procDragStop() override;
    void procDragCancel() override;
    void procKeyRelease() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;

    // ---- the right-click menus and file drops (ObjectAreaMenu.cpp)
    void procContextMenu(int32_t x, int32_t y) override;
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override;
    void procDragLeave() override;
    // The menus for an empty place and for the selection; `layer` and `frame` where the click was,
    // `splitFrame` where splits and new mid-points go.
    void fillEmptyPlaceMenu(Window::PopupMenu& menu, std::int32_t layer, std::int32_t frame, bool control);
    void fillObjectMenu(Window::PopupMenu& menu, std::int32_t layer, std::int32_t frame,
                        std::int32_t splitFrame, const std::shared_ptr<Edit::Object>& clicked,
                        std::int32_t midPoint);

    // The object nearest to x on the layer under y (8 pixels either side), or none.
    std::shared_ptr<Edit::Object> hitTestObject(std::int32_t x, std::int32_t y) const;
    // The number (from 1) of the mid-point within 8 pixels of x, or -1.
    std::int32_t findNearestSection(const Edit::Object& object, std::int32_t x) const;
    // The part of the object under x; `midPoint` gets the mid-point number or -1.
    HitPart hitTestPart(const Edit::Object& object, std::int32_t x, std::int32_t& midPoint) const;
    void selectAllObject();
    void selectAfterObject();
    void selectBeforeObject();
    // The offset from f to the nearest snap point closer than `limit`; `limit` itself when none is.
    std::int64_t findSnapFrame(std::int64_t f, std::int64_t limit, bool skipSelected, bool grid,
                               bool cursor) const;
    // f snapped for a menu or a drop (when "LayerObjectMoveSnap" is on).
    std::int32_t snapFrame(std::int32_t f) const;
    // 8 pixels plus one frame, in frames.
    std::int64_t snapDistance() const;

    // ---- the steps of a drag (ObjectAreaMoves.cpp); each edits in a scope of its own that joins the
    // drag's undo step. The edge and mid-point moves answer the delta they applied.
    void moveSelectedObjects(std::int32_t x, std::int32_t y);
    void applyObjectMove(std::int32_t dl, std::int32_t df);
    // One round of the search for a free place; false (with dl or df lowered) when there is none.
    bool resolveMoveCollision(std::int32_t& dl, std::int32_t& df, std::int32_t askedDf) const;
    // True when the selection's blocks fit at `layerOffset`, frames `base` + `shift` from the press;
    // otherwise `shift` moves past the first object in the way.
    bool checkMoveSpace(std::int32_t layerOffset, std::int64_t base, std::int64_t& shift) const;
    std::int32_t moveObjectStart(std::int32_t delta);
    std::int32_t moveObjectEnd(std::int32_t delta);
    std::int32_t moveObjectSectionFrame(std::int32_t delta);
    std::int64_t limitStartDelta(const Edit::Object& object, std::int64_t delta) const;
    std::int64_t limitEndDelta(const Edit::Object& object, std::int64_t delta) const;
    std::int64_t moveLayerObjectSectionFrame(const Edit::Object& object, bool shift, std::int32_t number,
                                             std::int64_t delta) const;
    std::int32_t snapDragDelta(std::int32_t delta) const;

    void setLayerHeight(std::int32_t height);
    void drawLayer(std::int32_t layer);
    void drawPlayerCursor();
    void drawGuideLine(std::int32_t frame);
    // Draws the saved column back; false when none is held.
    bool restoreOverlay();

    // Hover and focus records; each repaints only the rows it touches.
    void setHover(const std::shared_ptr<Edit::Object>& object, HitPart part, std::int32_t midPoint);
    void clearHover();
    void setFocus(const std::shared_ptr<Edit::Object>& object);

    // Called for every object a row visits; tests and the bench count them.
    std::function<void(const Edit::Object&)> visitHook;

    std::int32_t sectionSize = 0; // S
    std::int32_t rowHeight = 0;   // H
    std::int32_t textTop = 0;     // T

    std::shared_ptr<Edit::Object> hoverObject;
    HitPart hoverPart = HitPart::Body;
    std::int32_t hoverMidPoint = -1;
    std::shared_ptr<Edit::Object> focusObject;

    // The drag state; the row drawing reads the mode and the rubber band. Body is the object move.
    enum class DragMode : std::int32_t {
        None,
        StartEdge,
        EndEdge,
        MidPoint,
        Body,
        Cursor,
        RubberBand,
        Pan,
        Zoom,
        LayerHeight
    };
    DragMode dragMode = DragMode::None;
    std::int32_t rubberLeft = 0, rubberTop = 0, rubberRight = 0, rubberBottom = 0;
    struct Drag {
        std::int32_t displayLayer = 0;
        std::int32_t displayFrame = 0;
        std::int32_t pressLayer = 0;
        std::int32_t pressFrame = 0;
        std::int32_t currentLayer = 0;
        std::int32_t currentFrame = 0;
        // The selection at the press: its layers, frames and per-layer blocks.
        Edit::ObjectList::Range extent;
        // Start or end of every selected object at the press, in selection order.
        std::vector<std::int32_t> savedFrames;
        // The dragged mid-point of every selected object, in selection order.
        std::vector<std::int32_t> midPoints;
        // The press lay at or right of the dragged mid-point.
        bool afterMidPoint = false;
        std::int32_t pressZoom = 0;
        std::int32_t pressHeight = 0;
        std::int32_t pressX = 0;
        std::int32_t pressY = 0;
        // Something moved since the press.
        bool moved = false;
    };
    Drag drag;
    // The undo step of the drag in progress.
    Undo::GestureStep gesture;

    Media::WindowTemporaryImage savedColumn;
    bool savedValid = false;
    Media::PixelPoint position;

private:
    struct NameLayout {
        std::string text;
        Resource::TextLayout layout;
        std::uint64_t lastUse = 0;
    };

    // The row's frames; first and last as drawn.
    struct RowFrames {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t zoom = 1;
        std::int32_t width = 0;
    };

    RowFrames rowFrames() const;
    static std::int64_t frameX(const RowFrames& row, std::int64_t frame);
    // The first frame whose x lies right of x.
    static std::int64_t firstFrameRightOf(const RowFrames& row, std::int64_t x);
    void drawRow(std::int32_t layer, const RowFrames& row);
    void drawObjects(const Edit::LayerObjectList& list, const RowFrames& row, bool hidden);
    void drawBar(const Edit::Object& object, std::int64_t left, std::int64_t right, const RowFrames& row,
                 bool hidden);
    void drawTempoGrid(const RowFrames& row);
    bool drawWaveform(const Edit::Object& object, std::int64_t left, std::int64_t right,
                      const RowFrames& row);
    void drawName(const Edit::Object& object, std::int64_t left, std::int64_t right, bool hidden);
    void drawMidPointMark(std::int64_t centre, std::int64_t left, std::int64_t right,
                          const Media::Brush& brush);
    void drawHover(const std::shared_ptr<Edit::Object>& object, const RowFrames& row);
    void drawFocus(const RowFrames& row);
    void drawCursor(const RowFrames& row);
    void fillGradientBar(std::int64_t left, std::int64_t right, std::int32_t top, std::int32_t bottom,
                         Media::LinearGradientBrush& brush);
    Resource::TextLayout* nameLayout(const Edit::Object& object, const std::string& text);
    // The row of `layer` in control pixels; false when it is not drawn.
    bool rowRect(std::int32_t layer, std::int32_t& top) const;
    void updatePosition();

    void beginDrag(DragMode mode, std::int32_t x, std::int32_t y);
    void endDrag();
    void finishClickSelect(bool released);
    void notifyEdgeMoved();
    void prepareEdgeDrag(const std::shared_ptr<Edit::Object>& object, HitPart part);
    void prepareSectionDrag(const std::shared_ptr<Edit::Object>& object, std::int32_t midPoint);
    void selectInRect();
    void moveCursor(std::int32_t x, std::int32_t y, bool press);
    void showMoveTime();
    // Layer and frame under a control point.
    std::int32_t layerAt(std::int32_t y) const;
    std::int32_t frameAt(std::int64_t x) const;
    // The refresh after an object edit: all rows, or the first selected object's.
    void refreshRows(bool all);
    // Marks the object's layer for the settling of the scope.
    static void markLayer(Edit::Scene& scene, const Edit::Object& object);
    // Neighbours on the object's layer, or null.
    const Edit::Object* previousObject(const Edit::Object& object) const;
    const Edit::Object* nextObject(const Edit::Object& object) const;
    // The object's index in the list; the list's size when it is not there.
    static std::size_t positionOf(const Edit::LayerObjectList& list, const Edit::Object& object);
    // Makes this control the Ctrl release watcher when there is none.
    void watchControlKey();
    // A non-empty selection: the Ctrl watcher, then selection-changed.
    void announceSelection();
    // A drag step's scope: layers settled and the focus checked, sections reset, time window refreshed.
    static void setStepFlags(Edit::EditScope& scope);
    // The modifier keys of the input being handled (Platform::KeyModifier flags).
    static std::uint16_t modifiers();
    // A 64-bit frame or offset held to the 32 bits the model keeps.
    static std::int32_t clampInt(std::int64_t value);

    EditComponent& owner_;
    // Kept name layouts by object id; past the bound a whole repaint drops those it did not use.
    std::unordered_map<std::uint64_t, NameLayout> names_;
    std::uint64_t useCounter_ = 0;
    // The effect's name of the object being drawn; kept, so an unchanged name allocates nothing.
    std::string displayName_;
    std::unique_ptr<Render::RenderVideoTarget> waveformTarget_;
};

} // namespace Component
