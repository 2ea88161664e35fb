/*
 * Runs the timeline window: scene button, time ruler, layer headers, object area, zoom gauge and
 * two scroll bars, built as nested controls. The view position and zoom live in the current
 * Edit::Scene, while the scroll extents, visible counts and last drawn cursor are kept in the
 * window. Scroll bar input and editor events lead to updateLayerScroll and updateFrameScroll,
 * which clamp the position, store it in the scene and adjust the bars. Painting comes after that,
 * through refreshView or direct procPaint calls grouped by a Pass.
 */
#include "component/timeline/EditComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "component/timeline/EditLayerHeaderControl.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "component/timeline/TimeGaugeControl.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/model/Project.h"
#include "media/draw/ResourceService.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
// Kept as a 64-bit value so that sums and products can be compared with it before they are
// narrowed to 32 bits.
constexpr std::int64_t kFrameLimit = std::numeric_limits<std::int32_t>::max();
// Not an owner. The constructor sets it as its last step and the destructor clears it.
EditComponent* liveInstance = nullptr;

// Runs as the argument of the delegated constructor, so a missing entry throws before the base
// window is built.
const Window::DockBuiltin& editBuiltin() {
    for (const Window::DockBuiltin& builtin : Window::dockBuiltins())
        if (std::string_view(builtin.section) == EditComponent::kSection)
            return builtin;
    throw std::logic_error("no built-in timeline section");
}

// Saturates instead of wrapping: 2147483647 + 10 comes back as 2147483647. Negative frames pass
// through, and the scroll functions raise them to 0 later.
std::int32_t clampFrame(std::int64_t frame) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(frame, std::numeric_limits<std::int32_t>::min(), kFrameLimit));
}

} // namespace

std::int32_t EditComponent::readLayoutValue(const char* key, bool positive) {
    constexpr const char* kPlace = "System::IniFile::VALUE::toInt";
    constexpr const char* kMessage = "ini file parameter invalid format(int) or undefined.";
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // A missing settings service is reported with the same exception as a bad value, so the
    // constructor fails the same way in both cases.
    if (settings == nullptr)
        throw System::Exception::fromMessage(kPlace, kMessage);
    const std::int32_t value = settings->layout.findValue(key).toInt();
    // A height below 1 would divide every layer index by zero or flip the rows.
    if (positive && value < 1)
        throw System::Exception::fromMessage(kPlace, kMessage);
    return value;
}

// ---- the scene button

EditComponent::SceneButtonControl::SceneButtonControl(EditComponent& owner, Window::WindowControl& parent)
    : TextButtonControl(parent, 0, 2, -3, -4, 0), owner_(owner) {
    takesContextMenu = true;
}

void EditComponent::SceneButtonControl::procLButtonDown(int32_t x, int32_t y) {
    TextButtonControl::procLButtonDown(x, y);
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    Window::PopupMenu menu;
    const std::int32_t current = owner_.scene().index;
    for (const std::shared_ptr<Edit::Scene>& scene : edit->getProject().getSceneList()) {
        const std::int32_t index = scene->index;
        // The item keeps the scene's index, not its shared pointer, so the menu does not hold the
        // scene alive. The service is looked up again when the item runs.
        const Window::BaseMenu::Item item = menu.insertItem(scene->name, [index] {
            if (Edit::EditService* service = Edit::EditService::Get())
                service->updateScene(index);
        });
        if (Window::MenuItem* shown = item.menu->findCommand(item.id)) {
            shown->radio = true;
            shown->checked = index == current;
        }
    }
    menu.show();
}

void EditComponent::SceneButtonControl::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    EditMenuInsert insert(menu);
    owner_.scene().insertSceneMenu(insert, -1);
    menu.show();
}

void EditComponent::SceneButtonControl::procMouseHover() {
    owner_.scene().showInfoText();
}

// ---- one drawing pass

EditComponent::Pass::Pass(EditComponent& window) {
    // With no target or a hidden window the section stays empty and the pass does nothing. Passes
    // may nest: refreshWithLayerHeaders opens one around refreshView, which opens its own.
    // Negative sizes count as 0 so the right and bottom edges cannot fall before the left and top
    // ones.
    if (window.target != nullptr && !window.isHidden())
        section_.emplace(window, window.clientRect.x, window.clientRect.y,
                         window.clientRect.x + std::max(window.clientRect.width, 0),
                         window.clientRect.y + std::max(window.clientRect.height, 0), true);
}

// ---- construction

EditComponent::EditComponent() : EditComponent(editBuiltin()) {}

