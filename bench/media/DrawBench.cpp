// Drawing a full-window interface scene into a 1920 x 1080 window surface: a background, a gradient
// header, twelve panels in their own draw sections (gradient title bar, outline, grid lines) and 200
// short texts, Latin and Japanese. The baseline, timed in the same iterations, is one cairo_paint of
// the whole surface. Reported: the scene's time in milliseconds, medians of both, and "ratio", the
// scene's median over the baseline's.
//
// BM_UiScene lays every text out as it draws it (drawText); BM_UiSceneCachedLayouts draws layouts
// made once, as a control that keeps its layouts would.

#include "Median.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/RenderTarget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using DrawSection = Media::RenderTarget::DrawSection;

// The layout arithmetic in Scene::draw builds on these sizes, and texts_ holds kTexts entries,
// which bounds the text loop there.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTexts = 200;
constexpr int kColumns = 4;
constexpr int kRows = 3;

using Bench::median;

// Makes a different string for each index by cycling through six words, so Latin and Japanese
// alternate: label(7) takes kWords[1] and gives "レイヤー 7  00:07:12.34". The last digit is i % 10,
// so the time part keeps its length. i must not be negative, as it indexes kWords.
std::string label(int i) {
    static const char* const kWords[] = {"Layer", "レイヤー", "Scene", "テキスト", "Audio", "図形"};
    return std::string(kWords[i % 6]) + " " + std::to_string(i) + "  00:0" + std::to_string(i % 10) +
           ":12.34";
}

// Holds everything the scene needs between frames, so draw() creates no brushes, formats or
// strokes while it is timed. layouts_ is either empty or parallel to texts_, and draw() takes its
// emptiness as the choice between the two ways of drawing text.
class Scene {
public:
    explicit Scene(bool cachedLayouts)
        : format_("Noto Sans CJK JP", Media::kFontWeightNormal, Media::FontStyle::Normal,
                  Media::kFontStretchNormal, 12.0f, "ja") {
        window_.createRoot(kWidth, kHeight);
        // Both settings come before the loop, so the cached layouts are created from the finished
        // format.
        format_.setWordWrapping(Media::WordWrapping::NoWrap);
        format_.setParagraphAlignment(Media::ParagraphAlignment::Center);
        for (int i = 0; i < kTexts; ++i) {
            texts_.push_back(label(i));
            if (cachedLayouts)
                layouts_.push_back(
                    window_.direct2DService()->createTextLayout(texts_.back(), format_, 200, 18));
        }
        dotted_ = std::make_unique<Media::StrokeStyle>(
            Media::StrokeStyleProperties{.dashStyle = Media::DashStyle::Custom}, std::vector<float>{3, 3});
    }

    // Paints from back to front: background, header, then each panel with its grid under its
    // texts. The sections end by scope, so the outer one closes as the function returns and its
    // cost falls inside the caller's timing.
    void draw() {
        DrawSection whole(window_, 0, 0, kWidth, kHeight, true);
        window_.fillArea(background_);
        window_.fillGradientRectangle(0, 0, kWidth, 32, header_);
        // Integer division gives panels of 480 x 349; three rows end at 32 + 3 * 349 = 1079,
        // leaving one pixel row of background at the bottom.
        int panelWidth = kWidth / kColumns, panelHeight = (kHeight - 32) / kRows;
        // Runs on across panels rather than restarting: eleven panels take 17 texts each, 187 in
        // all, and the twelfth takes the remaining 13.
        int text = 0;
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                int left = column * panelWidth, top = 32 + row * panelHeight;
                // Inset by two pixels on each side, which leaves a four-pixel gap between
                // neighbours. Drawing below uses coordinates relative to this section, and the
                // section must end before the next panel opens its own.
                DrawSection panel(window_, left + 2, top + 2, left + panelWidth - 2, top + panelHeight - 2,
                                  true);
                int width = window_.areaWidth, height = window_.areaHeight;
                window_.fillArea(panelBrush_);
                window_.fillGradientRectangle(0, 0, width, 22, title_);
                window_.drawRectangle(0, 0, width, height, outline_, 1);
                for (int x = 40; x < width; x += 40)
                    window_.drawLine(x, 22, x, height - 1, grid_, 1, dotted_.get());
                for (int y = 44; y < height; y += 22)
                    window_.drawLine(0, y, width - 1, y, grid_, 1);
                // Seventeen texts per panel, the last panels get what is left.
                for (int line = 0; line < kTexts / (kRows * kColumns) + 1 && text < kTexts; ++line, ++text) {
                    int x = 8 + (line % 2) * (width / 2), y = 26 + (line / 2) * 22;
                    if (layouts_.empty())
                        window_.drawText(texts_[text], format_, x, y, 200, 18, textBrush_);
                    else
                        window_.drawTextLayout(x, y, *layouts_[text], textBrush_);
                }
            }
    }

    // Uses the same colour as background_, so it matches the scene's first fill without the
    // brushes and sections.
    void paintBaseline() {
        window_.beginDraw();
        cairo_set_source_rgb(window_.target->context(), 0.1, 0.1, 0.12);
        cairo_paint(window_.target->context());
        window_.endDraw();
    }

