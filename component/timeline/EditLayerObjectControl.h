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

    // The drag state the row drawing reads (the mouse editing fills it).
    enum class DragMode : std::int32_t { None, StartEdge, EndEdge, MidPoint, Body };
    DragMode dragMode = DragMode::None;
    std::int32_t rubberLeft = 0, rubberTop = 0, rubberRight = 0, rubberBottom = 0;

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

    EditComponent& owner_;
    // Kept name layouts by object id; past the bound a whole repaint drops those it did not use.
    std::unordered_map<std::uint64_t, NameLayout> names_;
    std::uint64_t useCounter_ = 0;
    // The effect's name of the object being drawn; kept, so an unchanged name allocates nothing.
    std::string displayName_;
    std::unique_ptr<Render::RenderVideoTarget> waveformTarget_;
};

} // namespace Component
