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

#include "core/SmallVector.h"
#include "effect/item/EffectItem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Anchor {
struct AnchorEvent;
} // namespace Anchor

namespace Effect {

class MovementBase;
class MovementDefine;

class EffectItemNumber;

// The value an item takes at a new or moved point, and the key segment of a time-control movement
// there (-1: the point's own index).
struct PointValue {
    double value = 0;
    int32_t index = -1;
};
using PointValueMap = std::unordered_map<const EffectItemNumber*, PointValue>;
using KeyList = System::SmallVector<int32_t, 2>;
// Time curves and movement parameters: absent for most items, so one pointer wide.
using ValueList = System::CompactVector<double>;

class EffectItemNumber : public EffectItem {
public:
    // Called with a list of movement defines to which the item adds the ones it offers. A plain function:
    // every number item carries one, and the callbacks capture nothing.
    using ChangeCallback = void (*)(std::vector<const MovementDefine*>& movements);
    // Turns a legacy value text (numeric movement modes) into the current form.
    using TrackModeConverter = std::function<std::string(std::string_view text)>;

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
    std::span<const double> getMovementParams() const;
    // The movement, or the default movement while none is set.
    const MovementBase& getMovement() const;
    // {0, 1, time - start, max(1, end - start), ratio} over the context's object.
    static Render::SectionTime getWholeObjectTime(const VideoContext& context, double time);
    // Section index plus the share of the section passed at `time`; for two-point items the share of
    // the whole object.
    double getSectionPosition(const VideoContext& context, double time) const;

    // Sets a movement with a fixed key count and fits the keys to it: drops keys from the end or
    // appends the default. The default movement is stored as null.
    void setMovement(MovementBase* newMovement);
    // The user's movement change: for this item, or every member of its group when linked, the
    // movement, one key per point of `object`, then the movement's defaults.
    void changeMovement(MovementBase* newMovement, const Edit::Object& object);
    // Flags, time curve and parameters as the movement proposes; each flag that flips refits the keys
    // to the object's points.
    void applyMovementDefaults(const Edit::Object& object);
    // Fits the keys to the movement's fixed count, else 2 for two-point items, else `count` (at least
    // 1): drops keys before the last, or repeats the last. Returns the new count.
    int updateValueCount(int count);
    // Adds `delta` to key `index`, clamped; false when the index is outside or the key stays.
    bool addValue(double delta, int index);
    // addValue on every key the movement lets the user edit; true when any changed.
    bool addAllValues(double delta);
    // setValue on every key the movement lets the user edit.
    void setAllValues(double value);
    // An anchor on point `point` of `object` (kAllPoints: every editable key) sets or moves the key
    // that point stands for, when the movement lets it be edited.
    void setAnchorValue(const Edit::Object& object, int32_t point, double value);
    bool addAnchorValue(const Edit::Object& object, int32_t point, double delta);
    // The same for the anchor of a preview event (its object and id); an event without an object
    // reaches only kAllPoints.
    void setAnchorValue(const Anchor::AnchorEvent& event, double value);
    bool addAnchorValue(const Anchor::AnchorEvent& event, double delta);
    // Whether an anchor at the context's frame may edit this item.
    bool canEditAtFrame(const VideoContext& context) const;
    // The same rule for an item with `keyCount` keys.
    static bool canEditKeyCountAtFrame(const VideoContext& context, int64_t keyCount);
    // A new key before key n + 1 (never after the end key): the default, or the map's value (and its
    // index + 1 as the place when it has one). Nothing for fixed-count or two-point items.
    void insertValue(int n, const PointValueMap& values);
    // Key n (clamped) becomes the default or the map's value; same condition.
    void setValueAt(int n, const PointValueMap& values);

    // Installed by the legacy importer; without one legacy texts are read as they are. Main thread,
    // before any legacy file is read.
    static void setTrackModeConverter(TrackModeConverter converter);
    static constexpr int32_t kAllPoints = 100000000;

    static constexpr uint32_t kAccelerate = 1;
    static constexpr uint32_t kDecelerate = 2;
    static constexpr uint32_t kTwoPoint = 4;

    // Key values, range, scale, movement with its parameters and flags; not the group, callback, flag
    // byte or label.
    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    // The default movement writes the first key alone ("12.50" for 1250 at scale 100); others write
    // "keys...,movement,flags[|params][|curve]". Keys have floor(log10(scale)) decimals; a scale that
    // is no power of ten writes the unit value exactly, so it reads back to the same key.
    std::string toString() const override;
    // A plain number sets the single key. A movement form throws "invalid effect parameter." without
    // keys, "not found movement." for a movement nobody registered, and the number errors for bad or
    // non-finite numbers; the whole text is read first, so a rejected text changes nothing.
    void fromString(std::string_view text) override;
    // Through the track-mode converter unless `converted` is set.
    void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                       bool converted) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    // R as described above.
    static int32_t roundToInt(double value);
    // A step count as text with `decimals` digits after the point.
    static std::string formatSteps(int32_t steps, int decimals);
    // floor(log10(scale)), at least 0.
    int decimals() const;
    // A key in the value text's form.
    std::string formatKey(int32_t steps) const;
    // Whether `candidate` is the default movement (null or "移動無し").
    static bool isDefaultMovement(const MovementBase* candidate);

    // Pointers first, then the 32-bit values, so that the many number items of a project pad nothing.
    // One key for most items and rarely more than a few: held inside the item up to two.
    KeyList keyValues;
    ValueList timeCurve;
    ValueList movementParams;
    MovementBase* movement = nullptr; // not owned; null is the default movement, never "移動無し" itself
    EffectItemNumberGroup* group = nullptr; // not owned
    ChangeCallback changeCallback = nullptr;
    const char* specialLabel = nullptr; // shown for the slider's special value; may be null
    int32_t defaultValue;
    int32_t minValue;
    int32_t maxValue;
    int32_t scale;
    uint32_t flags = 0;
    bool hasControl = true;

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
