// SVG documents from any bytes: opening either fails with an exception or gives a document that
// recolours, resizes, serialises and draws without touching memory it should not. A monochrome
// document stays monochrome after recolouring, with the new colour.
//
// Input: the file's bytes.

#include "media/draw/SvgDocument.h"

#include "FuzzScratch.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "SVG check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/figure.svg";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Media::SvgDocument::canLoadFile(path);
    try {
        Media::SvgDocument document(path);
        if (document.monochrome()) {
            Media::SvgDocument::setColor(document.root(), {0.2f, 0.4f, 0.6f, 1.0f});
            std::optional<Media::Color::RGBA> recorded;
            check(Media::SvgDocument::checkMonochrome(document.root(), recorded), "still monochrome");
            // (A root whose style fill is no colour hides the white fill: then nothing is recorded.)
            check(!recorded ||
                      (std::lround(recorded->g * 255) == 102 && std::lround(recorded->b * 255) == 153),
                  "recoloured");
        }
        if (document.hasSize())
            document.setSize(16, 12);
        document.serialize();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 12);
        cairo_t* context = cairo_create(surface);
        try {
            document.draw(context, 16, 12);
        } catch (const std::exception&) {
        }
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    } catch (const std::exception&) {
    }
    return 0;
}
