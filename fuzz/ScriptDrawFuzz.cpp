// Call sequences of the drawing, loading and option functions decoded from the input, run by either
// library (first byte) on a 16 x 16 object with a 64 x 48 frame and a frame cache on the software
// driver: drawpoly tables of 0 to 41 values per entry with mixed lengths, NaN, infinities and 1e30;
// draw arguments; load kinds with folders, truncated and missing files, huge and negative ranges;
// setoption and getoption names and values. Each call runs under pcall: whatever the arguments, a call
// ends in a Lua error or a log line, never in a host exception, and the next run still works.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScriptRun.h"
#include "media/cache/CacheService.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/InputService.h"
#include "render/ResourceCache.h"
#include "script/LuaScriptService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// Lua expressions, not C++ values: 0/0 is NaN, 1/0 and -1/0 are the infinities, and 1e30 is finite
// but far beyond any integer type's range.
constexpr const char* kNumbers[] = {"0", "1", "-1", "0.5", "16", "-20", "1e30", "-1e30", "0/0", "1/0", "-1/0",
                                    "4294967301", "64", "3", "4", "20"};
constexpr const char* kSides[] = {"0", "1", "2", "10", "-5", "48", "16385", "4294967301", "0/0"};
// makeFiles creates 'folder', 'cut.png', 'cut.avi' and 'empty.svg' in the script folder;
// 'missing.png' and 'a.PNG' are not created. The last entry is a number in the place of a path.
constexpr const char* kPaths[] = {"'folder'", "'cut.png'", "'cut.avi'", "'missing.png'", "''", "'/'",
                                  "'folder/'", "'empty.svg'", "'円'", "'word'", "'a.PNG'", "1"};
constexpr const char* kKinds[] = {"'movie'", "'image'", "'text'", "'figure'", "'plane'", "'framebuffer'",
                                  "'tempbuffer'", "'layer'", "'before'", "'other'", "nil", "{}"};
// Each entry is a whole argument list, so the number of arguments varies too, from one ('sampler')
// to four ('dst', 'tmp', 32, 16).
constexpr const char* kOptions[] = {"'focus_mode', 'fixed_size'", "'drawtarget', 'tmp'",
                                    "'dst', 'tmp', 32, 16",       "'dst', 'tmp', 0, 16",
                                    "'dst', 'frm'",               "'dst', 'x'",
                                    "'sampler', 'loop'",          "'sampler'",
                                    "'sampler', 'x'",             "'blend', 99",
                                    "'blend', -4",                "'blend', 'alpha_sub'",
                                    "'blend', 'X'",               "'blend', 0/0",
                                    "'culling', 1",               "'culling', true",
                                    "'billboard', 4294967301",    "'draw_state', true",
                                    "'camera_param', {x = 0/0}",  "'camera_param', 1",
                                    "'antialias', 1",             "'shadow'",
                                    "'unknown', 1",               "nil"};
// The lowest 64-bit integer is written as a subtraction because 9223372036854775808 alone does not
// fit a signed 64-bit integer, and negation would come after reading it.
constexpr const char* kQueries[] = {"'track_mode', '0'", "'track_mode', 'x'", "'section_num'", "'multi_object'",
                                    "'camera_mode'",     "'camera_param'",    "'gui'",         "'script_name'",
                                    "'script_name', -9223372036854775807 - 1", "'script_name', 4294967301, true",
                                    "'other'",           "nil"};

template <std::size_t N> const char* pick(const char* const (&table)[N], Fuzz::Input& in) {
    return table[in.number<uint8_t>() % N];
}

// One vertex table for drawpoly. With values 2 it is for instance {16,0/0,}; with 0 it is {}.
std::string entry(Fuzz::Input& in, int values) {
    std::string out = "{";
    for (int i = 0; i < values; ++i)
        out += std::string(pick(kNumbers, in)) + ",";
    // About one table in sixteen ends in a string, which also makes it one value longer than
    // asked.
    if (in.number<uint8_t>() % 16 == 0)
        out += "'x',";
    return out + "}";
}

std::string polygons(Fuzz::Input& in) {
    const int entries = in.number<uint8_t>() % 9;
    // Shared by most entries: if each drew its own length, tables that agree in length, as a valid
    // polygon list needs, would be rare.
    const int values = in.number<uint8_t>() % 42;
    std::string out = "{";
    for (int i = 0; i < entries; ++i) {
        const uint8_t form = in.number<uint8_t>() % 8;
        // Form 0 puts a bare number where a table belongs, form 1 gives the entry its own length
        // of 0 to 41, and the other six use the shared length. With entries 2, values 3 and forms
        // 0 and 5, the result looks like {64,{0,1,-1,},}.
        out += form == 0 ? std::string(pick(kNumbers, in)) : entry(in, form == 1 ? in.number<uint8_t>() % 42 : values);
        out += ",";
    }
    return out + "}";
}

