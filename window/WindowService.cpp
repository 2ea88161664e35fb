/*
 * Creates and runs the main window: it pumps input events, keeps the register of client windows
 * and lays out and draws the docked ones between menu bar and footer. A change of size or of a
 * client's visibility ends in layoutMainArea, which computes the shared area values and then lets
 * layoutClients place the clients and drawMainArea add footer and frames. Clients are held by
 * plain pointer, so each must be unregistered before it goes. The layout needs the footer, which
 * createWindowManager therefore makes before its first layout.
 */
#include "window/WindowService.h"

#include "core/app/InterfaceGuard.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/thread/MainThread.h"
#include "media/draw/ResourceService.h"
#include "media/image/ImageService.h"
#include "platform/InputEvent.h"
#include "platform/MainLoop.h"

#include "window/ModalLock.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowClient.h"
#include "window/WindowMouseService.h"
#include "window/control/ListBox.h"
#include "window/dock/DockArrange.h"
#include "window/dock/DockSeparatorInput.h"
#include "window/dock/WindowFloating.h"
#include "window/dock/WindowGroupTab.h"

#include <algorithm>

namespace Window {
namespace {

constexpr std::size_t kFooterFormat = 7;

Resource::TextFormat& footerFormat() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::createWindowManager",
                                             "resource service not created.");
    return resources->textFormats[kFooterFormat];
}

} // namespace

// A missing setting service throws before any window is made. The event service is optional:
// without it only the layout command is not registered. The window comes last, after the state
// binding is set up.
WindowService::WindowService() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::WindowService",
                                             "setting service not created.");
    windowBinding_.emplace(windowSet_, settings->stateFile());
    if (eventService() != nullptr)
        setCommandReceiver(Event::EventCommandType::UpdateWindowLayout,
                           [this](std::any&) { updateWindowLayout(); });
    // The lambda holds `this`, so the destructor has to clear the hook. A null client is a name
    // whose window was unregistered, and a docked client has no floating window; both are skipped.
    ModalLock::floatingWindows = [this] {
        std::vector<WindowHandle*> windows;
        for (const auto& [section, reference] : clientNameMap_)
            if (reference.client != nullptr && reference.client->floatingWindow &&
                reference.client->floatingWindow->hwnd)
                windows.push_back(reference.client->floatingWindow->hwnd.get());
        return windows;
    };
    createWindowManager();
}

WindowService::~WindowService() {
    // The shared popups are owned by the main window.
    ListBox::destroy();
    ToolTips::destroy();
    ModalLock::floatingWindows = nullptr;
    retiredTabs_.clear();
    // These objects were built with a reference to this service, so they go while it and its
    // window still exist.
    separatorInput_.reset();
    footer_.reset();
    if (hwnd_) {
        // An exception that left the destructor would terminate the program.
        try {
            hwnd_->destroy();
        } catch (const std::exception&) {
            // Shutting down: the window is gone either way.
        }
    }
    // The callbacks may refer to things that go with the service, so the loop must stop watching
    // each descriptor. The loop is looked up each time because it may already be gone.
    for (auto& [fd, callback] : handles_)
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(fd);
}

// Builds the main window in an order its parts rely on: render target before the icon that is
// loaded for it, footer before the first layout that paints it, and the layout last, once the
// final size is known.
void WindowService::createWindowManager() {
    hwnd_ = std::make_unique<WindowHandle>(managerProcedure, kTitle, x, y, w, h, Platform::WindowResizable);
    // From here on messages reach procWindowMessage; until now managerProcedure sent them to the
    // default procedure. The window is still invisible, so the move made by the fitting below
    // updates x, y, w and h but leaves the stored zoom alone.
    hwnd_->userData = this;
    fitWindowIntoScreen(*hwnd_);

    Platform::WindowSize size = hwnd_->native().size();
    clientWidth_ = size.width;
    clientHeight_ = size.height;
    createRenderTarget(size.width, size.height);
    presenter = [this](std::span<const Media::DirtyRect> rects) {
        if (hwnd_ && !hwnd_->isDestroyed())
            hwnd_->native().present(*target, rects);
    };
    hwnd_->renderTarget = this;
    hwnd_->native().setIcon(*Media::ImageService::loadFromResource(kProgramIcon, *target));

    footer_ = std::make_unique<WindowFooter>(*this, footerFormat());
    // Without a router the window still works, but no tooltip hooks are set and no main window is
    // known to the router.
    if (WindowMouseService* router = WindowMouseService::Get()) {
        router->window = hwnd_.get();
        router->hideTooltip = ToolTips::hideFromRouter;
        router->tooltipOwnerGone = [](WindowMouse* target) { ToolTips::hideOwnedBy(target); };
        router->mouseCursor.defaultCursor = router->mouseCursor.current = Cursor::Arrow;
    }
    separatorInput_ = std::make_unique<DockSeparatorInput>(*this);

    setWindowMenu(hwnd_.get());

    // The stored zoom has to be applied before show: once the window is visible and not maximised,
    // a position message sets zoom to 0.
    if (zoom != 0)
        hwnd_->native().maximize();
    hwnd_->native().show();
    fitFrameIntoWorkArea(*hwnd_);
    // Maximising or fitting the frame may have changed the size since the render target was made.
    // It is read again, and layoutMainArea resizes the target if it differs.
    size = hwnd_->native().size();
    layoutMainArea(size.width, size.height);
}

