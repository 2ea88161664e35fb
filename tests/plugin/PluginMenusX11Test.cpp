// A general plug-in in the running editor on a real X server (a private Xvfb, see tests/x11-run): the
// recorder plug-in (general_plugin/RecorderPlugin.cpp) is trusted in the editor's plug-in folder, and
// writes to a file of the test what its layer and object entries and its script module are called
// with. A script of the project calls the module as the preview renders; the timeline's right-click
// menus offer the two entries under "プラグイン", chosen with the pointer.

#include "tests/window/TimelineX11Kit.h"

#include "tests/window/PopupLevelKit.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Levels = ::Test::PopupLevels;

constexpr int64_t kZoom = 40000;
// Rows of the popup levels: the first starts below the border, a separator is 7 pixels high.
constexpr int kFirstRow = 3;
constexpr int kSeparator = 7;

class PluginMenusOnX11 : public TimelineX11Kit {
protected:
    PluginMenusOnX11() : TimelineX11Kit("plugin-menus-x11") {}

    void SetUp() override {
        TimelineX11Kit::SetUp();
        if (HasFatalFailure())
            return;
        record_ = root_ / "record.txt";
        setenv("TAVRIN2_TEST_RECORD", record_.c_str(), 1);
        fs::create_directories(root_ / "data" / "Plugin");
        fs::copy_file(TEST_RECORDER_PLUGIN, root_ / "data" / "Plugin" / "recorder.tvx2");
        std::ofstream(root_ / "data" / "module.ini", std::ios::binary) << "[recorder.tvx2]\r\ntrust=1\r\n";
    }
    void TearDown() override {
        unsetenv("TAVRIN2_TEST_RECORD");
        TimelineX11Kit::TearDown();
    }

    // good.tvp2's scene at kZoom with two figures, layer 0 frames 10 to 39 and layer 1 frames 60 to 89,
    // and on layer 5 from frame 0 a figure whose script calls the recorder's module.
    static std::string project() {
        const std::string good = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        const std::size_t first = good.find("[0]\r\n"), second = good.find("[1]\r\n");
        std::string text = good.substr(0, first);
        const std::string zoom = "display.zoom=10000\r\n";
        text.replace(text.find(zoom), zoom.size(), "display.zoom=" + std::to_string(kZoom) + "\r\n");
        const std::string figure = good.substr(first, second - first);
        const auto object = [&](int index, int layer, const std::string& frames) {
            std::string out = figure;
            const std::string n = std::to_string(index);
            for (std::size_t at = 0; (at = out.find("[0", at)) != std::string::npos; at += 2)
                out.replace(at, 2, "[" + n);
            out.replace(out.find("layer=0\r\n"), 9, "layer=" + std::to_string(layer) + "\r\n");
            out.replace(out.find("frame=0,29\r\n"), 12, "frame=" + frames + "\r\n");
            return out;
        };
        std::string scripted = object(2, 5, "0,29");
        const std::string draw = "[2.1]\r\neffect.name=標準描画";
        scripted.replace(
            scripted.find(draw), draw.size(),
            "[2.1]\r\neffect.name=スクリプト制御\r\nスクリプト=obj.module(\"recorder\").mark(\"preview\")"
            "\r\n[2.2]\r\neffect.name=標準描画");
        return text + object(0, 0, "10,39") + object(1, 1, "60,89") + scripted;
    }

