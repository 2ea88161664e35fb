#pragma once

// The main window on SDL's offscreen driver, with the services it stands on started as the program
// starts them, in a data folder of its own (a test needs a process of its own: ctest gives it one).
// Events are pushed into SDL's queue and pumped as the main loop would; pixels are read back from the
// window's surface.

#include "core/app/Application.h"
#include "core/app/EventService.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/file/File.h"
#include "core/thread/MainThread.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "platform/InputEvent.h"
#include "platform/MainLoop.h"
#include "platform/Video.h"
#include "tests/window/PumpKit.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace Test {

// 0xRRGGBB of what an SDL window shows at (x, y); 0xFFFFFFFF outside it.
inline uint32_t surfacePixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return 0xFFFFFFFFu;
    uint32_t value = 0;
    std::memcpy(&value,
                static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch +
                    x * surface->format->BytesPerPixel,
                4);
    uint8_t r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

class MainWindowKit : public ::testing::Test {
protected:
    // The state file the settings service finds; override to start from saved values.
    virtual std::string stateFile() const { return ""; }

    void SetUp() override {
        System::Process::blockQuitSignals();
        char pattern[] = "/tmp/tavrin2-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("TAVRIN2_APPDATA", root_.c_str(), 1);
        if (System::FileName("%AppData%").str() != root_.string())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        std::ofstream(root_ / "tavrin2.ini", std::ios::binary) << stateFile();
        mainThread_.emplace();
        settings_.emplace();
        direct2D_.emplace();
        direct3D_.emplace();
        resources_.emplace();
        events_.emplace();
        video_.emplace();
        loop_.emplace(*mainThread_);
    }

    void TearDown() override {
        window_.reset();
        routerHolder_.reset();
        loop_.reset();
        video_.reset();
        events_.reset();
        resources_.reset();
        direct3D_.reset();
        direct2D_.reset();
        settings_.reset();
        mainThread_.reset();
        Window::InputLock::inputEnabled = true;
        Window::InputLock::messageHook = nullptr;
        Window::RouterHooks::dispatch = nullptr;
        Window::RouterHooks::mouseActivate = nullptr;
        Window::RouterHooks::setWaitCursor = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The kit's set-up, then the input router and the main window: a fixture's own set-up starts with
    // it and stops where it gives false (the test is skipped, or the kit could not start).
    bool setUpWindowWithRouter() {
        MainWindowKit::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        startWindowWithRouter();
        return true;
    }

    void startWindow() { window_.emplace(); }
    // The input router, then the main window, as the program makes them; the window's first events
    // handled.
    void startWindowWithRouter() {
        routerHolder_.emplace();
        startWindow();
        pumpAll();
    }
    Window::WindowService& service() { return *Window::WindowService::Get(); }
    Window::WindowHandle& hwnd() { return *service().getWindowHandle(); }
    SDL_Window* sdlWindow() { return hwnd().native().sdlWindow(); }

    // Hands every queued desktop event to its window, as the main loop does, until none is left.
    void pumpAll() {
        Platform::InputEvent event;
        for (int i = 0; i < 1000; ++i) {
            Platform::PumpResult result = Platform::pumpInput(*loop_, event, 20);
            if (result == Platform::PumpResult::Timeout || result == Platform::PumpResult::Quit)
                return;
            if (result == Platform::PumpResult::Event)
                Window::WindowHandle::dispatchInput(event);
        }
    }

    // Pumps until `done` holds (at most five seconds): for work that comes back through the queue
    // later than one quiet pumpAll under load.
    bool pumpUntil(const std::function<bool()>& done) { return ::Test::pumpUntil(*loop_, done); }

    // One desktop event for the main window, as the platform layer reports it.
    void dispatch(Platform::InputEventType type, int32_t x = 0, int32_t y = 0) {
        Platform::InputEvent event;
        event.type = type;
        event.windowId = hwnd().native().id();
        event.x = x;
        event.y = y;
        event.button = Platform::MouseButton::Left;
        Window::WindowHandle::dispatchInput(event);
    }

    // A pointer event of `window` at its client point, as the platform layer reports it; each comes
    // 700 ms after the last, so two presses never make a double click.
    void pointerEvent(Window::WindowHandle& window, Platform::InputEventType type, int32_t x, int32_t y,
                      uint16_t modifiers = 0, int32_t delta = 0,
                      Platform::MouseButton button = Platform::MouseButton::Left) {
        Platform::InputEvent event;
        event.type = type;
        event.windowId = window.native().id();
        event.x = x;
        event.y = y;
        const Platform::WindowPoint origin = window.native().position();
        event.screenX = origin.x + x;
        event.screenY = origin.y + y;
        event.button = button;
        event.modifiers = modifiers;
        event.delta = delta;
        event.time = eventTime_ += 700;
        Window::WindowHandle::dispatchInput(event);
    }
    // A key pressed in the main window.
    void keyDown(int32_t virtualKey, uint16_t modifiers = 0) {
        Platform::InputEvent event;
        event.type = Platform::InputEventType::KeyDown;
        event.windowId = hwnd().native().id();
        event.virtualKey = virtualKey;
        event.modifiers = modifiers;
        Window::WindowHandle::dispatchInput(event);
    }

    // 0xRRGGBB of what the window shows at (x, y).
    uint32_t shownPixel(int x, int y) { return surfacePixel(sdlWindow(), x, y); }

    const std::filesystem::path& appData() const { return root_; }

    std::filesystem::path root_;
    uint32_t eventTime_ = 1000;
    std::optional<System::MainThread> mainThread_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings_;
    std::optional<System::Singleton<Media::Direct2DService>::Holder> direct2D_;
    std::optional<System::Singleton<Media::Direct3DService>::Holder> direct3D_;
    std::optional<System::Singleton<Resource::ResourceService>::Holder> resources_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::optional<Platform::Video> video_;
    std::optional<Platform::MainLoop> loop_;
    std::optional<System::Singleton<Window::WindowService>::Holder> window_;
    std::optional<System::Singleton<Window::WindowMouseService>::Holder> routerHolder_;
};

} // namespace Test