// A descriptor has one callback: a second registration is ignored and the first callback stays. To
// replace it, call unregisterHandle first.
void WindowService::registerHandle(int fd, std::function<void()> callback) {
    if (handles_.count(fd) != 0)
        return;
    System::MainThread* loop = System::MainThread::Get();
    if (loop == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::registerHandle",
                                             "main loop not created.");
    // The loop comes first, so that if it throws, handles_ holds no entry for a descriptor nobody
    // watches. The loop gets a copy of the callback before the map takes the original.
    loop->registerHandle(fd, callback);
    handles_.emplace(fd, std::move(callback));
}

// An unknown descriptor does nothing, and one registered elsewhere is not taken from the loop,
// since only entries of handles_ are passed on.
void WindowService::unregisterHandle(int fd) {
    if (handles_.erase(fd) == 0)
        return;
    if (System::MainThread* loop = System::MainThread::Get())
        loop->unregisterHandle(fd);
}

// Runs until the pump reports a quit and returns the quit reason taken from the main thread.
// Results other than Quit and Event just lead to the next turn.
int WindowService::processMessage() {
    Platform::MainLoop* loop = Platform::MainLoop::Get();
    System::MainThread* mainThread = System::MainThread::Get();
    if (loop == nullptr || mainThread == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::processMessage",
                                             "main loop not created.");
    Platform::InputEvent event;
    for (;;) {
        Platform::PumpResult result = Platform::pumpInput(*loop, event);
        if (result == Platform::PumpResult::Quit)
            return mainThread->takeQuitReason();
        // A handler's failure is reported and the loop goes on with the next event; the main-thread
        // work that pumpInput runs reports its own.
        if (result == Platform::PumpResult::Event)
            System::callGuarded("Window::WindowService::processMessage",
                                [&] { WindowHandle::dispatchInput(event); });
    }
}

// Brings all windows in line with their layouts: the docked ones through layoutMainArea, then each
// living floating window, which is shown, or hidden, to match its client. Windows already in the
// right state are not shown or hidden again.
void WindowService::updateWindowLayout() {
    if (!hwnd_ || hwnd_->isDestroyed())
        return;
    Platform::WindowSize size = hwnd_->native().size();
    layoutMainArea(size.width, size.height);
    for (const auto& [section, reference] : clientNameMap_) {
        WindowClient* client = reference.client;
        if (client == nullptr || !client->floatingWindow || !client->floatingWindow->hwnd ||
            client->floatingWindow->hwnd->isDestroyed())
            continue;
        Platform::NativeWindow& window = client->floatingWindow->hwnd->native();
        if (!client->isHidden()) {
            if (!window.isVisible()) {
                window.show();
                // A window maximised when it last went comes back so; x, y, w, h keep its restored place.
                if (client->layout.zoom != 0 && !window.isMaximized())
                    window.maximize();
            }
            client->updateClientRect(true);
        } else if (window.isVisible()) {
            window.hide();
        }
    }
}

// The order is the count of names before the insertion, so the third new section gets 2.
// try_emplace leaves a known section's entry as it is, so a window made again under the same
// section keeps its old order and only the client pointer changes.
void WindowService::registerClient(WindowClient& client) {
    const auto order = static_cast<int32_t>(clientNameMap_.size());
    auto [entry, added] =
        clientNameMap_.try_emplace(client.layout.section(), WindowClientReference{nullptr, order});
    entry->second.client = &client;
    if (!client.isFloating()) {
        dockedClients_.push_back(&client);
        dockedLayouts_.push_back(&client.layout);
    }
}

