/*
 * Converts pixels between CPU images and half-float GPU textures, and keeps a few textures so that
 * a stream of frames can reuse them. An upload is validated first, then either converted row by
 * row on the CPU and written straight into the target, or copied raw into a kept source texture
 * and drawn into the target through a shader. The way back draws a half-float frame through the
 * rgbToYuv shader into a kept target, which is then read into an image. Buffers and textures kept
 * between calls hang off the device's per-context scratch slots, so nothing here locks them. The
 * kept frame textures are handed out as shared pointers, and their reference counts decide when
 * one may be written again.
 */
#include "media/gpu/ResourceConvert.h"

#include "core/log/Exception.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/HalfFloatRows.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"
#include "media/image/YuvTable.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace Media {

namespace {

constexpr const char* kPlace = "Media::ResourceConvert::convert";
constexpr uint32_t kFloat16 = PixelFormat::R16G16B16A16_FLOAT;
constexpr uint32_t kUnorm16 = PixelFormat::R16G16B16A16_UNORM;
constexpr uint32_t kYc48 = PixelFormat::R16G16B16A16_SNORM;
constexpr uint32_t kRgba8 = PixelFormat::R8G8B8A8_UNORM;
constexpr uint32_t kBgra8 = PixelFormat::B8G8R8A8_UNORM;
constexpr uint32_t kBgrx8 = PixelFormat::B8G8R8X8_UNORM;
// What a YUY2 image counts as on upload: convert swaps it in before it looks up the shader and the
// GPU format.
constexpr uint32_t kG8R8G8B8 = 69;
constexpr uint32_t kYuy2 = PixelFormat::YUY2;

// Entries of each kind kept per context: enough for a few streams of different sizes at once.
constexpr std::size_t kKeptPerKind = 4;

// Rows converted on the CPU go up in strips of about this many bytes, which stay in the cache.
constexpr std::size_t kStripBytes = 256 * 1024;

// One switch for all threads. It guards no other data, so a relaxed load is enough, and a change
// takes effect with the next upload that reads it.
std::atomic<bool> cpuConversion{true};

[[noreturn]] void throwUnsupported(uint32_t from, uint32_t to) {
    throw System::Exception::fromMessageFormat(kPlace, "unsupported convert format.", "DXGI format %u -> %u",
                                               from, to);
}

// What one thread's context keeps between conversions.
struct Scratch {
    std::vector<std::unique_ptr<ResourceBuffer>> sources;
    std::vector<std::unique_ptr<RenderBuffer>> targets;
    std::vector<std::unique_ptr<CpuAccessBuffer>> staging;
    // Holds the half-float strips when rows are converted on the CPU; otherwise it is lent to
    // uploadPixels as working space.
    std::vector<uint8_t> uploadRows;
    std::vector<uint8_t> readRows;
    std::shared_ptr<ImageBuffer> yuy2Image;
    // Shared by both directions, so each draw that needs a transform fills it again first.
    GlBuffer constants;
};

// The address of the local key, not its value, picks the slot. keptTextures has a key of its own,
// so the two types stored this way never meet in one slot and the unchecked cast holds.
Scratch& scratch(Direct3DService& service) {
    static const char key = 0;
    std::shared_ptr<void>& slot = service.contextScratch(&key);
    if (!slot)
        slot = std::make_shared<Scratch>();
    return *static_cast<Scratch*>(slot.get());
}

// The kept entry whose format and size match, moved to the back (the most recent); else a new one,
// dropping the oldest when the list is full.
template <class T, class Make>
T& keep(std::vector<std::unique_ptr<T>>& list, uint32_t format, uint32_t width, uint32_t height,
        Make&& make) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        T& entry = **it;
        if (entry.getFormat() == format && entry.getWidth() == width && entry.getHeight() == height) {
            // Moves the hit to the back and keeps the order of the others: a hit on B in A B C D
            // leaves A C D B, so A is still the next to go.
            std::rotate(it, it + 1, list.end());
            return *list.back();
        }
    }
    // The oldest entry goes before the new one is made, so the two never exist together. An
    // evicted entry is destroyed at once, so a reference returned here must not be held beyond the
    // conversion that asked for it.
    if (list.size() >= kKeptPerKind)
        list.erase(list.begin());
    list.push_back(make());
    return *list.back();
}

// A view, not a copy: the shader receives the struct's bytes exactly as laid out in memory, so
// Transform's layout must match the constants the YUV shaders read.
std::span<const std::byte> bytesOf(const YUVformat::Transform& transform) {
    return std::as_bytes(std::span(&transform, 1));
}

