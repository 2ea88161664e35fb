/*
 * Draws the column of layer headers beside the object area and turns input on it into layer
 * operations. The hovered layer lives in the owning EditComponent; a press fixes it as the held
 * layer, which the drag, key, release, tooltip and menu handlers then read, with -1 meaning none.
 * Dragging moves the held layer row by row and sends its notifications when the drag ends. Insert,
 * remove, rename and toggling the other layers each open an EditCommand::Frame and record undo
 * inside it. Painting runs through one row routine, whether for the whole column or for a single
 * layer.
 */
#include "component/timeline/EditLayerHeaderControl.h"

#include "component/timeline/EditComponent.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoItem.h"
#include "edit/undo/UndoStates.h"
#include "media/draw/ResourceService.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
using Flag = Edit::EditCommand::Flag;
constexpr std::size_t kHeaderFont = 0;
constexpr std::int32_t kDeleteCode = 0x2E;
constexpr std::int32_t kRenameCode = 0x71;
// Shared by the four layer operations at the end of the file. A drag does not use them: it opens
// its own edit scope per step and notifies in endMove.
constexpr std::uint32_t kLayerEditFlags =
    Flag::UpdateLayerObject | Flag::NotifyObject | Flag::NotifyLayer | Flag::RefreshTimeSetting;

// Gives 0 without the resource service, and setRowHeight then puts the text top at half the row.
float headerTextHeight() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? resources->textFormats[kHeaderFont].getHeight() : 0.0f;
}

std::string translated(const char* text) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return service->translateText(text);
    return text;
}

// Taken from the message being handled, so it is meaningful only inside an input handler.
std::uint16_t modifiers() {
    return Window::WindowHandle::currentMessage().modifiers;
}

// The code a key has for the held header: the default code of the shortcut it runs, so that rebound
// shortcuts act the same here; a key no shortcut takes stands for itself.
std::int32_t heldKeyCode(std::int32_t key) {
    const Window::Shortcut* table = Window::Shortcut::Get();
    const std::int32_t code = table != nullptr ? table->getDefaultCode(key, modifiers()) : 0;
    return code != 0 ? code : Window::Shortcut::makeCode(key, modifiers());
}

} // namespace

EditLayerHeaderControl::EditLayerHeaderControl(EditComponent& owner, Window::WindowControl& parent,
                                               std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), owner_(owner) {
    takesContextMenu = true;
    takesRightButton = true;
    takesWheel = true;
    // A layer change made elsewhere repaints the headers, and so does the one endMove sends.
    if (Event::EventService* events = eventService())
        addListener(events->layerChange, [this] { procPaint(); });
}

EditLayerHeaderControl::~EditLayerHeaderControl() = default;

// Centres the text in the row: height 30 with text 18 high gives a top of 6. A row lower than its
// text gives a negative top, so the text is cut evenly above and below.
void EditLayerHeaderControl::setRowHeight(std::int32_t height) {
    rowHeight = height;
    textTop = static_cast<std::int32_t>((static_cast<float>(height) - headerTextHeight()) * 0.5f);
}

std::int32_t EditLayerHeaderControl::hoverLayer() const {
    return owner_.hoverLayer;
}

// Whole rows from the control's top plus the first shown layer: y 65 with rows of 30 and first
// layer 4 gives 2 + 4 = 6. The divisor is at least 1 because the height may still be 0. The result
// is not clamped: y -40 with first layer 0 gives -1.
std::int32_t EditLayerHeaderControl::layerAt(std::int32_t y) const {
    return y / std::max(rowHeight, 1) + owner_.scene().displayLayer;
}

// Moves the highlight and repaints only the two rows concerned. True means the layer changed; the
// same layer again costs no drawing.
bool EditLayerHeaderControl::setHoverLayer(std::int32_t layer) {
    const std::int32_t old = owner_.hoverLayer;
    if (layer == old)
        return false;
    if (old != -1) {
        // Cleared before the redraw because drawRow takes the highlight from this field; otherwise
        // the old row would be painted as hovered again.
        owner_.hoverLayer = -1;
        owner_.redrawLayerRow(old);
    }
    owner_.hoverLayer = layer;
    if (layer != -1)
        owner_.redrawLayerRow(layer);
    return true;
}

