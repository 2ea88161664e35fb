// The main window on SDL's offscreen driver: its saved place, size limits, state, painting after a
// resize, the footer, and the input locks of its window class. Each test runs in a process of its own.

#include "MainWindowKit.h"
#include "platform/Pointer.h"

#include "platform/KeyMap.h"
#include "window/ModalLock.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"

#include <chrono>
#include <string>
#include <vector>

namespace WindowServiceTests {

using Platform::InputEventType;
using namespace Window;

// Expected pixel values, with their digits in the same order as the colour text in the settings:
// FooterTest sets "102030" and reads back 0x102030. No alpha is included in the comparison.
constexpr uint32_t kBackground = 0x1e1f22;
constexpr uint32_t kWindowBorder = 0x3a3c41;
constexpr uint32_t kFooter = 0x1a1b1e;

class MainWindowTest : public Test::MainWindowKit {
protected:
    // Every message that reaches the router's hook, which takes none.
    void recordRoutedMessages() {
        // Assigning the hook replaces the one set before, so a test that installs its own dispatch
        // hook leaves routed empty. The lambda holds this, so it must not be called once the
        // fixture is gone. Returning false reports the message as not taken, so recording does not
        // swallow it.
        RouterHooks::dispatch = [this](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
            routed.push_back(message);
            return false;
        };
    }
    // Tells only whether the message arrived at all since routed was last cleared, not how often
    // or in what order.
    bool routedContains(uint32_t message) const {
        return std::find(routed.begin(), routed.end(), message) != routed.end();
    }

