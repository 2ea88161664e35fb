// An AVI export of a long scene in the running editor on the private X server, started from the File
// menu with the keyboard and a typed file name, and stopped as a person stops it: Escape, the window
// manager's close or the preview's right-button item "ファイル出力を中断" asks "ファイル出力を中断しますか？"
// in the program's own box, and a real click on OK stops the export at the next frame: the log says
// "export file cancel" and FFmpeg's ffprobe decodes a whole file of fewer frames than the scene. While
// the question is up, further Escapes and closes ask no second question; Cancel, clicked or Escape in
// the box, lets the export go on.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

// The scene: one shape on every frame, small so that a frame costs little, long so that no export of
// it ends while a test runs.
constexpr int kSceneFrames = 100000;

// What ffprobe finds in a file.
struct Probe {
    int status = -1;
    std::string errors;
    // Per stream: the frames its header gives and the frames decoded.
    std::vector<std::pair<long, long>> video;
    int audioStreams = 0;
};

Probe probe(const fs::path& file, const fs::path& errors) {
    Probe out;
    const std::string command = "ffprobe -v error -count_frames -show_entries "
                                "stream=codec_type,nb_frames,nb_read_frames -of compact=p=0:nk=0 '" +
                                file.string() + "' 2>'" + errors.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    out.status = pclose(pipe);
    out.errors = readFile(errors);
    // "codec_type=video|nb_frames=41|nb_read_frames=41", one line per stream.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        long frames = -1;
        long read = -1;
        if (std::sscanf(line.c_str(), "codec_type=video|nb_frames=%ld|nb_read_frames=%ld", &frames, &read) ==
            2)
            out.video.emplace_back(frames, read);
        else if (line.starts_with("codec_type=audio"))
            ++out.audioStreams;
    }
    return out;
}

// How the user asks to stop.
enum class Ask { Escape, Close, PreviewItem };

struct StopCase {
    const char* name;
    Ask ask;
};

void PrintTo(const StopCase& test, std::ostream* out) {
    *out << test.name;
}

class ExportX11 : public X11EditorTest {
protected:
    void SetUp() override {
        X11EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(root_ / "project");
        project_ = root_ / "project" / "long.tvp2";
        output_ = root_ / "project" / "long.avi";
        // The first object of the sample project, small and long.
        std::string text = readFile(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2");
        text = text.substr(0, text.find("\r\n[1]\r\n") + 2);
        replace(text, "video.width=640\r\nvideo.height=360\r\n", "video.width=160\r\nvideo.height=90\r\n");
        replace(text, "\r\nframe=0,29\r\n", "\r\nframe=0," + std::to_string(kSceneFrames - 1) + "\r\n");
        std::ofstream(project_, std::ios::binary) << text;

        start({project_.string()});
        ASSERT_TRUE(waitFor([&] {
            const std::string text = log();
            const std::size_t load = text.find("load project file");
            return load != std::string::npos && text.find("set current scnene", load) != std::string::npos;
        })) << log();
    }

    // The bytes of the export so far: the writer fills a temporary beside the file's name.
    std::uintmax_t written() {
        std::uintmax_t bytes = 0;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(project_.parent_path(), missing))
            if (entry.path() != project_)
                bytes += entry.file_size(missing);
        return bytes;
    }

    static void replace(std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // The X server has given `window` the keyboard.
    bool waitForFocus(Window window) {
        return waitFor([&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display_, &focused, &revert);
            return focused == window;
        });
    }

