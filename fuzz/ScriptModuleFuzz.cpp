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

void check(bool condition, const char* what, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "script module check failed: %s: %s\n", what, detail.c_str());
        std::abort();
    }
}

constexpr const char* kArguments[] = {
    "", ", 1", ", {1, 2, k = 3, flag = true}", ", 'x', nil, true", ", {}, {k = 'v'}, 2.5", ", nil, nil, nil, {1}",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("TAVRIN2_APPINSTALL", build.c_str(), 0);
    const char* scratch = std::getenv("TAVRIN2_FUZZ_SCRATCH");
    const std::filesystem::path data =
        std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "appdata";
    std::filesystem::create_directories(data);
    setenv("TAVRIN2_APPDATA", data.c_str(), 0);
    System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
    System::Singleton<Setting::SettingService>::acquire();
    System::Singleton<Plugin::ScriptModuleService>::acquire((data / "no-script-folder").string());
    Plugin::ScriptModuleService::Get()->registerPlugin(TEST_SCRIPT_MODULE);
    Plugin::setScriptLimits({10s, 10s, std::size_t(64) << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1024)
        return 0;
    static auto* service = new Plugin::LuaScriptService();
    static auto* effect = [] {
        auto* made = new Effect::ScriptFilter("模块");
        made->createResource();
        made->setScript({"模块", "\n"}, "/scripts", nullptr, nullptr);
        return made;
    }();
    Fuzz::Input in(data, size);
    auto language = service->findScriptPlugin(in.number<uint8_t>() % 2 ? "lua" : "luaJIT");
    const char* arguments = kArguments[in.number<uint8_t>() % std::size(kArguments)];
    // The operation bytes as a Lua string of decimal escapes; a NUL ends them in the module.
    std::string ops;
    while (in.left() > 0)
        ops += "\\" + std::to_string(in.number<uint8_t>());
    const std::string script = "local f = obj.module('test').replay local r = {pcall(f, '" + ops + "'" +
                               arguments + ")} mes(tostring(#r > 0))";
    Render::RenderVideoTarget target;
    auto run = language->createEffectInstance(*effect, target);
    try {
        run->executeEffect(script);
    } catch (const std::exception& e) {
        check(false, "a call ended in a host exception", std::string(e.what()) + "\n" + script);
    }
    check(run->getMessage() == "true", "the call returned", run->getMessage());
    run.reset();
    auto after = language->createEffectInstance(*effect, target);
    after->executeEffect("mes(obj.module('test').sum2(1, 2))");
    check(after->getMessage() == "3", "the next run works", after->getMessage());
    return 0;
}
