/*
 * Three filters that cut away part of an image: by its four sides, by a slanted line or band, and
 * by an angular sector. Each first asks a plan function what to do for the image's size and the
 * item values at the target's time. The side clip then copies the remaining rectangle to a new
 * canvas or paints over the cut parts with the scene's background; the other two multiply a mask
 * into a writable buffer. The side clip also offers draggable anchors, placed from the same plan
 * as the picture, and the mask filters let other code clip a buffer directly through clipBuffer.
 */
#include "effect/filter/picture/ClipFilters.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"


namespace Effect {

namespace {

// Shared blend state: colour and alpha times the source alpha.
constexpr std::size_t kMultiplyBySourceAlpha = 8;

// The scene's background, premultiplied: transparent black for "none" (alpha 0).
std::array<float, 4> backgroundColour(const Render::RenderVideoTarget& target) {
    if (target.scene == nullptr)
        return {0, 0, 0, 0};
    const Media::Color::RGBA& c = target.scene->background;
    // Colour is scaled by alpha: red 1 and green 0.5 at alpha 0.5 become 0.5 and 0.25.
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

// The anchor id of the context's time: its section point, or every point inside a section.
int32_t anchorPointId(const Render::RenderVideoTarget& target) {
    // The object is used unchecked, so callers must have tested it, as createAnchor does.
    const Edit::Object& object = *target.object;
    // The end frame has a point of its own after all the boundaries: with two boundaries its id is
    // 3. It is tested first, so the section time does not decide there.
    if (target.frame == object.end)
        return static_cast<int32_t>(object.boundaries.size()) + 1;
    if (target.sectionTime.sectionTime != 0)
        return EffectItemNumber::kAllPoints;
    return target.sectionTime.sectionIndex;
}

// Multiplies `buffer` by the mask `shader` draws with `constants`, on the buffer's own context.
template <class C>
void drawMask(Media::ResourceBuffer& buffer, Media::PixelShader& shader, const C& constants,
              Shader::BlendStateList& blends) {
    // The device comes from the buffer, so clipBuffer works without the filter's own one. The
    // shader needs no source image: where it puts out an alpha of 0.25, a quarter of the buffer's
    // colour and alpha stays.
    Media::Direct3DService& device = *buffer.service();
    bindFilterConstants(device, shader, constants);
    Media::setResourceTarget(device, buffer);
    shader.draw(blends[kMultiplyBySourceAlpha].createResource());
    // This draw bypasses the buffer's own methods, so the write has to be recorded by hand.
    buffer.noteWrite();
}

} // namespace

// ---- "クリッピング"

ClipPlan ClipFilter::plan(const Render::RenderVideoTarget& target, uint32_t width, uint32_t height) const {
    // Both the drawing and the anchors take their plan from here, so the handles agree with the
    // visible edges. The last argument tells the plan whether the target is a filter object.
    return planClip(width, height, top.getValue(target), bottom.getValue(target), left.getValue(target),
                    right.getValue(target), target.filterObject != 0);
}

std::shared_ptr<Media::ResourceBuffer> ClipFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (device == nullptr || image == nullptr || image->texture() == 0)
        return image;
    // Planned while the image is still held, because the fill branch moves it away.
    const ClipPlan clip = plan(target, image->getWidth(), image->getHeight());
    switch (clip.action) {
    case ClipPlan::Pass:
        return image;
    case ClipPlan::Nothing:
        // Null stands for no picture left, unlike the guard above, which hands the image on
        // untouched.
        return nullptr;
    case ClipPlan::Fill:
    case ClipPlan::FillAll: {
        const std::array<float, 4> colour = backgroundColour(target);
        // The fill paints into the picture and keeps its size, so it needs a buffer that may be
        // written.
        std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
        if (output == nullptr)
            return output;
        if (clip.action == ClipPlan::FillAll) {
            output->clear(colour.data());
            return output;
        }
        // Only the cut areas are overwritten; everything outside these rectangles keeps its
        // pixels.
        for (const std::array<int32_t, 4>& r : clip.fills)
            output->clearRect(colour.data(), r[0], r[1], r[2], r[3]);
        return output;
    }
    case ClipPlan::Cut:
        break;
    }
    // A canvas of the image's own format: the copy is a plain texel copy.
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(*device, clip.width, clip.height, image->getFormat());
    if (output == nullptr)
        return output;
    output->copyRegionFrom(*image, static_cast<uint32_t>(clip.left), static_cast<uint32_t>(clip.top), clip.width,
                           clip.height);
    // The canvas is now smaller than the image was. With this item off the draw centre moves by
    // the plan's shift; with it on the centre is left alone, and the smaller picture is drawn
    // about the old one.
    if (!moveCentre.value) {
        target.drawParam.cx += clip.shiftX;
        target.drawParam.cy += clip.shiftY;
    }
    return output;
}

void ClipFilter::createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                              int32_t width, int32_t height) {
    // Anchors are made only when there is a list to fill and the object has the focus. This test
    // also covers the object that anchorPointId dereferences.
    if (target.anchorList == nullptr || !target.object || !isFocusObject(target))
        return;
    const bool filterObjectFrame = target.filterObject != 0;
    // Negative sizes become 0 first, since they would turn into huge values as unsigned numbers.
    const ClipPlan clip = plan(target, static_cast<uint32_t>(std::max(width, 0)),
                               static_cast<uint32_t>(std::max(height, 0)));
    const std::array<std::array<float, 2>, 4> points = clipAnchorPoints(width, height, clip, filterObjectFrame);
    const Media::Matrix4 matrix = getObjectView(target).getWorldViewProjectionMatrix();
    const int32_t id = anchorPointId(target);
    // The order must be that of clipAnchorPoints, as the loop pairs points[i] with sides[i]. The
    // flag beside each item is what moveAnchor later tests to know which side is being dragged.
    const std::array<std::pair<EffectItemNumber*, uint32_t>, 4> sides{
        {{&left, LeftAnchor}, {&top, TopAnchor}, {&right, RightAnchor}, {&bottom, BottomAnchor}}};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // A side whose value cannot be edited at this frame gets no handle, while the other sides
        // still get theirs.
        if (!sides[i].first->canEditAtFrame(target))
            continue;
        const Anchor::Point3 point{points[i][0], points[i][1], 0};
        Anchor::AnchorItem& item = pushAnchorItem(*target.anchorList, target.object, entry, id, point, matrix,
                                                  sides[i].second);
        item.matrix = matrix;
        item.vectors[0] = {point[0], point[1], 0, 1};
    }
}

