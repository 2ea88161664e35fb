// The object area's drawing against the regions its coordinate rules give, with the real effects, input
// service and waveform cache: the object kinds plain and selected, a name kept at the head, the
// layer-range band, the tempo grid and the waveform of a WAV file FFmpeg wrote. Every case also writes
// the object area to <test temp dir>/timeline-draw/<case>.png for a person to look at.

#include "TimelineKit.h"

#include "core/file/IniFile.h"
#include "edit/EffectManager.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/input/MediaInputs.h"
#include "effect/input/TextInput.h"
#include "effect/item/EffectItem.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "tests/core/AllocationCount.h"

#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Component::EditComponent;

class TimelineDrawingTest : public TimelineKit::TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        if (IsSkipped())
            return;
        startMediaServices();
    }
    void TearDown() override {
        stopEditAndMediaServices();
        TimelineTest::TearDown();
    }

    // An object of the named effect, with `second` after it when given, and a one-space name so that no
    // text covers the bar.
    std::shared_ptr<Edit::Object> place(const char* effect, const char* second, int32_t layer, int32_t start,
                                        int32_t end) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        std::shared_ptr<Edit::Object> object = scope.scene->createEmptyObject(layer, start, end);
        object->effects.push_back(Effect::EffectService::Get()->findEffect(effect).createEffect());
        if (second != nullptr)
            object->effects.push_back(Effect::EffectService::Get()->findEffect(second).createEffect());
        object->name = " ";
        scope.updateLayerObject = true;
        scope.notifyObject = true;
        return object;
    }

    // The n-th colour of a comma-separated list key.
    Media::Color::RGBA listColour(const char* key, std::size_t n) {
        const std::vector<System::IniFile::VALUE> parts = settings().color.findValue(key).split(",");
        return parts.at(std::min(n, parts.size() - 1)).toRGBA();
    }
    static uint32_t packed(const Media::Color::RGBA& c) {
        const auto channel = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
        return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
    }
    // The key's gradient at the centre of column x of a bar from left to right.
    uint32_t gradientAt(const char* key, int64_t left, int64_t right, int32_t x) {
        const Media::Color::RGBA a = listColour(key, 0), b = listColour(key, 99);
        const float t = (static_cast<float>(x - left) + 0.5f) / static_cast<float>(right - left);
        return packed({a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f});
    }
    static bool within(uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
                tolerance)
                return false;
        return true;
    }

    // Pixels of the row of `layer` in [x0, x1) x [y0, y1) (object area coordinates, y from the row top)
    // that are not within `tolerance` of expected(x, y).
    int mismatches(int32_t layer, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                   const std::function<uint32_t(int32_t, int32_t)>& expected, int tolerance = 2) {
        int count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const uint32_t got = pixel(areaX(x), rowTop(layer) + y), want = expected(x, y);
                if (!within(got, want, tolerance) && ++count <= 3)
                    ADD_FAILURE() << std::hex << "layer " << std::dec << layer << " (" << x << ", " << y
                                  << "): " << std::hex << got << " for " << want;
            }
        return count;
    }
    int64_t xOf(int64_t frame) { return timeline_->frameToX(frame); }

    // The object area as it is now.
    void savePng(const std::string& name) {
        cairo_surface_t* window = timeline_->target->surface();
        cairo_surface_flush(window);
        const Window::Rect& area = timeline_->objectArea->fullRect;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, window, -area.x, -area.y);
        cairo_paint(cr);
        cairo_destroy(cr);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "timeline-draw";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(cairo_surface_write_to_png(image, (folder / (name + ".png")).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(image);
    }

};

