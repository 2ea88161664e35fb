// Call sequences of the pixel, buffer and shader functions decoded from the input, run by either
// library (first byte) on a 64 x 64 object with a 64 x 48 frame and a frame cache on the software
// driver: names (prefixes in other case, NUL inside, a 1 MB name, "random" outside shader lists),
// sides at and past the limits, formats, userdata of every size, blend and sampler names and shader
// lists of up to 40 names. Each call runs under pcall: whatever the arguments, a call ends in a Lua
// error or a log line, never in a host exception, and the next run still works.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScriptRun.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "render/ResourceCache.h"
#include "script/LuaScriptService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// The source behind the names 'p' and 'c' that call() passes to the shader functions. Shader p
// reads two textures, a sampler and constants; c writes two targets from one texture. A change to
// a name, register or constant here must be matched in cases 9 and 10 of call().
constexpr const char* kShaders =
    "--[[pixelshader@p:\n"
    "Texture2D a : register(t0);\nTexture2D b : register(t1);\nSamplerState s : register(s0);\n"
    "cbuffer k : register(b0) { float gain; float2 shift; float4 add; };\n"
    "float4 p(float4 q : SV_Position, float2 t : TEXCOORD) : SV_Target {\n"
    "  return a.Sample(s, t + shift) * gain + b.Load(int3(q.xy, 0)) + add; }\n]]\n"
    "--[[computeshader@c:\n"
    "RWTexture2D<float4> u : register(u0);\nRWTexture2D<float4> v : register(u1);\n"
    "Texture2D<float4> a : register(t0);\ncbuffer k : register(b0) { float4 add; };\n"
    "[numthreads(8, 8, 1)] void c(uint3 id : SV_DispatchThreadID) {\n"
    "  u[id.xy] = a.Load(int3(id.xy, 0)) + add; v[id.xy] = add; }\n]]\n";

// Entries are Lua source, quotes included. The bare big is the 1 MB string declared in the
// script's first line, and 7 is a number where a name is expected. The doubled backslash leaves \0
// for Lua, which turns it into a NUL inside the name.
constexpr const char* kNames[] = {
    "'object'",      "'tempbuffer'", "'cache:'",  "'cache:a'",    "'Cache:x'", "'cache:a\\0b'",
    "'framebuffer'", "'frm'",        "'tmp'",     "'obj'",        "'random'",  "'image:none.png'",
    "big",           "''",           "'cache:b'", "'TEMPBUFFER'", "7",         "'image:'",
};
// 1099511627776 is 2^40, whose low 32 bits are 0, and 4294967301 is 2^32 + 5, which would pass for
// 5 if it were cut to 32 bits before the range check.
constexpr const char* kSides[] = {"0",         "1", "2", "3", "64", "16384", "16385", "-1", "1099511627776",
                                  "4294967301"};
constexpr const char* kSmallSides[] = {"0", "1", "2", "48", "64", "-1"};
constexpr const char* kFormats[] = {"'rgba'", "'bgra'", "'argb'", "nil", "1", "'RGBA'"};
constexpr const char* kBlends[] = {"'copy'", "'draw'", "'mask'", "'add'", "'over'", "nil"};
constexpr const char* kSamplers[] = {"'clip'", "'clamp'", "'loop'", "'mirror'", "'dot'", "'Clip'"};
// On the 64-pixel object 63 is the last valid coordinate and 64 the first outside. -4294967296
// would become 0 if cut to 32 bits; 0/0 is NaN.
constexpr const char* kCoordinates[] = {"0",          "5",           "63",    "64", "-1",
                                        "4294967301", "-4294967296", "1e300", "0/0"};
constexpr const char* kData[] = {"d", "'text'", "1", "nil", "e", "obj.data and nil"};

// Spends one input byte. The table's length is deduced, so entries can be added without touching
// the callers, though saved inputs then decode differently: with the 18 names, byte 20 gives index
// 2, 'cache:'.
template <std::size_t N> const char* pick(const char* const (&table)[N], Fuzz::Input& in) {
    return table[in.number<uint8_t>() % N];
}

// A resource argument in each of its shapes: nil or an empty table for count 0, a bare name for 1,
// a table of 2 to 40 names otherwise. Byte 43 gives 43 % 41 = 2, for example {'object','frm',};
// Lua accepts the trailing comma.
std::string list(Fuzz::Input& in) {
    const int count = in.number<uint8_t>() % 41;
    if (count == 0)
        return in.number<uint8_t>() % 2 ? "nil" : "{}";
    if (count == 1)
        return pick(kNames, in);
    std::string out = "{";
    for (int i = 0; i < count; ++i)
        out += std::string(pick(kNames, in)) + ",";
    return out + "}";
}

// Gives two arguments, "width, height" or the reverse, with the large side on either. The large
// side's byte is read first, then the small one's, then the order.
std::string size(Fuzz::Input& in) {
    // One side may be large, the other stays small: a large square would not fit in memory.
    const std::string large = pick(kSides, in), small = pick(kSmallSides, in);
    return in.number<uint8_t>() % 2 ? large + ", " + small : small + ", " + large;
}