    // Message numbers in order of arrival. A test that makes several passes has to clear it
    // between them, or a message from an earlier pass satisfies a later check.
    std::vector<uint32_t> routed;
};

TEST_F(MainWindowTest, OpensWithDefaultPlaceAndKeepsItsMinimumSize) {
    startWindow();
    EXPECT_EQ(service().x, 0);
    EXPECT_EQ(service().y, 0);
    EXPECT_EQ(service().w, 1280);
    EXPECT_EQ(service().h, 720);
    EXPECT_EQ(service().zoom, 0);
    EXPECT_TRUE(hwnd().native().isVisible());
    EXPECT_EQ(hwnd().native().size().width, 1280);
    EXPECT_EQ(hwnd().native().minimumSize().width, 256);
    EXPECT_EQ(hwnd().native().minimumSize().height, 256);
    // Both sides of the request are under the 256 minimum, so 100 x 50 must come out as 256 x 256
    // and not scaled to keep its proportions. The events are pumped before the size is read.
    SDL_SetWindowSize(sdlWindow(), 100, 50);
    pumpAll();
    EXPECT_EQ(hwnd().native().size().width, 256);
    EXPECT_EQ(hwnd().native().size().height, 256);
    EXPECT_EQ(SDL_GetWindowTitle(sdlWindow()), std::string("Tavrin Fendra2"));
}

// One saved place and where it must end up. There is no expected width or height, because fitting
// may move a window but never resize it. Cases that leave zoom out get 0, a window that is not
// maximised.
struct PlaceCase {
    const char* name;
    int x, y, w, h;
    int expectedX, expectedY;
    int zoom = 0;
};

class SavedPlaceTest : public Test::MainWindowKit, public ::testing::WithParamInterface<PlaceCase> {
protected:
    // Builds the saved state as INI text, so each case also goes through the parsing of the state
    // file, negative numbers included.
    std::string stateFile() const override {
        const PlaceCase& c = GetParam();
        return "[Window]\r\nx=" + std::to_string(c.x) + "\r\ny=" + std::to_string(c.y) +
               "\r\nw=" + std::to_string(c.w) + "\r\nh=" + std::to_string(c.h) +
               "\r\nzoom=" + std::to_string(c.zoom) + "\r\n";
    }
};

// The screen is the default 1920 x 1080 at (0, 0): offscreen has no desktop to ask.
TEST_P(SavedPlaceTest, IsFittedOntoTheScreen) {
    startWindow();
    const PlaceCase& c = GetParam();
    Platform::WindowPoint position = hwnd().native().position();
    EXPECT_EQ(position.x, c.expectedX);
    EXPECT_EQ(position.y, c.expectedY);
    // The saved size must hold for the maximised case too: its native size is still 800 x 600
    // here, while isMaximized carries the zoom.
    EXPECT_EQ(hwnd().native().size().width, c.w);
    EXPECT_EQ(hwnd().native().isMaximized(), c.zoom != 0);
    // The fitted place is the one saved, and a maximised window stays so.
    window_.reset();
    // Read only after the window is gone, since this checks what its end leaves in the state. The
    // settings service outlives the window, so the reference stays good.
    System::IniFile& state = *Setting::SettingService::Get()->stateFile();
    EXPECT_EQ(state.getValue("Window", "x").toInt(), c.expectedX);
    EXPECT_EQ(state.getValue("Window", "y").toInt(), c.expectedY);
    EXPECT_EQ(state.getValue("Window", "w").toInt(), c.w);
    EXPECT_EQ(state.getValue("Window", "zoom").toInt(), c.zoom);
}

// Each axis is fitted by itself, and only when the window lies wholly outside on that axis. At x =
// -2000 an 800 wide window ends at -1200, so x becomes 0 while y stays 100. At x = 3000 it is
// pulled back to 1920 - 800 = 1120, and at y = 1500 to 1080 - 600 = 480. At x = -700 a strip of
// 100 pixels still shows, and 1900 is still left of 1920, so those places are kept. Past the
// corner both axes move: 1920 - 700 = 1220 and 1080 - 400 = 680.
const PlaceCase kPlaces[] = {
    {"LeftOfTheScreen", -2000, 100, 800, 600, 0, 100},
    {"RightOfTheScreen", 3000, 100, 800, 600, 1120, 100},
    {"AboveTheScreen", 100, -900, 800, 600, 100, 0},
    {"BelowTheScreen", 100, 1500, 800, 600, 100, 480},
    {"PartlyVisibleTopLeft", -700, -500, 800, 600, -700, -500},
    {"PartlyVisibleBottomRight", 1900, 1000, 800, 600, 1900, 1000},
    {"BeyondTheBottomRightCorner", 5000, 4000, 700, 400, 1220, 680},
    {"MaximisedLeftOfTheScreen", -3000, 200, 800, 600, 0, 200, 1},
};
// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SavedPlaceTest, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

class ZoomedWindowTest : public MainWindowTest {
protected:
    std::string stateFile() const override {
        return "[Window]\r\nx=10\r\ny=20\r\nw=800\r\nh=600\r\nzoom=1\r\n";
    }
};

TEST_F(ZoomedWindowTest, StartsMaximisedAndKeepsTheRestoredPlace) {
    startWindow();
    EXPECT_TRUE(hwnd().native().isMaximized());
    // These two events describe the maximised frame. If they were stored as the window's place,
    // the saved 800 x 600 at (10, 20) would be lost and there would be nothing to restore to.
    dispatch(InputEventType::SizeChanged, 1920, 1080);
    dispatch(InputEventType::Moved, 0, 0);
    EXPECT_EQ(service().zoom, 1);
    EXPECT_EQ(service().x, 10);
    EXPECT_EQ(service().y, 20);
    EXPECT_EQ(service().w, 800);
    EXPECT_EQ(service().h, 600);
}

TEST_F(MainWindowTest, ResizePaintsTheAreaAndTheFooterAtTheNewSize) {
    startWindow();
    SDL_SetWindowSize(sdlWindow(), 900, 500);
    pumpAll();
    EXPECT_EQ(service().w, 900);
    EXPECT_EQ(service().h, 500);
    // First row of the footer, which takes the bottom FooterHeight rows of the 500.
    const int footerTop = 500 - Style::FooterHeight;
    // 898 is the new width of 900 less a one-pixel border on each side; the area's own coordinates
    // are shifted by the separator size.
    EXPECT_EQ(service().mainAreaRight, Style::WindowSeparatorSize + 898);
    EXPECT_EQ(service().mainAreaBottom, Style::WindowSeparatorSize + footerTop);
    EXPECT_EQ(shownPixel(450, 200), kBackground);
    // The innermost corner of the area: column 1 is the first one inside the border and this row
    // is the last one above the footer. A footer or border one pixel too large would show here.
    EXPECT_EQ(shownPixel(1, footerTop - 1), kBackground);
    EXPECT_EQ(shownPixel(0, 200), kWindowBorder);
    EXPECT_EQ(shownPixel(899, 200), kWindowBorder);
    EXPECT_EQ(shownPixel(2, footerTop), kFooter);
    // The footer runs the full width: its last column has the footer's colour, where the rows
    // above have the border.
    EXPECT_EQ(shownPixel(899, 499), kFooter);
}

class FooterTest : public MainWindowTest {
protected:
    // The round size makes the fractions easy to check: the bottom row is 399, and half of the
    // width is 400 pixels.
    std::string stateFile() const override { return "[Window]\r\nw=800\r\nh=400\r\n"; }
    void SetUp() override {
        MainWindowTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the code
        // below would run on a fixture that was not fully set up.
        if (IsSkipped())
            return;
        // Two colours, first the ground of the progress bar and then its filled part. They are set
        // before the window starts, so it never runs with other values.
        Setting::SettingService::Get()->color.getValue("FooterProgress").text = "102030,405060";
        startWindow();
    }
};

TEST_F(FooterTest, ProgressFillsItsFractionAndSetsTheWaitCursorOnce) {
    std::vector<bool> cursors;
    RouterHooks::setWaitCursor = [&](bool wait) { cursors.push_back(wait); };
    WindowFooter& footer = service().getFooter();
    // A text with a fraction of zero already counts as progress: the whole footer takes the ground
    // colour, with no filled part yet.
    footer.setProgress("Saving...", nullptr, 0.0f);
    EXPECT_EQ(shownPixel(2, 399), 0x102030u);
    EXPECT_EQ(shownPixel(797, 399), 0x102030u);
    // Half of 800 is 400 pixels, so columns 0 to 399 are filled and column 400 is the first one of
    // the ground.
    footer.setProgress("Saving...", nullptr, 0.5f);
    EXPECT_EQ(shownPixel(0, 399), 0x405060u);
    EXPECT_EQ(shownPixel(399, 399), 0x405060u);
    EXPECT_EQ(shownPixel(400, 399), 0x102030u);
    EXPECT_EQ(footer.progressText(), "Saving...");
    // The second text is joined to the first with one space. A null one, as above, adds nothing,
    // not even the space.
    footer.setProgress("Loading...", "a.tvp2", 1.0f);
    EXPECT_EQ(footer.progressText(), "Loading... a.tvp2");
    EXPECT_EQ(shownPixel(799, 399), 0x405060u);
    // Three updates, but one call: the cursor is switched when progress begins and not again at
    // each step.
    EXPECT_EQ(cursors, std::vector<bool>{true});
    // An empty text ends the progress. The footer returns to its normal colour and the wait cursor
    // is released, again with a single call.
    footer.setProgress("", nullptr, 0.0f);
    EXPECT_EQ(shownPixel(400, 399), kFooter);
    EXPECT_EQ(cursors, (std::vector<bool>{true, false}));
}

TEST_F(FooterTest, LongLeftTextStopsBeforeTheRightText) {
    WindowFooter& footer = service().getFooter();
    // Far too wide for the footer: 300 letters would fit into 800 pixels only if each took less
    // than 3.
    std::string longText(300, 'W');
    footer.setStatusText(longText.c_str(), "R");
    const int margin = Style::FooterHeight / 3;
    // Where the right text begins: its width and one margin back from the window's right edge. The
    // format measured here has to be the one the footer draws with, or the strips below are
    // checked in the wrong place.
    const int rightX =
        800 - Resource::TextLayout::getSize(Resource::ResourceService::Get()->textFormats[7], "R") - margin;
    const int top = 400 - Style::FooterHeight;
    bool leftDrawn = false;
    for (int y = top; y < 400; ++y) {
        // The strip of one margin just before the right text must be untouched in every row of the
        // footer.
        for (int x = rightX - margin; x < rightX; ++x)
            EXPECT_EQ(shownPixel(x, y), kFooter) << x << ", " << y;
        // The next strip to the left must hold some of the long text. Without this, a left text
        // that was missing or cut far too early would pass as well.
        for (int x = rightX - 2 * margin; x < rightX - margin; ++x)
            leftDrawn = leftDrawn || shownPixel(x, y) != kFooter;
    }
    EXPECT_TRUE(leftDrawn);
    // A null text keeps what is shown.
    footer.setStatusText(nullptr, "RR");
    // Only the drawing is cut short; the stored text is still the full 300 letters.
    EXPECT_EQ(footer.leftText(), longText);
    EXPECT_EQ(footer.rightText(), "RR");
}

TEST_F(MainWindowTest, ExportLockDropsInputUnlessItsHookTakesIt) {
    startWindow();
    recordRoutedMessages();
    std::vector<uint32_t> hooked;
    InputLock::inputEnabled = false;
    // Takes the key alone and refuses the rest, so the checks cover both answers.
    InputLock::messageHook = [&](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
        hooked.push_back(message);
        return message == WM_KEYDOWN;
    };
    dispatch(InputEventType::Close);
    dispatch(InputEventType::MouseDown, 10, 10);
    dispatch(InputEventType::KeyDown);
    dispatch(InputEventType::MouseMove, 12, 12);
    EXPECT_FALSE(hwnd().isDestroyed());
    // The hook is offered all four in order, and none goes on to the router. A refusal by the hook
    // therefore drops the message instead of letting it through, which is also why the close
    // leaves the window alive.
    EXPECT_EQ(hooked, (std::vector<uint32_t>{WM_CLOSE, WM_LBUTTONDOWN, WM_KEYDOWN, WM_MOUSEMOVE}));
    EXPECT_TRUE(routed.empty());
    // Window changes still pass.
    dispatch(InputEventType::SizeChanged, 1280, 720);
    EXPECT_TRUE(routedContains(WM_SIZE));

    // The hook is still installed here; the flag alone decides whether input is held back.
    InputLock::inputEnabled = true;
    dispatch(InputEventType::MouseDown, 10, 10);
    EXPECT_TRUE(routedContains(WM_LBUTTONDOWN));
}

TEST_F(MainWindowTest, ExportLockSparesTheInnermostModalWindow) {
    startWindow();
    // Stands in for a modal box and notes every message that reaches it. It is declared before
    // boxWindow, which points to it, so it is destroyed after that window.
    struct Box final : WindowProcHook {
        LRESULT procWindowMessage(WindowHandle*, uint32_t message, WPARAM, LPARAM) override {
            got.push_back(message);
            return 0;
        }
        std::vector<uint32_t> got;
    } box;
    WindowHandle boxWindow(managerProcedure, "box", 0, 0, 200, 100, Platform::WindowHidden);
    // Set after construction, so messages from the window's creation cannot reach box and got
    // starts empty.
    boxWindow.userData = &box;
    std::vector<uint32_t> hooked;
    InputLock::inputEnabled = false;
    InputLock::messageHook = [&](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
        hooked.push_back(message);
        return false;
    };
    {
        // The scope matters: the lock ends at the closing brace, and the checks after it depend on
        // that.
        ModalLock lock;
        lock.setWindow(&boxWindow);
        // The box's own keys, clicks and close box answer it; the hook never sees them.
        boxWindow.send(WM_KEYDOWN, Platform::VK_ESCAPE);
        boxWindow.send(WM_LBUTTONDOWN);
        boxWindow.send(WM_CLOSE);
        EXPECT_EQ(box.got, (std::vector<uint32_t>{WM_KEYDOWN, WM_LBUTTONDOWN, WM_CLOSE}));
        EXPECT_TRUE(hooked.empty());
        // The main window's close still goes to the hook only.
        hwnd().send(WM_CLOSE);
        EXPECT_EQ(hooked, std::vector<uint32_t>{WM_CLOSE});
        EXPECT_FALSE(hwnd().isDestroyed());
    }
    // No longer modal: locked like any other window.
    box.got.clear();
    // The same key that reached the box a moment ago now goes to the hook, and since the hook
    // refuses it, the box gets nothing.
    boxWindow.send(WM_KEYDOWN, Platform::VK_ESCAPE);
    EXPECT_TRUE(box.got.empty());
    EXPECT_EQ(hooked, (std::vector<uint32_t>{WM_CLOSE, WM_KEYDOWN}));
    InputLock::inputEnabled = true;
    // The hook refers to hooked, which is destroyed before boxWindow because it was declared
    // later. Clearing it here keeps a message sent while that window goes away from writing to a
    // dead vector.
    InputLock::messageHook = nullptr;
}

TEST_F(MainWindowTest, OpenListBoxTakesTheLeftPressOnly) {
    startWindow();
    recordRoutedMessages();
    int closed = 0;
    ListBoxLock::open = true;
    // Clears the flag as a real list would when it closes. The press that closes the list is used
    // up by that and must not also reach what lies under it.
    ListBoxLock::close = [&] {
        ++closed;
        ListBoxLock::open = false;
    };
    dispatch(InputEventType::MouseDown, 10, 10);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(routedContains(WM_LBUTTONDOWN));
    // The lambda refers to locals of this test, so it is dropped before they go.
    ListBoxLock::close = nullptr;
}

TEST_F(MainWindowTest, ActivatingClickIsEatenWhenItHitsTheLastPressedTarget) {
    startWindow();
    recordRoutedMessages();
    for (bool eat : {true, false}) {
        SCOPED_TRACE(eat);
        // Otherwise the activation message of the first pass would satisfy the check in the
        // second.
        routed.clear();
        RouterHooks::mouseActivate = [eat](WindowHandle*) { return eat; };
        // Filled in by hand because the activating flag has to be set; it marks the press that
        // also brings the window to the front.
        Platform::InputEvent press;
        press.type = InputEventType::MouseDown;
        press.windowId = hwnd().native().id();
        press.button = Platform::MouseButton::Left;
        press.activating = true;
        WindowHandle::dispatchInput(press);
        EXPECT_TRUE(routedContains(WM_MOUSEACTIVATE));
        // The activation message arrives in both passes, the button message only when the hook did
        // not eat the click.
        EXPECT_EQ(routedContains(WM_LBUTTONDOWN), !eat);
    }
}

TEST_F(MainWindowTest, RefusedCloseKeepsTheWindowAndAnAcceptedOneEndsTheLoopAndSaves) {
    startWindow();
    int asked = 0;
    // Refuses the first request and accepts the second, so one window goes through both outcomes.
    service().closeHook = [&] {
        ++asked;
        return asked > 1;
    };
    dispatch(InputEventType::Close);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(hwnd().isDestroyed());
    EXPECT_FALSE(mainThread_->isQuitPending());

    // Differs from the default 1280 x 720, so the values read at the end prove that the last size
    // was saved.
    SDL_SetWindowSize(sdlWindow(), 1000, 600);
    // The close arrives through the loop, as from the title bar.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = hwnd().native().id();
    SDL_PushEvent(&close);
    // Runs the loop until the accepted close ends it. If the second close were refused or lost,
    // this call would not return.
    EXPECT_EQ(service().processMessage(), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(hwnd().isDestroyed());
    // The window object has to go before the state is read.
    window_.reset();
    System::IniFile::SectionRef section = Setting::SettingService::Get()->stateFile()->findSection("Window");
    EXPECT_EQ(section.findValue("w").text, "1000");
    EXPECT_EQ(section.findValue("h").text, "600");
    EXPECT_EQ(section.findValue("zoom").text, "0");
}

TEST_F(MainWindowTest, LayoutCommandFromAnotherThreadRepaints) {
    startWindow();
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow());
    ASSERT_NE(surface, nullptr);
    // Blanks what is shown, so the background colour can come back only through a repaint.
    SDL_FillRect(surface, nullptr, 0);
    // The join makes sure the command is posted before the pump below, so the test does not depend
    // on timing. The handling itself is left to this thread.
    std::thread([] {
        System::MainThread::postEventCommand(Event::EventCommandType::UpdateWindowLayout);
    }).join();
    pumpAll();
    EXPECT_EQ(shownPixel(640, 300), kBackground);
}

} // namespace WindowServiceTests

