/*
 * Places a rendered picture in the preview area, either fitted to it or at a fixed percentage with
 * scroll bars, and paints it with the anchors on top. Free functions hold the zoom and placement
 * arithmetic, the inner video surface paints, and the outer control owns the bitmap, the bars and
 * the scroll state. A new image is copied into the bitmap, the anchor list is exchanged or laid
 * out again, and the video surface is painted. Each paint asks the outer control for the
 * placement, which can switch the bars on or off on the way. A zoom of 0 stands for "fit to the
 * area" throughout.
 */
#include "component/preview/PreviewControl.h"

#include "component/ComponentWiring.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "edit/EditService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/ReadbackImage.h"
#include "platform/KeyMap.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Component {

// ---- the placement rules

int32_t clampPreviewZoom(int32_t zoom) {
    // Anything below 1, negative values included, becomes 0, the fit mode, so a small positive
    // zoom is raised to the first table entry but is not turned into fit.
    if (zoom < 1)
        return 0;
    return std::clamp(zoom, Window::kPreviewZoom.front(), Window::kPreviewZoom.back());
}

// The largest whole percentage at which both sides fit, rounded down. A 1920x1080 picture in a
// 960x600 area gives 600 * 100 / 1080 = 55 by height and 960 * 100 / 1920 = 50 by width, so the
// result is 50. An area without width or height gives 0; a picture without a size gives 100.
int32_t fitPreviewZoom(int32_t bitmapWidth, int32_t bitmapHeight, int32_t areaWidth, int32_t areaHeight) {
    if (bitmapWidth <= 0 || bitmapHeight <= 0)
        return 100;
    const uint64_t byHeight = static_cast<uint64_t>(std::max(areaHeight, 0)) * 100 / uint64_t(bitmapHeight);
    const uint64_t byWidth = static_cast<uint64_t>(std::max(areaWidth, 0)) * 100 / uint64_t(bitmapWidth);
    return static_cast<int32_t>(std::min<uint64_t>(std::min(byHeight, byWidth), INT32_MAX));
}

// Moves to the neighbouring table entry, and `current` need not be in the table. With neighbouring
// entries 50 and 75, a current value of 55 goes down to 50 and up to 75. The table must be sorted
// in ascending order for the binary searches.
int32_t stepPreviewZoom(int32_t current, int32_t direction) {
    const auto& table = Window::kPreviewZoom;
    const int32_t count = static_cast<int32_t>(table.size());
    int32_t index = 0;
    if (direction < 0) {
        // The entry before the first one not smaller than the current value.
        index =
            static_cast<int32_t>(std::lower_bound(table.begin(), table.end(), current) - table.begin()) - 1;
    } else {
        // upper_bound skips an entry equal to the current value; lower_bound would find that entry
        // again and the zoom would stay where it is.
        index = static_cast<int32_t>(std::upper_bound(table.begin(), table.end(), current) - table.begin());
    }
    // Past either end the step stays on the last entry reached, so stepping does not wrap round or
    // drop into fit mode.
    if (index < 0)
        return table.front();
    if (index >= count)
        return table.back();
    return table[index];
}

