#pragma once

// The program's tool windows docked in the main window on a real X server (a private Xvfb, see
// tests/x11-run), over the real effect, edit, undo and render services: the scene sized as the preview
// kit's, the video worker's cursor frame read back in Cairo's byte order, and PNGs of it for a person.

#include "tests/component/EditStackKit.h"
#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/core/Slowdown.h"
#include "tests/window/MainWindowX11Kit.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemControl.h"
#include "edit/model/Scene.h"
#include "window/dock/DockPlaceholder.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace Test {

class SettingWindowsX11Kit : public MainWindowX11Kit {
protected:
    // After the tool windows are made and laid out.
    virtual void toolsMade() {}

    void windowMade() override {
        stack_.emplace();
        scene_ = Edit::EditService::Get()->getProject().findScene(0);
        scene_->videoWidth = PreviewKit::kSceneWidth;
        scene_->videoHeight = PreviewKit::kSceneHeight;
        scene_->background = {0, 0, 0, 1};
        stack_->wiring().publishEditSettings();
        render_.emplace();
        worker_ = &Render::RenderService::Get()->video();
        // Made on the GPU service, which the kit starts after the fixture.
        frame_.emplace(Media::PixelFormat::B8G8R8A8_UNORM);
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        toolsMade();
    }
    void windowGoing() override {
        Component::installControlFactory(true);
        tools_.reset();
        worker_ = nullptr;
        render_.reset();
        frame_.reset();
        scene_.reset();
        stack_.reset();
    }

    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }

    // The cursor frame from the real worker, as the preview window asks for it.
    bool renderFrame() {
        using namespace std::chrono_literals;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> rendered = done->get_future();
        worker_->requestRenderingFrame(Render::EditPreview, 0, scene_->cursorFrame,
                                       [this, done](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                                           frame_->update(buffer);
                                           done->set_value();
                                       });
        worker_->frameThread().flush();
        return rendered.wait_for(::Test::scaledBound(60s)) == std::future_status::ready;
    }
    void saveFrame(const char* folderName, const std::string& name) {
        const Media::ImageBuffer& image = frame_->image;
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / folderName;
        std::filesystem::create_directories(folder);
        Media::ImageService::saveToFile((folder / (name + ".png")).string(), image.pixels.data(),
                                        int32_t(image.width), int32_t(image.height), int32_t(image.pitch),
                                        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
    }
    // The root point of a client point of the main window.
    Platform::WindowPoint rootOf(int32_t x, int32_t y) {
        const Platform::WindowPoint origin = hwnd().native().position();
        return {origin.x + x, origin.y + y};
    }

    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    std::optional<System::Singleton<Render::RenderService>::Holder> render_;
    Render::RenderVideoWorker* worker_ = nullptr;
    std::shared_ptr<Edit::Scene> scene_;
    std::optional<Media::ReadbackImage> frame_;
};

} // namespace Test
