// Modules that require finds pass the real trust list: a trusted file loads on any thread, one not
// trusted yet fails its require and is asked about once on the main thread, and the start-up scan keeps
// the entries of module files that are still in the script folder.

#include "script/LuaScriptService.h"

#include "core/file/File.h"
#include "core/thread/MainThread.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/ModuleService.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ModuleTrustTests {

using Plugin::ModuleService;

std::shared_ptr<Effect::ScriptFilter> makeScript(const std::string& folder) {
    auto prototype = std::make_shared<Effect::ScriptFilter>("部品");
    prototype->createResource();
    prototype->setScript({"部品", ""}, folder, nullptr, nullptr);
    return std::static_pointer_cast<Effect::ScriptFilter>(prototype->newInstance());
}

class ModuleTrustTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::Test::writeBytes(folder_ / "scripts/trusted.lua", "return {v = 'trusted'}");
        ::Test::writeBytes(folder_ / "scripts/fresh.lua", "return {v = 'fresh'}");
        ::Test::writeBytes(folder_ / "scripts/refused.lua", "return {v = 'refused'}");
        ::Test::writeBytes(folder_ / "scripts/native.so", "not a library");
        ::Test::writeBytes(folder_ / "module.ini",
                           "[" + key("trusted.lua") + "]\r\ntrust=1\r\n[gone.lua]\r\ntrust=1\r\n");
        trust_.emplace(folder_ / "module.ini", [this](const ModuleService::Question& question) {
            asked_.push_back(question.text);
            return std::optional<int>(question.text.find("refused") == std::string::npos ? 0 : 1);
        });
        effect_ = makeScript(folder_ / "scripts");
    }

    std::string key(const std::string& name) const { return folder_ / ("scripts/" + name); }

    // Runs on a thread of its own, as a render thread does; gives what it printed or the failure.
    std::string run(const std::string& text) {
        std::string result;
        std::thread thread([&] {
            try {
                auto instance =
                    scripts_.findScriptPlugin(GetParam())->createEffectInstance(*effect_, target_);
                instance->executeEffect(text);
                result = instance->getMessage();
            } catch (const std::exception& exception) {
                result = exception.what();
            }
        });
        thread.join();
        return result;
    }

    ::Test::TempFolder folder_;
    System::MainThread mainThread_;
    std::vector<std::string> asked_;
    std::optional<ModuleService> trust_;
    Plugin::LuaScriptService scripts_;
    std::shared_ptr<Effect::ScriptFilter> effect_;
    Render::RenderVideoTarget target_;
};

INSTANTIATE_TEST_SUITE_P(Libraries, ModuleTrustTest, ::testing::Values("lua", "luaJIT"));

TEST_P(ModuleTrustTest, RequireLoadsTrustedFilesAndAsksAboutOthersOnTheMainThread) {
    EXPECT_EQ(run("mes(require('trusted').v)"), "trusted");

    // Not trusted yet: every try fails, the question is posted once and waits for the main thread.
    for (const char* name : {"fresh", "fresh", "refused", "native"}) {
        const std::string failure = run("require('" + std::string(name) + "')");
        EXPECT_NE(failure.find("module not trusted yet. file=" + key(name) +
                               (name == std::string("native") ? ".so" : ".lua")),
                  std::string::npos)
            << failure;
    }
    EXPECT_TRUE(asked_.empty());
    mainThread_.processPending();
    ASSERT_EQ(asked_.size(), 3u);
    EXPECT_NE(asked_[0].find(key("fresh.lua")), std::string::npos);

    // Accepted: the next run loads it. Refused: it stays refused, unasked, for this run.
    EXPECT_EQ(run("mes(require('fresh').v)"), "fresh");
    EXPECT_NE(run("require('refused')").find("module not trusted yet"), std::string::npos);
    // A file that is not there is Lua's own failure, no question.
    EXPECT_NE(run("require('missing')").find("no file '" + key("missing.lua") + "'"), std::string::npos);
    mainThread_.processPending();
    EXPECT_EQ(asked_.size(), 3u);

    // The save keeps what was used or accepted and drops the entry nothing checked.
    trust_->saveTrustList();
    const std::string saved = ::Test::readBytes(folder_ / "module.ini");
    EXPECT_NE(saved.find("[" + key("trusted.lua") + "]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[" + key("fresh.lua") + "]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("gone.lua"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("refused"), std::string::npos) << saved;
}

// package.loadlib would open a shared library without the trust question: it is gone, while require of
// the same library file still asks.
TEST_P(ModuleTrustTest, NoSharedLibraryOpensWithoutTheTrustQuestion) {
    // A real shared library with Lua openers: the language's own.
    ASSERT_EQ(run("mes('warm')"), "warm");
    const char* soname = GetParam() == std::string("lua") ? "liblua5.1.so.0" : "libluajit-5.1.so.2";
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << soname;
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    const std::filesystem::path library = map->l_name;
    dlclose(handle);
    std::filesystem::copy_file(library, folder_ / "scripts/real.so");

    for (const std::string& file : {std::string(soname), library.string(), key("real.so")})
        EXPECT_EQ(run("mes(type(package.loadlib)) mes(tostring(pcall(package.loadlib, '" + file +
                      "', 'luaopen_os')))"),
                  "nilfalse")
            << file;
    const std::string failure = run("require('real')");
    EXPECT_NE(failure.find("module not trusted yet. file=" + key("real.so")), std::string::npos) << failure;
    mainThread_.processPending();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find(key("real.so")), std::string::npos);
    // Accepted, require opens the file: it has no opener of that name, which only the library can tell.
    const std::string opened = run("require('real')");
    EXPECT_NE(opened.find("luaopen_real"), std::string::npos) << opened;
}

TEST(ModuleTrustKey, ScriptFolderFilesByTheirPlaceOthersByTheirPath) {
    const std::string scripts = System::FileName("%Script%").str();
    EXPECT_EQ(Plugin::moduleTrustKey(scripts + "/m.lua"), "m.lua");
    EXPECT_EQ(Plugin::moduleTrustKey(scripts + "/sub/lib/./m.lua"), "sub\\lib\\m.lua");
    EXPECT_EQ(Plugin::moduleTrustKey(scripts + "/sub/../../m.lua"),
              std::filesystem::path(scripts).parent_path().string() + "/m.lua");
    EXPECT_EQ(Plugin::moduleTrustKey("/elsewhere/x/../m.so"), "/elsewhere/m.so");
}

// Module files are first checked when a script requires them, long after the start-up save: the scan
// at start-up keeps the entries of those still in the script folder.
TEST(ModuleTrustKey, StartUpKeepsEntriesOfModulesStillThere) {
    const std::string root = System::FileName("%Script%").str() + "/tavrin2-module-scan";
    ::Test::writeBytes(root + "/lib/kept.lua", "return 1");
    ::Test::TempFolder folder;
    ::Test::writeBytes(folder / "module.ini", "[tavrin2-module-scan\\lib\\kept.lua]\r\ntrust=1\r\n"
                                              "[tavrin2-module-scan\\lib\\deleted.lua]\r\ntrust=1\r\n");
    {
        ModuleService trust(folder / "module.ini",
                            [](const ModuleService::Question&) { return std::nullopt; });
        Plugin::LuaScriptService scripts;
        trust.saveTrustList();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    EXPECT_EQ(::Test::readBytes(folder / "module.ini"),
              "[tavrin2-module-scan\\lib\\kept.lua]\r\ntrust=1\r\n");
}

} // namespace ModuleTrustTests
