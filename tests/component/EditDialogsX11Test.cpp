// The editing commands' dialogs through the seams the program installs (ComponentWiring), on a real X
// server (a private Xvfb, see tests/x11-run) with XTest typing into the real windows: a new project's
// size refused and corrected, the go-to-time fields at 30 fps, the scene colour's swatch, a name-only
// scene dialog, renaming and saving an alias, the grid, and the preset dialog's range switch.

#include "component/ComponentWiring.h"
#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "dialog/edit/EditDialogs.h"
#include "dialog/frame/DialogListView.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectPresetManager.h"
#include "tests/dialog/PollStepsKit.h"
#include "tests/window/BoxScreenKit.h"
#include "tests/window/MainWindowX11Kit.h"
#include "tests/window/XTestKit.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/control/ListViewControl.h"

#include <X11/keysym.h>

#include <filesystem>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;
namespace Poll = Test::PollSteps;

// Fixture for dialogs that block their caller until they close. A test queues its steps with
// Poll::post first and then makes the call that shows the dialog; the steps run while that call
// waits, and a step that returns false is tried again later. Steps leave what they saw in locals
// of the test, and the expectations read these once the call has returned. The last step therefore
// has to close the dialog, by OK, Enter or Escape.
class EditDialogsOnX11 : public Test::MainWindowX11Kit {
protected:
    // The services are built here and not in the constructor, so that the window exists first. The
    // order is undo, edit, then the wiring that installs the dialog seams; windowGoing takes them
    // down in reverse.
    void windowMade() override {
        undo_.emplace(std::make_shared<System::IniFile>());
        edit_.emplace();
        wiring_.emplace();
    }
    void windowGoing() override {
        wiring_.reset();
        edit_.reset();
        undo_.reset();
        // The list box and the tool tips are not owned by the fixture's members, so they are
        // released by hand while the window is still there.
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
    }
    // Dereferences without a check, so a current scene must exist.
    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }

    // The dialog on top of the modal stack. There is none before the dialog call has opened one,
    // so steps use this after focusDialog() has succeeded; code that may run with no dialog open
    // tests innermost() itself.
    static Dialog::DialogTemplate& dialog() { return *Dialog::DialogTemplate::innermost(); }
    // The dialog window takes the keyboard, as a window manager gives it to a new window.
    static Poll::Poll focusDialog() {
        // Used as the first step of a sequence: it returns false until the dialog is up, which
        // holds back the steps behind it. Without the focus the typed XTest keys would not reach
        // the dialog's fields.
        return [](Window::WindowHandle& window) {
            if (Dialog::DialogTemplate::innermost() == nullptr)
                return false;
            X::focus(X::windowOf(window.native().sdlWindow()));
            return true;
        };
    }
    // XTest sends real key events, so the press needs its release or the server would treat the
    // key as held down.
    static void tap(unsigned long sym) {
        X::keysym(sym, true);
        X::keysym(sym, false);
    }
    // Clears the focused field and types ASCII digits, letters and points.
    static void retype(const std::string& text, int erase = 12) {
        // The erasing works backwards from the end of the text, so a field holding more than
        // `erase` characters keeps its beginning. With erase 0 nothing is removed and the text is
        // appended: "Scene" and "abc" give "Sceneabc".
        tap(XK_End);
        for (int i = 0; i < erase; ++i)
            tap(XK_BackSpace);
        // Keysyms of digits and lower-case letters run in ASCII order, hence the offsets: '4' is
        // XK_0 + 4. A character without a branch here, such as a capital or a space, is skipped
        // silently, and a waitText for the full text would then never be met.
        for (char c : text) {
            if (c >= '0' && c <= '9')
                tap(XK_0 + (c - '0'));
            else if (c >= 'a' && c <= 'z')
                tap(XK_a + (c - 'a'));
            else if (c == '.')
                tap(XK_period);
            else if (c == ',')
                tap(XK_comma);
            else if (c == '-')
                tap(XK_minus);
        }
    }
    // A click in the middle of a control of the innermost dialog.
    static void clickControl(Window::WindowHandle& window, const Window::WindowControl& control) {
        // Control rectangles are relative to the window while XTest moves the pointer in screen
        // coordinates, so the window's position is added.
        const Platform::WindowPoint origin = window.native().position();
        X::moveTo(origin.x + control.fullRect.x + control.fullRect.width / 2,
                  origin.y + control.fullRect.y + control.fullRect.height / 2);
        X::button(true);
        X::button(false);
    }
    static Poll::Poll clickOk() {
        // The lambda returns nothing because ASSERT_NE leaves by a plain return; Poll::once turns
        // it into a step that runs a single time.
        return Poll::once([](Window::WindowHandle& window) {
            const Window::WindowControl* ok = dialog().controlById(Dialog::kOkCommand);
            ASSERT_NE(ok, nullptr);
            clickControl(window, *ok);
        });
    }
    // Waits until a row's field holds exactly `expected`, so that the next step does not overtake
    // keys still on their way through the server. `pick` names the field in rows with several,
    // such as the image size; without it the row's main control is read.
    static Poll::Poll waitText(std::size_t row, std::string expected,
                               Window::WindowControl* (*pick)(Dialog::DialogItem&) = nullptr) {
        // Captured by value, since the step runs long after this function has returned.
        return [row, expected, pick](Window::WindowHandle&) {
            Dialog::DialogItem& item = *dialog().rows[row];
            Window::WindowControl* control = pick != nullptr ? pick(item) : item.control;
            return dialog().controlText(control) == expected;
        };
    }

    // Optionals, so that windowMade and windowGoing decide the lifetimes and not the fixture's own
    // construction.
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<Component::ComponentWiring> wiring_;
};

