// Item values of a script effect with any bytes (NUL, quotes, line breaks, expressions): split at NUL
// into a text item, a string item, an expression (100) and a table (101). Texts and strings arrive as
// the same bytes; expressions become plain data or nil; nothing of them runs in the script's state.

#include "core/log/Log.h"
#include "effect/item/EffectItem.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "script/LuaScriptService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace std::chrono_literals;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
    // Each value has 200 ms; the run, which only prints them, has time to spare on a loaded machine.
    Plugin::setScriptLimits({10s, 200ms, std::size_t(16) << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    static auto* service = new Plugin::LuaScriptService();
    static std::shared_ptr<Effect::ScriptEffect> effect = [] {
        auto prototype = std::make_shared<Effect::ScriptFilter>("fuzz");
        prototype->createResource();
        prototype->setScript({"fuzz", "--text@t:t,x\n--value@s:s,\"x\"\n--value@v:v,1\n--value@tb:tb,{1}\n"},
                             "/fuzz", nullptr, nullptr);
        return std::static_pointer_cast<Effect::ScriptEffect>(prototype->newInstance());
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string parts[4];
    for (std::string& part : parts) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        part.assign(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    effect->findItemByKey("@local t")->to<Effect::EffectItemText>().text = parts[0];
    effect->findItemByKey("@local s")->to<Effect::EffectItemString>().text = parts[1];
    effect->findItemByKey("@local v")->to<Effect::EffectItemString>().text = parts[2];
    effect->findItemByKey("@local tb")->to<Effect::EffectItemString>().text = parts[3];
    Render::RenderVideoTarget target;
    auto run = service->findScriptPlugin(size % 2 ? "lua" : "luaJIT")->createEffectInstance(*effect, target);
    try {
        run->executeEffect(
            "mes(t) mes('\\0') mes(s) mes('\\0') "
            "mes(type(v) == 'function' and 'f' or '') mes(type(tb) == 'function' and 'f' or '')");
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "script value check failed: %s\n", exception.what());
        std::abort();
    }
    if (run->getMessage() != parts[0] + '\0' + parts[1] + '\0') {
        std::fprintf(stderr, "script value check failed: the values changed on the way\n");
        std::abort();
    }
    return 0;
}
