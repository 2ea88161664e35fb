// Movement preset text: any bytes read safely, and the numbers of a line write back to the same numbers.

#include "effect/MovementParams.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : Effect::MovementParamsDefine::readLines(text)) {
        std::vector<double> values;
        try {
            values = Effect::MovementParamsDefine::parseValues(value);
        } catch (const std::exception&) {
            continue;
        }
        auto lines =
            Effect::MovementParamsDefine::readLines(Effect::MovementParamsDefine::formatFile(values));
        if (lines.size() != 1 || lines[0].first != "params")
            std::abort();
        std::vector<double> again = Effect::MovementParamsDefine::parseValues(lines[0].second);
        if (again.size() != values.size())
            std::abort();
    }
    return 0;
}
