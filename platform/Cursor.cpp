/*
 * Creates mouse cursors on demand and keeps each in one map, so a repeated request gets the same
 * handle back. The two load functions look in the map first, then ask SDL for a system cursor or
 * decode a picture, and store the result. A failed creation stores nothing, so the next request
 * tries again. Showing a cursor records the handle before it touches SDL, which lets a driver
 * without cursors still report what would be seen. Clearing invalidates the handles given out
 * before it.
 */
#include "platform/Cursor.h"

#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"
#include "platform/Video.h"

#include <SDL.h>

#include <cstring>
#include <map>

namespace Platform {
namespace {

struct ProgramCursor {
    int32_t id;
    int hotX;
    int hotY;
};

// Only ids listed here can be loaded as program cursors. The hot spot 15, 15 counts from the
// picture's top left pixel, so it lies next to the middle of a 32 x 32 picture.
constexpr ProgramCursor kProgramCursors[] = {
    {129, 15, 15}, {130, 15, 15}, {143, 15, 15}, {32652, 15, 15}, {32653, 15, 15},
};

struct Loaded {
    SDL_Cursor* cursor = nullptr; // null on drivers without cursors
    int32_t key = 0;
};

// By key: system cursors as negative numbers, program cursors by id. Node addresses stay put, so a
// record's address is the handle.
std::map<int32_t, Loaded>& loaded() {
    static std::map<int32_t, Loaded> map;
    return map;
}

CursorHandle shown = nullptr;
// True only after show has switched SDL's pointer off, so that it is switched on again once and
// not at every change of cursor.
bool hidden = false;

// An empty driver name counts as having no cursors, like the two named drivers.
bool hasCursors() {
    const char* driver = Video::driverName();
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 && driver[0] != '\0';
}

SDL_SystemCursor sdlCursor(SystemCursor cursor) {
    switch (cursor) {
    case SystemCursor::Arrow:
        return SDL_SYSTEM_CURSOR_ARROW;
    case SystemCursor::SizeWE:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case SystemCursor::SizeNS:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case SystemCursor::SizeAll:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case SystemCursor::Hand:
        return SDL_SYSTEM_CURSOR_HAND;
    case SystemCursor::IBeam:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case SystemCursor::No:
        return SDL_SYSTEM_CURSOR_NO;
    case SystemCursor::Wait:
        return SDL_SYSTEM_CURSOR_WAIT;
    case SystemCursor::AppStarting:
        return SDL_SYSTEM_CURSOR_WAITARROW;
    }
    // Reached only by a value outside the enumeration.
    return SDL_SYSTEM_CURSOR_ARROW;
}

// The surface borrows the decoded pixels instead of copying them, so `image` has to outlive it.
// SDL builds the cursor from its own copy, which is why both may go once the cursor exists.
SDL_Cursor* makeProgramCursor(const ProgramCursor& entry) {
    std::span<const uint8_t> png = Media::findPngResource(entry.id);
    if (png.empty())
        return nullptr;
    std::shared_ptr<Media::ImageBuffer> image;
    try {
        image = Media::ImageService::loadFromMemory(png.data(), png.size(), "Platform::CursorSet::loadProgram");
    } catch (const std::exception&) {
        return nullptr;
    }
    // Straight RGBA bytes in memory order.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height), 32,
        static_cast<int>(image->pitch), SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr)
        return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, entry.hotX, entry.hotY);
    SDL_FreeSurface(surface);
    return cursor;
}

// Both callers look the key up first; storing over an existing record would lose its cursor
// without freeing it.
CursorHandle remember(int32_t key, SDL_Cursor* cursor) {
    Loaded& record = loaded()[key];
    record.cursor = cursor;
    record.key = key;
    return &record;
}

} // namespace

CursorHandle CursorSet::loadSystem(SystemCursor cursor) {
    // Arrow (0) becomes -1 and AppStarting (8) becomes -9, which keeps system keys clear of the
    // positive picture ids.
    const int32_t key = -1 - static_cast<int32_t>(cursor);
    if (auto found = loaded().find(key); found != loaded().end())
        return &found->second;
    if (!hasCursors())
        return remember(key, nullptr);
    SDL_Cursor* made = SDL_CreateSystemCursor(sdlCursor(cursor));
    return made != nullptr ? remember(key, made) : nullptr;
}

CursorHandle CursorSet::loadProgram(int32_t id) {
    if (auto found = loaded().find(id); found != loaded().end())
        return &found->second;
    for (const ProgramCursor& entry : kProgramCursors) {
        if (entry.id != id)
            continue;
        // The picture is looked up but not decoded here, so an id without a picture gives null on
        // these drivers too.
        if (!hasCursors())
            return Media::findPngResource(id).empty() ? nullptr : remember(id, nullptr);
        SDL_Cursor* made = makeProgramCursor(entry);
        return made != nullptr ? remember(id, made) : nullptr;
    }
    return nullptr;
}

void CursorSet::show(CursorHandle cursor) {
    shown = cursor;
    if (!hasCursors())
        return;
    if (cursor == nullptr) {
        SDL_ShowCursor(SDL_DISABLE);
        hidden = true;
        return;
    }
    // A record without a cursor leaves SDL's current one in place.
    if (SDL_Cursor* made = static_cast<const Loaded*>(cursor)->cursor)
        SDL_SetCursor(made);
    if (hidden) {
        SDL_ShowCursor(SDL_ENABLE);
        hidden = false;
    }
}

CursorHandle CursorSet::shownCursor() {
    return shown;
}

void CursorSet::clear() {
    // Once video is down SDL has freed every cursor itself.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        for (auto& [key, record] : loaded())
            if (record.cursor != nullptr)
                SDL_FreeCursor(record.cursor);
    // This destroys the records that handles point to, so `shown` must be reset along with them.
    loaded().clear();
    shown = nullptr;
    hidden = false;
}

} // namespace Platform
