/*
 * Paints the timeline's object rows: procPaint draws the visible rows and drawLayer a single one,
 * both through drawRow, which stacks background, ranges, tempo grid, bars, hover, focus and
 * cursor. Frames become pixel columns in frameX, using the scroll and zoom that rowFrames reads
 * anew for a repaint. The drawing steps share originX and originY, so drawRow has to set them
 * before a row step runs. The play cursor and the guide line go over finished rows and share one
 * saved strip of pixels, which a row repaint makes stale. Rows stay unpainted until setLayerHeight
 * has given a positive height.
 */
#include "component/timeline/EditLayerObjectControl.h"

#include "component/timeline/EditComponent.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/WaveformBuffer.h"
#include "window/ToolTips.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
// Index of the text format that textHeight measures and nameLayout lays out with. Both must use
// the same one, or names no longer sit centred in their bars.
constexpr std::size_t kObjectFont = 3;
// Bars are clipped to the control and this margin before Cairo sees them: its fixed-point coordinates
// wrap past about 8 million pixels.
constexpr std::int64_t kClipMargin = 2;
// Past this many kept name layouts, a whole repaint drops those it did not draw.
constexpr std::size_t kNameCacheLimit = 4096;

// The brushes of one kind of object: the gradient for an unselected bar, the other for a selected
// one.
struct KindBrushes {
    Brushes::Entry gradient;
    Brushes::Entry select;
};

// Several kinds share a pair of brushes: 1 with 3, 4 with 6, 7 with 9. A number without a case
// gets the control object's colours, so there is no failing input.
KindBrushes kindBrushes(std::int32_t kind) {
    switch (kind) {
    case 1:
    case 3:
        return {Brushes::ObjectVideo, Brushes::ObjectVideoSelect};
    case 2:
        return {Brushes::ObjectAudio, Brushes::ObjectAudioSelect};
    case 4:
    case 6:
        return {Brushes::ObjectVideoFilter, Brushes::ObjectVideoFilterSelect};
    case 5:
        return {Brushes::ObjectAudioFilter, Brushes::ObjectAudioFilterSelect};
    case 7:
    case 9:
        return {Brushes::ObjectVideoEffect, Brushes::ObjectVideoEffectSelect};
    case 8:
        return {Brushes::ObjectAudioEffect, Brushes::ObjectAudioEffectSelect};
    default:
        return {Brushes::ObjectControl, Brushes::ObjectControlSelect};
    }
}

// An empty stack or one headed by an output has no kind: it draws as a control object.
std::int32_t objectKind(Edit::Object& object) {
    // The empty test has to come first, because front() on an empty container is undefined.
    if (object.effects.empty() || object.effects.front()->effectType == Effect::EffectBase::kOutput)
        return Edit::EffectManager::kControlObject;
    try {
        return Edit::EffectManager(object).getObjectType();
    } catch (const std::exception&) {
        // An object that cannot be classified still has to be painted; letting the exception out
        // would abandon the repaint between two bars.
        return Edit::EffectManager::kControlObject;
    }
}

bool isVideoAudio(const Effect::EffectBase& effect) {
    return effect.mediaType == Effect::EffectBase::kVideoAudio;
}

// A media object whose input also plays its source's sound.
bool carriesSound(const Edit::Object& object) {
    const auto& effects = object.effects;
    // The size test guards effects[1]. drawBar asks a looser question before it draws a waveform:
    // there the second effect may also be plain audio.
    return effects.size() >= 2 && effects[0]->effectType == Effect::EffectBase::kInput &&
           isVideoAudio(*effects[0]) && isVideoAudio(*effects[1]) && effects[0]->getAudioTrackInfo(0) != 0;
}

// Null when the resource service does not exist; callers pass the result straight on as the stroke
// style.
const Media::StrokeStyle* roundCap() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? resources->strokeStyles.roundCap() : nullptr;
}

// Zero without the resource service, which makes setLayerHeight put the name's top at the middle
// of the bar.
float textHeight() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? resources->textFormats[kObjectFont].getHeight() : 0.0f;
}

} // namespace

EditLayerObjectControl::EditLayerObjectControl(EditComponent& owner, Window::WindowControl& parent,
                                               std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h),
      sectionSize(EditComponent::readLayoutValue("LayerSectionSize", true)), owner_(owner),
      waveformTarget_(std::make_unique<Render::RenderVideoTarget>()) {
    takesRightButton = true;
    takesWheel = true;
    takesContextMenu = true;
    takesDrops = true;
    // Without an event service the control still paints, but it follows no focus, selection, scene
    // or waveform change by itself.
    if (Event::EventService* events = eventService()) {
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>& object) { setFocus(object); });
        addListener(events->changeScene, [this](int) {
            // The old focus belongs to the scene just left. If it were still set, setFocus would
            // redraw that object's layer number in the new scene before taking the new object.
            focusObject.reset();
            if (Edit::EditService* edit = editService())
                setFocus(edit->getCurrentScene()->focusObject);
        });
        // Neither this event nor the waveform one says which object changed, so the whole area is
        // repainted instead of a single row.
        addListener(events->selectObject, [this] { procPaint(); });
        addListener(events->waveformUpdate, [this] { procPaint(); });
    }
}

// Defined here, where RenderVideoTarget is a complete type, as the unique_ptr holding
// waveformTarget_ needs for its delete.
EditLayerObjectControl::~EditLayerObjectControl() = default;

// Centres names in the bar, which starts below the strip of sectionSize + 2 pixels kept for the
// mid-point marks. With a section size of 6, a height of 30 and text 12 high, the top is 8 + (30 -
// 8 - 12) / 2 = 13. Nothing is repainted here.
void EditLayerObjectControl::setLayerHeight(std::int32_t height) {
    rowHeight = height;
    const auto h = static_cast<std::int32_t>(textHeight());
    textTop = (sectionSize + 2) + (height - sectionSize - 2 - h) / 2;
}