private:
    // Declared first and so destroyed last, after the layouts and the stroke style made for
    // drawing into it.
    Media::RenderTarget window_;
    Media::TextFormat format_;
    std::vector<std::string> texts_;
    std::vector<std::unique_ptr<Media::TextLayout>> layouts_;
    std::unique_ptr<Media::StrokeStyle> dotted_;
    Media::SolidColorBrush background_{{0.1f, 0.1f, 0.12f, 1.0f}};
    Media::SolidColorBrush panelBrush_{{0.16f, 0.16f, 0.19f, 1.0f}};
    Media::SolidColorBrush outline_{{0.35f, 0.35f, 0.4f, 1.0f}};
    Media::SolidColorBrush grid_{{0.25f, 0.25f, 0.3f, 0.8f}};
    Media::SolidColorBrush textBrush_{{0.92f, 0.92f, 0.92f, 1.0f}};
    Media::LinearGradientBrush header_{{{0.0f, {0.2f, 0.3f, 0.5f, 1.0f}}, {1.0f, {0.1f, 0.12f, 0.2f, 1.0f}}}};
    // The second stop's alpha of 0.9 lets the panel fill show through, so the title bar needs
    // blending and must be drawn after that fill.
    Media::LinearGradientBrush title_{{{0.0f, {0.3f, 0.3f, 0.36f, 1.0f}}, {1.0f, {0.2f, 0.2f, 0.24f, 0.9f}}}};
};

void runScene(benchmark::State& state, bool cachedLayouts) {
    // Must precede the scene, so that the service is held while the scene is built and until after
    // it is destroyed.
    System::Singleton<Media::Direct2DService>::Holder service;
    Scene scene(cachedLayouts);
    scene.draw(); // fonts loaded and glyphs cached before timing
    std::vector<double> sceneMs;
    std::vector<double> baselineMs;
    for (auto _ : state) {
        auto start = Clock::now();
        scene.draw();
        // One reading ends the scene's time and starts the baseline's, so nothing between the two
        // goes uncounted.
        auto drawn = Clock::now();
        scene.paintBaseline();
        auto painted = Clock::now();
        std::chrono::duration<double> seconds = drawn - start;
        // Manual timing needs this in each iteration. Only the scene's seconds are passed, so the
        // two-second minimum counts scene time and not the baseline.
        state.SetIterationTime(seconds.count());
        sceneMs.push_back(seconds.count() * 1e3);
        baselineMs.push_back(std::chrono::duration<double, std::milli>(painted - drawn).count());
    }
    double sceneMedian = median(sceneMs), baselineMedian = median(baselineMs);
    state.counters["scene_median_ms"] = sceneMedian;
    state.counters["baseline_median_ms"] = baselineMedian;
    // A baseline median of zero reports a ratio of 0 instead of dividing by it.
    state.counters["ratio"] = baselineMedian > 0 ? sceneMedian / baselineMedian : 0;
}

void BM_UiScene(benchmark::State& state) {
    runScene(state, false);
}
BENCHMARK(BM_UiScene)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UiSceneCachedLayouts(benchmark::State& state) {
    runScene(state, true);
}
BENCHMARK(BM_UiSceneCachedLayouts)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