// Works out the picture rectangle in area pixels without touching any control. `scroll` and the
// zoomed size are set only at a fixed zoom when the picture overflows; scrollX and scrollY matter
// only then. A picture without a size returns the default placement.
PicturePlacement placePicture(int32_t areaWidth, int32_t areaHeight, int32_t bitmapWidth,
                              int32_t bitmapHeight, int32_t zoom, int32_t scrollX, int32_t scrollY) {
    PicturePlacement placed;
    if (bitmapWidth <= 0 || bitmapHeight <= 0)
        return placed;
    const float aw = static_cast<float>(areaWidth), ah = static_cast<float>(areaHeight);
    const float bw = static_cast<float>(bitmapWidth), bh = static_cast<float>(bitmapHeight);
    zoom = clampPreviewZoom(zoom);
    if (zoom < 1) {
        // Compares areaWidth / bitmapWidth with areaHeight / bitmapHeight by cross-multiplying in
        // 64 bits, which avoids both rounding and overflow.
        const uint64_t a =
            static_cast<uint64_t>(bitmapHeight) * static_cast<uint64_t>(std::max(areaWidth, 0));
        const uint64_t b =
            static_cast<uint64_t>(bitmapWidth) * static_cast<uint64_t>(std::max(areaHeight, 0));
        // The width is the limit here. For 1920x1080 in 960x600, a = 1036800 is below b = 1152000,
        // so the height becomes 960 * 1080 / 1920 = 540 and the top (600 - 540) / 2 = 30.
        if (a < b) {
            const float h = aw * bh / bw;
            placed.left = 0;
            placed.top = (ah - h) / 2;
            placed.right = aw;
            placed.bottom = placed.top + h;
        } else {
            const float w = ah * bw / bh;
            placed.left = (aw - w) / 2;
            placed.top = 0;
            placed.right = placed.left + w;
            placed.bottom = ah;
        }
        return placed;
    }
    const float w = bw * static_cast<float>(zoom) * 0.01f;
    const float h = bh * static_cast<float>(zoom) * 0.01f;
    // Whole pixels keep the picture on the pixel grid when it is centred. The division truncates
    // towards zero, so an overflow of a single pixel gives 0 and does not bring up the scroll
    // bars.
    int32_t left = (areaWidth - static_cast<int32_t>(w)) / 2;
    int32_t top = (areaHeight - static_cast<int32_t>(h)) / 2;
    // One overflowing axis is enough for scroll mode, but each axis is treated on its own.
    // 1920x1080 at 50 % in 800x600 is 960x540: left is -80 and is replaced by -scrollX, while top
    // stays centred at 30.
    if (left < 0 || top < 0) {
        placed.scroll = true;
        placed.zoomedWidth = static_cast<int32_t>(std::lround(w));
        placed.zoomedHeight = static_cast<int32_t>(std::lround(h));
        if (left < 0)
            left = -scrollX;
        if (top < 0)
            top = -scrollY;
    }
    placed.left = static_cast<float>(left);
    placed.top = static_cast<float>(top);
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    return placed;
}

