// The functions scripts call: the "_G" and "obj" registration tables and the general functions
// (messages, logging, random numbers, information, item data, interpolation, rotation, bit operations,
// colours) and the object queries that are built so far. The pixel, buffer and shader functions are in
// LuaPixelFunctions.cpp; drawing, loading, options and modules in LuaDrawFunctions.cpp.

#include "core/Color.h"
#include "core/HashSequence.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/anchor/AnchorList.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/cache/AudioCache.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/PluginAbi.h"
#include "render/RenderAudioWorker.h"
#include "script/LuaCall.h"
#include "script/LuaInstance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Plugin {
namespace {

using Lua::lua_State;
using Script::Call;
using Script::entry;
using Script::resolveScriptPath;
using Script::ScriptError;

// Registry key that holds the obj table of a Lua state. registerScriptFunctions looks here first,
// so registering again on the same state fills the table already there instead of making a second
// one.
constexpr const char* kObjectTable = "tavrin2.obj";
// Zero point of getinfo("clock"). A steady clock does not jump when the system time is set, so
// differences taken from it cannot go backwards.
const auto processStart = std::chrono::steady_clock::now();

// ---- messages and logging ----

int mes(const Call& c) {
    const std::string_view text = c.text(1);
    // Appends instead of assigning, so the text of several calls adds up in call order.
    c.run.message.append(text);
    return 0;
}

int debugPrint(const Call& c) {
    const std::string_view text = c.text(1);
    // The text goes in as an argument of a fixed "%s" format, so percent signs written by a script
    // are not read as format codes. The copy into a std::string supplies the terminating zero that
    // a string_view does not promise.
    System::Log::script(c.run.scriptName.c_str(), "%s", std::string(text).c_str());
    return 0;
}

int filter(const Call&) {
    throw ScriptError("unsupported");
}

// ---- random numbers ----

uint64_t randomValue(const Call& c, int seedArgument, int frameArgument) {
    // A nil argument counts as not given.
    const bool hasSeed = c.top() >= seedArgument && c.lua.lua_type(c.L, seedArgument) != Lua::LUA_TNIL;
    const bool hasFrame = c.top() >= frameArgument && c.lua.lua_type(c.L, frameArgument) != Lua::LUA_TNIL;
    // The cast keeps the low 32 bits, so a negative seed arrives with its top bit set. The sign
    // test further down relies on that.
    const uint32_t userSeed = hasSeed ? static_cast<uint32_t>(c.integer(seedArgument)) : 0;
    const uint32_t userFrame = hasFrame ? static_cast<uint32_t>(c.integer(frameArgument)) : 0;
    const Effect::VideoContext* context = c.run.getContext();
    const Edit::Object* object = context != nullptr ? context->getObject() : nullptr;
    // Seed and frame are kept unsigned so that the products, sums and differences below wrap
    // instead of overflowing. The layer gives the base seed: layer index 2 gives 3826.
    uint32_t s = static_cast<uint32_t>(object != nullptr ? object->layerIndex : 0) * 1913u;
    uint32_t f = context != nullptr ? static_cast<uint32_t>(context->getFrame()) : 0;
    // What tells two callers apart depends on how the script runs. Within a script effect it is
    // the object index, and the target's delay is taken off the frame. Otherwise it is the random
    // seed of the effect item that the script belongs to. Without a context neither is mixed in.
    if (c.run.getScriptEffect() != nullptr || c.run.getContext() == nullptr) {
        if (context != nullptr) {
            s ^= static_cast<uint32_t>(context->getObjectIndex()) * 757u;
            if (auto* target = dynamic_cast<const Render::RenderVideoTarget*>(context))
                f -= static_cast<uint32_t>(target->delay);
        }
    } else {
        // A run may have no effect item to ask. The seed then stays as the layer gave it, and the
        // script still gets a number.
        try {
            s ^= c.run.getEffectItem().getRandomSeed();
        } catch (const std::exception&) {
        }
    }
    if (hasSeed) {
        // A negative seed replaces everything gathered so far: -5 gives s = 5 whatever the layer
        // or object, so different objects can share one sequence. Zero or a positive seed is
        // added: 7 on layer index 2 with object index 0 gives 3826 + 7 = 3833.
        if (static_cast<int32_t>(userSeed) < 0)
            s = 0u - userSeed;
        else
            s += userSeed;
    }
    // A given frame replaces the current one together with the delay correction, so a constant
    // here keeps the number from changing as time passes.
    if (hasFrame)
        f = userFrame;
    namespace Hash = System::HashSequence;
    // The result is derived from f and s on each call, and this function stores no generator
    // state. A script that wants several numbers in one frame has to vary the seed or the frame
    // argument.
    return Hash::next(Hash::start(Hash::widen(static_cast<int32_t>(f)), Hash::widen(static_cast<int32_t>(s))));
}

int rand(const Call& c) {
    int64_t low = c.integer(1);
    int64_t high = c.integer(2);
    // Bounds in the wrong order are accepted. The subtraction below needs low to be the smaller
    // one.
    if (low > high)
        std::swap(low, high);
    const uint64_t y = randomValue(c, 3, 4);
    // Both ends are included, hence the + 1. The sum is done unsigned because high - low may not
    // fit a signed 64-bit number. When the bounds span all 64-bit values it wraps to 0, and y is
    // used whole to avoid a division by zero. For rand(1, 6), range is 6, and y = 20 gives offset
    // 2 and the result 3.
    const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    const uint64_t offset = range == 0 ? y : y % range;
    return c.pushInteger(static_cast<int64_t>(static_cast<uint64_t>(low) + offset));
}

int rand1(const Call& c) {
    const uint64_t y = randomValue(c, 1, 2);
    // The low 32 bits divided by 2^32 give a value from 0 up to but not including 1; 0x80000000
    // gives 0.5. A double holds each of these results exactly.
    return c.push(static_cast<double>(y & 0xffffffffu) * 0x1p-32);
}

// ---- geometry ----

int interpolation(const Call& c) {
    const int count = c.top();
    // One argument for t plus four points makes 5, 9 or 13 arguments for one, two or three axes,
    // so the count alone decides the dimension.
    const int dimension = count < 9 ? 1 : count < 13 ? 2 : 3;
    const double t = c.number(1);
    // Axes that are not given stay zero, which lets length sum over three axes whatever the
    // dimension is.
    double p[4][3] = {};
    for (int point = 0; point < 4; ++point)
        for (int axis = 0; axis < dimension; ++axis)
            p[point][axis] = c.number(2 + point * dimension + axis);
    auto length = [&](int a, int b) {
        double sum = 0;
        for (int axis = 0; axis < 3; ++axis)
            sum += (p[b][axis] - p[a][axis]) * (p[b][axis] - p[a][axis]);
        return std::sqrt(sum);
    };
    // Distances between neighbouring points, taken over all axes together, so that each axis is
    // later weighted in the same way.
    const double d0 = length(0, 1), d1 = length(1, 2), d2 = length(2, 3);
    for (int axis = 0; axis < dimension; ++axis) {
        double value = p[1][axis];
        // When the two middle points coincide, the result is that point. The test also protects
        // the divisions: with d1 above zero, both d1 + d0 and d2 + d1 are positive even if an
        // outer point coincides with its neighbour.
        if (d1 != 0) {
            // Each neighbouring chord is weighted by the length of the other, so both count
            // equally and the tangent at the middle point halves the angle between them. For 0,
            // 10, 20, 30 on one axis all distances are 10, c1 is 10 + 200 / 40 = 15, and c2 is 15
            // too.
            const double c1 = p[1][axis] + (d0 * (p[2][axis] - p[1][axis]) + d1 * (p[1][axis] - p[0][axis])) /
                                               (2 * (d1 + d0));
            const double c2 = p[2][axis] - (d1 * (p[3][axis] - p[2][axis]) + d2 * (p[2][axis] - p[1][axis])) /
                                               (2 * (d2 + d1));
            const double u = 1 - t;
            // A cubic Bezier curve from the second point at t = 0 to the third at t = 1; the outer
            // points only shape it. With the points 0, 10, 20, 30, t = 0.5 gives 15. t is not
            // clamped, so values outside 0 to 1 extend the curve.
            value = u * u * u * p[1][axis] + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p[2][axis];
        }
        c.push(value);
    }
    return dimension;
}

int rotation(const Call& c) {
    // Four x, y pairs, then zoom and angle. Any other number of arguments gives the script no
    // results and no error.
    if (c.top() != 10)
        return 0;
    double values[10];
    for (int i = 0; i < 10; ++i)
        values[i] = c.number(i + 1);
    const double zoom = values[8];
    // Degrees to radians with a single-precision constant that is then widened. Replacing it with
    // a more exact factor would slightly change the results scripts get.
    const double angle = values[9] * static_cast<double>(0.017453292f);
    const double cosine = std::cos(angle), sine = std::sin(angle);
    for (int point = 0; point < 4; ++point) {
        const double x = values[point * 2], y = values[point * 2 + 1];
        // Zoom is a plain factor, not a percentage, and the turn is about the origin. The point
        // (100, 0) with zoom 1 and angle 90 becomes (0, 100), apart from rounding.
        c.push(zoom * (x * cosine - y * sine));
        c.push(zoom * (x * sine + y * cosine));
    }
    return 8;
}

// ---- bit operations ----

template <class Op> int bitOperation(const Call& c) {
    // Arguments are cut to 32 bits. The result is pushed as an unsigned value, so it is never
    // negative: OR(-1, 0) gives 4294967295.
    const uint32_t a = static_cast<uint32_t>(c.integer(1));
    const uint32_t b = static_cast<uint32_t>(c.integer(2));
    return c.push(static_cast<double>(Op{}(a, b)));
}

int bitOr(const Call& c) {
    return bitOperation<std::bit_or<uint32_t>>(c);
}
int bitAnd(const Call& c) {
    return bitOperation<std::bit_and<uint32_t>>(c);
}
int bitXor(const Call& c) {
    return bitOperation<std::bit_xor<uint32_t>>(c);
}

int shift(const Call& c) {
    const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(c.integer(1)));
    const int64_t n = c.integer(2);
    // A positive count shifts left within 32 bits, done unsigned so that bits can pass through the
    // sign position. The count wraps at 32 and the result is signed: SHIFT(1, 31) is -2147483648,
    // and SHIFT(1, 32) is 1 again.
    if (n >= 0)
        return c.pushInteger(
            static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint64_t>(n) % 32)));
    // A negative count shifts right and keeps the sign: SHIFT(-8, -1) is -4. The value is widened
    // to 64 bits first and the count wraps at 64, not 32, so counts from 32 to 63 leave just 0 or
    // -1. Negating as unsigned also handles the smallest integer.
    const uint64_t count = (0u - static_cast<uint64_t>(n)) % 64;
    return c.pushInteger(static_cast<int64_t>(a) >> count);
}

