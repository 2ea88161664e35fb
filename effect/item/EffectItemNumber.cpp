/*
 * Keeps an animated number as integer step counts, one per key, and turns them into values, edits
 * and project text. Units become steps by multiplying with the scale and rounding, and the
 * formatting code goes back the other way. Evaluation picks a section time from the context and
 * hands it, with the item itself, to the current movement, which does the interpolation. The key
 * count depends on the movement and the flags, so both must be in place before updateValueCount
 * runs. The layer-object item reads its keys as layer numbers, writes the positions found there
 * into three further number items, and evaluates those with its own movement.
 */
#include "effect/item/EffectItemNumber.h"

#include "core/Bezier.h"
#include "core/log/Exception.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/movement/MovementBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Effect {
namespace {

// With a step of 0.01 the scale is 100, so these limits are stored as -10000000 and 10000000
// steps, well inside 32 bits.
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

// The static is built on the first call, so the initialization order of source files does not
// matter. It starts empty, which fromFdoString takes as having no converter.
EffectItemNumber::TrackModeConverter& trackModeConverter() {
    static EffectItemNumber::TrackModeConverter converter;
    return converter;
}

// Cuts `text` at every `separator`; an empty text is one empty piece.
std::vector<std::string_view> splitText(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        pieces.push_back(
            text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return pieces;
        from = at + 1;
    }
}

// A decimal number; infinities and NaN are refused like any other text that is no number.
double readNumber(std::string_view text) {
    const double value = System::Std::stod(text);
    if (!std::isfinite(value))
        throw std::invalid_argument("invalid stod argument");
    return value;
}

std::vector<double> readNumbers(std::string_view text) {
    std::vector<double> values;
    for (const std::string_view piece : splitText(text, ','))
        values.push_back(readNumber(piece));
    return values;
}

// Flags are written unsigned; a negative decimal is taken as its 32-bit pattern.
uint32_t readFlags(std::string_view text) {
    long long value = 0;
    try {
        value = System::Std::stoll(text);
    } catch (const std::invalid_argument&) {
        // Rethrown with the wording of the range check below, so that callers see one family of
        // messages for bad flags.
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
    // Accepts -2147483648 up to 4294967295. The cast then wraps negatives, so "-1" becomes
    // 4294967295, with every bit set.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<uint32_t>(value);
}

// "%f" without trailing zeros or a trailing point: 1.500000 is 1.5, 15.000000 is 15.
void appendNumber(std::string& out, double value) {
    char small[64];
    // snprintf returns the length the full text needs, without the terminator, even when it had to
    // cut it. Magnitudes near 1e300 need over 300 characters, hence the second pass into a string
    // sized for that length plus one.
    int length = std::snprintf(small, sizeof small, "%f", value);
    std::string large;
    const char* digits = small;
    if (length >= static_cast<int>(sizeof small)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(large.data(), large.size(), "%f", value);
        digits = large.data();
    }
    std::string_view text(digits, static_cast<std::size_t>(length));
    // Zeros may go only behind a point: stripping "100" would turn it into "1". The point also
    // ends the loop, so the view cannot run empty.
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    out += text;
}

void appendNumbers(std::string& out, std::span<const double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        appendNumber(out, values[i]);
    }
}

// The key comes in as 64 bits so that the sum of two 32-bit steps cannot overflow first.
// std::clamp requires low <= high; raising the upper bound to at least the minimum keeps that, and
// a reversed range then yields the minimum.
int32_t clampKey(int64_t key, int32_t minimum, int32_t maximum) {
    return static_cast<int32_t>(std::clamp<int64_t>(key, minimum, std::max(minimum, maximum)));
}

bool isPowerOfTen(int32_t value) {
    int32_t power = 1;
    // The second condition stops before the multiplication could overflow. For 1000 the loop ends
    // at 1000, a match; for 50 it ends at 100, no match. Zero and negative values leave power at 1
    // and fail the comparison.
    while (power < value && power <= std::numeric_limits<int32_t>::max() / 10)
        power *= 10;
    return power == value;
}

// Counts the boundaries inside the object. The start and end are not among them, so callers add 2
// to get the number of points.
int32_t midPointCount(const Edit::Object& object) {
    return static_cast<int32_t>(object.boundaries.size());
}

// The key an anchor on `point` stands for, or -1 when it stands for none of this item's keys.
int anchorKeyIndex(const EffectItemNumber& item, const Edit::Object& object, int32_t point) {
    const auto count = static_cast<int64_t>(item.keyValues.size());
    const int64_t mids = midPointCount(object);
    if (count < 2 || point <= 0)
        return 0;
    if (point >= mids + 1)
        return static_cast<int>(count - 1);
    return count == mids + 2 ? point : -1;
}

} // namespace

