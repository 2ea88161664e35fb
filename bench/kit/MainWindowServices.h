#pragma once

// The program's services under the main window for benchmarks, in a scratch data folder, on the SDL
// driver asked for; the input router too when asked, made before the window as the program does.

#include "TempFolder.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/thread/MainThread.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "platform/MainLoop.h"
#include "platform/Video.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace Bench {

class MainWindowServices {
public:
    MainWindowServices(const char* driver, int width, int height, bool withRouter = false) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 0);
        // The data folder is fixed at its first use in the process: every window of the run shares it.
        root_ = runFolder();
        setenv("TAVRIN2_APPDATA", root_.c_str(), 1);
        std::filesystem::create_directories(root_);
        std::ofstream(std::filesystem::path(root_) / "tavrin2.ini")
            << "[Window]\r\nx=0\r\ny=0\r\nw=" << width << "\r\nh=" << height << "\r\n";
        mainThread_.emplace();
        settings_.emplace();
        direct2D_.emplace();
        direct3D_.emplace();
        resources_.emplace();
        video_.emplace();
        loop_.emplace(*mainThread_);
        if (withRouter)
            router_.emplace();
        window_.emplace();
    }
    ~MainWindowServices() {
        window_.reset();
        router_.reset();
        loop_.reset();
        video_.reset();
        resources_.reset();
        direct3D_.reset();
        direct2D_.reset();
        settings_.reset();
        mainThread_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    MainWindowServices(const MainWindowServices&) = delete;
    MainWindowServices& operator=(const MainWindowServices&) = delete;

    Window::WindowService& service() { return *Window::WindowService::Get(); }
    SDL_Window* sdlWindow() { return service().getWindowHandle()->native().sdlWindow(); }
    uint32_t id() { return service().getWindowHandle()->native().id(); }
    Platform::MainLoop& loop() { return *loop_; }

private:
    std::string root_;
    std::optional<System::MainThread> mainThread_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings_;
    std::optional<System::Singleton<Media::Direct2DService>::Holder> direct2D_;
    std::optional<System::Singleton<Media::Direct3DService>::Holder> direct3D_;
    std::optional<System::Singleton<Resource::ResourceService>::Holder> resources_;
    std::optional<Platform::Video> video_;
    std::optional<Platform::MainLoop> loop_;
    std::optional<System::Singleton<Window::WindowMouseService>::Holder> router_;
    std::optional<System::Singleton<Window::WindowService>::Holder> window_;
};

// Registers a window bench's cases for the offscreen driver and, when a display is set, again for x11:
// `registerAll(driver, suffix)` names each case with the suffix.
inline bool registerPerDriver(void (*registerAll)(const char* driver, const std::string& suffix)) {
    registerAll("offscreen", "offscreen");
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
        registerAll("x11", "x11");
    return true;
}

} // namespace Bench