EditComponent::EditComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      area(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
    // These sizes are read before the controls are made because their rectangles are computed from
    // them. The heights must be positive, while the other two may be zero.
    timeGaugeHeight = readLayoutValue("TimeGaugeHeight", false);
    layerHeaderWidth = readLayoutValue("LayerHeaderWidth", false);
    initialLayerHeight = readLayoutValue("LayerHeight", true);
    // The allowed range starts as this single height; readLayerHeightMenu widens it with the
    // heights it accepts.
    layerHeight = minLayerHeight = maxLayerHeight = initialLayerHeight;
    scrollBarSize = Window::Style::ScrollBarSize;
    const std::int32_t sb = scrollBarSize, lhw = layerHeaderWidth;

    // The main area leaves a strip one scroll bar wide on the right and at the bottom, which
    // layerScrollBar and bottomRow fill. Parents are made first because each child is constructed
    // on a reference to its parent.
    mainArea = std::make_unique<Control::LayoutControl>(area, 0, 0, -sb, -sb);
    topRow = std::make_unique<Control::LayoutControl>(*mainArea, 0, 0, 0, timeGaugeHeight);
    layerRows = std::make_unique<Control::LayoutControl>(*mainArea, 0, timeGaugeHeight, 0, 0);
    bottomRow = std::make_unique<Control::LayoutControl>(area, 0, -sb, -sb, 0);
    layerScrollBar = std::make_unique<Control::ScrollBarControl>(area, -sb, 0, sb, 0);
    corner = std::make_unique<Control::RectControl>(*topRow, 0, 0, lhw, 0);
    sceneButton = std::make_unique<SceneButtonControl>(*this, *corner);
    timeGauge = std::make_unique<TimeGaugeControl>(*this, *topRow, lhw, 0, 0, 0);
    layerHeaders = std::make_unique<EditLayerHeaderControl>(*this, *layerRows, 0, 0, lhw, 0);
    objectArea = std::make_unique<EditLayerObjectControl>(*this, *layerRows, lhw, 0, 0, 0);
    zoomGauge = std::make_unique<Control::ZoomGaugeControl>(*bottomRow, 0, 0, lhw, 0);
    zoomGauge->zoom = Edit::FrameZoom::kDefault;
    frameScrollBar = std::make_unique<Control::ScrollBarControl>(*bottomRow, lhw, -sb, 0, sb);
    if (brushList != nullptr) {
        corner->fillBrush = &(*brushList)[Brushes::Background];
    }

    // The clamp uses the extents as they are when the bar moves: with 40 layers and 12 visible,
    // the largest first layer is 28. The other axis is passed its present value and so stays put.
    layerScrollBar->scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        setDisplayPosition(std::clamp(first, 0, std::max(layerExtent - visibleLayerCount, 0)),
                           scene().displayFrame);
    };
    frameScrollBar->scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        setDisplayPosition(scene().displayLayer,
                           std::clamp(first, 0, std::max(frameExtent - visibleFrameCount, 0)));
    };
    // The cursor frame is the fixed point, so it keeps its place on screen while the scale changes
    // around it.
    zoomGauge->changeCallback = [this](Control::ZoomGaugeControl&, const Edit::FrameZoom& zoom) {
        setFrameZoom(zoom.get(), scene().cursorFrame, false);
    };
    sceneButton->text = scene().name;
    zoomGauge->zoom = scene().displayZoom.get();
    zoomGauge->litCellCount = Edit::FrameZoom::findZoomStep(zoomGauge->zoom);

    layerHeaders->setRowHeight(layerHeight);
    objectArea->setLayerHeight(layerHeight);
    readLayerHeightMenu();

    if (Event::EventService* events = eventService()) {
        addListener(events->cursorFrame, [this](int frame) { onCursorFrameChanged(frame); });
        addListener(events->cursorLayer, [this](int layer) { onCursorLayerChanged(layer); });
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) { refreshAll(); });
        addListener(events->changeScene, [this](int) { onCurrentSceneChanged(); });
        addListener(events->previewFrame, [this](int type, int frame) { onPlayerFrame(type, frame); });
        addListener(events->playState, [this](int type, bool started) { onPlayerState(type, started); });
    }
    // Run once the controls exist, since it rewrites the rectangles of mainArea and bottomRow to
    // suit the scroll bar setting.
    arrangeScrollBars();
    if (ComponentWiring* wiring = ComponentWiring::Get())
        timelineRegistration_ = wiring->timeline.windows.add(*this);
    // Set last, so Get() does not hand out a half-built window and a constructor that throws
    // leaves the pointer alone.
    liveInstance = this;
}

EditComponent::~EditComponent() {
    // If another instance has registered itself in the meantime, the pointer belongs to that one
    // and must be left as it is.
    if (liveInstance == this)
        liveInstance = nullptr;
    timelineRegistration_.reset();
    // The controls leave the router before the window does.
    frameScrollBar.reset();
    // The controls are released in the exact reverse of their construction, so that children go
    // before the layout controls they were built on.
    zoomGauge.reset();
    objectArea.reset();
    layerHeaders.reset();
    timeGauge.reset();
    sceneButton.reset();
    corner.reset();
    layerScrollBar.reset();
    bottomRow.reset();
    layerRows.reset();
    topRow.reset();
    mainArea.reset();
}

EditComponent* EditComponent::Get() {
    return liveInstance;
}

// Needs an EditService with a current scene, as neither is tested. Fetch the reference again after
// a scene switch, because an older one still names the former scene.
Edit::Scene& EditComponent::scene() const {
    return *editService()->getCurrentScene();
}