namespace WindowServiceTests {

// The fields from sym to repeat go into the SDL event; message, key and lParam are what the window
// must receive for it.
struct KeyInputCase {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    uint16_t mod;
    uint8_t repeat;
    uint32_t message;
    WPARAM key;
    LPARAM lParam;
};

// Alt turns a key into a system key, but AltGr, which arrives as right Alt together with
// KMOD_MODE, does not, since it is used for typing. F10 is a system key without any modifier. The
// same keypad 8 gives code 0x26 or 0x68, depending on Num Lock.
constexpr KeyInputCase kKeyInputs[] = {
    {"Plain", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 0, Window::WM_KEYDOWN, 'A', 0},
    {"RepeatSetsBit30", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1, Window::WM_KEYDOWN, 'A', LPARAM(1) << 30},
    {"AltMakesASystemKey", SDLK_a, SDL_SCANCODE_A, KMOD_LALT, 0, Window::WM_SYSKEYDOWN, 'A', 0},
    {"AltGrDoesNot", SDLK_q, SDL_SCANCODE_Q, KMOD_RALT | KMOD_MODE, 0, Window::WM_KEYDOWN, 'Q', 0},
    {"F10IsASystemKey", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, 0, Window::WM_SYSKEYDOWN, 0x79, 0},
    {"KeypadWithoutNumLock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, 0, Window::WM_KEYDOWN, 0x26, 0},
    {"KeypadWithNumLock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, 0, Window::WM_KEYDOWN, 0x68, 0},
};

class KeyInputTest : public MainWindowTest, public ::testing::WithParamInterface<KeyInputCase> {};

TEST_P(KeyInputTest, ReachesTheWindowAsItsKeyMessage) {
    startWindow();
    // Drains the events of the start before the hook is set, so that only the key pushed below is
    // recorded.
    pumpAll();
    std::vector<Message> keys;
    RouterHooks::dispatch = [&](WindowHandle*, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
            keys.push_back(Message{nullptr, message, wParam, lParam, 0, {}});
        return false;
    };
    const KeyInputCase& key = GetParam();
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = hwnd().native().id();
    event.key.state = SDL_PRESSED;
    event.key.repeat = key.repeat;
    event.key.keysym.sym = key.sym;
    event.key.keysym.scancode = key.scancode;
    // The modifiers travel in the event and this test does not touch SDL's global modifier state,
    // so the message must be chosen from the event's own field.
    event.key.keysym.mod = key.mod;
    // SDL returns 1 only when the event was queued; 0 means that a filter dropped it and a
    // negative value is an error.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    pumpAll();
    // Exactly one message in the key range: a press must not arrive both as a plain and as a
    // system key.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].message, key.message);
    EXPECT_EQ(keys[0].wParam, key.key);
    EXPECT_EQ(keys[0].lParam, key.lParam);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyInputTest, ::testing::ValuesIn(kKeyInputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace WindowServiceTests

namespace WindowServiceTests {

TEST_F(MainWindowTest, TextAndControlKeysBecomeCharactersAndOtherTextIsAnInputMethodResult) {
    startWindow();
    pumpAll();
    std::vector<WPARAM> chars;
    std::vector<std::u32string> results;
    RouterHooks::dispatch = [&](WindowHandle*, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CHAR)
            chars.push_back(wParam);
        // The result is copied while the message is being handled, because it is empty again
        // afterwards, as checked below.
        if (message == WM_IME_COMPOSITION && (lParam & GCS_RESULTSTR))
            results.push_back(WindowHandle::compositionResult);
        return false;
    };
    const uint32_t id = hwnd().native().id();
    auto key = [id](SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = id;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    };
    auto text = [id](const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = id;
        // The event starts out zeroed and the last byte is never written, so the text stays
        // terminated even if it is cut.
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    key(SDLK_a, SDL_SCANCODE_A, KMOD_NONE);
    text("a");
    text("日本"); // not straight after its key: an input method's result, one string
    key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE);
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE);
    key(SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE);
    pumpAll();
    // The letter appears once: the character comes from the text event, not from its key as well.
    // Control keys bring no text event here, so their keys make the characters: Ctrl+C gives 3,
    // Backspace 8, Ctrl+Backspace 127, Return 13, Escape 27 and Tab 9.
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 3, 8, 127, 13, 27, 9}));
    EXPECT_EQ(results, (std::vector<std::u32string>{U"日本"}));
    EXPECT_TRUE(WindowHandle::compositionResult.empty());
    chars.clear();
    SDL_SetModState(KMOD_LALT); // Alt's key goes to the menu bar, AltGr's text stays
    key(SDLK_x, SDL_SCANCODE_X, KMOD_LALT);
    text("x");
    // The text event carries no modifiers of its own, so it has to be handled while Alt is still
    // set in SDL's state. Changing the state first would have "x" judged as AltGr text.
    pumpAll();
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_RALT | KMOD_MODE));
    key(SDLK_q, SDL_SCANCODE_Q, KMOD_RALT | KMOD_MODE);
    text("@");
    pumpAll();
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'@'}));
}

} // namespace WindowServiceTests

