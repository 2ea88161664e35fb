// window_grab: waits for a top-level window of the X server in DISPLAY (one without a window manager,
// such as a private Xvfb), then writes its pixels to a PNG file.
//   window_grab <title> <output.png> [timeout-seconds]
// The window counts as drawn once it is viewable, holds more than one colour (an unpainted window is
// one flat colour) and two grabs half a second apart are equal. Exits 0 when the file is written,
// 1 on failure (the reason goes to standard error), 2 on bad arguments.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

// After every other header: Xlib defines macros (None, Bool, Status) that would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows of R, G, B bytes
};

bool hasName(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || name == nullptr)
        return false;
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The viewable window named `title` below `parent`, topmost first, or 0: a top-level window, or one a
// window manager put into a frame of its own.
Window findWindow(Display* display, Window parent, const char* title) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = count; i-- > 0 && found == 0;) {
        if (!isViewable(display, children[i]))
            continue;
        found = hasName(display, children[i], title) ? children[i] : findWindow(display, children[i], title);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

Window findWindow(Display* display, const char* title) {
    return findWindow(display, DefaultRootWindow(display), title);
}

// One channel of a pixel as 8 bits, whatever the visual's mask for it.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}

// The window's pixels, or false when it cannot be read (gone, or not viewable).
bool grab(Display* display, Window window, Picture& picture) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false; // gone, or unmapped since it was found
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    uint8_t* out = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

bool isFlat(const Picture& picture) {
    for (size_t i = 3; i < picture.rgb.size(); i += 3)
        if (std::memcmp(&picture.rgb[i], &picture.rgb[0], 3) != 0)
            return false;
    return true;
}

bool writePng(const char* path, const Picture& picture) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool written = false; // set after setjmp, read after a longjmp
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                     static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < picture.height; ++y)
            png_write_row(png, &picture.rgb[static_cast<size_t>(y) * picture.width * 3]);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: window_grab <title> <output.png> [timeout-seconds]\n");
        return 2;
    }
    const char* title = argv[1];
    const char* output = argv[2];
    const int timeout = argc == 4 ? std::atoi(argv[3]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_grab: cannot open the display\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    Picture previous;
    Picture current;
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() < deadline) {
        Window window = findWindow(display, title);
        if (window != 0 && grab(display, window, current) && !isFlat(current)) {
            drawn = current.width == previous.width && current.height == previous.height &&
                    current.rgb == previous.rgb;
            std::swap(previous, current);
            if (drawn)
                break;
            std::this_thread::sleep_for(500ms);
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    XCloseDisplay(display);
    if (!drawn) {
        std::fprintf(stderr, "window_grab: no drawn window \"%s\" within %d s\n", title, timeout);
        return 1;
    }
    if (!writePng(output, previous)) {
        std::fprintf(stderr, "window_grab: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
