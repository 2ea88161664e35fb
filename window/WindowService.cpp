#include "window/WindowService.h"

#include "core/Exception.h"
#include "core/MainThread.h"
#include "core/SettingService.h"
#include "media/draw/ResourceService.h"
#include "media/image/ImageService.h"
#include "platform/InputEvent.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include "window/ListBox.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"

namespace Window {
namespace {

constexpr std::size_t kFooterFormat = 7;
constexpr int32_t kDemoX = 16, kDemoY = 16, kDemoWidth = 320, kDemoHeight = 120;

Resource::TextFormat& footerFormat() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::createWindowManager",
                                             "resource service not created.");
    return resources->textFormats[kFooterFormat];
}

} // namespace

WindowService::WindowService() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::WindowService",
                                             "setting service not created.");
    windowBinding_.emplace(windowSet_, settings->stateFile());
    if (eventService() != nullptr)
        setCommandReceiver(Event::EventCommandType::UpdateWindowLayout,
                           [this](std::any&) { updateWindowLayout(); });
    createWindowManager();
}

WindowService::~WindowService() {
    // The shared popups are owned by the main window.
    ListBox::destroy();
    ToolTips::destroy();
    demoRanges_.reset();
    demoButtons_.reset();
    demo_.reset();
    mainControls_.reset();
    footer_.reset();
    if (hwnd_) {
        try {
            hwnd_->destroy();
        } catch (const std::exception&) {
            // Shutting down: the window is gone either way.
        }
    }
    for (auto& [fd, callback] : handles_)
        if (System::MainThread* loop = System::MainThread::Get())
            loop->unregisterHandle(fd);
}

void WindowService::createWindowManager() {
    hwnd_ = std::make_unique<WindowHandle>(managerProcedure, kTitle, x, y, w, h, Platform::WindowResizable);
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
    mainControls_ = std::make_unique<ControlContainer>(hwnd_.get(), 0, &mainArea_, &mainArea_);
    demo_ = std::make_unique<DemoControl>(*mainControls_, kDemoX, kDemoY, kDemoWidth, kDemoHeight);
    demoButtons_ = std::make_unique<DemoButtons>(*mainControls_, kDemoX, kDemoY + kDemoHeight + 16);
    demoRanges_ = std::make_unique<DemoRanges>(*mainControls_, kDemoX, kDemoY + kDemoHeight + 16 + 24 + 16);
    if (WindowMouseService* router = WindowMouseService::Get()) {
        router->window = hwnd_.get();
        router->hideTooltip = ToolTips::hideFromRouter;
        router->mouseCursor.defaultCursor = router->mouseCursor.current = Cursor::Arrow;
    }

    setWindowMenu(hwnd_.get());

    if (zoom != 0)
        hwnd_->native().maximize();
    hwnd_->native().show();
    layoutMainArea(size.width, size.height);
}

void WindowService::registerHandle(int fd, std::function<void()> callback) {
    if (handles_.count(fd) != 0)
        return;
    System::MainThread* loop = System::MainThread::Get();
    if (loop == nullptr)
        throw System::Exception::fromMessage("Window::WindowService::registerHandle",
                                             "main loop not created.");
    loop->registerHandle(fd, callback);
    handles_.emplace(fd, std::move(callback));
}

void WindowService::unregisterHandle(int fd) {
    if (handles_.erase(fd) == 0)
        return;
    if (System::MainThread* loop = System::MainThread::Get())
        loop->unregisterHandle(fd);
}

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
        if (result == Platform::PumpResult::Event)
            WindowHandle::dispatchInput(event);
    }
}

void WindowService::updateWindowLayout() {
    if (!hwnd_ || hwnd_->isDestroyed())
        return;
    Platform::WindowSize size = hwnd_->native().size();
    layoutMainArea(size.width, size.height);
}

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
    mainArea_ = {1, bar, std::max(0, mainAreaRight - s), std::max(0, mainAreaBottom - s - bar)};
    if (mainControls_)
        mainControls_->updateLayout();
    paint();
}

void WindowService::paint() {
    // One section over the whole window, so that all of it is shown afterwards.
    DrawSection section(*this, 0, 0, clientWidth_, clientHeight_, true);
    paintMenuBar(*this, clientWidth_);
    drawMainArea();
}

void WindowService::DrawMenuBar() {
    if (hwnd_ && !hwnd_->isDestroyed())
        paintMenuBar(*this, clientWidth_);
}

void WindowService::drawMainArea() {
    const int32_t s = Style::WindowSeparatorSize;
    const int32_t right = mainAreaRight;
    const int32_t bottom = mainAreaBottom;
    // No docked window is visible: an empty, framed area.
    const int32_t top = mainArea_.y;
    fillRectangle(1, top, right - s + 1, bottom - s, brushList[Resource::ColorBrushList::Background]);
    drawRectangle(0, top - 1, right - s + 2, bottom - s + 1,
                  brushList[Resource::ColorBrushList::WindowBorder], 1);
    if (demo_)
        demo_->procPaint();
    if (demoButtons_)
        demoButtons_->procPaint();
    if (demoRanges_)
        demoRanges_->procPaint();
    footer_->procPaint();
}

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
        if (position != nullptr && !hwnd->native().isMinimized()) {
            if (hwnd->native().isMaximized()) {
                zoom = 1;
            } else {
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
        if (Event::EventService* events = Event::EventService::Get())
            events->processEventCommandMessage(static_cast<int32_t>(wParam), std::any(lParam));
        return 0;
    default:
        return defaultProcedure(hwnd, message, wParam, lParam);
    }
}

} // namespace Window