// Reads a comma-separated list of percentages in its order, duplicates included. Pieces that are
// empty, negative, too large for an int32_t or followed by other characters are dropped without
// stopping the rest: "0, 50,,abc, 200" gives 0, 50 and 200.
std::vector<int32_t> parsePreviewZoom(std::string_view text) {
    std::vector<int32_t> values;
    while (true) {
        const size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\r'))
            part.remove_suffix(1);
        int32_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first character that is no digit and still reports success, so
        // the end position must be checked to refuse a piece such as "50%".
        if (!part.empty() && error == std::errc() && end == part.data() + part.size() && value >= 0)
            values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return values;
}

// ---- PreviewVideoControl

PreviewVideoControl::PreviewVideoControl(PreviewControl& owner, Window::WindowControl& parent, int32_t x,
                                         int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), preview(owner) {
    takesRightButton = true;
    if (ComponentWiring* wiring = ComponentWiring::Get())
        registration_ = wiring->anchor.windows.add(*this);
}

PreviewVideoControl::~PreviewVideoControl() {
    // Ended here and not left to the base class: once this destructor is done, the virtual hooks
    // no longer reach this class.
    endAnchorDrag();
}

void PreviewVideoControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    // Must come before the paint scope: asking for the placement can enter or leave scroll mode,
    // which resizes this control and paints the bars.
    const PicturePlacement placed = preview.getVideoRect();
    Control::ControlPaintScope scope(*this);
    fillArea((*brushList)[Resource::ColorBrushList::OutsideDisplay]);
    cairo_surface_t* bitmap = preview.getBitmap();
    cairo_t* context = target != nullptr ? target->context() : nullptr;
    // The background is already filled at this point, so without a bitmap the area shows the plain
    // fill and no anchors.
    if (bitmap == nullptr || context == nullptr)
        return;
    cairo_save(context);
    cairo_translate(context, originX, originY);
    const float width = placed.right - placed.left, height = placed.bottom - placed.top;
    if (width > 0 && height > 0) {
        // This inner state holds the clip and the scale of the picture. It is restored before the
        // anchors are drawn, as they use control pixels and may reach beyond the picture.
        cairo_save(context);
        cairo_rectangle(context, placed.left, placed.top, width, height);
        // Needed because of the repeated edge pixels: without the clip, cairo_paint would spread
        // them over the whole area around the picture.
        cairo_clip(context);
        cairo_translate(context, placed.left, placed.top);
        cairo_scale(context, width / preview.bitmapWidth(), height / preview.bitmapHeight());
        cairo_set_source_surface(context, bitmap, 0, 0);
        cairo_pattern_t* source = cairo_get_source(context);
        // Edge pixels are repeated, not faded into the fill, when the picture is smoothed.
        cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
        // From 100 % on, pixels stay sharp squares. Smaller zooms are smoothed, and so is fit
        // mode, whose value 0 is below the limit even when the picture is enlarged.
        cairo_pattern_set_filter(source,
                                 preview.getZoom() > 99 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_paint(context);
        cairo_restore(context);
    }
    // Has to precede drawAnchors: a changed rectangle lays the anchors out again, and they would
    // otherwise be drawn at the places of the previous zoom or scroll position.
    setDisplayRect(placed.left, placed.top, placed.right, placed.bottom);
    drawAnchors(context);
    cairo_restore(context);
}

void PreviewVideoControl::getSnapPoints(const Anchor::AnchorEvent& event,
                                        std::vector<Anchor::Point2>& sources,
                                        std::vector<Anchor::Point2>& targets) const {
    AnchorControl::getSnapPoints(event, sources, targets);
}

bool PreviewVideoControl::isShiftDown() const {
    return (Window::WindowHandle::currentMessage().modifiers & Platform::ModShift) != 0;
}

bool PreviewVideoControl::isControlDown() const {
    return (Window::WindowHandle::currentMessage().modifiers & Platform::ModControl) != 0;
}

// The returned pointer is borrowed and does not keep the scene alive, so use it at once and do not
// store it.
Edit::Scene* PreviewVideoControl::getCurrentScene() const {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene().get() : nullptr;
}

void PreviewVideoControl::beginMouseDrag(int32_t x, int32_t y, bool moveCursor) {
    if (router != nullptr)
        router->beginDrag(x, y, moveCursor ? Window::Cursor::SizeAll : Window::Cursor::Arrow);
}

bool PreviewVideoControl::isDoubleClickPress() const {
    return router != nullptr && router->doubleClick;
}

bool PreviewVideoControl::lastMousePosition(int32_t& x, int32_t& y) const {
    // A stored value of -1 is taken as "no position yet". Otherwise x is in the low word and y in
    // the high word, and subtracting the visible rectangle's origin makes them relative to this
    // control.
    if (router == nullptr || router->lastMouseMove == -1)
        return false;
    x = Window::loWord(router->lastMouseMove) - visibleRect.x;
    y = Window::hiWord(router->lastMouseMove) - visibleRect.y;
    return true;
}

void PreviewVideoControl::showAnchorToolTip(std::string_view text) {
    // Passing `this` names the owner, by which hideAnchorToolTip takes the tooltip away again.
    Window::ToolTips::showAtCursor(text, -1, this);
}

void PreviewVideoControl::hideAnchorToolTip() {
    Window::ToolTips::hideOwnedBy(this);
}

const Media::Brush& PreviewVideoControl::anchorBrush(Brush brush) {
    return (*brushList)[brush];
}

const Media::Bitmap* PreviewVideoControl::anchorImage(const Anchor::AnchorItem& item) {
    return bitmapList != nullptr ? item.getImageBitmap(*bitmapList) : nullptr;
}

const Media::StrokeStyle* PreviewVideoControl::anchorDashes() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? resources->strokeStyles.dotted() : nullptr;
}

// ---- PreviewControl

namespace {

int32_t scrollBarSize() {
    // Falls back to 20 while the style gives no positive size, since this value is also used
    // negated for the layout and must not be zero or change its sign.
    return Window::Style::ScrollBarSize > 0 ? Window::Style::ScrollBarSize : 20;
}

} // namespace

