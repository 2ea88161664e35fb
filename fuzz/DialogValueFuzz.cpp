// The dialog rows' submit rules on any text: none crashes or reads out of bounds, an accepted text
// keeps a value inside the row's range, a refusal always names a hint, and a colour or number the
// rows show reads back to itself. The first byte picks the range.

#include "dialog/frame/DialogValue.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "dialog value check failed: %s\n", what);
        std::abort();
    }
}

void checkHint(const Dialog::Refusal& refusal) {
    if (refusal)
        check(!refusal->label.empty(), "a refusal names its hint");
}

constexpr int kIntRanges[][2] = {{0, 100}, {-5, 5}, {INT_MIN, INT_MAX}, {1, 1}};
constexpr double kNumberRanges[][2] = {{0, 100}, {-1e300, 1e300}, {-HUGE_VAL, HUGE_VAL}, {0.5, 0.5}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t range = data[0] % 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    int integer = 0;
    const int minimum = kIntRanges[range][0], maximum = kIntRanges[range][1];
    const Dialog::Refusal integerRefusal = Dialog::integerRule(text, integer, minimum, maximum);
    checkHint(integerRefusal);
    if (!integerRefusal)
        check(integer >= minimum && integer <= maximum, "an accepted integer lies in its range");

    double number = 0;
    const double low = kNumberRanges[range][0], high = kNumberRanges[range][1];
    const Dialog::Refusal numberRefusal = Dialog::numberRule(text, number, low, high);
    checkHint(numberRefusal);
    if (!numberRefusal) {
        check(number >= low && number <= high, "an accepted number lies in its range");
        if (std::isfinite(number)) {
            double again = 0;
            const std::string shown = Dialog::formatNumberText(number);
            // The shown text is "%f": it reads back within its six decimals.
            check(!Dialog::numberRule(shown, again, -HUGE_VAL, HUGE_VAL), "a shown number reads back");
            check(std::fabs(again - number) <= 5e-7 * (1 + std::fabs(number)),
                  "a shown number keeps its value");
        }
    }

    checkHint(Dialog::nameRule(text));
    checkHint(Dialog::folderLabelRule(text));
    checkHint(Dialog::moveFrameRule(text));
    checkHint(Dialog::textRule(text, range % 2 == 0));

    Dialog::DialogColor color{0.25f, 0.5f, 0.75f, 1.0f};
    const Dialog::Refusal colorRefusal = Dialog::colorRule(text, color);
    checkHint(colorRefusal);
    const std::string shown = Dialog::formatColor(color);
    Dialog::DialogColor again;
    check(!Dialog::colorRule(shown, again), "a shown colour reads back");
    check(Dialog::formatColor(again) == shown, "a shown colour keeps its text");

    Dialog::firstCodePoints(text, range * 20);
    return 0;
}
