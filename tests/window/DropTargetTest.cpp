// File drops on drivers without XDND (here SDL's offscreen driver): SDL's drop events reach the main
// window's drop target, which the window registered when it was made, and the router hands them to the
// target under the pointer.

#include "MainWindowKit.h"

#include "platform/XdndBridge.h"
#include "window/DropTarget.h"
#include "window/WindowMouse.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

class DropPanel : public Window::WindowMouse {
public:
    DropPanel(Window::WindowHandle* host, Window::Rect rect) : WindowMouse(host, &rect_, 100), rect_(rect) {
        takesDrops = true;
    }
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override {
        calls.push_back("over " + std::to_string(x) + "," + std::to_string(y));
        files = record.files;
        return true;
    }
    bool procDrop(int32_t x, int32_t y, Window::DropRecord&) override {
        calls.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    void procDragLeave() override { calls.push_back("leave"); }

    std::vector<std::string> calls;
    std::vector<std::string> files;

private:
    Window::Rect rect_;
};

class DropTargetTest : public Test::MainWindowKit {
protected:
    void push(uint32_t type, const char* file = nullptr) {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = hwnd().native().id();
        event.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
};

TEST_F(DropTargetTest, SdlDropsEnterDropAndLeaveAtThePointer) {
    startWindowWithRouter();
    const uint32_t id = hwnd().native().id();
    auto* target = dynamic_cast<Window::DropTarget*>(Platform::dropTargetOf(id));
    ASSERT_NE(target, nullptr);
    DropPanel panel(&hwnd(), {0, 0, 400, 300});
    SDL_WarpMouseInWindow(sdlWindow(), 40, 50);
    pumpAll();

    push(SDL_DROPBEGIN);
    push(SDL_DROPFILE, "/tmp/a b.wav");
    push(SDL_DROPFILE, "/tmp/日本語.png");
    push(SDL_DROPCOMPLETE);
    pumpAll();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"over 40,50", "drop 40,50", "leave"}));
    EXPECT_EQ(panel.files, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/日本語.png"}));
    // The names live only while the drag does.
    EXPECT_TRUE(target->record().files.empty());

    // Dragged text is no file: no target hears of it.
    panel.calls.clear();
    push(SDL_DROPBEGIN);
    push(SDL_DROPTEXT, "some words");
    push(SDL_DROPCOMPLETE);
    pumpAll();
    EXPECT_TRUE(panel.calls.empty());
}

TEST_F(DropTargetTest, TheWindowRevokesItsTargetWhenItGoes) {
    startWindowWithRouter();
    const uint32_t id = hwnd().native().id();
    EXPECT_NE(Platform::dropTargetOf(id), nullptr);
    // A second registration of the same window is a failure with its place.
    try {
        Window::DropTarget::Register(&hwnd());
        FAIL() << "registered twice";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("RegisterDragDrop"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("Window::DropTarget::Register"), std::string::npos);
    }
    hwnd().destroy();
    EXPECT_EQ(Platform::dropTargetOf(id), nullptr);
}

} // namespace
