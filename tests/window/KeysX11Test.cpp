// Keys and failures on a real X server (a private Xvfb, see tests/x11-run), typed through XTest into the
// main window with the shortcut table and the input router running: a key no control took runs a
// main-menu shortcut only in the main window, never while a popup menu, a drop-down list or a modal
// window has it; and a menu command that throws shows the error box and leaves the editor answering.

#include "MainWindowX11Kit.h"

#include "BoxWatchKit.h"
#include "core/app/Application.h"
#include "core/app/InterfaceGuard.h"
#include "core/thread/MainThread.h"
#include "dialog/ErrorBox.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "platform/KeyMap.h"
#include "tests/core/Slowdown.h"
#include "tests/core/ThreadLogCapture.h"
#include "window/ModalLock.h"
#include "window/WindowProc.h"
#include "window/control/ListBox.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace Window;
namespace X = Test::XTest;

// A plain top-level window of the window class, as a dialog is.
class TestDialog final : public WindowProcHook {
public:
    TestDialog() : hwnd(managerProcedure, "test dialog", 160, 160, 240, 160, 0) { hwnd.userData = this; }
    LRESULT procWindowMessage(WindowHandle* window, uint32_t message, WPARAM wParam, LPARAM lParam) override {
        return defaultProcedure(window, message, wParam, lParam);
    }
    WindowHandle hwnd;
};

class KeysOnX11 : public Test::MainWindowX11Kit {
protected:
    void SetUp() override {
        MainWindowX11Kit::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        shortcuts_.emplace();
        Shortcut::Get()->registerShortcut(
            "delete", Platform::VK_DELETE, [this] { ++deletes; }, nullptr, 0);
        Shortcut::Get()->registerShortcut(
            "save", Shortcut::kCtrl | 'S', [this] { ++saves; }, nullptr, 0);
    }
    void windowGoing() override {
        ListBox::destroy();
        shortcuts_.reset();
    }

    // A key typed as a person types it, with Ctrl held when asked.
    static void type(unsigned long sym, bool ctrl = false) {
        if (ctrl)
            X::keysym(XK_Control_L, true);
        X::keysym(sym, true);
        X::keysym(sym, false);
        if (ctrl)
            X::keysym(XK_Control_L, false);
    }

    std::optional<System::Singleton<Shortcut>::Holder> shortcuts_;
    int deletes = 0;
    int saves = 0;
};

TEST_F(KeysOnX11, MainMenuShortcutsRunOnlyFromTheMainWindow) {
    struct Case {
        const char* name;
        // Types the keys with whatever owns them open; returns once it has closed again.
        std::function<void()> typeKeys;
        int deletes;
        int saves;
    };
    const std::vector<Case> cases = {
        {"main window",
         [this] {
             type(XK_Delete);
             type(XK_s, true);
             ASSERT_TRUE(pumpUntil([&] { return deletes == 1 && saves == 1; }));
         },
         1, 1},
        {"popup menu",
         [this] {
             bool closed = false;
             System::MainThread::post([&] {
                 PopupMenu popup;
                 popup.insertItem("Only", [] {});
                 // Typed from inside the menu's loop.
                 System::MainThread::post([] {
                     type(XK_Delete);
                     type(XK_s, true);
                     type(XK_Escape);
                 });
                 popup.show();
                 closed = true;
             });
             ASSERT_TRUE(pumpUntil([&] { return closed; }));
         },
         0, 0},
        {"drop-down list",
         [this] {
             ListBox::initialize();
             ListBox::addItem("one", nullptr);
             ListBox::addItem("two", nullptr);
             ListBox::show(&hwnd(), 40, 300, 120, 20, this);
             ASSERT_TRUE(pumpUntil([&] { return X::viewable(xid(*ListBox::handle())); }));
             type(XK_Delete);
             type(XK_s, true);
             type(XK_Escape);
             ASSERT_TRUE(pumpUntil([&] { return !ListBox::isOpen(); }));
         },
         0, 0},
        {"modal window",
         [this] {
             TestDialog dialog;
             {
                 ModalLock lock;
                 lock.setWindow(&dialog.hwnd);
                 dialog.hwnd.native().show();
                 ASSERT_TRUE(pumpUntil([&] { return X::viewable(xid(dialog.hwnd)); }));
                 X::focus(xid(dialog.hwnd));
                 EXPECT_TRUE(settle());
                 type(XK_Delete);
                 type(XK_s, true);
                 EXPECT_TRUE(settle());
             }
             dialog.hwnd.destroy();
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deletes = saves = 0;
        X::focus(xid(hwnd()));
        EXPECT_TRUE(settle());
        c.typeKeys();
        EXPECT_TRUE(settle());
        EXPECT_EQ(deletes, c.deletes);
        EXPECT_EQ(saves, c.saves);
    }
}

TEST_F(KeysOnX11, AThrowingMenuCommandShowsTheErrorBoxAndTheEditorGoesOn) {
    // Linked in with the dialogs, and the boxes as the program's own windows, as the program has them.
    System::setFailureBox(&Dialog::showFailure);
    Dialog::MessageBoxInstall boxes;
    ::Test::ThreadLogCapture log;
    std::future<bool> boxShown = std::async(std::launch::async, [] {
        return ::Test::BoxWatch::closeWindowTitled(System::Application::exceptionCaption(),
                                                   ::Test::scaledBound(60s));
    });
    PopupMenu popup;
    const int32_t broken = popup.insertItem("Broken", [] { throw std::runtime_error("menu failed"); }).id;
    PopupMenu::track = [broken](MenuHandle&, POINT) { return broken; };
    popup.show();
    PopupMenu::track = nullptr;
    EXPECT_TRUE(boxShown.get()) << "the error box appeared";
    EXPECT_TRUE(log.contains({"ERROR", "Window::RootMenu::runCommand", "exception.\nmenu failed"}));
    bool answered = false;
    ASSERT_TRUE(System::MainThread::post([&] { answered = true; }));
    EXPECT_TRUE(pumpUntil([&] { return answered; }));
    System::setFailureBox(nullptr);
}

} // namespace