// ---- mouse and keys

void EditLayerHeaderControl::procMouseMove(int32_t, int32_t y) {
    owner_.notePointer();
    // procMouseLeave resets the hover to -1, so coming back onto a row counts as a change and asks
    // for leave tracking again.
    if (setHoverLayer(layerAt(fullY(y))))
        trackMouseLeave();
}

void EditLayerHeaderControl::procMouseLeave() {
    setHoverLayer(-1);
}

void EditLayerHeaderControl::procLButtonDown(int32_t, int32_t y) {
    // The press takes its layer from its own position, not from the last pointer move. From here
    // on the hover layer serves as the held layer.
    setHoverLayer(layerAt(fullY(y)));
    const std::int32_t layer = hoverLayer();
    if (layer == -1)
        return;
    if (router != nullptr)
        router->beginDrag(0, 0, Window::Cursor::Exchange32652);
    if (editService()->setCursorLayer(layer))
        owner_.refreshView(false, true, false, false, -1);
    else
        owner_.redrawLayerRow(layer);
}

// Each step moves the held layer to the row under the pointer. Pressed on 3 and dragged to 5, it
// calls moveLayer(3, 5) and holds 5; reaching 6 then calls moveLayer(5, 6).
void EditLayerHeaderControl::procMouseDrag(int32_t, int32_t y) {
    owner_.notePointer();
    const std::int32_t pressed = hoverLayer();
    if (pressed == -1)
        return;
    const std::int32_t target = layerAt(fullY(y));
    if (target == pressed)
        return;
    Edit::EditService& edit = *editService();
    Edit::Scene& scene = owner_.scene();
    if (pressed < 0 || pressed >= static_cast<std::int32_t>(scene.layers.size()))
        return;
    // Only the first step of a drag adds an undo item, before anything has moved, so the whole
    // drag has one starting state. The flag stays set until endMove even if the move is refused,
    // which keeps procLButtonUp and procDragKey from acting on this press.
    if (!moving) {
        moving = true;
        moveStep_.begin();
        if (Undo::UndoService* undo = undoService())
            undo->addItem(std::make_unique<Undo::UndoItemTemplate<Edit::Layer, Edit::LayerUndoMove>>(
                scene.layers[static_cast<std::size_t>(pressed)]->properties));
    }
    bool moved = false;
    {
        // The scope closes with this block, so the edit is over before the repaint below.
        Edit::EditScope scope = edit.beginEdit();
        scope.updateLayerObject = true;
        moved = scope.scene->moveLayer(pressed, target);
    }
    if (!moved)
        return;
    System::Log::info("Component::EditLayerHeaderControl::procMouseDrag", "move layer from=%d to=%d", pressed,
                      target);
    // The held layer now sits at the target, and the next step must start from there. The field is
    // set directly because the refresh below repaints the headers anyway.
    owner_.hoverLayer = target;
    owner_.refreshWithLayerHeaders();
}

// Ends a drag for both stop and cancel; nothing here moves the layers back on a cancel. Object and
// layer listeners are told once per drag, not once per step. A press that never moved a layer only
// gets its row redrawn.
void EditLayerHeaderControl::endMove() {
    if (moving) {
        moving = false;
        moveStep_.end();
        if (Event::EventService* events = eventService()) {
            events->objectChange.notify(nullptr);
            events->layerChange.notify();
        }
    }
    if (hoverLayer() != -1)
        owner_.redrawLayerRow(hoverLayer());
}

void EditLayerHeaderControl::procDragCancel() {
    endMove();
}

void EditLayerHeaderControl::procDragStop() {
    endMove();
}

