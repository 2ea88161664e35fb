/*
 * Stores animated numbers as whole steps and turns them back into values at a given time. A read
 * builds a section time from the context and passes it, with the item itself, to the movement,
 * which computes the result. Text and setters go the other way, through roundToInt into the keys.
 * The layer item adds a stage: it looks up the object on each layer its keys name, writes the
 * positions as keys of three scratch numbers, and reads those through the same movement path.
 * Members and groups point at each other, so code that builds or copies a set must wire it again.
 */
#include "effect/EffectItemNumber.h"

#include "core/Bezier.h"
#include "core/Exception.h"
#include "core/StdError.h"
#include "core/String.h"
#include "edit/Object.h"
#include "effect/EffectBase.h"
#include "effect/MovementBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Effect {
namespace {

// With a step of 0.01 the scale is 100 and the bounds become -10000000 and 10000000 steps, well
// within 32 bits.
constexpr double kMemberMinimum = -100000;
constexpr double kMemberMaximum = 100000;
constexpr double kMemberStep = 0.01;

// Copies the values of `source` into `target`, and the three flags that clone would keep.
void copyMember(EffectItemNumber& target, const EffectItemNumber& source) {
    target.assign(source);
    target.notifyChange = source.notifyChange;
    target.notSaved = source.notSaved;
    target.hidden = source.hidden;
}

} // namespace

// ---- number ----

int32_t EffectItemNumber::roundToInt(double value) {
    const double rounded = std::round(value);
    // Written as a negated range test so that NaN, for which both comparisons are false, also ends
    // up as 0. The test must come before the cast, which is undefined for values that do not fit.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(rounded);
}

// A range of 0 to 100 with step 0.01 is stored as 0 to 10000 with scale 100.
EffectItemNumber::EffectItemNumber(OwnerList& owner, std::string itemName, double defaultNumber,
                                   double minimumNumber, double maximumNumber, double step, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), defaultValue(roundToInt(defaultNumber / step)),
      minValue(roundToInt(minimumNumber / step)), maxValue(roundToInt(maximumNumber / step)),
      scale(roundToInt(1 / step)) {
    // An item starts with one key, which toString and valueAt need: clampValueIndex throws on an
    // empty list.
    keyValues.push_back(defaultValue);
}

void EffectItemNumber::setValue(double value, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= keyValues.size())
        return;
    // Limits are compared in steps, after rounding: 1.5 at scale 100 is 150. NaN arrives at the
    // clamp as 0.
    int32_t key = roundToInt(scale * value);
    if (key > maxValue)
        key = maxValue;
    else if (key < minValue)
        key = minValue;
    keyValues[index] = key;
}

int EffectItemNumber::clampValueIndex(int index) const {
    // Checked first, because returning 0 for an empty list would send callers past its end.
    if (keyValues.empty())
        throw System::Exception::fromMessage("Effect::EffectItemNumber::clampValueIndex",
                                             "item value index out of range.");
    if (index <= 0)
        return 0;
    const int last = static_cast<int>(keyValues.size()) - 1;
    return index >= last ? last : index;
}

const MovementBase& EffectItemNumber::getMovement() const {
    // One shared instance that lives until the program ends, so the returned reference stays
    // valid.
    static const NoMove defaultMovement;
    if (movement != nullptr)
        return *movement;
    return defaultMovement;
}

Render::SectionTime EffectItemNumber::getWholeObjectTime(const VideoContext& context, double time) {
    const Edit::Object* object = context.getObject();
    const int64_t start = object != nullptr ? object->start : 0;
    const int64_t end = object != nullptr ? object->end : 0;
    // At least 1, so the ratio below never divides by zero when there is no object or it has no
    // length. For an object from 100 to 200 at time 150, the time since the start is 50 and the
    // ratio 0.5.
    const int64_t span = std::max<int64_t>(1, end - start);
    const double sinceStart = time - static_cast<double>(start);
    // Only the integer length is capped at INT32_MAX; the ratio uses the full span.
    return {0, 1, sinceStart, static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX)),
            sinceStart / static_cast<double>(span)};
}

double EffectItemNumber::getValue(const VideoContext& context) const {
    const Render::SectionTime time =
        (flags & kTwoPoint) != 0 ? getWholeObjectTime(context, context.getTime()) : context.getSectionTime();
    return getMovement().getValue(*this, time, context);
}

