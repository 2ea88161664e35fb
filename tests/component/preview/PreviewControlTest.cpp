// The video area on the main window (SDL's offscreen driver): the picture at 100 % byte for byte, the
// fitted picture against a CPU bilinear reference, the fill around it, scroll mode and resizing, the
// zoom step from fit, and anchors only with single frames.

#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/window/MainWindowKit.h"

#include "component/preview/PreviewControl.h"
#include "media/gpu/ReadbackImage.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using Component::PreviewControl;
using PreviewKit::patternAt;

// B, G, R, A bytes, as the read-back writes Cairo's order.
void fillImage(Media::ImageBuffer& image, uint32_t width, uint32_t height) {
    image.format = Media::PixelFormat::B8G8R8A8_UNORM;
    image.allocMemory(width, height);
    PreviewKit::fillPattern(image.pixels.data(), width, height, image.pitch);
}

class PreviewControlTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    void TearDown() override {
        preview_.reset();
        readback_.reset();
        container_.reset();
        MainWindowKit::TearDown();
    }

    PreviewControl& make(int32_t width, int32_t height) {
        preview_.emplace(*container_, 0, 0, width, height, &zoom_);
        container_->updateLayout();
        return *preview_;
    }
    void show(uint32_t width, uint32_t height) {
        readback_.emplace(Media::PixelFormat::B8G8R8A8_UNORM);
        fillImage(readback_->image, width, height);
        preview_->setImage(*readback_, handOver_);
    }
    uint32_t outside() {
        const Media::Color::RGBBytes c = Media::Color::toBytes(
            preview_->brushList->solid(Resource::ColorBrushList::OutsideDisplay).getColor());
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }

    Window::Rect area_{0, 0, 800, 500};
    std::optional<Window::ControlContainer> container_;
    std::optional<PreviewControl> preview_;
    std::optional<Media::ReadbackImage> readback_;
    Component::AnchorHandOver handOver_;
    int32_t zoom_ = 100;
};

TEST_F(PreviewControlTest, AtOneHundredPercentTheWindowHoldsTheBytes) {
    make(800, 500);
    show(320, 180);
    EXPECT_FALSE(preview_->isScrollMode());
    for (uint32_t y = 0; y < 180; y += 7)
        for (uint32_t x = 0; x < 320; x += 5)
            ASSERT_EQ(shownPixel(240 + x, 160 + y), patternAt(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{10, 10}, {239, 200}, {560, 200}, {400, 159}, {400, 340}})
        EXPECT_EQ(shownPixel(x, y), outside()) << x << "," << y;
}

TEST_F(PreviewControlTest, FittedPictureMatchesABilinearReference) {
    zoom_ = 0;
    make(320, 180);
    show(640, 360);
    // Halving samples between the four source pixels of each target pixel: their mean.
    EXPECT_LE(PreviewKit::worstHalvingError([&](uint32_t x, uint32_t y) { return shownPixel(x, y); },
                                            patternAt, 320, 180),
              2);
}

TEST_F(PreviewControlTest, ScrollModeResizeAndZoomSteps) {
    // 2 px wider than the area at 100 %: the bars appear and the view is centred horizontally.
    make(400, 300);
    show(402, 200);
    EXPECT_TRUE(preview_->isScrollMode());
    EXPECT_EQ(preview_->horizontalBar.maximum, 402);
    Component::PicturePlacement placed = preview_->getVideoRect();
    EXPECT_FLOAT_EQ(placed.top, 50); // the vertical axis fits and stays centred

    // At 200 % scrolled, a resize keeps the frame point at the centre.
    zoom_ = 200;
    show(640, 360);
    preview_->setScrollPosition(300, 100);
    const auto centre = [&](const Control::ScrollBarControl& bar) {
        return (bar.firstVisible + bar.lastVisible + 1) / 2.0 / (bar.maximum + 1);
    };
    const double cx = centre(preview_->horizontalBar), cy = centre(preview_->verticalBar);
    preview_->w = 500;
    preview_->h = 380;
    container_->updateLayout();
    EXPECT_NEAR(centre(preview_->horizontalBar), cx, 1.0 / 640);
    EXPECT_NEAR(centre(preview_->verticalBar), cy, 1.0 / 360);

    // In fit mode the step starts from the fit zoom.
    preview_.reset();
    zoom_ = 0;
    make(960, 540);
    show(1920, 1080);
    EXPECT_EQ(preview_->getFitZoom(), 50);
    preview_->stepZoom(1);
    EXPECT_EQ(zoom_, 75);
    zoom_ = 0;
    preview_->stepZoom(-1);
    EXPECT_EQ(zoom_, 30);
}

TEST_F(PreviewControlTest, APlaybackFrameEmptiesTheAnchors) {
    make(800, 500);
    {
        std::lock_guard lock(handOver_.lock);
        handOver_.list.addMarker(nullptr, Anchor::Vector4{0, 0, 0, 1});
        handOver_.newList = true;
    }
    show(320, 180);
    EXPECT_EQ(preview_->video.getAnchorList().size(), 1u);
    EXPECT_FALSE(handOver_.newList);
    EXPECT_TRUE(handOver_.list.empty());
    preview_->setImage(*readback_);
    EXPECT_TRUE(preview_->video.getAnchorList().empty());
    // The next single frame without a new list keeps none; one with a list brings it.
    {
        std::lock_guard lock(handOver_.lock);
        handOver_.list.addMarker(nullptr, Anchor::Vector4{0.5f, 0, 0, 1});
        handOver_.newList = true;
    }
    preview_->setImage(*readback_, handOver_);
    EXPECT_EQ(preview_->video.getAnchorList().size(), 1u);
}

} // namespace
