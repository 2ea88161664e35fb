// Plug-ins that never return from a call: one in its start, one in its processing. The start fails after
// the guard's timeout, naming the plug-in, and leaves it untrusted; the editor started on them ends on
// SIGTERM at any moment of its start-up, and a quit ends it after its exit copy while a render thread
// stays in the plug-in.

#include "plugin/ModuleService.h"
#include "plugin/filter/FilterPlugin.h"

#include "tests/core/EditorProcess.h"
#include "tests/core/FailureText.h"
#include "tests/core/Slowdown.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kPlugins = TEST_HANG_PLUGINS;

// The guard's timeout the editors of these tests run with: short, and scaled for sanitizer builds so
// that a plug-in that does return is never taken for one that does not.
std::string timeoutSetting() {
    return "TAVRIN2_PLUGIN_TIMEOUT=" + std::to_string(2 * ::Test::slowdown());
}

std::string logText(const fs::path& appData) {
    std::string text;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(appData / "Log", missing))
        text += ::Test::readBytes(entry.path());
    return text;
}

// Polls for `done` for up to a minute (scaled); the bound only keeps a failing test from hanging.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(60));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The child's wait status once it has ended, or none while it still runs past the bound.
std::optional<int> waitForExit(::Test::EditorProcess& program) {
    int status = 0;
    if (!waitUntil([&] { return waitpid(program.pid, &status, WNOHANG) == program.pid; }))
        return std::nullopt;
    program.pid = 0;
    return status;
}

// A data folder with `plugin` installed and trusted, logging everything.
fs::path dataFolder(const ::Test::TempFolder& root, const std::string& plugin,
                    const std::string& state = "") {
    const fs::path appData = root / "data";
    fs::create_directories(appData / "Plugin");
    fs::copy_file(kPlugins + "/" + plugin, appData / "Plugin" / plugin);
    std::ofstream(appData / "module.ini", std::ios::binary) << "[" << plugin << "]\r\ntrust=1\r\n";
    std::ofstream(appData / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n" << state;
    return appData;
}

// A start that does not return fails after the timeout, naming the call and the plug-in; the file is
// trusted no more: the list keeps it untrusted and the next check asks again.
TEST(PluginHang, AStartThatDoesNotReturnFailsAndIsTrustedNoMore) {
    setenv("TAVRIN2_PLUGIN_TIMEOUT", "1", 1);
    ::Test::TempFolder folder;
    const std::string list = folder / "module.ini";
    std::ofstream(list, std::ios::binary) << "[hangstart.tvf2]\r\ntrust=1\r\n";
    int asked = 0;
    Plugin::ModuleService trust(list, [&](const Plugin::ModuleService::Question&) -> std::optional<int> {
        ++asked;
        return std::nullopt;
    });
    const std::string path = kPlugins + "/hangstart.tvf2";
    ASSERT_TRUE(trust.checkTrustFile(path));
    const std::string failure = ::Test::failureOf([&] { Plugin::FilterPlugin plugin(path); });
    EXPECT_TRUE(failure.starts_with("plug-in call not returning: (bool (*)(DWORD))initializeProc"))
        << failure;
    EXPECT_NE(failure.find("Plugin: " + path), std::string::npos) << failure;
    EXPECT_FALSE(trust.isTrusted("hangstart.tvf2"));
    trust.saveTrustList();
    EXPECT_EQ(::Test::readBytes(list), "[hangstart.tvf2]\r\ntrust=0\r\n");
    EXPECT_FALSE(trust.checkTrustFile(path));
    EXPECT_EQ(asked, 1);
}

// SIGTERM while start-up waits for a plug-in's start ends the editor, before the guard's timeout.
TEST(PluginHangEditor, SigtermEndsStartUpWhileAPluginStarts) {
    ::Test::TempFolder root;
    const fs::path appData = dataFolder(root, "hangstart.tvf2");
    const fs::path mark = root / "started";
    ::Test::EditorProcess program(TAVRIN2_EXE, appData, {"TAVRIN2_TEST_HANG_MARK=" + mark.string()});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mark); }));
    kill(program.pid, SIGTERM);
    const std::optional<int> status = waitForExit(program);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string text = logText(appData);
    EXPECT_NE(text.find("quit requested (signal 15) during start-up"), std::string::npos) << text;
    EXPECT_EQ(text.find("not returning"), std::string::npos) << text;
}