// `layout` is the parent of the video surface and both bars, so it must be declared before them in
// the class. `zoom` is not owned: setZoom writes through it, so it must outlive the control, or be
// null.
PreviewControl::PreviewControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                               int32_t h, int32_t* zoom)
    : WindowControlRenderTarget(container, x, y, w, h), layout(*this, 0, 0, 0, 0),
      video(*this, layout, 0, 0, -scrollBarSize(), -scrollBarSize()),
      horizontalBar(layout, 0, -scrollBarSize(), -scrollBarSize(), 0),
      verticalBar(layout, -scrollBarSize(), 0, scrollBarSize(), -scrollBarSize()), zoom_(zoom) {
    takesMiddleButton = true;
    // Each callback passes the other bar's current position unchanged, which scrollBar recognises
    // as no movement, so one bar moves one axis.
    horizontalBar.scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        setScrollPosition(first, verticalBar.firstVisible);
    };
    verticalBar.scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        setScrollPosition(horizontalBar.firstVisible, first);
    };
}

PreviewControl::~PreviewControl() = default;

void PreviewControl::setImageBuffer(const Media::ImageBuffer& image) {
    const int32_t width = static_cast<int32_t>(image.width), height = static_cast<int32_t>(image.height);
    if (width <= 0 || height <= 0) {
        // With the size zeroed, the next valid image differs from it and gets a new surface.
        bitmapWidth_ = bitmapHeight_ = 0;
        return;
    }
    if (!bitmap_ || width != bitmapWidth_ || height != bitmapHeight_) {
        Media::CairoSurface made(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        if (cairo_surface_status(made.get()) != CAIRO_STATUS_SUCCESS)
            throw Media::cairoFailure("cairo_image_surface_create", "Component::PreviewControl::setImage",
                                      cairo_surface_status(made.get()));
        // Replaced only after the status check, so a failed allocation throws with the former
        // surface and size still in place.
        bitmap_ = std::move(made);
        bitmapWidth_ = width;
        bitmapHeight_ = height;
    }
    // Cairo requires a flush before its pixels are written directly and cairo_surface_mark_dirty
    // afterwards; otherwise it may go on drawing from data it cached earlier.
    cairo_surface_flush(bitmap_.get());
    unsigned char* rows = cairo_image_surface_get_data(bitmap_.get());
    const int32_t stride = cairo_image_surface_get_stride(bitmap_.get());
    const uint8_t* source = image.pixels.data();
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (image.format == Media::PixelFormat::B8G8R8A8_UNORM) {
        // Copied row by row because the stride of the surface and the pitch of the image can
        // differ. The fourth byte of each pixel is copied too, but CAIRO_FORMAT_RGB24 ignores it.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(rows + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y) * image.pitch,
                        rowBytes);
    } else {
        // An RGBA read-back: red and blue change places.
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = source + static_cast<size_t>(y) * image.pitch;
            unsigned char* to = rows + static_cast<size_t>(y) * stride;
            for (int32_t x = 0; x < width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
            }
        }
    }
    cairo_surface_mark_dirty(bitmap_.get());
}

// Takes a finished image with the anchors that go with it. The two locks are held one after the
// other, not nested, and both are released before the painting.
void PreviewControl::setImage(Media::ReadbackImage& image, AnchorHandOver& handOver) {
    {
        std::lock_guard guard(image.lock);
        setImageBuffer(image.image);
    }
    bool exchanged = false;
    {
        std::lock_guard guard(handOver.lock);
        if (handOver.newList) {
            video.exchangeAnchorList(handOver.list);
            // After the exchange the hand-over holds the old items. They are cleared under the
            // lock, and the flag is reset so that the same hand-over is not taken twice.
            handOver.list.clear();
            handOver.newList = false;
            exchanged = true;
        }
    }
    // An exchange already lays the new list out; without one, the kept anchors are laid out again
    // for the new image.
    if (!exchanged)
        video.layoutAnchors();
    video.procPaint();
}

void PreviewControl::setImage(Media::ReadbackImage& image) {
    {
        std::lock_guard guard(image.lock);
        setImageBuffer(image.image);
    }
    // This image comes without anchors, so those of an earlier one must not stay on top of it.
    video.clearAnchorList();
    video.procPaint();
}

void PreviewControl::setZoom(int32_t zoom) {
    if (zoom_ != nullptr)
        *zoom_ = clampPreviewZoom(zoom);
    // Painting is enough to apply the zoom: it asks for the placement again, and that adds,
    // removes or resizes the scroll range.
    video.procPaint();
}

