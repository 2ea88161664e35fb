// The list view's sort order on any bytes: three texts split from the input (UTF-8 or not) never
// crash the key, and the order is a total one over them: reflexive only for equal texts,
// antisymmetric and transitive.

#include "window/control/ListOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "list order check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Three texts separated by NUL bytes (missing ones are empty).
    std::string_view texts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = input.find('\0', start);
        texts[i] = input.substr(std::min(start, input.size()),
                                end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) {
            start = input.size();
            continue;
        }
        start = end + 1;
    }
    int order[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            order[i][j] = Control::compareListOrder(texts[i], texts[j]);
            check(order[i][j] >= -1 && order[i][j] <= 1, "the order is -1, 0 or 1");
            check((order[i][j] == 0) == (texts[i] == texts[j]), "only equal texts are equal");
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            check(order[i][j] == -order[j][i], "antisymmetric");
            for (int k = 0; k < 3; ++k)
                if (order[i][j] <= 0 && order[j][k] <= 0)
                    check(order[i][k] <= 0, "transitive");
        }
    return 0;
}
