/*
 * Turns the buffer names that scripts pass into adapters over GPU buffers, and keeps a CPU copy of
 * the object image or the frame for pixel reads. List arguments go through two passes, first a
 * check that may raise a Lua error, then a read that fills the adapter list. The copy and its
 * source are remembered in run.pixel, so code that writes to or replaces the source has to release
 * it. Block transfers and the object snapshot share scratch buffers stored per drawing context.
 */
#include "script/ScriptBuffers.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "effect/filter/Canvases.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"
#include "render/ResourceCache.h"

#include <string>

namespace Plugin::Script {

// The prefix stays part of the key handed to the cache: "cache:a" is looked up whole, while
// "cache" without the colon is no cache name.
bool isCacheName(std::string_view name) {
    return name == "tempbuffer" || name.starts_with("cache:");
}

Render::ResourceCache* cacheOf(LuaInstance& run) {
    return run.getRenderVideoTarget().resourceCache;
}

namespace {

void logInvalid(const LuaInstance& run, std::optional<std::string_view> name) {
    System::Log::script(run.scriptName.c_str(), "invalid buffer type. name=%s",
                        name ? std::string(*name).c_str() : "unknown");
}

bool hasPixels(const Media::ResourceBuffer* image) {
    return image != nullptr && image->getWidth() != 0 && image->getHeight() != 0;
}

} // namespace

BufferSlot& ShaderBufferList::append() {
    // Capacity is 32, so the 33rd append throws and the slots already filled stay as they are.
    if (count_ == kCapacity)
        throw ScriptError("slot out of range.");
    return slots_[count_++];
}

// A known name whose buffer is absent, such as "object" without an image, drops through the
// branches to the same log line as an unknown name.
bool openSourceBuffer(LuaInstance& run, std::optional<std::string_view> name, BufferSlot& slot) {
    if (name) {
        if (*name == "object" && run.objectImage) {
            slot.emplace<Media::ShaderResourceBuffer>(run.objectImage);
            return true;
        }
        if (isCacheName(*name)) {
            Render::ResourceCache* cache = cacheOf(run);
            if (auto found = cache != nullptr ? cache->getBuffer(*name) : nullptr) {
                slot.emplace<Media::ShaderResourceBuffer>(std::move(found));
                return true;
            }
        } else if (*name == "framebuffer") {
            if (Media::RenderBuffer* frame = run.getRenderVideoTarget().drawParam.frameBuffer) {
                slot.emplace<Media::ShaderRenderBuffer>(*frame);
                return true;
            }
        }
    }
    logInvalid(run, name);
    return false;
}

bool writableObjectImage(LuaInstance& run) {
    std::shared_ptr<Media::ResourceBuffer>& image = run.objectImage;
    // Without a service or texture there is nothing on the GPU to copy, so an existing image
    // passes as it is and a null one gives false.
    if (!image || image->service() == nullptr || image->texture() == 0)
        return image != nullptr;
    Media::Direct3DService& device = *image->service();
    // The pixel snapshot only names its source: its hold does not make the image shared.
    const long holders = image.use_count() - (run.pixel.snapshotImage == image ? 1 : 0);
    // Example: a use count of 2 with the snapshot as one holder leaves 1, so the image is written
    // in place if the format matches. A count of 3 leaves 2, and the image is copied.
    if (holders == 1 && image->getFormat() == device.pixelFormat())
        return true;
    // A snapshot of the old image holds the copy's pixels as well: it stays, now of the copy.
    const bool snapshotted = run.pixel.snapshotImage == image;
    // Given up before the call so that the snapshot's reference is not counted on the image passed
    // on; it is set again below, to the copy.
    if (snapshotted)
        run.pixel.snapshotImage.reset();
    image = Effect::writableImage(device, std::move(image));
    if (snapshotted)
        run.pixel.snapshotImage = image;
    return image != nullptr;
}

bool openTargetBuffer(LuaInstance& run, std::optional<std::string_view> name, uint32_t width, uint32_t height,
                      BufferSlot& slot) {
    if (!name) {
        logInvalid(run, name);
        return false;
    }
    const bool sized = width >= 1 && height >= 1 && width <= kMaxBufferSide && height <= kMaxBufferSide;
    if (*name == "object") {
        if (!sized)
            return false;
        if (!run.objectImage || run.objectImage->getWidth() != width ||
            run.objectImage->getHeight() != height) {
            // Releases this reference before the new image is allocated, so that the old and new
            // textures need not exist together when nobody else holds the old one. A snapshot of
            // the old image no longer matches run.objectImage, and getPixelSnapshot takes a fresh
            // one.
            run.objectImage.reset();
            run.objectImage = std::make_shared<Media::ResourceBuffer>(width, height);
        } else if (!writableObjectImage(run)) {
            return false;
        }
        slot.emplace<Media::ShaderResourceBuffer>(run.objectImage);
        return true;
    }
    if (isCacheName(*name)) {
        Render::ResourceCache* cache = cacheOf(run);
        if (cache == nullptr) {
            logInvalid(run, name);
            return false;
        }
        if (!sized)
            return false;
        slot.emplace<Media::ShaderResourceBuffer>(cache->getSizedBuffer(*name, width, height));
        return true;
    }
    if (*name == "framebuffer") {
        Media::RenderBuffer* frame = run.getRenderVideoTarget().drawParam.frameBuffer;
        // The frame is never resized for a script: the requested size must equal its own, or the
        // call fails.
        if (frame == nullptr || frame->getWidth() != width || frame->getHeight() != height) {
            System::Log::script(run.scriptName.c_str(), "different buffer size");
            return false;
        }
        slot.emplace<Media::ShaderRenderBuffer>(*frame);
        return true;
    }
    logInvalid(run, name);
    return false;
}

void appendShaderBuffer(LuaInstance& run, ShaderBufferList& list, std::string_view name, bool target) {
    // The writable test runs for targets only and may swap run.objectImage for a copy, so the
    // adapter has to be built after it.
    if (name == "object" && run.objectImage && (!target || writableObjectImage(run))) {
        list.append().emplace<Media::ShaderResourceBuffer>(run.objectImage);
        return;
    }
    if (isCacheName(name)) {
        Render::ResourceCache* cache = cacheOf(run);
        if (auto found = cache != nullptr ? cache->getBuffer(name) : nullptr) {
            list.append().emplace<Media::ShaderResourceBuffer>(std::move(found));
            return;
        }
    } else if (name == "framebuffer") {
        if (Media::RenderBuffer* frame = run.getRenderVideoTarget().drawParam.frameBuffer) {
            list.append().emplace<Media::ShaderRenderBuffer>(*frame);
            return;
        }
    } else if (name == "random" && !target) {
        Resource::ResourceService* resources = Resource::ResourceService::Get();
        if (resources != nullptr) {
            list.append().emplace<Media::ShaderResourceBuffer>(
                resources->noiseTexture(resources->permutationNoise));
            return;
        }
    }
    logInvalid(run, name);
}

void checkShaderBufferList(const Call& c, int index) {
    const int type = c.lua.lua_type(c.L, index);
    if (type == Lua::LUA_TNIL)
        return;
    if (type != Lua::LUA_TTABLE) {
        c.text(index);
        return;
    }
    // Room for the key, the value and the copy of the value that the loop holds at once.
    c.lua.luaL_checkstack(c.L, 3, "too many buffers");
    // The loop pushes values while still addressing the table by index, so index must be a
    // positive stack position; a negative one would shift.
    c.lua.lua_pushnil(c.L);
    while (c.lua.lua_next(c.L, index) != 0) {
        // luaL_checklstring on a copy: converting the value in place would confuse lua_next.
        c.lua.lua_pushvalue(c.L, -1);
        c.text(c.top());
        // Pops two entries, the copy and the value, and leaves the key on top for the next
        // lua_next.
        c.lua.lua_settop(c.L, -3);
    }
}

// Expects an argument that checkShaderBufferList has accepted: lua_tolstring gives null for a
// value that is neither string nor number, and that is not tested here.
void readShaderBufferList(const Call& c, int index, ShaderBufferList& list, bool target) {
    const int type = c.lua.lua_type(c.L, index);
    if (type == Lua::LUA_TNIL)
        return;
    std::size_t length = 0;
    if (type != Lua::LUA_TTABLE) {
        const char* name = c.lua.lua_tolstring(c.L, index, &length);
        appendShaderBuffer(c.run, list, {name, length}, target);
        return;
    }
    c.lua.lua_pushnil(c.L);
    while (c.lua.lua_next(c.L, index) != 0) {
        c.lua.lua_pushvalue(c.L, -1);
        // The characters belong to the Lua string on the stack, so the name is used up before the
        // copy is popped.
        const char* name = c.lua.lua_tolstring(c.L, -1, &length);
        try {
            appendShaderBuffer(c.run, list, {name, length}, target);
        } catch (...) {
            // Pops the copy, the value and the key, so the stack is as it was on entry when the
            // exception leaves.
            c.lua.lua_settop(c.L, -4);
            throw;
        }
        c.lua.lua_settop(c.L, -3);
    }
}

// There is one snapshot for both sources. Reading the frame after the object image, or the other
// way round, fails the source test and takes a new one, so alternating between them costs a
// readback each time.
const Media::ImageBuffer* getPixelSnapshot(LuaInstance& run, bool fromFrame) {
    LuaInstance::PixelState& state = run.pixel;
    if (fromFrame) {
        Media::RenderBuffer* frame = run.getRenderVideoTarget().drawParam.frameBuffer;
        if (frame == nullptr || frame->getWidth() == 0 || frame->getHeight() == 0)
            return nullptr;
        if (state.snapshot && state.snapshotFrame == frame && state.snapshot->width == frame->getWidth() &&
            state.snapshot->height == frame->getHeight())
            return state.snapshot.get();
        // Clears both source fields first, so that image and frame are never recorded together;
        // releaseSnapshotOfList relies on this.
        releasePixelSnapshot(run);
        state.snapshot = frame->convertToImageBuffer(kFormatBGRA, true);
        state.snapshotFrame = frame;
        return state.snapshot.get();
    }
    const std::shared_ptr<Media::ResourceBuffer>& image = run.objectImage;
    if (!hasPixels(image.get()))
        return nullptr;
    if (state.snapshot && state.snapshotImage == image && state.snapshot->width == image->getWidth() &&
        state.snapshot->height == image->getHeight())
        return state.snapshot.get();
    releasePixelSnapshot(run);
    // This is the same scratch target that BGRA block calls get, so its former contents are lost.
    // The result only has to last until createImageBuffer has read it back.
    Media::RenderBuffer& straight = pixelBlockTarget(kFormatBGRA, image->getWidth(), image->getHeight());
    Resource::ResourceService::Get()->shaderSet->unpremultiplyAlpha.renderView(
        straight, image->shaderResourceView(), nullptr);
    state.snapshot = straight.createImageBuffer();
    // Holding the image, not just its address, keeps a later image from being allocated at the
    // same address and mistaken for this one.
    state.snapshotImage = image;
    return state.snapshot.get();
}

void releasePixelSnapshot(LuaInstance& run) {
    run.pixel.snapshot.reset();
    run.pixel.snapshotImage.reset();
    run.pixel.snapshotFrame = nullptr;
}

void releaseSnapshotOfList(LuaInstance& run, ShaderBufferList& list) {
    // At most one source is set, so the frame pointer counts only when no image is recorded. Both
    // null means there is no snapshot to release.
    const void* source = run.pixel.snapshotImage ? static_cast<const void*>(run.pixel.snapshotImage.get())
                                                 : static_cast<const void*>(run.pixel.snapshotFrame);
    if (source == nullptr)
        return;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].getWrappedBuffer() == source) {
            releasePixelSnapshot(run);
            return;
        }
}

