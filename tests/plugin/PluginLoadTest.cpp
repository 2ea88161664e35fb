#include "plugin/PluginGuard.h"
#include "plugin/PluginLoggerService.h"
#include "plugin/PluginModule.h"

#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

const std::string kFamilies = TEST_FAMILY_PLUGINS;
constexpr const char* kPlace = "Plugin::FilterPlugin::FilterPlugin";
constexpr const char* kUnloadPlace = "Plugin::FilterPlugin::~FilterPlugin";

std::string pathOf(const std::string& name) {
    return kFamilies + "/" + name;
}

// The family's entry point through the load sequence; "" when all went well, else the failure.
std::string load(const std::string& name, const char* entry) {
    try {
        Plugin::PluginModule module(pathOf(name), kPlace, kUnloadPlace);
        void* table = module.callEntryPoint(entry, "(FILTER_PLUGIN_TABLE* (*)())proc");
        if (table == nullptr)
            return "no table";
        EXPECT_EQ(static_cast<const int*>(table)[3], 4);
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

int count(const ::Test::LogCapture& log, const std::string& level, const std::string& text) {
    return static_cast<int>(std::count_if(log.entries.begin(), log.entries.end(), [&](const auto& entry) {
        return entry.level == level && entry.text.find(text) != std::string::npos;
    }));
}

// Every family loads by the same sequence; each way a plug-in can fail its load is a failure of that
// plug-in that names it, and the process goes on.
TEST(PluginLoad, EveryFamilyLoadsBySequence) {
    struct Case {
        const char* file;
        const char* entry;
        const char* failure; // "" loads
    };
    const Case cases[] = {
        {"plain.tvf2", "GetFilterPluginTable", ""},
        {"plain.tvo2", "GetOutputPluginTable", ""},
        {"plain.tvx2", "RegisterPlugin", ""},
        {"full.tvf2", "GetFilterPluginTable", ""},
        {"full.tvo2", "GetOutputPluginTable", ""},
        {"refuse.tvx2", "RegisterPlugin", "initialize plugin failed"},
        {"noentry.tvf2", "GetFilterPluginTable", "dlsym() failed."},
        {"nulltable.tvo2", "GetOutputPluginTable", "no table"},
        {"crash.tvf2", "GetFilterPluginTable", "[Plugin]\n"},
        {"throw.tvf2", "GetFilterPluginTable", "[Plugin]\n"},
        {"missing.tvf2", "GetFilterPluginTable", "dlopen() failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ::Test::LogCapture log;
        const std::string failure = load(c.file, c.entry);
        if (c.failure[0] == '\0') {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        }
        // Optional exports only when present: the logger handle is given and writes "%s" literally.
        const bool started = std::strncmp(c.file, "full", 4) == 0 || std::strncmp(c.file, "refuse", 6) == 0;
        EXPECT_EQ(count(log, "WARN", "start %s"), started ? 1 : 0);
        if (started) {
            EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [&](const auto& entry) {
                return entry.place == std::string("Plugin::") + c.file && entry.text == "start %s";
            }));
        }
    }
}

// A crash names the call, the host place, the access violation, the faulting address, the plug-in's
// file as the module and the label, in one ERROR line; a C++ exception leaving the plug-in becomes the
// same plug-in failure with its own code.
TEST(PluginLoad, CrashesAndExceptionsBecomeThePluginFailure) {
    for (const char* file : {"crash.tvf2", "throw.tvf2"}) {
        SCOPED_TRACE(file);
        ::Test::LogCapture log;
        const std::string failure = load(file, "GetFilterPluginTable");
        const bool crash = std::strcmp(file, "crash.tvf2") == 0;
        std::vector<std::string> lines;
        for (const auto& entry : log.entries)
            if (entry.level == "ERROR" && entry.text.find("structured exception") != std::string::npos)
                lines.push_back(entry.text);
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        EXPECT_NE(
            line.find("(FILTER_PLUGIN_TABLE* (*)())proc() structured exception in " + std::string(kPlace)),
            std::string::npos)
            << line;
        EXPECT_NE(line.find(crash ? "Code: 0xC0000005" : "Code: 0xE06D7363"), std::string::npos) << line;
        EXPECT_NE(line.find("Plugin: " + pathOf(file) + "]"), std::string::npos) << line;
        if (crash) {
            EXPECT_NE(line.find("Module: crash.tvf2 "), std::string::npos) << line;
            EXPECT_EQ(line.find("Address: 0x0000000000000000"), std::string::npos) << line;
        }
        EXPECT_NE(failure.find("[Plugin]\n" + pathOf(file)), std::string::npos);
    }
}

void throwingHost() {
    Plugin::hostBoundary("Plugin::Test::throwingHost",
                         [] { throw std::runtime_error("refused after start-up"); });
}

// A host function failing inside a plug-in call is caught at its boundary, logged, and reaches the
// guard's caller as the plug-in failure once the plug-in has returned; a crash while unloading is
// logged and the process goes on.
TEST(PluginLoad, HostFailuresAndUnloadCrashes) {
    ::Test::LogCapture log;
    {
        Plugin::PluginModule module(pathOf("plain.tvf2"), kPlace, kUnloadPlace);
        auto* callHost = reinterpret_cast<void (*)(void (*)())>(module.entryPoint("CallHost"));
        const std::string failure = ::Test::failureOf([&] {
            Plugin::guardedCall([&] { callHost(&throwingHost); }, "CallHost", kPlace, "plain test plug-in");
        });
        EXPECT_NE(failure.find("CallHost() structured exception"), std::string::npos) << failure;
        EXPECT_NE(failure.find("[Plugin]\nplain test plug-in"), std::string::npos) << failure;
        EXPECT_EQ(count(log, "ERROR", "refused after start-up"), 1);
        // Outside a plug-in call nothing is pending: the next call goes through.
        EXPECT_NO_THROW(Plugin::guardedCall([&] { callHost(+[] {}); }, "CallHost", kPlace, "plain"));
    }
    { Plugin::PluginModule module(pathOf("crashunload.tvo2"), kPlace, kUnloadPlace); }
    EXPECT_EQ(count(log, "ERROR",
                    "(void (*)())uninitializeProc() structured exception in " + std::string(kUnloadPlace) +
                        "() [Code: 0xC0000005"),
              1);
}

// A plug-in whose start crashed stays mapped, and so does its handle: a thread it started still logs.
TEST(PluginLoad, ThreadLogsAfterFailedStart) {
    ::Test::ThreadLogCapture log;
    const std::size_t handles = Plugin::PluginLoggerService::current().size();
    EXPECT_NE(load("latelog.tvf2", "GetFilterPluginTable").find("initializeProc() structured exception"),
              std::string::npos);
    EXPECT_EQ(Plugin::PluginLoggerService::current().size(), handles + 1);
    const ::Test::ThreadLogCapture::Entry late{"PLUGIN", "Plugin::latelog.tvf2", "still here"};
    for (int i = 0; i < 6000 && !log.contains(late); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(log.contains(late));
}

// The callback module name is the file name of the module holding an address, "unknown" for none.
TEST(PluginLoad, CallbackModuleName) {
    void* library = dlopen(pathOf("plain.tvf2").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    Plugin::setCallbackModuleName(dlsym(library, "CallHost"));
    EXPECT_EQ(Plugin::callbackModuleName(), "plain.tvf2");
    Plugin::setCallbackModuleName(reinterpret_cast<const void*>(&throwingHost));
    EXPECT_EQ(Plugin::callbackModuleName(), "plugin_load_tests");
    int local = 0;
    Plugin::setCallbackModuleName(&local);
    EXPECT_EQ(Plugin::callbackModuleName(), "unknown");
    dlclose(library);
}

} // namespace