// ---- colours ----

// How far the object's life has run, for the two-colour forms.
double lifeRatio(const Call& c) {
    const Effect::VideoContext* context = c.run.getContext();
    const Edit::Object* object = context != nullptr ? context->getObject() : nullptr;
    // Without an object the ratio is 0, so the two-colour forms give their first colour.
    if (object == nullptr)
        return 0;
    // The end frame belongs to the object, hence the + 1, which also keeps a one-frame object from
    // dividing by zero. With start 0 and end 99, frame 50 gives 0.5 and the last frame gives 0.99,
    // so the second colour is approached but not quite reached.
    return (context->getTime() - object->start) / (static_cast<double>(object->end) - object->start + 1);
}

int64_t channel(double value) {
    // Rounds before limiting, so the result always fits eight bits and cannot spill into the next
    // channel when the callers pack it.
    return static_cast<int64_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// Three components, or with six arguments the first three moved towards the last three over the
// object's life.
void readComponents(const Call& c, int count, double (&values)[3]) {
    for (int i = 0; i < 3; ++i)
        values[i] = c.number(i + 1);
    // Four or five arguments are treated like three: a second colour counts only when it is
    // complete. At ratio 0.25 a component going from 0 to 200 becomes 50.
    if (count >= 6) {
        const double p = lifeRatio(c);
        for (int i = 0; i < 3; ++i)
            values[i] = values[i] * (1 - p) + c.number(i + 4) * p;
    }
}

int rgb(const Call& c) {
    const int count = c.top();
    // The argument count picks the direction. With fewer than three, a packed number is split into
    // its channels: 16744512 gives 255, 128 and 64. With three or more, components are packed into
    // one number.
    if (count < 3) {
        const int64_t color = c.integer(1);
        c.pushInteger((color >> 16) & 255);
        c.pushInteger((color >> 8) & 255);
        c.pushInteger(color & 255);
        return 3;
    }
    double values[3];
    readComponents(c, count, values);
    return c.pushInteger(channel(values[0]) * 65536 + channel(values[1]) * 256 + channel(values[2]));
}

int hsv(const Call& c) {
    const int count = c.top();
    // Works in both directions like rgb. Scripts see hue in degrees up to 360 and the other two in
    // percent, while the conversion functions use fractions, so the scaling here and the one
    // further down must stay exact opposites.
    if (count < 3) {
        const int64_t color = c.integer(1);
        const Media::Color::HSV value = Media::Color::rgbToHsv(
            ((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f);
        c.push(value.h * 360.0);
        c.push(value.s * 100.0);
        c.push(value.v * 100.0);
        return 3;
    }
    double values[3];
    // Hue is blended as a plain number and does not take the short way round the circle: going
    // from 350 to 10 passes 180 at half life.
    readComponents(c, count, values);
    const Media::Color::RGBA color =
        Media::Color::hsvToRgb(static_cast<float>(values[0] / 360), static_cast<float>(values[1] / 100),
                               static_cast<float>(values[2] / 100));
    return c.pushInteger(channel(color.r * 255.0) * 65536 + channel(color.g * 255.0) * 256 +
                         channel(color.b * 255.0));
}

// ---- information and item data ----

int getinfo(const Call& c) {
    const std::string_view name = c.text(1);
    // The comma expression pushes the value and then yields 1, the number of results Lua should
    // take from the stack.
    if (name == "filter")
        return c.lua.lua_pushboolean(c.L, c.run.getRenderVideoTarget().filterObject != 0), 1;
    if (name == "clock")
        return c.push(std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count());
    // Milliseconds since the run's startTime, whereas "clock" above is in seconds since
    // processStart.
    if (name == "script_time")
        return c.push(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c.run.startTime)
                .count());
    if (name == "script_path") {
        c.lua.lua_pushlstring(c.L, c.run.scriptFolder.data(), c.run.scriptFolder.size());
        return 1;
    }
    if (name == "saving")
        return c.lua.lua_pushboolean(c.L, 0), 1;
    // Three results are pushed in every case. A context that is no render target, or one without a
    // scene, gives three zeros, so a script can unpack them without checking for nil.
    if (name == "bpm") {
        const Effect::VideoContext* context = c.run.getContext();
        const auto* target = dynamic_cast<const Render::RenderTargetBase*>(context);
        const Edit::Scene* scene = target != nullptr ? target->scene : nullptr;
        c.push(scene != nullptr ? scene->tempoBeatPerMinute : 0);
        c.pushInteger(scene != nullptr ? scene->tempoBeatTime : 0);
        c.push(scene != nullptr ? scene->tempoOffsetTime : 0);
        return 3;
    }
    if (name == "image_max") {
        c.pushInteger(16384);
        c.pushInteger(16384);
        return 2;
    }
    if (name == "version")
        return c.pushInteger(kPluginHostVersion);
    throw ScriptError("invalid get info name");
}

int data(const Call& c) {
    const std::string_view name = c.text(1);
    c.run.getEffect();
    Effect::ScriptEffect* effect = c.run.getScriptEffect();
    // Item keys carry the prefix "data.", so a script asks for the bare name and can reach only
    // items keyed that way.
    Effect::EffectItem* item =
        effect != nullptr ? effect->findItemByKey("data." + std::string(name)) : nullptr;
    auto* block = dynamic_cast<Effect::EffectItemData*>(item);
    // The cast turns null into null, so a run without a script effect, an unknown name, an item of
    // another type and an empty block all end in the same error.
    if (block == nullptr || block->bytes.empty())
        throw ScriptError("invalid data name");
    // Scripts get a bare pointer into the item's own bytes. Lua neither owns nor frees a light
    // userdata, so the pointer is good only as long as the item keeps that storage.
    c.lua.lua_pushlightuserdata(c.L, block->bytes.data());
    return 1;
}

// ---- object queries ----

int getpoint(const Call& c) {
    // lua_isnumber also accepts strings that read as numbers, so "2" selects the index form. Other
    // text names a property of the movement.
    const bool isIndex = c.lua.lua_isnumber(c.L, 1) != 0;
    const int count = c.top();
    if (isIndex) {
        const int64_t index = c.integer(1);
        const int64_t offset = count >= 2 ? c.integer(2) : 0;
        const int64_t points = count >= 3 ? c.integer(3) : 1;
        const Effect::EffectItemNumber& item = c.run.getEffectItem();
        c.run.getMovement();
        if (points < 1)
            return 0;
        // The count comes from the script and is limited before it is narrowed to int. Pushing
        // does not enlarge the Lua stack by itself, so the room is reserved before the loop.
        if (points > 100000)
            throw ScriptError("too many results");
        c.lua.luaL_checkstack(c.L, static_cast<int>(points), "too many results");
        // Limited instead of cast, so that a huge index stays beyond the ends and does not wrap
        // round to an existing point.
        const int clamped = static_cast<int>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX));
        // The point index stays the same while the linked item moves on: getpoint(0, 1, 2) returns
        // the value at index 0 of linked items 1 and 2. The remainder keeps the item number within
        // int.
        for (int64_t i = 0; i < points; ++i)
            c.push(item.getLinkedItem(static_cast<int>((offset + i) % INT32_MAX)).valueAt(clamped));
        return static_cast<int>(points);
    }
    const std::string_view target = c.text(1);
    const Effect::EffectItemNumber& item = c.run.getEffectItem();
    c.run.getMovement();
    const Effect::VideoContext& context = *c.run.getContext();
    const double rate = context.getSceneRate(), scale = context.getSceneScale();
    const Edit::Object* object = context.getObject();
    const double start = object != nullptr ? object->start : 0;
    if (target == "index")
        return c.push(item.getSectionPosition(context, context.getTime()));
    if (target == "num")
        return c.pushInteger(static_cast<int64_t>(item.keyValues.size()));
    if (target == "param") {
        const std::span<const double> params = item.getMovementParams();
        if (params.empty())
            throw ScriptError("no set param");
        c.lua.luaL_checkstack(c.L, static_cast<int>(params.size()), "too many results");
        for (double value : params)
            c.push(value);
        return static_cast<int>(params.size());
    }
    if (target == "accelerate" || target == "decelerate") {
        const uint32_t flag = target == "accelerate" ? Effect::EffectItemNumber::kAccelerate
                                                     : Effect::EffectItemNumber::kDecelerate;
        c.lua.lua_pushboolean(c.L, (item.flags & flag) != 0);
        return 1;
    }
    if (target == "time") {
        // Without a key this is the time since the object's start. Frames become seconds by
        // multiplying with scale / rate: 60 frames at rate 30 and scale 1 are 2 seconds.
        if (count < 2)
            return c.push(rate > 0 ? (context.getTime() - start) * scale / rate : 0);
        const int64_t key = c.integer(2);
        double frame = start;
        const int64_t keys = static_cast<int64_t>(item.keyValues.size());
        if (object != nullptr && key > 0) {
            // Key 0 lies at the object's start, inner keys at its boundaries, which count from
            // that start, and the last key or any beyond it at the end. With start 100, end 199,
            // one boundary at 40 and three keys, key 1 is frame 140 and key 2 is frame 199. At 30
            // frames per second that is 1.33 and 3.3 seconds.
            if (key < keys - 1)
                frame = key <= static_cast<int64_t>(object->boundaries.size())
                            ? object->start + object->boundaries[static_cast<std::size_t>(key - 1)]
                            : object->end + 1;
            else
                frame = object->end;
        }
        return c.push(rate > 0 ? (frame - start) * scale / rate : 0);
    }
    if (target == "framerate")
        return c.push(scale > 0 ? rate / scale : 0);
    if (target == "link") {
        int64_t place = 0, size = 1;
        // An item outside a linked group reports place 0 of 1, the same as a group of one. The
        // place is found by address, so it follows the order of the group's members.
        if (const Effect::EffectItemNumberGroup* group = item.group;
            group != nullptr && group->linked && !group->members.empty()) {
            const auto found = std::find(group->members.begin(), group->members.end(), &item);
            if (found != group->members.end()) {
                place = found - group->members.begin();
                size = static_cast<int64_t>(group->members.size());
            }
        }
        c.pushInteger(place);
        // pushInteger returns 1 for its own value; the + 1 counts the place pushed just before it.
        return c.pushInteger(size) + 1;
    }
    if (target == "timecontrol") {
        const Render::SectionTime& section = c.run.getTargetSection();
        const std::string_view option = c.text(2);
        const double length = object != nullptr ? static_cast<double>(object->end) - object->start : 0;
        // By default the ratio is the progress through the current section, and the limit of 1
        // avoids dividing by a zero length. A third argument replaces it with seconds measured
        // against the whole object.
        double ratio = section.sectionTime / std::max(1, section.sectionLength);
        if (count >= 3) {
            const double seconds = c.number(3);
            const double span = rate > 0 ? length * scale / rate : 0;
            ratio = span > 0 ? seconds / span : 0;
        }
        // NaN needs its own test because clamp would let it through. The curve then gets a ratio
        // from 0 to 1 only.
        ratio = std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);
        // All three options are views of this one curved ratio. If it is 0.25 over a length of 90
        // frames at 30 frames per second, "value" gives 0.25 and "time" gives 0.75 seconds.
        const double mapped = item.applyTimeCurve(ratio);
        if (option == "value")
            return c.push(mapped);
        if (option == "time")
            return c.push(rate > 0 ? mapped * length * scale / rate : 0);
        if (option == "index")
            return c.push(item.getSectionPosition(context, start + mapped * length));
        throw ScriptError("invalid get point timecontrol option");
    }
    throw ScriptError("invalid get point target");
}