// savedColumn takes its strip relative to this corner, so it is refreshed before each save in case
// the control has moved.
void EditLayerObjectControl::updatePosition() {
    position = {fullRect.x, fullRect.y};
}

// The span of frames a row can show, with one extra frame at the end for a partly visible one. A
// width of 800 at zoom 2500 gives last = first + 800 * 10000 / 2500 + 1, which is 3201 past first.
// The width is widened to 64 bits before the multiplication. The zoom must not be zero, since it
// is a divisor here and in firstFrameRightOf.
EditLayerObjectControl::RowFrames EditLayerObjectControl::rowFrames() const {
    const Edit::Scene& scene = owner_.scene();
    RowFrames row;
    row.zoom = scene.displayZoom.get();
    row.width = fullRect.width;
    row.first = scene.displayFrame;
    row.last = row.first + std::int64_t{row.width} * 10000 / row.zoom + 1;
    return row;
}

// The column of a frame's left edge; zoom counts pixels per 10000 frames and the 5000 rounds to
// nearest. At zoom 2500, two frames in gives (5000 + 5000) / 10000 = 1 and one frame in gives 0.
// The division truncates towards zero, so left of the row it behaves differently: at zoom 10000,
// one frame before gives 0 and two before give -1. firstFrameRightOf inverts exactly this
// arithmetic, so the two must change together.
std::int64_t EditLayerObjectControl::frameX(const RowFrames& row, std::int64_t frame) {
    return (row.zoom * (frame - row.first) + 5000) / 10000;
}

// The inverse of frameX: the smallest frame whose column is greater than x. At zoom 3000 and x = 0
// the numerator is 5000, so q is 1 and r is 2000, and the answer is two frames in. frameX agrees:
// two frames give 11000 / 10000 = 1, one gives 8000 / 10000 = 0.
std::int64_t EditLayerObjectControl::firstFrameRightOf(const RowFrames& row, std::int64_t x) {
    // frameX > x, with frameX's division rounding towards zero: a numerator from 10000 * (x + 1) on
    // when x + 1 is positive, above 10000 * x otherwise.
    const std::int64_t above = x + 1;
    const std::int64_t numerator = above >= 1 ? 10000 * above - 5000 : 10000 * x + 1 - 5000;
    // Rounds the quotient up for a positive zoom. Truncation already moves a negative quotient up,
    // so one is added just for a positive remainder: -5000 / 3000 stays at -1, while 5000 / 3000
    // goes from 1 to 2.
    const std::int64_t q = numerator / row.zoom, r = numerator % row.zoom;
    return row.first + q + (r > 0 ? 1 : 0);
}

// Gives the row's top relative to the control, not to the target. On false, `top` is left as it
// was. The sum is made in 64 bits so that a large first layer cannot wrap.
bool EditLayerObjectControl::rowRect(std::int32_t layer, std::int32_t& top) const {
    const Edit::Scene& scene = owner_.scene();
    if (layer < scene.displayLayer || layer < 0 ||
        std::int64_t{layer} >= std::int64_t{scene.displayLayer} + owner_.visibleLayerCount)
        return false;
    top = (layer - scene.displayLayer) * rowHeight;
    return true;
}

// ---- whole repaint

void EditLayerObjectControl::procPaint() {
    if (!visible || visibleRect.width <= 0 || visibleRect.height <= 0 || target == nullptr ||
        brushList == nullptr || rowHeight <= 0)
        return;
    owner_.ensureLayerEntries();
    updatePosition();
    // Covers the visible part of the control for the whole repaint; drawRow opens a narrower
    // section of its own for each row inside it.
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    const Edit::Scene& scene = owner_.scene();
    const RowFrames row = rowFrames();
    // nameLayout stamps each name it hands out with a higher counter. After the rows are drawn, a
    // stamp above this value means the name was used in this repaint, and one at or below it may
    // be dropped.
    const std::uint64_t paintStart = useCounter_;
    for (std::int32_t i = 0; i < owner_.visibleLayerCount; ++i)
        drawRow(scene.displayLayer + i, row);
    // Whatever this view draws stays, however many names it shows: dropping one of them would make it
    // again on every repaint.
    if (names_.size() > kNameCacheLimit)
        std::erase_if(names_, [paintStart](const auto& entry) { return entry.second.lastUse <= paintStart; });
    // A drag can go up or left, so the corners come in any order and min and max sort them. A band
    // without width or height is not drawn. The rows left originY at a row's top; the band is
    // measured from the control's corner, so the origin is set back first.
    if (rubberRight != rubberLeft && rubberBottom != rubberTop) {
        originX = fullRect.x;
        originY = fullRect.y;
        drawRectangle(std::min(rubberLeft, rubberRight), std::min(rubberTop, rubberBottom),
                      std::max(rubberLeft, rubberRight), std::max(rubberTop, rubberBottom),
                      (*brushList)[Brushes::BorderSelect], 2, roundCap());
    }
    // The saved strip holds pixels from before this repaint. Putting it back later would stamp old
    // content over the new rows.
    savedValid = false;
}

// Repaints one row after a change that touches one layer, as hover and focus changes do. A layer
// that is scrolled out of view is ignored, so callers need not check first.
void EditLayerObjectControl::drawLayer(std::int32_t layer) {
    std::int32_t top = 0;
    if (!visible || target == nullptr || brushList == nullptr || rowHeight <= 0 || !rowRect(layer, top))
        return;
    updatePosition();
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    drawRow(layer, rowFrames());
    // The row was just redrawn beneath any overlay, so the strip saved under it no longer matches
    // and must not be put back.
    savedValid = false;
}

// ---- one row

