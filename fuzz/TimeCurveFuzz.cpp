// Time curves from crafted projects: any list of doubles, NaN and infinities included, goes through the
// editor's point list, drags with random offsets and Shift, added and deleted points and the drawn
// samples, and through the item's evaluation. After every drag the points keep x ordered within 0..1;
// every sample is finite.
// Input: a count byte and that many doubles (the list), then per step: an operation byte, an index
// byte and two 32-bit offsets, to the end.

#include "component/setting/TimeCurve.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace Component::TimeCurve;

void check(const Points& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!(points[i].x >= 0.0 && points[i].x <= 1.0))
            std::abort();
        if (i > 0 && points[i].x < points[i - 1].x)
            std::abort();
    }
    for (int j = 0; j <= 64; ++j)
        if (!std::isfinite(progressAt(points, j / 64.0)))
            std::abort();
}

// The time-control movement's evaluation of the same list.
class CurveMovement final : public Effect::MovementBase {
public:
    CurveMovement() : MovementBase("curve") { timeControl = true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const std::size_t count = input.number<uint8_t>();
    std::vector<double> list;
    for (std::size_t i = 0; i < count && input.left() >= sizeof(double); ++i)
        list.push_back(input.number<double>());

    Points points;
    loadPoints(list, points);
    check(points);
    std::vector<double> params;
    while (input.left() >= 10) {
        const uint8_t op = input.number<uint8_t>();
        const std::size_t index = points.empty() ? 0 : input.number<uint8_t>() % points.size();
        const double a = input.number<int32_t>() / 16.0, b = input.number<int32_t>() / 16.0;
        switch (op % 4) {
        case 0:
        case 1:
            drag(points, index, static_cast<Part>(1 + op / 4 % 4), points[index], a, b, 600 - 20, 400 - 20,
                 (op & 0x80) != 0, nullptr);
            break;
        case 2:
            addPoint(points, a / 1e4, b / 1e4);
            break;
        default:
            deletePoint(points, index);
            break;
        }
        check(points);
    }
    getParams(points, params);
    Points again;
    loadPoints(params, again);
    check(again);

    static CurveMovement movement;
    Effect::EffectItemNumber::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 0, -1000, 1000, 0.01);
    item.movement = &movement;
    item.timeCurve = list;
    for (int j = 0; j <= 16; ++j)
        if (!std::isfinite(item.applyTimeCurve(j / 16.0)))
            std::abort();
    return 0;
}