void EditComponent::readLayerHeightMenu() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return;
    // Reads LayerHeightMenu0 to LayerHeightMenu9 and stops at the first entry that is missing or
    // malformed, so entries after a gap are ignored. "Large,40" gives the label "Large" and the
    // height 40.
    for (int n = 0; n < 10; ++n) {
        const std::string key = "LayerHeightMenu" + std::to_string(n);
        const std::string& text = settings->layout.findValue(key).text;
        const std::size_t comma = text.find(',');
        // Exactly one comma is accepted; a second one would leave it unclear where the label ends.
        if (text.empty() || comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
            break;
        std::int32_t height = 0;
        try {
            std::size_t used = 0;
            const std::string number = text.substr(comma + 1);
            height = std::stoi(number, &used);
            // stoi stops at the first character that is not part of the number, so this comparison
            // is what rejects "40px". Leading spaces are skipped and counted, so " 40" passes.
            if (used != number.size())
                break;
        } catch (const std::exception&) {
            break;
        }
        // A height below 1 would end the menu in a division; it ends the menu here instead.
        if (height < 1)
            break;
        // The order of the entries is kept, and changeLayerHeight relies on it: its search stops
        // at the first height not below the current one, so the list has to ascend.
        layerHeightMenu.push_back({text.substr(0, comma), height});
        minLayerHeight = std::min(minLayerHeight, height);
        maxLayerHeight = std::max(maxLayerHeight, height);
    }
}

// ---- coordinates

std::int64_t EditComponent::frameToX(std::int64_t frame) const {
    const Edit::Scene& s = scene();
    // The zoom is pixels per 10000 frames, and the 5000 rounds to the nearest pixel for frames at
    // or after the display frame. At zoom 25000 with display frame 100, frame 103 gives (75000 +
    // 5000) / 10000 = 8.
    return (std::int64_t{s.displayZoom.get()} * (frame - s.displayFrame) + 5000) / 10000;
}

// Inverse of frameToX, but rounded toward the display frame: at zoom 25000 and display frame 100,
// x 8 gives 80000 / 25000 = 3, so frame 103. The zoom is the divisor and must not be zero.
std::int64_t EditComponent::xToFrame(std::int64_t x) const {
    const Edit::Scene& s = scene();
    return s.displayFrame + x * 10000 / s.displayZoom.get();
}

bool EditComponent::layerFrameAt(Window::POINT point, std::int32_t& layer, std::int32_t& frame) const {
    const Edit::Scene& s = scene();
    const Window::Rect& area = objectArea->fullRect;
    // Division truncates toward zero, so a point less than one row above the area still counts as
    // row 0: y -5 at height 30 gives 0.
    const std::int64_t row = (std::int64_t{point.y} - area.y) / std::max(layerHeight, 1);
    const std::int64_t column = (std::int64_t{point.x} - area.x) * 10000 / s.displayZoom.get();
    // Both outputs are filled even for a point outside the area, with negatives raised to 0. The
    // return value alone tells whether the point was inside the visible part.
    layer = static_cast<std::int32_t>(std::clamp<std::int64_t>(s.displayLayer + row, 0, kFrameLimit));
    frame = static_cast<std::int32_t>(std::clamp<std::int64_t>(s.displayFrame + column, 0, kFrameLimit));
    return objectArea->visible && objectArea->visibleRect.contains(point.x, point.y);
}

void EditComponent::notePointer() {
    if (router == nullptr || router->lastMouseMove == -1)
        return;
    const Window::LPARAM l = router->lastMouseMove;
    // The low 16 bits hold x and the next 16 hold y. The casts to int16_t restore the sign, so
    // 0xFFFF reads as -1 for a pointer just left of or above the window.
    lastPointer = Window::POINT{static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
}

bool EditComponent::getMouseLayerFrame(std::int32_t& layer, std::int32_t& frame) {
    // Without a noted pointer the outputs are left untouched. With one they are filled even when
    // the result is false.
    return lastPointer && layerFrameAt(*lastPointer, layer, frame);
}

bool EditComponent::posToLayerFrame(std::int32_t x, std::int32_t y, std::int32_t& layer,
                                    std::int32_t& frame) {
    Window::POINT point{x, y};
    // The router's own conversion is preferred, then subtraction of the window's position. With
    // neither, the point is used as though it were already in client coordinates.
    if (router != nullptr && router->screenToClient) {
        point = router->screenToClient(hostWindow, point);
    } else if (hostWindow != nullptr && !hostWindow->isDestroyed()) {
        const Platform::WindowPoint origin = hostWindow->native().position();
        point = {x - origin.x, y - origin.y};
    }
    return layerFrameAt(point, layer, frame);
}

// ---- scrolling

bool EditComponent::updateBar(Control::ScrollBarControl& bar, std::int32_t extent, std::int32_t first,
                              std::int32_t visible) {
    const std::int32_t last = clampFrame(std::int64_t{first} + visible);
    const std::int32_t low = std::min(extent, 0), high = std::max(extent, 0);
    // An unchanged bar returns false, which lets callers such as setDisplayPosition skip painting.
    if (bar.minimum == low && bar.maximum == high && bar.firstVisible == first && bar.lastVisible == last)
        return false;
    const std::int32_t previousFirst = bar.firstVisible, previousLast = bar.lastVisible;
    bar.minimum = low;
    bar.maximum = high;
    bar.setViewRange(previousFirst, previousLast);
    bar.setViewRange(first, last);
    return true;
}

bool EditComponent::updateLayerScroll(std::int32_t layer, bool reset) {
    Edit::Scene& s = scene();
    const std::int64_t rows = std::int64_t{clientRect.height} - timeGaugeHeight - scrollBarSize;
    // The extra 1 counts the row that is cut off at the bottom. A client height of 500 with a
    // ruler of 40, a bar of 20 and rows of 40 gives 440 / 40 + 1 = 12. The divisor stays at 1 or
    // more because the initial height and the menu heights are checked when read.
    const std::int64_t count = rows / layerHeight + 1;
    // The model refuses layer indexes from kMaxLayerCount on.
    const std::int64_t limit = Edit::Scene::kMaxLayerCount;
    visibleLayerCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, limit));
    // Leaves half a view of free layers below the last used one, but no less than a full view:
    // last layer 30 with 12 visible gives 36.
    const std::int64_t want = std::min(
        std::max<std::int64_t>(visibleLayerCount, std::int64_t{s.lastLayer} + visibleLayerCount / 2), limit);
    // Without reset the extent can grow but not shrink, so a scroll does not shorten the bar's
    // range. With reset it is computed afresh.
    layerExtent = static_cast<std::int32_t>(reset ? want : std::max<std::int64_t>(layerExtent, want));
    const std::int32_t first = std::clamp(layer, 0, std::max(layerExtent - visibleLayerCount, 0));
    s.displayLayer = first;
    s.visibleLayerCount = visibleLayerCount;
    layerScrollBar->lineStep = 1;
    return updateBar(*layerScrollBar, layerExtent, first, visibleLayerCount);
}

