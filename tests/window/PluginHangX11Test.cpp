// A quit from the window manager's close while the render thread stays in a plug-in's processing: the
// editor writes its exit copy and ends, without waiting for that thread.

#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ::Test::X11Editor;

class PluginHangX11 : public X11EditorTest {};

TEST_F(PluginHangX11, ClosingTheWindowEndsTheEditorWhileARenderStaysInAPlugin) {
    const fs::path data = root_ / "data";
    fs::create_directories(data / "Plugin");
    fs::copy_file(TEST_HANG_FILTER_PLUGIN, data / "Plugin" / "hangfilter.tvf2");
    std::ofstream(data / "module.ini", std::ios::binary) << "[hangfilter.tvf2]\r\ntrust=1\r\n";
    std::ofstream(data / "tavrin2.ini", std::ios::binary | std::ios::app) << "[Edit]\r\nEditResume=1\r\n";
    // One object of the plug-in's input effect, rendered as soon as the project is open.
    const fs::path project = root_ / "stopping.tvp2";
    std::ofstream(project, std::ios::binary)
        << "[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=0\r\npreview.scene=0\r\n"
           "[scene.0]\r\nscene=0\r\nname=main\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
           "video.scale=1\r\naudio.rate=44100\r\ncursor.frame=0\r\ncursor.layer=0\r\n"
           "[0]\r\nlayer=0\r\nframe=0,29\r\n[0.0]\r\neffect.name=試験停止\r\n[0.1]\r\neffect.name="
           "標準描画\r\n";
    const fs::path mark = root_ / "rendering";
    // The guard's full timeout: no box about the call comes between the render and the close.
    start({project.string()}, {"TAVRIN2_TEST_HANG_MARK=" + mark.string()});
    ASSERT_TRUE(waitFor([&] { return fs::exists(mark); })) << log();
    sendClose();
    EXPECT_EQ(waitForExit(), 0) << log();
    EXPECT_NE(readFile(data / "resume.tvp2").find("effect.name=試験停止"), std::string::npos);
    EXPECT_NE(log().find("the editor ends without waiting for it"), std::string::npos) << log();
}

} // namespace
