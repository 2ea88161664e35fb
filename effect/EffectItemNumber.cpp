#include "effect/EffectItemNumber.h"

#include "core/Exception.h"
#include "core/StdError.h"
#include "core/String.h"
#include "effect/EffectBase.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Effect {
namespace {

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
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(rounded);
}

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

double EffectItemNumber::getValue(const VideoContext&) const {
    return static_cast<double>(keyValues[clampValueIndex(0)]) / scale;
}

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
    return std::unique_ptr<EffectItem>(new EffectItemNumber(*this));
}

int EffectItemNumber::decimals() const {
    int count = 0;
    for (int32_t rest = scale; rest >= 10; rest /= 10)
        ++count;
    return count;
}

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
    const std::string_view keys = text.substr(0, text.find('|'));
    const std::vector<std::string> tokens = System::String::splitComma(keys);
    if (tokens.size() < 2) {
        const double number = System::Std::stod(keys);
        movement = nullptr;
        timeCurve.clear();
        flags = 0;
        keyValues.resize(1);
        setValue(number, 0);
        return;
    }
    if (tokens.size() == 2)
        throw System::Exception::fromMessage("Effect::EffectItemNumber::fromString",
                                             "invalid effect parameter.");
    // No movement is registered with the items yet, so every movement name is unknown.
    throw System::Exception::fromMessage("Effect::EffectService::findMovement", "not found movement.");
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemNumber::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return hasControl ? makeControl(ControlKind::Number, block, parent) : nullptr;
}

std::unique_ptr<EffectItem> EffectItemTimeRangeNumber::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemTimeRangeNumber(*this));
}

// ---- layer object ----

EffectItemLayerObject::TargetItems::TargetItems()
    : x(owner, "X", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      y(owner, "Y", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      z(owner, "Z", 0, kMemberMinimum, kMemberMaximum, kMemberStep),
      group(owner, "Group", {&x, &y, &z}, true) {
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
        const int32_t layer = scale != 0 ? keyValues[i] / scale : 0;
        const EffectList* effects = nullptr;
        if (layer >= 1 && layer <= layerRange && !context.isLayerHidden(layer - 1))
            effects = context.findObjectEffects(layer - 1, frame);
        const bool isTarget = effects != nullptr && effects->size() >= 2 && (*effects)[0] && (*effects)[1] &&
                              (*effects)[0]->effectType == EffectBase::kInput && !(*effects)[0]->disable &&
                              ((*effects)[0]->mediaType == EffectBase::kVideo ||
                               (*effects)[0]->mediaType == EffectBase::kVideoAudio);
        float position[3] = {fx, fy, fz};
        if (isTarget) {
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
    getTargetItems(context, fx, fy, fz, scratch);
    return {static_cast<float>(scratch.x.getValue(context)), static_cast<float>(scratch.y.getValue(context)),
            static_cast<float>(scratch.z.getValue(context))};
}

} // namespace Effect