TEST_F(EditDialogsOnX11, NewProjectRefusesAWidthOf31UntilCorrected) {
    // Set by a step after the first OK has settled; a dialog that accepted 31 would already be
    // gone by then.
    bool stayedOpen = false;
    Poll::post({focusDialog(), Poll::once([](Window::WindowHandle&) { retype("31"); }),
                waitText(0, "31",
                         [](Dialog::DialogItem& row) {
                             return static_cast<Dialog::DialogItemImageSize&>(row).widthEdit;
                         }),
                clickOk(), Poll::settled(),
                [&](Window::WindowHandle& window) {
                    stayedOpen = Dialog::DialogTemplate::innermost() != nullptr;
                    auto& size = static_cast<Dialog::DialogItemImageSize&>(*dialog().rows[0]);
                    // The click on OK took the pointer away from the field, so the field is
                    // clicked again before the correction is typed.
                    clickControl(window, *size.widthEdit);
                    return true;
                },
                Poll::settled(), Poll::once([](Window::WindowHandle&) { retype("1280"); }),
                waitText(0, "1280",
                         [](Dialog::DialogItem& row) {
                             return static_cast<Dialog::DialogItemImageSize&>(row).widthEdit;
                         }),
                clickOk()});
    // Blocks until the second OK. The width comes from the dialog, while the height and rate,
    // which no step touches, come back as passed in.
    ASSERT_TRUE(Edit::EditService::Get()->createProject(1920, 720, 30, 1, 48000, {0, 0, 0, 1}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(scene().videoWidth, 1280);
    EXPECT_EQ(scene().videoHeight, 720);
    EXPECT_EQ(scene().videoRate, 30);
}

TEST_F(EditDialogsOnX11, GoToTimeLinksSecondsAndFramesAt30Fps) {
    // 30/1 frames a second makes the expected values exact: 2 s is 60 frames, and 45 frames are
    // 1.5 s.
    scene().videoRate = 30;
    scene().videoScale = 1;
    Edit::EditService::Get()->setCursorFrame(0);
    std::string framesFor2, secondsFor45;
    bool refused = false;
    const auto text = [](std::size_t row) { return dialog().controlText(dialog().rows[row]->control); };
    Poll::post(
        {focusDialog(), Poll::once([](Window::WindowHandle&) { retype("2"); }),
         [&](Window::WindowHandle&) {
             // Stored on each try, so if the link never gives "60" the expectation after the
             // dialog shows the last text seen.
             framesFor2 = text(1);
             return framesFor2 == "60";
         },
         Poll::once([](Window::WindowHandle& window) { clickControl(window, *dialog().rows[1]->control); }),
         Poll::settled(), Poll::once([](Window::WindowHandle&) { retype("45"); }),
         [&](Window::WindowHandle&) {
             secondsFor45 = text(0);
             return secondsFor45 == "1.5";
         },
         Poll::once([](Window::WindowHandle& window) { clickControl(window, *dialog().rows[0]->control); }),
         Poll::settled(), Poll::once([](Window::WindowHandle&) { retype("x"); }),
         [&](Window::WindowHandle&) { return text(1).empty(); }, clickOk(), Poll::settled(),
         [&](Window::WindowHandle& window) {
             // "x" is no time: the frames field goes empty and OK leaves the dialog open. Escape
             // then ends it, and the cursor stays on frame 0.
             refused = Dialog::DialogTemplate::innermost() != nullptr;
             ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
             return true;
         }});
    Edit::EditCommand::moveToSpecifiedTime();
    EXPECT_EQ(framesFor2, "60");
    EXPECT_EQ(secondsFor45, "1.5");
    EXPECT_TRUE(refused);
    EXPECT_EQ(scene().cursorFrame, 0);
}

TEST_F(EditDialogsOnX11, ClearColourDrawsTheGreySwatchAndTypedDigitsRedrawIt) {
    ::Test::BoxScreen::Screen screen;
    ::Test::BoxScreen::Image clear, red;
    // Shared by the steps and by the pixel counts after the dialog has closed, which find the
    // swatch in the saved images by this rectangle.
    Window::Rect swatch;
    const auto grabSwatch = [&](Window::WindowHandle& window, ::Test::BoxScreen::Image& out) {
        Dialog::DialogItemColor& row = static_cast<Dialog::DialogItemColor&>(*dialog().rows[0]);
        swatch = row.swatch->fullRect;
        out = screen.grab(X::windowOf(window.native().sdlWindow()));
        return out.at(swatch.x + swatch.width / 2, swatch.y + 1) != 0xFFFFFFFF;
    };
    Poll::post({focusDialog(), Poll::settled(),
                [&](Window::WindowHandle& window) {
                    // The top right corner lies off the diagonal, so it shows the plain grey once
                    // the swatch is painted.
                    return grabSwatch(window, clear) &&
                           clear.at(swatch.x + swatch.width - 2, swatch.y + 1) == 0xF0F0F0;
                },
                Poll::once([](Window::WindowHandle&) { retype("ff0000"); }), Poll::settled(),
                [&](Window::WindowHandle& window) {
                    // The centre lies on the diagonal, so red here means the line has gone as well
                    // as the grey.
                    return grabSwatch(window, red) &&
                           red.at(swatch.x + swatch.width / 2, swatch.y + swatch.height / 2) == 0xFF0000;
                },
                Poll::once([](Window::WindowHandle& window) {
                    ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                })});
    Dialog::SceneDialog sceneDialog("背景色");
    Media::Color::RGBA colour{0.2f, 0.4f, 0.6f, 0.0f};
    // Colour is the one value passed, which makes its row the first. Escape makes show return
    // false, and the alpha of 0 is left as it was.
    EXPECT_FALSE(sceneDialog.show(nullptr, nullptr, nullptr, nullptr, nullptr, &colour));
    EXPECT_EQ(colour.a, 0.0f);
    clear.saveTestPng("edit-dialogs-x11", "clear-swatch");
    red.saveTestPng("edit-dialogs-x11", "red-swatch");
    // The reference drawn on the CPU: grey, with black along the diagonal from the top-left corner.
    int diagonal = 0, grey = 0;
    for (int i = 0; i < swatch.width; ++i)
        for (int j = 0; j < swatch.height; ++j) {
            const uint32_t pixel = clear.at(swatch.x + i, swatch.y + j);
            // Divided by the width, this reads |i * height / width - j| <= 1: within one pixel,
            // vertically, of the line from the top left to the bottom right corner. In a swatch of
            // 40 by 20, column 10 has its line at j = 5, and rows 4 to 6 count as on it.
            const bool onLine = std::abs(i * swatch.height - j * swatch.width) <= swatch.width;
            if (onLine && pixel != 0xF0F0F0)
                ++diagonal;
            // Pixels near the 45 degree line from the corner are left out too, so they cannot
            // count for or against the grey.
            if (!onLine && std::abs(i - j) > 2 && pixel == 0xF0F0F0)
                ++grey;
        }
    // About one dark pixel a column is asked for, with two columns of slack for the ends of the
    // line.
    EXPECT_GE(diagonal, swatch.width - 2);
    EXPECT_GE(grey, swatch.width * swatch.height / 2);
    EXPECT_EQ(red.at(swatch.x + 2, swatch.y + swatch.height - 3), 0xFF0000u);
}

TEST_F(EditDialogsOnX11, NameOnlySceneDialogHasOneRowNoOkAndClosesOnEnter) {
    // Erase 0 keeps the given "Scene" and types behind it. Enter ends the dialog, as a dialog with
    // this single row shows no OK button to click.
    Poll::post({focusDialog(), Poll::once([](Window::WindowHandle&) { retype("abc", 0); }),
                waitText(0, "Sceneabc"), Poll::once([](Window::WindowHandle&) { tap(XK_Return); })});
    Dialog::SceneDialog dialog("名前");
    std::string name = "Scene";
    ASSERT_TRUE(dialog.show(&name, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(dialog.rows.size(), 1u);
    EXPECT_FALSE(dialog.showOk);
    EXPECT_EQ(name, "Sceneabc");
}

TEST_F(EditDialogsOnX11, RenameAndSaveAnAliasEndToEnd) {
    std::shared_ptr<Edit::Object> object;
    {
        // The edit scope ends with this block, before the rename dialog opens.
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        object = scope.scene->createEmptyObject(0, 0, 29);
        scope.updateLayerObject = true;
    }
    // Nothing is erased, so the exact match with "clip" also shows that an unnamed object's field
    // starts empty.
    Poll::post({focusDialog(), Poll::once([](Window::WindowHandle&) { retype("clip", 0); }),
                waitText(0, "clip"), Poll::once([](Window::WindowHandle&) { tap(XK_Return); })});
    Edit::EditCommand::renameObject(object);
    EXPECT_EQ(object->name, "clip");

    // A name with a full stop is refused with its hint, then corrected.
    bool refused = false;
    Poll::post({focusDialog(), Poll::once([](Window::WindowHandle&) { retype("a.b"); }), waitText(0, "a.b"),
                clickOk(), Poll::settled(),
                [&](Window::WindowHandle& window) {
                    // The refusal must leave the dialog open. The click then returns the keyboard
                    // to the name field for the second try.
                    refused = Dialog::DialogTemplate::innermost() != nullptr;
                    clickControl(window, *dialog().rows[0]->control);
                    return true;
                },
                Poll::settled(), Poll::once([](Window::WindowHandle&) { retype("ab"); }), waitText(0, "ab"),
                clickOk()});
    Edit::EditCommand::saveOneObjectAlias(object);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(std::filesystem::exists(System::FileName("%Alias%/ab.object").str()));
}

TEST_F(EditDialogsOnX11, GridDialogWritesTheSceneAndTheDefaults) {
    // Four steps to replace one row's text: click it, let it settle, type, wait for the text. It
    // erases 40 characters because a list of grid positions can be longer than the default 12.
    const auto retypeRow = [](std::size_t row, std::string text) {
        return std::vector<Poll::Poll>{Poll::once([row](Window::WindowHandle& window) {
                                           clickControl(window, *dialog().rows[row]->control);
                                       }),
                                       Poll::settled(),
                                       Poll::once([text](Window::WindowHandle&) { retype(text, 40); }),
                                       waitText(row, text)};
    };
    // The first row has the focus when the dialog opens, so the width is typed without a click.
    std::vector<Poll::Poll> steps = {focusDialog(), Poll::once([](Window::WindowHandle&) { retype("64"); })};
    // The list is read up to the first entry that is no number: "16,-16,abc,32" gives 16 and -16,
    // and the 32 behind "abc" is dropped. The setting keeps the cleaned text "16,-16".
    for (auto& step : retypeRow(2, "16,-16,abc,32"))
        steps.push_back(step);
    // An empty text types nothing after the erasing, which clears the 8 that the scene is given
    // below.
    for (auto& step : retypeRow(3, ""))
        steps.push_back(step);
    steps.push_back(clickOk());
    Poll::post(std::move(steps));
    // Set after the steps are posted but before show(), which is when the dialog takes its values
    // and the steps begin to run.
    scene().gridX = {16, -16};
    scene().gridY = {8};
    Dialog::GridDialog grid;
    ASSERT_TRUE(grid.show());
    EXPECT_EQ(scene().gridWidth, 64);
    EXPECT_EQ(scene().gridX, (std::vector<int32_t>{16, -16}));
    EXPECT_TRUE(scene().gridY.empty());
    const Setting::SettingService& settings = *Setting::SettingService::Get();
    EXPECT_EQ(settings.gridWidth, 64);
    EXPECT_EQ(settings.gridX, "16,-16");
    EXPECT_EQ(settings.gridY, "");
}

TEST_F(EditDialogsOnX11, PresetRangeSwitchAddsTheFollowingFiltersWithTheirMarks) {
    Effect::EffectPresetTargetList targets;
    // The first target is the one the dialog lists at the start; the second joins when the range
    // is switched. Their flags differ in order, so a mix-up of the rows would show in the marks.
    targets.targets = {{"自身", true, {{"X", true}, {"Y", false}}},
                       {"ぼかし", false, {{"範囲", false}, {"強さ", true}}}};
    std::vector<int32_t> before, after;
    // Reads the state image of each line in the list: 2 for an item that is ticked, 1 for one that
    // is not. It clears `out` first because the polling step calls it again and again.
    const auto images = [](std::vector<int32_t>& out) {
        auto* list = dynamic_cast<Dialog::DialogItemListViewBase*>(dialog().rows[3].get());
        out.clear();
        for (int32_t line = 0; line < list->listView()->itemCount(); ++line)
            out.push_back(list->listView()->stateImage(line));
    };
    Poll::post({focusDialog(), Poll::once([&](Window::WindowHandle&) {
                    images(before);
                    // The range row gets the focus directly, and Down moves it to its next choice.
                    dialog().focusControl(dialog().rows[2]->control);
                    tap(XK_Down);
                }),
                [&](Window::WindowHandle& window) {
                    images(after);
                    // The list is refilled some time after the key, so the step is repeated until
                    // both targets' two items are there.
                    if (after.size() != 4)
                        return false;
                    ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                    return true;
                }});
    Dialog::EffectPresetDialog preset("プリセットを作成");
    std::string name, label;
    bool following = false;
    EXPECT_FALSE(preset.show(name, label, {}, targets, following));
    EXPECT_EQ(before, (std::vector<int32_t>{2, 1}));
    // The first target's marks (2, 1) stay in front, followed by the second's (1, 2) in the order
    // of its items.
    EXPECT_EQ(after, (std::vector<int32_t>{2, 1, 1, 2}));
    // Escape cancels, so the switched range is not written back to the caller.
    EXPECT_FALSE(following);
}

} // namespace
