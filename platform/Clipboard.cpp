#include "platform/Clipboard.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "platform/MessageBox.h"

#include <SDL.h>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace System {
namespace {

enum class Content { Nothing, Text, EmptyText, Image };

// What this program placed last. The desktop clipboard calls an empty text "no text", so an empty
// text of ours is remembered here; the image exists only here.
struct Slot {
    Content content = Content::Nothing;
    std::vector<uint8_t> image;

    void place(Content what, std::vector<uint8_t> bitmap = {}) {
        content = what;
        image = std::move(bitmap);
    }
};

Slot& slot() {
    static Slot instance;
    return instance;
}

bool videoRunning() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void setDesktopText(const char* text, const char* place) {
    if (SDL_SetClipboardText(text) != 0)
        throw Exception::fromMessage(place, "SDL_SetClipboardText() failed.", SDL_GetError());
}

void showFailure(const std::exception& failure) {
    Log::error("Dialog::showException", "show exception dialog.\n%s", failure.what());
    Platform::showMessageBox(Application::exceptionCaption(), failure.what(), Platform::MessageIcon::Error);
}

} // namespace

bool Clipboard::getText(std::string& text) {
    if (!SDL_HasClipboardText()) {
        if (slot().content == Content::EmptyText && videoRunning()) {
            text.clear();
            return true;
        }
        return false;
    }
    char* copy = SDL_GetClipboardText();
    if (copy == nullptr) {
        Log::error("System::Clipboard::getText", "SDL_GetClipboardText() failed. %s", SDL_GetError());
        return false;
    }
    text = copy;
    SDL_free(copy);
    return true;
}

bool Clipboard::setText(const std::string& text) {
    try {
        setDesktopText(text.c_str(), "System::Clipboard::setText");
        slot().place(text.empty() ? Content::EmptyText : Content::Text);
        return true;
    } catch (const std::exception& failure) {
        showFailure(failure);
        return false;
    }
}

bool Clipboard::setImage(int32_t width, int32_t height, int32_t format, const RowWriter& writeRows) {
    constexpr const char* kPlace = "System::Clipboard::setImage";
    try {
        BitmapInfoHeader header;
        header.width = width;
        header.height = height;
        header.bitCount = format == kFormatB8G8R8A8 ? 32 : 24;
        uint64_t imageSize = 0;
        if (width >= 0 && height >= 0)
            imageSize = BitmapInfoHeader::rowBytes(static_cast<uint32_t>(width), header.bitCount) *
                        static_cast<uint64_t>(height);
        if (width < 0 || height < 0 || imageSize > std::numeric_limits<uint32_t>::max())
            throw Exception::fromMessageFormat(kPlace, "invalid image size.", "%d x %d", width, height);
        header.sizeImage = static_cast<uint32_t>(imageSize);

        std::vector<uint8_t> bitmap;
        try {
            bitmap.assign(sizeof header + imageSize, 0);
        } catch (const std::bad_alloc&) {
            throw Exception::fromErrorCode(kPlace, 14);
        }
        std::memcpy(bitmap.data(), &header, sizeof header);
        writeRows(header, bitmap.data() + sizeof header);

        if (videoRunning())
            setDesktopText("", kPlace);
        slot().place(Content::Image, std::move(bitmap));
        return true;
    } catch (const std::exception& failure) {
        showFailure(failure);
        return false;
    }
}

bool Clipboard::getImage(std::vector<uint8_t>& bitmap) {
    Slot& current = slot();
    if (current.content != Content::Image)
        return false;
    // Text copied since, by any program, took the image's place.
    if (SDL_HasClipboardText()) {
        current.place(Content::Nothing);
        return false;
    }
    bitmap = current.image;
    return true;
}

void Clipboard::clear() {
    if (videoRunning() && SDL_SetClipboardText("") != 0)
        Log::warn("System::Clipboard::clear", "SDL_SetClipboardText() failed. %s", SDL_GetError());
    slot().place(Content::Nothing);
}

} // namespace System
