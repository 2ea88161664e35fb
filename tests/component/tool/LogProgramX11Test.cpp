// The editor on a real X server (a private Xvfb, see tests/x11-run) with only "ログ表示" shown: the
// lines the program logs while it starts appear in the window in the information level's colour. The
// window goes to <test temp dir>/log-program-x11/started.png.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <string>

namespace {

using namespace ::Test::X11Editor;
namespace Box = ::Test::BoxScreen;

constexpr uint32_t kInfoColour = 0xFFFFFF;

class LogProgramOnX11 : public X11EditorTest {
protected:
    Box::Screen screen_;
};

TEST_F(LogProgramOnX11, StartUpLinesShowInTheirLevelsColour) {
    ASSERT_TRUE(screen_.connected());
    std::string state =
        "[Logger]\r\nFileLogLevel=1\r\nViewLogLevel=2\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\n"
        "zoom=0\r\n[Window.log]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=1\r\nhide=0\r\n";
    for (const char* other : {"Window.edit", "Window.preview", "Window.setting", "Window.object.list",
                              "Window.scene.list", "Window.explorer:1"})
        state += std::string("[") + other + "]\r\nhide=1\r\n";
    std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
    start();
    if (HasFatalFailure())
        return;
    Box::Image shot;
    // The refresh runs every 200 ms once the window shows.
    const bool shown = waitFor([&] {
        shot = screen_.grab(window_);
        return shot.count(kInfoColour) > 20;
    });
    shot.saveTestPng("log-program-x11", "started");
    EXPECT_TRUE(shown) << screen_.colours(window_) << log();
}

} // namespace
