// Typed slider texts: any text, with a calculator answering NaN, infinities, huge values or failing,
// gives a position inside the slider's range or leaves the value; the number row then stores it in
// its item, whose key stays inside the item's range.
// Input: the calculator's answer (1 byte), the range choice (1 byte), then the text (UTF-8) to the end.

#include "core/text/String.h"
#include "effect/item/EffectItemNumber.h"
#include "fuzz/FuzzInput.h"
#include "window/control/SliderInputControl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "slider text check failed: %s\n", what);
        std::abort();
    }
}

uint8_t answer = 0;

double calculate(const std::wstring& text) {
    switch (answer % 7) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return std::numeric_limits<double>::infinity();
    case 2:
        return -std::numeric_limits<double>::infinity();
    case 3:
        return 1e300;
    case 4:
        return -1e300;
    case 5:
        return static_cast<double>(text.size());
    default:
        throw std::runtime_error("no expression");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Control::setCalcFunction(&calculate);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    answer = input.number<uint8_t>();
    const uint8_t range = input.number<uint8_t>();
    const std::span<const uint8_t> rest = input.bytes(input.left());
    const std::wstring text =
        System::String::utf8ToWide(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));

    // The item's range and step as the number rows meet them: whole units, hundredths, the 32-bit edges.
    static const struct {
        double minimum, maximum, step;
    } ranges[] = {{-1000, 1000, 1}, {0, 100, 0.01}, {-2e7, 2e7, 0.01}, {-2147483647, 2147483647, 1}};
    const auto& chosen = ranges[range % 4];
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 0, chosen.minimum, chosen.maximum, chosen.step);
    const Control::SliderTextRange sliderRange{item.scale, item.minValue, item.maxValue, item.defaultValue,
                                               (range & 0x10) != 0};
    const std::optional<int32_t> position =
        Control::positionFromText(text, (range & 0x20) != 0 ? 1 : 0, sliderRange);
    if (!position)
        return 0;
    check(*position >= item.minValue && *position <= item.maxValue, "the position is inside the range");
    // The row hands the slider's value in units to the item.
    item.setValue(static_cast<double>(*position) / item.scale, 0);
    check(item.keyValues[0] >= item.minValue && item.keyValues[0] <= item.maxValue,
          "the key is inside the range");
    check(item.keyValues[0] == *position, "the key is the slider's position");
    return 0;
}
