// Host-table calls of a script module in the order the input gives, through the test module's replay
// function (tests/script/TestScriptModule.c) and either library (first byte): argument indices -1,
// count, count + 1 and INT_MAX, tables, numbers, strings and nil as arguments, counts from -5 to 1,000
// and up to 1,000 pushes in one call. Whatever the calls, the module's call ends with its results or a
// Lua error, never a host exception or a crash, and the next run still works.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScriptRun.h"
#include "script/LuaScriptService.h"
#include "script/ScriptModuleService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr const char* kArguments[] = {
    "", ", 1", ", {1, 2, k = 3, flag = true}", ", 'x', nil, true", ", {}, {k = 'v'}, 2.5", ", nil, nil, nil, {1}",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path data = Fuzz::startScriptServices(false);
    System::Singleton<Plugin::ScriptModuleService>::acquire((data / "no-script-folder").string());
    Plugin::ScriptModuleService::Get()->registerPlugin(TEST_SCRIPT_MODULE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1024)
        return 0;
    static auto* service = new Plugin::LuaScriptService();
    static auto* effect = Fuzz::scriptFilter("模块", "\n", "/scripts");
    Fuzz::Input in(data, size);
    auto language = service->findScriptPlugin(in.number<uint8_t>() % 2 ? "lua" : "luaJIT");
    const char* arguments = kArguments[in.number<uint8_t>() % std::size(kArguments)];
    // The operation bytes as a Lua string of decimal escapes; a NUL ends them in the module.
    std::string ops;
    while (in.left() > 0)
        ops += "\\" + std::to_string(in.number<uint8_t>());
    // The call returns or fails as a Lua error: anything else ends the run with a host exception.
    const std::string script = "local f = obj.module('test').replay local r = {pcall(f, '" + ops + "'" +
                               arguments + ")}";
    Render::RenderVideoTarget target;
    Fuzz::runScript(*language, *effect, target, nullptr, script, "mes(obj.module('test').sum2(1, 2))", "3");
    return 0;
}
