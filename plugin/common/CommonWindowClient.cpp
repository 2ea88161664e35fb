/*
 * Embeds a plug-in's X window in a host tool window and keeps the two in step. The constructor
 * lays out the title header and the hosting area, then adopts the window; procPaint shows it,
 * Control::procMove moves it and setVisible hides it. Two flags carry the state between them:
 * hosting.shown says that the window is mapped, usable_ that it may still be touched. A failed
 * adopt, show, move or hide goes through refuse, which clears both, so that later calls skip the
 * window.
 */
#include "plugin/common/CommonWindowClient.h"

#include "core/app/InterfaceGuard.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/draw/ResourceService.h"
#include "platform/ForeignWindow.h"
#include "plugin/PluginGuard.h"
#include "plugin/common/CommonPlugin.h"
#include "plugin/common/CommonPluginService.h"
#include "window/WindowService.h"
#include "window/control/LayoutControl.h"
#include "window/dock/WindowFloating.h"
#include "window/popup/Menu.h"

namespace Plugin {
namespace {

using Brushes = Resource::ColorBrushList;
constexpr const char* kPlace = "Plugin::CommonWindowClient";
constexpr const char* kConfigText = "設定";

// Said once per run: every plug-in window is an empty area off X11.
bool noX11Logged = false;

} // namespace

CommonWindowClient::Control::Control(Window::ControlContainer& container, CommonWindowClient& owner, int32_t top)
    : WindowControlRenderTarget(container, 0, top, 0, 0), client(owner) {}

void CommonWindowClient::Control::procPaint() {
    if (!::Control::canPaintControl(*this))
        return;
    ::Control::ControlPaintScope scope(*this);
    fillArea((*brushList)[Brushes::Background]);
}

// An unmapped window needs no move: procPaint passes the current rectangle when it shows it.
void CommonWindowClient::Control::procMove() {
    if (!shown)
        return;
    const Window::Rect& r = visibleRect;
    if (!Platform::moveForeignWindow(client.window, r.x, r.y, r.width, r.height))
        client.refuse("move");
}

// Members are built in declaration order, controls, header, hosting: hosting takes its top edge
// from header.h, so the header must exist before it.
CommonWindowClient::CommonWindowClient(const CommonWindowClientParams& params)
    : WindowClientRenderTarget(params.name, params.section, kLayout, CanFloat), CommonWindowClientParams(params),
      controls(hostWindow, depth, &clientRect, &clientRect), header(controls, *this, params.name),
      hosting(controls, *this, header.h) {
    takesContextMenu = true;
    controls.updateLayout();
    if (!Platform::foreignWindowsAvailable()) {
        // Set directly instead of through refuse, which would log a warning for each client; while
        // it is false no later method touches the window id.
        usable_ = false;
        if (!noX11Logged) {
            noX11Logged = true;
            System::Log::info(kPlace, "plugin windows need X11: [%s] shows an empty area", name.c_str());
        }
    } else if (hostWindow == nullptr || hostWindow->isDestroyed() ||
               !Platform::adoptForeignWindow(window, hostWindow->native())) {
        refuse("adopt");
    }
    if (!hasConfig())
        return;
    if (isFloating() && floatingWindow) {
        Window::MenuItem separator;
        separator.kind = Window::MenuItem::Kind::Separator;
        floatingWindow->systemMenu.append(std::move(separator));
        Window::MenuItem item;
        item.text = Window::translateMenuLabel(kConfigText);
        item.id = floatingWindow->registerSystemCommand([this] { callConfig(); });
        floatingWindow->systemMenu.append(std::move(item));
    } else {
        header.extraMenuCallback = [this](Window::PopupMenu& menu) {
            menu.insertSeparator();
            menu.insertItem(kConfigText, [this] { callConfig(); });
        };
    }
}

// The plug-in's window leaves the hosting window first: X would destroy it with its parent.
CommonWindowClient::~CommonWindowClient() {
    if (usable_ && !Platform::detachForeignWindow(window))
        System::Log::warn(kPlace, "plugin window refused (detach) [%s]", name.c_str());
}

bool CommonWindowClient::hasConfig() const {
    return owner != nullptr && owner->config != nullptr;
}

void CommonWindowClient::callConfig() {
    if (!hasConfig())
        return;
    void* mainWindow = nullptr;
    if (Window::WindowService* windows = Window::WindowService::Get())
        if (Window::WindowHandle* main = windows->getWindowHandle(); main != nullptr && !main->isDestroyed())
            mainWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(Platform::nativeWindowId(main->native())));
    // Copied to a local, so that the call and its error report do not read the client's members.
    CommonPlugin* plugin = owner;
    System::callGuarded("Plugin::CommonWindowClient::callConfig", [&] {
        void* module = plugin->moduleHandle();
        guardedCall([&] { plugin->config(mainWindow, module); }, "config", "Plugin::CommonWindowClient::callConfig",
                    plugin->name, Watch::No);
    });
}

// The first refusal wins: a later one returns before logging. Clearing shown as well stops
// Control::procMove, which tests that flag and not usable_.
void CommonWindowClient::refuse(const char* what) {
    if (!usable_)
        return;
    usable_ = false;
    hosting.shown = false;
    System::Log::warn(kPlace, "plugin window refused (%s) [%s] 0x%llx", what, name.c_str(),
                      static_cast<unsigned long long>(window));
}

void CommonWindowClient::procPaint() {
    const Window::Rect& r = clientRect;
    if (isHidden() || target == nullptr || r.width <= 0 || r.height <= 0)
        return;
    // Runs on the first paint after shown was cleared. A refusal makes usable_ false, so a failed
    // show is not tried again at the next paint.
    if (!hosting.shown && usable_) {
        const Window::Rect& at = hosting.visibleRect;
        if (Platform::showForeignWindow(window, at.x, at.y, at.width, at.height))
            hosting.shown = true;
        else
            refuse("show");
    }
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    header.procPaint();
    hosting.procPaint();
}

void CommonWindowClient::procMove() {
    controls.updateLayout();
}

void CommonWindowClient::appendContextMenu(Window::BaseMenu& menu) {
    WindowClientRenderTarget::appendContextMenu(menu);
    // Left out for a floating client, since the constructor puts the item in its floating window's
    // system menu.
    if (hasConfig() && !isFloating()) {
        menu.insertSeparator();
        menu.insertItem(kConfigText, [this] { callConfig(); });
    }
}

void CommonWindowClient::setVisible(bool show) {
    // Hiding acts on the plug-in's window at once; showing is left to the next procPaint. shown is
    // cleared before the request, so a window whose hide is refused counts as unmapped too.
    if (!show && hosting.shown) {
        hosting.shown = false;
        if (!Platform::hideForeignWindow(window))
            refuse("hide");
    }
    WindowClientRenderTarget::setVisible(show);
}

void CommonWindowClient::recreateClient() {
    setVisible(false);
    CommonPluginService* service = CommonPluginService::current();
    if (service == nullptr)
        throw System::Exception::fromMessage("Plugin::CommonPluginService::recreateWindowClient",
                                             "not found window client");
    // This client is destroyed here.
    const std::string key = name;
    // Passing name itself would leave the service with a reference into a destroyed object; after
    // the call only next may be used.
    CommonWindowClient& next = service->recreateWindowClient(key);
    next.setVisible(true);
}

} // namespace Plugin
