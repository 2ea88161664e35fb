// The scene dialog's refusals, run for real over the main window on SDL's offscreen driver: each bad
// value keeps the dialog open with the other values untouched, and Cancel gives back nothing.

#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "dialog/edit/EditDialogs.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <string>
#include <utility>

namespace {

// Runs SceneDialog through its blocking show call, with steps posted beforehand that type into its
// rows and send the OK command. Rows 0 to 4 hold the name, image size, frame rate, audio rate and
// colour. show returns whether the values were accepted and hands them back through the caller's
// pointers, so the tests compare those variables before and after. One test feeds values that OK
// must refuse, the other a full set that it must take.
class SceneDialogRunTest : public Test::MainWindowKit {
protected:
    void SetUp() override { setUpWindowWithRouter(); }
    void TearDown() override {
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }
};

TEST_F(SceneDialogRunTest, BadValuesKeepTheDialogOpenAndCancelChangesNothing) {
    // The row, and for the size row which of its two fields.
    struct Case {
        int row;
        bool heightField;
        const char* text;
    };
    // Numbers out of range, text that is no number, empty fields, and colours of five or eight
    // digits, where the accepting test below uses six.
    const Case cases[] = {
        {1, false, "31"}, {1, false, "16385"},   {1, true, "0"},      {1, false, "-1"},
        {1, true, "abc"}, {1, false, ""},        {2, false, "0"},     {2, false, "1000.5"},
        {3, false, "0"},  {3, false, "3072001"}, {4, false, "12345"}, {4, false, "12345678"},
        {0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ": " + c.text);
        // A new dialog for each case, so refused text cannot carry over into the next one.
        Dialog::SceneDialog dialog("シーンの設定");
        std::string name = "Root";
        int32_t width = 1920, height = 1080, audio = 48000;
        std::pair<int32_t, int32_t> rate{30, 1};
        Media::Color::RGBA colour{0.0f, 0.0f, 0.0f, 1.0f};
        bool stayed = false;
        ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
                                           Dialog::DialogItem& row =
                                               *dialog.rows[static_cast<std::size_t>(c.row)];
                                           Window::WindowControl* field = row.control;
                                           // Only the size row has a second field, so heightField
                                           // may be true only with row 1; the cast is unchecked.
                                           if (c.heightField)
                                               field =
                                                   static_cast<Dialog::DialogItemImageSize&>(row).heightEdit;
                                           dialog.setControlText(field, c.text);
                                           dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                                       },
                                       [&](Window::WindowHandle& window) {
                                           // Runs after OK was handled: a window that still exists
                                           // means the value was refused. Escape must follow, or
                                           // show would not return.
                                           stayed = dialog.window() != nullptr;
                                           ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                                       }});
        EXPECT_FALSE(dialog.show(&name, &width, &height, &rate, &audio, &colour));
        EXPECT_TRUE(stayed);
        // The variables must keep their starting values even though OK was tried before the dialog
        // was cancelled.
        EXPECT_EQ(name, "Root");
        EXPECT_EQ(width, 1920);
        EXPECT_EQ(height, 1080);
        EXPECT_EQ(rate, (std::pair<int32_t, int32_t>{30, 1}));
        EXPECT_EQ(audio, 48000);
        EXPECT_EQ(colour.a, 1.0f);
    }
}

TEST_F(SceneDialogRunTest, OkWritesEveryValueBack) {
    Dialog::SceneDialog dialog("シーンの設定");
    std::string name = "Root";
    int32_t width = 1920, height = 1080, audio = 48000;
    std::pair<int32_t, int32_t> rate{30, 1};
    // Alpha starts at 0 here, so the final check for 1 proves that the dialog wrote it; six hex
    // digits carry no alpha.
    Media::Color::RGBA colour{0.0f, 0.0f, 0.0f, 0.0f};
    ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
        dialog.setControlText(dialog.rows[0]->control, "Scene 2");
        auto& size = static_cast<Dialog::DialogItemImageSize&>(*dialog.rows[1]);
        dialog.setControlText(size.widthEdit, "1280");
        dialog.setControlText(size.heightEdit, "720");
        dialog.setControlText(dialog.rows[2]->control, "60");
        dialog.setControlText(dialog.rows[3]->control, "44100");
        dialog.setControlText(dialog.rows[4]->control, "ff8000");
        // No Escape step is needed, since an accepted OK ends the dialog by itself.
        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
    }});
    ASSERT_TRUE(dialog.show(&name, &width, &height, &rate, &audio, &colour));
    EXPECT_EQ(name, "Scene 2");
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    // Compared as a quotient, so any pair equal to 60 passes, not only 60 over 1.
    EXPECT_EQ(static_cast<double>(rate.first) / rate.second, 60.0);
    EXPECT_EQ(audio, 44100);
    EXPECT_EQ(colour.r, 1.0f);
    // The green byte of ff8000 is 0x80, which is 128 of 255, about 0.502; the tolerance allows for
    // float rounding.
    EXPECT_NEAR(colour.g, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(colour.a, 1.0f);
}

} // namespace