// The match is exact: "RGBA" or an empty string gives 0, and only a missing name falls back to
// rgba.
uint32_t parsePixelFormat(LuaInstance& run, std::optional<std::string_view> name) {
    if (!name || *name == "rgba")
        return kFormatRGBA;
    if (*name == "bgra")
        return kFormatBGRA;
    System::Log::script(run.scriptName.c_str(), "invalid format type. name=%s", std::string(*name).c_str());
    return 0;
}

void objectImageReplaced(LuaInstance& run) {
    run.getObjectVariables();
    run.setObjectVariables();
    // Drops a snapshot of the frame as well, since both sources share the one slot; the next read
    // takes it again.
    releasePixelSnapshot(run);
}

namespace {
// The buffers the block functions keep in each drawing context.
struct PixelScratch {
    std::unique_ptr<Media::RenderBuffer> blocks[2]; // rgba, bgra
    std::unique_ptr<Media::ResourceBuffer> upload;
};
// Only the address matters, as a unique key into the context's scratch storage; the value is never
// read.
const char kPixelScratchKey = 0;

PixelScratch& pixelScratch() {
    // Taken by reference so that the object made below is stored in the context and found by the
    // next call. The cast back is sound because nothing else uses this key.
    auto& slot = Media::Direct3DService::Get()->contextScratch(&kPixelScratchKey);
    if (!slot)
        slot = std::make_shared<PixelScratch>();
    return *static_cast<PixelScratch*>(slot.get());
}
} // namespace

