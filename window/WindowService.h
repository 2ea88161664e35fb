#pragma once

// The window service: the main window ("Tavrin Fendra2", window class "tavrin2Manager"), its drawing,
// the menu bar at its top (the main area begins below it), the status footer, the main area in which tool
// windows dock, and the main loop of the program.
//
// The main window keeps its place in the state file's section "Window" ("x", "y", "w", "h" of the
// client area, "zoom" 1 when maximised), loaded when the service starts and saved when it goes. A saved
// place wholly off the screen is moved back onto it.
//
// Tool windows (WindowClient) register by their state-file section in the client name map and, when
// docked, in the docked client list (construction order). The main area is cut into the five docking
// areas; the service draws the separators and borders between docked windows and moves a separator
// under the mouse (DockSeparatorInput).
//
// Other threads never touch windows: they post closures or event commands to the main thread
// (System::MainThread), which processMessage serves between window messages. Code 10 of the event
// commands lays the windows out again.
//
// Main thread only. Created after the event service and the resource service; needs SDL video
// (Platform::Video) and, for processMessage, the main loop (Platform::MainLoop).

#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "media/draw/RenderTargetWindow.h"
#include "window/WindowFooter.h"
#include "window/WindowHandle.h"
#include "window/WindowProc.h"
#include "window/dock/DockSeparatorDrag.h"
#include "window/popup/WindowMenu.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Window {

class DockSeparatorInput;
class WindowClient;
class WindowGroupTab;

class WindowService final : public WindowProcHook,
                            public Media::RenderTargetWindow,
                            public Event::EventInstance,
                            public WindowMenuManager,
                            public System::SingletonAccess<WindowService> {
public:
    static constexpr const char* kSingletonName = "Window::WindowService";
    static constexpr const char* kTitle = "Tavrin Fendra2";
    static constexpr const char* kClassName = "tavrin2Manager";
    static constexpr int32_t kProgramIcon = 107;

    // Makes and shows the main window. Throws the failure of the window or its drawing.
    WindowService();
    // Destroys the main window if it still exists, then saves "Window".
    ~WindowService();
    WindowService(const WindowService&) = delete;
    WindowService& operator=(const WindowService&) = delete;

    // Runs `callback` on the main thread whenever `fd` is readable; an fd registered already keeps its
    // first callback.
    void registerHandle(int fd, std::function<void()> callback);
    // An unknown fd is ignored.
    void unregisterHandle(int fd);
    // The main loop: hands every desktop event to its window and serves the main thread's work, until a
    // quit is requested (the main window's end, a quit signal). Returns the quit's reason (0 for a
    // request, else the signal). What a handler throws is reported (System::reportFailure) and the loop
    // goes on; only a worker's failure handed over as event command 7 leaves through it.
    int processMessage();
    // Lays out the main area with the current client size, then shows the floating window of every
    // visible tool window and hides those of hidden ones.
    void updateWindowLayout();
    // The work of WM_SIZE: a new size resizes the drawing; the main area is laid out and drawn.
    void layoutMainArea(int32_t width, int32_t height);

    LRESULT procWindowMessage(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void DrawMenuBar() override;

    // ---- Tool windows ----
    struct WindowClientReference {
        WindowClient* client = nullptr; // null while the window does not exist
        int32_t order = 0;              // how many names were known when this one came
    };
    // From the tool windows' constructors and destructors.
    void registerClient(WindowClient& client);
    void unregisterClient(WindowClient& client);
    // Writes every registered window's layout into `file`, as each does when it goes: for an end that
    // cannot wait for the windows to go.
    void saveClientLayouts(System::IniFile& file) const;
    WindowClient* findClient(const std::string& section) const;
    // The main window or a floating tool window's: the windows whose untaken keys run shortcuts.
    bool isShortcutWindow(const WindowHandle* hwnd) const;
    // The tool window whose layout this is, among the docked ones.
    WindowClient* clientOf(const DockParameters* layout) const;
    const std::map<std::string, WindowClientReference>& getClientNameMap() const { return clientNameMap_; }
    const std::vector<WindowClient*>& getDockedClients() const { return dockedClients_; }
    DockList dockList() const { return dockedLayouts_; }

    // A hidden window is given its place (a group member takes the shown member's, another window room
    // in its area) and shown; a shown one is left alone.
    void showClientWindow(WindowClient& client);
    // The close item and a floating window's close: shows a hidden window as above, hides a shown one.
    void toggleClientWindow(WindowClient& client);
    void makeAreaSpace(WindowClient& client);
    void swapGroupClient(WindowClient& client);
    void setGroup(WindowClient& client, bool grouped);
    // Clamps, carves and stacks the docked windows, places them and draws the main area.
    void layoutClients();
    // The pixel rectangle of a docked layout in the main window.
    Rect dockedClientRect(const DockParameters& layout) const;
    // Keeps a tab strip until the message being handled is done.
    void retireGroupTab(std::unique_ptr<WindowGroupTab> strip);
    // The separators and window borders; with `alone`, in a draw of their own.
    void drawDockFrame(bool alone);
    // The docking area's size and its top in the window (below the menu bar).
    int32_t dockWidth() const { return mainAreaRight; }
    int32_t dockHeight() const;
    int32_t dockTop() const { return mainArea_.y; }

    DockSeparatorDrag separatorDrag;

    WindowHandle* getWindowHandle() const { return hwnd_.get(); }
    WindowFooter& getFooter() { return *footer_; }

    // Asked before the main window closes; false keeps it open. Empty allows the close. The edit
    // service answers whether the project may be closed (it refuses after a failed save).
    std::function<bool()> closeHook;

    // The main area's right and bottom edge, in which docked windows are laid out.
    int32_t mainAreaRight = 0;
    int32_t mainAreaBottom = 0;

    // Section "Window" of the state file.
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t zoom = 0;

private:
    void createWindowManager();
    // The main window's whole client area: the main area and the footer.
    void paint();
    // The docked windows (painted unless a layout just did), the empty area, footer and frame.
    void drawMainArea(bool paintClients);

    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    std::unordered_map<int, std::function<void()>> handles_;

    System::Config::ParameterSet windowSet_{"Window"};
    System::Config::Int xParameter_{windowSet_, "x", &x, 0};
    System::Config::Int yParameter_{windowSet_, "y", &y, 0};
    System::Config::Int wParameter_{windowSet_, "w", &w, 1280};
    System::Config::Int hParameter_{windowSet_, "h", &h, 720};
    System::Config::Int zoomParameter_{windowSet_, "zoom", &zoom, 0};
    // Saves "Window" after the window below has gone.
    std::optional<System::Config::Binding> windowBinding_;

    std::unique_ptr<WindowHandle> hwnd_;
    std::unique_ptr<WindowFooter> footer_;
    Rect mainArea_;

    std::map<std::string, WindowClientReference> clientNameMap_;
    std::vector<WindowClient*> dockedClients_;
    std::vector<DockParameters*> dockedLayouts_; // the same windows' layouts, for the docking functions
    std::vector<std::unique_ptr<WindowGroupTab>> retiredTabs_;
    std::unique_ptr<DockSeparatorInput> separatorInput_;
};

} // namespace Window