// ---- number ----

int32_t EffectItemNumber::roundToInt(double value) {
    const double rounded = std::round(value);
    // Written as a negated range test so that NaN, which fails both comparisons, also ends here.
    // Casting a double outside the 32-bit range would be undefined behaviour.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(rounded);
}

// A step of 0.01 and a default of 12.5 give scale 100 and default key 1250. Rounding absorbs the
// error of dividing by a step that binary cannot hold exactly. A step above 2 rounds the scale to
// 0.
EffectItemNumber::EffectItemNumber(OwnerList& owner, std::string itemName, double defaultNumber,
                                   double minimumNumber, double maximumNumber, double step, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), defaultValue(roundToInt(defaultNumber / step)),
      minValue(roundToInt(minimumNumber / step)), maxValue(roundToInt(maximumNumber / step)),
      scale(roundToInt(1 / step)) {
    keyValues.push_back(defaultValue);
}

void EffectItemNumber::setValue(double value, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= keyValues.size())
        return;
    // Rounding comes before the limits, so a product that does not fit 32 bits is first turned
    // into 0 and then limited; it does not land on the maximum.
    int32_t key = roundToInt(scale * value);
    if (key > maxValue)
        key = maxValue;
    else if (key < minValue)
        key = minValue;
    keyValues[index] = key;
}

int EffectItemNumber::clampValueIndex(int index) const {
    if (keyValues.empty())
        throw System::Exception::fromMessage("Effect::EffectItemNumber::clampValueIndex",
                                             "item value index out of range.");
    if (index <= 0)
        return 0;
    const int last = static_cast<int>(keyValues.size()) - 1;
    return index >= last ? last : index;
}

const MovementBase& EffectItemNumber::getMovement() const {
    // One shared instance stands in for the null pointer, so callers can use the returned
    // reference without a null check, and it stays valid after the call.
    static const NoMove defaultMovement;
    if (movement != nullptr)
        return *movement;
    return defaultMovement;
}

