#pragma once

// The clipboard. Text travels through the desktop clipboard (SDL video must be up for it). setImage
// keeps the device-independent bitmap in a process-wide slot and getImage hands it to the paste side;
// on x11 the image is also served on the desktop's CLIPBOARD selection (platform/X11Clipboard.h) as
// "image/png" and "image/bmp" for other programs, elsewhere it stays inside the program. Placing one
// kind empties the other, as on a clipboard holding one content at a time.
//
// Failures: reading logs and answers false; writing shows the exception box (logged at ERROR under
// "Dialog::showException") and answers false. Nothing throws.
// Main thread only.

#include "core/BitmapInfoHeader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace System {

class Clipboard {
public:
    Clipboard() = delete;

    // The pixel format number of 8-bit BGRA with alpha; its images are stored with 32 bits per pixel,
    // every other format with 24.
    static constexpr int32_t kFormatB8G8R8A8 = 87;

    // Writes header.height rows of header.width pixels at header.bitCount, bottom row first, each row
    // BitmapInfoHeader::rowBytes long (padding bytes arrive zeroed), into `bits` (header.sizeImage bytes).
    using RowWriter = std::function<void(const BitmapInfoHeader& header, uint8_t* bits)>;

    // UTF-8 text on the clipboard; false when there is none (nothing is logged then) or it cannot be read.
    static bool getText(std::string& text);
    // Replaces the clipboard content by `text`; the empty text is a text too.
    static bool setText(const std::string& text);

    // Replaces the clipboard content by a bitmap of the given size and pixel format whose rows
    // `writeRows` fills. The image buffer calls it with its own DIB conversion.
    static bool setImage(int32_t width, int32_t height, int32_t format, const RowWriter& writeRows);
    // The bitmap placed by setImage: the 40-byte header followed by the rows. False when the clipboard
    // holds no image of ours (nothing placed, or text placed since, by this program or another).
    static bool getImage(std::vector<uint8_t>& bitmap);

    // Empties the clipboard, text and image.
    static void clear();
};

} // namespace System