double EffectItemNumber::getValueAtFrame(const VideoContext& context, int32_t frame) const {
    return getValueAtTime(context, frame);
}

double EffectItemNumber::getValueAtTime(const VideoContext& context, double time) const {
    const Render::SectionTime sectionTime =
        (flags & kTwoPoint) != 0 ? getWholeObjectTime(context, time) : context.getSectionTimeAt(time);
    return getMovement().getValue(*this, sectionTime, context);
}

double EffectItemNumber::applyTimeCurve(double x) const {
    const std::vector<double>& c = timeCurve;
    const std::size_t m = c.size();
    // Besides a movement that controls time, the curve needs complete groups of four; a partial
    // group would be read past its end below.
    if (!getMovement().timeControl || m < 4 || m % 4 != 0)
        return x;
    if (m == 4) {
        // A single group is a Bezier curve from (0, 0) to (1, 1) with control points (c[0], c[1])
        // and (1 - c[2], 1 - c[3]). The parameter is solved from x, then y is evaluated there.
        // With four zeros and x 0.5, t is 0.5 and the result 0.375 + 0.125 = 0.5.
        const double t = System::Bezier::findParameter(0, c[0], 1 - c[2], 1, x, 1e-6);
        return 3 * t * (1 - t) * (1 - t) * c[1] + 3 * t * t * (1 - t) * (1 - c[3]) + t * t * t;
    }
    // Longer curves use another layout: each group is a point's x and y, then a handle offset that
    // is added on the outgoing side and subtracted on the incoming side.
    const std::size_t points = m / 4;
    std::size_t k = 1;
    // Finds the first point at or beyond x, starting from the second, so an x before the first
    // point uses the first segment. With points at 0, 0.5 and 1, x 0.7 stops at k = 2.
    while (k < points && c[4 * k] < x)
        ++k;
    // Beyond the last point the curve holds that point's y.
    if (k == points)
        return c[4 * (points - 1) + 1];
    const double* p = &c[4 * (k - 1)];
    const double* q = &c[4 * k];
    const double t = System::Bezier::findParameter(p[0], p[0] + p[2], q[0] - q[2], q[0], x, 1e-6);
    const double u = 1 - t;
    return u * u * u * p[1] + 3 * t * u * u * (p[1] + p[3]) + 3 * t * t * u * (q[1] - q[3]) +
           t * t * t * q[1];
}

const EffectItemNumber& EffectItemNumber::getLinkedItem(int offset) const {
    if (group == nullptr || !group->linked || group->members.empty())
        return *this;
    const auto& members = group->members;
    const auto found = std::find(members.begin(), members.end(), this);
    // A copy carries its original's group pointer without being in the member list; it then counts
    // as unlinked.
    if (found == members.end())
        return *this;
    const auto size = static_cast<int64_t>(members.size());
    // The remainder of a negative number is negative, so the size is added before the second one.
    // From member 0 of three, offset -1 gives -1, then 2.
    const int64_t index = ((found - members.begin() + offset) % size + size) % size;
    const EffectItemNumber* other = members[index];
    // Members whose movement or flags differ are not interpolated together, so the item stands in
    // for them.
    if (other == nullptr || other->movement != movement || other->flags != flags)
        return *this;
    return *other;
}

