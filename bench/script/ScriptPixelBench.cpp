// Per-pixel script work against the built-in C++ path, timed in the same iterations, in both
// libraries (the benchmark's argument: 0 "lua", 1 "luaJIT"). Run with LP_NUM_THREADS=1 and 8 on the
// software driver. GPU work is finished (glFinish) inside every timed span.
// - PixelShader: a script's obj.pixelshader halving alpha over a 1920 x 1080 "cache:" buffer into
//   "tempbuffer", against the built-in multiplyAlpha drawn by C++ on the same buffers. "ratio".
// - GetPixel: obj.getpixel over every pixel of a 512 x 512 object, against the same loop calling the
//   registered AND (two integer arguments, the Lua call itself): "ratio"; and against a C++ loop over
//   the same snapshot: "ratio to C++".
// - PixelData: getpixeldata, a per-pixel loop halving alpha (through the FFI, LuaJIT only; the plain
//   library moves the block only), putpixeldata on 1920 x 1080, against the same transfers with the
//   loop in C++: "ratio"; for LuaJIT also "ratio jit on" after jit.on() in the script.
// - PutPixel: obj.putpixel over 64 x 64, "us/call".
// Every benchmark reports "allocs/run": host heap allocations of a script run after warm-up; PixelShader
// also "allocs/empty run", those of a run that calls nothing.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageBuffer.h"
#include "render/ResourceCache.h"
#include "script/LuaScriptService.h"
#include "script/ScriptBuffers.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* language(const benchmark::State& state) {
    return state.range(0) == 0 ? "lua" : "luaJIT";
}

struct ScriptBench {
    Bench::DrawingServices& services = []() -> Bench::DrawingServices& {
        static Bench::DrawingServices made;
        return made;
    }();
    Plugin::LuaScriptService scripts;
    Render::ResourceCache cache{int64_t{1} << 26};
    Render::RenderVideoTarget target;
    std::shared_ptr<Effect::ScriptFilter> effect;

