#pragma once

// The range controls: a scroll bar (two repeat buttons and a draggable thumb), a track bar (the frame
// slider, with a selected and a highlighted range) and the zoom gauge (a row of cells over the timeline
// zoom steps). None of them moves by itself under the mouse: each reports the position the user asked
// for through its callback, and the owner sets the new position through the setters.
//
// Main thread only.

#include "edit/model/FrameZoom.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <cstdint>
#include <functional>

namespace Control {

class EditControl;

// The draggable part of a bar (thumb, handle): an input target of its own over `rect`, at one depth
// above its bar, repainting the bar as its state changes.
class RangePart : public Window::WindowMouse {
public:
    explicit RangePart(Window::WindowControl& bar);
    void procMouseEnter() override { bar_.procPaint(); }
    void procMouseLeave() override { bar_.procPaint(); }
    void procDragCancel() override { bar_.procPaint(); }

    Window::Rect rect;

protected:
    // A drag from the press point, with the threshold still to pass.
    void beginDrag(int32_t x, int32_t y);

private:
    Window::WindowControl& bar_;
};

class ScrollBarControl : public Window::WindowControlRenderTarget {
public:
    // The thumb: an input target of its own over the thumb's hit rectangle.
    class BarMouse : public RangePart {
    public:
        explicit BarMouse(ScrollBarControl& bar) : RangePart(bar), bar_(bar) {}
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseDrag(int32_t dx, int32_t dy) override;

    private:
        ScrollBarControl& bar_;
    };

    // One dimension stretched (0 or less) decides the orientation and the end buttons' icons.
    ScrollBarControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    ScrollBarControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);

    // Clamps first to [minimum, maximum] and last to [first, maximum], then lays out the thumb.
    void setViewRange(int32_t first, int32_t last);
    // Asks the owner (scroll callback) for a new first index, clamped so the view stays in the range.
    void setPosition(int32_t first);
    // Centres the view on `fraction` of the range; nothing when the whole range is in view.
    void setViewFromRatio(float fraction);

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procMove() override;
    void procPaint() override;

    const Media::Brush* backgroundBrush = nullptr;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t firstVisible = 0;
    int32_t lastVisible = 0;
    int32_t lineStep = 1;
    bool vertical = false;
    int32_t buttonSize = 0;
    int32_t trackLength = 0;
    float thumbStartFraction = 0.0f;
    float thumbEndFraction = 1.0f;
    float thumbStart = 0.0f;
    float thumbEnd = 0.0f;
    int32_t dragStart = 0;
    std::function<void(ScrollBarControl&, int32_t first)> scrollCallback = [](ScrollBarControl&, int32_t) {};

    Window::ControlContainer children;
    RepeatClickButtonControl backButton;
    RepeatClickButtonControl forwardButton;
    BarMouse thumb;

private:
    void setUp();
    void layoutThumb();
};

// A vertical scroll bar linked to a multi-line edit control; the edit's pixels are its indexes. While
// linked, the edit takes the wheel when focused and hands it here, and its scroll moves the bar.
class EditScrollBarControl : public ScrollBarControl {
public:
    // A bar at (x, 0, w, 0) in the parent (height stretched), linked to `edit`.
    EditScrollBarControl(Window::WindowControl& parent, EditControl& edit, int32_t x, int32_t w);
    // Unlinks the edit.
    ~EditScrollBarControl() override;

    // Range = the text height plus a little room below; view = the edit's visible part.
    void updateFromEdit();

    // Null once the edit is gone.
    EditControl* edit = nullptr;
};

class TrackBarControl : public Window::WindowControlRenderTarget {
public:
    class BarMouse : public RangePart {
    public:
        explicit BarMouse(TrackBarControl& bar) : RangePart(bar), bar_(bar) {}
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseDrag(int32_t dx, int32_t dy) override;

    private:
        TrackBarControl& bar_;
    };

    // The handle's hover time in the playback bars' form.
    static constexpr uint32_t kPlaybackHandleHoverTime = 300;

    TrackBarControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    TrackBarControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    // The playback bars' seek bar: full height at (x, 0, width, 0), its handle hovering sooner.
    TrackBarControl(Window::WindowControl& parent, int32_t x, int32_t width);

    // The first argument is ignored: the range is [min(0, n), max(0, n)].
    void setRange(int32_t first, int32_t n);
    void setPosition(int32_t position);
    void setSelectionRange(int32_t first, int32_t last);
    void setHighlightRange(int32_t first, int32_t last);
    // Clamps the request; calls the position callback when it differs from the position.
    void changePosition(int32_t requested);
    void updateGeometry();

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMove() override { updateGeometry(); }
    void procPaint() override;

    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t position = 0;
    int32_t selectionFirst = 0;
    int32_t selectionLast = 0;
    int32_t highlightFirst = 0;
    int32_t highlightLast = 0;
    int32_t trackLength = 0;
    float handleHalfWidth = 0.0f;
    float markerSize = 0.0f;
    float positionFraction = 0.0f;
    float positionPixel = 0.0f;
    int32_t dragStartPosition = 0;
    float selectionFirstFraction = 0.0f, selectionLastFraction = 0.0f;
    float selectionFirstPixel = 0.0f, selectionLastPixel = 0.0f;
    float highlightFirstFraction = 0.0f, highlightLastFraction = 0.0f;
    float highlightFirstPixel = 0.0f, highlightLastPixel = 0.0f;
    std::function<void(TrackBarControl&, int32_t requested)> positionCallback;

    BarMouse handle;

private:
    void drawMarker(float x);
};

// One table step from `zoom`: the next larger entry (up) or the next smaller one; the ends stay.
int32_t stepTimelineZoom(int32_t zoom, bool up);

class ZoomGaugeControl : public Window::WindowControlRenderTarget {
public:
    ZoomGaugeControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    ZoomGaugeControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);

    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procMouseHover() override;
    void procMouseEnter() override { procPaint(); }
    void procMouseLeave() override { procPaint(); }
    void procMove() override;
    void procPaint() override;

    int32_t zoom = Edit::FrameZoom::kDefault;
    int32_t cellCount = 0;
    int32_t cellWidth = 1;
    int32_t leftMargin = 0;
    int32_t litCellCount = 0;
    std::function<void(ZoomGaugeControl&, const Edit::FrameZoom&)> changeCallback;

private:
    void setFromX(int32_t x);
    void notify(int32_t chosen);
};

} // namespace Control
