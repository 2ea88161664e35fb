// Text object texts with no script runtime: snippet extraction, the expansion (every snippet fails and
// becomes empty), the display name and a measuring layout with the first byte's decoration, alignment
// and size. Snippets lie in order inside the text, hold no NUL and are found again in a fresh search of
// the rest; the display name is at most 100 characters (plus "...") without control characters.

#include "core/app/Singleton.h"
#include "core/log/Log.h"
#include "effect/input/TextInput.h"
#include "media/draw/Direct2DService.h"
#include "media/text/TextDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxText = 128;
constexpr std::ptrdiff_t kMaxTags = 16;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "text input check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    System::Singleton<Media::Direct2DService>::acquire();
    // Failing snippets warn once each: kept off the output.
    System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Texts of up to 128 bytes and 16 "<" (tags and snippets): every tag and snippet form fits, and
    // longer ones only slow the search.
    if (size < 2 || size > 1 + kMaxText || std::count(data + 1, data + size, '<') > kMaxTags)
        return 0;
    static Effect::TextInput* input = [] {
        auto* made = new Effect::TextInput();
        made->createResource();
        return made;
    }();
    const uint8_t options = data[0];
    input->text.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    input->decoration.value = options % 7;
    input->alignment.value = (options / 7) % 18;
    // Sizes at the item's limits too: 1000-point text crops at the image's largest side.
    input->size.setValue((options & 0x80) != 0 ? 1000 : 12, 0);

    const std::string& text = input->text.text;
    std::size_t last = 0;
    for (const auto& snippet : Effect::TextInput::findSnippets(text)) {
        check(snippet.begin >= last && snippet.end <= text.size(), "snippets in order inside the text");
        check(text.compare(snippet.begin, 2, "<?") == 0 && text.compare(snippet.end - 2, 2, "?>") == 0,
              "a snippet is <?...?>");
        check(std::string_view(text)
                      .substr(snippet.scriptBegin, snippet.scriptEnd - snippet.scriptBegin)
                      .find('\0') == std::string_view::npos,
              "a script holds no NUL");
        last = snippet.end;
    }
    const std::string expanded = input->expandText(nullptr);
    check(expanded.size() <= text.size(), "failed snippets only shorten the text");

    input->changed = true;
    const std::string name = input->getDisplayName();
    std::size_t characters = 0;
    for (char c : name) {
        check(static_cast<unsigned char>(c) >= 32, "no control character in the name");
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    check(characters <= 103 || name == text, "the name is short");

    Media::TextDraw draw(input->layoutInput(nullptr, expanded));
    draw.processText(nullptr);
    check(draw.blockWidth >= 0 && draw.blockHeight >= 0, "the block has a size");
    return 0;
}