bool EditComponent::updateFrameScroll(std::int32_t frame, bool reset) {
    Edit::Scene& s = scene();
    const std::int64_t columns = std::int64_t{clientRect.width} - layerHeaderWidth - scrollBarSize;
    // Same scheme as the layers, in frames: 800 pixels at zoom 20000 show 400 full frames plus one
    // partial, so 401.
    const std::int64_t count = columns * 10000 / s.displayZoom.get() + 1;
    visibleFrameCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, kFrameLimit));
    const std::int64_t want =
        std::min(std::max<std::int64_t>(visibleFrameCount, std::int64_t{s.lastFrame} + visibleFrameCount / 2),
                 kFrameLimit);
    frameExtent = static_cast<std::int32_t>(reset ? want : std::max<std::int64_t>(frameExtent, want));
    const std::int32_t first = std::clamp(frame, 0, std::max(frameExtent - visibleFrameCount, 0));
    // Compared with what the scene held before the two writes below. This decides the range event
    // and is separate from the return value, which tells whether the bar changed.
    const bool moved = first != s.displayFrame || visibleFrameCount != s.visibleFrameCount;
    s.displayFrame = first;
    s.visibleFrameCount = visibleFrameCount;
    if (moved)
        if (Event::EventService* events = eventService())
            events->timelineRange.notify(first, visibleFrameCount);
    frameScrollBar->lineStep = 100;
    return updateBar(*frameScrollBar, frameExtent, first, visibleFrameCount);
}

void EditComponent::applyFrameZoom(std::int32_t zoom) {
    Edit::Scene& s = scene();
    s.displayZoom = zoom;
    // The gauge takes the zoom read back from the scene, so it shows what the scene really holds
    // whatever the assignment did with the argument. Nothing is painted here; that is left to the
    // caller.
    zoomGauge->zoom = s.displayZoom.get();
    zoomGauge->litCellCount = Edit::FrameZoom::findZoomStep(s.displayZoom.get());
    updateFrameScroll(s.displayFrame, false);
}

void EditComponent::setFrameZoom(std::int32_t zoom, std::int32_t frame, bool frameIsFirst) {
    Edit::Scene& s = scene();
    // The frame's pixel position must be taken at the old zoom, before applyFrameZoom replaces it.
    // Going from zoom 10000 to 20000 with display frame 100 and frame 150, x is 50 and the new
    // first frame is 150 - 25 = 125, which puts frame 150 at pixel 50 again.
    const std::int64_t x =
        (std::int64_t{s.displayZoom.get()} * (std::int64_t{frame} - s.displayFrame) + 5000) / 10000;
    applyFrameZoom(zoom);
    const std::int64_t first = frameIsFirst ? frame : frame - x * 10000 / s.displayZoom.get();
    updateFrameScroll(clampFrame(first), false);
    Pass pass(*this);
    zoomGauge->procPaint();
    frameScrollBar->procPaint();
    timeGauge->procPaint();
    objectArea->procPaint();
}

void EditComponent::zoomIn() {
    const Edit::Scene& s = scene();
    setFrameZoom(Edit::FrameZoom::stepZoom(s.displayZoom.get(), 1).get(), s.cursorFrame, false);
}

void EditComponent::zoomOut() {
    const Edit::Scene& s = scene();
    // At the lowest step the index stays 0, so a further zoom out sets the lowest zoom again.
    const std::int32_t step = std::max(Edit::FrameZoom::findZoomStep(s.displayZoom.get()) - 1, 0);
    setFrameZoom(Edit::FrameZoom::kZoomSteps[static_cast<std::size_t>(step)], s.cursorFrame, false);
}

bool EditComponent::setDisplayPosition(std::int32_t layer, std::int32_t frame) {
    // Both updates are stored before they are tested, because a short-circuit would skip the frame
    // axis whenever the layers changed.
    const bool layers = updateLayerScroll(layer, false);
    const bool frames = updateFrameScroll(frame, false);
    if (layers || frames)
        refreshView(false, layers, frames, false, -1);
    return layers || frames;
}

