#pragma once

// Movements: what turns a number item's key values into its value at one moment. The registry makes
// one shared instance of each at start-up and owns it; items point at these instances, so a movement
// holds no per-item state. The fields below say how items use a movement (key count, acceleration
// options, anchors, menus); the virtual operations evaluate an item with it.
//
// Threads: read-only once registered; render threads and the main thread use the same instances, so
// evaluation keeps no state in the movement.

#include "effect/output/VideoContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {

class EffectItemNumber;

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

    // The item's value at `time`, in units. The base throws "not implement.".
    virtual double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                            const VideoContext& context) const;
    // The key segment a time-control mapping lands in; -1: the object's own section.
    virtual int getCurveSection(const EffectItemNumber& item, const Render::SectionTime& time) const;
    // The object's mid-points as positions on [0, 1].
    virtual std::vector<double> getKeyPositions(const Edit::Object& object,
                                                const EffectItemNumber& item) const;
    virtual bool isKeyEditable(const EffectItemNumber& item, int index) const;
    // Whether the preview may draw the motion path of position items with this movement.
    virtual bool canDrawPath(const EffectItemNumber& item) const;
};

// The built-in movements, in registration order.

class NoMove final : public MovementBase {
public:
    static constexpr const char* kName = "移動無し";
    NoMove() : MovementBase(kName) { fixedValueCount = 1; }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
};

class MovieRange final : public MovementBase {
public:
    static constexpr const char* kName = "再生範囲";
    MovieRange() : MovementBase(kName) {
        fixedValueCount = 2;
        listed = false;
    }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
};

class LinearMove final : public MovementBase {
public:
    static constexpr const char* kName = "直線移動";
    LinearMove() : MovementBase(kName) {
        accelerationSetting = 0;
        decelerationSetting = 0;
    }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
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
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
    int getCurveSection(const EffectItemNumber& item, const Render::SectionTime& time) const override;
    std::vector<double> getKeyPositions(const Edit::Object& object,
                                        const EffectItemNumber& item) const override;
};

class InterpolationMove final : public MovementBase {
public:
    static constexpr const char* kName = "補間移動";
    InterpolationMove() : MovementBase(kName) {
        accelerationSetting = 1;
        decelerationSetting = 1;
        twoPointSetting = -1;
    }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
};

class InterpolationSpeed final : public MovementBase {
public:
    static constexpr const char* kName = "補間移動(時間制御)";
    InterpolationSpeed() : MovementBase(kName) {
        twoPointSetting = -1;
        anchorEditable = false;
        timeControl = true;
    }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
    int getCurveSection(const EffectItemNumber& item, const Render::SectionTime& time) const override;
    std::vector<double> getKeyPositions(const Edit::Object& object,
                                        const EffectItemNumber& item) const override;
};

class RandomMove final : public MovementBase {
public:
    static constexpr const char* kName = "ランダム移動";
    RandomMove() : MovementBase(kName) {
        twoPointSetting = 2;
        defaultParams = {15};
    }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
    bool canDrawPath(const EffectItemNumber&) const override { return false; }
};

class TeleportationMove final : public MovementBase {
public:
    static constexpr const char* kName = "瞬間移動";
    TeleportationMove() : MovementBase(kName) { twoPointSetting = -1; }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
    bool isKeyEditable(const EffectItemNumber& item, int index) const override;
};

class SpeedMove final : public MovementBase {
public:
    static constexpr const char* kName = "移動量指定";
    SpeedMove() : MovementBase(kName) { twoPointSetting = 2; }
    double getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                    const VideoContext& context) const override;
    bool isKeyEditable(const EffectItemNumber& item, int index) const override;
};

} // namespace Effect
