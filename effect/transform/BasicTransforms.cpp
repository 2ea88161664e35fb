/*
 * Basic video filters of two kinds. Move, scale, alpha and angle only change the target's draw
 * parameters and return the image they were given; expand, invert and rotate draw into a new
 * canvas, and return the input when there is nothing to do. The move effect also builds the
 * handles for its position: createAnchor takes the effect's own displacement out of the draw
 * parameters, the handle methods add one back for each point, and drawAnchor restores the
 * parameters afterwards. Invert and rotate share one pass helper, which gives null when it gets no
 * texture.
 */
#include "effect/transform/BasicTransforms.h"

#include "edit/model/Object.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterShaders.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace Effect {

namespace {

float valueOf(const EffectItemNumber& item, const Render::RenderVideoTarget& target) {
    return static_cast<float>(item.getValue(target));
}

// Halves away from zero; a value that is not a number, or negative, adds nothing.
uint32_t sidePixels(double value) {
    const double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    // Capped before the cast, since converting a double beyond the range of uint32_t is undefined.
    // 2.5 becomes 3 and 0.4 becomes 0.
    return static_cast<uint32_t>(std::min(rounded, static_cast<double>(Media::kMaxTextureSide)));
}

} // namespace

// ---- 座標

BasicMove::BasicMove() : MoveXYZAnchorEffect(kName, kFilter, kVideo) {
    objectType = kVideo;
    category = "基本効果";
    positionGroup = &group;
}

std::shared_ptr<Media::ResourceBuffer> BasicMove::filterVideo(Render::RenderVideoTarget& target,
                                                              std::shared_ptr<Media::ResourceBuffer> image) {
    // Added to what is there, so several moves on one object sum up. The pixels are not touched,
    // and a null image passes through.
    target.drawParam.ox += valueOf(x, target);
    target.drawParam.oy += valueOf(y, target);
    target.drawParam.oz += valueOf(z, target);
    return image;
}

// Works on its own copy of the view. The displacement comes as arguments so that the current
// value, a section point and any moment in time can share this code.
Render::DrawParam BasicMove::anchorView(Render::RenderVideoTarget& target, float dx, float dy, float dz) {
    Render::DrawParam view = getObjectView(target);
    view.cx = view.cy = view.cz = 0;
    view.ox += dx;
    view.oy += dy;
    view.oz += dz;
    return view;
}

// Needs a non-null anchor list, which both callers check first. The full matrix goes into the
// push, but the item is then given the view matrix and the displaced position instead, so the
// assignments have to follow the push.
void BasicMove::pushHandle(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                           int32_t id, const Render::DrawParam& view, uint32_t flags) {
    const Media::Matrix4 matrix = view.getWorldViewProjectionMatrix();
    Anchor::AnchorItem& item =
        pushAnchorItem(*target.anchorList, target.object, entry, id, Anchor::Point3{0, 0, 0}, matrix, flags);
    item.matrix = view.getViewMatrix();
    item.vectors[0] = {view.ox, view.oy, view.oz, 1};
    item.vectors[1] = item.vectors[0];
}

void BasicMove::drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) {
    // The destructor restores the three values even when the base method throws. They are copied
    // when putBack is built, so it must come before the call.
    struct PutBack {
        Render::DrawParam& param;
        const float ox, oy, oz;
        ~PutBack() { param.ox = ox, param.oy = oy, param.oz = oz; }
    } putBack{target.drawParam, target.drawParam.ox, target.drawParam.oy, target.drawParam.oz};
    MoveXYZAnchorEffect::drawAnchor(target, width, height);
}

void BasicMove::createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                             int32_t, int32_t) {
    // The draw parameters already include this effect's displacement, and anchorView adds one
    // again. With ox at 50 and x at 20, ox becomes 30, so that the current handle comes back to 50
    // and a section point at 80 gives 110.
    target.drawParam.ox -= valueOf(x, target);
    target.drawParam.oy -= valueOf(y, target);
    target.drawParam.oz -= valueOf(z, target);
    setCurrentAnchor(target, entry, kObjectAnchor, 0);
    if (!target.object || !isFocusObject(target) || !isPositionAnimated())
        return;
    // Two boundaries make three sections, which have four end points, 0 to 3; hence the loop
    // includes `sections` itself.
    const int32_t sections = static_cast<int32_t>(target.object->boundaries.size()) + 1;
    for (int32_t point = 0; point <= sections; ++point)
        setSectionAnchor(target, entry, point, Anchor::AnchorItem::SectionPoint);
    addPathAnchor(target);
}

