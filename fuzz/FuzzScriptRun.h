#pragma once

// What the script fuzz targets that run whole scripts share: the environment and services they start
// once, and the run of one generated script, which must end without a host exception and leave the
// language able to run the next script.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "script/LuaScriptService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace Fuzz {

inline void checkScript(bool condition, const char* what, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "script check failed: %s: %s\n", what, detail.c_str());
        std::abort();
    }
}

// The shipped settings beside the fuzz folder of the build, data in the run's scratch folder, logging
// off, the settings service and (with `drawing`) the drawing services; returns the data folder.
inline std::filesystem::path startScriptServices(bool drawing) {
    using namespace std::chrono_literals;
    const std::filesystem::path build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("TAVRIN2_APPINSTALL", build.c_str(), 0);
    const char* scratch = std::getenv("TAVRIN2_FUZZ_SCRATCH");
    const std::filesystem::path data = std::filesystem::path(scratch != nullptr ? scratch : "/tmp") / "appdata";
    std::filesystem::create_directories(data);
    setenv("TAVRIN2_APPDATA", data.c_str(), 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    System::Log::setSink([](const System::LogLevel&, const char*, const char*) {});
    System::Singleton<Setting::SettingService>::acquire();
    if (drawing) {
        System::Singleton<Media::Direct2DService>::acquire();
        System::Singleton<Media::Direct3DService>::acquire();
        System::Singleton<Resource::ResourceService>::acquire();
    }
    Plugin::setScriptLimits({10s, 10s, std::size_t(64) << 20});
    return data;
}

// Runs `script` on `image` (may be null); then a run of `next` must print `expected`.
inline void runScript(Plugin::ScriptPlugin& language, Effect::EffectBase& effect, Render::RenderVideoTarget& target,
                      std::shared_ptr<Media::ResourceBuffer> image, const std::string& script,
                      const char* next = "mes('ok')", const char* expected = "ok") {
    auto run = language.createEffectInstance(effect, target);
    run->setObjectImage(std::move(image));
    try {
        run->executeEffect(script);
    } catch (const std::exception& e) {
        checkScript(false, "a call ended in a host exception", std::string(e.what()) + "\n" + script);
    }
    run.reset();
    auto after = language.createEffectInstance(effect, target);
    after->executeEffect(next);
    checkScript(after->getMessage() == expected, "the next run works", after->getMessage());
}

// A script filter effect with `blocks` as its script file's text, kept for the process.
inline Effect::ScriptFilter* scriptFilter(const char* name, const std::string& blocks, const std::string& folder) {
    auto* made = new Effect::ScriptFilter(name);
    made->createResource();
    made->setScript({name, blocks}, folder, nullptr, nullptr);
    return made;
}

// The 64 x 48 frame the targets draw into, kept for the process.
inline Media::RenderBuffer* smallFrame() {
    static auto* frame = [] {
        auto* made = new Media::RenderBuffer(Media::Direct3DService::Get()->pixelFormat(), {1, 0});
        made->createTexture2D(64, 48);
        return made;
    }();
    return frame;
}

// A grey image of that size, premultiplied.
inline std::shared_ptr<Media::ResourceBuffer> greyImage(uint32_t side) {
    auto image = std::make_shared<Media::ResourceBuffer>(side, side);
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    image->clear(grey);
    return image;
}

} // namespace Fuzz
