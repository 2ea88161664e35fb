// Movement preset text: any bytes read safely, and the numbers of every line that parses write and read
// back as the same numbers: each within the half unit of the sixth decimal that the file form keeps,
// and the written form reads back to itself exactly.

#include "effect/movement/MovementParams.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "movement params check failed: %s\n", what);
        std::abort();
    }
}

bool sameNumber(double written, double read) {
    if (std::isnan(written) || std::isnan(read))
        return std::isnan(written) && std::isnan(read);
    if (std::isinf(written) || std::isinf(read))
        return written == read;
    return std::fabs(written - read) <= 0.5e-6 + std::fabs(written) * 1e-15;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Effect::MovementParamsDefine;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : MovementParamsDefine::readLines(text)) {
        std::vector<double> values;
        try {
            values = MovementParamsDefine::parseValues(value);
        } catch (const std::exception&) {
            continue;
        }
        const std::string written = MovementParamsDefine::formatFile(values);
        auto lines = MovementParamsDefine::readLines(written);
        check(lines.size() == 1 && lines[0].first == "params", "one params line");
        std::vector<double> again = MovementParamsDefine::parseValues(lines[0].second);
        check(again.size() == values.size(), "as many numbers");
        for (std::size_t i = 0; i < values.size(); ++i)
            check(sameNumber(values[i], again[i]), "the same number");
        check(MovementParamsDefine::formatFile(again) == written, "the written form reads back to itself");
    }
    return 0;
}
