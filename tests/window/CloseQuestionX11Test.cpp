// Closing the editor's main window from the window manager with a changed project asks whether to save
// it, in the program's own box on the private X server, answered with the pointer: No closes, Cancel
// keeps the window, Yes saves and closes, and a Yes whose save fails keeps the window and the file.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Box = ::Test::BoxScreen;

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
        // The project opens once the window shows; it has been read when the scene is set after it (the
        // edit preview's first frame may hold the read back).
        ASSERT_TRUE(waitFor([&] {
            const std::string text = log();
            const std::size_t load = text.find("load project file");
            return load != std::string::npos && text.find("set current scnene", load) != std::string::npos;
        })) << log();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        X11EditorTest::TearDown();
    }

    std::vector<uint64_t> shownWindows() { return screen_.shownWindows(); }
    // A viewable top-level window the program shows besides those of `before`, or 0 after thirty seconds.
    uint64_t waitForBox(const std::vector<uint64_t>& before) {
        return screen_.waitForNew(before, ::Test::scaledBound(30s));
    }
    bool waitUntilGone(uint64_t box) { return screen_.waitGone(box, ::Test::scaledBound(30s)); }

    // Clicks the box's `index`-th button from the left, once the box has drawn them all; false when it
    // shows fewer.
    bool clickButton(uint64_t box, int index, std::size_t count) {
        const Box::ButtonRow row = screen_.waitForButtons(box, count, ::Test::scaledBound(30s));
        if (row.spans.size() != count) {
            ADD_FAILURE() << screen_.colours(box);
            return false;
        }
        screen_.click(box, row.centre(static_cast<std::size_t>(index)), row.y - 2);
        return true;
    }

    // Closes from the window manager and answers the question; false when no box asked.
    bool closeAnswering(Answer answer) {
        const std::vector<uint64_t> before = shownWindows();
        sendClose();
        const uint64_t box = waitForBox(before);
        if (box == 0) {
            ADD_FAILURE() << "no question";
            return false;
        }
        return clickAway(box, answer, 3);
    }
    // Clicks a button of the box, once, and waits for the box to go.
    bool clickAway(uint64_t box, int index, std::size_t count) {
        return clickButton(box, index, count) && waitUntilGone(box);
    }

    Box::Screen screen_;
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

    const std::vector<uint64_t> beforeQuestion = shownWindows();
    ASSERT_TRUE(closeAnswering(test.answer)) << readFile(root_ / "stderr.txt");
    if (test.fault != Fault::Writable) {
        // The failed save says so in a box of its own, which may be up before the question is seen gone.
        const uint64_t error = waitForBox(beforeQuestion);
        ASSERT_NE(error, 0u);
        ASSERT_TRUE(clickAway(error, 0, 1));
    }
    if (!test.closes) {
        // The answer handled, it stays.
        ASSERT_TRUE(settle()) << readFile(root_ / "stderr.txt");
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