void EditComponent::setDisplayLayerFrame(std::int32_t layer, std::int32_t frame) {
    setDisplayPosition(layer, frame);
}

bool EditComponent::setDisplayAndCursor(std::int32_t layer, std::int32_t frame, std::int32_t cursorFrame,
                                        std::int32_t cursorLayer) {
    Edit::Scene& s = scene();
    const bool layers = updateLayerScroll(layer, false);
    const bool frames = updateFrameScroll(frame, false);
    // An empty scene has no valid range beyond 0, so the cursor goes to 0 there.
    const std::int32_t clamped = std::clamp(cursorFrame, 0, std::max(s.lastFrame, 0));
    const bool cursorMoved = clamped != s.cursorFrame;
    if (cursorMoved) {
        s.cursorFrame = clamped;
        updateSelectAnchor(clamped);
    }
    bool layerMoved = false;
    // A cursorLayer of -1 leaves the cursor layer as it is.
    if (cursorLayer != -1)
        layerMoved = editService()->setCursorLayer(cursorLayer);
    // A moved cursor layer is passed on as a layer change, since that flag is what repaints the
    // headers.
    if (layers || frames || cursorMoved || layerMoved)
        refreshView(false, layers || layerMoved, frames, cursorMoved, -1);
    return layers || frames || cursorMoved || layerMoved;
}

// ---- layer height

void EditComponent::setLayerHeight(std::int32_t height) {
    layerHeight = std::clamp(height, minLayerHeight, maxLayerHeight);
    // The new height has to be set first, because the number of visible layers is computed from
    // it.
    updateLayerScroll(scene().displayLayer, false);
    layerHeaders->setRowHeight(layerHeight);
    objectArea->setLayerHeight(layerHeight);
    Pass pass(*this);
    procPaint();
}

void EditComponent::changeLayerHeight(std::int32_t step) {
    if (layerHeightMenu.empty())
        return;
    const std::int32_t count = static_cast<std::int32_t>(layerHeightMenu.size());
    std::int32_t i = 0;
    for (; i < count; ++i) {
        const std::int32_t height = layerHeightMenu[static_cast<std::size_t>(i)].height;
        if (height == layerHeight)
            break;
        if (height > layerHeight) {
            // The current height lies between two entries, and i already names the next larger
            // one, so one upward step is used up. With 20, 30, 40 and a current height of 25, +1
            // gives 30 and -1 gives 20. When no entry is as large, i ends at count and the clamp
            // below picks the last entry.
            if (step > 0)
                --step;
            break;
        }
    }
    setLayerHeight(layerHeightMenu[static_cast<std::size_t>(std::clamp(i + step, 0, count - 1))].height);
}

// ---- frame range

void EditComponent::updateSelectAnchor(std::int32_t frame) {
    Edit::Scene& s = scene();
    const bool shift = (Platform::currentModifiers() & Platform::ModShift) != 0;
    // Without Shift, or with the mode off, the anchor follows the cursor. With both, the anchor
    // stays and the range spans from it to the cursor: anchor 100 and cursor 60 select 60 to 100.
    // The key state is read at the time of the call.
    if (editService()->settings.moveFrameSelectRangeMode == 0 || !shift) {
        s.selectAnchorFrame = frame;
        return;
    }
    const std::int32_t start = std::min(s.selectAnchorFrame, frame),
                       end = std::max(s.selectAnchorFrame, frame);
    if (start == s.selectFrameStart && end == s.selectFrameEnd)
        return;
    s.selectFrameStart = start;
    s.selectFrameEnd = end;
    if (Event::EventService* events = eventService())
        events->selectRange.notify(start, end);
}

void EditComponent::setSelectRange(std::int32_t start, std::int32_t end) {
    Edit::Scene& s = scene();
    // A negative bound means it is not given. If both are negative, no branch applies and the pair
    // is stored as passed.
    if (start >= 0 && end >= 0) {
        if (start > end)
            std::swap(start, end);
    } else if (start >= 0) {
        // The old end is kept if it still lies at or after the new start: with 50 to 80 selected,
        // start 60 gives 60 to 80, while start 90 runs to the last frame. A start beyond the last
        // frame is swapped with it.
        end = s.selectFrameEnd >= 0 && s.selectFrameEnd >= start ? s.selectFrameEnd : s.lastFrame;
        if (start > end)
            std::swap(start, end);
    } else if (end >= 0) {
        start = s.selectFrameStart >= 0 && s.selectFrameStart <= end ? s.selectFrameStart : 0;
    }
    if (start == s.selectFrameStart && end == s.selectFrameEnd)
        return;
    s.selectFrameStart = start;
    s.selectFrameEnd = end;
    redrawSelectRange();
    if (Event::EventService* events = eventService())
        events->selectRange.notify(start, end);
}

void EditComponent::redrawSelectRange() {
    Pass pass(*this);
    timeGauge->procPaint();
}

// ---- drags