    // The first window named `title` at or below `window`, or 0: a window manager's frame holds the
    // program's window.
    Window named(Window window, const std::string& title) {
        if (screen_.title(window) == title)
            return window;
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display_, window, &rootReturn, &parentReturn, &children, &count))
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = named(children[i], title);
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The boxes titled as the program, shown: with a project open the main window has the project's
    // name.
    std::vector<Window> boxes() {
        std::vector<Window> found;
        for (Window window : findWindows(DefaultRootWindow(display_))) {
            char* name = nullptr;
            if (XFetchName(display_, window, &name) && name != nullptr) {
                if (std::string(name) == kTitle)
                    found.push_back(window);
                XFree(name);
            }
        }
        return found;
    }
    // The box has gone. Under a window manager the top-level windows are its frames, so the box itself
    // is looked for.
    bool boxGone(Window box) {
        return waitFor([&] {
            const std::vector<Window> shown = boxes();
            return std::find(shown.begin(), shown.end(), box) == shown.end();
        });
    }
    // The one box shown once one is; 0 when none came or more than one is shown.
    Window waitForOneBox() {
        std::vector<Window> shown;
        if (!waitFor([&] { return !(shown = boxes()).empty(); }) || shown.size() != 1)
            return 0;
        return shown.front();
    }

    // "ファイル出力" (the eighth item of the File menu), its first writer "AVIファイル出力", from the
    // keyboard, and the file's name typed into the picker; returns once the export has written a few
    // frames.
    void startExport() {
        screen_.focus(window_);
        std::vector<uint64_t> before = screen_.shownWindows();
        chord({XK_Alt_L});
        chord({XK_Return}); // the File menu, its first item hot
        ASSERT_NE(screen_.waitForNew(before, ::Test::scaledBound(30s)), 0u) << log();
        for (int i = 0; i < 7; ++i)
            chord({XK_Down});
        before = screen_.shownWindows();
        chord({XK_Right});
        ASSERT_NE(screen_.waitForNew(before, ::Test::scaledBound(30s)), 0u) << log();
        chord({XK_Return});
        Window picker = 0;
        ASSERT_TRUE(waitFor([&] {
            return (picker = named(DefaultRootWindow(display_), "AVIファイル出力")) != 0;
        })) << log();
        screen_.focus(picker);
        chord({XK_End});
        chord({XK_Shift_L, XK_Home});
        screen_.type(output_.string());
        screen_.key(XK_Return);
        ASSERT_TRUE(waitFor([&] {
            return log().find("export file start : " + output_.string()) != std::string::npos;
        })) << log();
        // The keyboard back to the main window, as the window manager gives it when the picker goes.
        screen_.focus(window_);
        ASSERT_TRUE(waitForFocus(window_));
        // A few frames written: headers, then more than 40 frames of 160 x 90 x 3 bytes and their sound.
        ASSERT_TRUE(waitFor([&] { return written() > 2u * 1024 * 1024; })) << written();
        ASSERT_TRUE(running());
    }

    // The preview's right-button popup during an export, its one item clicked.
    void choosePreviewItem() {
        const XWindowAttributes size = attributes();
        int rootX = 0;
        int rootY = 0;
        // The preview fills the top of the main window.
        toRoot(window_, size.width / 2, size.height / 4, rootX, rootY);
        pointTo(rootX, rootY);
        const std::vector<uint64_t> before = screen_.shownWindows();
        XTestFakeButtonEvent(display_, 3, True, CurrentTime);
        XTestFakeButtonEvent(display_, 3, False, CurrentTime);
        XSync(display_, False);
        const uint64_t popup = screen_.waitForNew(before, ::Test::scaledBound(30s));
        ASSERT_NE(popup, 0u) << log();
        const XWindowAttributes item = attributes(static_cast<Window>(popup));
        screen_.click(popup, item.width / 2, item.height / 2);
        ASSERT_TRUE(screen_.waitGone(popup, ::Test::scaledBound(30s)));
    }

    void ask(Ask how) {
        switch (how) {
        case Ask::Escape:
            screen_.key(XK_Escape);
            break;
        case Ask::Close:
            sendClose();
            break;
        case Ask::PreviewItem:
            choosePreviewItem();
            break;
        }
    }

    // The question's button `index` (0 OK, 1 Cancel) clicked; false when it did not go.
    bool answer(Window box, std::size_t index) {
        const ::Test::BoxScreen::ButtonRow row = screen_.waitForButtons(box, 2, ::Test::scaledBound(30s));
        if (row.spans.size() != 2) {
            ADD_FAILURE() << screen_.colours(box);
            return false;
        }
        screen_.click(box, row.centre(index), row.y - 2);
        return boxGone(box);
    }

    // The export ended by the cancel: a whole file of fewer frames than the scene, and the editor back.
    void expectCancelledFile() {
        ASSERT_TRUE(waitFor([&] { return log().find("export file cancel") != std::string::npos; })) << log();
        EXPECT_EQ(log().find("export file complete"), std::string::npos) << log();
        const Probe found = probe(output_, root_ / "ffprobe.txt");
        EXPECT_EQ(found.status, 0) << found.errors;
        EXPECT_EQ(found.errors, "");
        ASSERT_EQ(found.video.size(), 1u);
        EXPECT_EQ(found.audioStreams, 1);
        const auto [frames, decoded] = found.video.front();
        // The header counts every frame written; each decodes.
        EXPECT_EQ(frames, decoded);
        EXPECT_GE(decoded, 20);
        EXPECT_LT(decoded, kSceneFrames);
        // Unlocked, with nothing asked: the close ends the editor.
        EXPECT_TRUE(boxes().empty());
        sendClose();
        EXPECT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }

    ::Test::BoxScreen::Screen screen_;
    fs::path project_;
    fs::path output_;
};