    // The editor on the project with the preview above the timeline; waits for the object area.
    void openEditor() {
        fs::create_directories(root_ / "project");
        const fs::path file = root_ / "project" / "plugins.tvp2";
        std::ofstream(file, std::ios::binary) << project();
        std::string text = "[Logger]\r\nFileLogLevel=1\r\n[Edit]\r\nLayerObjectMoveSnap=0\r\n"
                           "[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
                           "[Window.edit]\r\nleft=0\r\ntop=0.45\r\nright=1\r\nbottom=1\r\n"
                           "[Window.preview]\r\nleft=0\r\ntop=0\r\nright=1\r\nbottom=0.45\r\n";
        for (const char* other :
             {"Window.setting", "Window.object.list", "Window.scene.list", "Window.explorer:1"})
            text += std::string("[") + other + "]\r\nhide=1\r\n";
        openWithState(file, text);
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool recordedLine(const std::string& wanted) const {
        for (const std::string& line : recorded())
            if (line == wanted)
                return true;
        return false;
    }

    void click(int button) { Levels::click(display_, button); }

    // Right-clicks a point of the main window; then hovers the row `rows` items and `separators`
    // separators down the menu (a submenu, whose first item is clicked once it shows).
    void choosePluginEntry(int x, int y, int rows, int separators) {
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        pointTo(rootX, rootY);
        click(3);
        const ::Window menu = Levels::waitForMenu(display_);
        ASSERT_NE(menu, 0u) << "no menu";
        const Levels::Box box = Levels::box(display_, menu);
        // The first row's height, from its hover fill.
        std::pair<int, int> first{-1, -1};
        pointTo(box.x + 30, box.y + kFirstRow + 2);
        ASSERT_TRUE(waitFor([&] {
            first = Levels::hotSpan(display_, menu);
            return first.first == kFirstRow;
        })) << "no hot first row";
        const int rowHeight = first.second - first.first + 1;
        const int rowY = box.y + kFirstRow + rows * rowHeight + separators * kSeparator + rowHeight / 2;
        pointTo(box.x + 30, rowY);
        // The first row's own submenu may still show: the plug-in's has one item.
        std::vector<::Window> shown;
        const bool opened = waitFor([&] {
            shown = Levels::levels(display_);
            const std::pair<int, int> hot = Levels::hotSpan(display_, menu);
            return shown.size() == 2 && hot.first <= rowY - box.y && hot.second >= rowY - box.y &&
                   Levels::box(display_, shown.back()).height < 2 * rowHeight;
        });
        grab(DefaultRootWindow(display_));
        savePng(std::string("menu-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(opened) << "no submenu at the plug-in row";
        const Levels::Box submenu = Levels::box(display_, shown.back());
        // Along the row into the submenu, then onto its one item.
        Levels::glide(display_, box.x + 30, rowY, submenu.x + 30, rowY);
        const int itemY = submenu.y + kFirstRow + rowHeight / 2;
        Levels::glide(display_, submenu.x + 30, rowY, submenu.x + 30, itemY);
        ASSERT_TRUE(waitFor([&] {
            const std::pair<int, int> hot = Levels::hotSpan(display_, shown.back());
            return hot.first == kFirstRow;
        })) << "the plug-in's item is not hot";
        click(1);
        ASSERT_TRUE(waitFor([&] { return Levels::levels(display_).empty(); })) << "the click chose nothing";
    }

    fs::path record_;
};

// The module a general plug-in handed over at start-up is there for the scripts: the preview's render
// of the first frame runs the figure's script, which calls it.
TEST_F(PluginMenusOnX11, AScriptCallsTheModuleAGeneralPluginRegistered) {
    openEditor();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitFor([&] { return recordedLine("module preview"); })) << log();
    const std::string text = log();
    EXPECT_NE(text.find("register script module [recorder]"), std::string::npos) << text;
    EXPECT_EQ(text.find("script module table ignored"), std::string::npos) << text;
}

// The layer entry is offered on an empty place and runs with the clicked layer as the cursor layer;
// the object entry is offered on an object and runs with that object selected.
TEST_F(PluginMenusOnX11, TimelineMenusRunThePluginsEntriesOnWhatWasClicked) {
    openEditor();
    if (HasFatalFailure())
        return;
    // An empty place on layer 3, frame 150. Above "プラグイン": the three creation submenus, paste,
    // insert, the two range cuts and the selection submenu, with four separators.
    ASSERT_NO_FATAL_FAILURE(
        choosePluginEntry(xOf(150, 0, kZoom) + 2, areaTop_ + 3 * kLayerHeight + kLayerHeight / 2, 8, 4));
    EXPECT_TRUE(waitFor([&] { return recordedLine("layer 3"); })) << ::testing::PrintToString(recorded());

    // The figure on layer 1. Above "プラグイン": six editing commands, four range commands and the
    // rename, with two separators.
    ASSERT_NO_FATAL_FAILURE(choosePluginEntry(xOf(75, 0, kZoom), barY(1), 11, 2));
    EXPECT_TRUE(waitFor([&] { return recordedLine("object 1 1 60 89"); }))
        << ::testing::PrintToString(recorded());
}

} // namespace
