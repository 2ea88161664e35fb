// The step text of the custom cursor moves, which comes from the settings file: any text of any length
// parses without overflow; a text outside the pattern gives no step; a frame step ("<digits>f") is the
// number itself; a step in seconds stays within 32 bits.
// Input: rate and scale (32-bit each), then the text to the end.

#include "edit/EditService.h"
#include "fuzz/FuzzInput.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const std::int32_t rate = input.number<std::int32_t>();
    const std::int32_t scale = input.number<std::int32_t>();
    const std::span<const uint8_t> rest = input.bytes(input.left());
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

    std::int64_t frames = 0;
    const bool parsed = Edit::EditService::parseCursorStep(text, rate, scale, frames);
    // Short texts only: the pattern's own engine recurses per character.
    if (text.size() < 64) {
        static const std::regex pattern("^([0-9]+)([.]?[0-9]+|f)?$");
        if (parsed && !std::regex_match(text, pattern))
            std::abort();
    }
    if (parsed && (frames > INT32_MAX || frames < -static_cast<std::int64_t>(INT32_MAX)))
        std::abort();
    if (parsed && !text.empty() && text.back() == 'f' && frames != std::strtoll(text.c_str(), nullptr, 10))
        std::abort();
    return 0;
}