void WindowService::saveClientLayouts(System::IniFile& file) const {
    for (const auto& [name, reference] : clientNameMap_)
        if (reference.client != nullptr)
            reference.client->layout.save(file);
}

// The name entry stays with a null client, which keeps its order for a later window. It is cleared
// only if it still points to this client, so a newer window registered under the same section is
// not lost.
void WindowService::unregisterClient(WindowClient& client) {
    auto entry = clientNameMap_.find(client.layout.section());
    if (entry != clientNameMap_.end() && entry->second.client == &client)
        entry->second.client = nullptr;
    std::erase(dockedClients_, &client);
    std::erase(dockedLayouts_, &client.layout);
    // The drag refers to the layouts it moves; it must not go on with one whose window is leaving.
    if (separatorDrag.contains(&client.layout))
        separatorDrag.cancel();
    // A tab strip may still point at the window as the tab under the mouse.
    for (WindowClient* other : dockedClients_)
        if (other->groupTab && other->groupTab->control->hovered == &client)
            other->groupTab->control->hovered = nullptr;
    // The messages that retired them are done by the time a window goes.
    std::erase_if(retiredTabs_,
                  [&](const std::unique_ptr<WindowGroupTab>& strip) { return &strip->owner == &client; });
}

// Null means either an unknown section or one whose window has been unregistered.
WindowClient* WindowService::findClient(const std::string& section) const {
    auto entry = clientNameMap_.find(section);
    return entry == clientNameMap_.end() ? nullptr : entry->second.client;
}

bool WindowService::isShortcutWindow(const WindowHandle* hwnd) const {
    if (hwnd == nullptr)
        return false;
    if (hwnd == hwnd_.get())
        return true;
    for (const auto& [section, reference] : clientNameMap_)
        if (reference.client != nullptr && reference.client->floatingWindow &&
            reference.client->floatingWindow->hwnd.get() == hwnd)
            return true;
    return false;
}

// Compares addresses, not contents, and searches the docked clients only: the layout of a floating
// window gives null.
WindowClient* WindowService::clientOf(const DockParameters* layout) const {
    for (WindowClient* client : dockedClients_)
        if (&client->layout == layout)
            return client;
    return nullptr;
}

void WindowService::showClientWindow(WindowClient& client) {
    if (!client.isHidden())
        return;
    toggleClientWindow(client);
}

// A hidden docked window needs its place before it becomes visible: a member of a group is swapped
// in, another gets space made in the dock. Hiding, and floating windows, need neither step. The
// layout pass at the end applies the new state to the real windows.
void WindowService::toggleClientWindow(WindowClient& client) {
    if (client.isHidden() && !client.isFloating()) {
        if (client.layout.group != 0)
            swapGroupClient(client);
        else
            makeAreaSpace(client);
    }
    client.setVisible(client.isHidden());
    updateWindowLayout();
}

void WindowService::makeAreaSpace(WindowClient& client) {
    makeDockAreaSpace(dockList(), client.layout, {dockWidth(), dockHeight(), Style::WindowSeparatorSize});
}

void WindowService::swapGroupClient(WindowClient& client) {
    dockSwapGroupClient(dockList(), client.layout);
}

void WindowService::setGroup(WindowClient& client, bool grouped) {
    if (client.isFloating())
        return;
    dockSetGroup(dockList(), client.layout, grouped);
    updateWindowLayout();
}

// Measured from below the menu bar to mainAreaBottom, and never negative when the window is too
// low for its bars.
int32_t WindowService::dockHeight() const {
    return std::max(0, mainAreaBottom - mainArea_.y);
}

Rect WindowService::dockedClientRect(const DockParameters& layout) const {
    Rect rect = dockedPixelRect(layout, dockWidth(), dockHeight(), Style::WindowSeparatorSize);
    // The rectangle is computed as if the dock began at 0, so it is moved down by the dock's top.
    rect.y += dockTop();
    return rect;
}

