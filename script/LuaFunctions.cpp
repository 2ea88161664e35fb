// The functions scripts call: the "_G" and "obj" registration tables and the general functions
// (messages, logging, random numbers, information, item data, interpolation, rotation, bit operations,
// colours) and the object queries that are built so far. The image functions raise "not implement.".
//
// Every function runs through `entry`: arguments are read first with Lua's checking readers (no C++
// object is alive then, as a Lua error may skip destructors); a ScriptError becomes a Lua error with its
// text, any other exception ends the Lua call too and is thrown again after lua_pcall.

#include "core/Color.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/PluginAbi.h"
#include "script/LuaInstance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace Plugin {
namespace {

using Lua::lua_State;

constexpr const char* kObjectTable = "tavrin2.obj";
const auto processStart = std::chrono::steady_clock::now();

// A Lua error with this text, raised once the C++ frames are gone.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

thread_local std::string errorText;

struct Call {
    LuaInstance& run;
    const LuaModule& lua;
    lua_State* L;

    int top() const { return lua.lua_gettop(L); }
    double number(int index) const { return lua.luaL_checknumber(L, index); }
    int64_t integer(int index) const { return lua.luaL_checkinteger(L, index); }
    std::string_view text(int index) const {
        std::size_t length = 0;
        const char* data = lua.luaL_checklstring(L, index, &length);
        return {data, length};
    }
    int push(double value) const {
        lua.lua_pushnumber(L, value);
        return 1;
    }
    int pushInteger(int64_t value) const {
        lua.lua_pushinteger(L, static_cast<Lua::lua_Integer>(value));
        return 1;
    }
};

template <int (*F)(const Call&)> int entry(lua_State* L) {
    LuaInstance* run = LuaInstance::current();
    const LuaModule* lua = getCurrentModule();
    if (run == nullptr || lua == nullptr)
        return 0;
    bool failed = false;
    int results = 0;
    try {
        results = F(Call{*run, *lua, L});
    } catch (const ScriptError& error) {
        errorText = error.what();
        failed = true;
    } catch (const std::exception& exception) {
        run->setHostException(std::current_exception());
        errorText = exception.what();
        failed = true;
    }
    if (failed)
        return lua->luaL_error(L, "%s", errorText.c_str());
    return results;
}

int notImplemented(const Call&) {
    throw ScriptError("not implement.");
}

// ---- messages and logging ----

int mes(const Call& c) {
    const std::string_view text = c.text(1);
    c.run.message.append(text);
    return 0;
}

int debugPrint(const Call& c) {
    const std::string_view text = c.text(1);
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
    const uint32_t userSeed = hasSeed ? static_cast<uint32_t>(c.integer(seedArgument)) : 0;
    const uint32_t userFrame = hasFrame ? static_cast<uint32_t>(c.integer(frameArgument)) : 0;
    const Effect::VideoContext* context = c.run.getContext();
    const Edit::Object* object = context != nullptr ? context->getObject() : nullptr;
    uint32_t s = static_cast<uint32_t>(object != nullptr ? object->layerIndex : 0) * 1913u;
    uint32_t f = context != nullptr ? static_cast<uint32_t>(context->getFrame()) : 0;
    if (c.run.getScriptEffect() != nullptr || c.run.getContext() == nullptr) {
        if (context != nullptr) {
            s ^= static_cast<uint32_t>(context->getObjectIndex()) * 757u;
            if (auto* target = dynamic_cast<const Render::RenderVideoTarget*>(context))
                f -= static_cast<uint32_t>(target->delay);
        }
    } else {
        try {
            s ^= c.run.getEffectItem().getRandomSeed();
        } catch (const std::exception&) {
        }
    }
    if (hasSeed) {
        if (static_cast<int32_t>(userSeed) < 0)
            s = 0u - userSeed;
        else
            s += userSeed;
    }
    if (hasFrame)
        f = userFrame;
    const uint64_t S = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(s)));
    const uint64_t F = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(f)));
    uint64_t x = S * 135829u + F * 97553u;
    x = ((x << 17) ^ x ^ 0x137bd137bd137bd1ull) + S;
    x = ((x >> 19) ^ x ^ 0x37bd137bd137bd13ull) + F;
    x = ((x << 41) ^ x ^ 0x7bd137bd137bd137ull) + S;
    x = ((x >> 47) ^ x ^ 0xbd137bd137bd137bull) + F;
    uint64_t y = x * 97555u - (x / 135829u) * 135829u;
    y = (y << 17) ^ y ^ 0x137bd137bd137bd1ull;
    y = (y >> 19) ^ y ^ 0x37bd137bd137bd13ull;
    y = (y << 41) ^ y ^ 0x7bd137bd137bd137ull;
    y = (y >> 47) ^ y ^ 0xbd137bd137bd137bull;
    return y;
}