TEST_F(TimelineDrawingTest, EveryKindFillsItsBarWithItsGradientOrItsSelectColour) {
    struct Kind {
        int32_t kind;
        const char* first;
        const char* second;
        const char* gradient;
        const char* select;
    };
    const Kind kinds[] = {
        {1, "図形", "標準描画", "ObjectVideo", "ObjectVideoSelect"},
        {2, "音声ファイル", "音声再生", "ObjectAudio", "ObjectAudioSelect"},
        {3, "動画ファイル", "映像再生", "ObjectVideo", "ObjectVideoSelect"},
        {4, "フィルタオブジェクト", "ぼかし", "ObjectVideoFilter", "ObjectVideoFilterSelect"},
        {5, "フィルタオブジェクト", "音量調整", "ObjectAudioFilter", "ObjectAudioFilterSelect"},
        {6, "フィルタオブジェクト", nullptr, "ObjectVideoFilter", "ObjectVideoFilterSelect"},
        {7, "ぼかし", nullptr, "ObjectVideoEffect", "ObjectVideoEffectSelect"},
        {8, "音量調整", nullptr, "ObjectAudioEffect", "ObjectAudioEffectSelect"},
        {9, "並行光源(カメラ制御)", nullptr, "ObjectVideoEffect", "ObjectVideoEffectSelect"},
        {10, "グループ制御", nullptr, "ObjectControl", "ObjectControlSelect"},
    };
    EditComponent& timeline = open(900, 420);
    scene().displayZoom = 50000; // 5 pixels a frame
    scene().cursorLayer = 40;
    timeline.procMove();
    int32_t layer = 0;
    for (const Kind& k : kinds) {
        std::shared_ptr<Edit::Object> plain = place(k.first, k.second, layer, 2, 21);
        ASSERT_EQ(Edit::EffectManager(*plain).getObjectType(), k.kind);
        place(k.first, k.second, layer, 30, 49)->selected = true;
        // A layer-range effect at the head reaches the rows below it: none here.
        plain->layerRange = false;
        ++layer;
    }
    timeline.refreshAll();
    // The cursor between the two bars of each row.
    scene().cursorFrame = 25;
    timeline.refreshView(true, false, false, true, -1);
    savePng("kinds");
    const int32_t S = timeline.objectArea->sectionSize, H = timeline.layerHeight;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        const int32_t row = k.kind - 1;
        const int64_t L = xOf(2), R = xOf(22);
        EXPECT_EQ(mismatches(row, static_cast<int32_t>(L), static_cast<int32_t>(R), S + 2, H,
                             [&](int32_t x, int32_t) { return gradientAt(k.gradient, L, R, x); }),
                  0);
        const uint32_t select = colour(k.select);
        EXPECT_EQ(mismatches(
                      row, static_cast<int32_t>(xOf(30)), static_cast<int32_t>(xOf(50)), S + 2, H,
                      [&](int32_t, int32_t) { return select; }, 1),
                  0);
        // Above the bars the row shows.
        for (const auto& [from, to] : {std::pair{2, 22}, {30, 50}})
            EXPECT_EQ(mismatches(
                          row, static_cast<int32_t>(xOf(from)), static_cast<int32_t>(xOf(to)), 1, S + 2,
                          [&](int32_t, int32_t) { return colour("Layer"); }, 1),
                      0);
    }
}

TEST_F(TimelineDrawingTest, ANameStartingLeftOfTheViewStaysAtTheHeadOnlyWithTheOption) {
    EditComponent& timeline = open(900, 300);
    scene().displayZoom = 50000;
    timeline.setLayerHeight(36);
    std::shared_ptr<Edit::Object> object = add(0, 0, 999);
    object->name = "Head";
    timeline.refreshAll();
    timeline.setDisplayPosition(0, 10); // the bar starts 50 pixels left of the view
    ASSERT_EQ(scene().displayFrame, 10);
    scene().cursorFrame = 60; // x 250, right of the columns looked at
    const int32_t S = timeline.objectArea->sectionSize, H = timeline.layerHeight;
    const int64_t L = xOf(0), R = xOf(1000);
    // Text pixels: far from the bar's gradient.
    const auto textColumns = [&](int32_t x0, int32_t x1) {
        int columns = 0;
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t y = S + 2; y < H; ++y)
                if (!within(pixel(areaX(x), rowTop(0) + y), gradientAt("ObjectControl", L, R, x), 24)) {
                    ++columns;
                    break;
                }
        return columns;
    };
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        timeline.settings.displayObjectNameFromHead = option;
        timeline.objectArea->procPaint();
        savePng(option != 0 ? "name-from-head" : "name-cut-at-left");
        if (option != 0) {
            EXPECT_GT(textColumns(1, 4), 0);
            EXPECT_GT(textColumns(4, 40), 4);
        } else {
            // Drawn from L + 4 = -46: a short name lies wholly left of the view.
            EXPECT_EQ(textColumns(0, 200), 0);
        }
    }
}

