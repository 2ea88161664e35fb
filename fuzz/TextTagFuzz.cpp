// Tagged text: the tag scanner at every offset and a measuring pass plus a timed pass of the
// layout never fail unsafely, whatever bytes, tags and numbers the text holds. The scanner, which
// shares its look-ahead between scans from increasing offsets, finds what a fresh scanner finds at
// that offset; a tag starts with "<" and its kind, ends with ">", and its parts lie inside it in order.
// Two layouts of the same text, each measured and then timed, come out the same.

#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/text/TextDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxText = 128;
constexpr std::ptrdiff_t kMaxTags = 16;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "tagged text check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The text resolves its fonts through the font table, listed once per process.
    System::Singleton<Media::Direct2DService>::acquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Texts of up to 128 bytes and 16 "<": each input is laid out four times at a few microseconds a
    // byte, and every tag with all its parts fits, so longer ones would only slow the search down.
    if (size < 2 || size > 1 + kMaxText || std::count(data + 1, data + size, '<') > kMaxTags)
        return 0;
    // The first byte picks the options; the rest is the text.
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Media::TextTagScanner scanner(text);
    std::size_t opened = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::optional<Media::TextTag> tag = scanner.scan(i);
        if (text[i] != '<') {
            check(!tag, "a tag starts with <");
            continue;
        }
        // A fresh scan costs up to the text's length: every "<" of a short text, a sample of a long one.
        if (text.size() <= 2048 || opened++ % 16 == 0) {
            const std::optional<Media::TextTag> fresh = Media::TextTagScanner(text).scan(i);
            check(fresh.has_value() == tag.has_value(), "fresh scanner finds the same tag");
            if (tag) {
                check(fresh->kind == tag->kind && fresh->end == tag->end, "fresh scanner's tag");
                for (std::size_t p = 0; p < tag->parts.size(); ++p)
                    check(fresh->parts[p] == tag->parts[p], "fresh scanner's parts");
            }
        }
        if (!tag)
            continue;
        check(tag->end > i + 2 && tag->end <= text.size() && text[tag->end - 1] == '>', "tag bounds");
        check(text[i + 1] == static_cast<char>(tag->kind), "tag kind");
        const char* from = text.data() + i + 2;
        for (const auto& part : tag->parts) {
            if (!part)
                continue;
            check(part->data() >= from && part->data() + part->size() < text.data() + tag->end,
                  "part inside");
            from = part->data() + part->size();
        }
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
    // Measuring and timed passes of two layouts of one text agree: nothing outside the layout steers it.
    // (A layout's later timed passes may widen its block, so only first passes are compared.)
    Media::TextDraw draw(input);
    draw.processText(nullptr);
    draw.processText(nullptr);
    Media::TextDraw again(input);
    again.processText(nullptr);
    again.processText(nullptr);
    check(draw.blockWidth == again.blockWidth && draw.blockHeight == again.blockHeight, "same block");
    check(draw.lines.size() == again.lines.size() && draw.characters.size() == again.characters.size() &&
              draw.characterIndex == again.characterIndex && draw.elapsed == again.elapsed,
          "same lines and characters");
    return 0;
}
