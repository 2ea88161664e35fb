#pragma once

// The column of layer headers left of the object area: one row per visible layer with its name, a lock
// mark, and colours for the hovered, the cursor and hidden layers. A press makes the layer the cursor
// layer; a click without a drag shows or hides it (with Ctrl: selects its objects); a drag moves it to
// another place as one undo step; Delete and F2 while the button is held remove and rename it. Its menu
// holds the layer operations, which each make one undo step.
//
// The hovered layer is the timeline window's `hoverLayer`, so the object area highlights the same row;
// it is also the layer a held press acts on.
//
// Threads: main thread only. Ownership: owned by the timeline window.

#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/undo/GestureStep.h"
#include "edit/undo/UndoService.h"
#include "media/draw/ResourceService.h"
#include "window/WindowClient.h"

#include <cstdint>
#include <string>

namespace Component {

class EditComponent;

class EditLayerHeaderControl : public Edit::EditInstance,
                               public Event::EventInstance,
                               public Undo::UndoInstance,
                               public Window::WindowControlRenderTarget {
public:
    EditLayerHeaderControl(EditComponent& owner, Window::WindowControl& parent, std::int32_t x,
                           std::int32_t y, std::int32_t w, std::int32_t h);
    ~EditLayerHeaderControl() override;

    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t x, int32_t y) override;
    void procDragStop() override;
    bool procDragKey(int32_t key) override;
    void procKeyRelease() override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseLeave() override;
    void procDragCancel() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procPaint() override;

    // The row height and the name's top inside a row, from the window's layer height.
    void setRowHeight(std::int32_t height);
    // True when the hovered layer changed; the old and the new row are redrawn.
    bool setHoverLayer(std::int32_t layer);
    void drawLayerHeader(std::int32_t layer);

    // Each is one undo step. An empty layer moves to `index`, pushing the layers from there down; at the
    // model's layer limit nothing changes and a warning is logged.
    void insertLayer(std::int32_t index);
    // The layer's objects go with it (and out of the selection); the layers below move up.
    void removeLayer(std::int32_t index);
    // Asks for the name; Cancel changes nothing.
    void renameLayer(std::int32_t index);
    // Hides every other layer while none is hidden, else shows them all.
    void toggleOtherLayers(std::int32_t index);

    std::int32_t rowHeight = 0;
    std::int32_t textTop = 0;
    // A layer is being moved by a drag.
    bool moving = false;

private:
    // The layer of a row at y relative to the column.
    std::int32_t layerAt(std::int32_t y) const;
    std::int32_t hoverLayer() const;
    // y relative to the control's full rectangle from one relative to its hit rectangle.
    std::int32_t fullY(std::int32_t y) const { return y + hitRect->y - fullRect.y; }
    void drawRow(std::int32_t layer);
    void endMove();

    EditComponent& owner_;
    Undo::GestureStep moveStep_;
    // The rows' names, kept so a repaint lays out only names that changed.
    std::string name_;
    Resource::TextLayoutCache names_{128};
};

} // namespace Component