TEST_F(TimelineDrawingTest, ALayerRangeObjectBandsTheRowsItReachesWithTheLastOneClosed) {
    EditComponent& timeline = open(900, 300);
    scene().displayZoom = 50000;
    timeline.procMove();
    std::shared_ptr<Edit::Object> group = place("グループ制御", nullptr, 0, 10, 29);
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        group->effects.front()->getLayerRange().value = 2;
        group->layerRange = true;
        scope.scene->layers[0]->needRangeUpdate = true;
        scope.updateLayerObject = true;
    }
    add(5, 0, 99);
    timeline.refreshAll();
    savePng("layer-range");
    const int32_t H = timeline.layerHeight;
    const int32_t x1 = static_cast<int32_t>(xOf(10)), x2 = static_cast<int32_t>(xOf(30));
    const uint32_t band = colour("LayerRange", colour("Layer"));
    const uint32_t frame = colour("LayerRangeFrame");
    for (const int32_t row : {1, 2}) {
        SCOPED_TRACE(row);
        // Frame lines two pixels wide at x1 + 1 and x2 - 1 (centred on the pixel edges there).
        EXPECT_EQ(mismatches(
                      row, x1 + 1, x1 + 2, 1, H - 2, [&](int32_t, int32_t) { return frame; }, 1),
                  0);
        EXPECT_EQ(mismatches(
                      row, x2 - 1, x2, 1, H - 2, [&](int32_t, int32_t) { return frame; }, 1),
                  0);
        EXPECT_EQ(mismatches(
                      row, x1 + 3, x2 - 2, 1, H - 2, [&](int32_t, int32_t) { return band; }, 1),
                  0);
    }
    // The last row reached is closed at its bottom; the one above is not.
    EXPECT_EQ(mismatches(
                  2, x1 + 3, x2 - 2, H - 1, H, [&](int32_t, int32_t) { return frame; }, 1),
              0);
    EXPECT_EQ(mismatches(
                  1, x1 + 3, x2 - 2, H - 1, H, [&](int32_t, int32_t) { return band; }, 1),
              0);
    // Rows it does not reach: the plain background.
    EXPECT_EQ(mismatches(
                  3, x1 + 3, x2 - 2, 1, H, [&](int32_t, int32_t) { return colour("Layer"); }, 1),
              0);
}

TEST_F(TimelineDrawingTest, TheTempoGridDrawsBeatsThenBarsThenNothingAsTheZoomFallsAway) {
    EditComponent& timeline = open(900, 200);
    add(0, 0, 100000);
    scene().videoRate = 30;
    scene().videoScale = 1;
    scene().tempoBeatPerMinute = 120.0f; // a beat is 15 frames
    scene().tempoBeatTime = 4;
    scene().tempoOffsetTime = 0.0f;
    timeline.settings.tempoGrid = 1;
    timeline.refreshAll();
    scene().cursorFrame = 7;
    struct Case {
        const char* name;
        int32_t zoom;
        float bpm;
        int32_t drawn; // 0 none, 1 beats, 4 bars of four beats
    };
    // 15-frame beats are 15, 1.5 and 0.15 pixels; bars of 60 frames 6 pixels at zoom 1000, 0.6 at 100.
    // 301 beats to a frame at 10 pixels a frame: every frame in view has a line, in the colour of the
    // last beat that starts on it.
    const Case cases[] = {{"tempo-beats", 10000, 120.0f, 1},
                          {"tempo-bars", 1000, 120.0f, 4},
                          {"tempo-none", 100, 120.0f, 0},
                          {"tempo-sub-frame-beats", 100000, 541800.0f, 1}};
    const int32_t H = timeline.layerHeight;
    const int32_t row = 1; // an empty row: only the grid over its background
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene().tempoBeatPerMinute = c.bpm;
        scene().displayZoom = c.zoom;
        timeline.procMove();
        timeline.refreshAll();
        savePng(c.name);
        const int32_t W = timeline.objectArea->fullRect.width;
        // Every beat's line in turn: a bar line for every fourth beat, or for every line with bars.
        const double length = 30 * 60.0 / (1 * static_cast<double>(c.bpm)) * std::max(c.drawn, 1);
        std::map<int32_t, bool> lines;
        for (int64_t i = 0; c.drawn != 0 && xOf(static_cast<int64_t>(std::ceil(i * length))) < W; ++i)
            lines[static_cast<int32_t>(xOf(static_cast<int64_t>(std::ceil(i * length))))] =
                c.drawn == 4 || i % 4 == 0;
        // The cursor on frame 7 is one column, or the frame's columns when drawn wide.
        const auto cursor = [&](int32_t x) { return x >= xOf(7) && x < std::max(xOf(8), xOf(7) + 1); };
        std::erase_if(lines, [&](const auto& line) { return cursor(line.first); });
        int32_t found = 0;
        for (int32_t x = 0; x < W; ++x)
            if (!cursor(x) && pixel(areaX(x), rowTop(row) + H / 2) != colour("Layer"))
                ++found;
        EXPECT_EQ(found, static_cast<int32_t>(lines.size()));
        for (const auto& [x, bar] : lines) {
            const uint32_t want = bar ? colour("Border") : colour("GuideLine", colour("Layer"));
            EXPECT_PRED2(near, pixel(areaX(x), rowTop(row) + H / 2), want) << "x " << x;
        }
    }
}