// Depends on name, scale and range but not on the keys, so editing a value keeps the random
// sequence. Changing how any of these are mixed would change the motion of existing random items.
uint32_t EffectItemNumber::getRandomSeed() const {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char16_t unit : System::String::utf8ToUtf16(name)) {
        // Taking the low byte first explicitly makes the hash independent of the machine's byte
        // order.
        for (const uint8_t byte : {static_cast<uint8_t>(unit & 0xff), static_cast<uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    // The casts to unsigned come before the shifts, so high bits simply drop off and negative
    // limits are well defined.
    const uint32_t seed = ((static_cast<uint32_t>(scale) << 8) ^ static_cast<uint32_t>(maxValue)) << 8;
    return seed ^ static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(minValue) ^
           static_cast<uint32_t>(hash);
}

const std::vector<double>& EffectItemNumber::getMovementParams() const {
    const std::vector<double>& defaults = getMovement().defaultParams;
    return movementParams.size() == defaults.size() ? movementParams : defaults;
}

// Leaves the group pointer alone. The layer item relies on this, since its members must keep
// pointing at the group of their own set.
void EffectItemNumber::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemNumber>();
    keyValues = source.keyValues;
    defaultValue = source.defaultValue;
    minValue = source.minValue;
    maxValue = source.maxValue;
    scale = source.scale;
    movement = source.movement;
    timeCurve = source.timeCurve;
    movementParams = source.movementParams;
    flags = source.flags;
}

// Movements are compared by address, not by content.
bool EffectItemNumber::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemNumber>();
    // Vector comparison uses ==, so a NaN parameter makes the items unequal.
    return keyValues == source.keyValues && timeCurve == source.timeCurve &&
           movementParams == source.movementParams && defaultValue == source.defaultValue &&
           minValue == source.minValue && maxValue == source.maxValue && scale == source.scale &&
           movement == source.movement && flags == source.flags;
}

std::unique_ptr<EffectItem> EffectItemNumber::clone() const {
    // The copy constructor is protected, so std::make_unique could not call it.
    return std::unique_ptr<EffectItem>(new EffectItemNumber(*this));
}

// Counts divisions by ten: 100 goes to 10 and then 1, giving 2. A scale below 10, including 0,
// gives 0.
int EffectItemNumber::decimals() const {
    int count = 0;
    for (int32_t rest = scale; rest >= 10; rest /= 10)
        ++count;
    return count;
}

// Pads with zeros so that a digit remains before the point: -5 steps with 2 decimals go from "5"
// to "005" to "-0.05". Widening before the absolute value covers the smallest 32-bit integer,
// which has no positive 32-bit counterpart.
std::string EffectItemNumber::formatSteps(int32_t steps, int decimals) {
    std::string digits = std::to_string(std::llabs(static_cast<long long>(steps)));
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, decimals + 1 - digits.size(), '0');
    if (decimals > 0)
        digits.insert(digits.size() - decimals, 1, '.');
    return steps < 0 ? "-" + digits : digits;
}

std::string EffectItemNumber::toString() const {
    return formatSteps(keyValues[clampValueIndex(0)], decimals());
}

void EffectItemNumber::fromString(std::string_view text) {
    // Anything from the first bar onwards is ignored; without a bar the whole text is used.
    const std::string_view keys = text.substr(0, text.find('|'));
    const std::size_t tokenCount = 1 + static_cast<std::size_t>(std::count(keys.begin(), keys.end(), ','));
    if (tokenCount < 2) {
        // Parsed before any member is touched, so an exception here leaves the item as it was.
        const double number = System::Std::stod(keys);
        movement = nullptr;
        timeCurve.clear();
        flags = 0;
        // Must precede setValue, which ignores an index outside the keys.
        keyValues.resize(1);
        setValue(number, 0);
        return;
    }
    if (tokenCount == 2)
        throw System::Exception::fromMessage("Effect::EffectItemNumber::fromString",
                                             "invalid effect parameter.");
    // No movement is registered with the items yet, so every movement name is unknown.
    throw System::Exception::fromMessage("Effect::EffectService::findMovement", "not found movement.");
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemNumber::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return hasControl ? makeControl(ControlKind::Number, block, parent) : nullptr;
}

// The copy refers to the same converter as its original, since only the pointer is copied.
std::unique_ptr<EffectItem> EffectItemTimeRangeNumber::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemTimeRangeNumber(*this));
}

// ---- layer object ----

