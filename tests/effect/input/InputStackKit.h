#pragma once

// The video render worker with the real input service and caches behind it, for the file inputs.

#include "core/file/IniFile.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "tests/render/RenderWorkerKit.h"

#include <memory>
#include <optional>

namespace InputKit {

class InputStackTest : public RenderKit::RenderVideoWorkerTest {
protected:
    void SetUp() override {
        RenderVideoWorkerTest::SetUp();
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    void TearDown() override {
        RenderVideoWorkerTest::TearDown();
        caches_.reset();
        input_.reset();
    }

    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
};

} // namespace InputKit