TEST_F(TimelineDrawingTest, TheWaveformOfAWavFileIsDrawnFromTheCacheAbsoluteAndWithTheNameHidden) {
    EditComponent& timeline = open(900, 200);
    scene().videoRate = 30;
    scene().videoScale = 1;
    scene().audioRate = 8000;
    scene().displayZoom = 50000;
    timeline.setLayerHeight(36);
    std::shared_ptr<Edit::Object> object = place("音声ファイル", "音声再生", 0, 0, 74); // 2.5 s
    auto& sound = static_cast<Effect::AudioLoad&>(*object->effects.front());
    sound.file.setFilePath(std::string(TAVRIN2_TEST_WAV_DIR) + "/pcm8.wav");
    object->name = "Sound";
    timeline.refreshAll();
    // The summary is made on the cache's worker; the row draws the name until then.
    Cache::CacheService::Get()->getWaveformCache().cache().worker().flush();
    ASSERT_TRUE(sound.getWaveform());
    const int32_t S = timeline.objectArea->sectionSize, H = timeline.layerHeight;
    const int64_t L = xOf(0), R = xOf(75);
    scene().cursorFrame = 74;
    // Columns in which the pixel at y differs from the bar, left of the cursor.
    const auto marked = [&](int32_t y) {
        int columns = 0;
        for (int32_t x = static_cast<int32_t>(L) + 1; x < xOf(74); ++x)
            if (!within(pixel(areaX(x), rowTop(0) + y), gradientAt("ObjectAudio", L, R, x), 6))
                ++columns;
        return columns;
    };
    const int32_t width = static_cast<int32_t>(xOf(74) - L - 1);
    // Two tones of 0.5 peak: levels near 128 +- 64, k = (H - S - 2) / 256 pixels a level.
    const double k = (H - S - 2) / 256.0;
    const auto yOf = [&](double level) { return static_cast<int32_t>(H - k * level); };
    struct Case {
        const char* name;
        int absolute;
        int hide;
        int32_t inside, outside;
    };
    const Case cases[] = {
        {"waveform", 0, 0, yOf(128), H - 1},
        {"waveform-absolute-name-hidden", 1, 1, H - 2, yOf(150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.settings.displayAbsoluteWaveform = c.absolute;
        timeline.settings.hideObjectNameWaveform = c.hide;
        timeline.objectArea->procPaint();
        savePng(c.name);
        EXPECT_GT(marked(c.inside), width * 9 / 10);
        // With the name hidden nothing is drawn between the text top and the waveform.
        EXPECT_EQ(marked(c.outside), 0);
    }
}

TEST_F(TimelineDrawingTest, UnnamedObjectsShowTheirEffectsNameAndRepaintWithoutAllocating) {
    EditComponent& timeline = open(900, 200);
    timeline.setLayerHeight(36);
    // The text's name is longer than a string holds inline: making it again would allocate.
    std::shared_ptr<Edit::Object> image = place("画像ファイル", nullptr, 0, 0, 299);
    std::shared_ptr<Edit::Object> text = place("テキスト", nullptr, 1, 0, 299);
    auto& input = static_cast<Effect::TextInput&>(*text->effects.front());
    input.text.text = "a text longer than any inline string";
    input.changed = true;
    image->name.clear();
    text->name.clear();
    timeline.refreshAll();
    const int32_t S = timeline.objectArea->sectionSize, H = timeline.layerHeight;
    const int64_t L = xOf(0), R = xOf(300);
    // The columns of a row's name: pixels far from the bar's gradient.
    const auto nameColumns = [&](int32_t layer) {
        std::vector<int32_t> columns;
        for (int32_t x = 4; x < 400; ++x)
            for (int32_t y = S + 2; y < H; ++y)
                if (!within(pixel(areaX(x), rowTop(layer) + y), gradientAt("ObjectVideo", L, R, x), 24)) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    savePng("unnamed-objects");
    const std::vector<int32_t> imageName = nameColumns(0), textName = nameColumns(1);
    EXPECT_GT(imageName.size(), 10u);
    EXPECT_GT(textName.size(), imageName.size()) << "the text's name is the longer one";

    const uint64_t before = ::Test::allocationCount();
    timeline.objectArea->procPaint();
    EXPECT_EQ(::Test::allocationCount() - before, 0u) << "a repaint of unchanged names";
    EXPECT_EQ(nameColumns(1), textName);

    // A changed text is drawn again under its new name.
    input.text.text = "short";
    input.changed = true;
    timeline.objectArea->procPaint();
    EXPECT_LT(nameColumns(1).size(), textName.size());
}

} // namespace