int32_t PreviewControl::getFitZoom() const {
    return hasBitmap()
               ? fitPreviewZoom(bitmapWidth_, bitmapHeight_, layout.fullRect.width, layout.fullRect.height)
               : 100;
}

void PreviewControl::stepZoom(int32_t direction) {
    // Fit mode has no place in the zoom table, so the step starts from the percentage that fitting
    // amounts to: at a fit of 55, the next step up is the first entry above 55.
    const int32_t current = getZoom() == 0 ? getFitZoom() : getZoom();
    const int32_t zoom = stepPreviewZoom(current, direction);
    setZoom(zoom);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", zoom);
    Window::ToolTips::showAtCursor(text, -1);
}

void PreviewControl::appendZoomMenu(Window::BaseMenu& menu) {
    std::string setting;
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        setting = settings->system.config.findValue("PreviewZoom").text;
    const int32_t current = getZoom();
    // The list is parsed again for each menu, and an empty setting adds no items. An item is
    // marked only when it equals the current zoom exactly, so a zoom reached by stepping may leave
    // all of them unmarked.
    for (const int32_t value : parsePreviewZoom(setting)) {
        char label[16];
        std::snprintf(label, sizeof label, "%d%%", value);
        const Window::BaseMenu::Item item =
            menu.insertItem(value == 0 ? Window::translateMenuLabel("WindowSize") : std::string(label),
                            [this, value] { setZoom(value); });
        if (value == current)
            item.setRadioCheck();
    }
}

// Not a plain getter: it also brings the scroll mode, the bar ranges and the children's layout in
// line with the result. Sizes come from `layout`, not from the video surface, because the bars
// shrink the latter and showing them could otherwise change the decision that showed them.
PicturePlacement PreviewControl::getVideoRect() {
    const PicturePlacement placed = placePicture(
        layout.fullRect.width, layout.fullRect.height, hasBitmap() ? bitmapWidth_ : 0,
        hasBitmap() ? bitmapHeight_ : 0, getZoom(), horizontalBar.firstVisible, verticalBar.firstVisible);
    setScrollMode(placed.scroll, placed.zoomedWidth, placed.zoomedHeight);
    if (!placed.scroll)
        return placed;
    // The offsets may have been clamped to the new range.
    return placePicture(layout.fullRect.width, layout.fullRect.height, bitmapWidth_, bitmapHeight_, getZoom(),
                        horizontalBar.firstVisible, verticalBar.firstVisible);
}

// The centre of the visible part as a fraction of the range, whose maximum is inclusive. For a
// range of 0 to 999 showing 200 to 399 it is 600 / 2 / 1000 = 0.3. Keeping this fraction holds the
// same spot of the picture in the middle when the zoom or the window size changes.
float PreviewControl::barFraction(const Control::ScrollBarControl& bar) {
    return ((bar.firstVisible + bar.lastVisible + 1) / 2.0f - static_cast<float>(bar.minimum)) /
           static_cast<float>(bar.maximum - bar.minimum + 1);
}

void PreviewControl::layoutChildren() {
    const int32_t s = scrollBarSize();
    if (scrollMode_) {
        video.x = 0, video.y = 0, video.w = -s, video.h = -s;
        horizontalBar.x = 0, horizontalBar.y = -s, horizontalBar.w = -s, horizontalBar.h = 0;
        verticalBar.x = -s, verticalBar.y = 0, verticalBar.w = 0, verticalBar.h = 0;
    } else {
        video.x = 0, video.y = 0, video.w = 0, video.h = 0;
        for (Control::ScrollBarControl* bar : {&horizontalBar, &verticalBar})
            bar->x = -1, bar->y = -1, bar->w = -1, bar->h = -1;
    }
    // The parent goes first, as the others are placed inside it. centreBars reads the video
    // surface's size, so it must run after this loop.
    for (Window::WindowControl* child :
         std::initializer_list<Window::WindowControl*>{&layout, &video, &horizontalBar, &verticalBar}) {
        child->updateLayout();
        child->procMove();
    }
}

