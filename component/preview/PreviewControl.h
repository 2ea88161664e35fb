#pragma once

// The preview's video area: one rendered frame at a chosen zoom inside an area with scroll bars when
// the zoomed frame is larger, and the frame's anchors over it.
//
//   PreviewControl       the area: zoom (a value the window owns, percent, 0 fits the frame to the
//                        area), placement, scroll bars, panning with the middle button
//   PreviewVideoControl  the surface inside it that draws the frame and, as an anchor control, the
//                        anchors; it answers the anchor effects' questions while it exists
//   AnchorHandOver       the anchor list of the newest rendered frame, on its way from the render
//                        thread to the area
//
// The frame is kept in one opaque Cairo image per frame size: a new frame copies its rows into it
// (the read-back writes Cairo's byte order), so a stream of frames of one size makes no surface.
// It is drawn with nearest sampling at 100 % and above, bilinear below and when fitted.
//
// Threads: main thread; the hand-over is filled on a render thread under its lock. Ownership: the
// area owns its surface, scroll bars and frame; the zoom value and the images stay the caller's.

#include "component/ReceiverList.h"
#include "component/preview/AnchorControl.h"
#include "effect/anchor/AnchorAccess.h"
#include "media/draw/DrawTypes.h"
#include "window/WindowClient.h"
#include "window/control/LayoutControl.h"
#include "window/control/RangeControl.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace Media {
class ImageBuffer;
class ReadbackImage;
} // namespace Media

namespace Window {
class BaseMenu;
}

namespace Component {

class PreviewControl;

struct AnchorHandOver {
    // Render thread: takes the frame's list (the rendering side gets the emptied one back, whose
    // storage the next frame reuses) and marks it new.
    void publish(Anchor::AnchorList& rendered) {
        std::lock_guard guard(lock);
        std::swap(list, rendered);
        newList = true;
    }

    std::mutex lock;
    Anchor::AnchorList list;
    // Set with a new list; the area clears it when it takes the list.
    bool newList = false;
};

// Where the frame lies in the video surface, and whether the area scrolls.
struct PicturePlacement {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool scroll = false;
    int32_t zoomedWidth = 0;
    int32_t zoomedHeight = 0;
};

// A zoom value as the area uses it: below 1 fits (0), else 10 to 4000.
int32_t clampPreviewZoom(int32_t zoom);
// The zoom that fits a bitmap into an area; 100 without a bitmap.
int32_t fitPreviewZoom(int32_t bitmapWidth, int32_t bitmapHeight, int32_t areaWidth, int32_t areaHeight);
// One step along the zoom table from `current`: out for a negative direction, else in.
int32_t stepPreviewZoom(int32_t current, int32_t direction);
// The picture rectangle for an area (scroll bars included), a bitmap and the scroll offsets.
PicturePlacement placePicture(int32_t areaWidth, int32_t areaHeight, int32_t bitmapWidth,
                              int32_t bitmapHeight, int32_t zoom, int32_t scrollX, int32_t scrollY);
// "PreviewZoom": the non-negative integers of a comma list, in order; other parts are skipped.
std::vector<int32_t> parsePreviewZoom(std::string_view text);

class PreviewVideoControl final : public Anchor::AnchorControl,
                                  public Window::WindowControlRenderTarget,
                                  public Effect::AnchorAccess {
public:
    PreviewVideoControl(PreviewControl& preview, Window::WindowControl& parent, int32_t x, int32_t y,
                        int32_t w, int32_t h);
    ~PreviewVideoControl() override;

    void procPaint() override;
    void procMouseMove(int32_t x, int32_t y) override { anchorMouseMove(x, y); }
    void procMouseLeave() override { anchorMouseLeave(); }
    void procMouseHover() override { anchorMouseHover(); }
    void procLButtonDown(int32_t x, int32_t y) override { anchorLButtonDown(x, y); }
    void procRButtonDown(int32_t x, int32_t y) override { anchorRButtonDown(x, y); }
    void procMouseDrag(int32_t dx, int32_t dy) override { moveAnchorDrag(dx, dy); }
    bool procDragKey(int32_t key) override { return anchorDragKey(key); }
    void procDragStop() override { endAnchorDrag(); }
    void procKeyRelease() override { anchorKeyRelease(); }
    void procDragCancel() override { anchorDragCancel(); }

    // ---- Effect::AnchorAccess: what the anchor effects ask of the preview
    void getSnapPoints(const Anchor::AnchorEvent& event, std::vector<Anchor::Point2>& sources,
                       std::vector<Anchor::Point2>& targets) const override;
    bool isShiftDown() const override;
    bool isControlDown() const override;
    Edit::Scene* getCurrentScene() const override;

    PreviewControl& preview;

protected:
    int32_t anchorAreaWidth() const override { return fullRect.width; }
    int32_t anchorAreaHeight() const override { return fullRect.height; }
    void redrawAnchors() override { procPaint(); }
    void trackAnchorHover() override { trackMouseLeave(); }
    void beginMouseDrag(int32_t x, int32_t y, bool moveCursor) override;
    bool isDoubleClickPress() const override;
    bool isShiftHeld() const override { return isShiftDown(); }
    bool isControlHeld() const override { return isControlDown(); }
    Window::WindowMouse* selectionTarget() override { return this; }
    bool lastMousePosition(int32_t& x, int32_t& y) const override;
    void showAnchorToolTip(std::string_view text) override;
    void hideAnchorToolTip() override;
    const Media::Brush& anchorBrush(Brush brush) override;
    const Media::Bitmap* anchorImage(const Anchor::AnchorItem& item) override;
    const Media::StrokeStyle* anchorDashes() override;

private:
    ReceiverList<Effect::AnchorAccess>::Registration registration_;
};

class PreviewControl final : public Window::WindowControlRenderTarget {
public:
    // `zoom` is the window's "DisplayZoom"; it outlives the area.
    PreviewControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                   int32_t* zoom);
    ~PreviewControl() override;