void EditLayerObjectControl::drawRow(std::int32_t layer, const RowFrames& row) {
    std::int32_t top = 0;
    if (!rowRect(layer, top))
        return;
    const Edit::Scene& scene = owner_.scene();
    const std::int32_t rowTop = fullRect.y + top;
    // The last row may be cut by the bottom of the visible area. A row lying wholly outside it
    // ends here, before a section is opened.
    const std::int32_t bottom = std::min(rowTop + rowHeight, visibleRect.y + visibleRect.height);
    if (bottom <= std::max(rowTop, visibleRect.y))
        return;
    DrawSection section(*this, std::max(fullRect.x, visibleRect.x), std::max(rowTop, visibleRect.y),
                        std::min(fullRect.x + fullRect.width, visibleRect.x + visibleRect.width), bottom,
                        true);
    // Coordinates from here on are relative to the row. fillRectangle and drawLine take them so,
    // while gradient points, paths and direct calls on the target need the origin added by hand.
    originX = fullRect.x;
    originY = rowTop;
    Brushes& brushes = *brushList;
    const std::int32_t W = row.width, H = rowHeight;
    const Edit::LayerObjectList& list = scene.getLayer(layer);
    const bool hidden = list.properties->hide;
    const bool cursorRow = layer == scene.cursorLayer;

    // The hovered layer wins over the cursor layer, which wins over a hidden one. A hidden layer
    // under the mouse therefore loses its background colour, but its names are still drawn as
    // disabled.
    const Brushes::Entry background = layer == owner_.hoverLayer ? Brushes::LayerHover
                                      : cursorRow                ? Brushes::LayerSelect
                                      : hidden                   ? Brushes::LayerDisable
                                                                 : Brushes::Layer;
    fillRectangle(0, 0, W, H, brushes[background]);

    if (owner_.settings.displayLayerRange != 0) {
        // The enumeration takes 32-bit frames, while row.last can run past that range when the
        // view is far right or zoomed far out.
        const std::int32_t first =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(row.first, 0, INT32_MAX));
        const std::int32_t last = static_cast<std::int32_t>(std::clamp<std::int64_t>(row.last, 0, INT32_MAX));
        scene.enumLayerRangeObjects(
            layer, first, last, [&](std::int32_t start, std::int32_t end, bool lastLayer) {
                // `end` is inclusive, so the right edge is the start of the frame after it, added
                // in 64 bits because `end` may be the largest int. Capping at row.last avoids
                // working out a column far beyond the row.
                const std::int64_t x1 =
                    std::clamp<std::int64_t>(frameX(row, start), -kClipMargin, W + kClipMargin);
                const std::int64_t x2 = std::clamp<std::int64_t>(
                    frameX(row, std::min<std::int64_t>(std::int64_t{end} + 1, row.last)), -kClipMargin,
                    W + kClipMargin);
                const auto l = static_cast<std::int32_t>(x1), r = static_cast<std::int32_t>(x2);
                fillRectangle(l, 0, r, H, brushes[Brushes::LayerRange]);
                // The side lines are two pixels wide and centred one pixel inside the edges, so
                // they stay within the range. The closing line at the bottom runs between them,
                // from l + 2 to r - 2.
                drawLine(l + 1, 0, l + 1, H, brushes[Brushes::LayerRangeFrame], 2);
                drawLine(r - 1, 0, r - 1, H, brushes[Brushes::LayerRangeFrame], 2);
                if (lastLayer)
                    drawLine(l + 2, H - 1, r - 2, H - 1, brushes[Brushes::LayerRangeFrame], 2);
            });
    }

    if (owner_.settings.tempoGrid != 0)
        drawTempoGrid(row);

    // lastFrame still belongs to the scene, so the area past the end begins one frame later: with
    // lastFrame 99, zoom 10000 and no scroll, at column 100. If the scene ends left of the view,
    // the start is held at -2 and the whole row is filled.
    const std::int64_t sceneEnd = frameX(row, std::int64_t{scene.lastFrame} + 1);
    if (W >= sceneEnd) {
        const auto e = static_cast<std::int32_t>(std::max<std::int64_t>(sceneEnd, -kClipMargin));
        fillRectangle(e, 0, W, H, brushes[cursorRow ? Brushes::LayerSelect : Brushes::LayerDisable]);
        drawLine(e, 1, e, H, brushes[Brushes::GuideLine], 1);
    }
    drawLine(-1, 0, W + 1, 0, brushes[Brushes::Border], 1);

    // The order matters from here: bars cover the grid and the end fill, the hover and focus
    // outlines would vanish under bars drawn later, and the cursor has to cross everything in the
    // row.
    drawObjects(list, row, hidden);
    if (hoverObject && hoverObject->layerIndex == layer)
        drawHover(hoverObject, row);
    if (focusObject && focusObject->layerIndex == layer)
        drawFocus(row);
    drawCursor(row);
}

