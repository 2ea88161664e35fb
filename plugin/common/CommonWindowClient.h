#pragma once

// The tool window of a general plug-in: the plug-in's own X window (an X11 window id handed to
// register_window_client) docked or floating like a built-in tool window, below a title header.
// The host only places, shows and hides that window; the plug-in draws it and handles its events.
//
// The window is adopted (made a child of the hosting top-level, hidden) when the client is made, shown
// at the hosting control's rectangle on the first paint after the client becomes visible, moved with
// the control, and hidden with the client. Switching between docked and floating hands the window
// back to the root and makes the client again (the service's recreateWindowClient), with the same id,
// name and settings section. A window id that is no window, or a window the plug-in destroyed, is a
// logged refusal: the client stays as an empty area. Without X11 the client shows its title over an
// empty area and says so once in the log.
//
// When the owner registered a config entry the window offers "設定": in the floating window's system
// menu, otherwise in its right-click and header menus. The item calls the owner's config function
// through the plug-in guard with the main window's X id and the owner's module handle.
//
// Main thread only. Made while registration is open; the service destroys it before the plug-ins
// unload. Destroying the client gives the plug-in's window back to the root, unmapped, so that it
// outlives the hosting window.

#include "window/WindowClient.h"
#include "window/control/TitleControl.h"

#include <cstdint>
#include <string>

namespace Plugin {

class CommonPlugin;

// What a client is made from, kept so that it can be made again.
struct CommonWindowClientParams {
    CommonPlugin* owner = nullptr;
    std::string name;    // the title and the key in the service's list
    std::string section; // "Window." + the name
    uint64_t window = 0; // the plug-in's X window
};

class CommonWindowClient final : public Window::WindowClientRenderTarget, public CommonWindowClientParams {
public:
    // Where the plug-in's window goes: the area below the header.
    class Control final : public Window::WindowControlRenderTarget {
    public:
        Control(Window::ControlContainer& container, CommonWindowClient& client, int32_t top);

        void procPaint() override;
        void procMove() override;

        CommonWindowClient& client;
        bool shown = false; // the host has mapped the plug-in's window
    };

    static constexpr Window::DockDefault kLayout{0.0F, 0.7F, 1.0F, 1.0F, Window::AreaCentre, false};

    explicit CommonWindowClient(const CommonWindowClientParams& params);
    ~CommonWindowClient() override;

    void procPaint() override;
    void procMove() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;

    // False once the window was refused: the client stays an empty area.
    bool windowUsable() const { return usable_; }

    Window::ControlContainer controls;
    ::Control::TitleHeaderControl header;
    Control hosting;

private:
    bool hasConfig() const;
    void callConfig();
    // A refused X request: logged once per client, the window no longer touched.
    void refuse(const char* what);

    bool usable_ = true;
};

} // namespace Plugin
