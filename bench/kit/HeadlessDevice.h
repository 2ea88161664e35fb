#pragma once

// The GPU device alone, for benchmarks that draw without the drawing services: the shipped
// system.conf with the render pixel format (10), and optionally the pipeline state lists published.
// Members a benchmark adds in a derived class go before the state lists are withdrawn.

#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <memory>
#include <string>

namespace Bench {

class HeadlessDevice {
public:
    explicit HeadlessDevice(bool stateLists = true) {
        systemFile_.loadFile(std::string(TAVRIN2_CONF_DIR) + "/system.conf");
        systemFile_.getValue("Config", "PixelFormat").text = "10";
        Service::acquire(stateFile_, Setting::SectionBinding(systemFile_, "Config"));
        if (!stateLists)
            return;
        samplers_ = std::make_unique<Shader::SamplerStateList>();
        blends_ = std::make_unique<Shader::BlendStateList>();
        rasterizers_ = std::make_unique<Shader::RasterizerStateList>();
        Resource::publishShaderStateLists(samplers_.get(), blends_.get(), rasterizers_.get());
    }
    ~HeadlessDevice() {
        if (samplers_) {
            Resource::publishShaderStateLists(nullptr, nullptr, nullptr);
            rasterizers_.reset();
            blends_.reset();
            samplers_.reset();
        }
        if (Service::instance != nullptr)
            Service::release();
    }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    Shader::BlendStateList& blends() { return *blends_; }

private:
    using Service = System::Singleton<Media::Direct3DService>;

    System::IniFile systemFile_;
    std::shared_ptr<System::IniFile> stateFile_ = std::make_shared<System::IniFile>();
    std::unique_ptr<Shader::SamplerStateList> samplers_;
    std::unique_ptr<Shader::BlendStateList> blends_;
    std::unique_ptr<Shader::RasterizerStateList> rasterizers_;
};

} // namespace Bench