void EditLayerObjectControl::drawObjects(const Edit::LayerObjectList& list, const RowFrames& row,
                                         bool hidden) {
    const std::int32_t first =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(row.first, INT32_MIN, INT32_MAX));
    // Right edge of the last bar that was widened to one pixel; bars may not start left of it. The
    // start value also caps a bar beginning more than 100000 pixels left of the row, whose right
    // edge is at least 0 here, so such a bar is shortened and not skipped.
    std::int64_t mark = -100000;
    const std::size_t count = list.objects.size();
    for (std::size_t i = list.lowerBound(first); i < count; ++i) {
        const Edit::Object& object = *list.objects[i];
        // The list runs in order of start, so nothing after this object can reach the row.
        if (object.start > row.last)
            break;
        // Only overlapping objects (a damaged file) can end before the row after the bisection.
        if (object.end < row.first)
            continue;
        if (visitHook)
            visitHook(object);
        std::int64_t left = frameX(row, object.start);
        std::int64_t right = frameX(row, std::int64_t{object.end} + 1);
        if (left < mark) {
            if (mark >= right) {
                // Everything up to the mark is covered: go on from the first object ending past it.
                const std::int64_t frame = row.first + (mark * 10000 + row.zoom - 1) / row.zoom;
                // Lets a zoomed-out row pass long runs of tiny objects without visiting each. With
                // the mark at 1 and zoom 1000, frame is 10999 / 1000 = 10 frames in and the search
                // starts at 9. That is deliberately early: an object ending at 13 still lies under
                // the mark and is caught by the same test, whereas a late start could lose a
                // visible bar.
                const std::size_t next = list.lowerBound(
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(frame - 1, INT32_MIN, INT32_MAX)));
                // The loop's own increment makes the final step onto `next`. The jump is taken
                // just when it goes forward, so the loop advances whatever the search returns.
                if (next > i + 1)
                    i = next - 1;
                continue;
            }
            left = mark;
        }
        // A bar too short for a pixel still gets one, and the mark keeps later bars off that
        // column. At zoom 1000, frames 0 to 1 have both edges at 0, so the bar takes column 0 and
        // the mark becomes 1. Frames 2 to 4 then run from 0 to 1 and are skipped.
        if (right == left) {
            right = left + 1;
            mark = right;
        }
        drawBar(object, left, right, row, hidden);
    }
}

// left and right are the bar's true edges, unclipped, so the gradient does not shift while the bar
// scrolls partly out of view. They must differ, because the span is a divisor; drawObjects ensures
// at least one pixel.
void EditLayerObjectControl::fillGradientBar(std::int64_t left, std::int64_t right, std::int32_t top,
                                             std::int32_t bottom, Media::LinearGradientBrush& brush) {
    // The pattern runs from 0 to 1; its matrix puts those ends on the whole bar, whatever part is drawn.
    if (brush.getStartPoint() != Media::Point2F{0.0f, 0.0f} ||
        brush.getEndPoint() != Media::Point2F{1.0f, 0.0f})
        brush.setPoints({0.0f, 0.0f}, {1.0f, 0.0f});
    const double span = static_cast<double>(right - left);
    cairo_matrix_t matrix;
    // Cairo's pattern matrix maps target coordinates to pattern coordinates, so this is (x - left
    // - originX) / span. With originX 50 and a bar from 100 to 300, x = 150 gives 0, 250 gives 0.5
    // and 350 gives 1.
    cairo_matrix_init(&matrix, 1.0 / span, 0.0, 0.0, 1.0, -static_cast<double>(left + originX) / span, 0.0);
    cairo_pattern_set_matrix(brush.pattern(), &matrix);
    const std::int32_t W = fullRect.width;
    fillRectangle(static_cast<std::int32_t>(std::clamp<std::int64_t>(left, -kClipMargin, W + kClipMargin)),
                  top,
                  static_cast<std::int32_t>(std::clamp<std::int64_t>(right, -kClipMargin, W + kClipMargin)),
                  bottom, brush);
}

// Draws one bar in layers: fill, fades, waveform, name, then mid-point marks. The edges come from
// drawObjects and may lie far outside the row, so each rectangle is clipped on its own. The top
// sectionSize + 2 pixels stay free for the marks.
void EditLayerObjectControl::drawBar(const Edit::Object& object, std::int64_t left, std::int64_t right,
                                     const RowFrames& row, bool hidden) {
    Brushes& brushes = *brushList;
    const std::int32_t S = sectionSize, H = rowHeight, W = row.width;
    const std::int32_t kind = objectKind(const_cast<Edit::Object&>(object));
    const KindBrushes kindBrush = kindBrushes(kind);
    const auto clip = [W](std::int64_t x) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -kClipMargin, W + kClipMargin));
    };
    if (object.selected) {
        fillRectangle(clip(left), S + 2, clip(right), H, brushes[kindBrush.select]);
    } else {
        fillGradientBar(left, right, S + 2, H, brushes.gradient(kindBrush.gradient));
        if (carriesSound(object)) {
            // The sound fade covers the lower half of the bar and the clipping fade below it about
            // the last quarter. With H = 30 and S = 6 they start at 37 / 2 + 1 = 19 and 37 * 3 / 4
            // + 1 = 28.
            const std::int32_t top = (H + S + 1) / 2 + 1;
            Media::LinearGradientBrush& fade = brushes.gradient(Brushes::ObjectAudioFade);
            // The fade brushes are shared by all bars and their points are in target coordinates,
            // so they are set again for each bar, with originY added.
            fade.setPoints({0.0f, static_cast<float>(top + originY)},
                           {0.0f, static_cast<float>(top + (H - top) / 2 + originY)});
            fillRectangle(clip(left), top, clip(right), H, fade);
        }
        if (object.clipping) {
            const std::int32_t top = (H + S + 1) * 3 / 4 + 1;
            Media::LinearGradientBrush& fade = brushes.gradient(Brushes::ClippingObject);
            fade.setPoints({0.0f, static_cast<float>(top + originY)},
                           {0.0f, static_cast<float>(top + (H - top) / 2 + originY)});
            fillRectangle(clip(left), top, clip(right), H, fade);
        }
    }
    // Five pixels or less leave no room for a name, a waveform or marks; stopping here also saves
    // the layout work when zoomed out.
    if (right - left <= 5)
        return;
    bool nameHidden = false;
    if (owner_.settings.displayWaveform != 0 && !hidden && !object.effects.empty()) {
        const Effect::EffectBase& input = *object.effects.front();
        // Either a plain audio input, or a video and audio input whose next effect handles sound
        // and which reports an audio track. The size is tested before effects[1] is read.
        const bool audio = input.mediaType == Effect::EffectBase::kAudio ||
                           (isVideoAudio(input) && object.effects.size() >= 2 &&
                            (object.effects[1]->mediaType == Effect::EffectBase::kAudio ||
                             isVideoAudio(*object.effects[1])) &&
                            const_cast<Effect::EffectBase&>(input).getAudioTrackInfo(0) != 0);
        if (input.effectType == Effect::EffectBase::kInput && !input.disable && audio)
            nameHidden = drawWaveform(object, left, right, row);
    }
    if (!nameHidden)
        drawName(object, left, right, hidden);
    if (right - left >= S) {
        const std::int64_t base = row.first;
        for (std::int32_t boundary : object.boundaries) {
            const std::int64_t frame = std::int64_t{object.start} + boundary;
            // Boundaries count from the object's start. The doubled offset plus one, over 20000,
            // finds the middle of the frame: ten frames in at zoom 20000 gives 21 * 20000 / 20000
            // = 21, halfway between that frame's edges at 20 and 22.
            drawMidPointMark(((frame - base) * 2 + 1) * row.zoom / 20000, left, right,
                             brushes[Brushes::ObjectSection]);
        }
    }
}

