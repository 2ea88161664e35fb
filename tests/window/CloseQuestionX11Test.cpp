// Closing the editor's main window from the window manager with a changed project asks whether to save
// it, in the program's own box on the private X server, answered with the pointer: No closes, Cancel
// keeps the window, Yes saves and closes, and a Yes whose save fails keeps the window and the file.

#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

// The question's buttons, left to right.
enum Answer { kYes = 0, kNo = 1, kCancel = 2 };

// How the project's folder makes a save fail.
enum class Fault {
    Writable,
    // Refused to a user; root writes anyway.
    ReadOnlyFolder,
    // Refused to root as well: the folder's path names a file.
    FolderIsAFile,
};

struct CloseCase {
    const char* name;
    Answer answer;
    Fault fault;
    bool closes;
    // The log tells of a save, done or failed.
    bool triesSave;
};

void PrintTo(const CloseCase& test, std::ostream* out) {
    *out << test.name;
}

// The program's message box fills its buttons with the style's "ButtonBody", or "ButtonBodyHover" under
// the pointer; nothing else in it has them.
constexpr uint32_t kButtonFill = 0x32343a;
constexpr uint32_t kHoveredButtonFill = 0x3c3f46;

class CloseQuestionX11 : public X11EditorTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override {
        if (GetParam().fault == Fault::ReadOnlyFolder && geteuid() == 0)
            GTEST_SKIP() << "root writes into a read-only folder; FolderIsAFile covers the failed save";
        X11EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        folder_ = root_ / "project";
        fs::create_directories(folder_);
        project_ = folder_ / "film.tvp2";
        fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project_);
        saved_ = readFile(project_);
        // Changed as soon as it is open.
        start({project_.string()}, {"TAVRIN2_EDIT_TEST=modified"});
        // The project opens once the window shows.
        ASSERT_TRUE(waitFor([&] { return log().find("load project file") != std::string::npos; })) << log();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        X11EditorTest::TearDown();
    }

    // The viewable top-level windows.
    std::vector<Window> shownWindows() {
        std::vector<Window> shown;
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parentReturn, &children, &count))
            return shown;
        for (unsigned int i = 0; i < count; ++i)
            if (attributes(children[i]).map_state == IsViewable)
                shown.push_back(children[i]);
        if (children != nullptr)
            XFree(children);
        return shown;
    }

    // A viewable top-level window the program shows besides those of `before`, or 0 after ten seconds.
    Window waitForBox(const std::vector<Window>& before) {
        Window box = 0;
        waitFor([&] {
            for (Window window : shownWindows())
                if (std::find(before.begin(), before.end(), window) == before.end())
                    box = window;
            return box != 0;
        });
        return box;
    }

    bool waitUntilGone(Window box) {
        return waitFor([&] {
            std::vector<Window> shown = shownWindows();
            return std::find(shown.begin(), shown.end(), box) == shown.end();
        });
    }

    // Clicks the box's `index`-th button from the left, once the box has drawn them all; false when it
    // shows fewer.
    bool clickButton(Window box, int index, int count) {
        int y = -1;
        std::vector<std::pair<int, int>> runs;
        const bool drawn = waitFor([&] {
            XWindowAttributes size = attributes(box);
            XImage* image = XGetImage(display_, box, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return false;
            // The lowest row crossing every button: the buttons stand in one row at the bottom.
            for (int row = size.height - 1; row >= 0 && runs.size() != static_cast<std::size_t>(count);
                 --row) {
                runs.clear();
                for (int x = 0; x < size.width; ++x) {
                    const uint32_t colour = XGetPixel(image, x, row) & 0xFFFFFF;
                    const bool fill = colour == kButtonFill || colour == kHoveredButtonFill;
                    if (fill && (runs.empty() || runs.back().second != x - 1))
                        runs.emplace_back(x, x);
                    else if (fill)
                        runs.back().second = x;
                }
                // The default button's frame leaves thin strips of the fill around it.
                std::erase_if(runs,
                              [](const std::pair<int, int>& run) { return run.second - run.first < 16; });
                y = row;
            }
            XDestroyImage(image);
            return runs.size() == static_cast<std::size_t>(count);
        });
        if (!drawn) {
            XWindowAttributes size = attributes(box);
            std::map<uint32_t, int> colours;
            XImage* image = XGetImage(display_, box, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
            for (int row = 0; image != nullptr && row < size.height; ++row)
                for (int x = 0; x < size.width; ++x)
                    ++colours[XGetPixel(image, x, row) & 0xFFFFFF];
            if (image != nullptr)
                XDestroyImage(image);
            std::string text;
            for (auto [colour, count] : colours)
                text += std::to_string(colour) + ":" + std::to_string(count) + " ";
            ADD_FAILURE() << size.width << "x" << size.height << " " << text;
            return false;
        }
        int x = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, box, DefaultRootWindow(display_),
                              (runs[index].first + runs[index].second) / 2, y - 2, &x, &rootY, &child);
        XTestFakeMotionEvent(display_, -1, x, rootY, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
        return true;
    }

    // Closes from the window manager and answers the question; false when no box asked.
    bool closeAnswering(Answer answer) {
        const std::vector<Window> before = shownWindows();
        sendClose();
        const Window box = waitForBox(before);
        if (box == 0 || !clickButton(box, answer, 3))
            return false;
        return waitUntilGone(box);
    }

    fs::path folder_;
    fs::path project_;
    std::string saved_;
};

TEST_P(CloseQuestionX11, AnswersDecideWhetherTheWindowCloses) {
    const CloseCase& test = GetParam();
    const fs::path moved = root_ / "project.moved";
    if (test.fault == Fault::ReadOnlyFolder) {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    } else if (test.fault == Fault::FolderIsAFile) {
        fs::rename(folder_, moved);
        std::ofstream(folder_) << "not a folder";
    }

    const std::vector<Window> beforeQuestion = shownWindows();
    ASSERT_TRUE(closeAnswering(test.answer)) << readFile(root_ / "stderr.txt");
    if (test.fault != Fault::Writable) {
        // The failed save says so in a box of its own, which may be up before the question is seen gone.
        const Window error = waitForBox(beforeQuestion);
        ASSERT_NE(error, 0u);
        ASSERT_TRUE(clickButton(error, 0, 1));
        // Under a loaded full run a first click on this box was once not taken (cause not yet found):
        // a second click, as a person would give, must close it.
        if (!waitUntilGone(error)) {
            RecordProperty("errorBoxFirstClickMissed", 1);
            std::cerr << "note: the first click on the error box was not taken\n";
            ASSERT_TRUE(clickButton(error, 0, 1));
            ASSERT_TRUE(waitUntilGone(error));
        }
    }
    if (!test.closes) {
        // Given time to close, it stays.
        std::this_thread::sleep_for(::Test::scaledBound(500ms));
        ASSERT_TRUE(running()) << readFile(root_ / "stderr.txt");
        EXPECT_EQ(findWindow(DefaultRootWindow(display_)), window_);
        const fs::path file = test.fault == Fault::FolderIsAFile ? moved / "film.tvp2" : project_;
        EXPECT_EQ(readFile(file), saved_);
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
        // Asked again, the project can still go unsaved.
        ASSERT_TRUE(closeAnswering(kNo));
    }
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");

    const std::string lines = log();
    EXPECT_EQ(lines.find("save project file") != std::string::npos, test.triesSave) << lines;
    if (!test.triesSave) {
        EXPECT_EQ(readFile(project_), saved_);
    }
    EXPECT_NE(lines.find("quit requested (signal 0)"), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloseQuestionX11,
    ::testing::Values(CloseCase{"No", kNo, Fault::Writable, true, false},
                      CloseCase{"Cancel", kCancel, Fault::Writable, false, false},
                      CloseCase{"YesSaves", kYes, Fault::Writable, true, true},
                      CloseCase{"YesIntoAReadOnlyFolder", kYes, Fault::ReadOnlyFolder, false, true},
                      CloseCase{"YesIntoAFolderThatIsAFile", kYes, Fault::FolderIsAFile, false, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

} // namespace