std::int32_t EditComponent::autoScrollFrame(std::int32_t x) {
    const Edit::Scene& s = scene();
    const Setting::SettingService* settings = Setting::SettingService::Get();
    const double ratio = settings != nullptr ? settings->dragAutoScrollRatio : 50.0;
    const double zoom = s.displayZoom.get();
    const std::int32_t width = objectArea->fullRect.width;
    // x counts from the left edge of the object area. The distance outside it is turned into
    // frames and scaled by the ratio in percent: x -40 at zoom 10000 and ratio 50 moves 20 frames
    // back. Working in double and clamping before the cast keeps far-off positions within range.
    if (x < 0) {
        const double d = std::round(ratio * (-static_cast<double>(x) * 10000.0 / zoom) / 100.0);
        return static_cast<std::int32_t>(std::max(static_cast<double>(s.displayFrame) - d, 0.0));
    }
    if (x >= width) {
        const double d = std::round(ratio * ((static_cast<double>(x) - width) * 10000.0 / zoom) / 100.0);
        return static_cast<std::int32_t>(
            std::clamp(static_cast<double>(s.displayFrame) + d, 0.0,
                       static_cast<double>(std::max(frameExtent - visibleFrameCount, 0))));
    }
    return s.displayFrame;
}

// ---- refreshes

void EditComponent::paintFrameViews() {
    frameScrollBar->procPaint();
    timeGauge->procPaint();
    // Remembered so that onCursorFrameChanged can ignore a notice about a frame that is already on
    // screen.
    drawnCursorFrame = scene().cursorFrame;
}

void EditComponent::refreshView(bool objects, bool layers, bool frames, bool cursorFrame, std::int32_t row) {
    Pass pass(*this);
    // A layer change forces the whole object area and discards row. A single row is drawn when
    // objects is set alone, because a frame or cursor change also needs the full area.
    if (layers) {
        layerScrollBar->procPaint();
        layerHeaders->procPaint();
        drawnCursorLayer = scene().cursorLayer;
        objects = true;
        row = -1;
    }
    if (frames || cursorFrame) {
        paintFrameViews();
        objectArea->procPaint();
    } else if (objects) {
        if (row < 0)
            objectArea->procPaint();
        else
            objectArea->drawLayer(row);
    }
}

void EditComponent::clampCursorIntoScene() {
    Edit::Scene& s = scene();
    // An edit may have shortened the scene, so the cursor is pulled back to the last frame before
    // painting.
    const std::int32_t clamped = std::clamp(s.cursorFrame, 0, std::max(s.lastFrame, 0));
    s.cursorFrame = clamped;
    updateSelectAnchor(clamped);
}

void EditComponent::refreshAll() {
    // The reset lets the extents shrink to the present content, unlike refreshAfterEdit, which
    // keeps them at least as large as they were.
    const bool layers = updateLayerScroll(scene().displayLayer, true);
    const bool frames = updateFrameScroll(scene().displayFrame, true);
    clampCursorIntoScene();
    refreshView(true, layers, frames, true, -1);
}

void EditComponent::refreshWithLayerHeaders() {
    // refreshAll paints the headers only when the layer bar changed, so they are painted once more
    // here, within one shared pass.
    Pass pass(*this);
    refreshAll();
    layerHeaders->procPaint();
}

void EditComponent::refreshAfterEdit(std::int32_t row) {
    const bool layers = updateLayerScroll(scene().displayLayer, false);
    const bool frames = updateFrameScroll(scene().displayFrame, false);
    clampCursorIntoScene();
    refreshView(true, layers, frames, true, row);
}

void EditComponent::ensureLayerEntries() {
    Edit::EditService* edit = editService();
    Edit::Scene& s = scene();
    // Capped at the highest index the model accepts. When the list already reaches that far, the
    // function returns without touching the lock.
    const std::int32_t target = std::min(layerExtent, Edit::Scene::kMaxLayerCount - 1);
    if (target < static_cast<std::int32_t>(s.layers.size()))
        return;
    Edit::EditLock& lock = edit->getLock();
    // Growing the layer list needs the exclusive lock. If it is already held, it must be neither
    // taken again nor released here, as that is the outer holder's job.
    if (lock.holdsExclusive()) {
        s.expandLayer(target);
        return;
    }
    lock.lockExclusive();
    try {
        s.expandLayer(target);
    } catch (...) {
        lock.unlockExclusive();
        throw;
    }
    lock.unlockExclusive();
}

void EditComponent::redrawLayerRow(std::int32_t layer) {
    Pass pass(*this);
    objectArea->drawLayer(layer);
    layerHeaders->drawLayerHeader(layer);
}

void EditComponent::handPressToObjectArea(Window::WindowControl& from, std::int32_t x, std::int32_t y,
                                          bool right) {
    Window::WindowMouseService* mouse = from.router;
    // The press is passed on only while the sending control still holds it and the router agrees
    // to the change of target.
    if (mouse == nullptr || mouse->pressedTarget != &from || !mouse->handOverPress(objectArea.get()))
        return;
    // Goes from the sender's coordinates to the window's and then to the object area's. Position
    // 50 in a control at 0, with the object area at 200, arrives as -150, so the handlers can
    // receive negative values.
    const std::int32_t ax = x + from.hitRect->x - objectArea->hitRect->x;
    const std::int32_t ay = y + from.hitRect->y - objectArea->hitRect->y;
    if (right)
        objectArea->procRButtonDown(ax, ay);
    else
        objectArea->procLButtonDown(ax, ay);
}