Render::SectionTime EffectItemNumber::getWholeObjectTime(const VideoContext& context, double time) {
    const Edit::Object* object = context.getObject();
    const int64_t start = object != nullptr ? object->start : 0;
    const int64_t end = object != nullptr ? object->end : 0;
    // A span of at least 1 keeps the ratio below from dividing by zero when there is no object or
    // its start and end coincide. For an object from 100 to 200, time 150 gives 50 frames since
    // the start, length 100 and ratio 0.5. Only the length is capped to 32 bits; the ratio uses
    // the full span.
    const int64_t span = std::max<int64_t>(1, end - start);
    const double sinceStart = time - static_cast<double>(start);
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

double EffectItemNumber::getSectionPosition(const VideoContext& context, double time) const {
    if ((flags & kTwoPoint) != 0)
        return getWholeObjectTime(context, time).objectRatio;
    const Render::SectionTime sectionTime = context.getSectionTimeAt(time);
    // The whole part is the section and the fraction the progress in it: 15 frames into section 2
    // of length 60 gives 2.25. A zero length counts as 1 to avoid dividing by zero.
    return sectionTime.sectionIndex + sectionTime.sectionTime / std::max(1, sectionTime.sectionLength);
}

bool EffectItemNumber::isDefaultMovement(const MovementBase* candidate) {
    // Recognizes a real NoMove instance as well as null. Setters store null for both, which lets
    // equals and getLinkedItem compare movement pointers directly.
    return candidate == nullptr || dynamic_cast<const NoMove*>(candidate) != nullptr;
}

void EffectItemNumber::setMovement(MovementBase* newMovement) {
    movement = isDefaultMovement(newMovement) ? nullptr : newMovement;
    // Read after the assignment because getMovement must already answer with the new movement.
    // When the count is below 1 the keys stay as they were.
    const int32_t fixed = getMovement().fixedValueCount;
    if (fixed >= 1)
        keyValues.resize(static_cast<std::size_t>(fixed), defaultValue);
}

void EffectItemNumber::changeMovement(MovementBase* newMovement, const Edit::Object& object) {
    MovementBase* stored = isDefaultMovement(newMovement) ? nullptr : newMovement;
    // The order matters: updateValueCount asks the item for its movement, so that is stored first,
    // and the defaults come last because a flipped flag refits the keys once more.
    auto change = [&](EffectItemNumber& item) {
        item.movement = stored;
        item.updateValueCount(midPointCount(object) + 2);
        item.applyMovementDefaults(object);
    };
    if (group != nullptr && group->linked) {
        for (EffectItemNumber* member : group->members)
            if (member != nullptr && member != this)
                change(*member);
    }
    // Done outside the loop so that this item changes even when it has no group, the group is
    // unlinked, or the group does not list it.
    change(*this);
}

void EffectItemNumber::applyMovementDefaults(const Edit::Object& object) {
    const MovementBase& current = getMovement();
    const int count = midPointCount(object) + 2;
    // Flips the bit only when it differs from the wanted state. Turning kTwoPoint on cuts five
    // keys to the first and last; turning it off grows the two back to one key per point by
    // repeating the last.
    auto apply = [&](uint32_t bit, bool on) {
        if (((flags & bit) != 0) != on) {
            flags ^= bit;
            updateValueCount(count);
        }
    };
    apply(kAccelerate, current.accelerationSetting == 1);
    apply(kDecelerate, current.decelerationSetting == 1);
    apply(kTwoPoint, current.twoPointSetting >= 1);
    timeCurve = current.defaultTimeCurve;
    movementParams = current.defaultParams;
}

int EffectItemNumber::updateValueCount(int count) {
    const int32_t fixed = getMovement().fixedValueCount;
    // A fixed count wins over the two-point flag, which wins over the caller's count. A fixed
    // count of 0 is raised to 1 below, so at least one key remains.
    int target = fixed >= 0 ? fixed : (flags & kTwoPoint) != 0 ? 2 : count;
    // The end key is always kept.
    target = std::max(target, 1);
    const auto size = static_cast<int>(keyValues.size());
    if (size == 0) {
        keyValues.assign(static_cast<std::size_t>(target), defaultValue);
    } else if (size > target) {
        // Cuts in front of the last key: {10, 20, 30, 40} fitted to 2 becomes {10, 40}, and fitted
        // to 1 becomes {40}. The target is at least 1, so the first iterator cannot lie before the
        // beginning.
        keyValues.erase(keyValues.begin() + (target - 1), keyValues.end() - 1);
    } else if (size < target) {
        // The value at the end is held: {10, 40} fitted to 4 becomes {10, 40, 40, 40}.
        keyValues.resize(static_cast<std::size_t>(target), keyValues.back());
    }
    return target;
}

bool EffectItemNumber::addValue(double delta, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= keyValues.size())
        return false;
    // With scale 100, key 9990 and maximum 10000, a delta of 0.5 adds 50 and is limited to 10000,
    // which reports a change. Repeating the call leaves 10000 and returns false.
    const int32_t key =
        clampKey(static_cast<int64_t>(keyValues[index]) + roundToInt(scale * delta), minValue, maxValue);
    if (key == keyValues[index])
        return false;
    keyValues[index] = key;
    return true;
}

