// The section gauge's maps over any object: frames, mid-points, bar sizes and mouse x from a crafted
// project or a huge window. Every frame→pixel result lies on the bar; a pixel on the bar maps inside the
// object (the end point's frame counting as end + 1); every hit is a point of the object; evenly spaced
// mid-points stay inside it; nothing overflows.
// Input: start, length, bar width, bar margin (32-bit each), then mouse x values (32-bit) and mid-point
// offsets (32-bit) alternating to the end.

#include "component/setting/SettingHeader.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const int32_t start = std::max(input.number<int32_t>(), 0);
    const int64_t room = int64_t{INT32_MAX} - start;
    const auto length = static_cast<int32_t>(std::clamp<int64_t>(input.number<uint32_t>(), 1, std::min<int64_t>(room + 1, INT32_MAX)));
    Control::GaugeMap map;
    map.startFrame = start;
    map.frameCount = length;
    map.barWidth = std::clamp(input.number<int32_t>(), 0, 1 << 20);
    map.barMargin = std::clamp(input.number<int32_t>(), 0, 1 << 16);

    Edit::Object object(nullptr);
    object.start = start;
    object.end = static_cast<int32_t>(int64_t{start} + length - 1);
    std::vector<int32_t> xs;
    while (input.left() >= 8 && xs.size() < 256) {
        xs.push_back(input.number<int32_t>());
        const int32_t offset = input.number<int32_t>();
        // Mid-points strictly inside, ascending, as a loaded project keeps them.
        if (offset > 0 && offset < length &&
            (object.boundaries.empty() || offset > object.boundaries.back()))
            object.boundaries.push_back(offset);
    }
    const int32_t points = static_cast<int32_t>(object.boundaries.size()) + 2;
    for (const int32_t x : xs) {
        const int64_t offset = map.frameOffset(x);
        if (x >= map.barMargin && x < int64_t{map.barMargin} + map.barWidth && (offset < 0 || offset > length))
            std::abort();
        const int32_t hit = Control::hitTestGaugePoint(object, map, x);
        if (hit < -1 || hit >= points)
            std::abort();
        const int64_t frame = int64_t{start} + (int64_t{x} % length + length) % length;
        if (const auto px = map.frameToX(frame); !px || *px < 0 || *px >= std::max(map.barWidth, 1))
            std::abort();
    }
    const auto count = static_cast<int64_t>(object.boundaries.size());
    for (int64_t i = 0; i < count; ++i) {
        const int32_t spaced = Edit::EditCommand::evenSectionOffset(i, count, length);
        if (spaced < 0 || spaced >= length)
            std::abort();
    }
    return 0;
}