int rand(const Call& c) {
    int64_t low = c.integer(1);
    int64_t high = c.integer(2);
    if (low > high)
        std::swap(low, high);
    const uint64_t y = randomValue(c, 3, 4);
    const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    const uint64_t offset = range == 0 ? y : y % range;
    return c.pushInteger(static_cast<int64_t>(static_cast<uint64_t>(low) + offset));
}

int rand1(const Call& c) {
    const uint64_t y = randomValue(c, 1, 2);
    return c.push(static_cast<double>(y & 0xffffffffu) * 0x1p-32);
}

// ---- geometry ----

int interpolation(const Call& c) {
    const int count = c.top();
    const int dimension = count < 9 ? 1 : count < 13 ? 2 : 3;
    const double t = c.number(1);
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
    const double d0 = length(0, 1), d1 = length(1, 2), d2 = length(2, 3);
    for (int axis = 0; axis < dimension; ++axis) {
        double value = p[1][axis];
        if (d1 != 0) {
            const double c1 = p[1][axis] + (d0 * (p[2][axis] - p[1][axis]) + d1 * (p[1][axis] - p[0][axis])) /
                                               (2 * (d1 + d0));
            const double c2 = p[2][axis] - (d1 * (p[3][axis] - p[2][axis]) + d2 * (p[2][axis] - p[1][axis])) /
                                               (2 * (d2 + d1));
            const double u = 1 - t;
            value = u * u * u * p[1][axis] + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p[2][axis];
        }
        c.push(value);
    }
    return dimension;
}

int rotation(const Call& c) {
    if (c.top() != 10)
        return 0;
    double values[10];
    for (int i = 0; i < 10; ++i)
        values[i] = c.number(i + 1);
    const double zoom = values[8];
    const double angle = values[9] * static_cast<double>(0.017453292f);
    const double cosine = std::cos(angle), sine = std::sin(angle);
    for (int point = 0; point < 4; ++point) {
        const double x = values[point * 2], y = values[point * 2 + 1];
        c.push(zoom * (x * cosine - y * sine));
        c.push(zoom * (x * sine + y * cosine));
    }
    return 8;
}

// ---- bit operations ----

template <class Op> int bitOperation(const Call& c) {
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
    if (n >= 0)
        return c.pushInteger(
            static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint64_t>(n) % 32)));
    const uint64_t count = (0u - static_cast<uint64_t>(n)) % 64;
    return c.pushInteger(static_cast<int64_t>(a) >> count);
}

// ---- colours ----

// How far the object's life has run, for the two-colour forms.
double lifeRatio(const Call& c) {
    const Effect::VideoContext* context = c.run.getContext();
    const Edit::Object* object = context != nullptr ? context->getObject() : nullptr;
    if (object == nullptr)
        return 0;
    return (context->getTime() - object->start) / (static_cast<double>(object->end) - object->start + 1);
}

int64_t channel(double value) {
    return static_cast<int64_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// Three components, or with six arguments the first three moved towards the last three over the
// object's life.
void readComponents(const Call& c, int count, double (&values)[3]) {
    for (int i = 0; i < 3; ++i)
        values[i] = c.number(i + 1);
    if (count >= 6) {
        const double p = lifeRatio(c);
        for (int i = 0; i < 3; ++i)
            values[i] = values[i] * (1 - p) + c.number(i + 4) * p;
    }
}

int rgb(const Call& c) {
    const int count = c.top();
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
    if (name == "filter")
        return c.lua.lua_pushboolean(c.L, c.run.getRenderVideoTarget().filterObject != 0), 1;
    if (name == "clock")
        return c.push(std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count());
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
    Effect::EffectItem* item =
        effect != nullptr ? effect->findItemByKey("data." + std::string(name)) : nullptr;
    auto* block = dynamic_cast<Effect::EffectItemData*>(item);
    if (block == nullptr || block->bytes.empty())
        throw ScriptError("invalid data name");
    c.lua.lua_pushlightuserdata(c.L, block->bytes.data());
    return 1;
}

// ---- object queries ----

int getpoint(const Call& c) {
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
        if (points > 100000)
            throw ScriptError("too many results");
        c.lua.luaL_checkstack(c.L, static_cast<int>(points), "too many results");
        const int clamped = static_cast<int>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX));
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
        if (count < 2)
            return c.push(rate > 0 ? (context.getTime() - start) * scale / rate : 0);
        const int64_t key = c.integer(2);
        double frame = start;
        const int64_t keys = static_cast<int64_t>(item.keyValues.size());
        if (object != nullptr && key > 0) {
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
    throw ScriptError("invalid get point target");
}

