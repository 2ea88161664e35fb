// The histogram window fed by the edit preview (SDL's offscreen driver), on frames rendered by the real
// video render worker and read back as the preview reads them: the rows' bars and values, a hidden
// window, frames arriving faster than they are counted; and the counting on frames made by hand.

#include "tests/component/preview/PreviewWindowKit.h"
#include "tests/core/TaskGate.h"

#include "component/tool/HistogramComponent.h"

#include <cairo.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Component::HistogramComponent;
using Component::HistogramCounts;
using Component::HistogramRow;
using Media::PixelFormat::B8G8R8A8_UNORM;
using Media::PixelFormat::R8G8B8A8_UNORM;

// The top quarter of the scene white, the rest black.
class QuarterInput : public Effect::EffectBase {
public:
    QuarterInput() : EffectBase("試験四分", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<QuarterInput>(); }
    // Builds the picture on the first call and hands out the same buffer afterwards, so every
    // render of this effect sees identical pixels.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        if (!image) {
            const int32_t w = PreviewKit::kSceneWidth, h = PreviewKit::kSceneHeight;
            std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
            // The buffer starts as zeros, so only alpha has to be raised to turn the black part
            // opaque.
            for (size_t i = 0; i < pixels.size(); i += 4)
                pixels[i + 3] = 255;
            // Sets all four bytes of the first h / 4 rows, giving opaque white. The division is
            // whole, so the white share is exactly 25% only when the scene height is a multiple of
            // 4.
            std::memset(pixels.data(), 255, static_cast<size_t>(w) * (h / 4) * 4);
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(87, pixels.data(), w, h);
        }
        return image;
    }
    std::shared_ptr<Media::ResourceBuffer> image;
};

class HistogramWindowTest : public PreviewKit::PreviewWindowTest {
protected:
    void SetUp() override {
        PreviewWindowTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before the window is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        histogram_ = HistogramComponent::Get();
        ASSERT_NE(histogram_, nullptr);
        EXPECT_TRUE(histogram_->isHidden());
        histogram_->setVisible(true);
        service().updateWindowLayout();
        pumpAll();
    }
    HistogramComponent& histogram() { return *histogram_; }