void BasicMove::setCurrentAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                                 int32_t id, uint32_t flags) {
    if (target.anchorList == nullptr)
        return;
    const Render::DrawParam view =
        anchorView(target, valueOf(x, target), valueOf(y, target), valueOf(z, target));
    const bool focus = isFocusObject(target);
    const bool animated = isPositionAnimated();
    // A handle without this flag is left only for a focused object whose position is not animated.
    // When it is focused and animated, the object anchor below is added as well.
    if (!focus || animated)
        flags |= Anchor::AnchorItem::HoverOnly;
    pushHandle(target, entry, id, view, flags);
    if (focus && animated)
        addObjectAnchor(*target.anchorList, entry, Anchor::Point3{0, 0, 0},
                        view.getWorldViewProjectionMatrix());
}

void BasicMove::setSectionAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                                 int32_t point, uint32_t flags) {
    if (target.anchorList == nullptr || !target.object)
        return;
    const Edit::Object& object = *target.object;
    const int32_t sections = static_cast<int32_t>(object.boundaries.size()) + 1;
    EffectItemNumber* const items[3] = {&x, &y, &z};
    int32_t index[3];
    // x, y and z each get an index of their own, as the three items may have different keys at the
    // same point. False means this point gets no handle.
    if (!sectionKeys(point, sections, items, 3, index))
        return;
    // Must come before anchorView, which takes the object's view from the target: the other
    // parameters then belong to this point's frame too.
    setTargetTime(target, getPointFrame(object, point));
    const Render::DrawParam view =
        anchorView(target, static_cast<float>(x.valueAt(index[0])), static_cast<float>(y.valueAt(index[1])),
                   static_cast<float>(z.valueAt(index[2])));
    pushHandle(target, entry, point, view, flags);
}

Anchor::Vector4 BasicMove::getAnchorPosition(Render::RenderVideoTarget& target, double time) {
    // Sets the target to the same time the three items are read at, so view and displacement
    // match. The target stays at that time on return.
    setTargetTime(target, time);
    const Render::DrawParam view = anchorView(target, static_cast<float>(x.getValueAtTime(target, time)),
                                              static_cast<float>(y.getValueAtTime(target, time)),
                                              static_cast<float>(z.getValueAtTime(target, time)));
    return Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, view.getWorldViewProjectionMatrix());
}

// ---- 拡大率, 透明度, 回転

std::shared_ptr<Media::ResourceBuffer> BasicScale::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    // All values are percentages and multiply: a zoom of 200 with x at 50 gives 2 * 0.5, which
    // leaves sx as it was, while y at 100 doubles sy.
    const float k = valueOf(zoom, target) / 100;
    Render::DrawParam& param = target.drawParam;
    param.sx *= k * (valueOf(x, target) / 100);
    param.sy *= k * (valueOf(y, target) / 100);
    param.sz *= k * (valueOf(z, target) / 100);
    return image;
}

std::shared_ptr<Media::ResourceBuffer> BasicAlpha::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    // Multiplied, not subtracted, so two effects at 50 leave a quarter and not zero.
    target.drawParam.alpha *= 1 - valueOf(transparency, target) / 100;
    return image;
}

std::shared_ptr<Media::ResourceBuffer> BasicAngle::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    target.drawParam.rx += valueOf(x, target);
    target.drawParam.ry += valueOf(y, target);
    target.drawParam.rz += valueOf(z, target);
    return image;
}

// ---- 領域拡張