    // A rendered single frame: its pixels, then the anchor list the hand-over carries, if a new one.
    void setImage(Media::ReadbackImage& image, AnchorHandOver& handOver);
    // A playback frame: its pixels; no anchors while playing.
    void setImage(Media::ReadbackImage& image);
    // The pixels alone (under the caller's lock): B, G, R, A bytes (format 87) are copied row by row;
    // RGBA (format 28) is swapped into that order.
    void setImageBuffer(const Media::ImageBuffer& image);

    int32_t getZoom() const { return zoom_ != nullptr ? clampPreviewZoom(*zoom_) : 0; }
    void setZoom(int32_t zoom);
    int32_t getFitZoom() const;
    void stepZoom(int32_t direction);
    void appendZoomMenu(Window::BaseMenu& menu);

    // The picture rectangle in the video surface's pixels; switches the scroll mode.
    PicturePlacement getVideoRect();
    void setScrollPosition(int32_t x, int32_t y);
    void setScrollMode(bool on, int32_t zoomedWidth, int32_t zoomedHeight);
    bool isScrollMode() const { return scrollMode_; }

    // The kept frame (RGB24), or null; a zero side counts as none.
    cairo_surface_t* getBitmap() const { return hasBitmap() ? bitmap_.get() : nullptr; }
    bool hasBitmap() const { return bitmap_ && bitmapWidth_ > 0 && bitmapHeight_ > 0; }
    int32_t bitmapWidth() const { return bitmapWidth_; }
    int32_t bitmapHeight() const { return bitmapHeight_; }

    void procPaint() override;
    void procMove() override;
    void procMButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;

    Control::LayoutControl layout;
    PreviewVideoControl video;
    Control::ScrollBarControl horizontalBar;
    Control::ScrollBarControl verticalBar;

private:
    void layoutChildren();
    void centreBars(float fractionX, float fractionY);
    static float barFraction(const Control::ScrollBarControl& bar);
    static bool scrollBar(Control::ScrollBarControl& bar, int32_t first);

    int32_t* zoom_;
    Media::CairoSurface bitmap_;
    int32_t bitmapWidth_ = 0;
    int32_t bitmapHeight_ = 0;
    bool scrollMode_ = true;
    int32_t zoomedWidth_ = 0;
    int32_t zoomedHeight_ = 0;
    int32_t panX_ = 0;
    int32_t panY_ = 0;
};

} // namespace Component
