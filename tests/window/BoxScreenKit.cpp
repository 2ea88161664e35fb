/*
 * Gives a test eyes and hands on an X server: it lists the viewable top-level windows, reads their
 * pixels and sends pointer and key input through XTest. A test takes a listing, triggers
 * something, and hands that listing to waitForNew or waitForNewBox, which poll until another
 * window shows. waitForButtons finds a box's button row in a grabbed image by fill colour, and
 * that row gives click its point. The calls share one connection and need connected() to be true.
 * Input calls return once the server has the input; settle waits for the program behind the
 * window.
 */
#include "BoxScreenKit.h"

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include "X11SettleKit.h"
#include "XTypeKit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

namespace Test::BoxScreen {
namespace {

using namespace std::chrono_literals;

// The class keeps its connection as void*, since its header has to stay free of Xlib; the type
// comes back here.
Display* connection(void* display) {
    return static_cast<Display*>(display);
}

// Asks done() before it looks at the clock, so even a timeout of 0 gets one look. The wait can
// overrun the timeout by one 20 ms sleep and the last run of done().
template <typename Done> bool poll(std::chrono::milliseconds timeout, Done done) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A hovered or held button has a different fill from its neighbours, so all three count when a row
// is searched.
bool isButtonFill(uint32_t colour) {
    return std::find(std::begin(kButtonFills), std::end(kButtonFills), colour) != std::end(kButtonFills);
}

// A window manager puts each window it manages into a frame of its own; the program's window is the
// one below the frame that carries WM_STATE. A window no manager took (a popup, or no manager runs) is its
// own.
::Window clientOf(Display* display, ::Window window) {
    // With True the atom is looked up but not made. If it does not exist, no window can carry the
    // property and the search can be left out.
    const Atom state = XInternAtom(display, "WM_STATE", True);
    if (state == 0)
        return window;
    auto hasState = [&](::Window candidate) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for zero bytes of the value: only the type matters, and it stays 0 when the window
        // lacks the property. A window that has gone meanwhile makes the call fail and counts as
        // having none.
        const bool found = XGetWindowProperty(display, candidate, state, 0, 0, False, AnyPropertyType, &type,
                                              &format, &count, &after, &data) == Success &&
                           type != 0;
        if (data != nullptr)
            XFree(data);
        return found;
    };
    // Looks at all the direct children before it goes deeper, so a client nearer the frame wins
    // over one nested further down. A lambda cannot name itself, hence the self parameter.
    auto below = [&](auto& self, ::Window parent) -> ::Window {
        ::Window rootReturn = 0, parentReturn = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        ::Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
            if (hasState(children[i]))
                found = children[i];
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = self(self, children[i]);
        if (children != nullptr)
            XFree(children);
        return found;
    };
    if (hasState(window))
        return window;
    const ::Window client = below(below, window);
    // Falls back to the window itself, so the result is never 0 for a real window; shownWindows
    // compares the two to tell the cases apart.
    return client != 0 ? client : window;
}

} // namespace

uint32_t Image::at(int x, int y) const {
    // The value for outside has its top byte set, while grab() clears that byte, so it cannot be
    // mistaken for a grabbed pixel.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFFu;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

int Image::count(uint32_t rgb) const {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), rgb));
}

namespace {

bool plainRow(const Image& image, int y) {
    const uint32_t margin = image.at(0, 0);
    for (int x = 0; x < image.width; ++x)
        if (image.at(x, y) != margin)
            return false;
    return true;
}

} // namespace

// Runs from the edge until a row differs, so an image of one colour gives its full height and an
// empty one gives 0.
int Image::plainRowsAtTop() const {
    int rows = 0;
    while (rows < height && plainRow(*this, rows))
        ++rows;
    return rows;
}

// Compares with the top-left pixel too, not with the bottom row's own colour: a footer in another
// colour gives 0.
int Image::plainRowsAtBottom() const {
    int rows = 0;
    while (rows < height && plainRow(*this, height - 1 - rows))
        ++rows;
    return rows;
}