    // Renders the cursor frame through the preview and waits until the histogram has shown it.
    void renderAndCount() {
        // Both counters are read before the frame is requested. Read afterwards, a fast frame
        // could already be included and the waits below would never see an increase.
        const uint64_t shown = window().statistics().framesShown;
        const uint64_t analysed = histogram().analyses();
        window().requestFrame(0);
        ASSERT_TRUE(waitShown(shown));
        // A hidden window counts nothing, so waiting for another analysis would run into the
        // timeout.
        if (histogram().isHidden())
            return;
        ASSERT_TRUE(pumpUntil([&] { return histogram().analyses() > analysed; }));
        settle();
    }
    // Must match the window's text byte for byte. Each number is padded to five characters, so
    // 50.2 gets a leading space and 100.0 fills the field.
    static std::string text(double min, double max, double mean, double median) {
        char out[128];
        std::snprintf(out, sizeof(out), "最小: %5.1f\n最大: %5.1f\n平均: %5.1f\n中央: %5.1f", min, max, mean,
                      median);
        return out;
    }
    // The height of the bar in column `bin` of a row's image.
    static int32_t barHeight(HistogramRow& row, int32_t bin) {
        // Held for the whole walk, so that code taking the same lock cannot change the image
        // between two pixels.
        std::lock_guard guard(row.lock);
        int32_t height = 0;
        // Climbs from the bottom row and stops at the first fully transparent pixel. An empty
        // column gives 0 and a filled one kSide, which the tests expect to be 256.
        for (int32_t y = HistogramRow::kSide - 1; y >= 0; --y) {
            const uint8_t* p = row.image.pixels.data() + static_cast<size_t>(y) * row.image.pitch + bin * 4;
            if (p[3] == 0)
                break;
            ++height;
        }
        return height;
    }
    void savePng(const std::string& name) {
        cairo_surface_t* window = histogram().target->surface();
        cairo_surface_flush(window);
        const Window::Rect& r = histogram().clientRect;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
        cairo_t* cr = cairo_create(image);
        // Shifts the window by its client corner, so that the client area lands at 0, 0 of the new
        // image and the rest falls outside it.
        cairo_set_source_surface(cr, window, -r.x, -r.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "histogram";
        std::filesystem::create_directories(folder);
        // A failed write is recorded without leaving the function, so the image below is still
        // destroyed.
        EXPECT_EQ(cairo_surface_write_to_png(image, (folder / (name + ".png")).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(image);
    }

    // Set in SetUp and not deleted here; it stays null when the base set-up was skipped or failed.
    HistogramComponent* histogram_ = nullptr;
};

// Every pixel has the value 128, so one column holds the whole frame and its neighbour stays
// empty. 128 / 255 is 0.50196, shown as 50.2 for all four values.
TEST_F(HistogramWindowTest, AGreyFrameFillsColumn128AndEveryValueIs50) {
    scene().background = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    renderAndCount();
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        HistogramRow& row = histogram().graphs[i]->row;
        EXPECT_EQ(barHeight(row, 128), 256);
        EXPECT_EQ(barHeight(row, 127), 0);
        EXPECT_EQ(histogram().texts[i]->text, text(50.2, 50.2, 50.2, 50.2));
        EXPECT_NE(histogram().graphs[i]->bitmap, nullptr);
    }
    // The bar colours: luminance white, the channels raised to 0x60.
    const auto colour = [&](int32_t i) {
        HistogramRow& row = histogram().graphs[i]->row;
        // Samples the bottom row of column 128, which is inside the bar whatever its height. The
        // bytes lie as blue, green, red, hence the reversed order in the returned array.
        const uint8_t* p = row.image.pixels.data() + 255 * row.image.pitch + 128 * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(colour(0), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(colour(1), (std::array<int, 3>{255, 96, 96}));
    EXPECT_EQ(colour(3), (std::array<int, 3>{96, 96, 255}));
    savePng("grey");
}

TEST_F(HistogramWindowTest, AQuarterWhiteFrameAndAHiddenWindowKeepingItsHistograms) {
    std::shared_ptr<Edit::Object> object = scene().createEmptyObject(0, 0, 99);
    object->effects.push_back(std::make_shared<QuarterInput>());
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    scene().updateLayerObjectList();
    renderAndCount();
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Three quarters of the pixels are 0 and one quarter 255: the mean is 0.25 * 100 = 25, and
        // the median is 0 because column 0 alone already passes half.
        EXPECT_EQ(histogram().texts[i]->text, text(0.0, 100.0, 25.0, 0.0));
        // Both bars reach full height although column 0 holds three times as many pixels as column
        // 255, so a height must not be read as a share of the frame.
        EXPECT_EQ(barHeight(histogram().graphs[i]->row, 0), 256);
        EXPECT_EQ(barHeight(histogram().graphs[i]->row, 255), 256);
    }
    savePng("quarter");

    // Hidden, the window counts nothing and keeps what it showed.
    histogram().setVisible(false);
    const uint64_t analysed = histogram().analyses();
    // Red makes a wrongly counted frame visible: row 1 would change to 100 in all four values.
    scene().background = {1.0f, 0.0f, 0.0f, 1.0f};
    object->effects.clear();
    scene().updateLayerObjectList();
    renderAndCount();
    // With the window hidden, renderAndCount returns as soon as the preview has shown the frame;
    // settling gives a stray count time to arrive before the check.
    settle();
    EXPECT_EQ(histogram().analyses(), analysed);
    EXPECT_EQ(histogram().texts[1]->text, text(0.0, 100.0, 25.0, 0.0));
    histogram().setVisible(true);
    // Showing the window does not count anything by itself. The old values stay until the next
    // frame arrives.
    EXPECT_EQ(histogram().texts[1]->text, text(0.0, 100.0, 25.0, 0.0));
    renderAndCount();
    EXPECT_EQ(histogram().texts[1]->text, text(100.0, 100.0, 100.0, 100.0));
}

TEST_F(HistogramWindowTest, TenFramesAtOnceAreCountedAtMostTwiceAndTheLastShows) {
    Media::ReadbackImage frame;
    frame.image.format = R8G8B8A8_UNORM;
    frame.image.allocMemory(4, 2, 64);
    ::Test::Gate gate;
    // Keeps the worker busy so that the ten frames pile up behind this task.
    events().worker.postTask(9999, gate.task());
    // The task must be running before the first frame is sent, or the worker could count some
    // frames one by one and exceed the limit of two.
    ASSERT_TRUE(gate.waitEnteredFor(std::chrono::seconds(5)));
    const uint64_t analysed = histogram().analyses();
    for (int n = 1; n <= 10; ++n) {
        // Fills every byte, padding included, so all channels of frame n have the value n * 20.
        std::memset(frame.image.pixels.data(), n * 20, frame.image.pixels.size());
        histogram().updateFrame(frame);
    }
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return histogram().analyses() > analysed; }));
    // The wait above ends at the first new analysis. Flushing the worker and then pumping the
    // events lets a second one finish and reach the window before the checks.
    events().worker.flush();
    pumpAll();
    EXPECT_LE(histogram().analyses() - analysed, 2u);
    // The tenth frame holds 10 * 20 = 200, which is 78.4 as a percentage. Any earlier frame would
    // show a smaller number.
    const double last = 200 * 100.0 / 255.0;
    EXPECT_EQ(histogram().texts[2]->text, text(last, last, last, last));
}