// The effects of the object on that layer at the context's frame when it is one a script may read:
// a visible, enabled video object headed by an input effect; else null.
const Effect::EffectList* findLayerObject(const Render::RenderVideoTarget& target, int64_t layer) {
    // Scripts count layers from 1 and the lookup counts from 0. The range is checked on the 64-bit
    // number, before the cast that could cut it.
    if (layer < 1 || layer > target.getLayerRange())
        return nullptr;
    const Effect::EffectList* effects =
        target.findObjectEffects(static_cast<int32_t>(layer - 1), target.frame);
    // The list, its length and the first pointer are checked in this order because the code below
    // dereferences the first effect.
    if (effects == nullptr || effects->empty() || !effects->front())
        return nullptr;
    const Effect::EffectBase& first = *effects->front();
    if (first.disable || first.filterObject || first.effectType != Effect::EffectBase::kInput ||
        (first.mediaType != Effect::EffectBase::kVideo && first.mediaType != Effect::EffectBase::kVideoAudio))
        return nullptr;
    return effects;
}

bool isDigits(std::string_view text) {
    // Looks at the first character only, so "0abc" passes as well; the item lookup by key then
    // decides whether such a track exists. The empty test has to come first because text[0] is
    // read after it.
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

int getvalue(const Call& c) {
    // luaL_checklstring turns a number argument into a string: look at the type first.
    const bool numeric = c.lua.lua_type(c.L, 1) == Lua::LUA_TNUMBER;
    const std::string_view target = c.text(1);
    const int count = c.top();
    const double seconds = count >= 2 ? c.number(2) : 0;
    const int64_t section = count >= 3 ? c.integer(3) : 0;
    Render::RenderVideoTarget& video = c.run.getRenderVideoTarget();
    c.run.getEffect();
    if (target == "scenechange")
        return c.push(c.run.sceneChange);

    // A copy: re-pointing it at another object or time leaves the run's own context as it is.
    Render::RenderVideoTarget copy = video;
    std::string_view name = target;
    // Splits "layer3.x" into layer 3 and the name "x"; blanks after "layer" are skipped. Without a
    // dot the answer is a boolean telling whether a readable object is there at the current frame.
    if (!numeric && target.starts_with("layer")) {
        std::string_view rest = target.substr(5);
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t'))
            rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '.' && static_cast<unsigned char>(rest[end]) >= 0x20)
            ++end;
        int64_t layer = 0;
        // stoi throws when there are no digits or the number does not fit an int. Both are logged
        // and give no result, so the script keeps running.
        try {
            layer = std::stoi(std::string(rest.substr(0, end)));
        } catch (const std::exception&) {
            System::Log::script(c.run.scriptName.c_str(), "invalid layer parameter");
            return 0;
        }
        const Effect::EffectList* effects = findLayerObject(copy, layer);
        if (end >= rest.size() || rest[end] != '.') {
            c.lua.lua_pushboolean(c.L, effects != nullptr);
            return 1;
        }
        if (effects == nullptr)
            return 0;
        copy.setCurrentObject(static_cast<int32_t>(layer - 1), copy.frame);
        name = rest.substr(end + 1);
    } else if (copy.object && (copy.object->effects.empty() || !copy.object->effects.front() ||
                               copy.object->effects.front()->effectType != Effect::EffectBase::kInput)) {
        // A filter or control object reads the object its filters apply to.
        if (copy.objectChain && !copy.objectChain->empty() && copy.objectChain->front())
            copy.setCurrentObject(copy.objectChain->front()->layerIndex, copy.frame);
    }

    Effect::EffectItem* track = nullptr;
    // Number 0 and text "0" both look up the key "track0". Tracks come from the running script
    // effect, while the value is taken later, once the copy stands at the requested time.
    if (numeric || isDigits(name)) {
        Effect::ScriptEffect* effect = c.run.getScriptEffect();
        track = effect != nullptr ? effect->findItemByKey("track" + std::string(name)) : nullptr;
    }

    const Edit::Object* object = copy.object.get();
    const double rate = copy.getSceneRate(), scale = copy.getSceneScale();
    if (count >= 2 && object != nullptr) {
        // The section chooses where the seconds count from: 0 is the object's start, a negative
        // number its end, n the nth boundary, and anything past the last boundary the end again.
        // With start 100, a boundary at 40 and 30 frames per second, 0.5 seconds from section 1 is
        // frame 155.
        double origin = object->start;
        if (section < 0)
            origin = object->end;
        else if (section > 0)
            origin = section <= static_cast<int64_t>(object->boundaries.size())
                         ? object->start + object->boundaries[static_cast<std::size_t>(section - 1)]
                         : object->end;
        // Times that are not finite, or frames past any real object, stay within reach of a frame number.
        double frames = scale > 0 ? seconds * rate / scale : 0;
        if (!std::isfinite(frames))
            frames = std::isnan(frames) ? 0 : frames > 0 ? 1e9 : -1e9;
        // The limit keeps the cast to a 32-bit frame defined. Frame, time and section time are set
        // together so that items read one moment: 155.5 gives frame 155, while time keeps the
        // half.
        const double at = std::clamp(origin + frames, -1e9, 1e9);
        copy.frame = static_cast<int32_t>(std::floor(at));
        copy.time = at;
        copy.sectionTime = copy.getSectionTimeAt(at);
    }
    if (track != nullptr)
        return c.push(static_cast<float>(track->to<Effect::EffectItemNumber>().getValue(copy)));

    if (name == "time")
        return c.push(object != nullptr && rate > 0 ? (copy.time - object->start) * scale / rate : 0);
    if (name == "frame_s")
        return c.pushInteger(object != nullptr ? object->start : 0);
    if (name == "frame_e")
        return c.pushInteger(object != nullptr ? object->end : 0);

    static constexpr const char* kDrawNames[] = {"x",  "y",  "z",  "rx", "ry",    "rz",   "sx",    "sy",
                                                 "sz", "cx", "cy", "cz", "alpha", "zoom", "aspect"};
    // Unknown names are refused before the view is worked out, and everything below can rely on a
    // name from the list.
    if (std::find(std::begin(kDrawNames), std::end(kDrawNames), name) == std::end(kDrawNames))
        throw ScriptError("invalid get value target");
    // The output effect's own parameters on a neutral start.
    copy.drawParam = Render::DrawParam();
    Render::DrawParam view;
    // The second effect is read as the output only when the first is an input effect. In other
    // cases the view keeps its default values, so the script still gets a number.
    if (object != nullptr && object->effects.size() >= 2 && object->effects[0] && object->effects[1] &&
        object->effects[0]->effectType == Effect::EffectBase::kInput)
        view = object->effects[1]->getOutputView(copy);
    const std::pair<const char*, float> fields[] = {
        {"x", view.ox},  {"y", view.oy},  {"z", view.oz},        {"rx", view.rx}, {"ry", view.ry},
        {"rz", view.rz}, {"sx", view.sx}, {"sy", view.sy},       {"sz", view.sz}, {"cx", view.cx},
        {"cy", view.cy}, {"cz", view.cz}, {"alpha", view.alpha},
    };
    for (const auto& [field, value] : fields)
        if (name == field)
            return c.push(value);
    // The three scales are reduced to the largest one, in percent: scales of 1.5, 1 and 1 give
    // 150.
    if (name == "zoom")
        return c.push(std::max({view.sx, view.sy, view.sz}) * 100.0);
    // What is left is "aspect", from -1 to 1 for scales that are not negative. The smaller scale
    // is divided by the larger: sx 0.5 with sy 1 gives 0.5, and sx 1 with sy 0.5 gives -0.5. Two
    // zero scales would divide by zero, so they give 0.
    if (view.sx <= 0 && view.sy <= 0)
        return c.push(0);
    return c.push(view.sx < view.sy ? 1.0 - view.sx / view.sy : view.sy / view.sx - 1.0);
}