bool EffectItemNumber::addAllValues(double delta) {
    const MovementBase& current = getMovement();
    bool changed = false;
    // The or-assignment does not short-circuit, so the remaining editable keys are still moved
    // after one has changed. Keys near a limit may move less than the others.
    for (int i = 0; i < static_cast<int>(keyValues.size()); ++i)
        if (current.isKeyEditable(*this, i))
            changed |= addValue(delta, i);
    return changed;
}

void EffectItemNumber::setAllValues(double value) {
    const MovementBase& current = getMovement();
    for (int i = 0; i < static_cast<int>(keyValues.size()); ++i)
        if (current.isKeyEditable(*this, i))
            setValue(value, i);
}

void EffectItemNumber::setAnchorValue(const Edit::Object& object, int32_t point, double value) {
    if (point == kAllPoints)
        return setAllValues(value);
    const int index = anchorKeyIndex(*this, object, point);
    if (index >= 0 && getMovement().isKeyEditable(*this, index))
        setValue(value, index);
}

bool EffectItemNumber::addAnchorValue(const Edit::Object& object, int32_t point, double delta) {
    if (point == kAllPoints)
        return addAllValues(delta);
    // The index test stands first, so a point that has no key of this item ends here before the
    // movement is asked about index -1.
    const int index = anchorKeyIndex(*this, object, point);
    return index >= 0 && getMovement().isKeyEditable(*this, index) && addValue(delta, index);
}

void EffectItemNumber::setAnchorValue(const Anchor::AnchorEvent& event, double value) {
    if (event.object != nullptr)
        setAnchorValue(*event.object, event.id, value);
    else if (event.id == kAllPoints)
        setAllValues(value);
}

bool EffectItemNumber::addAnchorValue(const Anchor::AnchorEvent& event, double delta) {
    if (event.object != nullptr)
        return addAnchorValue(*event.object, event.id, delta);
    return event.id == kAllPoints && addAllValues(delta);
}

bool EffectItemNumber::canEditAtFrame(const VideoContext& context) const {
    return canEditKeyCountAtFrame(context, static_cast<int64_t>(keyValues.size()));
}

// Finds the object point that the frame lies on, then checks whether an item with this many keys
// has a key there. Between two points only an item with fewer than two keys can be edited.
bool EffectItemNumber::canEditKeyCountAtFrame(const VideoContext& context, int64_t count) {
    const Render::SectionTime sectionTime = context.getSectionTime();
    const Edit::Object* object = context.getObject();
    // Without an object the mid points are derived from the sections: n sections have n - 1
    // borders between them.
    const int64_t mids = object != nullptr ? midPointCount(*object) : sectionTime.sectionCount - 1;
    int64_t point = 0;
    // The end point starts no section, so it is recognized by its frame and gets the number after
    // the last mid point.
    if (object != nullptr && context.getFrame() == object->end) {
        point = mids + 1;
    } else {
        if (sectionTime.sectionTime != 0)
            return count < 2;
        point = sectionTime.sectionIndex;
    }
    if (point < 0)
        return count < 2;
    if (point == 0 || point > mids)
        return true;
    // At a mid point the keys must match the points one to one. With two mid points, four keys are
    // editable here, while two keys are editable only at the start and end.
    return count <= 1 || count == mids + 2;
}

void EffectItemNumber::insertValue(int n, const PointValueMap& values) {
    if (getMovement().fixedValueCount >= 0 || (flags & kTwoPoint) != 0)
        return;
    // Widened before adding 1, so that the largest int does not overflow.
    int64_t place = static_cast<int64_t>(n) + 1;
    int32_t key = defaultValue;
    if (const auto found = values.find(this); found != values.end()) {
        key = roundToInt(scale * found->second.value);
        if (found->second.index != -1)
            place = static_cast<int64_t>(found->second.index) + 1;
    }
    const auto count = static_cast<int64_t>(keyValues.size());
    // Keys {1, 2, 3} with n = 0 insert before the 2; with n = 5 the place is cut to 2, just before
    // the end key. An empty list gives -1 here, which the next line raises to 0.
    place = place <= 0 ? 0 : std::min(place, count - 1);
    keyValues.insert(keyValues.begin() + std::max<int64_t>(place, 0), key);
}

