/*
 * Draws a second picture, taken from a file or a scene, around or into an object's image. Both
 * filters ask for the picture in preInputVideo and fetch it in filterVideo with the same loop
 * setting, then have a planning function compute sizes and constants, bind those constants and
 * draw. The frame goes to a new canvas, while the composite is blended into a writable version of
 * the input. The helpers at the top decide for both filters whether a picture is named, usable or
 * acceptable as a dropped file.
 */
#include "effect/filter/picture/PictureFilters.h"

#include "core/file/File.h"
#include "effect/EditCommandAccess.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/filter/FilterOptionLists.h"
#include "effect/input/ImageLoad.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/InputService.h"

#include <span>
#include <string>
#include <string_view>

namespace Effect {

bool hasPictureSource(const EffectItemMediaFile& item) {
    // Scene 0 is a valid source; only a negative number means that none is chosen.
    return !item.path.empty() || item.scene >= 0;
}

bool usablePicture(const std::shared_ptr<Media::ResourceBuffer>& image) {
    return image != nullptr && image->texture() != 0 && image->getWidth() != 0 && image->getHeight() != 0;
}

bool acceptsPictureFile(const EffectItemMediaFile& item, const std::string& path) {
    // Index 0 is taken as no match in the filter.
    return System::FileName::findFilterIndex(System::FileName::parseFilter(item.filter), path) != 0;
}

std::string pictureFileFilter() {
    using namespace std::string_view_literals;
    Plugin::InputService* input = Plugin::InputService::Get();
    std::string_view images = input != nullptr ? std::string_view(input->imageFileFilter()) : ""sv;
    std::string_view videos = input != nullptr ? std::string_view(input->videoFileFilter()) : ""sv;
    // The sv literals keep their embedded null characters, which a plain C string conversion would
    // cut at the first one.
    if (images.empty() && videos.empty())
        images = "Image\0*.bmp;*.png;*.jpg;*.jpeg;*.tga\0\0"sv;
    // Each ends with the empty entry that closes a filter: the first one's goes.
    std::string filter(images.substr(0, images.empty() ? 0 : images.size() - 1));
    // A filter ends in two nulls, and one was cut from the image part. The video filter then
    // follows as the next entry and brings its own end; without videos, the single null puts the
    // cut one back.
    filter += videos.empty() ? "\0"sv : videos;
    return filter;
}

// ---- "枠線"

FrameLineResource::FrameLineResource() {
    if (!filterShadersLoadable())
        return;
    loadFilterShader(plain, "frameLine0");
    loadFilterShader(pattern, "frameLine1");
}

void FrameLineFilter::preInputVideo(Render::RenderVideoTarget& target) {
    if (hasPictureSource(pattern))
        pattern.requestPreload(target, true);
}

std::shared_ptr<Media::ResourceBuffer>
FrameLineFilter::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    // Without a loaded shader or a device the object stays visible, only unframed.
    if (image == nullptr || image->texture() == 0 || resource == nullptr || resource->plain.serial() == 0 ||
        direct3DService() == nullptr)
        return image;
    const FrameLinePlan plan =
        planFrameLine(image->getWidth(), image->getHeight(), size.getValue(target), x.getValue(target),
                      y.getValue(target), roundness.getValue(target));
    if (!plan.drawn)
        return nullptr;
    FrameLineConstants constants = plan.constants;
    // The colour bytes become 0 to 1, so 51 gives 0.2.
    constants.color[0] = color.red / 255.0f;
    constants.color[1] = color.green / 255.0f;
    constants.color[2] = color.blue / 255.0f;
    constants.color[3] = 1;
    std::shared_ptr<Media::ResourceBuffer> picture;
    // From here on a non-null picture means a usable one, and that alone picks the shader and the
    // draw call below. A failed picture therefore falls back to the plain shader, with a colour of
    // all zeros.
    if (hasPictureSource(pattern)) {
        picture = pattern.getImage(target, true);
        if (!usablePicture(picture)) {
            // A pattern that cannot be read leaves the band empty.
            picture.reset();
            constants.color[0] = constants.color[1] = constants.color[2] = constants.color[3] = 0;
        }
    }
    Media::Direct3DService& device = *direct3DService();
    Media::PixelShader& shader = picture != nullptr ? resource->pattern : resource->plain;
    // The canvas has the planned size, not the input's, since the frame can reach beyond the
    // image; the input is only read.
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(device, plan.width, plan.height);
    // The constants are streamed through the shader that draws, so the shader has to be chosen
    // first.
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    if (picture != nullptr)
        shader.drawResource2(*output, *image, *picture, nullptr);
    else
        shader.drawResource(*output, *image, nullptr);
    return output;
}