// The format must be one of the two block formats: any value but BGRA selects the first block,
// which keeps the format it was created with. The reference stays owned by the scratch, and a
// later call for the same format reuses the target, so finish with it before then.
Media::RenderBuffer& pixelBlockTarget(uint32_t format, uint32_t width, uint32_t height) {
    std::unique_ptr<Media::RenderBuffer>& block = pixelScratch().blocks[format == kFormatBGRA ? 1 : 0];
    if (!block)
        block = std::make_unique<Media::RenderBuffer>(format, Media::SampleDesc{1, 0});
    block->createTexture2D(width, height);
    return *block;
}

// Rows are read without padding at 4 bytes a pixel, so a width of 100 means 400 bytes a row. The
// texture is kept while format and size repeat; otherwise a new one is made from the pixels.
Media::ResourceBuffer& pixelUpload(uint32_t format, const void* pixels, uint32_t width, uint32_t height) {
    std::unique_ptr<Media::ResourceBuffer>& upload = pixelScratch().upload;
    if (!upload || !upload->texture() || upload->getFormat() != format || upload->getWidth() != width ||
        upload->getHeight() != height) {
        // If a later step throws, the slot is left empty or with an unfilled buffer, which the
        // test above rejects on the next call of nonzero size.
        upload.reset();
        upload = std::make_unique<Media::ResourceBuffer>(0u, 0u);
        upload->copyFromRGBA(format, pixels, width, height);
        return *upload;
    }
    // The texture is this context's alone: the upload needs no fence.
    if (uint32_t error = Media::uploadPixels(upload->texture(), *Media::findGpuFormat(format), 0, 0, width,
                                             height, pixels, width * 4))
        throw System::Exception::fromLibraryError("glTextureSubImage2D", "Plugin::Script::pixelUpload", error,
                                                  "upload failed");
    upload->noteWrite();
    return *upload;
}

} // namespace Plugin::Script
