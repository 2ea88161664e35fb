/*
 * Keeps one clipboard entry for the program and shares it with the desktop. Text travels through
 * SDL, while an image stays in a process-wide slot as a DIB and is also offered as PNG and BMP
 * through the X11 clipboard where there is one. The setters change the desktop first and record
 * the result in the slot last; the getters compare the slot with the desktop's present state to
 * learn whether a newer copy has replaced it. The slot has no lock, so calls must not overlap.
 */
#include "platform/Clipboard.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/image/ImageService.h"
#include "platform/MessageBox.h"
#include "platform/X11Clipboard.h"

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
    // For text only the kind is kept here; the characters are read back from SDL.
    Content content = Content::Nothing;
    std::vector<uint8_t> image;
    bool onDesktop = false; // the image is served on the desktop's CLIPBOARD

    // Replaces all three fields together, so placing text or nothing also drops the old image's
    // bytes.
    void place(Content what, std::vector<uint8_t> bitmap = {}, bool desktop = false) {
        content = what;
        image = std::move(bitmap);
        onDesktop = desktop;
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

// The DIB as the desktop reads images: a PNG (alpha kept at 32 bits) and a BMP file.
void offerToDesktop(const std::vector<uint8_t>& dib) {
    // With no X11 clipboard nothing is offered, and setImage falls back to keeping the image
    // inside.
    Platform::X11Clipboard* desktop = Platform::X11Clipboard::Get();
    if (desktop == nullptr)
        return;
    BitmapInfoHeader header;
    std::memcpy(&header, dib.data(), sizeof header);
    // An empty image has no pixels to encode. Releasing keeps an earlier image from being served
    // in its place.
    if (header.width <= 0 || header.height <= 0) {
        desktop->release();
        return;
    }
    const auto width = static_cast<uint32_t>(header.width);
    const auto height = static_cast<uint32_t>(header.height);
    const std::size_t stride = BitmapInfoHeader::rowBytes(width, header.bitCount);
    // 3 or 4. With 3, the copy below leaves each fourth byte at its preset 255.
    const std::size_t bytesPerPixel = header.bitCount / 8;
    // Top-down 4-byte pixels for the encoder.
    std::vector<uint8_t> pixels(std::size_t{width} * height * 4, 255);
    for (uint32_t y = 0; y < height; ++y) {
        // DIB rows are stored bottom row first: with height 3, y = 0 reads stored row 2 and y = 2
        // reads row 0.
        const uint8_t* in = dib.data() + sizeof header + stride * (height - 1 - y);
        uint8_t* out = pixels.data() + std::size_t{width} * 4 * y;
        for (uint32_t x = 0; x < width; ++x, in += bytesPerPixel, out += 4)
            std::memcpy(out, in, bytesPerPixel);
    }
    const bool alpha = header.bitCount == 32;
    std::vector<uint8_t> png = Media::ImageService::encodeToMemory(
        pixels.data(), width, height, width * 4,
        alpha ? Media::ImageSourceFormat::Bgra32 : Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Png);
    pixels = {};
    // The BMP file: "BM", its size, two reserved words, where the rows begin; then the DIB.
    std::vector<uint8_t> bmp(14 + dib.size());
    // A 2 x 2 image at 32 bits has 16 pixel bytes; with the 40-byte header the file size is 70 and
    // the rows begin at 54.
    const uint32_t fileSize = static_cast<uint32_t>(bmp.size());
    const uint32_t offset = 14 + sizeof header;
    bmp[0] = 'B';
    bmp[1] = 'M';
    std::memcpy(bmp.data() + 2, &fileSize, 4);
    std::memcpy(bmp.data() + 10, &offset, 4);
    std::memcpy(bmp.data() + 14, dib.data(), dib.size());
    if (!desktop->offer(std::move(png), std::move(bmp)))
        Log::warn("System::Clipboard::setImage", "the desktop clipboard was not given; the image stays inside.");
}

// The desktop's CLIPBOARD holds our image: asking SDL for text then would wait on ourselves.
bool desktopHoldsOurImage() {
    Platform::X11Clipboard* desktop = Platform::X11Clipboard::Get();
    return desktop != nullptr && desktop->ownsSelection();
}

void showFailure(const std::exception& failure) {
    Log::error("Dialog::showException", "show exception dialog.\n%s", failure.what());
    Platform::showMessageBox(Application::exceptionCaption(), failure.what(), Platform::MessageIcon::Error);
}

} // namespace

bool Clipboard::getText(std::string& text) {
    // If another program has since taken the selection, this test fails and its text is read
    // below.
    if (slot().onDesktop && desktopHoldsOurImage())
        return false;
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
    // SDL allocated the string, so it is freed with SDL's own function once copied.
    SDL_free(copy);
    return true;
}

bool Clipboard::setText(const std::string& text) {
    try {
        if (slot().onDesktop)
            if (Platform::X11Clipboard* desktop = Platform::X11Clipboard::Get())
                desktop->release();
        setDesktopText(text.c_str(), "System::Clipboard::setText");
        // Reached only when SDL took the text; a throw above leaves the slot as it was.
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
        // Negative sizes skip the product, as the casts would turn them into huge values. 40000 x
        // 40000 at 32 bits gives 6.4 billion bytes, which 64 bits hold and the limit below
        // rejects.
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
        // The callback must write the bottom row first. Bytes it leaves alone stay zero, and if it
        // throws, slot and desktop are still untouched.
        writeRows(header, bitmap.data() + sizeof header);

        // Served as an image where the desktop allows; else the empty text stands for "no text".
        bool served = false;
        // A failed encoding or offer does not fail the call; served stays false.
        try {
            offerToDesktop(bitmap);
            served = desktopHoldsOurImage();
        } catch (const std::exception& failure) {
            Log::warn(kPlace, "the image stays inside the program. %s", failure.what());
        }
        // getImage relies on this emptying: text found later means a newer copy.
        if (!served && videoRunning())
            setDesktopText("", kPlace);
        slot().place(Content::Image, std::move(bitmap), served);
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
    // Anything copied since, by any program, took the image's place.
    if (current.onDesktop ? !desktopHoldsOurImage() : SDL_HasClipboardText()) {
        // A served image is outdated once the selection is lost, an inside one once the desktop
        // has text. Forgetting it also frees its memory.
        current.place(Content::Nothing);
        return false;
    }
    // Copied, not moved, so the same image can be pasted again.
    bitmap = current.image;
    return true;
}

void Clipboard::clear() {
    if (slot().onDesktop)
        if (Platform::X11Clipboard* desktop = Platform::X11Clipboard::Get())
            desktop->release();
    // A failure here is only logged, and the slot is emptied regardless.
    if (videoRunning() && SDL_SetClipboardText("") != 0)
        Log::warn("System::Clipboard::clear", "SDL_SetClipboardText() failed. %s", SDL_GetError());
    slot().place(Content::Nothing);
}

} // namespace System
