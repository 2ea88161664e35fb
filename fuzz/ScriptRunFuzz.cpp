// Any chunk as project text in a restricted state of either library (first byte), under small time and
// memory bounds: the run ends with a result or an error, never a crash or hang, and the language still
// runs the next script.

#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "script/LuaScriptService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
    Plugin::setScriptLimits({200ms, 200ms, std::size_t(16) << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    static auto* service = new Plugin::LuaScriptService();
    static auto* control = [] {
        auto* made = new Effect::ScriptEdit();
        made->createResource();
        return made;
    }();
    auto language = service->findScriptPlugin(data[0] % 2 ? "lua" : "luaJIT");
    const std::string chunk(reinterpret_cast<const char*>(data + 1), size - 1);
    Render::RenderVideoTarget target;
    try {
        language->createEffectInstance(*control, target)->executeEffect(chunk);
    } catch (const std::exception&) {
    }
    // The check itself gets time to spare: on a loaded machine 200 ms can pass before it prints.
    Plugin::setScriptLimits({10s, 200ms, std::size_t(16) << 20});
    auto after = language->createEffectInstance(*control, target);
    after->executeEffect("mes('ok')");
    Plugin::setScriptLimits({200ms, 200ms, std::size_t(16) << 20});
    if (after->getMessage() != "ok") {
        std::fprintf(stderr, "script run check failed: the next run printed '%s'\n",
                     after->getMessage().c_str());
        std::abort();
    }
    return 0;
}