bool FrameLineFilter::canDropFile(const void*, const std::string& path) {
    return acceptsPictureFile(pattern, path);
}

// ---- "画像合成"

ImageCompositeResource::ImageCompositeResource() {
    if (!filterShadersLoadable())
        return;
    // The number in the name is the slot, and filterVideo indexes the array with compositeShader's
    // result, so names and slots must keep the same order.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "imageComposite" + std::to_string(i));
}

// Members are built in declaration order, so composition still receives itemList after zoom and
// before image, although it is initialised here.
ImageComposite::ImageComposite()
    : ResourceFilter("加工", true), composition(itemList, "合成モード", 2, imageCompositionList()) {
    positionGroup = &group;
    image.notifyChange = 1;
}

void ImageComposite::preInputVideo(Render::RenderVideoTarget& target) {
    if (hasPictureSource(image))
        image.requestPreload(target, loopPlay.value);
}

std::shared_ptr<Media::ResourceBuffer>
ImageComposite::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> input) {
    if (!usablePicture(input) || resource == nullptr || resource->shaders[0].serial() == 0 ||
        direct3DService() == nullptr || blendStates() == nullptr || samplerStates() == nullptr)
        return input;
    const double percent = zoom.getValue(target);
    const int32_t mode = composition.value;
    // These tests need no picture, so they run before it is fetched. The negated comparison also
    // catches NaN, and a mode without a blend state must stop here because its negative index is
    // later cast to an unsigned one.
    if (!(percent > 0) || compositeBlendState(mode) < 0 || !hasPictureSource(image))
        return input;
    std::shared_ptr<Media::ResourceBuffer> picture = image.getImage(target, loopPlay.value);
    CompositeConstants constants;
    // The order matters: the picture's size is read only once it is known to be usable, and
    // planComposite fills the constants, which are used only if it succeeds.
    if (!usablePicture(picture) ||
        !planComposite(percent, picture->getWidth(), picture->getHeight(), input->getWidth(),
                       input->getHeight(), x.getValue(target), y.getValue(target), mode, constants))
        return input;
    Media::Direct3DService& device = *direct3DService();
    // The input is moved away here, so each exit that passes it on unchanged has to come earlier.
    // A failure now yields no image.
    std::shared_ptr<Media::ResourceBuffer> output = writableImage(device, std::move(input));
    if (output == nullptr)
        return output;
    // The wrap flag and the sampler chosen below follow the same item and must agree; the flag is
    // set before the constants are streamed.
    constants.wrap = loopImage.value ? 1 : 0;
    Media::PixelShader& shader = resource->shaders[static_cast<std::size_t>(compositeShader(constants))];
    device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                             shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    constexpr std::size_t kBorderSampler = 0, kWrapSampler = 2;
    device.setSampler(Media::ShaderStage::Pixel, 0,
                      (*samplerStates())[loopImage.value ? kWrapSampler : kBorderSampler].createResource());
    const auto blend = static_cast<std::size_t>(compositeBlendState(mode));
    shader.drawResource(*output, *picture, (*blendStates())[blend].createResource());
    return output;
}

bool ImageComposite::canDropFile(const void*, const std::string& path) {
    return acceptsPictureFile(image, path);
}

void ImageComposite::updateItemState() {
    // A file path takes precedence: the scene number counts only while the path is empty.
    if (!image.path.empty())
        loopPlay.hasControl = ImageLoad::isImageFile(image.path) ? 0 : 1;
    else
        loopPlay.hasControl = image.scene >= 0 ? 1 : 0;
}

bool ImageComposite::itemEvent(const EffectEvent& event) {
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // The state is updated first because the rebuilt window has to show the new one.
    updateItemState();
    rebuildSettingWindows(event.scope);
    return true;
}

} // namespace Effect