namespace WindowServiceTests {

class HoverTarget : public WindowMouse {
public:
    // The base is given the address of rect_, but bases are built before members: the rectangle
    // has no value until the base constructor has returned.
    HoverTarget(WindowHandle* host, Rect rect) : WindowMouse(host, &rect_, 0), rect_(rect) {}
    void procMouseHover() override { ++hovers; }
    void procMouseLeave() override { ++leaves; }
    int hovers = 0;
    int leaves = 0;

private:
    Rect rect_;
};

TEST_F(MainWindowTest, TextInputRunsOnlyWhileATargetHasTheFocus) {
    startWindow();
    pumpAll();
    EXPECT_FALSE(Platform::isTextInputOn());
    // Declared before the target, so the service is still there when the target is destroyed.
    System::Singleton<WindowMouseService>::Holder router;
    HoverTarget field(&hwnd(), {0, 0, 200, 200});
    WindowMouseService::Get()->setFocus(&field);
    EXPECT_TRUE(Platform::isTextInputOn());
    // The point (300, 300) lies outside the field, which ends at 200 on both axes.
    dispatch(InputEventType::MouseDown, 300, 300); // a press elsewhere drops the focus
    dispatch(InputEventType::MouseUp, 300, 300);
    EXPECT_FALSE(Platform::isTextInputOn());
    // The press may capture the mouse, but after the release no window may still hold it.
    EXPECT_EQ(Platform::mouseCaptureWindow(), 0u);
}

TEST_F(MainWindowTest, RestingPointerHoversOnceAndLeavingTheWindowLeavesTheTarget) {
    startWindow();
    pumpAll();
    System::Singleton<WindowMouseService>::Holder router;
    HoverTarget target(&hwnd(), {0, 0, 200, 200});
    dispatch(InputEventType::MouseMove, 10, 10);
    // The wait has to be longer than the hover delay. Pumping goes on for the full time instead of
    // stopping at the first hover, so a hover that repeated while the pointer rests would be
    // counted too.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    while (std::chrono::steady_clock::now() < end)
        pumpAll();
    EXPECT_EQ(target.hovers, 1);
    dispatch(InputEventType::MouseLeave);
    EXPECT_EQ(target.leaves, 1);
    // The service must also forget the target, or it would keep a pointer to an object that dies
    // at the end of this test.
    EXPECT_EQ(WindowMouseService::Get()->hoverTarget, nullptr);
}

} // namespace WindowServiceTests
