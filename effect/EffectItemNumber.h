#pragma once

// Number items: an animated parameter holding one fixed-point key value per section point of its
// object (value × scale, rounded), interpolated by a movement at render time. The layer-object item
// turns layer numbers into the on-screen positions of the objects on those layers.
//
// Movements are registered by the effect service and evaluated by the track-value code; until one is
// set (`movement` null) an item behaves as with the default movement: one key, constant value.
//
// Threads: items change on the main thread inside an edit scope; render threads read them under the
// shared edit lock. updateTargetPosition is const: several render threads may call it on one item.

#include "effect/EffectItem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {

class MovementBase;
class MovementDefine;

class EffectItemNumber : public EffectItem {
public:
    // Called with a list of movement defines to which the item adds the ones it offers.
    using ChangeCallback = std::function<void(std::vector<const MovementDefine*>& movements)>;

    // Stores default, minimum and maximum as R(value / step) and the scale R(1 / step), with one key
    // equal to the default. R rounds half away from zero and gives 0 where no 32-bit integer fits.
    EffectItemNumber(OwnerList& owner, std::string itemName, double defaultNumber, double minimumNumber,
                     double maximumNumber, double step, uint8_t code = Number);

    // Key `index` becomes clamp(R(scale × value), minimum, maximum); an index outside the keys does
    // nothing.
    void setValue(double value, int index);
    // 0 for an index at most 0, the last index for one at or past the end. Throws "item value index out
    // of range." when there are no keys.
    int clampValueIndex(int index) const;
    // Key `index` (clamped as above) in units.
    double valueAt(int index) const { return static_cast<double>(keyValues[clampValueIndex(index)]) / scale; }
    // The value at the context's time, through the movement. Two-point items see the whole object as
    // one section.
    double getValue(const VideoContext& context) const;
    // The same at another frame or time in frames of the context's object.
    double getValueAtFrame(const VideoContext& context, int32_t frame) const;
    double getValueAtTime(const VideoContext& context, double time) const;
    // The object ratio `x` mapped through the time curve; `x` itself unless the movement controls time
    // and the curve holds groups of four numbers.
    double applyTimeCurve(double x) const;
    // The group member `offset` places after this one (cyclically) when the group is linked and that
    // member has the same movement and flags; otherwise this item.
    const EffectItemNumber& getLinkedItem(int offset) const;
    // A 32-bit seed from the name, scale and range; random movements mix in the object's identity.
    uint32_t getRandomSeed() const;
    // The parameters, or the movement's defaults while their counts differ. Never writes.
    const std::vector<double>& getMovementParams() const;
    // The movement, or the default movement while none is set.
    const MovementBase& getMovement() const;
    // {0, 1, time - start, max(1, end - start), ratio} over the context's object.
    static Render::SectionTime getWholeObjectTime(const VideoContext& context, double time);

    static constexpr uint32_t kAccelerate = 1;
    static constexpr uint32_t kDecelerate = 2;
    static constexpr uint32_t kTwoPoint = 4;

    // Key values, range, scale, movement with its parameters and flags; not the group, callback, flag
    // byte or label.
    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    // Without a movement: the first key with floor(log10(scale)) decimals ("12.50" for 1250 at scale
    // 100).
    std::string toString() const override;
    // A plain number sets the single key. A movement form ("keys...,movement,flags") throws "invalid
    // effect parameter." without keys and "not found movement." for a movement nobody registered.
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    // R as described above.
    static int32_t roundToInt(double value);
    // A step count as text with `decimals` digits after the point.
    static std::string formatSteps(int32_t steps, int decimals);
    // floor(log10(scale)), at least 0.
    int decimals() const;

    std::vector<int32_t> keyValues;
    int32_t defaultValue;
    int32_t minValue;
    int32_t maxValue;
    int32_t scale;
    MovementBase* movement = nullptr; // not owned; null is the default movement
    std::vector<double> timeCurve;
    std::vector<double> movementParams;
    uint32_t flags = 0;
    EffectItemNumberGroup* group = nullptr; // not owned
    ChangeCallback changeCallback;
    bool hasControl = true;
    const char* specialLabel = nullptr; // shown for the slider's special value; may be null

protected:
    EffectItemNumber(const EffectItemNumber&) = default;
};

// The play position of a media input (10): a number item that knows its time converter.
class EffectItemTimeRangeNumber : public EffectItemNumber {
public:
    EffectItemTimeRangeNumber(OwnerList& owner, std::string itemName, double defaultNumber,
                              double minimumNumber, double maximumNumber, double step)
        : EffectItemNumber(owner, std::move(itemName), defaultNumber, minimumNumber, maximumNumber, step,
                           TimeRangeNumber) {}
    std::unique_ptr<EffectItem> clone() const override;

    EffectItemTimeRangeConverter* converter = nullptr; // not owned

private:
    EffectItemTimeRangeNumber(const EffectItemTimeRangeNumber&) = default;
};

// A number whose keys name layers (1 is the first); it yields the position of the object on that layer.
class EffectItemLayerObject : public EffectItemNumber {
public:
    // The target keys of one call: three numbers laid out like the item, linked as the item's are.
    // A caller may keep one and pass it to every call; nothing else shares it.
    struct TargetItems {
        TargetItems();
        TargetItems(const TargetItems&) = delete;
        TargetItems& operator=(const TargetItems&) = delete;

        OwnerList owner;
        EffectItemNumber x;
        EffectItemNumber y;
        EffectItemNumber z;
        EffectItemNumberGroup group;
    };

    EffectItemLayerObject(OwnerList& owner, std::string itemName, double defaultNumber, double minimumNumber,
                          double maximumNumber, double step);
    // Same class, with members of its own carrying the member values.
    std::unique_ptr<EffectItem> clone() const override;

    // The target position at the context's time: per key, the output position of the visible video
    // input on that layer at the context's frame, else (fx, fy, fz). Reads the item and the context
    // only; look-ups run on a copy of the context.
    std::array<float, 3> updateTargetPosition(const VideoContext& context, float fx, float fy,
                                              float fz) const;
    // The per-key positions as `out`'s three numbers.
    void getTargetItems(const VideoContext& context, float fx, float fy, float fz, TargetItems& out) const;

    OwnerList memberItems; // owns nothing; the members below register here, not in the effect's list
    EffectItemNumber x;
    EffectItemNumber y;
    EffectItemNumber z;
    EffectItemNumberGroup positionGroup;

private:
    EffectItemLayerObject(const EffectItemLayerObject& other);
};

} // namespace Effect