void EditComponent::arrangeScrollBars() {
    const std::int32_t sb = scrollBarSize;
    // The two rectangles change together: the strip given to bottomRow is the one mainArea gives
    // up, at the top or at the bottom. The layout update afterwards applies them.
    if (settings.displayScrollBarUp != 0) {
        mainArea->x = 0, mainArea->y = sb, mainArea->w = -sb, mainArea->h = 0;
        bottomRow->x = 0, bottomRow->y = 0, bottomRow->w = -sb, bottomRow->h = sb;
    } else {
        mainArea->x = 0, mainArea->y = 0, mainArea->w = -sb, mainArea->h = -sb;
        bottomRow->x = 0, bottomRow->y = -sb, bottomRow->w = -sb, bottomRow->h = 0;
    }
    area.updateLayout();
}

// ---- events

void EditComponent::onCursorFrameChanged(std::int32_t frame) {
    if (frame == drawnCursorFrame)
        return;
    updateSelectAnchor(frame);
    const Edit::Scene& s = scene();
    // A cursor outside the view is brought to its middle: frame 1000 with 400 visible makes frame
    // 800 the first one.
    if (frame < s.displayFrame || std::int64_t{frame} > std::int64_t{s.displayFrame} + visibleFrameCount)
        updateFrameScroll(clampFrame(std::int64_t{frame} - visibleFrameCount / 2), false);
    Pass pass(*this);
    paintFrameViews();
    // paintFrameViews has just stored the scene's cursor; the announced frame replaces it so that
    // a repeat of the same event is ignored.
    drawnCursorFrame = frame;
    objectArea->procPaint();
}

void EditComponent::onCursorLayerChanged(std::int32_t layer) {
    if (layer == drawnCursorLayer)
        return;
    const Edit::Scene& s = scene();
    if (layer < s.displayLayer || std::int64_t{layer} > std::int64_t{s.displayLayer} + visibleLayerCount)
        updateLayerScroll(clampFrame(std::int64_t{layer} - visibleLayerCount / 2), false);
    // The layer flag also makes refreshView record the drawn cursor layer, which the test at the
    // top depends on.
    refreshView(false, true, false, false, -1);
}

void EditComponent::onCurrentSceneChanged() {
    Edit::Scene& s = scene();
    // This treats the previous scene's frame extent as a lower limit, so the resetting calls that
    // follow are needed to drop the former scene's size.
    applyFrameZoom(s.displayZoom.get());
    updateLayerScroll(s.displayLayer, true);
    updateFrameScroll(s.displayFrame, true);
    sceneButton->text = s.name;
    s.selectAnchorFrame = s.cursorFrame;
    // Noting both cursor positions as drawn keeps later events for the same positions from
    // painting again.
    drawnCursorFrame = s.cursorFrame;
    drawnCursorLayer = s.cursorLayer;
    Pass pass(*this);
    zoomGauge->procPaint();
    layerScrollBar->procPaint();
    frameScrollBar->procPaint();
    timeGauge->procPaint();
    layerHeaders->procPaint();
    objectArea->procPaint();
    sceneButton->procPaint();
}

// The main preview's playback: its preview number while the scene plays, or the playback task type.
static bool isScenePlayback(const Edit::Scene& scene, std::int32_t type) {
    return type == 3 || (type == 1 && scene.playing.load());
}

void EditComponent::onPlayerFrame(std::int32_t type, std::int32_t frame) {
    const Edit::Scene& s = scene();
    if (!isScenePlayback(s, type))
        return;
    Pass pass(*this);
    if (frame < s.displayFrame || std::int64_t{frame} > std::int64_t{s.displayFrame} + visibleFrameCount) {
        // Playback that leaves the view puts the frame at the left edge, not in the middle, so the
        // view turns like a page.
        updateFrameScroll(frame, false);
        paintFrameViews();
        objectArea->procPaint();
    } else if (!objectArea->restoreOverlay()) {
        refreshView(true, false, false, false, -1);
    }
    // Drawn last, so it lies on top whether the area was repainted or restored.
    objectArea->drawPlayerCursor();
}

void EditComponent::onPlayerState(std::int32_t type, bool started) {
    // A start needs no painting, as onPlayerFrame draws the cursor with the first frame. The
    // scene's playing flag is not consulted, so the end is handled whether or not it has been
    // cleared.
    if (started || (type != 3 && type != 1))
        return;
    Pass pass(*this);
    objectArea->restoreOverlay();
    objectArea->procPaint();
}

// ---- window

void EditComponent::procMove() {
    // The size may have changed, so visible counts and extents are computed afresh. Nothing is
    // painted here.
    updateLayerScroll(scene().displayLayer, true);
    updateFrameScroll(scene().displayFrame, true);
    applyFrameZoom(scene().displayZoom.get());
    area.updateLayout();
}

void EditComponent::procPaint() {
    if (isHidden() || target == nullptr || clientRect.width <= 0 || clientRect.height <= 0)
        return;
    Pass pass(*this);
    for (Window::WindowControl* control : area.controls)
        control->procPaint();
}