// Keys pressed while a header is held. Once a move has begun they are refused, since the layer's
// index is then changing with the pointer.
bool EditLayerHeaderControl::procDragKey(int32_t key) {
    const std::int32_t layer = hoverLayer();
    if (layer == -1 || moving)
        return false;
    switch (heldKeyCode(key)) {
    case kDeleteCode:
        // removeLayer sets the hover to -1, so the button release that follows finds no held layer
        // and does not toggle anything.
        removeLayer(layer);
        return true;
    case kRenameCode:
        renameLayer(layer);
        return true;
    default:
        return false;
    }
}

// A click without a drag: plain, it toggles the layer's visibility; with Control, it adds the
// layer's objects to the selection. toggleHideLayer takes no layer, and relies on procLButtonDown
// having set the cursor layer.
void EditLayerHeaderControl::procLButtonUp(int32_t, int32_t) {
    const std::int32_t layer = hoverLayer();
    if (layer == -1 || moving || (router != nullptr && router->dragStarted))
        return;
    if ((modifiers() & Platform::ModControl) == 0) {
        Edit::EditCommand::toggleHideLayer();
        return;
    }
    Edit::EditService& edit = *editService();
    const Edit::Scene& scene = owner_.scene();
    // A copy, so the loop keeps its own list and references whatever selectObject changes.
    const std::vector<std::shared_ptr<Edit::Object>> objects = scene.getLayer(layer).objects;
    for (const std::shared_ptr<Edit::Object>& object : objects)
        edit.selectObject(object, false);
    // Tests the whole selection, not just this layer: clicking an empty layer still goes on when
    // something was selected before.
    if (scene.selection.objects.empty())
        return;
    // Takes the Control key only while the press is still this control's and no other target holds
    // the key. procKeyRelease then finishes the selection.
    if (router != nullptr && router->pressedTarget == this && router->keyHoldTarget == nullptr)
        router->setKeyHold(this, Platform::VK_CONTROL);
    if (Event::EventService* events = eventService())
        events->selectObject.notify();
}

void EditLayerHeaderControl::procKeyRelease() {
    editService()->updateSelectByClick(this);
}

void EditLayerHeaderControl::procRButtonDown(int32_t x, int32_t y) {
    owner_.handPressToObjectArea(*this, x, y, true);
}

void EditLayerHeaderControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    const Edit::Scene& scene = owner_.scene();
    // The largest first layer that still fills the view: extent 100 with 20 visible gives 80. It
    // is 0 when everything fits, which also keeps the clamp's bounds in order.
    const std::int32_t last = std::max(owner_.layerExtent - owner_.visibleLayerCount, 0);
    owner_.setDisplayPosition(std::clamp(scene.displayLayer + (delta <= 0 ? 1 : -1), 0, last),
                              scene.displayFrame);
}

void EditLayerHeaderControl::procMouseHover() {
    const std::int32_t layer = hoverLayer();
    if (layer == -1)
        return;
    const Edit::Layer& properties = *owner_.scene().getLayer(layer).properties;
    // snprintf cuts the text at the buffer's size if translations are long. The layer name is
    // joined as a string outside the buffer, so its length does not matter here.
    char values[160];
    std::snprintf(values, sizeof values, "\n%s: %d  %s: %d\n%s: %3.1f  %s: %3.1f", translated("X").c_str(),
                  properties.x, translated("Y").c_str(), properties.y, translated("音量").c_str(),
                  static_cast<double>(properties.volume), translated("左右").c_str(),
                  static_cast<double>(properties.balance));
    Window::ToolTips::showAtCursor(editService()->getLayerName(layer) + values, 0);
}