void EffectItemNumber::setValueAt(int n, const PointValueMap& values) {
    if (getMovement().fixedValueCount >= 0 || (flags & kTwoPoint) != 0 || keyValues.empty())
        return;
    const int index = std::max(0, std::min(n, static_cast<int>(keyValues.size()) - 1));
    const auto found = values.find(this);
    // Stored as rounded, without the range limits setValue applies. The segment index in the map
    // entry plays no part here, unlike in insertValue.
    keyValues[index] = found != values.end() ? roundToInt(scale * found->second.value) : defaultValue;
}

void EffectItemNumber::setTrackModeConverter(TrackModeConverter converter) {
    trackModeConverter() = std::move(converter);
}

// Solves the x polynomial of a cubic Bezier for its parameter t and returns the y at that t. Four
// numbers describe one curve from (0, 0) to (1, 1); longer lists hold one group per curve point:
// x, y and a handle offset.
double EffectItemNumber::applyTimeCurve(double x) const {
    const ValueList& c = timeCurve;
    const std::size_t m = c.size();
    if (!getMovement().timeControl || m < 4 || m % 4 != 0)
        return x;
    if (m == 4) {
        // The first handle is measured from (0, 0), the second backwards from (1, 1). With {0.5,
        // 0, 0.5, 0} the control points are (0.5, 0) and (0.5, 1), and x = 0.296875 has t = 0.25
        // and y = 0.15625, a slow start.
        const double t = System::Bezier::findParameter(0, c[0], 1 - c[2], 1, x, 1e-6);
        const double y = 3 * t * (1 - t) * (1 - t) * c[1] + 3 * t * t * (1 - t) * (1 - c[3]) + t * t * t;
        // A crafted curve (huge or non-finite handles) leaves the time as it is.
        return std::isfinite(y) ? y : x;
    }
    const std::size_t points = m / 4;
    // Looks for the first point at or beyond x, which relies on the points being in ascending x.
    // With points at 0, 0.5 and 1, x = 0.7 stops at k = 2, the segment from 0.5 to 1.
    std::size_t k = 1;
    while (k < points && c[4 * k] < x)
        ++k;
    // Beyond the last point the curve stays at that point's y.
    if (k == points)
        return std::isfinite(c[4 * (points - 1) + 1]) ? c[4 * (points - 1) + 1] : x;
    const double* p = &c[4 * (k - 1)];
    const double* q = &c[4 * k];
    // A point has one handle offset, added when the curve leaves it and subtracted when the curve
    // arrives, so both sides share one tangent direction.
    const double t = System::Bezier::findParameter(p[0], p[0] + p[2], q[0] - q[2], q[0], x, 1e-6);
    const double u = 1 - t;
    const double y = u * u * u * p[1] + 3 * t * u * u * (p[1] + p[3]) + 3 * t * t * u * (q[1] - q[3]) +
                     t * t * t * q[1];
    return std::isfinite(y) ? y : x;
}

const EffectItemNumber& EffectItemNumber::getLinkedItem(int offset) const {
    if (group == nullptr || !group->linked || group->members.empty())
        return *this;
    const auto& members = group->members;
    const auto found = std::find(members.begin(), members.end(), this);
    if (found == members.end())
        return *this;
    const auto size = static_cast<int64_t>(members.size());
    // The remainder takes the sign of the dividend, so size is added and the remainder taken
    // again. The first of three members with offset -1 gives -1, then 2: the last member.
    const int64_t index = ((found - members.begin() + offset) % size + size) % size;
    const EffectItemNumber* other = members[index];
    if (other == nullptr || other->movement != movement || other->flags != flags)
        return *this;
    return *other;
}