void EditComponent::recreateClient() {
    // Start-up's tool window list owns the window and makes it again in its place.
    if (ComponentWiring* wiring = ComponentWiring::Get();
        wiring != nullptr && wiring->recreateToolWindow(*this))
        return;
    // This object may be gone after either way of recreating it, so no member may be used
    // afterwards.
    System::Singleton<EditComponent>::recreateInstance();
}

void EditComponent::showTempoDialog() {
    Edit::Scene& s = scene();
    TempoValues values{s.tempoBeatPerMinute, s.tempoBeatTime, s.tempoOffsetTime};
    // With no dialog set, or when it returns false, the function leaves before an edit is begun.
    if (!prompts.tempoDialog || !prompts.tempoDialog("グリッド(BPM)の設定", values))
        return;
    // The scope lasts to the end of the function, so the scene's tempo values are written while it
    // is open.
    Edit::EditScope scope = editService()->beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = s.index;
    s.tempoBeatPerMinute = values.bpm;
    s.tempoBeatTime = values.beat;
    s.tempoOffsetTime = values.offset;
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->tempoBeatPerMinute = values.bpm;
        settings->tempoBeatTime = values.beat;
        settings->tempoOffsetTime = values.offset;
    }
}

void EditComponent::appendOptionItem(Window::BaseMenu& menu, const char* text, std::int32_t& option,
                                     std::function<void()> after) {
    // The option is captured by reference and must outlive the menu. Any nonzero value turns into
    // 0, and after runs once the value has changed, so it sees the new one.
    const Window::BaseMenu::Item item = menu.insertItem(text, [&option, after = std::move(after)] {
        option = option != 0 ? 0 : 1;
        if (after)
            after();
    });
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->checked = option != 0;
}

void EditComponent::appendContextMenu(Window::BaseMenu& menu) {
    const auto repaint = [this] {
        Pass pass(*this);
        procPaint();
    };
    Edit::EditSettings& edit = editService()->settings;
    appendOptionItem(menu, "グリッド(BPM)の表示", settings.tempoGrid, [this, repaint] {
        System::Log::info("Edit::EditCommand::setTempoGrid", "set tempo grid enable=%d", settings.tempoGrid);
        repaint();
    });
    appendOptionItem(menu, "音声波形の表示", settings.displayWaveform, [this, repaint] {
        System::Log::info("Edit::EditCommand::setWaveform", "set waveform enable=%d",
                          settings.displayWaveform);
        repaint();
    });
    menu.insertSeparator();
    Window::BaseMenu options(menu, "オプション");
    options.insertItem("グリッド(BPM)の設定", [this] { showTempoDialog(); });
    options.insertSeparator();
    // Options given nullptr are switched without a repaint.
    appendOptionItem(options, "選択オブジェクトの追従", edit.moveFrameFollowFocusObject, nullptr);
    appendOptionItem(options, "シングルクリックでオブジェクトをフォーカス(レイヤー)",
                     edit.singleClickFocusLayerObject, nullptr);
    appendOptionItem(options, "クリック時にオブジェクトのグループを選択(レイヤー)",
                     edit.clickLayerObjectSelectGroup, nullptr);
    appendOptionItem(options, "オブジェクトのスナップ(レイヤー)", edit.layerObjectMoveSnap, nullptr);
    appendOptionItem(options, "カーソル移動のスナップ(レイヤー)", edit.cursorFrameMoveSnap, nullptr);
    appendOptionItem(options, "マウスホイールで縦スクロール(レイヤー)", settings.layerWheelMode, nullptr);
    appendOptionItem(options, "開始終了点移動時に隣接オブジェクトを移動", edit.moveStartEndWithRelatedObject,
                     nullptr);
    appendOptionItem(options, "マウスホイールの拡大縮小を現在のフレーム基準にする",
                     settings.zoomFrameByCursorFrame, nullptr);
    appendOptionItem(options, "中間点追加・分割を現在のフレームで行う", edit.addSectionSplitByCursorFrame,
                     nullptr);
    appendOptionItem(options, "動画ファイルのドラッグ＆ドロップ時に音声を分離", settings.separateVideoAudio,
                     nullptr);
    appendOptionItem(options, "空のシーンへのドラッグ＆ドロップ時にシーン設定を合わせる",
                     edit.adjustSceneByDropFile, nullptr);
    appendOptionItem(options, "音声波形を絶対値で表示", settings.displayAbsoluteWaveform, repaint);
    appendOptionItem(options, "音声波形表示時はオブジェクト名を非表示", settings.hideObjectNameWaveform,
                     repaint);
    appendOptionItem(options, "オブジェクト名を常に先頭から表示", settings.displayObjectNameFromHead,
                     nullptr);
    appendOptionItem(options, "オブジェクトの区間変更時に時間を表示", settings.showMoveObjectTime, nullptr);
    appendOptionItem(options, "対象レイヤー範囲を表示", settings.displayLayerRange, repaint);
    appendOptionItem(options, "カーソルをフレーム範囲で表示", settings.displayFrameCursorWide, repaint);
    // The rectangles are rearranged first, then the scroll ranges are computed, and the window is
    // painted last from the result.
    appendOptionItem(options, "スクロールバーを上側に表示", settings.displayScrollBarUp, [this] {
        arrangeScrollBars();
        procMove();
        Pass pass(*this);
        procPaint();
    });
    WindowClient::appendContextMenu(menu);
}

} // namespace Component