bool ClipFilter::anchorEvent(Anchor::AnchorEvent& event) {
    // Other event types are left for someone else to handle. A drag counts as handled even when it
    // changes no value.
    if (event.type != Anchor::AnchorEvent::Drag)
        return false;
    moveAnchor(event);
    return true;
}

void ClipFilter::moveAnchor(Anchor::AnchorEvent& event) {
    Anchor::Vector4 delta{};
    // Turns the mouse movement into a movement in the object's own space, left in delta. When that
    // fails, neither the items nor the event's point change.
    if (!moveEventPoint(event, 0, static_cast<float>(event.dx), static_cast<float>(event.dy), delta))
        return;
    bool changed = false;
    // The sides are insets, so the signs differ: a delta of 5 to the right adds 5 to the left
    // value and takes 5 from the right one. The call stands before the "or" on purpose: the other
    // way round, a side that had already changed would stop the next from being moved. The flags
    // are tested separately, so one event may move several sides.
    if (event.flags & LeftAnchor)
        changed = left.addAnchorValue(event, delta[0]) || changed;
    if (event.flags & RightAnchor)
        changed = right.addAnchorValue(event, -delta[0]) || changed;
    if (event.flags & TopAnchor)
        changed = top.addAnchorValue(event, delta[1]) || changed;
    if (event.flags & BottomAnchor)
        changed = bottom.addAnchorValue(event, -delta[1]) || changed;
    // The next step counts from where this one left the point.
    if (changed)
        for (int i = 0; i < 3; ++i)
            event.vectors[0][static_cast<std::size_t>(i)] += delta[static_cast<std::size_t>(i)];
}