// Takes over a strip whose own handler may still be running. It is hidden at once but deleted only
// by a posted task, after the current message.
void WindowService::retireGroupTab(std::unique_ptr<WindowGroupTab> strip) {
    strip->hide();
    const bool first = retiredTabs_.empty();
    retiredTabs_.push_back(std::move(strip));
    // One task clears the whole list, so only the strip that makes it non-empty posts one. The
    // task looks the service up instead of holding `this`, since the service may be gone when it
    // runs.
    if (first)
        System::MainThread::post([] {
            if (WindowService* service = WindowService::Get())
                service->retiredTabs_.clear();
        });
}

void WindowService::layoutClients() {
    if (!hwnd_ || hwnd_->isDestroyed())
        return;
    DrawSection section(*this, 0, 0, clientWidth_, clientHeight_, true);
    // Settles the layouts first, because shown() and the client rectangles below are read from
    // them.
    layoutDockList(dockList());
    // Windows hidden by a group or a drag are moved away too, so that they take no clicks.
    for (WindowClient* client : dockedClients_) {
        const bool shown = client->layout.shown();
        client->updateClientRect(shown);
        if (shown && client->groupTab) {
            client->groupTab->updateLayout();
            client->groupTab->paint();
        }
    }
    // False, because the tab strips were already painted in the loop; only the empty area, the
    // footer and the frames remain.
    drawMainArea(false);
}

// An empty size is ignored and keeps the last layout. The render target is resized only when the
// size really changes, so a repeated call at the same size is just a new layout. The area values
// must be set before layoutClients, which works from them.
void WindowService::layoutMainArea(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    if (width != clientWidth_ || height != clientHeight_) {
        clientWidth_ = width;
        clientHeight_ = height;
        resizeRenderTarget(width, height);
    }
    mainAreaRight = Style::WindowSeparatorSize + width - 2;
    mainAreaBottom = Style::WindowSeparatorSize + height - Style::FooterHeight;
    const int32_t s = Style::WindowSeparatorSize;
    const int32_t bar = menuBarHeight();
    // With a separator of 4, a footer of 20, a menu bar of 24 and a window of 800 x 600,
    // mainAreaRight is 802 and mainAreaBottom 584. The area is then {1, 24, 798, 556}: it ends at
    // x 799, one pixel short of the window's edge, and at y 580, where the footer begins.
    // dockHeight gives 560, one separator more.
    mainArea_ = {1, bar, std::max(0, mainAreaRight - s), std::max(0, mainAreaBottom - s - bar)};
    if (separatorInput_)
        separatorInput_->area = {0, bar, width, dockHeight()};
    // One section over the whole window, so that all of it is shown afterwards.
    DrawSection section(*this, 0, 0, clientWidth_, clientHeight_, true);
    paintMenuBar(*this, clientWidth_);
    layoutClients();
}

// Redraws everything at the present layout; no rectangle is recomputed.
void WindowService::paint() {
    DrawSection section(*this, 0, 0, clientWidth_, clientHeight_, true);
    paintMenuBar(*this, clientWidth_);
    drawMainArea(true);
}

void WindowService::DrawMenuBar() {
    if (hwnd_ && !hwnd_->isDestroyed())
        paintMenuBar(*this, clientWidth_);
}

// The caller opens the draw section. Footer and frames come after the clients; the frame lines lie
// just outside the client rectangles.
void WindowService::drawMainArea(bool paintClients) {
    bool anyShown = false;
    for (WindowClient* client : dockedClients_) {
        if (!client->layout.shown())
            continue;
        anyShown = true;
        if (paintClients) {
            client->procPaint();
            if (client->groupTab)
                client->groupTab->paint();
        }
    }
    if (!anyShown) {
        // No docked window is visible: an empty, framed area.
        const int32_t s = Style::WindowSeparatorSize;
        const int32_t right = mainAreaRight;
        const int32_t bottom = mainAreaBottom;
        const int32_t top = mainArea_.y;
        // In the example of layoutMainArea this fills from (1, 24) to (799, 580), and the border
        // runs one pixel outside it, from (0, 23) to (800, 581).
        fillRectangle(1, top, right - s + 1, bottom - s, brushList[Resource::ColorBrushList::Background]);
        drawRectangle(0, top - 1, right - s + 2, bottom - s + 1,
                      brushList[Resource::ColorBrushList::WindowBorder], 1);
    }
    footer_->procPaint();
    drawDockFrame(false);
}