// ---- filter effects ----

int effect(const Call& c) {
    const int count = c.top();
    Render::RenderVideoTarget& target = c.run.getRenderVideoTarget();
    Effect::EffectBase& running = c.run.getEffect();
    // Without arguments the current image goes through the target's filterPass, with the running
    // effect passed along. This form does nothing while filterObject is set, whereas the named
    // form below clears that flag for its own duration.
    if (count == 0) {
        const std::shared_ptr<Media::ResourceBuffer>& image = c.run.objectImage;
        if (!image || image->getWidth() == 0 || image->getHeight() == 0 || target.filterObject != 0)
            return 0;
        c.run.getObjectVariables();
        c.run.objectImage = target.filterPass(std::move(c.run.objectImage), &running);
        c.run.setObjectVariables();
        return 0;
    }
    // Every argument is read before anything else happens: a bad one raises with no C++ object alive.
    struct Pair {
        std::string_view name, value;
        bool number;
    };
    const std::string_view name = c.text(1);
    // Being thread_local, the list is not lost when reading an argument raises past this function,
    // and its memory is reused. It must be cleared on entry because such a raise can leave old
    // pairs behind.
    thread_local std::vector<Pair> pairs;
    pairs.clear();
    // Names and values alternate from the second argument on. A last name without a value is
    // ignored: with four arguments only the second and third form a pair.
    for (int at = 2; at + 1 <= count; at += 2) {
        // The type has to be read before the text, since fetching the text turns a number argument
        // into a string.
        const bool number = c.lua.lua_type(c.L, at + 1) == Lua::LUA_TNUMBER;
        const std::string_view key = c.text(at);
        pairs.push_back({key, c.text(at + 1), number});
    }
    const std::shared_ptr<Media::ResourceBuffer>& image = c.run.objectImage;
    if (!image || image->getWidth() == 0 || image->getHeight() == 0)
        return 0;
    Effect::EffectService* service = Effect::EffectService::Get();
    std::shared_ptr<Effect::EffectBase> filter = service != nullptr ? service->createEffect(name) : nullptr;
    // Only filters that handle video are accepted. Anything else is logged and the object's image
    // stays as it was.
    if (!filter || filter->effectType != Effect::EffectBase::kFilter ||
        (filter->mediaType != Effect::EffectBase::kVideo &&
         filter->mediaType != Effect::EffectBase::kVideoAudio)) {
        System::Log::script(c.run.scriptName.c_str(), "invalid filter effect. effect=%s",
                            std::string(name).c_str());
        return 0;
    }
    // The current item name is tried first, then the old one, which has its own value format. A
    // name that matches neither is logged, and the remaining pairs still take effect.
    for (const Pair& pair : pairs) {
        if (Effect::EffectItem* item = filter->findItem(pair.name)) {
            if (pair.number)
                item->fromNumberString(pair.value);
            else
                item->fromString(pair.value);
        } else if (Effect::EffectItem* legacy = filter->findItemByOldName(pair.name)) {
            legacy->fromFdoString(pair.value, pair.name, name, pair.number);
        } else {
            System::Log::script(c.run.scriptName.c_str(), "invalid filter effect param. effect=%s param=%s",
                                std::string(name).c_str(), std::string(pair.name).c_str());
        }
    }
    c.run.getObjectVariables();
    // Puts filterObject back on every way out, also when filterVideo throws. The old value is
    // saved at construction, so the object has to exist before the flag is cleared below.
    struct FilterMode {
        Render::RenderVideoTarget& target;
        uint8_t saved;
        ~FilterMode() { target.filterObject = saved; }
    } mode{target, target.filterObject};
    target.filterObject = 0;
    c.run.objectImage = filter->filterVideo(target, std::move(c.run.objectImage));
    c.run.setObjectVariables();
    return 0;
}