void EditLayerHeaderControl::procContextMenu(int32_t, int32_t) {
    const std::int32_t layer = hoverLayer();
    if (layer == -1)
        return;
    // Done before the menu opens, because the lock and visibility entries run commands that take
    // no layer. The other entries capture the layer by value, as the hover may change meanwhile.
    if (editService()->setCursorLayer(layer))
        owner_.refreshView(false, true, false, false, -1);
    const Edit::Layer& properties = *owner_.scene().getLayer(layer).properties;
    Window::PopupMenu menu;
    const auto check = [](const Window::BaseMenu::Item& item, bool checked) {
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->checked = checked;
    };
    check(menu.insertItem("レイヤーのロック", [] { Edit::EditCommand::toggleLockLayer(); }), properties.lock);
    check(menu.insertItem("レイヤーの表示", [] { Edit::EditCommand::toggleHideLayer(); }), !properties.hide);
    menu.insertItem("レイヤーを設定", [] {
        // The layer setting window takes the cursor layer itself once it exists.
        if (Window::WindowService* windows = Window::WindowService::Get())
            if (Window::WindowClient* client = windows->findClient("Window.layer.setting"))
                windows->showClientWindow(*client);
    });
    menu.insertItem("レイヤー名を変更", [this, layer] { renameLayer(layer); });
    menu.insertItem("他のレイヤーを表示/非表示", [this, layer] { toggleOtherLayers(layer); });
    menu.insertSeparator();
    menu.insertItem("レイヤーを挿入", [this, layer] { insertLayer(layer); });
    menu.insertItem("レイヤーを削除", [this, layer] { removeLayer(layer); });
    menu.insertSeparator();
    {
        Window::BaseMenu heights(menu, "レイヤーの表示");
        for (const EditComponent::LayerHeightEntry& entry : owner_.layerHeightMenu) {
            const std::int32_t height = entry.height;
            const Window::BaseMenu::Item item =
                heights.insertItem(entry.label, [this, height] { owner_.setLayerHeight(height); });
            if (Window::MenuItem* shown = item.menu->findCommand(item.id)) {
                // The entry equal to the current height is marked. A height that is not in the
                // configured list leaves all entries unmarked.
                shown->radio = true;
                shown->checked = height == owner_.layerHeight;
            }
        }
        const std::int32_t position = menu.getSubMenuPosition(heights);
        // Without configured heights the submenu would be empty, so its entry is greyed out.
        if (position >= 0 && owner_.layerHeightMenu.empty())
            menu.menu()->items()[static_cast<std::size_t>(position)].enabled = false;
    }
    menu.insertSeparator();
    owner_.appendContextMenu(menu);
    menu.show();
}

// ---- drawing

void EditLayerHeaderControl::procPaint() {
    if (!visible || visibleRect.width <= 0 || visibleRect.height <= 0 || target == nullptr ||
        brushList == nullptr || rowHeight <= 0)
        return;
    // Fills in missing layer entries before the rows below read them.
    owner_.ensureLayerEntries();
    // An outer section over the column; the one each row opens nests inside it.
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    const std::int32_t first = owner_.scene().displayLayer;
    for (std::int32_t i = 0; i < owner_.visibleLayerCount; ++i)
        drawRow(first + i);
}

// Repaints one header. Any layer may be passed, since drawRow skips those outside the shown range.
void EditLayerHeaderControl::drawLayerHeader(std::int32_t layer) {
    if (!visible || visibleRect.width <= 0 || visibleRect.height <= 0 || target == nullptr ||
        brushList == nullptr || rowHeight <= 0)
        return;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    drawRow(layer);
}