// Draws a triangle pointing down into the bar, its upper corners held within the bar's edges. With
// S = 6 and centre 21 in a wide bar, it spans 15 to 28 at y = 2 and ends at 21.5, 8.
void EditLayerObjectControl::drawMidPointMark(std::int64_t centre, std::int64_t left, std::int64_t right,
                                              const Media::Brush& brush) {
    const std::int32_t S = sectionSize, W = fullRect.width;
    // Besides saving work, this keeps far-off centres from reaching Cairo as coordinates.
    if (centre + S < -kClipMargin || centre - S > W + kClipMargin)
        return;
    const Media::Point2F points[3] = {
        {static_cast<float>(std::max(left, centre - S)), 2.0f},
        {static_cast<float>(std::min(centre + S + 1, right)), 2.0f},
        {static_cast<float>(centre) + 0.5f, static_cast<float>(S + 2)},
    };
    Media::Point2F moved[3];
    for (int i = 0; i < 3; ++i)
        moved[i] = {points[i].x + originX, points[i].y + originY};
    fillPath(moved, brush);
}

// Layouts are kept by object id and made again when the text differs, so a rename needs no
// separate invalidation. The pointer leads into the cache entry: use it at once and do not keep it
// past the clean-up in procPaint. Null without the resource service.
Resource::TextLayout* EditLayerObjectControl::nameLayout(const Edit::Object& object,
                                                         const std::string& text) {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        return nullptr;
    NameLayout& entry = names_[object.id];
    if (!entry.layout || entry.text != text) {
        entry.text = text;
        entry.layout.create(resources->textFormats[kObjectFont], text);
    }
    entry.lastUse = ++useCounter_;
    return &entry.layout;
}

void EditLayerObjectControl::drawName(const Edit::Object& object, std::int64_t left, std::int64_t right,
                                      bool hidden) {
    std::int64_t x = left + 4;
    // Keeps the name readable when the bar's head is scrolled out: with left = -50, x would be -46
    // and becomes 1. Without the setting the name scrolls away with the head.
    if (x <= 1 && owner_.settings.displayObjectNameFromHead != 0)
        x = 1;
    const std::int32_t W = fullRect.width;
    const std::int64_t boxRight = std::min<std::int64_t>(right, W + kClipMargin);
    if (right - x <= 0 || boxRight <= std::max<std::int64_t>(x, -kClipMargin) || x > W)
        return;
    const auto& effects = object.effects;
    const std::string* text = &object.name;
    if (text->empty() && !effects.empty()) {
        // An unnamed object shows its first effect's name, except that the generic filter object
        // heading shows the effect after it. displayName_ is a reused buffer, so `text` holds good
        // until the next unnamed object is drawn.
        const bool placeholder =
            std::string_view(effects.front()->name) == "フィルタオブジェクト" && effects.size() >= 2;
        (placeholder ? effects[1] : effects.front())->writeDisplayName(displayName_);
        text = &displayName_;
    }
    if (text->empty())
        return;
    bool enabled = !hidden;
    if (enabled && !effects.empty()) {
        // An object headed by a filter counts as enabled while one of its effects is. Otherwise
        // the first effect alone decides, and an empty stack is shown as disabled.
        if (effects.front()->effectType == Effect::EffectBase::kFilter)
            enabled = std::any_of(effects.begin(), effects.end(), [](const auto& e) { return !e->disable; });
        else
            enabled = !effects.front()->disable;
    } else if (effects.empty()) {
        enabled = false;
    }
    Resource::TextLayout* layout = nameLayout(object, *text);
    if (layout == nullptr || !*layout)
        return;
    // The box is clipped to the margin, but the text keeps its real start: with x = -46 the box
    // begins at -2 and the text at -44 inside it, so the right part of the name shows.
    const auto boxLeft = static_cast<std::int32_t>(std::max<std::int64_t>(x, -kClipMargin));
    const std::int32_t boxX = originX + boxLeft, boxY = originY + textTop;
    DrawSection box(*this, boxX, boxY, originX + static_cast<std::int32_t>(boxRight), originY + rowHeight,
                    true);
    drawTextLayout(static_cast<std::int32_t>(x - boxLeft), 0, *layout->get(),
                   (*brushList)[enabled ? Brushes::Text : Brushes::TextDisable]);
}

