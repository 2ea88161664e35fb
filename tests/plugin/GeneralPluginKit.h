/*
 * Builds the fixture on which general plug-in tests run. setUpWith() creates the services one
 * after another and lets the plug-in service load the chosen form, and only then does
 * PluginLibrary take a second hold on that same library. Through this hold the tests install hooks
 * and fetch the handle and host table. TearDown() clears the hooks, then releases everything in
 * the opposite order.
 */
#pragma once

// The editor's services for general plug-in tests: the edit service with its registry (the command
// kit), a trust list accepting every plug-in, the input and output services, and the general plug-in
// service loading one form of the test plug-in. The test reaches the plug-in's hooks through its own
// hold on the library.

#include "plugin/InputService.h"
#include "plugin/ModuleService.h"
#include "plugin/common/CommonEditSection.h"
#include "plugin/common/CommonPluginService.h"
#include "plugin/output/OutputService.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/edit/CommandKit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <string>

namespace Test {

inline const std::string kGeneralPlugins = TEST_GENERAL_PLUGINS;

class PluginLibrary {
public:
    // RTLD_NOLOAD gives a handle only for a library that is already mapped, so this must run after
    // the plug-in service has loaded the file; otherwise library_ stays null and loaded() reports
    // false.
    explicit PluginLibrary(const std::string& path) : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~PluginLibrary() {
        if (library_ != nullptr)
            dlclose(library_);
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    // Nothing checks the symbol: a name that the library does not export comes back as a null
    // function pointer, and F must match the exported signature exactly.
    template <class F> F get(const char* name) const { return reinterpret_cast<F>(dlsym(library_, name)); }
    bool loaded() const { return library_ != nullptr; }

private:
    void* library_;
};

class GeneralPluginTest : public CommandTest {
protected:
    using SectionHook = void (*)(int kind, Plugin::EDIT_SECTION* edit);
    using ProjectHook = void (*)(bool save, Plugin::PROJECT_FILE* project);
    using ConfigHook = void (*)(void* window, void* module);

    void SetUp() override { setUpWith("sample"); }
    void setUpWith(const std::string& form) {
        CommandTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be tested here
        // before any service is built.
        if (IsSkipped())
            return;
        log.reset();
        threadLog.emplace();
        trust.emplace(appData() + "/module.ini",
                      [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
        input.emplace(std::make_shared<System::IniFile>());
        output.emplace(nullptr);
        // The form names both the folder and the file: "sample" gives sample/sample.tvx2 under
        // kGeneralPlugins.
        path = kGeneralPlugins + "/" + form + "/" + form + ".tvx2";
        service.emplace(kGeneralPlugins + "/" + form);
        Plugin::InputService::Get()->updateExtTypeList();
        library.emplace(path);
        ASSERT_TRUE(library->loaded());
        setHooks(nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The optional is empty when set-up was skipped. Otherwise the hooks go first, while the
        // library is still mapped.
        if (library)
            setHooks(nullptr, nullptr, nullptr);
        library.reset();
        service.reset();
        output.reset();
        input.reset();
        trust.reset();
        threadLog.reset();
        CommandTest::TearDown();
    }

    Plugin::CommonPluginService& plugins() { return *Plugin::CommonPluginService::Get(); }
    void setHooks(SectionHook sections, ProjectHook projects, ConfigHook configs) {
        library->get<void (*)(SectionHook, ProjectHook, ConfigHook)>("TestSetHooks")(sections, projects, configs);
    }
    Plugin::EDIT_HANDLE* handle() { return library->get<Plugin::EDIT_HANDLE* (*)()>("TestHandle")(); }
    Plugin::HOST_APP_TABLE* host() { return library->get<Plugin::HOST_APP_TABLE* (*)()>("TestHost")(); }

    // The level must match exactly, while the text may stand anywhere in the entry.
    int countLog(const std::string& level, const std::string& text) const {
        const auto entries = threadLog->entries();
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.level == level && entry.text.find(text) != std::string::npos;
        }));
    }

    // Declared in the order of creation, so that even without TearDown() the members are destroyed
    // from the library back to the log.
    std::optional<ThreadLogCapture> threadLog;
    std::optional<Plugin::ModuleService> trust;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input;
    std::optional<System::Singleton<Plugin::OutputService>::Holder> output;
    std::optional<System::Singleton<Plugin::CommonPluginService>::Holder> service;
    std::optional<PluginLibrary> library;
    std::string path;
};

} // namespace Test
