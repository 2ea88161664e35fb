#pragma once

// The GPU buffers scripts name: "object" (the object image), "tempbuffer" and "cache:" names (the
// frame render's resource cache), "framebuffer" (the frame being composed), "random" (the shared
// permutation noise, in shader resource lists only). Lookups for reading, for writing at a size and
// for shader lists give adapters (Media::ShaderBufferInstance) that live for one script function call
// in fixed slots on the caller's stack. Names that do not resolve are logged, not raised.
//
// Also the pixel snapshot that getpixel reads (straight colour, B8G8R8A8) and the pixel format names
// of the block functions.
//
// Threads: the thread of the script run, under the script lock.

#include "media/gpu/ShaderBufferInstance.h"
#include "script/LuaCall.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace Media {
class ImageBuffer;
}

namespace Render {
class ResourceCache;
}

namespace Plugin::Script {

inline constexpr uint32_t kMaxBufferSide = 16384;
inline constexpr uint32_t kFormatRGBA = 28;
inline constexpr uint32_t kFormatBGRA = 87;

// One adapter held in place.
class BufferSlot {
public:
    BufferSlot() = default;
    BufferSlot(const BufferSlot&) = delete;
    BufferSlot& operator=(const BufferSlot&) = delete;

    template <class T, class... Args> T& emplace(Args&&... args) {
        return value_.emplace<T>(std::forward<Args>(args)...);
    }
    explicit operator bool() const { return value_.index() != 0; }
    Media::ShaderBufferInstance* get() {
        if (auto* resource = std::get_if<Media::ShaderResourceBuffer>(&value_))
            return resource;
        return std::get_if<Media::ShaderRenderBuffer>(&value_);
    }
    Media::ShaderBufferInstance* operator->() { return get(); }
    // The wrapped buffers of either kind, or null.
    Media::ResourceBuffer* resource() {
        auto* adapter = std::get_if<Media::ShaderResourceBuffer>(&value_);
        return adapter != nullptr ? &adapter->buffer() : nullptr;
    }
    Media::RenderBuffer* render() {
        auto* adapter = std::get_if<Media::ShaderRenderBuffer>(&value_);
        return adapter != nullptr ? &adapter->buffer() : nullptr;
    }

private:
    std::variant<std::monostate, Media::ShaderResourceBuffer, Media::ShaderRenderBuffer> value_;
};

// Adapters of a shader's targets or resources, in list order. More names than any stage has slots
// raise "slot out of range.".
class ShaderBufferList {
public:
    static constexpr std::size_t kCapacity = 32;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    BufferSlot& append();
    Media::ShaderBufferInstance& operator[](std::size_t index) { return *slots_[index].get(); }

private:
    std::array<BufferSlot, kCapacity> slots_;
    std::size_t count_ = 0;
};

// The named buffer for reading into `slot`; false (logged) when it does not resolve.
bool isCacheName(std::string_view name);
// The frame render's cache, or null outside a worker's render.
Render::ResourceCache* cacheOf(LuaInstance& run);

bool openSourceBuffer(LuaInstance& run, std::optional<std::string_view> name, BufferSlot& slot);
// Makes the object image safe to write in place: a copy when others hold it too (a picture the image
// cache shows elsewhere) or when it is an 8-bit upload, which cannot be drawn into. False without one.
bool writableObjectImage(LuaInstance& run);
// A buffer of exactly width x height under the name for writing ("object" resized, cache entries made
// or replaced, "framebuffer" of the frame's size only); false (logged) when it does not resolve.
// Sides outside 1 ... 16384 give false without a log line.
bool openTargetBuffer(LuaInstance& run, std::optional<std::string_view> name, uint32_t width, uint32_t height,
                      BufferSlot& slot);
// Appends the named buffer to a shader list, or logs and appends nothing. "random" is a resource
// only: shaders never write the shared noise.
void appendShaderBuffer(LuaInstance& run, ShaderBufferList& list, std::string_view name, bool target);
// Raises the Lua argument error of a list argument (a name, or a table of names) while no C++ object is
// alive; nil passes.
void checkShaderBufferList(const Call& c, int index);
// The list from a checked argument (nil: empty).
void readShaderBufferList(const Call& c, int index, ShaderBufferList& list, bool target);

// The snapshot of the object image or the frame, taken once per source and size; null when the buffer
// is absent or empty.
const Media::ImageBuffer* getPixelSnapshot(LuaInstance& run, bool fromFrame);
void releasePixelSnapshot(LuaInstance& run);
// Releases the snapshot when an adapter of the list wraps its source.
void releaseSnapshotOfList(LuaInstance& run, ShaderBufferList& list);

// 28 for no name or "rgba", 87 for "bgra", else 0 with "invalid format type. name=%s" logged.
uint32_t parsePixelFormat(LuaInstance& run, std::optional<std::string_view> name);

// The buffers the block functions keep in the calling thread's drawing context: a render target of a
// 4-byte format (28 or 87) at that size, and a texture holding the uploaded pixels.
Media::RenderBuffer& pixelBlockTarget(uint32_t format, uint32_t width, uint32_t height);
Media::ResourceBuffer& pixelUpload(uint32_t format, const void* pixels, uint32_t width, uint32_t height);

// The row of the shared sampler list a script names ("clip", "clamp", "loop", "mirror", "dot"); raises
// "invalid shader sampler type" for any other name.
std::size_t samplerIndex(std::string_view name);

// Brings the obj variables up to date after the object image was replaced and drops the snapshot.
void objectImageReplaced(LuaInstance& run);

} // namespace Plugin::Script