int getvalue(const Call& c) {
    const std::string_view target = c.text(1);
    const bool numeric = c.lua.lua_type(c.L, 1) == Lua::LUA_TNUMBER;
    const int count = c.top();
    const double time = count >= 2 ? c.number(2) : 0;
    (void)time;
    Render::RenderVideoTarget& video = c.run.getRenderVideoTarget();
    c.run.getEffect();
    if (target == "scenechange")
        return c.push(c.run.sceneChange);
    const Edit::Object* object = video.object.get();
    if (numeric || (!target.empty() && target[0] >= '0' && target[0] <= '9')) {
        Effect::ScriptEffect* effect = c.run.getScriptEffect();
        Effect::EffectItem* item =
            effect != nullptr ? effect->findItemByKey("track" + std::string(target)) : nullptr;
        if (item != nullptr)
            return c.push(static_cast<float>(item->to<Effect::EffectItemNumber>().getValue(video)));
    }
    const double rate = video.getSceneRate(), scale = video.getSceneScale();
    if (target == "time")
        return c.push(object != nullptr && rate > 0 ? (video.time - object->start) * scale / rate : 0);
    if (target == "frame_s")
        return c.pushInteger(object != nullptr ? object->start : 0);
    if (target == "frame_e")
        return c.pushInteger(object != nullptr ? object->end : 0);
    throw ScriptError("invalid get value target");
}

constexpr Lua::luaL_Reg kGlobalFunctions[] = {
    {"OR", entry<bitOr>},
    {"AND", entry<bitAnd>},
    {"XOR", entry<bitXor>},
    {"SHIFT", entry<shift>},
    {"RGB", entry<rgb>},
    {"HSV", entry<hsv>},
    {"mes", entry<mes>},
    {"rand", entry<rand>},
    {"rand1", entry<rand1>},
    {"rotation", entry<rotation>},
    {"setfont", entry<notImplemented>},
    {"debug_print", entry<debugPrint>},
    {nullptr, nullptr},
};

constexpr Lua::luaL_Reg kObjectFunctions[] = {
    {"getpoint", entry<getpoint>},
    {"mes", entry<mes>},
    {"rand", entry<rand>},
    {"rand1", entry<rand1>},
    {"interpolation", entry<interpolation>},
    {"effect", entry<notImplemented>},
    {"draw", entry<notImplemented>},
    {"load", entry<notImplemented>},
    {"setfont", entry<notImplemented>},
    {"drawpoly", entry<notImplemented>},
    {"pixelshader", entry<notImplemented>},
    {"computeshader", entry<notImplemented>},
    {"setoption", entry<notImplemented>},
    {"getoption", entry<notImplemented>},
    {"getvalue", entry<getvalue>},
    {"setanchor", entry<notImplemented>},
    {"getaudio", entry<notImplemented>},
    {"copybuffer", entry<notImplemented>},
    {"clearbuffer", entry<notImplemented>},
    {"getpixel", entry<notImplemented>},
    {"putpixel", entry<notImplemented>},
    {"copypixel", entry<notImplemented>},
    {"pixeloption", entry<notImplemented>},
    {"getpixeldata", entry<notImplemented>},
    {"putpixeldata", entry<notImplemented>},
    {"getinfo", entry<getinfo>},
    {"data", entry<data>},
    {"module", entry<notImplemented>},
    {"filter", entry<filter>},
    {nullptr, nullptr},
};

} // namespace

void registerScriptFunctions(const LuaModule& lua, Lua::lua_State* state) {
    lua.luaL_register(state, "_G", kGlobalFunctions);
    lua.lua_settop(state, -2);
    lua.lua_getfield(state, Lua::LUA_REGISTRYINDEX, kObjectTable);
    if (lua.lua_type(state, -1) != Lua::LUA_TTABLE) {
        lua.lua_settop(state, -2);
        lua.lua_createtable(state, 0, 64);
        lua.lua_pushvalue(state, -1);
        lua.lua_setfield(state, Lua::LUA_REGISTRYINDEX, kObjectTable);
    }
    lua.luaL_register(state, nullptr, kObjectFunctions);
    lua.lua_setfield(state, Lua::LUA_GLOBALSINDEX, "obj");
}

} // namespace Plugin
