// The pixel, buffer and shader functions of obj: pixeloption, getpixel, putpixel, copypixel,
// getpixeldata, putpixeldata, copybuffer, clearbuffer, pixelshader and computeshader.
//
// Single pixels are read from the run's snapshot and written by one-thread compute shaders; blocks
// move between the GPU and Lua userdata through buffers the drawing context keeps; constants go
// through the context's constant ring. Adapters live in fixed slots on the stack, so that after the
// first calls of a size nothing is allocated. As in every script function, arguments are checked
// before any C++ object that owns something is alive.

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/cache/CacheService.h"
#include "media/cache/ImageCache.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"
#include "render/ResourceCache.h"
#include "script/LuaCall.h"
#include "script/ScriptBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace Plugin::Script {
namespace {

// The place named in errors raised when the GPU service is absent, common to all functions here.
constexpr const char* kPlace = "Plugin::Script::pixelFunctions";
// The largest thread-group count of one dispatch dimension.
constexpr int64_t kMaxGroups = 65535;

// Throws instead of returning null, and also when the shader set isn't there, so callers use
// shaderSet without a test of their own.
Resource::ResourceService& resources() {
    Resource::ResourceService* service = Resource::ResourceService::Get();
    if (service == nullptr || !service->shaderSet)
        throw System::Exception::fromMessage(kPlace, "GPU device not available.");
    return *service;
}

// Throws when there is no device service, so the reference can be used without a test.
Media::Direct3DService& device() {
    Media::Direct3DService* service = Media::Direct3DService::Get();
    if (service == nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device not available.");
    return *service;
}

// The colour format code kept in PixelState::type: 1 for "rgb", 2 for "yc". Any other name gives
// 0, the packed colour with a separate alpha, and isn't an error.
int pixelType(std::string_view name) {
    return name == "rgb" ? 1 : name == "yc" ? 2 : 0;
}

// Any name but these two means the object image, so an unknown name selects the object without an
// error.
bool isFrameName(std::string_view name) {
    return name == "framebuffer" || name == "frm";
}

// Guards the narrowing of script integers to shader fields. Without it 4294967296 would become
// position 0 and hit a real pixel.
bool inInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// A view of the value's own bytes, not a copy: the value must outlive the span. T must be plain
// data laid out as the shader expects it.
template <class T> std::span<const std::byte> bytesOf(const T& value) {
    return std::as_bytes(std::span<const T, 1>(&value, 1));
}

// The buffer the single-pixel functions read or write: the frame, or the object image.
struct PixelBuffer {
    // At most one of the two pointers is set. Neither is owned: image points into the run's
    // objectImage and is valid only until that is replaced.
    Media::ResourceBuffer* image = nullptr;
    Media::RenderBuffer* frame = nullptr;

    // False means there is nothing to read or write. view() and noteWrite() must not be called
    // then, as they would go through a null frame pointer.
    explicit operator bool() const { return image != nullptr || frame != nullptr; }
    // Zero for an empty buffer, which lets pixelBuffer test for a missing buffer and a zero-sized
    // one at once.
    uint32_t width() const {
        return image != nullptr ? image->getWidth() : frame != nullptr ? frame->getWidth() : 0;
    }
    uint32_t height() const {
        return image != nullptr ? image->getHeight() : frame != nullptr ? frame->getHeight() : 0;
    }
    const Media::UnorderedAccessView& view() const {
        return image != nullptr ? image->unorderedAccessView() : frame->createUnorderedAccessView();
    }
    // To be called after each GPU write, so that the buffer itself learns that its content has
    // changed.
    void noteWrite() const {
        if (image != nullptr)
            image->noteWrite();
        else
            frame->noteWrite();
    }
};

// The buffer to read, or with `write` to write (the object image made writable first).
PixelBuffer pixelBuffer(LuaInstance& run, bool fromFrame, bool write = false) {
    // For a write, writableObjectImage runs before the pointer is taken, because it may put
    // another image into run.objectImage. If it fails, the buffer stays empty and the caller does
    // nothing.
    PixelBuffer buffer;
    if (fromFrame)
        buffer.frame = run.getRenderVideoTarget().drawParam.frameBuffer;
    else if (!write || writableObjectImage(run))
        buffer.image = run.objectImage.get();
    // A zero-sized buffer is turned into an empty one, so callers need only the bool test.
    if (buffer.width() == 0 || buffer.height() == 0)
        return {};
    return buffer;
}

// The answer of getpixel() and putpixel() without arguments: two results, width and height, which
// are 0 and 0 when there is no buffer.
int pushSize(const Call& c, const PixelBuffer& buffer) {
    c.pushInteger(buffer.width());
    c.pushInteger(buffer.height());
    return 2;
}

// ---- pixel options and single pixels ----

int pixeloption(const Call& c) {
    // Sets one field of the run's PixelState, which later getpixel, putpixel and copypixel calls
    // read. Returns nothing to Lua; an unknown option name is a script error.
    const std::string_view name = c.text(1);
    LuaInstance::PixelState& state = c.run.pixel;
    if (name == "type") {
        state.type = pixelType(c.text(2));
    } else if (name == "get") {
        // The argument is read before the snapshot is dropped, so a bad argument leaves the state
        // as it was. The snapshot has to go because it may hold the pixels of the buffer read
        // until now.
        const bool frame = isFrameName(c.text(2));
        releasePixelSnapshot(c.run);
        state.readFrame = frame;
    } else if (name == "put") {
        state.writeFrame = isFrameName(c.text(2));
    } else if (name == "blend") {
        // Without a value the blend goes back to -1. Values outside 32 bits are clamped, not
        // wrapped, so 4294967296 becomes 2147483647 and not 0.
        state.blend =
            c.top() >= 2
                ? static_cast<int32_t>(std::clamp<int64_t>(c.integer(2), std::numeric_limits<int32_t>::min(),
                                                           std::numeric_limits<int32_t>::max()))
                : -1;
    } else {
        throw ScriptError("unsupported");
    }
    return 0;
}

// Reads one pixel from a CPU snapshot. With no arguments it returns the buffer's size instead. The
// third argument overrides the format set by pixeloption for this call only.
int getpixel(const Call& c) {
    const int count = c.top();
    if (count == 0)
        return pushSize(c, pixelBuffer(c.run, c.run.pixel.readFrame));
    const int64_t x = c.integer(1);
    const int64_t y = count >= 2 ? c.integer(2) : 0;
    const int type = count >= 3 ? pixelType(c.text(3)) : c.run.pixel.type;
    const Media::ImageBuffer* snapshot = getPixelSnapshot(c.run, c.run.pixel.readFrame);
    // No snapshot gives no results at all, so the script sees nil and not a black pixel.
    if (snapshot == nullptr)
        return 0;
    // Positions outside are moved to the nearest edge: with a width of 100, x = 150 reads column
    // 99 and x = -5 reads column 0.
    const int64_t column = std::clamp<int64_t>(x, 0, int64_t{snapshot->width} - 1);
    const int64_t row = std::clamp<int64_t>(y, 0, int64_t{snapshot->height} - 1);
    // Rows are pitch bytes apart, which may be more than width * 4. With a pitch of 400, row 2 and
    // column 3 start at byte 2 * 400 + 3 * 4 = 812.
    const uint8_t* pixel = snapshot->pixels.data() + row * snapshot->pitch + column * 4;
    // The bytes lie in the order blue, green, red, alpha.
    const int b = pixel[0], g = pixel[1], r = pixel[2], a = pixel[3];
    if (type == 1) {
        for (int value : {r, g, b, a})
            c.pushInteger(value);
        return 4;
    }
    if (type == 2) {
        // Scales 0..255 to 0..4096. White gives Y 4096 and Cb and Cr 0; pure red (255, 0, 0) gives
        // Y 1225, Cb -692 and Cr 2048. The chroma values are signed.
        const float s = 4096.0f / 255.0f;
        const float rf = r * s, gf = g * s, bf = b * s;
        c.pushInteger(std::lround(0.299f * rf + 0.587f * gf + 0.114f * bf));
        c.pushInteger(std::lround(-0.169f * rf - 0.331f * gf + 0.5f * bf));
        c.pushInteger(std::lround(0.5f * rf - 0.419f * gf - 0.081f * bf));
        c.pushInteger(std::lround(a * s));
        return 4;
    }
    // Packed as 0xRRGGBB, with alpha as a second result from 0 to 1: opaque red returns 16711680
    // and 1.0.
    c.pushInteger(r * 65536 + g * 256 + b);
    c.push(a / 255.0);
    return 2;
}

// Mirrors the constant block of the putPixel shader, so order and sizes must change together with
// it. The reserved field fills the second group of 16 bytes.
struct PutPixelConstants {
    float color[4];
    int32_t pos[2];
    int32_t blend;
    int32_t reserved;
};
static_assert(sizeof(PutPixelConstants) == 32);

// Mirrors the block read by both copyPixel and copyPixelFrom. The three reserved fields pad it
// from 20 to 32 bytes.
struct CopyPixelConstants {
    int32_t dstPos[2];
    int32_t srcPos[2];
    int32_t blend;
    int32_t reserved[3];
};
static_assert(sizeof(CopyPixelConstants) == 32);

// Writes one pixel with a compute shader. The colour arguments depend on PixelState::type: four
// integers for types 1 and 2, a packed colour and an alpha number otherwise. With no arguments it
// returns the size of the write buffer.
int putpixel(const Call& c) {
    LuaInstance::PixelState& state = c.run.pixel;
    if (c.top() == 0)
        return pushSize(c, pixelBuffer(c.run, state.writeFrame));
    const int64_t x = c.integer(1);
    const int64_t y = c.integer(2);
    double red = 0, green = 0, blue = 0, alpha = 0;
    if (state.type == 1) {
        red = c.integer(3) / 255.0;
        green = c.integer(4) / 255.0;
        blue = c.integer(5) / 255.0;
        alpha = c.integer(6) / 255.0;
    } else if (state.type == 2) {
        const double Y = static_cast<double>(c.integer(3)), Cb = static_cast<double>(c.integer(4)),
                     Cr = static_cast<double>(c.integer(5));
        const int64_t A = c.integer(6);
        // The inverse of the conversion in getpixel. Y 1225, Cb -692, Cr 2048 gives red (1225 +
        // 1.402 * 2048) * 255 / 4096 = 255.02, rounded to 255, while green and blue round to 0.
        // The rounding to whole 8-bit steps is what makes the round trip land on the same value.
        const double k = 255.0 / 4096.0;
        red = std::round((Y + 1.402 * Cr) * k) / 255.0;
        green = std::round((Y - 0.344 * Cb - 0.714 * Cr) * k) / 255.0;
        blue = std::round((Y + 1.772 * Cb) * k) / 255.0;
        alpha = std::round(static_cast<float>(A) * static_cast<float>(k)) / 255.0;
    } else {
        // Only the low 24 bits count: 0xff8000 gives red 1.0, green 128 / 255 and blue 0.
        const int64_t colour = c.integer(3);
        alpha = c.number(4);
        red = ((colour >> 16) & 255) / 255.0;
        green = ((colour >> 8) & 255) / 255.0;
        blue = (colour & 255) / 255.0;
    }
    // Positions past the 32-bit fields lie outside every buffer.
    if (!inInt32(x) || !inInt32(y))
        return 0;
    // Fetched after all arguments are read, so a bad argument raises its error before the object
    // image is made writable.
    const PixelBuffer target = pixelBuffer(c.run, state.writeFrame, true);
    if (!target)
        return 0;
    const float a = static_cast<float>(alpha);
    // Colour is stored premultiplied: 0xff8000 with alpha 0.5 is sent as 0.5, 0.251, 0, 0.5.
    const PutPixelConstants constants{
        {static_cast<float>(red) * a, static_cast<float>(green) * a, static_cast<float>(blue) * a, a},
        {static_cast<int32_t>(x), static_cast<int32_t>(y)},
        state.blend,
        0};
    Media::Direct3DService& gpu = device();
    Media::ComputeShader& shader = resources().shaderSet->putPixel;
    gpu.setConstantBuffer(Media::ShaderStage::Compute, 0, shader.streamConstants(0, bytesOf(constants)));
    gpu.setComputeUnorderedAccessView(0, target.view());
    shader.dispatch(1, 1, 1);
    // The view is taken off the slot at once, as the same buffer may next be bound as a shader
    // input or render target, which can't be done while it is bound for writing.
    gpu.setComputeUnorderedAccessView(0, {});
    target.noteWrite();
    return 0;
}

// Copies one pixel on the GPU between the buffers chosen by pixeloption "get" and "put", without
// going through the snapshot.
int copypixel(const Call& c) {
    const int64_t dstX = c.integer(1), dstY = c.integer(2), srcX = c.integer(3), srcY = c.integer(4);
    // A destination that doesn't fit 32 bits lies outside every buffer, so there is nothing to
    // write.
    if (!inInt32(dstX) || !inInt32(dstY))
        return 0;
    LuaInstance::PixelState& state = c.run.pixel;
    // A source past the 32-bit fields reads as any other outside position.
    const bool srcInside = inInt32(srcX) && inInt32(srcY);
    const CopyPixelConstants constants{
        {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY)},
        {srcInside ? static_cast<int32_t>(srcX) : -1, srcInside ? static_cast<int32_t>(srcY) : -1},
        state.blend,
        {0, 0, 0}};
    const PixelBuffer target = pixelBuffer(c.run, state.writeFrame, true);
    if (!target)
        return 0;
    Media::Direct3DService& gpu = device();
    Shader::ShaderSet& shaders = *resources().shaderSet;
    // With one buffer for both roles a single writable view serves for reading and writing.
    // Binding it to two slots is avoided by using the shader that has only one.
    if (state.readFrame == state.writeFrame) {
        gpu.setConstantBuffer(Media::ShaderStage::Compute, 0,
                              shaders.copyPixel.streamConstants(0, bytesOf(constants)));
        gpu.setComputeUnorderedAccessView(0, target.view());
        shaders.copyPixel.dispatch(1, 1, 1);
    } else {
        // Reached only when one side is the frame and the other the object image, so the two
        // pointers never name the same kind of buffer.
        const PixelBuffer source = pixelBuffer(c.run, state.readFrame);
        if (!source)
            return 0;
        gpu.setConstantBuffer(Media::ShaderStage::Compute, 0,
                              shaders.copyPixelFrom.streamConstants(0, bytesOf(constants)));
        gpu.setComputeUnorderedAccessView(0, target.view());
        gpu.setComputeUnorderedAccessView(1, source.view());
        shaders.copyPixelFrom.dispatch(1, 1, 1);
        // Slot 1 is used only in this branch; slot 0 is released below for both.
        gpu.setComputeUnorderedAccessView(1, {});
    }
    gpu.setComputeUnorderedAccessView(0, {});
    target.noteWrite();
    return 0;
}

// ---- pixel blocks ----

int getpixeldata(const Call& c) {
    // Returns a new userdata with the pixels, then width and height. The GPU first converts the
    // buffer into a block of the asked format; the block is read back only after Lua has allocated
    // the memory.
    const std::string_view name = c.text(1);
    std::optional<std::string_view> formatName;
    if (c.top() >= 2)
        formatName = c.text(2);
    uint32_t width = 0, height = 0, format = 0;
    {
        // The slot lives in this inner block only, so that its destructor has run before
        // lua_newuserdata is called below.
        BufferSlot source;
        if (!openSourceBuffer(c.run, name, source))
            return 0;
        width = source->getWidth();
        height = source->getHeight();
        if (width == 0 || height == 0)
            return 0;
        // Zero means that the format can't be served; the script then gets no results.
        format = parsePixelFormat(c.run, formatName);
        if (format == 0)
            return 0;
        Media::RenderBuffer& block = pixelBlockTarget(format, width, height);
        // Alpha is divided out on the GPU, so scripts see straight colour. putpixeldata multiplies
        // it back in.
        resources().shaderSet->unpremultiplyAlpha.renderView(block, source->getResourceView(), nullptr);
    }
    // Nothing of ours is alive while Lua allocates: a memory error may skip destructors.
    void* data = c.lua.lua_newuserdata(c.L, std::size_t{width} * height * 4);
    // Asks for the block again with the same format and size, which gives the one rendered above.
    // No other use of that block may come in between.
    pixelBlockTarget(format, width, height).copyToRGBA(data);
    c.pushInteger(width);
    c.pushInteger(height);
    return 3;
}

// Takes the target name, a userdata, width, height and an optional format. The order of the tests
// matters: type and address, then the sides, then the length, and only then is a buffer opened.
int putpixeldata(const Call& c) {
    if (c.lua.lua_isuserdata(c.L, 2) == 0)
        throw ScriptError("invalid userdata");
    const bool light = c.lua.lua_type(c.L, 2) == Lua::LUA_TLIGHTUSERDATA;
    const void* data = c.lua.lua_touserdata(c.L, 2);
    const int64_t width = c.integer(3);
    const int64_t height = c.integer(4);
    std::optional<std::string_view> formatName;
    if (c.top() >= 5)
        formatName = c.text(5);
    const std::string_view name = c.text(1);
    // A light userdata can hold a null address; that is a quiet no-op, not an error.
    if (data == nullptr)
        return 0;
    // A bare address is taken from trusted script files only: project text could name any memory.
    if (light && c.run.isRestricted())
        throw ScriptError("invalid userdata");
    // Has to come before the length test: it rules out negative sides and bounds the product width
    // * height * 4 computed there.
    if (width < 1 || height < 1 || width > kMaxBufferSide || height > kMaxBufferSide)
        return 0;
    // Lua knows the length of full userdata only. For a light one the caller vouches that width *
    // height * 4 bytes can be read. A longer block is accepted and its tail ignored.
    if (!light && c.lua.lua_objlen(c.L, 2) < static_cast<std::size_t>(width * height * 4))
        throw ScriptError("invalid userdata");
    const uint32_t format = parsePixelFormat(c.run, formatName);
    if (format == 0)
        return 0;
    {
        BufferSlot target;
        if (!openTargetBuffer(c.run, name, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              target))
            return 0;
        if (target->getWidth() == 0 || target->getHeight() == 0)
            return 0;
        // The script's pixels go into an upload buffer first and are drawn from there, so that the
        // shader can premultiply them on the way to the target.
        Media::ResourceBuffer& upload =
            pixelUpload(format, data, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        Media::PixelShader& premultiply = resources().shaderSet->premultiplyAlpha;
        // A target is either a resource buffer or a render buffer: resource() is null for the
        // second kind, and render() is then the one to use.
        if (Media::ResourceBuffer* image = target.resource())
            premultiply.drawResource(*image, upload, nullptr);
        else
            premultiply.renderResource(*target.render(), upload);
    }
    // Run after the slot is gone and only for "object", so the rest of the run learns of the new
    // image once it is complete.
    if (name == "object")
        objectImageReplaced(c.run);
    return 0;
}

// ---- whole buffers ----

std::string_view sourceAlias(std::string_view name) {
    return name == "frm" ? "framebuffer" : name == "tmp" ? "tempbuffer" : name == "obj" ? "object" : name;
}

// Unlike sourceAlias this leaves "frm" alone: the short name for the frame is expanded only for a
// source.
std::string_view destinationAlias(std::string_view name) {
    return name == "tmp" ? "tempbuffer" : name == "obj" ? "object" : name;
}

// The copy to the frame doesn't scale, so a different size is a script error and not a crop.
void requireFrameSize(const Media::RenderBuffer& frame, const Media::ResourceBuffer& image) {
    if (frame.getWidth() != image.getWidth() || frame.getHeight() != image.getHeight())
        throw ScriptError("different buffer size");
}

// Copies `source` into the cache entry `destination`, made at its size.
void copyToCache(Render::ResourceCache& cache, std::string_view destination,
                 const std::shared_ptr<Media::ResourceBuffer>& source) {
    // The source is held by the caller's shared_ptr, so it stays alive even if this call replaces
    // the cache entry it came from.
    std::shared_ptr<Media::ResourceBuffer> target =
        cache.getSizedBuffer(destination, source->getWidth(), source->getHeight());
    // A buffer copied onto itself stays as it is.
    if (target != source)
        resources().shaderSet->copyTexel.drawResource(*target, *source, nullptr);
}

// Chooses the way to copy by source first, then by destination. It throws for a pair of names that
// isn't supported, such as "framebuffer" to "framebuffer", and returns false when the names are
// fine but there is nothing to copy from or to. Notifying the run of a new object image is left to
// copybuffer.
bool copyBuffers(LuaInstance& run, std::string_view destination, std::string_view source) {
    Render::RenderVideoTarget& target = run.getRenderVideoTarget();
    Render::ResourceCache* cache = target.resourceCache;
    const bool toCache = isCacheName(destination);
    // Decided before the source is looked at; below this line toCache implies that cache isn't
    // null.
    if (toCache && cache == nullptr)
        return false;
    Shader::ShaderSet& shaders = *resources().shaderSet;
    if (source == "framebuffer") {
        Media::RenderBuffer* frame = target.drawParam.frameBuffer;
        if (destination != "object" && !toCache)
            throw ScriptError("invalid buffer type");
        if (frame == nullptr || frame->getWidth() == 0 || frame->getHeight() == 0)
            return false;
        if (destination == "object")
            run.objectImage = frame->createResourceBuffer(true);
        else
            frame->copyInto(*cache->getSizedBuffer(destination, frame->getWidth(), frame->getHeight()));
        return true;
    }
    if (source == "object") {
        // Keeps its own reference, so the image lives through the copy whatever happens to
        // run.objectImage.
        const std::shared_ptr<Media::ResourceBuffer> image = run.objectImage;
        if (!toCache && destination != "framebuffer")
            throw ScriptError("invalid buffer type");
        if (!image || image->getWidth() == 0 || image->getHeight() == 0)
            return false;
        if (toCache) {
            copyToCache(*cache, destination, image);
            return true;
        }
        Media::RenderBuffer* frame = target.drawParam.frameBuffer;
        if (frame == nullptr)
            return false;
        requireFrameSize(*frame, *image);
        shaders.copyTexel.renderResource(*frame, *image);
        return true;
    }
    if (isCacheName(source)) {
        if (destination != "object" && !toCache && destination != "framebuffer")
            throw ScriptError("invalid buffer type");
        // A run without a cache is treated like a missing entry: both return false.
        const std::shared_ptr<Media::ResourceBuffer> entry =
            cache != nullptr ? cache->getBuffer(source) : nullptr;
        if (!entry)
            return false;
        if (destination == "object") {
            // Cloned, so that later drawing on the object doesn't change the cache entry.
            run.objectImage = entry->clone();
        } else if (toCache) {
            copyToCache(*cache, destination, entry);
        } else {
            Media::RenderBuffer* frame = target.drawParam.frameBuffer;
            if (frame == nullptr)
                return false;
            requireFrameSize(*frame, *entry);
            shaders.copyTexel.renderResource(*frame, *entry);
        }
        return true;
    }
    // The rest after the six characters of "image:" is a path, resolved for this run. Still images
    // can go to the object or a cache entry, not to the frame.
    if (source.starts_with("image:")) {
        if (destination != "object" && !toCache)
            throw ScriptError("invalid buffer type");
        Cache::CacheService* caches = Cache::CacheService::Get();
        const std::shared_ptr<Media::ImageBuffer> image =
            caches != nullptr
                ? caches->getImageCache().getStillImage(resolveScriptPath(run, source.substr(6)))
                : nullptr;
        if (!image || image->width == 0 || image->height == 0)
            return false;
        if (destination == "object")
            run.objectImage = std::make_shared<Media::ResourceBuffer>(*image, Media::ConvertOptions{});
        else
            cache->addImage(destination, *image);
        return true;
    }
    throw ScriptError("invalid buffer type");
}

// Returns true or false to Lua for copied or not; unsupported names raise an error instead.
int copybuffer(const Call& c) {
    const std::string_view destination = destinationAlias(c.text(1));
    const std::string_view source = sourceAlias(c.text(2));
    const bool copied = copyBuffers(c.run, destination, source);
    // A run already drawing to the temp buffer must follow the cache entry, which may be another
    // buffer after the copy. If it isn't drawing there, drawBuffer stays null.
    if (copied && destination == "tempbuffer" && c.run.drawBuffer)
        c.run.drawBuffer = cacheOf(c.run)->getBuffer("tempbuffer");
    // Only after a copy that took place, since otherwise the object image is still the old one.
    if (copied && destination == "object")
        objectImageReplaced(c.run);
    c.lua.lua_pushboolean(c.L, copied ? 1 : 0);
    return 1;
}

int clearbuffer(const Call& c) {
    const std::string_view name = c.text(1);
    const int count = c.top();
    // The number of arguments decides their meaning: with up to two they are name and colour, with
    // three or more name, width, height and colour. So ("object", 0xff0000) fills with red, while
    // ("object", 64, 32) makes a transparent buffer of 64 by 32.
    const bool sized = count >= 3;
    const int64_t width = sized ? c.integer(2) : 0;
    const int64_t height = sized ? c.integer(3) : 0;
    const int colourArgument = sized ? 4 : 2;
    const bool coloured = count >= colourArgument;
    const int64_t colour = coloured ? c.integer(colourArgument) : 0;
    // Larger sides would be cropped behind the script's back.
    if (sized && (width < 1 || height < 1 || width > kMaxBufferSide || height > kMaxBufferSide))
        throw ScriptError("invalid buffer size");
    // A given colour is opaque; no colour clears to transparent black. 0xff0000 gives 1, 0, 0, 1.
    const float fill[4] = {coloured ? ((colour >> 16) & 255) / 255.0f : 0.0f,
                           coloured ? ((colour >> 8) & 255) / 255.0f : 0.0f,
                           coloured ? (colour & 255) / 255.0f : 0.0f, coloured ? 1.0f : 0.0f};
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (name == "object") {
        if (sized) {
            std::shared_ptr<Media::ResourceBuffer>& image = c.run.objectImage;
            // An image that already has the size is kept, and the run is told of a replacement
            // only when a new one was made.
            if (!image || image->getWidth() != w || image->getHeight() != h) {
                image = std::make_shared<Media::ResourceBuffer>(w, h);
                objectImageReplaced(c.run);
            }
        }
        // The size is tested first so that writableObjectImage isn't asked for an image that is
        // missing or empty.
        if (c.run.objectImage && c.run.objectImage->getWidth() != 0 && c.run.objectImage->getHeight() != 0 &&
            writableObjectImage(c.run))
            c.run.objectImage->clear(fill);
        return 0;
    }
    if (isCacheName(name)) {
        Render::ResourceCache* cache = cacheOf(c.run);
        if (cache == nullptr)
            return 0;
        // With a size the entry is fetched at that size; without one only an existing entry is
        // cleared, and a missing one is passed over quietly.
        if (std::shared_ptr<Media::ResourceBuffer> buffer =
                sized ? cache->getSizedBuffer(name, w, h) : cache->getBuffer(name))
            buffer->clear(fill);
        return 0;
    }
    // A size given for the frame is checked above but has no effect here: the frame keeps its own.
    if (name == "framebuffer") {
        if (Media::RenderBuffer* frame = c.run.getRenderVideoTarget().drawParam.frameBuffer) {
            device().clearRenderTarget(frame->renderTargetView(), fill);
            frame->noteWrite();
        }
        return 0;
    }
    throw ScriptError("invalid buffer type");
}

// ---- script shaders ----

struct NamedIndex {
    std::string_view name;
    std::size_t index;
};
// Rows of the shared blend list: "copy" off, "draw" over, "mask" scaled by the source's alpha, "add".
constexpr NamedIndex kBlendNames[] = {{"copy", 4}, {"draw", 0}, {"mask", 8}, {"add", 12}};
// Rows of the shared sampler list. Row 4 has no script name, so "dot" stands fifth here but yields
// 5.
constexpr NamedIndex kSamplerNames[] = {{"clip", 0}, {"clamp", 1}, {"loop", 2}, {"mirror", 3}, {"dot", 5}};

// The table is searched in order and the stored index returned: "loop" gives 2. An unknown name
// throws the caller's message, so the index returned is always one from the table.
template <std::size_t N>
std::size_t findNamed(const NamedIndex (&table)[N], std::string_view name, const char* error) {
    for (const NamedIndex& entry : table)
        if (entry.name == name)
            return entry.index;
    throw ScriptError(error);
}
// Called while arguments are still being read, so a wrong blend name stops the call before
// anything is bound.
std::size_t blendIndex(std::string_view name) {
    return findNamed(kBlendNames, name, "invalid shader blend mode");
}
} // namespace

// Defined outside the unnamed namespace, which is closed just above, and so has external linkage,
// unlike the helpers around it.
std::size_t samplerIndex(std::string_view name) {
    return findNamed(kSamplerNames, name, "invalid shader sampler type");
}

namespace {

// The constants of a table argument as floats, kept by the thread; empty for nil or anything else.
std::span<const std::byte> readConstants(const Call& c, int index) {
    // Kept by the thread, so the memory is reused and a Lua error inside the loop skips no
    // destructor. The returned span points into it and is valid only until the next call on this
    // thread.
    thread_local std::vector<float> values;
    values.clear();
    if (c.lua.lua_type(c.L, index) == Lua::LUA_TTABLE) {
        // Room for the key, the value and one more slot. index must be an absolute position, since
        // the pushes below would shift a relative one.
        c.lua.luaL_checkstack(c.L, 3, "too many constants");
        c.lua.lua_pushnil(c.L);
        while (c.lua.lua_next(c.L, index) != 0) {
            // lua_next leaves the key below the value, so the value is at the top.
            values.push_back(static_cast<float>(c.number(c.top())));
            // Drops the value and keeps the key, which lua_next needs to find the next pair.
            c.lua.lua_settop(c.L, -2);
        }
    }
    return std::as_bytes(std::span<const float>(values));
}

// Run before any binding, so that the loops over the lists stay within the slots that the device
// has.
void requireSlots(std::size_t count, uint32_t slots) {
    if (count > slots)
        throw ScriptError("slot out of range.");
}

// A run without a script effect, or an effect without shaders, gets the same message as an unknown
// shader name.
Effect::ScriptEffect::CommonResource& scriptResource(LuaInstance& run) {
    run.getEffect();
    Effect::ScriptEffect* effect = run.getScriptEffect();
    if (effect == nullptr || !effect->commonResource)
        throw ScriptError("invalid shader name");
    return *effect->commonResource;
}

// Binds the resources at t0, t1, ... of the stage: a private copy for one that is also a target.
void bindResources(Media::Direct3DService& gpu, Media::ShaderStage stage, ShaderBufferList& resources,
                   ShaderBufferList& targets) {
    // A texture can't be read while it is bound for writing in the same draw or dispatch. With
    // inputs A and B and target A, t0 gets a copy of A and t1 gets B itself. Buffers are compared
    // by the wrapped buffer, so one listed under two names is still found.
    for (std::size_t i = 0; i < resources.size(); ++i) {
        bool written = false;
        for (std::size_t t = 0; t < targets.size(); ++t)
            written = written || resources[i].getWrappedBuffer() == targets[t].getWrappedBuffer();
        gpu.setShaderResource(stage, static_cast<uint32_t>(i),
                              written ? resources[i].getCopyResourceView() : resources[i].getResourceView());
    }
}

// Clears the slots from 0 to count - 1. The count must be that of the list bound, or an input
// would stay bound and get in the way when it next becomes a target.
void unbindResources(Media::Direct3DService& gpu, Media::ShaderStage stage, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        gpu.setShaderResource(stage, static_cast<uint32_t>(i), 0);
}

// Takes the shader name, target, inputs, constants, blend and sampler; the last three may be left
// out. All arguments are checked and converted first, then the owning objects are made, then the
// GPU state is set, drawn with and taken down.
int pixelshader(const Call& c) {
    const std::string_view shaderName = c.text(1);
    const int count = c.top();
    // Only checks the two lists. They are read further down, once no more Lua errors from the
    // other arguments can occur.
    checkShaderBufferList(c, 2);
    checkShaderBufferList(c, 3);
    const std::span<const std::byte> constants =
        count > 3 ? readConstants(c, 4) : std::span<const std::byte>();
    const std::optional<std::size_t> blend = count > 4 ? std::optional(blendIndex(c.text(5))) : std::nullopt;
    const std::optional<std::size_t> sampler =
        count > 5 ? std::optional(samplerIndex(c.text(6))) : std::nullopt;

    // The first owning object of the call. The shared_ptr keeps the shader alive until the draw is
    // done.
    std::shared_ptr<Media::PixelShader> shader = scriptResource(c.run).findPixelShader(shaderName);
    if (!shader)
        throw ScriptError("invalid shader name");
    ShaderBufferList targets;
    readShaderBufferList(c, 2, targets, true);
    // Exactly one target, where computeshader takes several.
    if (targets.size() != 1)
        throw ScriptError("invalid shader output parameter");
    // The target is about to change, so a pixel snapshot of it would be out of date.
    releaseSnapshotOfList(c.run, targets);
    ShaderBufferList inputs;
    readShaderBufferList(c, 3, inputs, false);
    Media::Direct3DService& gpu = device();
    requireSlots(inputs.size(),
                 gpu.capabilities().textureSlots[Media::stageIndex(Media::ShaderStage::Pixel)]);

    Resource::ResourceService& shared = resources();
    // No blend name means a null state, which is passed on to draw as it is.
    const Media::BlendState* blendState = blend ? (*shared.blendStates)[*blend].createResource() : nullptr;
    // Without a sampler name slot 0 isn't touched.
    if (sampler)
        gpu.setSampler(Media::ShaderStage::Pixel, 0, (*shared.samplerStates)[*sampler].createResource());
    // Only the shader's own block is uploaded; a shader without one ignores the list.
    if (!constants.empty() && shader->constantBuffer(0) != nullptr)
        gpu.setConstantBuffer(Media::ShaderStage::Pixel, 0, shader->streamConstants(0, constants));
    // The target is bound before the inputs; bindResources needs the target list to know which
    // inputs must be copies.
    targets[0].bindTarget();
    bindResources(gpu, Media::ShaderStage::Pixel, inputs, targets);
    shader->draw(blendState);
    targets[0].noteWrite();
    // Inputs and target are released so that the next call can bind the same buffers in other
    // roles.
    unbindResources(gpu, Media::ShaderStage::Pixel, inputs.size());
    gpu.unbindRenderTarget();
    return 0;
}

// Like pixelshader, but with one or more targets bound as writable views and with group counts in
// arguments 5 to 7, each 1 if left out. The sampler is argument 8.
int computeshader(const Call& c) {
    const std::string_view shaderName = c.text(1);
    const int count = c.top();
    checkShaderBufferList(c, 2);
    checkShaderBufferList(c, 3);
    const std::span<const std::byte> constants =
        count > 3 ? readConstants(c, 4) : std::span<const std::byte>();
    const int64_t x = count >= 5 ? c.integer(5) : 1;
    const int64_t y = count >= 6 ? c.integer(6) : 1;
    const int64_t z = count >= 7 ? c.integer(7) : 1;
    const std::optional<std::size_t> sampler =
        count > 7 ? std::optional(samplerIndex(c.text(8))) : std::nullopt;

    std::shared_ptr<Media::ComputeShader> shader = scriptResource(c.run).findComputeShader(shaderName);
    if (!shader)
        throw ScriptError("invalid shader name");
    ShaderBufferList targets;
    readShaderBufferList(c, 2, targets, true);
    if (targets.empty())
        throw ScriptError("invalid shader output parameter");
    Media::Direct3DService& gpu = device();
    // Both lists are measured against the device's limits before the first view is bound.
    requireSlots(targets.size(), gpu.capabilities().unorderedAccessSlots);
    releaseSnapshotOfList(c.run, targets);
    ShaderBufferList inputs;
    readShaderBufferList(c, 3, inputs, false);
    requireSlots(inputs.size(),
                 gpu.capabilities().textureSlots[Media::stageIndex(Media::ShaderStage::Compute)]);
    // As the device would: no groups, or more than it runs, dispatch nothing.
    for (int64_t groups : {x, y, z})
        if (groups < 1 || groups > kMaxGroups)
            return 0;

    if (sampler)
        gpu.setSampler(Media::ShaderStage::Compute, 0,
                       (*resources().samplerStates)[*sampler].createResource());
    // As in pixelshader, an empty list or a shader without a block 0 uploads nothing.
    if (!constants.empty() && shader->constantBuffer(0) != nullptr)
        gpu.setConstantBuffer(Media::ShaderStage::Compute, 0, shader->streamConstants(0, constants));
    bindResources(gpu, Media::ShaderStage::Compute, inputs, targets);
    // Targets take slots 0, 1 and so on in list order, which is the order the shader must declare
    // them in.
    for (std::size_t i = 0; i < targets.size(); ++i)
        gpu.setComputeUnorderedAccessView(static_cast<uint32_t>(i), targets[i].getAccessView());
    shader->dispatch(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    // Each target is marked, as the code can't tell which of them the shader really wrote.
    for (std::size_t i = 0; i < targets.size(); ++i)
        targets[i].noteWrite();
    unbindResources(gpu, Media::ShaderStage::Compute, inputs.size());
    // Each writable slot is emptied again, or a target could not be bound as an input by a later
    // call.
    for (std::size_t i = 0; i < targets.size(); ++i)
        gpu.setComputeUnorderedAccessView(static_cast<uint32_t>(i), {});
    return 0;
}

} // namespace

// Names as scripts see them, each with its function wrapped by entry. The pair of nulls must stay
// last: luaL_register stops there.
const Lua::luaL_Reg kPixelFunctions[] = {
    {"pixelshader", entry<pixelshader>},
    {"computeshader", entry<computeshader>},
    {"copybuffer", entry<copybuffer>},
    {"clearbuffer", entry<clearbuffer>},
    {"getpixel", entry<getpixel>},
    {"putpixel", entry<putpixel>},
    {"copypixel", entry<copypixel>},
    {"pixeloption", entry<pixeloption>},
    {"getpixeldata", entry<getpixeldata>},
    {"putpixeldata", entry<putpixeldata>},
    {nullptr, nullptr},
};

} // namespace Plugin::Script