// The decoding transform of a YUY2 or YC48 upload.
const YUVformat::Transform& uploadTransform(const ImageBuffer& image, const ConvertOptions& options) {
    const YUVformat::ColorTable& table = YUVformat::getColorTable(
        YUVformat::getYUV2RGBTable(), options.colorSpace, static_cast<int>(image.height));
    // The range flag matters only for 8-bit sources; YC48 has a single transform per table.
    return image.format == kYc48 ? table.yc48 : options.rangeFlag != 0 ? table.full : table.limited;
}

// The shader of an upload from `format`, null for a format without one.
PixelShader* uploadShader(Shader::ShaderSet& set, uint32_t format) {
    // YUY2 itself has no case because convert has already replaced it. A format added here also
    // needs an entry that findGpuFormat can return, or convert still refuses it.
    switch (format) {
    case kFloat16:
    case kUnorm16:
        return &set.copyTexel;
    case kYc48:
    case kG8R8G8B8:
        return &set.yuvToRgb;
    case kRgba8:
    case kBgra8:
        return &set.premultiplyAlpha;
    case kBgrx8:
        return &set.copyOpaque;
    default:
        return nullptr;
    }
}

} // namespace

// The service may be null here; construction succeeds regardless and both conversions check for it
// before they use it.
ResourceConvert::ResourceConvert() : service_(Direct3DService::Get()) {}

// Returns the previous setting, so a caller can put it back afterwards.
bool ResourceConvert::setCpuConversion(bool enabled) {
    return cpuConversion.exchange(enabled);
}

