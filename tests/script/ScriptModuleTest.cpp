// Script modules: real ".mod2" libraries built from tests/script/TestScriptModule.c, scanned from a
// script folder of the test's own, and called from real Lua (both libraries) through the host table.

#include "core/app/Singleton.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/ModuleTrust.h"
#include "script/LuaScriptService.h"
#include "script/ScriptModuleService.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Trusts every key but "untrusted.mod2", and records the keys asked about.
class TrustDouble : public Plugin::ModuleTrust {
public:
    // Constructing the double installs it and destroying it uninstalls it, so it has to outlive
    // the module service that asks it. The fixture gets this by declaring trust_ before modules_,
    // since members are destroyed in reverse order.
    TrustDouble() { install(this); }
    ~TrustDouble() override { install(nullptr); }
    bool checkTrust(const std::string& key, int kind) override {
        asked.push_back(key);
        // A request with a kind other than kScriptFile is refused too, so a scan passing the wrong
        // kind would register nothing and fail the tests.
        return kind == kScriptFile && key != "untrusted.mod2";
    }
    std::vector<std::string> asked;
};

// The test parameter is the name of the Lua library; run() hands it to findScriptPlugin, so the
// same expectations hold for both libraries.
class ScriptModuleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The folder as a user lays it out: modules at the top, in sub-folders and deeper.
        place("test.mod2", "test.mod2");
        place("test.mod2", "1234.mod2");
        place("test.mod2", "untrusted.mod2");
        place("crashinit.mod2", "crashinit.mod2");
        place("crashtable.mod2", "crashtable.mod2");
        place("empty.mod2", "empty.mod2");
        place("test.mod2", "sub/deep.mod2");
        place("test.mod2", "sub/inner/deeper.mod2");
        place("test.mod2", "a/dup.mod2");
        place("test.mod2", "b/dup.mod2");
        // The service is created last because the tests look modules up with no further call:
        // files placed after this line would not be in the scan.
        modules_.emplace(temp_.path());
    }
    // Copies a built library to a path relative to the test's folder, under a new name if wanted.
    // Parent folders are made first, because copy_file does not create them.
    void place(const std::string& built, const std::string& as) {
        const fs::path to = fs::path(temp_.path()) / as;
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(TEST_SCRIPT_MODULES) / built, to, fs::copy_options::overwrite_existing);
    }
    Plugin::ScriptModuleService& modules() { return *Plugin::ScriptModuleService::Get(); }

    // Runs the text in a fresh effect instance and returns what mes() collected. The prototype
    // gets an almost empty script of its own; the text under test goes straight to executeEffect.
    // A failing script leaves as an exception, which outcome() turns into text.
    std::string run(const std::string& text) {
        auto prototype = std::make_shared<Effect::ScriptFilter>("模块");
        prototype->createResource();
        prototype->setScript({"模块", "\n"}, temp_.path(), nullptr, nullptr);
        auto effect = prototype->newInstance();
        auto instance = service_.findScriptPlugin(GetParam())->createEffectInstance(*effect, target_);
        instance->executeEffect(text);
        return instance->getMessage();
    }
    std::string outcome(const std::string& text) {
        try {
            return run(text);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    ::Test::LogCapture log_;
    TrustDouble trust_;
    ::Test::TempFolder temp_;
    // Optional so that construction can wait for SetUp to fill the folder. Being declared after
    // temp_ and trust_, the holder goes before the folder is removed and the trust double is
    // uninstalled.
    std::optional<System::Singleton<Plugin::ScriptModuleService>::Holder> modules_;
    Plugin::LuaScriptService service_;
    Render::RenderVideoTarget target_;
};

INSTANTIATE_TEST_SUITE_P(Libraries, ScriptModuleTest, ::testing::Values("lua", "luaJIT"));

TEST_P(ScriptModuleTest, TheScanRegistersTrustedModulesOneFolderDeepAndReportsTheRest) {
    for (const char* name : {"test", "1234", "deep", "dup", "empty"})
        EXPECT_NE(modules().findModule(name), nullptr) << name;
    // The names fail for different reasons: refused trust, two folders down, a crash while loading
    // (two files), and "Test", which shows that lookup is case-sensitive.
    for (const char* name : {"untrusted", "deeper", "crashinit", "crashtable", "Test"})
        EXPECT_EQ(modules().findModule(name), nullptr) << name;
    EXPECT_EQ(modules().findModule("test")->information, "test module");
    EXPECT_EQ(modules().findModule("test")->functions.size(), 7u);
    EXPECT_TRUE(modules().findModule("empty")->functions.empty());
    // The list holds each registered module once, a refused duplicate not again.
    const auto& list = modules().getModuleList();
    // Ten files are placed and five register; the untrusted one, the two crashing ones, the one
    // too deep and the second dup do not.
    EXPECT_EQ(list.size(), 5u);
    for (const char* name : {"test", "1234", "deep", "dup", "empty"})
        EXPECT_EQ(std::count(list.begin(), list.end(), modules().findModule(name)), 1) << name;
    // Sub-folder keys name their folder.
    EXPECT_NE(std::find(trust_.asked.begin(), trust_.asked.end(), "sub\\deep.mod2"), trust_.asked.end());
    // The file two folders down is not even put to the trust check, so the scan stops before it
    // instead of refusing it.
    EXPECT_EQ(std::find(trust_.asked.begin(), trust_.asked.end(), "inner\\deeper.mod2"), trust_.asked.end());
    const std::vector<std::string> boxes = log_.errorBoxes();
    std::size_t failed = 0, duplicate = 0;
    for (const std::string& box : boxes) {
        // rfind with position 0 tests for a prefix. The duplicate's box has " [dup]" before its
        // line breaks, so it does not match here and is counted apart.
        failed += box.rfind("Failed to register script module.\n\n", 0) == 0;
        duplicate += box == "Failed to register script module. [dup]\n\nDuplicate effects with the same key exist.";
    }
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(duplicate, 1u);
}

TEST_P(ScriptModuleTest, FunctionsReadArgumentsAndPushResultsThroughTheHostTable) {
    // sum2 returns two values, here the sum 5 and the product 6.
    EXPECT_EQ(run("local m = obj.module('test') local a, b = m.sum2(2, 3) mes(a .. ',' .. b)"), "5,6");
    // A number works as a module name: 1234 finds the module scanned from 1234.mod2.
    EXPECT_EQ(run("mes(select('#', obj.module(1234).sum2(1, 1)))"), "2");
    EXPECT_EQ(run("local n = 0 for k in pairs(obj.module('empty')) do n = n + 1 end mes(n)"), "0");
    // Edges: index == count, -1, element 0 is Lua's element 1, non-table arguments answer 0 and null.
    EXPECT_EQ(run("local r = {obj.module('test').edges({7, 'e', k = 2.5}, 5, {flag = true}, false)}"
                  " for i = 1, #r do r[i] = tostring(r[i]) end mes(table.concat(r, ','))"),
              "0,0,7,2,0,false,e,2.5,true,false");
    // Called without arguments, the function still returns ten values. tostring runs over them
    // first because table.concat refuses booleans.
    EXPECT_EQ(run("local r = {obj.module('test').edges()}"
                  " for i = 1, #r do r[i] = tostring(r[i]) end mes(table.concat(r, ','))"),
              "0,0,0,0,0,true,,0,false,false");
    // The four results are a table with named numbers, an array of numbers, a table with named
    // strings and an empty table. The leading 12 is the fields 1 and 2 joined as text.
    EXPECT_EQ(run("local a, b, c, d = obj.module('test').tables()"
                  " mes(a.a .. a.b .. '|' .. table.concat(b, ',') .. '|' .. c.a .. c.b .. '|' .. #d)"),
              "12|0.5,1.5,2.5|xy|0");
}

TEST_P(ScriptModuleTest, FailuresFailTheRunOnly) {
    EXPECT_EQ(outcome("obj.module('test').fail()").find("module failure") != std::string::npos, true)
        << outcome("obj.module('test').fail()");
    EXPECT_NE(outcome("obj.module('nothing')").find("module not found"), std::string::npos);
    EXPECT_NE(outcome("obj.module({})").find("bad argument"), std::string::npos);
    // A crash inside a function fails its run; the next runs work.
    const std::string crashed = outcome("obj.module('test').crash()");
    EXPECT_NE(crashed.find("structured exception"), std::string::npos) << crashed;
    EXPECT_EQ(run("mes(obj.module('test').sum2(1, 2))"), "3");
    // Caught by pcall, the failure is an ordinary Lua error whose value is the bare message, with
    // no script position before it.
    EXPECT_EQ(outcome("local ok, e = pcall(obj.module('test').fail) mes(tostring(ok) .. e)"), "falsemodule failure");
}

TEST_P(ScriptModuleTest, ReplayedHostCallsNeverEndTheRun) {
    // Edge indices, counts and up to 1,000 pushes in one call, with tables, numbers and nil arguments.
    std::string ops;
    // Builds 26 operations times 8 values, 208 byte pairs or 416 numbers. They become one string
    // through string.char, so none may exceed 255.
    for (int op = 0; op < 26; ++op)
        for (int value : {1, 5, 11, 13, 33, 143, 200, 255})
            ops.append(ops.empty() ? "" : ",").append(std::to_string(op + 26)).append(",").append(std::to_string(value));
    for (const char* arguments : {"", ", 1", ", {1, 2, k = 3}, 'x', nil, true"}) {
        // r[1] is pcall's success flag, so the printed text starts with "true" when replay
        // returned normally. An error caught by pcall prints "false", and one that escapes it
        // gives its own message; both fail the check below.
        const std::string call = "local f = obj.module('test').replay local ops = string.char(unpack({" + ops +
                                 "})) local r = {pcall(f, ops" + std::string(arguments) + ")} mes(tostring(r[1]) .. #r)";
        const std::string result = outcome(call);
        EXPECT_TRUE(result.rfind("true", 0) == 0) << arguments << ": " << result;
    }
}

} // namespace