void PreviewControl::centreBars(float fractionX, float fractionY) {
    // The order counts: the ratio can be applied only once the range and the length of the visible
    // part are known.
    horizontalBar.minimum = 0;
    horizontalBar.maximum = zoomedWidth_;
    verticalBar.minimum = 0;
    verticalBar.maximum = zoomedHeight_;
    horizontalBar.setViewRange(0, video.fullRect.width);
    verticalBar.setViewRange(0, video.fullRect.height);
    horizontalBar.setViewFromRatio(fractionX);
    verticalBar.setViewFromRatio(fractionY);
}

// Runs at every paint through getVideoRect, so an unchanged state returns early and leaves the
// user's scroll position alone. Entering scroll mode starts at the middle, even if the size equals
// the one stored last time; a new size while scrolling keeps the centre.
void PreviewControl::setScrollMode(bool on, int32_t zoomedWidth, int32_t zoomedHeight) {
    if (!on) {
        if (!scrollMode_)
            return;
        scrollMode_ = false;
        layoutChildren();
        return;
    }
    float fractionX = 0.5f, fractionY = 0.5f;
    if (!scrollMode_) {
        scrollMode_ = true;
        layoutChildren();
    } else if (zoomedWidth == zoomedWidth_ && zoomedHeight == zoomedHeight_) {
        return;
    } else {
        // Read before centreBars overwrites the ranges. A centre at 0.3 of a picture 1000 wide is
        // 300, and it moves to 600 when the zoom doubles the width.
        fractionX = barFraction(horizontalBar);
        fractionY = barFraction(verticalBar);
    }
    zoomedWidth_ = zoomedWidth;
    zoomedHeight_ = zoomedHeight;
    centreBars(fractionX, fractionY);
    // The bars are painted here but the video surface is not, as it is the one whose painting led
    // here.
    horizontalBar.procPaint();
    verticalBar.procPaint();
}

// Moves a bar while keeping the length of its visible part. The result is true whenever the
// request differs from the present position, even if the limits bring it back there.
bool PreviewControl::scrollBar(Control::ScrollBarControl& bar, int32_t first) {
    if (first == bar.firstVisible)
        return false;
    const int32_t span = bar.lastVisible - bar.firstVisible;
    // With a maximum of 1920 and a span of 800, a request for 1500 becomes 1120. The lower limit
    // is applied last and wins: a picture of 540 in a view of 580 gives -40, which is raised to
    // the minimum.
    if (first > bar.maximum - span)
        first = bar.maximum - span;
    first = std::max(first, bar.minimum);
    bar.setViewRange(first, first + span);
    bar.procPaint();
    return true;
}

void PreviewControl::setScrollPosition(int32_t x, int32_t y) {
    // Kept in a variable so that both bars are moved before the decision; a plain || of the two
    // calls would skip the vertical bar whenever the horizontal one had moved. Both axes then
    // share one paint.
    const bool moved = scrollBar(horizontalBar, x);
    if (scrollBar(verticalBar, y) || moved)
        video.procPaint();
}

void PreviewControl::procPaint() {
    // The video surface goes first because its painting can change the scroll mode and the ranges
    // that the bars show.
    video.procPaint();
    horizontalBar.procPaint();
    verticalBar.procPaint();
}

void PreviewControl::procMove() {
    // The centre is taken with the old sizes, before layoutChildren passes on the new ones, and
    // applied afterwards so that a resize keeps the same part of the picture in view.
    const bool scrolling = scrollMode_ && (zoomedWidth_ > 0 || zoomedHeight_ > 0);
    const float fractionX = scrolling ? barFraction(horizontalBar) : 0.5f;
    const float fractionY = scrolling ? barFraction(verticalBar) : 0.5f;
    layoutChildren();
    if (scrolling)
        centreBars(fractionX, fractionY);
}

void PreviewControl::procMButtonDown(int32_t x, int32_t y) {
    // The scroll position at the press is the fixed base of the whole pan.
    panX_ = horizontalBar.firstVisible;
    panY_ = verticalBar.firstVisible;
    if (router != nullptr)
        router->beginDrag(x, y, Window::Cursor::SizeAll);
}

void PreviewControl::procMouseDrag(int32_t dx, int32_t dy) {
    // dx and dy must be distances from the press, not from the previous step, because panX_ and
    // panY_ stay unchanged during the drag. From 300, a drag of 40 to the right gives 260, so the
    // picture follows the mouse.
    setScrollPosition(panX_ - dx, panY_ - dy);
}

} // namespace Component