// After the timeout the user is told which plug-in did not return, start-up goes on without it to the
// main loop, and the list saved at its end keeps the plug-in untrusted.
TEST(PluginHangEditor, StartUpGoesOnWithoutAPluginWhoseStartDoesNotReturn) {
    ::Test::TempFolder root;
    const fs::path appData = dataFolder(root, "hangstart.tvf2");
    const fs::path plugin = appData / "Plugin" / "hangstart.tvf2";
    ::Test::EditorProcess program(TAVRIN2_EXE, appData, {timeoutSetting()});
    std::string text;
    ASSERT_TRUE(waitUntil([&] {
        return (text = logText(appData)).find("start : Render::RenderService") != std::string::npos &&
               ::Test::readBytes(appData / "module.ini").find("trust=0") != std::string::npos;
    })) << text;
    // The box: the failure to register, naming the call and the plug-in's file.
    const std::size_t box = text.find("show error dialog.\nFailed to register filter plugin.");
    ASSERT_NE(box, std::string::npos) << text;
    const std::string boxText = text.substr(box, text.find("\n[", text.find("[Place]", box)) - box);
    EXPECT_NE(boxText.find("plug-in call not returning: (bool (*)(DWORD))initializeProc"), std::string::npos)
        << boxText;
    EXPECT_NE(boxText.find("Plugin: " + plugin.string()), std::string::npos) << boxText;
    EXPECT_EQ(::Test::readBytes(appData / "module.ini"), "[hangstart.tvf2]\r\ntrust=0\r\n");
    kill(program.pid, SIGTERM);
    const std::optional<int> status = waitForExit(program);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A project whose one object is the plug-in's input effect, which renders as soon as it is open.
std::string stoppingProject() {
    return "[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=0\r\npreview.scene=0\r\n"
           "[scene.0]\r\nscene=0\r\nname=main\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
           "video.scale=1\r\naudio.rate=44100\r\ncursor.frame=0\r\ncursor.layer=0\r\n"
           "[0]\r\nlayer=0\r\nframe=0,29\r\n[0.0]\r\neffect.name=試験停止\r\n[0.1]\r\neffect.name="
           "標準描画\r\n";
}

// SIGTERM (a quit from the window ends the main loop the same way) ends the editor once it has written its
// exit copy, while the render thread stays in the plug-in's processing; the recent projects are saved too.
TEST(PluginHangEditor, QuitEndsTheEditorWhileARenderStaysInAPlugin) {
    ::Test::TempFolder root;
    const fs::path appData = dataFolder(root, "hangfilter.tvf2", "[Edit]\r\nEditResume=1\r\n");
    const fs::path project = root / "stopping.tvp2";
    std::ofstream(project, std::ios::binary) << stoppingProject();
    const fs::path mark = root / "rendering";
    ::Test::EditorProcess program(TAVRIN2_EXE, appData,
                                  {"TAVRIN2_TEST_HANG_MARK=" + mark.string(), timeoutSetting()},
                                  {project.string()});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mark); })) << logText(appData);
    kill(program.pid, SIGTERM);
    const std::optional<int> status = waitForExit(program);
    ASSERT_TRUE(status) << "still running after SIGTERM\n" << logText(appData);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_NE(::Test::readBytes(appData / "resume.tvp2").find("effect.name=試験停止"), std::string::npos);
    EXPECT_NE(::Test::readBytes(appData / "history.ini").find(project.string()), std::string::npos);
    const std::string text = logText(appData);
    EXPECT_NE(text.find("plug-in call not returning: table.func_proc_video in "
                        "Plugin::FilterPluginEffect::inputVideo() [Plugin: stopping test filter]; the editor "
                        "ends without waiting for it"),
              std::string::npos)
        << text;
}

} // namespace
