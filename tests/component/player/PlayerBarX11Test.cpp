// The playback bar and a preview area in a tool window on a real X server (a private Xvfb, see
// tests/x11-run), over the real workers, player and audio output on SDL's disk driver, with XTest
// input: play shows a square moving across and moves the seek bar's thumb, pause keeps the frame last
// shown, stop goes back to where playback started, and a volume drag scales what the device plays.
// The window is saved as PNGs in the test temp folder for a person to look at.

#include "tests/component/EditStackKit.h"
#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/render/AudioWorkerKit.h"
#include "tests/window/MainWindowX11Kit.h"

#include "component/ComponentWiring.h"
#include "component/player/PlayerNavigateControl.h"
#include "component/preview/PreviewControl.h"
#include "media/audio/XAudio2Service.h"
#include "render/RenderService.h"
#include "window/WindowMouseService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr int32_t kLastFrame = 299;
constexpr int32_t kSquare = 20;
constexpr int32_t kBarHeight = 32;

// Left edge of the square in frame f, in scene pixels.
int32_t squareX(int32_t frame) {
    return 10 + frame;
}

// A black picture of the scene's size with a white square that moves 1 px to the right each frame.
class MovingSquare : public Effect::EffectBase {
public:
    MovingSquare() : EffectBase("試験移動", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<MovingSquare>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override {
        std::lock_guard guard(lock_);
        std::shared_ptr<Media::ResourceBuffer>& image = images_[target.frame];
        if (image == nullptr) {
            std::vector<uint8_t> pixels(kWidth * kHeight * 4, 0);
            for (int32_t y = 80; y < 80 + kSquare; ++y)
                for (int32_t x = squareX(target.frame); x < squareX(target.frame) + kSquare && x < kWidth;
                     ++x)
                    std::fill_n(&pixels[(static_cast<size_t>(y) * kWidth + x) * 4], 4, uint8_t{255});
            for (size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = 255;
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(28, pixels.data(), kWidth, kHeight);
        }
        return image;
    }

private:
    std::mutex lock_;
    std::map<int32_t, std::shared_ptr<Media::ResourceBuffer>> images_;
};

// A tool window holding what the preview window holds for playback: the area, the bar under it, and
// the frames of the player handed to the area as they are shown.
class PlayerTool : public Window::WindowClientRenderTarget, public Event::EventInstance {
public:
    explicit PlayerTool(Window::WindowHandle* host)
        : WindowClientRenderTarget(host), container(host, 100, &clientRect, &clientRect),
          preview(container, 0, 0, 0, -kBarHeight, &zoom), bar(container, preview, -kBarHeight, kBarHeight) {
        clientRect = {0, 0, 640, 360 + kBarHeight};
        bar.window = this;
        container.updateLayout();
        addListener(Event::EventService::Get()->previewFrame, [this](int type, int) {
            Render::MoviePlayer& player = Render::RenderService::Get()->player();
            if (type != 3 || !player.isPlaying())
                return;
            if (Media::ReadbackImage* image = player.getFrontImage())
                preview.setImage(*image);
            bar.updatePosition();
        });
    }
    void procPaint() override {
        preview.procPaint();
        bar.procPaint();
    }
    void procMove() override { container.updateLayout(); }
    void recreateClient() override {}

    int32_t zoom = 200;
    Window::ControlContainer container;
    Component::PreviewControl preview;
    Component::PlayerNavigateControl bar;
};

class PlayerBarOnX11 : public Test::MainWindowX11Kit {
protected:
    void SetUp() override {
        // The device writes what it plays to a file; each process (ctest) has its own.
        disk_ =
            std::filesystem::path(::testing::TempDir()) / ("player-bar-" + std::to_string(getpid()) + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", disk_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "10", 1);
        MainWindowX11Kit::SetUp();
    }
    void windowMade() override {
        stack_.emplace();
        output_.emplace();
        render_.emplace();
        player().setVolume(100);
        player().setBufferTime(500);
        scene = Edit::EditService::Get()->getProject().findScene(0);
        scene->videoWidth = kWidth;
        scene->videoHeight = kHeight;
        scene->videoRate = 30;
        scene->videoScale = 1;
        scene->audioRate = 48000;
        scene->background = {0, 0, 0, 1};
        std::shared_ptr<Edit::Object> picture = scene->createEmptyObject(0, 0, kLastFrame);
        picture->effects.push_back(std::make_shared<MovingSquare>());
        picture->effects.push_back(make(Effect::VideoOutput::kName));
        std::shared_ptr<Edit::Object> sound = scene->createEmptyObject(1, 0, kLastFrame);
        auto tone = std::make_shared<AudioKit::ToneInput>();
        tone->tone.amplitude = 0.5;
        sound->effects.push_back(tone);
        sound->effects.push_back(make(Effect::AudioOutput::kName));
        scene->updateLayerObjectList();
        tool_.emplace(&hwnd());
        tool_->procPaint();
    }
    void windowGoing() override {
        if (render_)
            player().stop(false);
        tool_.reset();
        scene.reset();
        render_.reset();
        output_.reset();
        stack_.reset();
    }
    void TearDown() override {
        MainWindowX11Kit::TearDown();
        std::error_code ignored;
        std::filesystem::remove(disk_, ignored);
    }

    static std::shared_ptr<Effect::EffectBase> make(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    Render::MoviePlayer& player() { return Render::RenderService::Get()->player(); }
    Component::PlayerNavigateControl& bar() { return tool_->bar; }

    // A press and release in the middle of a control.
    // Waits for the press and the release to reach the controls: a loaded machine delivers them late.
    void clickOn(const Window::WindowControl& control) {
        pointAt(control, 0, 0);
        Window::WindowMouseService& router = *Window::WindowMouseService::Get();
        X::button(true);
        ASSERT_TRUE(pumpUntil([&] { return router.pressedTarget != nullptr; }));
        X::button(false);
        ASSERT_TRUE(pumpUntil([&] { return router.pressedTarget == nullptr; }));
    }
    void pointAt(const Window::WindowControl& control, int32_t dx, int32_t dy) {
        const Platform::WindowPoint origin = hwnd().native().position();
        X::moveTo(origin.x + control.fullRect.x + control.fullRect.width / 2 + dx,
                  origin.y + control.fullRect.y + control.fullRect.height / 2 + dy);
        EXPECT_TRUE(settle());
    }
    // The left edge of the white square in the shown picture (window pixels), or -1.
    int32_t shownSquare() {
        const Component::PicturePlacement placed = tool_->preview.getVideoRect();
        const int32_t row =
            tool_->preview.video.fullRect.y +
            static_cast<int32_t>(placed.top + (80 + kSquare / 2) * (placed.bottom - placed.top) / kHeight);
        for (int32_t x = tool_->preview.video.fullRect.x; x < tool_->preview.video.fullRect.x + 640; ++x)
            if ((shownPixel(x, row) & 0xFF) > 0x80)
                return x;
        return -1;
    }
    // The square's left edge (window pixels) for frame f.
    int32_t expectedSquare(int32_t frame) {
        const Component::PicturePlacement placed = tool_->preview.getVideoRect();
        return tool_->preview.video.fullRect.x +
               static_cast<int32_t>(
                   std::lround(placed.left + squareX(frame) * (placed.right - placed.left) / kWidth));
    }
    void saveWindow(const std::string& name) {
        PreviewKit::saveShown(name, tool_->clientRect.width, tool_->clientRect.height,
                              [this](int32_t x, int32_t y) { return shownPixel(x, y); });
    }
    // The disk file's samples from byte `from` on: float stereo.
    std::vector<float> played(std::uintmax_t from) {
        std::ifstream file(disk_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(from));
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
    std::uintmax_t diskSize() {
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(disk_, ignored);
        return ignored ? 0 : size;
    }
    static float peak(const std::vector<float>& samples) {
        float largest = 0;
        for (float s : samples)
            if (std::isfinite(s))
                largest = std::max(largest, std::abs(s));
        return largest;
    }

    std::shared_ptr<Edit::Scene> scene;
    std::filesystem::path disk_;
    std::optional<::Test::EditStack> stack_;
    std::optional<System::Singleton<Media::XAudio2Service>::Holder> output_;
    std::optional<System::Singleton<Render::RenderService>::Holder> render_;
    std::optional<PlayerTool> tool_;
};

TEST_F(PlayerBarOnX11, PlayPauseAndStop) {
    Control::IconButtonControl& play = bar().button(Component::PlayerNavigateControl::Play);
    const int32_t before = shownSquare();
    clickOn(play);
    ASSERT_TRUE(scene->playing);

    // The square moves across and the thumb follows the playing frame (the first frames may take a
    // while on a loaded software renderer).
    ASSERT_TRUE(pumpUntil([&] { return bar().seekBar.position > 0; }));
    std::vector<int32_t> squares, thumbs;
    for (int i = 0; i < 4; ++i) {
        squares.push_back(shownSquare());
        thumbs.push_back(bar().seekBar.position);
        if (i == 1)
            saveWindow("player-bar-playing");
        // The next frame shown.
        EXPECT_TRUE(pumpUntil(
            [&] { return bar().seekBar.position > thumbs.back() && shownSquare() > squares.back(); }));
    }
    for (size_t i = 1; i < squares.size(); ++i) {
        EXPECT_GE(squares[i], squares[i - 1]) << i;
        EXPECT_GE(thumbs[i], thumbs[i - 1]) << i;
    }
    EXPECT_GT(squares.back(), squares.front());
    EXPECT_GT(thumbs.back(), thumbs.front());
    EXPECT_GT(squares.front(), before);

    // Pause: the last frame shown stays, and the edit position is its frame.
    clickOn(play);
    ASSERT_FALSE(scene->playing);
    const int32_t cursor = scene->cursorFrame;
    EXPECT_GT(cursor, 0);
    EXPECT_LT(cursor, kLastFrame);
    // A frame already on its way may still come; then the picture stays.
    EXPECT_TRUE(pumpUntil([&] { return std::abs(shownSquare() - expectedSquare(cursor)) <= 2; }));
    EXPECT_TRUE(settle());
    const int32_t paused = shownSquare();
    EXPECT_TRUE(settle());
    EXPECT_EQ(shownSquare(), paused);
    EXPECT_NEAR(paused, expectedSquare(cursor), 2);
    EXPECT_EQ(bar().seekBar.position, cursor);
    saveWindow("player-bar-paused");

    // Play on, then stop: back to where this playback started.
    clickOn(play);
    ASSERT_TRUE(scene->playing);
    EXPECT_TRUE(pumpUntil([&] { return bar().seekBar.position > cursor; }));
    clickOn(bar().button(Component::PlayerNavigateControl::Stop));
    ASSERT_FALSE(scene->playing);
    EXPECT_TRUE(settle());
    EXPECT_EQ(scene->cursorFrame, cursor);
    EXPECT_EQ(bar().seekBar.position, cursor);
}

TEST_F(PlayerBarOnX11, AVolumeDragScalesWhatTheDevicePlays) {
    // Each playback runs to the end; its part of the file is what the device played meanwhile.
    const auto playToEnd = [&] {
        const std::uintmax_t from = diskSize();
        scene->cursorFrame = kLastFrame - 59; // the last two seconds
        clickOn(bar().button(Component::PlayerNavigateControl::Play));
        EXPECT_TRUE(pumpUntil([&] { return !scene->playing; }));
        EXPECT_TRUE(settle());
        return played(from);
    };
    const std::vector<float> full = playToEnd();
    ASSERT_GT(full.size(), 48000u);
    const float loud = peak(full);
    EXPECT_NEAR(loud, 0.5f, 0.05f);

    // Down 100 px from 100 %: 50 %.
    pointAt(bar().volumeButton, 0, 0);
    X::button(true);
    EXPECT_TRUE(settle());
    X::moveBy(0, 50);
    EXPECT_TRUE(settle());
    X::moveBy(0, 50);
    EXPECT_TRUE(settle());
    X::button(false);
    EXPECT_TRUE(settle());
    EXPECT_EQ(player().getVolume(), 50);
    const std::vector<float> half = playToEnd();
    ASSERT_GT(half.size(), 48000u);
    EXPECT_NEAR(peak(half) / loud, 0.5f, 0.05f);
}

} // namespace