// Draws one thin rectangle per visible column and returns whether the name must be left out. It
// returns false when there is nothing to draw, so that the bar then still shows its name.
bool EditLayerObjectControl::drawWaveform(const Edit::Object& object, std::int64_t left, std::int64_t right,
                                          const RowFrames& row) {
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), x1 = std::min<std::int64_t>(right, row.width);
    if (x1 <= x0)
        return false;
    Effect::EffectBase& input = *object.effects.front();
    const std::shared_ptr<Effect::WaveformSummary> summary = input.getWaveform();
    if (!summary || summary->getCount() <= 0)
        return false;
    // Hovering an object hides its name just as the setting does, and the waveform then takes the
    // other brush.
    const bool hideName = owner_.settings.hideObjectNameWaveform != 0 || hoverObject.get() == &object;
    const Media::Brush& brush = (*brushList)[hideName ? Brushes::ObjectWaveform0 : Brushes::ObjectWaveform1];
    const double zoom = static_cast<double>(row.zoom);
    double g = static_cast<double>(row.first) + static_cast<double>(x0) * 10000.0 / zoom;
    // Frames per column: at zoom 2500 this is 4. g is the exact frame position of the column edge,
    // kept as a double so that several columns within one frame still get different positions.
    const double d = (static_cast<double>(row.first) + static_cast<double>(x1) * 10000.0 / zoom - g) /
                     static_cast<double>(x1 - x0);
    const Edit::Scene& scene = owner_.scene();
    Render::RenderVideoTarget& target = *waveformTarget_;
    target.scene = &scene;
    target.layer = object.layerIndex;
    const auto entryAt = [&](double frame) {
        // Converting a double outside the int range is undefined, so the frame is clamped before
        // it is floored and cast.
        const double clamped = std::clamp(frame, -2147483648.0, 2147483647.0);
        target.frame = static_cast<std::int32_t>(std::floor(clamped));
        target.time = clamped;
        object.getSectionTime(target.sectionTime, target.frame, clamped);
        return input.getWaveformPosition(target);
    };
    const std::int32_t count = summary->getCount();
    const std::uint8_t* points = summary->getPoints();
    const double k = static_cast<double>(rowHeight - sectionSize - 2) / 256.0;
    const bool absolute = owner_.settings.displayAbsoluteWaveform != 0;
    double v = entryAt(g);
    for (std::int64_t x = x0; x < x1; ++x) {
        g += d;
        const double next = entryAt(g);
        const double ev = std::floor(v), fv = std::floor(next);
        const double current = v;
        v = next;
        // Columns whose start or end falls outside the summary stay empty. Written as a negation
        // so that a NaN position is skipped too.
        if (!(ev >= 0.0 && ev < count && fv >= 0.0 && fv < count))
            continue;
        const auto e = static_cast<std::int32_t>(ev), f = static_cast<std::int32_t>(fv);
        double low = 0.0, high = 0.0;
        // Each entry is a low and a high byte around 128. While a column covers less than one
        // entry, the pair is interpolated towards the next entry, or towards 128 past the last
        // one, which gives a smooth outline when zoomed in.
        if (std::abs(current - next) < 1.0) {
            const double t = current - e;
            const double l0 = points[2 * e], h0 = points[2 * e + 1];
            const double l1 = e + 1 < count ? points[2 * (e + 1)] : 128.0;
            const double h1 = e + 1 < count ? points[2 * (e + 1) + 1] : 128.0;
            low = l0 + (l1 - l0) * t;
            high = h0 + (h1 - h0) * t;
        } else {
            // A wider column takes the extremes of four entries at quarters of its span: from 10
            // to 18, q is 2 and entries 10, 12, 14 and 16 are read. This bounds the cost per
            // column. A span running backwards gives a negative q and works the same way.
            const double q = (f - e) * 0.25;
            const std::int32_t steps[4] = {0, static_cast<std::int32_t>(std::lround(q)),
                                           static_cast<std::int32_t>(std::lround(2 * q)),
                                           static_cast<std::int32_t>(std::lround(3 * q))};
            low = 255.0;
            high = 0.0;
            for (std::int32_t step : steps) {
                const std::int32_t at = std::clamp(e + step, 0, count - 1);
                low = std::min<double>(low, points[2 * at]);
                high = std::max<double>(high, points[2 * at + 1]);
            }
        }
        // Turns the pair into one height from the bottom, twice the larger distance from 128: low
        // 100 and high 150 give 2 * 28 = 56.
        if (absolute) {
            high = 2.0 * std::max(std::abs(low - 128.0), std::abs(high - 128.0));
            low = 0.0;
        }
        const float xf = static_cast<float>(x) + originX;
        // The local `target` is the waveform query, so the drawing target needs `this->`. It takes
        // target coordinates, hence the added origin.
        this->target->fillRectangle({xf + 0.5f, static_cast<float>(rowHeight - k * high) + originY, xf + 1.5f,
                                     static_cast<float>(rowHeight - k * low) + originY},
                                    brush);
    }
    return hideName;
}