// Hashes the name's UTF-16 units, low byte first, with 64-bit FNV-1a and folds both halves into
// scale and range. Keys and default take no part, so editing values keeps the seed, while renaming
// the item or altering this mix changes it. The casts to unsigned keep the shifts well defined for
// negative limits.
uint32_t EffectItemNumber::getRandomSeed() const {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char16_t unit : System::String::utf8ToUtf16(name)) {
        for (const uint8_t byte : {static_cast<uint8_t>(unit & 0xff), static_cast<uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    const uint32_t seed = ((static_cast<uint32_t>(scale) << 8) ^ static_cast<uint32_t>(maxValue)) << 8;
    return seed ^ static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(minValue) ^
           static_cast<uint32_t>(hash);
}

// The result is a view into the item or its movement, so it must not be held across a change to
// those parameters.
std::span<const double> EffectItemNumber::getMovementParams() const {
    const std::vector<double>& defaults = getMovement().defaultParams;
    if (movementParams.size() == defaults.size())
        return movementParams;
    return defaults;
}

// The group pointer is left alone because taking the source's would tie this item to a group that
// does not list it.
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

bool EffectItemNumber::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemNumber>();
    // Vector comparison uses ==, so a NaN parameter makes the items unequal.
    return keyValues == source.keyValues && timeCurve == source.timeCurve &&
           movementParams == source.movementParams && defaultValue == source.defaultValue &&
           minValue == source.minValue && maxValue == source.maxValue && scale == source.scale &&
           movement == source.movement && flags == source.flags;
}

std::unique_ptr<EffectItem> EffectItemNumber::clone() const {
    // The copy constructor is protected, so std::make_unique could not reach it. Pointers that are
    // not owned, the group among them, are copied as they are.
    return std::unique_ptr<EffectItem>(new EffectItemNumber(*this));
}

int EffectItemNumber::decimals() const {
    int count = 0;
    // Scale 100 gives 2 and scale 50 gives 1; a scale below 10 gives 0.
    for (int32_t rest = scale; rest >= 10; rest /= 10)
        ++count;
    return count;
}

std::string EffectItemNumber::formatSteps(int32_t steps, int decimals) {
    // Widened first because the absolute value of the lowest 32-bit integer does not fit 32 bits.
    // For -5 with 2 decimals, "5" is padded to "005", gets its point as "0.05" and its sign last:
    // "-0.05". Padding guarantees a digit before the point.
    std::string digits = std::to_string(std::llabs(static_cast<long long>(steps)));
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, decimals + 1 - digits.size(), '0');
    if (decimals > 0)
        digits.insert(digits.size() - decimals, 1, '.');
    return steps < 0 ? "-" + digits : digits;
}

