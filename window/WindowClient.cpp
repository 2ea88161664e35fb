/*
 * Lays out, switches and tears down tool windows, and lends the host window's drawing to the parts
 * drawn on it. The docking state lives in layout: the constructor loads it, picks the host window
 * from it and joins the service, updateClientRect turns it into clientRect, and the destructor
 * saves it. Changes go into layout first and reach the rectangle second. Subclass is separate: it
 * hooks a function into a window's message chain.
 */
#include "window/WindowClient.h"

#include "core/log/Exception.h"
#include "core/thread/MainThread.h"
#include "core/app/SettingService.h"
#include "core/text/TranslateService.h"
#include "window/popup/Menu.h"
#include "window/WindowService.h"
#include "window/dock/DockArrange.h"
#include "window/dock/DockMenu.h"
#include "window/dock/WindowFloating.h"
#include "window/dock/WindowGroupTab.h"

#include <algorithm>

namespace Window {
namespace {

// 20 pixels is the fallback when no settings service exists or the lookup throws; a negative value
// counts as 0.
int32_t groupTabHeight() {
    // Read on every call, as the style file may change under a running program.
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return 20;
    try {
        return std::max(0, settings->layout.findValue("GroupTabHeight").toInt(20));
    } catch (const std::exception&) {
        return 20; // the layout raises no errors
    }
}

// The id is the Subclass object's own address, as registerProc passed it, so that object must stay
// where it is while attached.
LRESULT subclassProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uintptr_t id,
                          uintptr_t) {
    auto* subclass = reinterpret_cast<Subclass*>(id);
    // registerProc attaches before it stores the function, so an empty one must be let through
    // here.
    if (subclass->function && subclass->function(hwnd, message, wParam, lParam))
        return 0;
    return hwnd->defSubclassProc(message, wParam, lParam);
}

constexpr Rect kHiddenRect{65536, 65536, 0, 0};

bool sameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

WindowClient::WindowClient(WindowHandle* host)
    : WindowMouse(host, &clientRect, 100), layout("", DockDefault{}) {}

// The host depends on the loaded layout, so the base starts with null and hostWindow is set below.
WindowClient::WindowClient(std::string titleText, std::string section, const DockDefault& defaults,
                           int32_t windowFlags)
    : WindowMouse(nullptr, &clientRect, 100), clientRect(kHiddenRect), title(std::move(titleText)),
      flags(windowFlags), layout(std::move(section), defaults) {
    if (Setting::SettingService* settings = Setting::SettingService::Get())
        layout.load(*settings->stateFile());
    // A window that may not float stays docked whatever the file says.
    if (flags == DockOnly)
        layout.floating = 0;
    service = WindowService::Get();
    if (service == nullptr)
        return;
    // hostWindow must be set before this constructor ends: WindowClientRenderTarget hands it to
    // HostDrawing next.
    if (isFloating()) {
        floatingWindow = std::make_unique<WindowFloating>(*this);
        floatingWindow->createWindow();
        hostWindow = floatingWindow->hwnd.get();
    } else {
        hostWindow = service->getWindowHandle();
    }
    service->registerClient(*this);
}

WindowClient::~WindowClient() {
    // The stored pointer is only compared, not used, until it proves to be the running service.
    // One that has been replaced or has ended is left alone, and the layout is then not saved.
    if (service != nullptr && service == WindowService::Get()) {
        service->unregisterClient(*this);
        if (Setting::SettingService* settings = Setting::SettingService::Get())
            layout.save(*settings->stateFile());
    }
    groupTab.reset();
    floatingWindow.reset();
}

void WindowClient::setVisible(bool show) {
    if (service == nullptr) {
        visible = show;
        return;
    }
    layout.hide = show ? 0 : 1;
    updateClientRect(false);
}

void WindowClient::updateClientRect(bool force) {
    if (service == nullptr)
        return;
    Rect rect = kHiddenRect;
    if (!isHidden() && isFloating()) {
        if (floatingWindow)
            rect = {0, 0, floatingWindow->clientWidth, floatingWindow->clientHeight};
    } else if (!isHidden()) {
        rect = service->dockedClientRect(layout);
    }
    if (!isHidden() && !isFloating() && layout.group != 0) {
        // The strip takes at most half the height: with a strip of 20, a height of 300 leaves 280
        // for the window, but of 30 the strip gets 15 and the window 15.
        const int32_t strip = std::min(groupTabHeight(), rect.height / 2);
        rect.y += strip;
        rect.height -= strip;
        if (!groupTab)
            groupTab = std::make_unique<WindowGroupTab>(*this);
        groupTab->height = strip;
    } else if (groupTab) {
        // The strip may be the one handling the current click: it goes after the message.
        service->retireGroupTab(std::move(groupTab));
    }
    if (!force && sameRect(rect, clientRect))
        return;
    // Stored before the two calls, so that they find the new place in it. A window being hidden is
    // told of the move but not painted.
    clientRect = rect;
    procMove();
    if (!isHidden())
        procPaint();
}

bool WindowClient::setFloating(bool floating) {
    if (service == nullptr || floating == isFloating())
        return false;
    // A window that cannot be made again would vanish from the layout until the next start.
    if (floating && flags == DockOnly)
        return false;
    // The group is left while layout.floating is still 0, and the docked windows are laid out
    // again.
    if (layout.group != 0 && !isFloating()) {
        dockSetGroup(service->dockList(), layout, false);
        service->updateWindowLayout();
    }
    layout.floating = floating ? 1 : 0;
    if (floating) {
        // clientRect is relative to the host, the floating place to the screen: a host at 100, 50
        // and a rectangle at 300, 200 give 400, 250.
        const Platform::WindowPoint origin = hostWindow != nullptr && !hostWindow->isDestroyed()
                                                 ? hostWindow->native().position()
                                                 : Platform::WindowPoint{};
        layout.x = origin.x + clientRect.x;
        layout.y = origin.y + clientRect.y;
        layout.w = clientRect.width;
        layout.h = clientRect.height;
    } else {
        service->makeAreaSpace(*this);
    }
    // Making the window again destroys this object, which may be running the menu or the message
    // that asked for it: the new instance is made once that is done, found again by its section.
    const std::string section = layout.section();
    // The lambda copies the section and not this, since the client may be gone or replaced when it
    // runs.
    const bool posted = System::MainThread::post([section] {
        if (WindowService* windows = WindowService::Get())
            if (WindowClient* client = windows->findClient(section))
                client->recreateClient();
    });
    System::MainThread::postEventCommand(Event::EventCommandType::UpdateWindowLayout);
    // Nothing may touch this object's members after this call, which destroys it.
    if (!posted)
        recreateClient();
    return true;
}

void WindowClient::moveToArea(int32_t area) {
    if (service == nullptr)
        return;
    dockMoveToArea(service->dockList(), layout, area);
    if (!isFloating())
        service->updateWindowLayout();
}

std::string WindowClient::getWindowTitle() const {
    if (!Translate::isActive())
        return title;
    const Translate::TranslateService* translation = Translate::TranslateService::Get();
    return translation ? std::string(translation->translateText(std::string_view(title))) : title;
}

void WindowClient::procContextMenu(int32_t, int32_t) {
    PopupMenu menu;
    appendContextMenu(menu);
    if (menu.menu()->size() != 0)
        menu.show();
}

void WindowClient::appendContextMenu(BaseMenu& menu) {
    if (service != nullptr)
        appendDockArrangementMenu(menu, *this);
}

HostDrawing::HostDrawing(WindowHandle* host, const char* place) {
    // A null host and a host without a target end in the same exception. The two lists belong to
    // the host's RenderTargetWindow, so the pointers are good only while it lives.
    Media::RenderTargetWindow* window = host != nullptr ? host->renderTarget : nullptr;
    if (window == nullptr)
        throw System::Exception::fromMessage(place, "host window has no render target");
    attach(*window);
    brushList = &window->brushList;
    bitmapList = &window->bitmapList;
}

WindowControlRenderTarget::WindowControlRenderTarget(ControlContainer& container, int32_t x, int32_t y,
                                                     int32_t w, int32_t h)
    : WindowControl(container, x, y, w, h),
      HostDrawing(container.hostWindow, "Window::WindowControlRenderTarget::WindowControlRenderTarget") {}

WindowControlRenderTarget::WindowControlRenderTarget(WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                                     int32_t h)
    : WindowControl(parent, x, y, w, h),
      HostDrawing(parent.hostWindow, "Window::WindowControlRenderTarget::WindowControlRenderTarget") {}

WindowClientRenderTarget::WindowClientRenderTarget(WindowHandle* host)
    : WindowClient(host), HostDrawing(host, "Window::WindowClientRenderTarget::WindowClientRenderTarget") {}

// The base order matters: WindowClient sets hostWindow before HostDrawing reads it. If HostDrawing
// throws, the finished WindowClient part is destroyed, which unregisters it again.
WindowClientRenderTarget::WindowClientRenderTarget(std::string titleText, std::string section,
                                                   const DockDefault& defaults, int32_t windowFlags)
    : WindowClient(std::move(titleText), std::move(section), defaults, windowFlags),
      HostDrawing(hostWindow, "Window::WindowClientRenderTarget::WindowClientRenderTarget") {}

Subclass::~Subclass() {
    try {
        removeProc();
    } catch (const std::exception&) {
        // The window went first; nothing is left to detach.
    }
}

void Subclass::registerProc(WindowHandle* target, Function procedure) {
    // hwnd and function change only after success. Registering again on the same window replaces
    // the function, as setSubclass finds the same procedure and id.
    if (target == nullptr || !target->setSubclass(subclassProcedure, reinterpret_cast<uintptr_t>(this), 0))
        throw System::Exception::fromMessage("Window::Subclass::registerProc", "SetWindowSubclass failed.");
    hwnd = target;
    function = std::move(procedure);
}

void Subclass::removeProc() {
    if (hwnd == nullptr)
        return;
    WindowHandle* target = hwnd;
    // Cleared before the attempt, so after a failure the destructor does not try a second time.
    hwnd = nullptr;
    if (!target->removeSubclass(subclassProcedure, reinterpret_cast<uintptr_t>(this)))
        throw System::Exception::fromMessage("Window::Subclass::removeProc", "RemoveWindowSubclass failed.");
}

} // namespace Window