void EditLayerObjectControl::drawTempoGrid(const RowFrames& row) {
    const Edit::Scene& scene = owner_.scene();
    const double rate = scene.videoRate, scale = scene.videoScale, bpm = scene.tempoBeatPerMinute;
    const std::int32_t beats = scene.tempoBeatTime;
    // Frames per beat: 30 frames a second at 120 beats a minute gives 30 * 60 / 120 = 15. A tempo
    // or scale of zero makes this infinite or NaN and ends the method at the test below.
    double length = rate * 60.0 / (scale * bpm);
    const double offset = static_cast<double>(scene.tempoOffsetTime) * rate / scale;
    if (!std::isfinite(length) || length <= 0.0 || !std::isfinite(offset))
        return;
    // Frames far outside the row are held just outside it: a line there is clipped anyway, and its x
    // would not fit 64 bits.
    constexpr double kFar = 1099511627776.0; // 2^40 frames
    const auto xAt = [&](double frame) {
        const double held =
            std::clamp(frame, static_cast<double>(row.first) - kFar, static_cast<double>(row.last) + kFar);
        return frameX(row, static_cast<std::int64_t>(held));
    };
    const auto apart = [&](double step) {
        return xAt(std::ceil(step + offset)) - xAt(std::ceil(offset)) > 5;
    };
    bool bars = false;
    // Lines closer than six columns would fill the row, so the grid falls back to whole bars and,
    // if those are still too close, to nothing. At zoom 2500, beats of 15 frames are 4 columns
    // apart, but bars of four beats are 15 apart and are drawn.
    if (!apart(length)) {
        if (beats < 2 || !apart(length * beats))
            return;
        length *= beats;
        bars = true;
    }
    const double from = std::trunc((static_cast<double>(row.first) - offset) / length);
    const double to = std::trunc((static_cast<double>(row.last) - offset) / length);
    // Past 2^52 a beat index no longer counts in steps of one.
    constexpr double kExact = 4503599627370496.0;
    if (!(std::abs(from) < kExact && std::abs(to) < kExact))
        return;
    Brushes& brushes = *brushList;
    const Media::StrokeStyle* round = roundCap();
    const auto beatX = [&](double i) { return xAt(std::ceil(i * length + offset)); };
    // The first beat whose line lies right of column x.
    const auto firstBeatRightOf = [&](std::int64_t x) {
        const double frame = static_cast<double>(firstFrameRightOf(row, x));
        // A beat starts at ceil(i * length + offset), which reaches `frame` once i * length +
        // offset exceeds frame - 1. With length 15, no offset and frame 16, this is floor(15 / 15)
        // + 1 = 2, the beat at frame 30.
        return std::floor((frame - 1.0 - offset) / length) + 1.0;
    };
    // Beats start on whole frames, and frames narrower than a pixel share columns: each column is drawn
    // once, with the last beat that lands on it, and the beats left of the row are passed in one step.
    // So a row draws at most one line per column, however short the beat.
    double i = from;
    if (beatX(i) < -kClipMargin)
        i = std::max(i, firstBeatRightOf(-kClipMargin - 1));
    while (i <= to) {
        const std::int64_t x = beatX(i);
        if (x > row.width + kClipMargin)
            break;
        // At least one beat further, so the loop ends even if rounding in the division returns the
        // current beat again.
        double next = std::max(firstBeatRightOf(x), i + 1.0);
        // The division may land one beat late; the beat before must still be on this column.
        if (next - 1.0 > i && beatX(next - 1.0) > x)
            next -= 1.0;
        const double last = std::min(next - 1.0, to);
        // When several beats share a column, the last one decides whether the line is drawn as a
        // bar line. In bar mode each line already stands for a bar.
        const bool barLine = bars || (beats > 0 && std::fmod(last, static_cast<double>(beats)) == 0.0);
        const auto px = static_cast<std::int32_t>(std::max<std::int64_t>(x, -kClipMargin));
        drawLine(px, 1, px, rowHeight, brushes[barLine ? Brushes::Border : Brushes::GuideLine], 1, round);
        i = next;
    }
}

void EditLayerObjectControl::drawHover(const std::shared_ptr<Edit::Object>& object, const RowFrames& row) {
    if (object->end < row.first || object->start > row.last)
        return;
    Brushes& brushes = *brushList;
    const std::int32_t S = sectionSize, H = rowHeight, W = row.width;
    const auto clip = [W](std::int64_t x) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -kClipMargin, W + kClipMargin));
    };
    const std::int64_t K = frameX(row, object->start);
    // Edges are rounded and widened just as in drawObjects, so that the outline sits on the bar it
    // belongs to.
    std::int64_t R = frameX(row, std::int64_t{object->end} + 1);
    if (R == K)
        R = K + 1;
    // A selected bar gets no hover outline; it marks just the edge being dragged. The end edge is
    // drawn on the bar's last column, R - 1, but not left of its first.
    if (object->selected) {
        if (dragMode == DragMode::StartEdge)
            drawLine(clip(K), S + 2, clip(K), H, brushes[Brushes::BorderSelect], 2);
        else if (dragMode == DragMode::EndEdge)
            drawLine(clip(std::max(K, R - 1)), S + 2, clip(std::max(K, R - 1)), H,
                     brushes[Brushes::BorderSelect], 2);
    } else {
        drawRectangle(clip(K), S + 2, clip(R), H, brushes[Brushes::ObjectHover], 2);
    }
    // hoverMidPoint counts from 1, and the range test guards the index below, since the boundaries
    // may have changed after the hover was recorded.
    if (hoverPart == HitPart::MidPoint && hoverMidPoint >= 1 &&
        hoverMidPoint <= static_cast<std::int32_t>(object->boundaries.size())) {
        const std::int64_t frame =
            std::int64_t{object->start} + object->boundaries[static_cast<std::size_t>(hoverMidPoint - 1)];
        const std::int64_t M = ((frame - row.first) * 2 + 1) * row.zoom / 20000;
        if (R - K >= S)
            drawMidPointMark(M, K, R, brushes[Brushes::BorderSelect]);
        if (object->selected && dragMode == DragMode::MidPoint)
            drawLine(clip(M), S + 2, clip(M), H, brushes[Brushes::BorderSelect], 2);
    }
}

// Expects focusObject to be set, which drawRow checks together with the layer. A selected object
// gets no focus outline.
void EditLayerObjectControl::drawFocus(const RowFrames& row) {
    const Edit::Object& object = *focusObject;
    if (object.selected || object.end < row.first || object.start > row.last)
        return;
    const std::int32_t S = sectionSize, H = rowHeight, W = row.width;
    // The wider margin of 8 pixels keeps the side of a cut-off outline outside the view, so it
    // does not look like the object's real edge.
    const double K = static_cast<double>(
        std::clamp<std::int64_t>(frameX(row, object.start), -kClipMargin * 4, W + kClipMargin * 4));
    std::int64_t r = frameX(row, std::int64_t{object.end} + 1);
    if (r == frameX(row, object.start))
        ++r;
    const double R = static_cast<double>(std::clamp<std::int64_t>(r, -kClipMargin * 4, W + kClipMargin * 4));
    const Media::Point2F corners[4] = {
        {static_cast<float>(K + 0.5) + originX, S + 2.5f + originY},
        {static_cast<float>(R - 0.5) + originX, S + 2.5f + originY},
        {static_cast<float>(R - 0.5) + originX, H - 0.5f + originY},
        {static_cast<float>(K + 0.5) + originX, H - 0.5f + originY},
    };
    target->drawPolygon(corners, 4, (*brushList)[Brushes::BorderSelect], 2.0f, roundCap());
}

