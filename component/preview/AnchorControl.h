#pragma once

// The anchors of the frame on screen: their layout over the picture, the item under the mouse and its
// tooltip, the drags, clicks and keys that become events for the anchors' effects, and their drawing.
// The control has no window of its own: the preview's video surface derives from it, forwards its
// mouse slots to the anchor* operations and answers the hooks at the bottom.
//
// A drag is one undo step: the press opens it and records the dragged effects, each step's edit
// scope joins it, and the end of the drag commits it.
//
// Threads: main thread only. Ownership: the control owns its list; items, hover and drag events
// refer into it and are dropped or found again when a new list replaces it.

#include "edit/undo/GestureStep.h"
#include "effect/anchor/AnchorList.h"
#include "media/draw/DrawTypes.h"
#include "media/draw/RenderTargetWindow.h"

#include <cairo.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace Media {
class StrokeStyle;
}

namespace Window {
class WindowMouse;
}

namespace Anchor {

class AnchorControl {
public:
    // A point items offer for snapping, in normalised device coordinates; object null for the
    // picture's corners.
    struct SnapRecord {
        const void* object = nullptr;
        float x = 0;
        float y = 0;
    };
    using Brush = Resource::ColorBrushList::Entry;

    AnchorControl();
    virtual ~AnchorControl();
    AnchorControl(const AnchorControl&) = delete;
    AnchorControl& operator=(const AnchorControl&) = delete;

    // ---- the list and the picture
    // Takes the new list (the old items go to `list`) and lays it out again. A drag goes on: its
    // events are copies.
    void exchangeAnchorList(AnchorList& list);
    void clearAnchorList();
    const AnchorList& getAnchorList() const { return anchorList_; }
    // The picture rectangle in control pixels; true when it changed (the layout then runs).
    bool setDisplayRect(float left, float top, float right, float bottom);
    int32_t getDisplayWidth() const { return static_cast<int32_t>(displayRight - displayLeft); }
    int32_t getDisplayHeight() const { return static_cast<int32_t>(displayBottom - displayTop); }

    // ---- layout and hit test
    void layoutAnchors();
    AnchorItem* findAnchorAt(int32_t x, int32_t y);
    AnchorItem* findViewAnchor();
    AnchorItem* getHoverAnchor() const { return hover_; }
    // False when the item was hovered already.
    bool setHoverAnchor(AnchorItem* item);
    void clearHoverAnchor();
    const std::vector<AnchorItem*>& getHitList() const { return hitList_; }
    const std::vector<SnapRecord>& getSnapList() const { return snapList_; }
    // For a drag of the event's item: the snap points of the dragged objects (sources) and those of
    // the others with the picture's corners (targets).
    void getSnapPoints(const AnchorEvent& event, std::vector<Point2>& sources,
                       std::vector<Point2>& targets) const;

    // ---- drags (button 1 left, 2 right)
    void beginAnchorDrag(int32_t x, int32_t y, int32_t button, AnchorItem* item);
    void moveAnchorDrag(int32_t x, int32_t y);
    void sendAnchorKey(int32_t code);
    void endAnchorDrag();
    int32_t getDragState() const { return dragState_; }

    // ---- the mouse slots of the host
    void anchorMouseMove(int32_t x, int32_t y);
    void anchorMouseLeave();
    void anchorMouseHover();
    void anchorLButtonDown(int32_t x, int32_t y);
    void anchorRButtonDown(int32_t x, int32_t y);
    bool anchorDragKey(int32_t key);
    void anchorKeyRelease();
    void anchorDragCancel();
    // The tooltip the hovered item shows; empty for none.
    std::string getAnchorToolTip() const;

    // ---- drawing, with the context's origin at the control's top-left
    void drawAnchors(cairo_t* context);
    Brush getAnchorBrush(const AnchorItem& item) const;
    void drawAnchor(cairo_t* context, const AnchorItem& item, Brush brush, float width,
                    const Media::StrokeStyle* strokeStyle, bool highlighted);

    float displayLeft = 0;
    float displayTop = 0;
    float displayRight = 0;
    float displayBottom = 0;

protected:
    // ---- what the host provides
    virtual int32_t anchorAreaWidth() const = 0;
    virtual int32_t anchorAreaHeight() const = 0;
    virtual void redrawAnchors() {}
    // Leave and hover tracking for the hovered item.
    virtual void trackAnchorHover() {}
    // The window framework's mouse drag from (x, y); `moveCursor` shows the move-all cursor.
    virtual void beginMouseDrag(int32_t, int32_t, bool) {}
    // The press being handled is the second of a double click.
    virtual bool isDoubleClickPress() const { return false; }
    virtual bool isShiftHeld() const { return false; }
    virtual bool isControlHeld() const { return false; }
    // The host's mouse target, for the click selection.
    virtual Window::WindowMouse* selectionTarget() { return nullptr; }
    // The mouse position relative to the control, for the hover after a cancelled drag.
    virtual bool lastMousePosition(int32_t&, int32_t&) const { return false; }
    virtual void showAnchorToolTip(std::string_view) {}
    // The hovered item went with a new list or layout: its tooltip goes too.
    virtual void hideAnchorToolTip() {}
    virtual const Media::Brush& anchorBrush(Brush brush) = 0;
    virtual const Media::Bitmap* anchorImage(const AnchorItem& item) = 0;
    virtual const Media::StrokeStyle* anchorDashes() { return nullptr; }
    // The section the object setting window edits and its view mode.
    virtual int32_t currentSection() const;
    virtual int32_t sectionViewMode() const;

private:
    // Sends the event to its effect; the answer is kept in lastAnswer_.
    void sendEvent(AnchorEvent& event);
    void recordEffect(const std::shared_ptr<Effect::EffectBase>& effect);
    AnchorEvent makeEvent(const AnchorItem& item, int32_t type) const;
    bool isSelectedObjectAnchor(const AnchorItem& item) const;
    bool hideOtherAnchors() const;
    void setSource(cairo_t* context, Brush brush);
    // The pen for `context`'s dashed lines in this drawAnchors, null when none is ready.
    void prepareDashedPen(cairo_t* context, const Media::StrokeStyle* style, float width);
    cairo_t* dashedPen(cairo_t* context, const Media::StrokeStyle* style, float width) const;

    AnchorList anchorList_;
    std::vector<AnchorItem*> hitList_;
    std::vector<SnapRecord> snapList_;
    // Kept for the sort of findAnchorAt and the draw order: neither allocates once grown.
    std::vector<AnchorItem*> candidates_;
    std::vector<const AnchorItem*> drawOrder_;
    AnchorItem* hover_ = nullptr;
    std::shared_ptr<Effect::EffectBase> hoverEffect_;
    int32_t hoverId_ = 0;
    uint32_t hoverFlags_ = 0;
    int32_t dragState_ = 0;
    int32_t rawX_ = 0;
    int32_t rawY_ = 0;
    std::vector<AnchorEvent> dragEvents_;
    bool lastAnswer_ = false;
    Undo::GestureStep step_;
    // A second context on the drawn surface that keeps the dash pattern: Cairo copies the pattern at
    // every cairo_set_dash, so one context switching between solid edges and dashed lines would
    // allocate at every item. Both draw into the same pixels in turn, so the result is the same.
    struct DashedPen {
        Media::CairoContext context;
        const Media::StrokeStyle* style = nullptr;
        std::vector<float> dashes;
        float width = 0;
        // The context whose matrix and clip it follows during the current drawAnchors.
        cairo_t* follows = nullptr;
    };
    DashedPen pen_;
};

} // namespace Anchor