// Returns a function and its arguments separated by commas, ready to stand inside pcall( ). Lua
// evaluates the arguments before pcall starts, so a table entry that raises an error by itself
// would end the whole script instead of one call.
std::string call(Fuzz::Input& in) {
    switch (in.number<uint8_t>() % 12) {
    // The bare function, here and in the default case, tests a call with no arguments at all.
    case 0:
        return "obj.putpixel";
    case 1: {
        static const char* options[] = {"'type', 'rgb'", "'type', 'yc'",    "'type', 'x'",
                                        "'get', 'frm'",  "'get', 'object'", "'put', 'framebuffer'",
                                        "'put', 'obj'",  "'blend', 3",      "'blend'",
                                        "'blend', 99",   "'other', 1"};
        return std::string("obj.pixeloption, ") + pick(options, in);
    }
    case 2:
        return std::string("obj.getpixel, ") + pick(kCoordinates, in) + ", " + pick(kCoordinates, in) + ", " +
               pick(kFormats, in);
    case 3:
        return std::string("obj.putpixel, ") + pick(kCoordinates, in) + ", " + pick(kCoordinates, in) +
               ", 0xff8040, 0.5, 255, 4096";
    case 4:
        return std::string("obj.copypixel, ") + pick(kCoordinates, in) + ", " + pick(kCoordinates, in) +
               ", " + pick(kCoordinates, in) + ", " + pick(kCoordinates, in);
    case 5:
        return std::string("obj.getpixeldata, ") + pick(kNames, in) + ", " + pick(kFormats, in);
    // Data, sides and format are drawn independently, so the userdata is often shorter or longer
    // than the sides claim: d holds the 64 x 64 object while a side may say 16384.
    case 6:
        return std::string("obj.putpixeldata, ") + pick(kNames, in) + ", " + pick(kData, in) + ", " +
               size(in) + ", " + pick(kFormats, in);
    case 7:
        return std::string("obj.copybuffer, ") + pick(kNames, in) + ", " + pick(kNames, in);
    case 8: {
        // Form 0 passes only a colour, 1 only the sides, 2 both, so the colour also arrives in the
        // place of the width.
        const uint8_t form = in.number<uint8_t>() % 3;
        std::string out = std::string("obj.clearbuffer, ") + pick(kNames, in);
        if (form >= 1)
            out += ", " + size(in);
        if (form != 1)
            out += ", 0x336699";
        return out;
    }
    case 9:
        // HLSL does not let a float4 cross a 16-byte boundary: gain and shift take bytes 0 to 11
        // and add starts at 16. Of seven floats laid end to end, the fourth is therefore padding
        // and the last is add.z.
        return std::string("obj.pixelshader, 'p', ") + list(in) + ", " + list(in) +
               ", {1, 0.5, 0.5, 0, 0, 0, 0.1}, " + pick(kBlends, in) + ", " + pick(kSamplers, in);
    case 10:
        // Two constants cover only half of the 16 bytes that the shader's add occupies.
        return std::string("obj.computeshader, 'c', ") + list(in) + ", " + list(in) + ", {0.1, 0.2}, " +
               pick(kSmallSides, in) + ", " + pick(kSmallSides, in) + ", 1, " + pick(kSamplers, in);
    default:
        return "obj.getpixel";
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::startScriptServices(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte chooses the library, so an empty input has nothing to run; the upper bound
    // keeps a single run short.
    if (size < 1 || size > 512)
        return 0;
    // Created at the first accepted input and kept for the whole process, so later inputs run on
    // the same service and effect and meet whatever state earlier scripts left there.
    static auto* service = new Plugin::LuaScriptService();
    static auto* effect = Fuzz::scriptFilter("画素", kShaders, "/scripts");
    Media::RenderBuffer* frame = Fuzz::smallFrame();
    Fuzz::Input in(data, size);
    auto language = service->findScriptPlugin(in.number<uint8_t>() % 2 ? "lua" : "luaJIT");
    // These locals must come before the calls, whose text refers to big, d and e by name.
    std::string script = "local big = string.rep('x', 1048576) local d = obj.getpixeldata('object')"
                         " local e = obj.getpixeldata('object', 'bgra') local r = {}\n";
    // Stops at 32 calls or when the bytes run out. The assignment keeps only pcall's first result,
    // true or false and never nil, so #r + 1 moves on by one with each call.
    for (int calls = 0; calls < 32 && in.left() > 0; ++calls) {
        const std::string text = call(in);
        if (!text.empty())
            script += "r[#r + 1] = pcall(" + text + ")\n";
    }
    // New for each input, so cached buffers do not pass from one script to the next. The target
    // holds a plain pointer to the cache, which is declared first and so outlives it.
    Render::ResourceCache cache(int64_t{1} << 22);
    Render::RenderVideoTarget target;
    target.resourceCache = &cache;
    // When the calls use up the input, left() is 0 and the frame is present. It is absent only if
    // the limit of 32 calls leaves an odd number of bytes.
    target.drawParam.frameBuffer = in.left() % 2 == 0 ? frame : nullptr;
    Fuzz::runScript(*language, *effect, target, Fuzz::greyImage(64), script);
    return 0;
}