void EditLayerObjectControl::drawCursor(const RowFrames& row) {
    const Edit::Scene& scene = owner_.scene();
    const std::int64_t c = scene.cursorFrame;
    if (c < row.first || c > row.last)
        return;
    const std::int64_t K = frameX(row, c), R = frameX(row, c + 1);
    Brushes& brushes = *brushList;
    // The wide cursor fills the whole frame, which makes sense just when a frame spans more than
    // one column; otherwise a single line is drawn at its left edge.
    if (R - K > 1 && owner_.settings.displayFrameCursorWide != 0)
        fillRectangle(static_cast<std::int32_t>(K), 1, static_cast<std::int32_t>(R), rowHeight,
                      brushes[Brushes::FrameCursorWide]);
    else
        drawLine(static_cast<std::int32_t>(K), 1, static_cast<std::int32_t>(K), rowHeight,
                 brushes[Brushes::FrameCursor], 1);
}

// ---- overlays

bool EditLayerObjectControl::restoreOverlay() {
    if (!savedValid || target == nullptr)
        return false;
    savedColumn.popImage();
    savedValid = false;
    return true;
}

void EditLayerObjectControl::drawPlayerCursor() {
    if (target == nullptr || brushList == nullptr || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const RowFrames row = rowFrames();
    // playingFrame is read once through load(), so both edges and the range test use the same
    // frame even if it advances meanwhile.
    const std::int64_t p = owner_.scene().playingFrame.load();
    if (p < row.first || p > row.last)
        return;
    const std::int64_t K = frameX(row, p), R = frameX(row, p + 1);
    updatePosition();
    // Put back before saving again: otherwise the new strip could contain the old cursor, and
    // restoring it would leave a copy behind.
    if (savedValid)
        savedColumn.popImage();
    // Saved before anything is drawn, one column wider than the frame so that it holds either form
    // of the cursor: at zoom 20000 a frame from 20 to 22 saves 3 columns.
    savedColumn.pushImage(*this, position, static_cast<std::int32_t>(K), static_cast<std::int32_t>(R - K + 1),
                          fullRect.height);
    savedValid = true;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    originX = fullRect.x;
    originY = fullRect.y;
    const Media::Brush& brush = (*brushList)[Brushes::PlayerCursor];
    if (R - K > 1 && owner_.settings.displayFrameCursorWide != 0)
        fillRectangle(static_cast<std::int32_t>(K), 1, static_cast<std::int32_t>(R), fullRect.height, brush);
    else
        drawLine(static_cast<std::int32_t>(K), 1, static_cast<std::int32_t>(K), fullRect.height, brush, 1);
}

void EditLayerObjectControl::drawGuideLine(std::int32_t frame) {
    if (target == nullptr || brushList == nullptr)
        return;
    // Runs before the range test, so that moving the guide out of the view still removes the old
    // line.
    restoreOverlay();
    const RowFrames row = rowFrames();
    if (frame < row.first || frame > row.last)
        return;
    const std::int64_t K = frameX(row, frame), R = frameX(row, std::int64_t{frame} + 1);
    // The guide marks the middle of the frame, not its left edge as the cursor line does: for
    // columns 20 to 22 it is at 21.
    const auto x = static_cast<std::int32_t>(K + (R - K) / 2);
    updatePosition();
    savedColumn.pushImage(*this, position, x, 2, fullRect.height);
    savedValid = true;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    originX = fullRect.x;
    originY = fullRect.y;
    drawLine(x, 1, x, fullRect.height, (*brushList)[Brushes::GuideLine], 1);
}

// ---- hover and focus records

void EditLayerObjectControl::setHover(const std::shared_ptr<Edit::Object>& object, HitPart part,
                                      std::int32_t midPoint) {
    // The end of this method repaints just the new object's row, so an old highlight on another
    // layer has to be cleared here. Within one layer that single repaint removes the old and draws
    // the new.
    if (hoverObject && object && hoverObject->layerIndex != object->layerIndex)
        clearHover();
    if (object != hoverObject) {
        // The object tooltip was the old object's; the new one shows its own after the hover time.
        Window::ToolTips::hideOwnedBy(this);
        trackMouseLeave();
    }
    hoverObject = object;
    hoverPart = part;
    hoverMidPoint = midPoint;
    if (object)
        drawLayer(object->layerIndex);
}

void EditLayerObjectControl::clearHover() {
    if (!hoverObject)
        return;
    // The layer is read before the pointer is dropped, and the row is drawn after it, so that
    // drawRow no longer finds a hovered object.
    const std::int32_t layer = hoverObject->layerIndex;
    Window::ToolTips::hideOwnedBy(this);
    hoverObject.reset();
    hoverPart = HitPart::Body;
    hoverMidPoint = -1;
    drawLayer(layer);
}

void EditLayerObjectControl::procMouseLeave() {
    clearHover();
}

void EditLayerObjectControl::setFocus(const std::shared_ptr<Edit::Object>& object) {
    if (!object) {
        if (focusObject) {
            const std::int32_t layer = focusObject->layerIndex;
            focusObject.reset();
            drawLayer(layer);
        }
        return;
    }
    // No change means no repaint. The hover record does repaint for the same object, because its
    // part or mid-point may differ.
    if (object == focusObject)
        return;
    // As with hover, an old focus on another layer needs its own repaint, and the pointer is reset
    // first so that the outline is not drawn again.
    if (focusObject && focusObject->layerIndex != object->layerIndex) {
        const std::int32_t layer = focusObject->layerIndex;
        focusObject.reset();
        drawLayer(layer);
    }
    focusObject = object;
    drawLayer(object->layerIndex);
}

} // namespace Component