std::string EffectItemNumber::formatKey(int32_t steps) const {
    // The first test also catches scale 0, so the division below cannot have a zero divisor.
    if (scale <= 1 || isPowerOfTen(scale))
        return formatSteps(steps, decimals());
    // The shortest decimal that reads back to exactly steps / scale, hence to the same key.
    char text[64];
    // Scale 4 and 5 steps give "1.25". The quotient of two 32-bit integers stays far below 64
    // characters in fixed notation, so the buffer suffices.
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(steps) / scale, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string EffectItemNumber::toString() const {
    if (isDefaultMovement(movement))
        return formatKey(keyValues[clampValueIndex(0)]);
    std::string text;
    // Keys 0 and 100 at scale 1 with flags 3 give "0,100,", the movement's name and ",3". Sections
    // behind a bar are written only when they hold numbers.
    for (const int32_t key : keyValues) {
        text += formatKey(key);
        text += ',';
    }
    text += movement->name;
    text += ',';
    text += std::to_string(flags);
    if (!movementParams.empty()) {
        text += '|';
        appendNumbers(text, movementParams);
    }
    if (!timeCurve.empty()) {
        text += '|';
        appendNumbers(text, timeCurve);
    }
    return text;
}

void EffectItemNumber::fromString(std::string_view text) {
    const std::vector<std::string_view> parts = splitText(text, '|');
    const std::vector<std::string_view> tokens = splitText(parts[0], ',');
    // Without a comma the text is a plain number. It is parsed before the first member is written,
    // so an unreadable one leaves the item untouched.
    if (tokens.size() < 2) {
        const double number = readNumber(parts[0]);
        movement = nullptr;
        timeCurve.clear();
        flags = 0;
        updateValueCount(1);
        setValue(number, 0);
        return;
    }
    // The last two tokens are the movement name and the flags; those before them are keys. Four
    // tokens therefore mean two keys, the name at index 2 and the flags at index 3.
    const std::size_t count = tokens.size() - 2;
    if (count == 0)
        throw System::Exception::fromMessage("Effect::EffectItemNumber::fromString",
                                             "invalid effect parameter.");
    EffectService* registry = EffectService::Get();
    if (registry == nullptr)
        throw System::Exception::fromMessage("Effect::EffectService::findMovement", "not found movement.");
    MovementBase* found = registry->findMovement(tokens[count]).movement.get();
    const uint32_t newFlags = readFlags(tokens[count + 1]);
    std::vector<double> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        keys.push_back(readNumber(tokens[i]));
    std::vector<double> params;
    std::vector<double> curve;
    // Sections carry no label, so the movement decides their meaning: the first is the parameters
    // if it has default parameters, and the next one is the curve if it controls time. Otherwise
    // the first section may already be the curve.
    std::size_t next = 1;
    if (parts.size() > next && !found->defaultParams.empty())
        params = readNumbers(parts[next++]);
    if (parts.size() > next && found->timeControl)
        curve = readNumbers(parts[next]);

    // Everything is read: from here nothing throws.
    movement = isDefaultMovement(found) ? nullptr : found;
    flags = newFlags;
    timeCurve = std::move(curve);
    movementParams = std::move(params);
    // Comes after the movement and flags, which may force another count than the text has. Surplus
    // numbers are then ignored, and keys the text does not reach keep what the refit left.
    updateValueCount(static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max())));
    for (std::size_t i = 0; i < count && i < keyValues.size(); ++i)
        setValue(keys[i], static_cast<int>(i));
}

void EffectItemNumber::fromFdoString(std::string_view text, std::string_view, std::string_view,
                                     bool converted) {
    const TrackModeConverter& converter = trackModeConverter();
    if (converted || !converter) {
        fromString(text);
        return;
    }
    // The converted string is a temporary that lives until fromString returns, long enough for the
    // views made inside.
    fromString(converter(text));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemNumber::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    // An item without a control yields null, which the caller must expect.
    return hasControl ? makeControl(ControlKind::Number, block, parent) : nullptr;
}

// Needed besides the base version, which would copy only the number part and lose the converter
// pointer.
std::unique_ptr<EffectItem> EffectItemTimeRangeNumber::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemTimeRangeNumber(*this));
}

// ---- layer object ----