// With `alone` it opens a draw section of its own; drawMainArea passes false because its callers
// already have one open.
void WindowService::drawDockFrame(bool alone) {
    if (!hwnd_ || hwnd_->isDestroyed())
        return;
    std::optional<DrawSection> section;
    if (alone)
        section.emplace(*this, 0, 0, clientWidth_, clientHeight_, true);
    using Brushes = Resource::ColorBrushList;
    const int32_t s = Style::WindowSeparatorSize;
    const int32_t right = dockWidth();
    const int32_t bottom = dockTop() + dockHeight();
    // Separators and borders take two passes because they overlap: a border lies one pixel outside
    // its client, inside the separator strip. Drawn in one pass, a neighbour's separator could
    // paint over a finished border.
    for (WindowClient* client : dockedClients_) {
        if (!client->layout.shown())
            continue;
        const Rect& r = client->clientRect;
        const int32_t t = client->groupTab ? client->groupTab->height : 0;
        // Only a client with another area beyond it gets a separator. With a separator of 4, a
        // client at (1, 54) of 300 x 200 under a tab strip of 20 gets one from (301, 34) to (305,
        // 254), so the strip's height is covered too.
        if (r.x + r.width + s < right)
            fillRectangle(r.x + r.width, r.y - t, r.x + r.width + s, r.y + r.height,
                          brushList[Brushes::WindowSeparator]);
        if (r.y + r.height + s < bottom)
            fillRectangle(r.x, r.y + r.height, r.x + r.width + s, r.y + r.height + s,
                          brushList[Brushes::WindowSeparator]);
    }
    for (WindowClient* client : dockedClients_) {
        if (!client->layout.shown())
            continue;
        const Rect& r = client->clientRect;
        const int32_t t = client->groupTab ? client->groupTab->height : 0;
        const bool dragged = separatorDrag.active() && separatorDrag.contains(&client->layout);
        // The border encloses client and tab strip together: in the same example it runs from (0,
        // 33) to (302, 255). Clients taking part in a separator drag get the focus colour.
        drawRectangle(r.x - 1, r.y - t - 1, r.x + r.width + 1, r.y + r.height + 1,
                      brushList[dragged ? Brushes::BorderFocus : Brushes::WindowBorder], 1);
    }
}

// Answers what the input lock, the list box and the router left over. The menu bar sees each
// message first; what no case handles goes to defaultProcedure.
LRESULT WindowService::procWindowMessage(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (menuBarMessage(message, wParam, lParam))
        return 0;
    switch (message) {
    case WM_INITMENUPOPUP:
        initMenuPopup();
        return 0;
    case WM_COMMAND:
        // Control notifications carry their window; menus and shortcuts do not.
        if (lParam == 0)
            menuCommand(static_cast<int32_t>(wParam & 0xFFFF));
        return 0;
    case WM_SIZE:
        // The low word is the width and the high word the height: 0x02580320 means 800 x 600. A
        // minimised window reports no useful size, so the layout is kept.
        if (wParam != SIZE_MINIMIZED)
            layoutMainArea(static_cast<uint16_t>(lParam & 0xFFFF),
                           static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_CLOSE:
        // A refused close (a failed or cancelled save) keeps the window and the project.
        if (closeHook && !closeHook())
            return 0;
        return defaultProcedure(hwnd, message, wParam, lParam);
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Keeps the members that describe the window's place up to date. Minimised, nothing
        // changes; maximised, only zoom does, so x, y, w and h still hold the restored place. The
        // flags tell which half of the position is valid.
        if (position != nullptr && !hwnd->native().isMinimized()) {
            if (hwnd->native().isMaximized()) {
                zoom = 1;
            } else {
                // A window not shown yet (fitted into the screen) keeps the state it is to show in.
                if (hwnd->native().isVisible())
                    zoom = 0;
                if (!(position->flags & SWP_NOMOVE)) {
                    x = position->x;
                    y = position->y;
                }
                if (!(position->flags & SWP_NOSIZE)) {
                    w = position->cx;
                    h = position->cy;
                }
            }
        }
        return defaultProcedure(hwnd, message, wParam, lParam);
    }
    case WM_USER:
        // wParam carries the command's number and lParam its argument, wrapped for the receiver.
        // Without an event service the message is dropped.
        if (Event::EventService* events = Event::EventService::Get())
            events->processEventCommandMessage(static_cast<int32_t>(wParam), std::any(lParam));
        return 0;
    default:
        return defaultProcedure(hwnd, message, wParam, lParam);
    }
}

} // namespace Window