void ResourceConvert::convert(const ImageBuffer& image, ResourceBuffer& target,
                              const ConvertOptions& options) {
    const uint32_t sourceFormat = image.format == kYuy2 ? kG8R8G8B8 : image.format;
    Shader::ShaderSet* set = shaderSet();
    // With no shader set the shader is null for every format, so the check below blames the format
    // only when a set exists; otherwise the missing device is reported.
    PixelShader* shader = set != nullptr ? uploadShader(*set, sourceFormat) : nullptr;
    // Everything that can refuse the conversion is checked before the target changes.
    if (target.getFormat() != kFloat16 || (set != nullptr && shader == nullptr))
        throwUnsupported(sourceFormat, target.getFormat());
    if (service_ == nullptr || set == nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device not available.");
    const GpuFormat* gpuFormat = findGpuFormat(sourceFormat);
    // An image beyond the texture limit is cropped to its left columns and top rows, not scaled.
    // The size checks below use the cropped extent but the image's own pitch, and ask for a full
    // pitch for the last row too.
    const uint32_t width = std::min(image.width, kMaxTextureSide);
    const uint32_t height = std::min(image.height, kMaxTextureSide);
    if (gpuFormat == nullptr || image.pitch < dxgiRowBytes(*gpuFormat, width) ||
        image.pixels.size() < std::size_t{image.pitch} * height)
        throw System::Exception::fromMessageFormat(kPlace, "image buffer too small.", "%u x %u, pitch %u",
                                                   image.width, image.height, image.pitch);

    if (target.getWidth() != width || target.getHeight() != height)
        target.resizeTexture(width, height);
    // An empty image still resizes the target, but nothing is written or fenced. The early return
    // also keeps the strip division below from dividing by zero.
    if (width == 0 || height == 0)
        return;

    Scratch& kept = scratch(*service_);
    // A half-float image needs no row conversion, but it takes this path only under the same
    // switch and availability check as the others.
    const bool onCpu = cpuConversion.load(std::memory_order_relaxed) && halfFloatRowsAvailable() &&
                       (image.format == kFloat16 || halfFloatRowsConvert(image.format));
    if (onCpu) {
        // One write of the target instead of an upload and a draw through a shader.
        target.renderTargetView(); // waits for another context's writes
        uint32_t error = 0;
        if (image.format == kFloat16) {
            error = uploadPixels(target.texture(), *gpuFormat, 0, 0, width, height, image.pixels.data(),
                                 image.pitch, &kept.uploadRows);
        } else {
            const YUVformat::Transform& transform = uploadTransform(image, options);
            const std::size_t rowBytes = std::size_t{width} * 8;
            // At 1920 pixels a row takes 15360 bytes, so a strip holds 17 rows. The minimum of 1
            // matters for rows above 256 KiB, where the division gives 0 and the loop would never
            // advance.
            const auto strip = static_cast<uint32_t>(std::max<std::size_t>(1, kStripBytes / rowBytes));
            kept.uploadRows.resize(rowBytes * strip);
            const GpuFormat& half = *findGpuFormat(kFloat16);
            for (uint32_t top = 0; top < height && error == 0; top += strip) {
                // The last strip may be shorter: 1080 rows in strips of 17 make 63 full strips and
                // one of 9.
                const uint32_t rows = std::min(strip, height - top);
                halfFloatRows(image, top, rows, width, transform,
                              reinterpret_cast<uint16_t*>(kept.uploadRows.data()));
                // The strip is tightly packed, 8 bytes a pixel, whatever the image's pitch. An
                // error ends the loop, and the exception then leaves the target with the strips
                // written so far.
                error = uploadPixels(target.texture(), half, 0, top, width, rows, kept.uploadRows.data(),
                                     width * 8);
            }
        }
        if (error != 0)
            throw System::Exception::fromLibraryError("glTextureSubImage2D", kPlace, error, "GL error");
        // Lets another context that uses the target wait for these writes; it comes after the last
        // strip so that it covers them all.
        target.fenceWrites();
        return;
    }
    ResourceBuffer& source = keep(kept.sources, sourceFormat, width, height, [&] {
        return std::make_unique<ResourceBuffer>(width, height, sourceFormat);
    });
    // The upload below issues GL calls directly, so the context has to be current first.
    service_->makeCurrent();
    if (uint32_t error = uploadPixels(source.texture(), *gpuFormat, 0, 0, width, height, image.pixels.data(),
                                      image.pitch, &kept.uploadRows))
        throw System::Exception::fromLibraryError("glTextureSubImage2D", kPlace, error, "GL error");
    source.noteWrite();

    // Of the upload shaders, only this one is given constants; the others draw with the texture
    // alone.
    if (shader == &set->yuvToRgb) {
        shader->uploadConstants(0, kept.constants, bytesOf(uploadTransform(image, options)));
        service_->setConstantBuffer(ShaderStage::Pixel, 0, kept.constants.get());
    }
    shader->drawResource(target, source, nullptr);
    // Uploads are often made on a loader thread and drawn on another.
    target.fenceWrites();
}

std::shared_ptr<ImageBuffer> ResourceConvert::convert(RenderBuffer& source, uint32_t format) {
    if (source.getFormat() != kFloat16 || (format != kYc48 && format != kYuy2))
        throwUnsupported(source.getFormat(), format);
    Shader::ShaderSet* set = shaderSet();
    if (service_ == nullptr || set == nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device not available.");
    const uint32_t width = source.getWidth(), height = source.getHeight();
    // YC48 is rendered in its final layout. YUY2 is rendered as four bytes a pixel and packed on
    // the CPU afterwards.
    const uint32_t targetFormat = format == kYc48 ? kYc48 : kRgba8;

    Scratch& kept = scratch(*service_);
    RenderBuffer& target = keep(kept.targets, targetFormat, width, height, [&] {
        auto made = std::make_unique<RenderBuffer>(targetFormat, SampleDesc{1, 0});
        made->createTexture2D(width, height);
        return made;
    });
    const auto& list = YUVformat::getRGB2YUVTable();
    // Unlike an upload, which follows its options, this direction takes colour space and range
    // from the service's output settings.
    const int colorSpace = YUVformat::getRGB2YUVIndex(service_->outputYUVColorSpace);
    const YUVformat::ColorTable& table = YUVformat::getColorTable(list, colorSpace, static_cast<int>(height));
    const YUVformat::Transform& transform = format == kYc48                      ? table.yc48
                                            : service_->outputYUVColorRange != 0 ? table.full
                                                                                 : table.limited;
    if (width != 0 && height != 0) {
        GLuint view = source.shaderResourceView();
        set->rgbToYuv.uploadConstants(0, kept.constants, bytesOf(transform));
        service_->setConstantBuffer(ShaderStage::Pixel, 0, kept.constants.get());
        set->rgbToYuv.renderView(target, view, nullptr);
    }
    if (format == kYc48)
        return target.createImageBuffer();

    // YUY2: Y of every pixel, Cb and Cr of the first of each pair.
    CpuAccessBuffer& staging = keep(kept.staging, kRgba8, width, height,
                                    [&] { return std::make_unique<CpuAccessBuffer>(width, height, kRgba8); });
    std::shared_ptr<ImageBuffer> image = reuseImageBuffer(kept.yuy2Image, kYuy2, width, height);
    if (width == 0 || height == 0)
        return image;
    // Widened before multiplying: 32768 x 32768 pixels of 4 bytes is 2^32, which would wrap to 0
    // in 32 bits.
    kept.readRows.resize(std::size_t{width} * 4 * height);
    staging.copyFrom(target.texture());
    staging.read(kept.readRows.data(), width * 4);
    image->packYUY2(kept.readRows.data(), width, height, width * 4);
    return image;
}

// ---- frames into kept textures

namespace {

// The textures of movie and scene frames and frame copies that a render thread's context keeps for its
// next frames, newest last. Only that thread uses them, so GL orders a write into one after the draws
// that sampled its previous contents.
struct KeptFrames {
    // The limit covers uploaded frames and taken textures together, since both functions below use
    // one list.
    static constexpr std::size_t kCount = 4;
    std::vector<std::shared_ptr<ResourceBuffer>> textures;
};

// Null means there is no device; the callers then construct a ResourceBuffer directly and let that
// report it.
std::vector<std::shared_ptr<ResourceBuffer>>* keptTextures() {
    Direct3DService* device = Direct3DService::Get();
    if (device == nullptr)
        return nullptr;
    static const char key = 0;
    std::shared_ptr<void>& slot = device->contextScratch(&key);
    if (!slot)
        slot = std::make_shared<KeptFrames>();
    return &static_cast<KeptFrames*>(slot.get())->textures;
}

// A count of 1 means that the list is the only holder. No one else then has a pointer to copy, so
// the count can rise only through this thread; a holder letting go elsewhere at that moment merely
// makes the texture look busy a little longer.
bool idle(const std::shared_ptr<ResourceBuffer>& texture) {
    return texture.use_count() == 1;
}

// A kept texture of that size and format that nobody else holds, or null.
std::shared_ptr<ResourceBuffer> findIdle(const std::vector<std::shared_ptr<ResourceBuffer>>& kept,
                                         uint32_t width, uint32_t height, uint32_t format) {
    // Searches from the newest, so the entries at the front stay idle and are the first to be
    // replaced.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const ResourceBuffer& texture = **it;
        if (idle(*it) && texture.getFormat() == format && texture.getWidth() == width &&
            texture.getHeight() == height)
            return *it;
    }
    return nullptr;
}

// When the list is full, the oldest idle texture makes room. If all four are held, the new one is
// not kept and lives only as long as its holders: a fifth frame in flight works, but costs a fresh
// texture each time.
void keep(std::vector<std::shared_ptr<ResourceBuffer>>& kept, const std::shared_ptr<ResourceBuffer>& made) {
    if (kept.size() < KeptFrames::kCount) {
        kept.push_back(made);
    } else if (auto old = std::find_if(kept.begin(), kept.end(), idle); old != kept.end()) {
        kept.erase(old);
        kept.push_back(made);
    }
}

} // namespace

std::shared_ptr<ResourceBuffer> uploadToKeptTexture(const ImageBuffer& image, const ConvertOptions& options) {
    std::vector<std::shared_ptr<ResourceBuffer>>* kept = keptTextures();
    if (kept == nullptr)
        return std::make_shared<ResourceBuffer>(image, options); // throws the missing device
    // The sizes are clamped as convert clamps them, so an oversized image can still find its
    // texture and convert has no need to resize it. The format is fixed because convert refuses
    // other targets.
    if (std::shared_ptr<ResourceBuffer> found = findIdle(*kept, std::min(image.width, kMaxTextureSide),
                                                         std::min(image.height, kMaxTextureSide), kFloat16)) {
        ResourceConvert().convert(image, *found, options);
        // The returned pointer is what marks the texture busy; it can be overwritten by a later
        // frame as soon as the caller and its copies let go.
        return found;
    }
    auto made = std::make_shared<ResourceBuffer>(image, options);
    keep(*kept, made);
    return made;
}

// The contents are whatever the previous use left, so the caller has to write the whole texture
// before sampling it.
std::shared_ptr<ResourceBuffer> takeKeptTexture(uint32_t width, uint32_t height) {
    std::vector<std::shared_ptr<ResourceBuffer>>* kept = keptTextures();
    if (kept == nullptr)
        return std::make_shared<ResourceBuffer>(width, height); // throws the missing device
    width = std::min(width, kMaxTextureSide);
    height = std::min(height, kMaxTextureSide);
    if (std::shared_ptr<ResourceBuffer> found =
            findIdle(*kept, width, height, Direct3DService::Get()->pixelFormat()))
        return found;
    auto made = std::make_shared<ResourceBuffer>(width, height);
    keep(*kept, made);
    return made;
}

} // namespace Media