// Arguments without a leading or trailing comma, so callers write the separator before them. A
// count of 0 gives an empty string.
std::string numbers(Fuzz::Input& in, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(i == 0 ? "" : ", ") + pick(kNumbers, in);
    return out;
}

std::string call(Fuzz::Input& in) {
    switch (in.number<uint8_t>() % 9) {
    case 0: {
        const int count = in.number<uint8_t>() % 9;
        // Without the special case for 0 the text would end in a comma, and pcall(obj.draw, ) is a
        // syntax error that would stop the whole script from compiling, not just this call.
        return count == 0 ? std::string("obj.draw") : "obj.draw, " + numbers(in, count);
    }
    case 1:
        return "obj.drawpoly, " + polygons(in) + ", " + pick(kNumbers, in) + ", " + pick(kNumbers, in);
    case 2:
        // The flat form, 12 to 21 plain numbers in place of a table.
        return "obj.drawpoly, " + numbers(in, 12 + in.number<uint8_t>() % 10);
    case 3:
        return std::string("obj.load, ") + pick(kKinds, in) + ", " + pick(kPaths, in) + ", " + pick(kNumbers, in);
    // The path comes first here, so load has to tell a kind from a file name by itself.
    case 4:
        return std::string("obj.load, ") + pick(kPaths, in);
    case 5: {
        // Only the kinds that take sides. The four sides are drawn separately, so a valid width
        // can meet a negative or NaN height.
        const uint8_t kind = in.number<uint8_t>() % 3;
        const char* name = kind == 0 ? "'framebuffer'" : kind == 1 ? "'tempbuffer'" : "'plane'";
        return std::string("obj.load, ") + name + ", " + pick(kSides, in) + ", " + pick(kSides, in) + ", " +
               pick(kSides, in) + ", " + pick(kSides, in) + ", true";
    }
    case 6:
        return std::string("obj.setoption, ") + pick(kOptions, in);
    case 7:
        return std::string("obj.getoption, ") + pick(kQueries, in);
    default: {
        // Sizes stay small: a 16384-pixel text would be a 2 GB image.
        static const char* sizes[] = {"0", "1", "-1", "0.5", "16", "0/0", "1/0", "40"};
        return std::string("obj.setfont, '', ") + pick(sizes, in) + ", " + pick(kNumbers, in) + ", " +
               pick(kNumbers, in);
    }
    }
}

// The files the paths name: a folder, a truncated PNG and movie, an empty SVG.
void makeFiles(const std::filesystem::path& folder) {
    // Also creates the parent, and does not fail when the folders exist from an earlier run.
    std::filesystem::create_directories(folder / "folder");
    // The length is given because the header contains NUL bytes, at which a plain C string would
    // end. The 16 bytes are the 8-byte signature, the chunk length 13 and the name IHDR; the 13
    // bytes it announces are absent.
    std::ofstream(folder / "cut.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::ofstream(folder / "cut.avi", std::ios::binary) << "RIFF\x10\0\0\0AVI LIST";
    std::ofstream(folder / "empty.svg", std::ios::binary) << "";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path data = Fuzz::startScriptServices(true);
    makeFiles(data / "draw-fuzz");
    // The order matters: the input service must exist before its type list is updated, and the
    // cache service takes it as an argument.
    System::Singleton<Plugin::InputService>::acquire(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    System::Singleton<Cache::CacheService>::acquire(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > 512)
        return 0;
    static auto* service = new Plugin::LuaScriptService();
    // Must name the folder that makeFiles filled, or the relative paths find nothing. getenv gives
    // null for an unset variable, which cannot form a path, so it has to be set before the first
    // input runs.
    static const std::string folder =
        (std::filesystem::path(std::getenv("TAVRIN2_APPDATA")) / "draw-fuzz").string();
    static auto* effect = Fuzz::scriptFilter("描画", "\n", folder);
    Media::RenderBuffer* frame = Fuzz::smallFrame();
    Fuzz::Input in(data, size);
    auto language = service->findScriptPlugin(in.number<uint8_t>() % 2 ? "lua" : "luaJIT");
    std::string script = "local r = {}\n";
    // Each call is on its own line under its own pcall, so a failing one does not keep the rest
    // from running.
    for (int calls = 0; calls < 24 && in.left() > 0; ++calls)
        script += "r[#r + 1] = pcall(" + call(in) + ")\n";
    Render::ResourceCache cache(int64_t{1} << 22);
    Render::RenderVideoTarget target;
    target.resourceCache = &cache;
    target.drawParam.frameBuffer = in.left() % 2 == 0 ? frame : nullptr;
    // Lets some scripts start with a temporary buffer already there, at 8 x 8 rather than the
    // object's 16 x 16. Together with the line above, 0 bytes left gives frame and buffer, 1
    // neither, 2 only the frame, 3 only the buffer.
    if (in.left() % 3 == 0)
        cache.getSizedBuffer("tempbuffer", 8, 8);
    Fuzz::runScript(*language, *effect, target, Fuzz::greyImage(16), script);
    return 0;
}