bool Image::savePng(const std::string& path) const {
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    // Splits each pixel into the byte order PNG_FORMAT_RGB asks for; the casts keep the low eight
    // bits. 0x32343a becomes 0x32, 0x34, 0x3a.
    for (uint32_t pixel : pixels) {
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows follow one another without padding, as they
    // were packed above.
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

bool Image::saveTestPng(const std::string& folder, const std::string& name) const {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / folder;
    std::error_code ignored;
    // An error here needs no check of its own: without the folder savePng cannot write the file
    // and returns false.
    std::filesystem::create_directories(path, ignored);
    return savePng((path / (name + ".png")).string());
}

// Xlib's default error handler ends the process, for instance on a BadWindow. The handler set here
// lets the failing call report through its return value instead, which the methods below rely on.
// It applies to the whole process, not to this connection alone.
Screen::Screen() {
    display_ = XOpenDisplay(nullptr);
    // The program's windows may go between a listing and a look at one of them.
    if (display_ != nullptr)
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

Screen::~Screen() {
    if (display_ != nullptr)
        XCloseDisplay(connection(display_));
}

// Returns the windows in stacking order, bottom to top, as XQueryTree lists them. The ids are
// those of the clients, not of the frames, so they can be compared with later listings and with
// WM_TRANSIENT_FOR.
std::vector<uint64_t> Screen::shownWindows() {
    Display* display = connection(display_);
    std::vector<uint64_t> shown;
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Input-only windows have no pixels to see, and windows one pixel wide are passed over as
        // nothing a person would notice.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput || attributes.width <= 1)
            continue;
        // Some managers make their frames override-redirect too: the client inside decides.
        const ::Window client = clientOf(display, children[i]);
        // A frame being taken down may have lost its window already.
        if (client == children[i] ||
            (XGetWindowAttributes(display, client, &attributes) && attributes.map_state == IsViewable))
            shown.push_back(client);
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

// Goes through the whole listing without stopping, so of several new windows the last one wins,
// which is the topmost.
uint64_t Screen::waitForNew(const std::vector<uint64_t>& before, std::chrono::milliseconds timeout) {
    uint64_t found = 0;
    poll(timeout, [&] {
        for (uint64_t window : shownWindows())
            if (std::find(before.begin(), before.end(), window) == before.end())
                found = window;
        return found != 0;
    });
    return found;
}

// Gives each new window a single look (0 ms) and leaves the waiting to the outer poll, so one
// window without buttons does not hold up the others. After a return of 0 go by that value and not
// by row, which stays as the caller passed it if no new window came up.
uint64_t Screen::waitForNewBox(const std::vector<uint64_t>& before, std::size_t count, ButtonRow& row,
                               std::chrono::milliseconds timeout) {
    uint64_t found = 0;
    poll(timeout, [&] {
        for (uint64_t window : shownWindows())
            if (std::find(before.begin(), before.end(), window) == before.end() &&
                !(row = waitForButtons(window, count, 0ms)).spans.empty()) {
                found = window;
                return true;
            }
        return false;
    });
    return found;
}

// The owner must be a real window id: transientFor gives 0 for a window without the hint, so an
// owner of 0 would match those.
uint64_t Screen::waitForOwned(uint64_t owner, std::chrono::milliseconds timeout) {
    uint64_t found = 0;
    poll(timeout, [&] {
        for (uint64_t window : shownWindows())
            if (transientFor(window) == owner)
                found = window;
        return found != 0;
    });
    return found;
}

// Unmapping is enough; the window need not be destroyed, as only viewable windows are listed.
bool Screen::waitGone(uint64_t window, std::chrono::milliseconds timeout) {
    return poll(timeout, [&] {
        const std::vector<uint64_t> shown = shownWindows();
        return std::find(shown.begin(), shown.end(), window) == shown.end();
    });
}

// Gives an empty image, 0 by 0, when the window is gone, not viewable or cannot be read, and the
// loops over it then do nothing. XGetImage also refuses a window that reaches beyond the screen,
// so it has to lie wholly on it.
Image Screen::grab(uint64_t window) {
    Display* display = connection(display_);
    Image image;
    XWindowAttributes size{};
    if (!XGetWindowAttributes(display, window, &size) || size.map_state != IsViewable)
        return image;
    XImage* pixels = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width),
                               static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                         static_cast<std::size_t>(x)] =
                static_cast<uint32_t>(XGetPixel(pixels, x, y)) & 0xFFFFFF;
    XDestroyImage(pixels);
    return image;
}

// Takes a fresh picture on each try, so a box still being drawn is simply looked at again. The
// rows are scanned from the bottom up, and the first with exactly `count` wide spans is taken.
// Text drawn on a button can cut its fill into pieces; such a row has another number of spans and
// is passed over.
ButtonRow Screen::waitForButtons(uint64_t window, std::size_t count, std::chrono::milliseconds timeout) {
    ButtonRow row;
    poll(timeout, [&] {
        const Image image = grab(window);
        for (int y = image.height - 1; y >= 0; --y) {
            row.spans.clear();
            for (int x = 0; x < image.width; ++x) {
                if (!isButtonFill(image.at(x, y)))
                    continue;
                // Spans include both ends. A fill pixel right after the last one extends its span,
                // and a gap starts a new one: fill at x = 10, 11, 12 and 40 gives (10, 12) and
                // (40, 40).
                if (row.spans.empty() || row.spans.back().second != x - 1)
                    row.spans.emplace_back(x, x);
                else
                    row.spans.back().second = x;
            }
            // The focused button's ring leaves thin strips of the fill beside it.
            std::erase_if(row.spans,
                          [](const std::pair<int, int>& span) { return span.second - span.first < 16; });
            if (row.spans.size() == count) {
                row.y = y;
                return true;
            }
        }
        return false;
    });
    // y is set only on success, so -1 means that the spans are leftovers of the last row scanned.
    if (row.y < 0)
        row.spans.clear();
    return row;
}

std::string Screen::colours(uint64_t window) {
    const Image image = grab(window);
    // An ordered map, so the colours come out in ascending order and two messages can be compared.
    std::map<uint32_t, int> counts;
    for (uint32_t pixel : image.pixels)
        ++counts[pixel];
    std::string text = std::to_string(image.width) + "x" + std::to_string(image.height);
    // The longest entry is a space, six hex digits, a colon and a ten-digit count, 18 characters
    // and the terminator.
    char entry[32];
    for (auto [colour, count] : counts) {
        std::snprintf(entry, sizeof entry, " %06x:%d", colour, count);
        text += entry;
    }
    return text;
}

void Screen::click(uint64_t window, int x, int y) {
    Display* display = connection(display_);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's place is asked for at the time
    // of the click and a moved window is still hit.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Makes sure that the server has taken the events, not that the program has handled them;
    // settle() is for that.
    XSync(display, False);
}

// The first click leaves the pointer in place, so the second needs no motion event, which might
// otherwise part the two.
void Screen::doubleClick(uint64_t window, int x, int y) {
    click(window, x, y);
    Display* display = connection(display_);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void Screen::key(unsigned long keysym) {
    Display* display = connection(display_);
    // XTest sends key codes, so the keysym goes through the current keyboard map. No modifier is
    // held: a keysym that needs Shift arrives as the key's plain one, and text belongs in type().
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void Screen::type(const std::string& text) {
    Display* display = connection(display_);
    for (char c : text) {
        XType::typeAscii(display, c);
        XSync(display, False);
        // One key at a time, as typed.
        std::this_thread::sleep_for(10ms);
    }
}

void Screen::focus(uint64_t window) {
    Display* display = connection(display_);
    // The server refuses a window that is not viewable, and the error handler swallows that, so
    // wait until the window shows. If it goes later, the focus falls back to the window under the
    // pointer.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

uint64_t Screen::makeWindow(int x, int y, int width, int height) {
    Display* display = connection(display_);
    const ::Window made =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, WhitePixel(display, DefaultScreen(display)));
    // At that place above the others: no window manager places, frames or focuses it.
    XSetWindowAttributes unmanaged{};
    // Has to be set before the window is mapped, as the server decides at that moment whether to
    // pass the request to a window manager.
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(display, made, CWOverrideRedirect, &unmanaged);
    XMapRaised(display, made);
    XSync(display, False);
    return made;
}

void Screen::destroyWindow(uint64_t window) {
    Display* display = connection(display_);
    XDestroyWindow(display, window);
    XSync(display, False);
}

uint64_t Screen::transientFor(uint64_t window) {
    ::Window owner = 0;
    if (!XGetTransientForHint(connection(display_), window, &owner))
        return 0;
    return owner;
}

std::string Screen::title(uint64_t window) {
    Display* display = connection(display_);
    // The first property that exists wins. The length comes from nitems, so the bytes are copied
    // as they are, without any conversion.
    for (Atom property : {XInternAtom(display, "_NET_WM_NAME", False), static_cast<Atom>(XA_WM_NAME)}) {
        XTextProperty text{};
        if (XGetTextProperty(display, window, &text, property) && text.value != nullptr) {
            std::string title(reinterpret_cast<const char*>(text.value), text.nitems);
            XFree(text.value);
            return title;
        }
    }
    return {};
}

void Screen::origin(uint64_t window, int& x, int& y) {
    Display* display = connection(display_);
    ::Window child = 0;
    // Cleared first, so that a window already gone leaves 0, 0 and not the caller's old values.
    x = y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

bool Screen::settle(uint64_t window) {
    // The state is copied in and back out so that the next call goes on from it. The initializer
    // goes by position, so its order has to match that of State's members.
    X11Settle::State state{settleProbe_, managerAnswers_, marks_};
    const bool settled = X11Settle::settle(connection(display_), state, window, [] { return true; });
    settleProbe_ = state.probe;
    managerAnswers_ = state.managerAnswers;
    marks_ = state.marks;
    return settled;
}

} // namespace Test::BoxScreen