// ---- audio ----

int getaudio(const Call& c) {
    // The source is the second argument in both forms. If the first is a table, it is filled and
    // two results are returned; otherwise a new table follows as a third result.
    const bool intoTable = c.lua.lua_type(c.L, 1) == Lua::LUA_TTABLE;
    const std::string_view source = c.text(2);
    std::string_view kind = c.text(3);
    const int64_t size = c.top() >= 4 ? c.integer(4) : 65536;
    if (size < 1)
        return 0;
    Render::RenderVideoTarget& target = c.run.getRenderVideoTarget();
    const Edit::Scene* scene = target.scene;
    if (scene == nullptr)
        return 0;
    const int32_t audioRate = scene->audioRate;

    const Media::AudioBuffer* samples = nullptr;
    // Keeps the rendered samples alive while samples, a plain pointer, refers to them.
    std::shared_ptr<Render::RenderAudioWorker::RenderingBuffer> rendered;
    thread_local Media::AudioBuffer fileSamples;
    if (source == "audiobuffer") {
        Render::RenderAudioWorker* worker = getScriptAudioWorker();
        // The worker's own threads would wait for themselves.
        if (worker == nullptr || worker->frameThread().isWorkerThread() ||
            worker->objectThread().isWorkerThread())
            return 0;
        rendered = worker->createRenderingBuffer(scene, target.frame);
        LuaInstance::waitUnlocked([&] { rendered->wait(); });
        samples = rendered.get();
    } else {
        Cache::CacheService* caches = Cache::CacheService::Get();
        if (caches == nullptr)
            return 0;
        const int32_t rate = target.getSceneRate(), scale = target.getSceneScale();
        // The sample count is the difference of two positions, so neighbouring frames meet without
        // gap or overlap. At 44100 samples and 30000/1001 frames per second a frame covers 1471.47
        // samples, so whole counts have to vary from frame to frame.
        const int64_t first = Render::getSamplePosition(audioRate, rate, scale, target.frame);
        const int64_t next = Render::getSamplePosition(audioRate, rate, scale, int64_t(target.frame) + 1);
        // The file is read relative to the object's start, so its first sample falls on the
        // object's first frame. Without an object the scene's start is used.
        const int64_t start =
            Render::getSamplePosition(audioRate, rate, scale, target.object ? target.object->start : 0);
        const int64_t length =
            std::clamp<int64_t>(next - first, 0, Render::RenderAudioWorker::kMaxFrameSamples);
        if (length <= 0 ||
            !caches->getAudioCache().getAudioBuffer(fileSamples, resolveScriptPath(c.run, source), 0,
                                                    {first - start, static_cast<uint32_t>(audioRate)},
                                                    static_cast<uint32_t>(length), 0, 1))
            return 0;
        samples = &fileSamples;
    }

    // ".l" keeps the left channel, ".r" silences it.
    int silenced = -1;
    if (kind.ends_with(".l")) {
        silenced = 1;
        kind.remove_suffix(2);
    } else if (kind.ends_with(".r")) {
        silenced = 0;
        kind.remove_suffix(2);
    }
    const int32_t channels = samples->getChannels();
    thread_local Media::AudioBuffer mono;
    // Silencing works on a copy because the source samples may be a rendered buffer that is not
    // this function's own. The later steps then read the copy through the same pointer.
    if (silenced >= 0 && samples->getLength() > 0) {
        // A copy with one channel silenced; a one-channel buffer has only that one.
        mono.allocate(samples->getLength(), channels == 2 ? 2 : 1);
        mono.copyFrom(0, *samples, 0, samples->getLength());
        if (channels == 2 || silenced == 0 || channels != 2)
            std::fill_n(mono.getBuffer(channels == 2 ? silenced : 0), mono.getLength(), 0.0f);
        samples = &mono;
    }
    thread_local std::vector<float> values;
    values.clear();
    if (kind == "spectrum") {
        samples->getSpectrum(
            values, static_cast<int32_t>(std::min<int64_t>(size, Media::AudioBuffer::kMaxSpectrumBands)));
    } else if (kind == "fourier") {
        samples->getFourier(values);
    } else {
        // Any other kind gives the waveform. Both channels are added, not averaged, and scaled by
        // 32768: 0.25 on each side gives 16384. The size limits this form and, as a band count,
        // the spectrum; the Fourier form does not use it.
        const int64_t n = std::min<int64_t>(samples->getLength(), size);
        const float* left = samples->getBuffer(0);
        const float* right = samples->getBuffer(1);
        values.resize(static_cast<std::size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            values[static_cast<std::size_t>(i)] = (left[i] + right[i]) * 32768.0f;
    }
    // The values are copied by now, so the buffer is released before the Lua calls below, which
    // may raise and skip C++ cleanup. samples must not be used from here on.
    rendered.reset();

    const int n = static_cast<int>(values.size());
    if (intoTable) {
        // Lua arrays start at 1, hence i + 1. Only entries 1 to n are written, so a longer table
        // keeps its old tail, and the script has to go by the returned count.
        for (int i = 0; i < n; ++i) {
            c.lua.lua_pushnumber(c.L, values[static_cast<std::size_t>(i)]);
            c.lua.lua_rawseti(c.L, 1, i + 1);
        }
        c.pushInteger(n);
        c.pushInteger(audioRate);
        return 2;
    }
    // The count and the rate are pushed before the table, which makes the table the third result.
    // It then stays on top of the stack, where index -2 reaches it beneath each value.
    c.pushInteger(n);
    c.pushInteger(audioRate);
    c.lua.lua_createtable(c.L, n, 0);
    for (int i = 0; i < n; ++i) {
        c.lua.lua_pushnumber(c.L, values[static_cast<std::size_t>(i)]);
        c.lua.lua_rawseti(c.L, -2, i + 1);
    }
    return 3;
}

// ---- anchors ----

int setanchor(const Call& c) {
    constexpr int64_t kMaxAnchors = 65536;
    const bool fromTable = c.lua.lua_type(c.L, 1) == Lua::LUA_TTABLE;
    const std::string_view binding = fromTable ? std::string_view() : c.text(1);
    int64_t count = c.integer(2);
    int dimension = 2;
    bool inout = false;
    Anchor::Vector4 colour{1, 1, 1, 1};
    enum { None, Line, Loop, Star, Arm } lines = None;
    // Options may come in any order, and unknown ones are skipped. "color" also consumes the next
    // argument, and the last line style named wins.
    for (int at = 3; at <= c.top(); ++at) {
        const std::string_view option = c.text(at);
        if (option == "xyz")
            dimension = 3;
        else if (option == "inout")
            inout = true;
        else if (option == "color" && at < c.top()) {
            const int64_t rgb = c.integer(++at);
            colour = {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
        } else if (option == "line")
            lines = Line;
        else if (option == "loop")
            lines = Loop;
        else if (option == "star")
            lines = Star;
        else if (option == "arm")
            lines = Arm;
    }
    Render::RenderVideoTarget& target = c.run.getRenderVideoTarget();
    Effect::EffectBase& running = c.run.getEffect();
    if (!target.object)
        return 0;
    const auto& effects = target.object->effects;
    // The running effect must be in the object's own list. The search also yields the list's entry
    // for it, which the anchor points need later on.
    const auto found =
        std::find_if(effects.begin(), effects.end(), [&](const auto& e) { return e.get() == &running; });
    if (found == effects.end())
        return 0;
    // The limit is checked before count is multiplied by the dimension. A negative count is
    // treated as 0, not as an error.
    if (count > kMaxAnchors)
        throw ScriptError("invalid anchor count");
    count = std::max<int64_t>(count, 0);

    Effect::ScriptEffect* script = c.run.getScriptEffect();
    thread_local std::vector<float> values;
    values.clear();
    if (fromTable) {
        // Room for three coordinates per anchor sets the limit, whichever dimension is in use.
        // Entries that are no numbers read as 0, and each value is popped at once so the stack
        // does not grow.
        const int n = static_cast<int>(std::min<std::size_t>(c.lua.lua_objlen(c.L, 1), kMaxAnchors * 3));
        for (int i = 1; i <= n; ++i) {
            c.lua.lua_rawgeti(c.L, 1, i);
            values.push_back(static_cast<float>(c.lua.lua_tonumber(c.L, -1)));
            c.lua.lua_settop(c.L, -2);
        }
    } else if (binding == "track") {
        // For "track" the script's count is ignored. The axis with the most key values sets it: 3
        // for x and 5 for y give 5 anchors.
        int64_t keys = 0;
        for (int d = 0; d < dimension; ++d)
            if (const Effect::EffectItemNumber* track = script != nullptr ? script->getTrackItem(d) : nullptr)
                keys = std::max<int64_t>(keys, static_cast<int64_t>(track->keyValues.size()));
        count = std::min(keys, kMaxAnchors);
        if (script != nullptr)
            values = script->getTrackPointValues(target, dimension, static_cast<int>(count));
    } else if (script != nullptr) {
        // An item is looked up under the plain name first, and under the name with "@" in front if
        // that gives no values.
        values = script->getItemNumberList(binding);
        if (values.empty())
            values = script->getItemNumberList("@" + std::string(binding));
    }
    // Missing coordinates become zero, so that point below can read any anchor up to count without
    // a range check. Surplus values are kept.
    const std::size_t needed = static_cast<std::size_t>(dimension * count);
    if (values.size() < needed)
        values.resize(needed, 0.0f);
    // Values of a named item are also written to the global table of that name, if the script has
    // made one. The lookup pushes one value in either case, so the pop below stands outside the
    // test.
    if (!fromTable && binding != "track") {
        const std::string global(binding);
        c.lua.lua_getfield(c.L, Lua::LUA_GLOBALSINDEX, global.c_str());
        if (c.lua.lua_type(c.L, -1) == Lua::LUA_TTABLE)
            for (std::size_t i = 0; i < values.size(); ++i) {
                c.lua.lua_pushnumber(c.L, values[i]);
                c.lua.lua_rawseti(c.L, -2, static_cast<int>(i + 1));
            }
        c.lua.lua_settop(c.L, -2);
    }

    // Anchors are drawn only for the focused object, with effect and layer unlocked. The scene is
    // tested before it is asked for the layer. The count is returned either way, so a script gets
    // the same result whether or not its anchors are shown.
    const bool shown = target.anchorList != nullptr && !running.lock && target.scene != nullptr &&
                       !target.scene->getLayer(target.layer).properties->lock &&
                       target.scene->focusObject == target.object;
    if (!shown || count == 0)
        return c.pushInteger(count);
    // Works on a copy, so the target's own drawing parameters keep their values while the output
    // view is applied.
    Render::DrawParam view = target.drawParam;
    (target.parent != nullptr ? *target.parent : target).getOutputView(view);
    const Media::Matrix4 matrix = view.getWorldViewProjectionMatrix();
    Anchor::AnchorList& list = *target.anchorList;
    const auto point = [&](int64_t i) {
        const std::size_t at = static_cast<std::size_t>(i * dimension);
        return Anchor::Point3{values[at], values[at + 1], dimension == 3 ? values[at + 2] : 0.0f};
    };
    if (!fromTable)
        for (int64_t i = 0; i < count; ++i) {
            // With "inout" the first half is group 1 and the rest group 2, and a middle anchor
            // goes to the first: of five, 0 to 2 are in and 3 to 4 out. The bounds of the line
            // groups further down round the same way and must stay in step.
            const int32_t group = inout ? (2 * i < count ? 1 : 2) : 0;
            Anchor::AnchorItem& item =
                list.addPoint(target.object, *found, static_cast<int32_t>(i), point(i), matrix, 0);
            item.value = group;
            item.text = std::string(binding);
            item.vectors[4] = {static_cast<float>(dimension), static_cast<float>(values.size()), 0, 0};
        }
    if (lines == None)
        return c.pushInteger(count);
    const Anchor::Vector4 origin = Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, matrix);
    const int groups = inout ? 2 : 1;
    for (int g = 0; g < groups; ++g) {
        const int64_t from = inout ? (g == 0 ? 0 : (count + 1) / 2) : 0;
        const int64_t to = inout ? (g == 0 ? (count + 1) / 2 : count) : count;
        Anchor::Vector4 groupColour = colour;
        // The in and out groups take their colours from the style; the colour given by the script
        // is used only where the style has none.
        if (inout)
            groupColour =
                Effect::getAnchorAccess().getStyleColour(g == 0 ? "AnchorIn" : "AnchorOut").value_or(colour);
        const auto segment = [&](const Anchor::Vector4& a, const Anchor::Vector4& b) {
            const Anchor::Vector4 ends[2] = {a, b};
            list.addPolyline(&running, ends, 2, &groupColour);
        };
        const auto at = [&](int64_t i) { return Anchor::AnchorList::transform(point(i), matrix); };
        // Every style but Star joins neighbours within the group. For three anchors Line draws 0-1
        // and 1-2, Loop adds 2-0, and Arm adds 2 to the origin. Star joins each anchor to the
        // origin. A loop of one anchor draws nothing.
        for (int64_t j = from; j < to; ++j) {
            if (lines == Star)
                segment(at(j), origin);
            else if (j + 1 < to)
                segment(at(j), at(j + 1));
            else if (lines == Loop && to - from > 1)
                segment(at(j), at(from));
            else if (lines == Arm)
                segment(at(j), origin);
        }
    }
    return c.pushInteger(count);
}

// ---- fonts ----

int setfont(const Call& c) {
    const int count = c.top();
    if (count == 0)
        return 0;
    const std::string_view name = c.text(1);
    const double size = count >= 2 ? c.number(2) : 0;
    const int64_t type = count >= 3 ? c.integer(3) : 0;
    const int64_t first = count >= 4 ? c.integer(4) : 0;
    const int64_t second = count >= 5 ? c.integer(5) : 0;
    // All arguments have been read by this point, so a bad one raises before the font is touched.
    // Fields whose arguments are left out keep the values of earlier calls.
    ScriptFont& font = c.run.font;
    font.name.assign(name);
    if (count >= 2)
        font.size = size;
    if (count >= 3)
        font.type = static_cast<int>(std::clamp<int64_t>(type, 0, 6));
    const auto colour = [](int64_t rgb, std::array<float, 4>& out) {
        out = {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
    };
    if (count >= 4)
        colour(first, font.colour1);
    if (count >= 5)
        colour(second, font.colour2);
    return 0;
}

// The pair of null pointers ends the list for luaL_register, so new entries go before it. The same
// holds for the next table.
constexpr Lua::luaL_Reg kGlobalFunctions[] = {
    {"OR", entry<bitOr>},        {"AND", entry<bitAnd>},
    {"XOR", entry<bitXor>},      {"SHIFT", entry<shift>},
    {"RGB", entry<rgb>},         {"HSV", entry<hsv>},
    {"mes", entry<mes>},         {"rand", entry<rand>},
    {"rand1", entry<rand1>},     {"rotation", entry<rotation>},
    {"setfont", entry<setfont>}, {"debug_print", entry<debugPrint>},
    {nullptr, nullptr},
};

// Some handlers are in both tables, so mes, rand, rand1 and setfont work with and without the obj
// prefix.
constexpr Lua::luaL_Reg kObjectFunctions[] = {
    {"getpoint", entry<getpoint>},
    {"mes", entry<mes>},
    {"rand", entry<rand>},
    {"rand1", entry<rand1>},
    {"interpolation", entry<interpolation>},
    {"effect", entry<effect>},
    {"setfont", entry<setfont>},
    {"getvalue", entry<getvalue>},
    {"setanchor", entry<setanchor>},
    {"getaudio", entry<getaudio>},
    {"getinfo", entry<getinfo>},
    {"data", entry<data>},
    {"filter", entry<filter>},
    {nullptr, nullptr},
};

} // namespace

// Leaves the Lua stack at the height it found. luaL_register with a name pushes the table, which
// is popped again, and the final lua_setfield takes the obj table off.
void registerScriptFunctions(const LuaModule& lua, Lua::lua_State* state) {
    lua.luaL_register(state, "_G", kGlobalFunctions);
    lua.lua_settop(state, -2);
    lua.lua_getfield(state, Lua::LUA_REGISTRYINDEX, kObjectTable);
    // On first use the lookup gives nil, which is popped before the new table is made. The table
    // is duplicated because storing it in the registry takes one copy off the stack, and the other
    // is needed below.
    if (lua.lua_type(state, -1) != Lua::LUA_TTABLE) {
        lua.lua_settop(state, -2);
        lua.lua_createtable(state, 0, 64);
        lua.lua_pushvalue(state, -1);
        lua.lua_setfield(state, Lua::LUA_REGISTRYINDEX, kObjectTable);
    }
    // With a null name, luaL_register fills the table on top of the stack and leaves it there, so
    // the three lists share one table. If a name occurs twice, the later list replaces the earlier
    // entry.
    lua.luaL_register(state, nullptr, kObjectFunctions);
    lua.luaL_register(state, nullptr, Script::kPixelFunctions);
    lua.luaL_register(state, nullptr, Script::kDrawFunctions);
    lua.lua_setfield(state, Lua::LUA_GLOBALSINDEX, "obj");
}

} // namespace Plugin
