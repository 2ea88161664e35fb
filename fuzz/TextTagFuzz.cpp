// Tagged text: the tag scanner at every offset and a measuring pass plus a second, timed pass of the
// layout never fail unsafely, whatever bytes, tags and numbers the text holds.

#include "core/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/text/TextDraw.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The text resolves its fonts through the font table, listed once per process.
    System::Singleton<Media::Direct2DService>::acquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the options; the rest is the text.
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Media::TextTagScanner scanner(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto tag = scanner.scan(i);
        if (tag && (tag->end <= i || tag->end > text.size()))
            __builtin_trap();
    }

    Media::TextDraw::Input input;
    input.text = text;
    input.font = (options & 1) ? "Noto Sans CJK JP" : "DejaVu Sans";
    input.size = (options & 2) ? 40.0f : 12.0f;
    input.vertical = (options & 4) != 0;
    input.outlineRatio = (options & 8) ? 0.1f : 0.0f;
    input.shadowFactor = (options & 16) ? 0.5f : 0.0f;
    input.speed = (options & 32) ? 10.0 : 0.0;
    input.time = (options & 64) ? 0.5 : 100.0;
    input.alignment = (options & 128) ? 0.5f : 0.0f;
    Media::TextDraw draw(input);
    draw.processText(nullptr);
    draw.processText(nullptr);
    return 0;
}