    explicit ScriptBench(const std::string& shaders) {
        auto prototype = std::make_shared<Effect::ScriptFilter>("画素");
        prototype->createResource();
        prototype->setScript({"画素", shaders + "\n"}, "/tmp", nullptr, nullptr);
        effect = std::static_pointer_cast<Effect::ScriptFilter>(prototype->newInstance());
        target.resourceCache = &cache;
    }
    // One run of `text` on `image`, finished on the GPU; seconds.
    double run(const char* lang, const std::string& text, std::shared_ptr<Media::ResourceBuffer>& image) {
        const auto start = Clock::now();
        auto instance = scripts.findScriptPlugin(lang)->createEffectInstance(*effect, target);
        instance->setObjectImage(image);
        instance->executeEffect(text);
        image = instance->takeObjectImage();
        instance.reset();
        glFinish();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    static double time(const std::function<void()>& work) {
        const auto start = Clock::now();
        work();
        glFinish();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void report(benchmark::State& state, std::vector<double>& script, std::vector<double>& builtin,
            uint64_t allocations, uint64_t runs) {
    const double s = Bench::median(script), b = Bench::median(builtin);
    state.counters["ratio"] = b > 0 ? s / b : 0;
    state.counters["script us"] = s * 1e6;
    state.counters["built-in us"] = b * 1e6;
    state.counters["allocs/run"] = runs > 0 ? double(allocations) / double(runs) : 0;
}

void BM_PixelShader(benchmark::State& state) {
    ScriptBench bench("--[[pixelshader@half:\nTexture2D texture0 : register(t0);\n"
                      "cbuffer constant0 : register(b0) { float alpha; };\n"
                      "float4 half(float4 position : SV_Position) : SV_Target {\n"
                      "    return texture0.Load(int3(position.xy, 0)) * alpha; }\n]]");
    const char* lang = language(state);
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Shader::ShaderSet& shaders = *Resource::ResourceService::Get()->shaderSet;
    std::shared_ptr<Media::ResourceBuffer> none;
    const std::string text = "obj.pixelshader('half', 'tempbuffer', 'cache:src', {0.5})";
    auto builtin = [&] {
        std::shared_ptr<Media::ResourceBuffer> source = bench.cache.getBuffer("cache:src");
        std::shared_ptr<Media::ResourceBuffer> target = bench.cache.getBuffer("tempbuffer");
        const float alpha = 0.5f;
        device.setConstantBuffer(
            Media::ShaderStage::Pixel, 0,
            shaders.multiplyAlpha.streamConstants(0, std::as_bytes(std::span(&alpha, 1))));
        Media::setResourceTarget(device, *target);
        device.setShaderResource(Media::ShaderStage::Pixel, 0, source->shaderResourceView());
        shaders.multiplyAlpha.draw();
        target->noteWrite();
    };
    for (int frame = 0; frame < 3; ++frame) {
        bench.cache.clear();
        bench.run(
            lang,
            "obj.clearbuffer('cache:src', 1920, 1080, 0x336699) obj.clearbuffer('tempbuffer', 1920, 1080)",
            none);
        bench.run(lang, text, none);
        ScriptBench::time(builtin);
    }
    std::vector<double> scriptTimes, builtinTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const double took = bench.run(lang, text, none);
        allocations += Test::allocationCount() - before;
        scriptTimes.push_back(took);
        builtinTimes.push_back(ScriptBench::time(builtin));
        state.SetIterationTime(scriptTimes.back());
    }
    report(state, scriptTimes, builtinTimes, allocations, state.iterations());
    // What a run that calls nothing allocates, for comparison.
    const uint64_t before = Test::allocationCount();
    for (int i = 0; i < 10; ++i)
        bench.run(lang, "local x = 0", none);
    state.counters["allocs/empty run"] = double(Test::allocationCount() - before) / 10;
}

void BM_GetPixel(benchmark::State& state) {
    ScriptBench bench("");
    const char* lang = language(state);
    auto image = std::make_shared<Media::ResourceBuffer>(512u, 512u);
    const float colour[4] = {0.2f, 0.4f, 0.1f, 0.5f};
    image->clear(colour);
    const std::string reads =
        "local s = 0 for y = 0, 511 do for x = 0, 511 do s = s + obj.getpixel(x, y) end end";
    const std::string calls = "local s = 0 for y = 0, 511 do for x = 0, 511 do s = s + AND(x, y) end end";
    // The C++ loop over the same snapshot the script reads.
    std::shared_ptr<Media::ImageBuffer> snapshot;
    bench.run(lang, "obj.getpixel(0, 0)", image);
    {
        auto instance =
            bench.scripts.findScriptPlugin(lang)->createEffectInstance(*bench.effect, bench.target);
        instance->setObjectImage(image);
        instance->executeEffect("obj.getpixel(0, 0)");
        snapshot = static_cast<Plugin::LuaInstance&>(*instance).pixel.snapshot;
        image = instance->takeObjectImage();
    }
    // A copy of the snapshot, so that the runs' read-back image is let go as in a render.
    auto pixels = std::make_shared<Media::ImageBuffer>(snapshot->format, snapshot->width, snapshot->height,
                                                       snapshot->pitch);
    std::memcpy(pixels->pixels.data(), snapshot->pixels.data(), snapshot->pixels.size());
    snapshot = pixels;
    for (int i = 0; i < 2; ++i) {
        bench.run(lang, reads, image);
        bench.run(lang, calls, image);
    }
    std::vector<double> readTimes, callTimes, cppTimes;
    uint64_t allocations = 0;
    volatile int64_t sink = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const double took = bench.run(lang, reads, image);
        allocations += Test::allocationCount() - before;
        readTimes.push_back(took);
        callTimes.push_back(bench.run(lang, calls, image));
        cppTimes.push_back(ScriptBench::time([&] {
            int64_t s = 0;
            for (uint32_t y = 0; y < 512; ++y)
                for (uint32_t x = 0; x < 512; ++x) {
                    const uint8_t* p = snapshot->pixels.data() + y * snapshot->pitch + x * 4;
                    s += p[2] * 65536 + p[1] * 256 + p[0];
                }
            sink = s;
        }));
        state.SetIterationTime(readTimes.back());
    }
    report(state, readTimes, callTimes, allocations, state.iterations());
    const double cpp = Bench::median(cppTimes);
    state.counters["ratio to C++"] = cpp > 0 ? Bench::median(readTimes) / cpp : 0;
}

void BM_PixelData(benchmark::State& state) {
    ScriptBench bench("");
    const char* lang = language(state);
    const bool jit = state.range(0) == 1;
    auto image = std::make_shared<Media::ResourceBuffer>(1920u, 1080u);
    const float colour[4] = {0.2f, 0.4f, 0.1f, 0.5f};
    image->clear(colour);
    const std::string loop = jit ? " local p = require('ffi').cast('uint8_t*', d)"
                                   " for i = 3, w * h * 4 - 1, 4 do p[i] = p[i] * 0.5 end"
                                 : "";
    const std::string text =
        "local d, w, h = obj.getpixeldata('object')" + loop + " obj.putpixeldata('object', d, w, h)";
    const std::string jitText = "jit.on() " + text;
    Shader::ShaderSet& shaders = *Resource::ResourceService::Get()->shaderSet;
    std::vector<uint8_t> block(std::size_t{1920} * 1080 * 4);
    auto builtin = [&] {
        Media::RenderBuffer& straight = Plugin::Script::pixelBlockTarget(28, 1920, 1080);
        shaders.unpremultiplyAlpha.renderView(straight, image->shaderResourceView(), nullptr);
        straight.copyToRGBA(block.data());
        for (std::size_t i = 3; i < block.size(); i += 4)
            block[i] = static_cast<uint8_t>(block[i] * 0.5);
        shaders.premultiplyAlpha.drawResource(
            *image, Plugin::Script::pixelUpload(28, block.data(), 1920, 1080), nullptr);
    };
    for (int i = 0; i < 2; ++i) {
        bench.run(lang, text, image);
        ScriptBench::time(builtin);
    }
    std::vector<double> scriptTimes, builtinTimes, jitTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        image->clear(colour);
        const uint64_t before = Test::allocationCount();
        const double took = bench.run(lang, text, image);
        allocations += Test::allocationCount() - before;
        scriptTimes.push_back(took);
        builtinTimes.push_back(ScriptBench::time(builtin));
        if (jit)
            jitTimes.push_back(bench.run(lang, jitText, image));
        state.SetIterationTime(scriptTimes.back());
    }
    report(state, scriptTimes, builtinTimes, allocations, state.iterations());
    if (jit)
        state.counters["ratio jit on"] = Bench::median(jitTimes) / Bench::median(builtinTimes);
}

void BM_PutPixel(benchmark::State& state) {
    ScriptBench bench("");
    const char* lang = language(state);
    auto image = std::make_shared<Media::ResourceBuffer>(64u, 64u);
    const std::string text = "for y = 0, 63 do for x = 0, 63 do obj.putpixel(x, y, x * 1024 + y, 1) end end";
    bench.run(lang, text, image);
    std::vector<double> times;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const double took = bench.run(lang, text, image);
        allocations += Test::allocationCount() - before;
        times.push_back(took);
        state.SetIterationTime(times.back());
    }
    state.counters["us/call"] = Bench::median(times) / (64 * 64) * 1e6;
    state.counters["allocs/run"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_PixelShader)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPixel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelData)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutPixel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