Anchor::Vector4 ClipFilter::getAnchorPosition(Render::RenderVideoTarget& target, double time) {
    // The time must be set before the view is asked for, because the position is the object's
    // origin as seen at that time. The target keeps the new time afterwards.
    setTargetTime(target, time);
    return Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, getObjectView(target).getWorldViewProjectionMatrix());
}

// ---- "斜めクリッピング"

void LineClipFilter::draw(Media::ResourceBuffer& buffer, const LineClipPlan& plan) {
    // The plan picks the shader: the second one for a band, the first for a single line. The
    // constants must come from that same plan.
    drawMask(buffer, resource->shaders[plan.band ? 1 : 0], plan.constants, *blendStates());
}

std::shared_ptr<Media::ResourceBuffer> LineClipFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                   std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || blendStates() == nullptr || !canFilter(device, resource->shaders[0], image.get()))
        return image;
    // The size is read here because the next step moves the image away.
    const LineClipPlan plan = planLineClip(image->getWidth(), image->getHeight(), x.getValue(target),
                                           y.getValue(target), angle.getValue(target), blur.getValue(target),
                                           width.getValue(target));
    std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
    // Without a writable buffer there is nothing to mask, and null is returned.
    if (output != nullptr)
        draw(*output, plan);
    return output;
}

void LineClipFilter::clipBuffer(Media::ResourceBuffer& buffer, float lineAngle, int32_t bandWidth, float offsetX,
                                float offsetY, int32_t edge) {
    // Where filterVideo hands the image on when it is not ready, this throws, so the caller learns
    // that the buffer was not clipped.
    if (resource == nullptr || blendStates() == nullptr || !canFilter(buffer.service(), resource->shaders[0], &buffer))
        throw System::Exception::fromMessage("Effect::LineClipFilter::clipBuffer", "not ready to filter",
                                             kName);
    // The order of arguments changes here: the plan takes the offsets before the angle, and the
    // edge before the band width.
    draw(buffer, planLineClip(buffer.getWidth(), buffer.getHeight(), offsetX, offsetY, lineAngle, edge, bandWidth));
}

// ---- "扇クリッピング"

void AngleClipFilter::draw(Media::ResourceBuffer& buffer, const AngleClipPlan& plan) {
    // filterVideo has already dealt with this case, but clipBuffer calls straight in and relies on
    // it to leave the buffer as it is.
    if (plan.action == AngleClipPlan::Pass)
        return;
    // Nothing of the picture remains, so the buffer is wiped whole and no mask is drawn.
    if (plan.action == AngleClipPlan::Clear) {
        const float transparent[4] = {0, 0, 0, 0};
        buffer.clear(transparent);
        return;
    }
    drawMask(buffer, resource->shaders[plan.shader == 0 ? 0 : 1], plan.constants, *blendStates());
}

std::shared_ptr<Media::ResourceBuffer>
AngleClipFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    Media::Direct3DService* device = direct3DService();
    if (resource == nullptr || blendStates() == nullptr || !canFilter(device, resource->shaders[0], image.get()))
        return image;
    const AngleClipPlan plan = planAngleClip(image->getWidth(), image->getHeight(), x.getValue(target),
                                             y.getValue(target), startAngle.getValue(target),
                                             sweepAngle.getValue(target), blur.getValue(target), centering.value);
    // Leaving here hands on the same image and spares asking for a writable buffer that nothing
    // would be drawn into.
    if (plan.action == AngleClipPlan::Pass)
        return image;
    std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
    if (output != nullptr)
        draw(*output, plan);
    return output;
}

void AngleClipFilter::clipBuffer(Media::ResourceBuffer& buffer, float start, float sweep, float offsetX,
                                 float offsetY, int32_t edge, bool centred) {
    // The same readiness test as in filterVideo, made on the buffer's own device, but failing
    // loudly.
    if (resource == nullptr || blendStates() == nullptr || !canFilter(buffer.service(), resource->shaders[0], &buffer))
        throw System::Exception::fromMessage("Effect::AngleClipFilter::clipBuffer", "not ready to filter",
                                             kName);
    draw(buffer, planAngleClip(buffer.getWidth(), buffer.getHeight(), offsetX, offsetY, start, sweep, edge, centred));
}

} // namespace Effect