EffectItemLayerObject::TargetItems::TargetItems()
    : x(owner, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(owner, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(owner, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      group(owner, "Group", {&x, &y, &z}, true) {
    // The back pointers let getLinkedItem find the neighbours. They hold addresses inside this
    // object, which is why TargetItems cannot be copied.
    x.group = y.group = z.group = &group;
}

EffectItemLayerObject::EffectItemLayerObject(OwnerList& owner, std::string itemName, double defaultNumber,
                                             double minimumNumber, double maximumNumber, double step)
    : EffectItemNumber(owner, std::move(itemName), defaultNumber, minimumNumber, maximumNumber, step, Number),
      x(memberItems, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(memberItems, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(memberItems, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      positionGroup(memberItems, "Group", {&x, &y, &z}, true) {
    // memberItems is declared before the members, so it already exists when they register in it.
    x.group = y.group = z.group = &positionGroup;
}

// A memberwise copy would leave the group listing the members of the original, and those pointing
// at its group. The set is therefore built afresh and only the values are carried over.
EffectItemLayerObject::EffectItemLayerObject(const EffectItemLayerObject& other)
    : EffectItemNumber(other), x(memberItems, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(memberItems, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(memberItems, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      positionGroup(memberItems, "Group", {&x, &y, &z}, other.positionGroup.linked) {
    copyMember(x, other.x);
    copyMember(y, other.y);
    copyMember(z, other.z);
    x.group = y.group = z.group = &positionGroup;
}

std::unique_ptr<EffectItem> EffectItemLayerObject::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemLayerObject(*this));
}

// Fills the three numbers of out completely for this call, so one object can be reused with items
// of different key counts.
void EffectItemLayerObject::getTargetItems(const VideoContext& context, float fx, float fy, float fz,
                                           TargetItems& out) const {
    EffectItemNumber* outMembers[3] = {&out.x, &out.y, &out.z};
    const EffectItemNumber* members[3] = {&x, &y, &z};
    for (int m = 0; m < 3; ++m) {
        EffectItemNumber& target = *outMembers[m];
        // assign comes first because it also overwrites keys, movement and flags. The member's own
        // scale and range stay, while the key count and animation then come from the layer item.
        target.assign(*members[m]);
        target.keyValues.resize(keyValues.size(), 0);
        target.movement = movement;
        target.timeCurve = timeCurve;
        target.movementParams = movementParams;
        target.flags = flags;
    }
    out.group.linked = positionGroup.linked;

    // Switching objects happens on a copy: the caller's context and this item stay as they are.
    std::unique_ptr<VideoContext> lookup;
    const int32_t frame = context.getFrame();
    const int32_t layerRange = context.getLayerRange();
    for (std::size_t i = 0; i < keyValues.size(); ++i) {
        // Integer division drops any fraction: key 250 at scale 100 means layer 2. Layers count
        // from 1 here but from 0 in the context, hence the layer - 1 below.
        const int32_t layer = scale != 0 ? keyValues[i] / scale : 0;
        const EffectList* effects = nullptr;
        if (layer >= 1 && layer <= layerRange && !context.isLayerHidden(layer - 1))
            effects = context.findObjectEffects(layer - 1, frame);
        // The size and null tests must come before the dereferences. The object counts when its
        // first effect is an enabled input carrying video; the second effect then supplies the
        // view.
        const bool isTarget = effects != nullptr && effects->size() >= 2 && (*effects)[0] && (*effects)[1] &&
                              (*effects)[0]->effectType == EffectBase::kInput && !(*effects)[0]->disable &&
                              ((*effects)[0]->mediaType == EffectBase::kVideo ||
                               (*effects)[0]->mediaType == EffectBase::kVideoAudio);
        float position[3] = {fx, fy, fz};
        if (isTarget) {
            // The context is copied only when the first target is found and then reused, because
            // setCurrentObject points it at the right object before each read.
            if (!lookup)
                lookup = context.copy();
            lookup->setCurrentObject(layer - 1, frame);
            const Render::DrawParam view = lookup->getOutputView(*(*effects)[1]);
            position[0] = view.ox;
            position[1] = view.oy;
            position[2] = view.oz;
        }
        for (int m = 0; m < 3; ++m)
            outMembers[m]->keyValues[i] = roundToInt(static_cast<float>(outMembers[m]->scale) * position[m]);
    }
}

std::array<float, 3> EffectItemLayerObject::updateTargetPosition(const VideoContext& context, float fx,
                                                                 float fy, float fz) const {
    // One set per render thread, so that a frame allocates only when a key count grows.
    thread_local TargetItems scratch;
    // Must run before the reads below, which interpolate between the keys it has just written,
    // using this item's movement and flags.
    getTargetItems(context, fx, fy, fz, scratch);
    return {static_cast<float>(scratch.x.getValue(context)), static_cast<float>(scratch.y.getValue(context)),
            static_cast<float>(scratch.z.getValue(context))};
}

} // namespace Effect