void EditLayerHeaderControl::drawRow(std::int32_t layer) {
    const Edit::Scene& scene = owner_.scene();
    // The sum is made in 64 bits so that a large first layer plus the visible count cannot
    // overflow.
    if (layer < 0 || layer < scene.displayLayer ||
        std::int64_t{layer} >= std::int64_t{scene.displayLayer} + owner_.visibleLayerCount)
        return;
    const std::int32_t top = fullRect.y + (layer - scene.displayLayer) * rowHeight;
    // Limits drawing to the row's visible part. With a top of 110, rows of 30 and a visible area
    // ending at 130, only 110 to 130 is drawn; a row wholly outside is skipped.
    const std::int32_t clipTop = std::max(top, visibleRect.y);
    const std::int32_t clipBottom = std::min(top + rowHeight, visibleRect.y + visibleRect.height);
    if (clipBottom <= clipTop)
        return;
    DrawSection section(*this, visibleRect.x, clipTop, visibleRect.x + visibleRect.width, clipBottom, true);
    // The origin is the row's unclipped corner, so a partly visible row keeps its text and icon in
    // place instead of shifting them.
    originX = fullRect.x;
    originY = top;
    Brushes& brushes = *brushList;
    const std::int32_t W = fullRect.width, h = rowHeight;
    const Edit::Layer& properties = *scene.getLayer(layer).properties;

    // Hover wins over the cursor layer, and that over hidden. A hidden layer under either still
    // shows by its disabled text colour.
    const Brushes::Entry background = layer == owner_.hoverLayer ? Brushes::LayerHover
                                      : layer == scene.cursorLayer ? Brushes::LayerSelect
                                      : properties.hide            ? Brushes::LayerDisable
                                                                   : Brushes::LayerHeader;
    fillRectangle(0, 0, W, h, brushes[background]);
    if (Resource::ResourceService* resources = Resource::ResourceService::Get()) {
        editService()->getLayerName(layer, name_);
        if (const Media::TextLayout* layout = names_.get(resources->textFormats[kHeaderFont], name_))
            drawTextLayout(4, textTop, std::max(W - 4, 0), std::max(h - textTop, 0), *layout,
                           brushes[properties.hide ? Brushes::TextDisable : Brushes::Text]);
    }
    if (properties.lock && bitmapList != nullptr) {
        // Sizes the lock from the row, centred vertically at the right edge: h 30 gives half 15
        // and quarter 7, so it spans W - 16 to W - 1 and 8 to 22.
        const std::int32_t half = h / 2, quarter = half / 2;
        drawBitmap((*bitmapList)[Resource::BitmapList::LockWhite], W - half - 1, half - quarter, W - 1,
                   half + quarter, 1.0f, Media::BitmapInterpolationMode::Linear);
    }
    // One taller than the row, so the bottom edge falls where the next row's top edge is drawn.
    drawRectangle(0, 0, W, h + 1, brushes[Brushes::Border], 2);
}

// ---- layer operations

void EditLayerHeaderControl::insertLayer(std::int32_t index) {
    Edit::EditService& edit = *editService();
    const Edit::Scene& current = owner_.scene();
    const std::int32_t free = current.lastLayer + 1;
    if (index < 0)
        return;
    // Refused when no unused layer remains below the limit, or when the index itself is beyond it.
    if (free >= Edit::Scene::kMaxLayerCount || index >= Edit::Scene::kMaxLayerCount) {
        System::Log::warn("Component::EditLayerHeaderControl::insertLayer",
                          "no layer can be inserted: the last layer %d is in use.",
                          Edit::Scene::kMaxLayerCount);
        return;
    }
    System::Log::info("Component::EditLayerHeaderControl::insertLayer", "insert layer layer=%d", index);
    Edit::EditCommand::Frame frame(edit, kLayerEditFlags);
    Edit::Scene& scene = frame.scene();
    // Both positions need an entry before the move, hence the larger of the two.
    scene.expandLayer(std::max(free, index));
    if (!scene.moveLayer(free, index))
        return;
    std::shared_ptr<Edit::Layer> fresh = scene.layers[static_cast<std::size_t>(index)]->resetLayer();
    if (Undo::UndoService* undo = frame.scope().openUndo()) {
        auto item = std::make_unique<Undo::UndoItemTemplate<Edit::Layer, Edit::LayerUndoCreateDelete>>(fresh);
        // The before state gets index -1, as the layer did not exist before this step.
        item->getBefore().index = -1;
        undo->addItem(std::move(item));
    }
}