// Counting on frames made by hand: padding, both byte orders, odd sizes; other formats and empty
// frames count nothing.
TEST(HistogramCountTest, CountsEveryPixelOnceWhateverThePitchAndByteOrder) {
    struct Case {
        uint32_t format, width, height, pitch;
    };
    // The rows are tight in the first case (4 bytes for one pixel) and padded in the second (12 of
    // 64 bytes used) and fourth (28 of 32). The third passes pitch 0, so the loops below rely on
    // the pitch the buffer reports.
    for (const Case c : {Case{R8G8B8A8_UNORM, 1, 1, 4}, Case{B8G8R8A8_UNORM, 3, 2, 64},
                         Case{R8G8B8A8_UNORM, 16384, 1, 0}, Case{B8G8R8A8_UNORM, 7, 5, 32}}) {
        SCOPED_TRACE(c.width);
        Media::ImageBuffer frame(c.format, c.width, c.height, c.pitch);
        std::memset(frame.pixels.data(), 0xEE, frame.pixels.size()); // padding that must not count
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                uint8_t* p = frame.pixels.data() + y * frame.pitch + x * 4;
                const uint8_t red = 10, green = 20, blue = 30;
                // Red and blue swap places between the two formats while green stays at byte 1.
                // The three distinct values reveal a mix-up of channels.
                p[c.format == R8G8B8A8_UNORM ? 0 : 2] = red, p[1] = green,
                                                   p[c.format == R8G8B8A8_UNORM ? 2 : 0] = blue;
                p[3] = 255;
            }
        HistogramCounts counts;
        ASSERT_TRUE(Component::countHistogram(frame, counts));
        const uint32_t all = c.width * c.height;
        EXPECT_EQ(counts.pixels, all);
        EXPECT_EQ(counts.bins[1][10], all);
        EXPECT_EQ(counts.bins[2][20], all);
        EXPECT_EQ(counts.bins[3][30], all);
        // 0.299 * 10 + 0.587 * 20 + 0.114 * 30 = 18.15
        EXPECT_EQ(counts.bins[0][18], all);
    }
    HistogramCounts counts;
    // A marker: a refused frame has to leave the caller's counts as they were, which the last
    // check confirms.
    counts.bins[0][5] = 7;
    Media::ImageBuffer other(Media::PixelFormat::R16G16B16A16_UNORM, 2, 2);
    EXPECT_FALSE(Component::countHistogram(other, counts));
    // Zero width with a height and pitch that are not zero, so the frame is empty in one dimension
    // only.
    Media::ImageBuffer empty(R8G8B8A8_UNORM, 0, 4, 32);
    EXPECT_FALSE(Component::countHistogram(empty, counts));
    EXPECT_EQ(counts.bins[0][5], 7u);
}

// A 4096 x 2160 frame of white: the sum passes 32 bits, the mean stays 100.
TEST(HistogramCountTest, LargeFramesKeepExactValues) {
    std::array<uint32_t, 256> bins{};
    const uint64_t pixels = 4096ull * 2160ull;
    // 8,847,360 pixels fit the 32-bit bin, but multiplied by 255 they give 2,256,076,800, more
    // than a signed 32-bit sum can hold.
    bins[255] = static_cast<uint32_t>(pixels);
    const Component::HistogramValues values = Component::histogramValues(bins, pixels);
    EXPECT_FLOAT_EQ(values.mean, 100.0f);
    EXPECT_FLOAT_EQ(values.median, 100.0f);
    // Half the pixels at 0 and half at 255: the median is the first bin reaching half.
    bins = {};
    bins[0] = bins[255] = 1000;
    EXPECT_FLOAT_EQ(Component::histogramValues(bins, 2000).median, 0.0f);
    // (1000 * 0 + 1000 * 255) / 2000 is 127.5, half of 255.
    EXPECT_FLOAT_EQ(Component::histogramValues(bins, 2000).mean, 50.0f);
}

} // namespace
