#pragma once

// Movements: what turns a number item's key values into its value at one moment. The registry makes
// one shared instance of each at start-up and owns it; items point at these instances, so a movement
// holds no per-item state. The fields below say how items use a movement (key count, acceleration
// options, anchors, menus); evaluation is added by the track-value code.
//
// Threads: read-only once registered; render threads and the main thread use the same instances.

#include <cstdint>
#include <string>
#include <vector>

namespace Effect {

class MovementBase {
public:
    // `movementName` is static text: the registry key and the name in value texts.
    explicit MovementBase(const char* movementName) : name(movementName) {}
    virtual ~MovementBase() = default;
    MovementBase(const MovementBase&) = delete;
    MovementBase& operator=(const MovementBase&) = delete;

    const char* name;
    int32_t fixedValueCount = -1;         // keys an item keeps; -1: one per key point
    std::vector<double> defaultTimeCurve; // given to an item when the movement is applied
    std::vector<double> defaultParams;    // likewise
    std::vector<std::string> paramNames;
    int32_t accelerationSetting = -1; // -1: no option; 0: off by default; 1: on by default
    int32_t decelerationSetting = -1;
    int32_t twoPointSetting = 0; // 1 or more: items keep only a start and an end value
    bool anchorEditable = true;  // key values may be edited by preview anchors at every key point
    bool listed = true;          // offered in movement lists and menus
    bool timeControl = false;    // the object's whole time runs through the item's time curve
};

// The built-in movements, in registration order.

class NoMove final : public MovementBase {
public:
    static constexpr const char* kName = "移動無し";
    NoMove() : MovementBase(kName) { fixedValueCount = 1; }
};

class MovieRange final : public MovementBase {
public:
    static constexpr const char* kName = "再生範囲";
    MovieRange() : MovementBase(kName) {
        fixedValueCount = 2;
        listed = false;
    }
};

class LinearMove final : public MovementBase {
public:
    static constexpr const char* kName = "直線移動";
    LinearMove() : MovementBase(kName) {
        accelerationSetting = 0;
        decelerationSetting = 0;
    }
};

class LinearSpeed final : public MovementBase {
public:
    static constexpr const char* kName = "直線移動(時間制御)";
    LinearSpeed() : MovementBase(kName) {
        accelerationSetting = 0;
        decelerationSetting = 0;
        anchorEditable = false;
        timeControl = true;
    }
};

class InterpolationMove final : public MovementBase {
public:
    static constexpr const char* kName = "補間移動";
    InterpolationMove() : MovementBase(kName) {
        accelerationSetting = 1;
        decelerationSetting = 1;
        twoPointSetting = -1;
    }
};

class InterpolationSpeed final : public MovementBase {
public:
    static constexpr const char* kName = "補間移動(時間制御)";
    InterpolationSpeed() : MovementBase(kName) {
        twoPointSetting = -1;
        anchorEditable = false;
        timeControl = true;
    }
};

class RandomMove final : public MovementBase {
public:
    static constexpr const char* kName = "ランダム移動";
    RandomMove() : MovementBase(kName) {
        twoPointSetting = 2;
        defaultParams = {15};
    }
};

class TeleportationMove final : public MovementBase {
public:
    static constexpr const char* kName = "瞬間移動";
    TeleportationMove() : MovementBase(kName) { twoPointSetting = -1; }
};

class SpeedMove final : public MovementBase {
public:
    static constexpr const char* kName = "移動量指定";
    SpeedMove() : MovementBase(kName) { twoPointSetting = 2; }
};

} // namespace Effect