EffectItemLayerObject::TargetItems::TargetItems()
    : x(owner, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(owner, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(owner, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      group(owner, "Group", {&x, &y, &z}, true) {
    // The group was given its members' addresses; these are the links back, without which
    // getLinkedItem on a member would return the member itself.
    x.group = y.group = z.group = &group;
}

EffectItemLayerObject::EffectItemLayerObject(OwnerList& owner, std::string itemName, double defaultNumber,
                                             double minimumNumber, double maximumNumber, double step)
    : EffectItemNumber(owner, std::move(itemName), defaultNumber, minimumNumber, maximumNumber, step, Number),
      x(memberItems, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(memberItems, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(memberItems, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      positionGroup(memberItems, "Group", {&x, &y, &z}, true) {
    x.group = y.group = z.group = &positionGroup;
}

// The members are built anew because a memberwise copy would leave the group and its back links
// pointing into the other object. The range given here is temporary: copyMember replaces it along
// with the keys, but not the group pointers, which are set last.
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

void EffectItemLayerObject::getTargetItems(const VideoContext& context, float fx, float fy, float fz,
                                           TargetItems& out) const {
    EffectItemNumber* outMembers[3] = {&out.x, &out.y, &out.z};
    const EffectItemNumber* members[3] = {&x, &y, &z};
    for (int m = 0; m < 3; ++m) {
        EffectItemNumber& target = *outMembers[m];
        // Takes scale and range from the x, y or z member, then replaces keys, movement and flags
        // with this item's own. Positions are thus interpolated just as the layer keys would be,
        // and leftovers from an earlier call are overwritten.
        target.assign(*members[m]);
        target.keyValues.resize(keyValues.size(), 0);
        target.movement = movement;
        target.timeCurve = timeCurve;
        target.movementParams = movementParams;
        target.flags = flags;
    }
    out.group.linked = positionGroup.linked;

    // Switching objects happens on a copy: the caller's context and this item stay as they are.
    const int32_t frame = context.getFrame();
    const int32_t layerRange = context.getLayerRange();
    for (std::size_t i = 0; i < keyValues.size(); ++i) {
        // Integer division drops fractions: key 299 at scale 100 is layer 2. Scale 0 gives layer
        // 0, which matches no layer and leaves the fallback position.
        const int32_t layer = scale != 0 ? keyValues[i] / scale : 0;
        const EffectList* effects = nullptr;
        if (layer >= 1 && layer <= layerRange && !context.isLayerHidden(layer - 1))
            effects = context.findObjectEffects(layer - 1, frame);
        // The null test comes first because the rest dereferences the list. Two effects are
        // required: the first must be an enabled input with video, and the second is the one whose
        // output view is read below.
        const bool isTarget = effects != nullptr && effects->size() >= 2 && (*effects)[0] && (*effects)[1] &&
                              (*effects)[0]->effectType == EffectBase::kInput && !(*effects)[0]->disable &&
                              ((*effects)[0]->mediaType == EffectBase::kVideo ||
                               (*effects)[0]->mediaType == EffectBase::kVideoAudio);
        float position[3] = {fx, fy, fz};
        if (isTarget) {
            const Render::DrawParam view = context.getOutputViewAt(layer - 1, frame, *(*effects)[1]);
            position[0] = view.ox;
            position[1] = view.oy;
            position[2] = view.oz;
        }
        // Written directly instead of through setValue, so the range does not limit a position. At
        // scale 100, 123.456 becomes 12346 steps.
        for (int m = 0; m < 3; ++m)
            outMembers[m]->keyValues[i] = roundToInt(static_cast<float>(outMembers[m]->scale) * position[m]);
    }
}

std::array<float, 3> EffectItemLayerObject::updateTargetPosition(const VideoContext& context, float fx,
                                                                 float fy, float fz) const {
    // One set per render thread, so that a frame allocates only when a key count grows.
    thread_local TargetItems scratch;
    getTargetItems(context, fx, fy, fz, scratch);
    // The positions were looked up at the current frame, so the result follows moving targets.
    // Between two keys it travels from one object's position to the other's as the movement
    // dictates.
    return {static_cast<float>(scratch.x.getValue(context)), static_cast<float>(scratch.y.getValue(context)),
            static_cast<float>(scratch.z.getValue(context))};
}

} // namespace Effect

namespace Effect {

std::string EffectItemNumberGroup::getMemberLabel(std::string_view effectName) const {
    // Names are used untranslated when translation is inactive or the service is absent. Members
    // X, Y and Z then give "[X,Y,Z]".
    const Translate::TranslateService* translate =
        Translate::isActive() ? Translate::TranslateService::Get() : nullptr;
    std::string label = "[";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 0)
            label += ',';
        const std::string& name = members[i]->name;
        if (translate != nullptr)
            label += translate->translateEffect(std::string_view(name), effectName);
        else
            label += name;
    }
    label += ']';
    return label;
}

bool EffectItemNumberGroup::canEditAtFrame(const VideoContext& context) const {
    if (members.empty())
        return true;
    // The member with the most keys decides, since it has the strictest rule: one key is editable
    // at any frame, several only at matching points. An empty group restricts nothing.
    std::size_t most = 0;
    for (const EffectItemNumber* member : members)
        most = std::max(most, member->keyValues.size());
    return EffectItemNumber::canEditKeyCountAtFrame(context, static_cast<int64_t>(most));
}

} // namespace Effect
