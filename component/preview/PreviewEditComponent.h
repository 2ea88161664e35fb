#pragma once

// The edit preview window: the frame of the current scene at the edit cursor with the objects' anchors
// and an optional grid over it, a playback bar below and a level meter beside it. It never renders by
// itself: it asks the render workers for single frames (task type 1) whenever the cursor or the project
// changes, takes their results on the render threads into its frame image, anchor hand-over and level
// record, and shows them when the frame-rendered and audio-rendered notifications arrive on the main
// thread. While the current scene plays (type 3) it shows the movie player's frames instead. Files
// dropped onto it open a project, set the language, install plug-ins or become objects.
//
// Threads: main thread, except the two render callbacks (video worker's object thread, audio worker's
// frame thread), which touch only the frame image, the hand-over and the level record under their locks.
// Ownership: one instance, made at start-up in the "Window.preview" section's place; it owns its
// controls. Allocation: a cursor frame and a played frame allocate nothing once warm.

#include "component/preview/PreviewControl.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "media/gpu/ReadbackImage.h"
#include "render/MoviePlayer.h"
#include "window/WindowClient.h"
#include "window/dock/DockLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Component {

class LevelMeterControl;
class PlayerNavigateControl;

// The camera grid's two values as the dialog shows them.
struct CameraGridValues {
    float step = 0.0f;  // 1 .. 10000
    float range = 0.0f; // 10 .. 100000
};

// The level meter's thresholds in dB, -60 .. 0.
struct LevelMeterThresholds {
    int32_t red = 0;
    int32_t yellow = 0;
};

// The option dialogs on a display: the values shown and written back on OK; false (Cancel) without one.
bool askCameraGrid(CameraGridValues& values);
bool askLevelMeterThresholds(LevelMeterThresholds& values);

// The preview's dialogs; tests may answer them. An empty slot answers Cancel.
struct PreviewPrompts {
    // Edits the XY grid of the scene itself; true for OK. The component wiring installs it.
    std::function<bool(Edit::Scene& scene)> gridDialog;
    std::function<bool(CameraGridValues& values)> cameraGridDialog = askCameraGrid;
    std::function<bool(LevelMeterThresholds& values)> levelMeterDialog = askLevelMeterThresholds;
};

class PreviewEditComponent : public Window::WindowClientRenderTarget,
                             public Edit::EditInstance,
                             public Event::EventInstance,
                             public Render::MoviePlayerInstance {
public:
    static constexpr const char* kSingletonName = "Component::PreviewEditComponent";
    static constexpr const char* kSection = "Window.preview";

    // Counts for tests and benches.
    struct Statistics {
        uint64_t videoRequests = 0;
        uint64_t audioRequests = 0;
        std::atomic<uint64_t> framesRendered{0};
        std::atomic<int32_t> lastRenderedFrame{-1};
        uint64_t framesShown = 0;
    };

    // In the section's built-in place. Throws the style reader's error for a missing or malformed
    // "PlayerControlHeight" or "LevelMeterWidth".
    explicit PreviewEditComponent(const Window::DockBuiltin& builtin);
    ~PreviewEditComponent() override;

    // The live instance, or null.
    static PreviewEditComponent* Get();
    // The option dialogs; tests script them.
    static inline PreviewPrompts prompts;

    // Asks for the picture and the levels of one frame of the current scene; nothing while hidden or
    // while the current scene plays in this window.
    void requestFrame(int32_t frame);
    // The menu's meter switch: "VisibleLevelMeter" becomes the opposite of what is shown.
    void setVisibleLevelMeter();
    // The two copy items: the cursor frame to the clipboard, 32-bit with `alpha`.
    void copyFrame(bool alpha);
    // The option dialogs.
    void showGridDialog();
    void showCameraGridDialog();
    void showLevelMeterDialog();
    // The play shortcut: the scene preview's playback when it is shown and "ShortcutScenePlaybackPriority"
    // is 1, else this window's (nothing while it is hidden). Stops a running playback, else starts one.
    static void togglePlayShortcut();

    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procContextMenu(int32_t x, int32_t y) override;
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override;
    void procDragLeave() override;
    void procPaint() override;
    void procMove() override;
    void setVisible(bool show) override;
    void recreateClient() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void show() { setVisible(true); }

    bool meterShown() const;
    PreviewControl& previewControl() { return *preview; }
    LevelMeterControl& levelMeter() { return *meter; }
    PlayerNavigateControl& playerBar() { return *bar; }
    const Statistics& statistics() const { return statistics_; }

    // "Window.preview".
    int32_t displayZoom = 0;
    int32_t shortcutScenePlaybackPriority = 1;
    int32_t playerControlHeight = 0;
    int32_t levelMeterWidth = 0;

    Window::ControlContainer area;
    std::unique_ptr<PreviewControl> preview;
    std::unique_ptr<LevelMeterControl> meter;
    std::unique_ptr<PlayerNavigateControl> bar;

private:
    void layoutChildren();
    void repaintMeter();
    void resetMeter();
    void onFrameRendered(int32_t type, int32_t frame);
    void onAudioRendered(int32_t type, int32_t frame);
    void videoCallback(int32_t frame, Media::RenderBuffer& buffer, Anchor::AnchorList* anchors);
    void audioCallback(int32_t frame, Media::AudioBuffer& buffer);
    bool playsHere() const;
    int32_t cursorFrame() const;
    Render::MoviePlayer* player() const { return moviePlayer(); }

    // The frame image, the anchor hand-over and the level record the render threads fill.
    Media::ReadbackImage frameImage_{Media::PixelFormat::B8G8R8A8_UNORM};
    AnchorHandOver handOver_;
    std::mutex levelLock_;
    Render::MoviePlayer::LevelMeterValue levelValue_;
    // The scene of the request in flight, for the grid the video callback adds.
    std::atomic<int32_t> requestedScene_{0};
    Statistics statistics_;

    System::Config::ParameterSet settings_{"Window.preview"};
    System::Config::Int displayZoomParameter_{settings_, "DisplayZoom", &displayZoom, 0};
    System::Config::Int priorityParameter_{settings_, "ShortcutScenePlaybackPriority",
                                           &shortcutScenePlaybackPriority, 1};
    std::unique_ptr<System::Config::Binding> binding_;
};

} // namespace Component
