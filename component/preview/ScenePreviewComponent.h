#pragma once

// The scene preview window: any scene of the project (the project's scene-preview scene) at its own
// frame, the scene-preview frame, played as playback type 4. It follows the edit cursor when it shows
// the edited scene, or the edited scene's cursor through an object of the shown scene that uses the
// edited scene as its source. A title bar names the scene and opens the scene list; a scene bar below
// plays and steps it; a level meter sits beside the picture. The mouse scrubs the picture (one frame
// per pixel), a click plays or stops, a right drag pans; no anchors, no grid, no drops.
//
// Threads: main thread, except the two render callbacks, which touch only the frame image and the level
// record under their locks. Ownership: one instance, made at start-up in the "Window.scene.preview"
// section's place, hidden by default; it owns its controls.

#include "component/preview/PreviewControl.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "media/gpu/ReadbackImage.h"
#include "render/MoviePlayer.h"
#include "window/WindowClient.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Edit {
class Object;
class Scene;
} // namespace Edit

namespace Component {

class LevelMeterControl;
class SceneNavigateControl;
class WindowTitleControl;

// The time within an object at which an effect shows the reference scene's frame, as a frame offset of
// the object in a scene of rate / scale: none (-1) for a time that is not finite, a rate or scale that
// is not positive, or an offset outside 0..length - 1 or the 32-bit range.
int64_t referenceFrameOffset(double seconds, int32_t rate, int32_t scale, int32_t length);

class ScenePreviewComponent : public Window::WindowClientRenderTarget,
                              public Edit::EditInstance,
                              public Event::EventInstance,
                              public Render::MoviePlayerInstance {
public:
    static constexpr const char* kSingletonName = "Component::ScenePreviewComponent";
    static constexpr const char* kSection = "Window.scene.preview";

    struct Statistics {
        uint64_t videoRequests = 0;
        uint64_t audioRequests = 0;
        std::atomic<uint64_t> framesRendered{0};
    };

    // In the section's built-in place. Throws the style reader's error for a missing or malformed
    // "PlayerControlHeight", "LevelMeterWidth" or "ListItemHeight".
    explicit ScenePreviewComponent(const Window::DockBuiltin& builtin);
    ~ScenePreviewComponent() override;

    static ScenePreviewComponent* Get();

    // Shows the scene of that index (scene 0 for an index without a scene) and stores the index as the
    // project's scene-preview scene.
    void selectScene(int32_t index);
    // Brings the window up to date with the project: scene, title, frame and linked objects.
    void refresh();
    // Moves the shown scene's scene-preview frame, clamped into the scene, and requests it; nothing while
    // hidden or while the scene preview plays.
    void setFrame(int32_t frame);
    void setVisibleLevelMeterScene();
    // The scene list at the cursor.
    void showSceneMenu();
    // The linked candidate nearest to the scene-preview frame, or -1.
    int32_t findLinkedFrame() const;
    // Play or stop as a click on the picture does.
    void togglePlayback();

    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override;
    void setVisible(bool show) override;
    void recreateClient() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    std::string getWindowTitle() const override;
    void show() { setVisible(true); }

    bool meterShown() const;
    // The shown scene; may be null without an edit service.
    Edit::Scene* shownScene() const { return scene_.get(); }
    int32_t previewFrame() const;
    const std::vector<std::shared_ptr<Edit::Object>>& linkedObjects() const { return linked_; }
    PreviewControl& previewControl() { return *preview; }
    SceneNavigateControl& sceneBar() { return *bar; }
    LevelMeterControl& levelMeter() { return *meter; }
    WindowTitleControl& titleBar() { return *title; }
    const Statistics& statistics() const { return statistics_; }

    // "Window.scene.preview".
    int32_t displayZoom = 0;
    int32_t linkCursorFrame = 1;
    int32_t linkSceneFrame = 1;
    int32_t playerControlHeight = 0;
    int32_t levelMeterWidth = 0;
    int32_t titleHeight = 0;

    Window::ControlContainer area;
    std::unique_ptr<WindowTitleControl> title;
    std::unique_ptr<PreviewControl> preview;
    std::unique_ptr<LevelMeterControl> meter;
    std::unique_ptr<SceneNavigateControl> bar;

private:
    void layoutChildren();
    void updateTitle();
    void collectLinkedObjects();
    void onCursorFrame(int32_t frame);
    void onFrameRendered(int32_t type, int32_t frame);
    void onAudioRendered(int32_t type, int32_t frame);
    void repaintMeter();
    void setShown(bool shown);
    bool playsHere() const;

    std::shared_ptr<Edit::Scene> scene_;
    std::vector<std::shared_ptr<Edit::Object>> linked_;
    int32_t dragStartFrame_ = 0;
    std::string shownTitle_;

    Media::ReadbackImage frameImage_{Media::PixelFormat::B8G8R8A8_UNORM};
    std::mutex levelLock_;
    Render::MoviePlayer::LevelMeterValue levelValue_;
    Statistics statistics_;

    System::Config::ParameterSet settings_{"Window.scene.preview"};
    System::Config::Int displayZoomParameter_{settings_, "DisplayZoom", &displayZoom, 0};
    System::Config::Int linkCursorParameter_{settings_, "LinkCursorFrame", &linkCursorFrame, 1};
    System::Config::Int linkSceneParameter_{settings_, "LinkSceneFrame", &linkSceneFrame, 1};
    std::unique_ptr<System::Config::Binding> binding_;
};

} // namespace Component