class ExportStopX11 : public ExportX11, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ExportStopX11, OkStopsTheExportWithAWholeFile) {
    ASSERT_NO_FATAL_FAILURE(startExport());
    ASSERT_NO_FATAL_FAILURE(ask(GetParam().ask));
    const Window box = waitForOneBox();
    ASSERT_NE(box, 0u) << log();
    screen_.grab(box).saveTestPng("export", std::string("question-") + GetParam().name);
    ASSERT_TRUE(answer(box, 0)) << log();
    expectCancelledFile();
}

INSTANTIATE_TEST_SUITE_P(Asks, ExportStopX11,
                         ::testing::Values(StopCase{"Escape", Ask::Escape}, StopCase{"Close", Ask::Close},
                                           StopCase{"PreviewItem", Ask::PreviewItem}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportX11, OneQuestionAtATimeAndEscapeInItGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startExport());
    sendClose();
    Window box = waitForOneBox();
    ASSERT_NE(box, 0u) << log();
    ASSERT_EQ(screen_.waitForButtons(box, 2, ::Test::scaledBound(30s)).spans.size(), 2u);

    // At the main window below it: five Escapes and a close.
    screen_.focus(window_);
    ASSERT_TRUE(waitForFocus(window_));
    for (int i = 0; i < 5; ++i)
        screen_.key(XK_Escape);
    sendClose();
    // Cancel. A second question would sit on top of this one, which could not go before it.
    ASSERT_TRUE(answer(box, 1)) << log();
    EXPECT_TRUE(boxes().empty());
    std::uintmax_t size = written();
    ASSERT_TRUE(waitFor([&] { return written() > size + 1024 * 1024; })) << log();

    // Escape in the box answers Cancel too, and the export goes on.
    sendClose();
    box = waitForOneBox();
    ASSERT_NE(box, 0u) << log();
    ASSERT_EQ(screen_.waitForButtons(box, 2, ::Test::scaledBound(30s)).spans.size(), 2u);
    screen_.focus(box);
    ASSERT_TRUE(waitForFocus(box));
    screen_.key(XK_Escape);
    ASSERT_TRUE(boxGone(box)) << log();
    EXPECT_TRUE(boxes().empty());
    size = written();
    ASSERT_TRUE(waitFor([&] { return written() > size + 1024 * 1024; })) << log();
    EXPECT_EQ(log().find("export file cancel"), std::string::npos) << log();

    // Asked again, OK stops it.
    sendClose();
    box = waitForOneBox();
    ASSERT_NE(box, 0u) << log();
    ASSERT_TRUE(answer(box, 0)) << log();
    expectCancelledFile();
}

} // namespace