std::shared_ptr<Media::ResourceBuffer>
BasicExpand::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    const uint32_t above = sidePixels(top.getValue(target));
    const uint32_t below = sidePixels(bottom.getValue(target));
    const uint32_t before = sidePixels(left.getValue(target));
    const uint32_t after = sidePixels(right.getValue(target));
    if (image == nullptr || (above == 0 && below == 0 && before == 0 && after == 0))
        return image;
    std::shared_ptr<Media::ResourceBuffer> expanded = takeCanvas(
        *direct3DService(), before + image->getWidth() + after, above + image->getHeight() + below);
    // Without a texture for the canvas the image goes on unexpanded.
    if (expanded->texture() == 0)
        return image;
    Media::ResourceBuffer& canvas = *expanded;
    const auto canvasWidth = static_cast<int32_t>(canvas.getWidth());
    const auto canvasHeight = static_cast<int32_t>(canvas.getHeight());
    // From here on these names are pixel positions that hide the items of the same name. An image
    // of 100 x 50 with 10 added on the left, 5 above and 20 on the right gives a canvas of 130 x
    // 55, with left 10, top 5, right 110 and bottom 55.
    const auto left = static_cast<int32_t>(before), top = static_cast<int32_t>(above);
    // Where the image lands, cropped to the canvas.
    const int32_t right = std::min(canvasWidth, left + static_cast<int32_t>(image->getWidth()));
    const int32_t bottom = std::min(canvasHeight, top + static_cast<int32_t>(image->getHeight()));
    Media::Direct3DService& device = *direct3DService();
    Shader::ShaderSet& set = *shaderSet();
    Media::PixelShader& shader = fill.value ? set.copyOffsetClamp : set.copyOffset;
    // Leads from canvas to image pixels: {-10, -5} in the example takes canvas pixel (10, 5) to
    // image pixel (0, 0).
    const int32_t offset[4] = {-left, -top, 0, 0};
    const GLuint source = image->shaderResourceView();
    // The bands around the image, or the whole canvas when the image cannot be copied as it is.
    const bool copyCentre = image->getFormat() == canvas.getFormat() && left < right && top < bottom;
    struct Band {
        int32_t x0, y0, x1, y1;
    };
    const Band whole[] = {{0, 0, canvasWidth, canvasHeight}};
    // The upper and lower bands span the full width and the side bands only the image's height, so
    // the corners are covered once. In the example: {0,0,130,5}, an empty {0,55,130,55},
    // {0,5,10,55} and {110,5,130,55}.
    const Band bands[] = {{0, 0, canvasWidth, top},
                          {0, bottom, canvasWidth, canvasHeight},
                          {0, top, left, bottom},
                          {right, top, canvasWidth, bottom}};
    const std::span<const Band> draws =
        copyCentre ? std::span<const Band>(bands) : std::span<const Band>(whole);
    // Clearing is enough only when the centre is copied separately. If it cannot be, the shader
    // has to draw the image itself over the whole canvas, with or without fill.
    if (!fill.value && copyCentre) {
        const float transparent[4] = {0, 0, 0, 0};
        for (const Band& band : draws)
            canvas.clearRect(transparent, band.x0, band.y0, band.x1, band.y1);
    } else {
        const Media::ConstantRange range = shader.streamConstants(0, std::as_bytes(std::span(offset)));
        for (const Band& band : draws) {
            // A side with nothing added gives a band of no width or height.
            if (band.x0 >= band.x1 || band.y0 >= band.y1)
                continue;
            device.setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
            Media::setResourceTarget(device, canvas);
            // The viewport limits the draw to this band, so the centre is left for the copy below.
            device.setViewport(static_cast<uint32_t>(band.x0), static_cast<uint32_t>(band.y0),
                               static_cast<uint32_t>(band.x1 - band.x0),
                               static_cast<uint32_t>(band.y1 - band.y0));
            device.setShaderResource(Media::ShaderStage::Pixel, 0, source);
            shader.draw(nullptr);
        }
        canvas.noteWrite();
    }
    if (copyCentre) {
        // The copy is a direct GL call and needs the context current. It moves raw texels without
        // conversion, which is why copyCentre asks for equal formats, and its size is the cropped
        // one because a region outside the texture is a GL error.
        device.makeCurrent();
        glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, canvas.texture(), GL_TEXTURE_2D, 0, left, top,
                           0, right - left, bottom - top, 1);
        canvas.noteWrite();
    }
    return expanded;
}

// ---- 反転, ローテーション

namespace {

// For each axis the source pixel is offset + step * output pixel. The two pairs fill 16 bytes, one
// HLSL constant register.
struct RemapConstants {
    int32_t offset[2];
    int32_t step[2];
};

// One pass of `shader` over `input` into a kept canvas of width x height, with HLSL-packed constants.
template <class Constants>
std::shared_ptr<Media::ResourceBuffer> drawPass(Media::Direct3DService& device, Media::PixelShader& shader,
                                                Media::ResourceBuffer& input, uint32_t width, uint32_t height,
                                                const Constants* constants) {
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, width, height);
    // Null here is passed on by the invert and rotate filters as their own result, not replaced by
    // the input image.
    if (output->texture() == 0)
        return nullptr;
    if (constants != nullptr)
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                 shader.streamConstants(0, std::as_bytes(std::span(constants, 1))));
    shader.drawResource(*output, input, nullptr);
    return output;
}