void EditLayerHeaderControl::removeLayer(std::int32_t index) {
    // Cleared first, so the highlight does not stay on whichever layer takes over the index.
    setHoverLayer(-1);
    Edit::EditService& edit = *editService();
    if (index < 0 || index >= static_cast<std::int32_t>(owner_.scene().layers.size()))
        return;
    System::Log::info("Component::EditLayerHeaderControl::removeLayer", "delete layer layer=%d", index);
    bool deselected = false;
    {
        Edit::EditCommand::Frame frame(edit, kLayerEditFlags);
        Edit::Scene& scene = frame.scene();
        Edit::LayerObjectList& record = *scene.layers[static_cast<std::size_t>(index)];
        // A copy, so detaching objects cannot disturb the loop.
        const std::vector<std::shared_ptr<Edit::Object>> objects = record.objects;
        for (const std::shared_ptr<Edit::Object>& object : objects) {
            if (object->layerIndex != index)
                continue;
            // Later commands act on the selection: none of it may lie on no layer.
            if (object->selected) {
                scene.selection.removeObject(*object);
                deselected = true;
            }
            frame.detach(object, true);
        }
        // Must come before deleteLayer, because the record refers to the entry which that call
        // removes.
        if (Undo::UndoService* undo = frame.scope().openUndo())
            undo->addItem(std::make_unique<Undo::UndoItemTemplate<Edit::Layer, Edit::LayerUndoCreateDelete>>(
                record.properties));
        scene.deleteLayer(index);
    }
    // Sent after the frame has closed, so listeners see the layer already gone.
    if (deselected)
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
}

void EditLayerHeaderControl::renameLayer(std::int32_t index) {
    Edit::EditService& edit = *editService();
    if (index < 0 || index >= Edit::Scene::kMaxLayerCount || !edit.scenePrompts.inputString)
        return;
    // Asked before the frame opens, so a cancelled prompt leaves no edit and no undo step. An
    // empty string is not a cancel and becomes the name.
    const std::optional<std::string> name =
        edit.scenePrompts.inputString("レイヤー名を変更", "名前", owner_.scene().getLayer(index).properties->name);
    if (!name)
        return;
    System::Log::info("Component::EditLayerHeaderControl::renameLayer", "rename layer layer=%d", index);
    Edit::EditCommand::Frame frame(edit, kLayerEditFlags);
    Edit::Scene& scene = frame.scene();
    scene.expandLayer(index);
    const std::shared_ptr<Edit::Layer>& properties = scene.layers[static_cast<std::size_t>(index)]->properties;
    // Recorded while the old name is still in place.
    if (Undo::UndoService* undo = frame.scope().openUndo())
        undo->addLayerUpdate(properties);
    properties->name = *name;
}

// If any layer is hidden, the given one included, all are shown; otherwise all but the given one
// are hidden. With none hidden and index 2, the first call leaves only 2 visible and the second
// shows everything, so earlier individual hiding is not restored.
void EditLayerHeaderControl::toggleOtherLayers(std::int32_t index) {
    Edit::EditService& edit = *editService();
    if (index < 0 || index >= Edit::Scene::kMaxLayerCount)
        return;
    System::Log::info("Component::EditLayerHeaderControl::toggleOtherLayers", "toggle other layers layer=%d",
                      index);
    Edit::EditCommand::Frame frame(edit, kLayerEditFlags);
    Edit::Scene& scene = frame.scene();
    scene.expandLayer(index);
    const bool anyHidden = std::any_of(scene.layers.begin(), scene.layers.end(),
                                       [](const auto& record) { return record->properties->hide; });
    Undo::UndoService* undo = frame.scope().openUndo();
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        const std::shared_ptr<Edit::Layer>& properties = scene.layers[i]->properties;
        if (undo != nullptr)
            undo->addLayerUpdate(properties);
        properties->hide = !anyHidden && static_cast<std::int32_t>(i) != index;
    }
}

} // namespace Component