// The null tests come first because the later ones dereference the image. The shader must be
// loaded, which its nonzero serial shows.
bool drawable(const std::shared_ptr<Media::ResourceBuffer>& image, const Media::PixelShader& shader,
              const Media::Direct3DService* device) {
    return image != nullptr && device != nullptr && shader.serial() != 0 && image->texture() != 0 &&
           image->getWidth() > 0 && image->getHeight() > 0;
}

} // namespace

InvertShaders::InvertShaders() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(remap, "basicRemap0");
    loadFilterShader(luminanceHue, "basicLuminanceHue");
    loadFilterShader(alpha, "basicInvertAlpha");
}

RotateShaders::RotateShaders() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(remap, "basicRemap0");
    loadFilterShader(transposed, "basicRemap1");
}

std::shared_ptr<Media::ResourceBuffer>
BasicInvert::filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !drawable(image, resource->remap, direct3DService()))
        return image;
    Media::Direct3DService& device = *direct3DService();
    const uint32_t w = image->getWidth(), h = image->getHeight();
    if (flipHorizontal.value || flipVertical.value) {
        // Both flips share one pass. For a width of 4 the offset is 3 and the step -1, so output
        // column 0 reads column 3 and column 3 reads 0.
        RemapConstants constants{{0, 0}, {1, 1}};
        if (flipHorizontal.value)
            constants.offset[0] = static_cast<int32_t>(w) - 1, constants.step[0] = -1;
        if (flipVertical.value)
            constants.offset[1] = static_cast<int32_t>(h) - 1, constants.step[1] = -1;
        image = drawPass(device, resource->remap, *image, w, h, &constants);
        if (image == nullptr)
            return nullptr;
    }
    if (invertLuminance.value || invertHue.value) {
        // The first two are an offset and a factor for the luminance: {1, -1} turns 0.25 into 0.75
        // and {0, 1} keeps it. The third flips the sign of the hue part.
        const float constants[3] = {invertLuminance.value ? 1.0f : 0.0f, invertLuminance.value ? -1.0f : 1.0f,
                                    invertHue.value ? -1.0f : 1.0f};
        image = drawPass(device, resource->luminanceHue, *image, w, h, &constants);
        if (image == nullptr)
            return nullptr;
    }
    // Works on the result of the passes before it. The type is spelled out because it cannot be
    // deduced from nullptr.
    if (invertAlpha.value)
        image = drawPass<int32_t>(device, resource->alpha, *image, w, h, nullptr);
    return image;
}

std::shared_ptr<Media::ResourceBuffer>
BasicRotate::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    if (resource == nullptr || !drawable(image, resource->remap, direct3DService()))
        return image;
    const double turns = std::round(quarterTurns.getValue(target));
    // Accepts -4 to 4 and, written this way round, turns NaN away too; the cast to int32_t below
    // relies on that.
    if (!(std::abs(turns) < 5))
        return image;
    // The remainder keeps the sign of the dividend in C++, so 4 is added before the second one.
    // Full turns give 0 and return the image itself.
    const int32_t n = ((static_cast<int32_t>(turns) % 4) + 4) % 4; // -1 is 3, -3 is 1
    const auto w = static_cast<int32_t>(image->getWidth()), h = static_cast<int32_t>(image->getHeight());
    Media::Direct3DService& device = *direct3DService();
    const auto uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    switch (n) {
    case 1: { // output (x, y) takes input (y, h - 1 - x): a quarter turn clockwise
        // Width and height change places in the output. For a 3 x 2 image the result is 2 x 3, and
        // its pixel (0, 0) reads (0, 1), the lower left corner.
        const RemapConstants constants{{0, h - 1}, {1, -1}};
        return drawPass(device, resource->transposed, *image, uh, uw, &constants);
    }
    case 2: {
        const RemapConstants constants{{w - 1, h - 1}, {-1, -1}};
        return drawPass(device, resource->remap, *image, uw, uh, &constants);
    }
    case 3: {
        // Output (x, y) takes input (w - 1 - y, x), a quarter turn anticlockwise: for a 3 x 2
        // image, pixel (0, 0) reads (2, 0), the upper right corner.
        const RemapConstants constants{{w - 1, 0}, {-1, 1}};
        return drawPass(device, resource->transposed, *image, uh, uw, &constants);
    }
    default:
        return image;
    }
}

} // namespace Effect
