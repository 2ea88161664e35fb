// The theme of a window: brushes made from style.conf's colours on first use, in their five kinds, and
// the pictures built into the program.

#include "media/draw/RenderTargetWindow.h"

#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Resource::BitmapList;
using Resource::ColorBrushList;

// The settings member is declared before the window, so it is built first and destroyed last; the
// window's brushes look their colours up in it.
class ThemeResourceTest : public ::testing::Test {
protected:
    // The size is arbitrary for these tests, but a target must exist before a brush is asked for.
    void SetUp() override { window.createRenderTarget(64, 48); }

    // Changes the colour only in the running settings, not in a file. It has to be called before
    // the brush in question is first used, since a brush already made keeps its colour.
    void setColor(const char* key, const char* text) {
        Setting::SettingService::Get()->color.getValue(key).text = text;
    }

    System::Singleton<Setting::SettingService>::Holder settings;
    Media::RenderTargetWindow window;
};

// The tolerance of 0.001 is below one 8-bit step (1/255, about 0.004), so a channel that is off by
// one still fails.
void expectColor(const Media::Color::RGBA& color, float r, float g, float b, float a) {
    EXPECT_NEAR(color.r, r, 1e-3);
    EXPECT_NEAR(color.g, g, 1e-3);
    EXPECT_NEAR(color.b, b, 1e-3);
    EXPECT_NEAR(color.a, a, 1e-3);
}

// A colour key missing from the shipped style.conf would end the program at the first paint that uses
// it: every brush must be there.
TEST_F(ThemeResourceTest, EveryBrushHasItsColourInTheShippedStyle) {
    std::set<std::string> keys;
    for (std::size_t i = 0; i < ColorBrushList::kCount; ++i) {
        SCOPED_TRACE(ColorBrushList::kRows[i].name);
        EXPECT_NO_THROW(window.brushList[static_cast<ColorBrushList::Entry>(i)]);
        keys.insert(ColorBrushList::kRows[i].key);
    }
    // Pins the size of the table, so adding or removing a brush means changing this number too.
    // The next check takes one enumerator and makes sure it still indexes the row of the same
    // name.
    EXPECT_EQ(ColorBrushList::kCount, 83u);
    EXPECT_EQ(std::string(ColorBrushList::kRows[ColorBrushList::LevelMeterGreen1].name), "LevelMeterGreen1");
}

// Each case sets a key's text, makes the brush in a new window and compares its colour or its two
// gradient stops.
TEST_F(ThemeResourceTest, BrushKinds) {
    struct Case {
        const char* key;
        const char* text;
        ColorBrushList::Entry entry;
        float start[4]; // the solid colour, or the gradient's first stop
        float end[4];   // the gradient's last stop (unused for solids)
    };
    // A numbered solid takes its own colour from the comma list, blanks ignored, and with a single
    // colour both entries share it. A gradient given one colour uses it for both stops. A fade
    // runs from alpha 0 to the last colour's own alpha: 00ff0080 ends at 128/255. A half brush
    // halves the alpha: 4a4d53 gives 0.5, and 4a4d5380 goes from 128 to 64.
    const Case cases[] = {
        {"FooterProgress",
         "102030",
         ColorBrushList::FooterProgress0,
         {16 / 255.f, 32 / 255.f, 48 / 255.f, 1},
         {}},
        {"FooterProgress",
         "102030",
         ColorBrushList::FooterProgress1,
         {16 / 255.f, 32 / 255.f, 48 / 255.f, 1},
         {}},
        {"LevelMeterRed", "ff0000, 00ff00 ,0000ff", ColorBrushList::LevelMeterRed0, {1, 0, 0, 1}, {}},
        {"LevelMeterRed", "ff0000, 00ff00 ,0000ff", ColorBrushList::LevelMeterRed1, {0, 1, 0, 1}, {}},
        {"ObjectVideo", "ff0000,0000ff", ColorBrushList::ObjectVideo, {1, 0, 0, 1}, {0, 0, 1, 1}},
        {"ObjectVideo", "00ff00", ColorBrushList::ObjectVideo, {0, 1, 0, 1}, {0, 1, 0, 1}},
        {"ObjectAudio",
         "ff0000,00ff0080",
         ColorBrushList::ObjectAudioFade,
         {0, 1, 0, 0},
         {0, 1, 0, 128 / 255.f}},
        {"ClippingObject", "ffffff", ColorBrushList::ClippingObject, {1, 1, 1, 0}, {1, 1, 1, 1}},
        {"Border", "4a4d53", ColorBrushList::BorderHalf, {74 / 255.f, 77 / 255.f, 83 / 255.f, 0.5f}, {}},
        {"Border",
         "4a4d5380",
         ColorBrushList::BorderHalf,
         {74 / 255.f, 77 / 255.f, 83 / 255.f, 64 / 255.f},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text + " " + ColorBrushList::kRows[c.entry].name);
        setColor(c.key, c.text);
        // A new window has made no brushes yet, so this case sees the text just set even where an
        // earlier case used the same entry.
        Media::RenderTargetWindow fresh;
        fresh.createRenderTarget(8, 8);
        const Resource::BrushRow& row = ColorBrushList::kRows[c.entry];
        // The row's kind decides which accessor fits: gradients and fades are read through their
        // stops, the other kinds as one solid colour.
        if (row.kind == Resource::BrushKind::Gradient || row.kind == Resource::BrushKind::Fade) {
            const auto& stops = fresh.brushList.gradient(c.entry).getStops();
            // Fatal on purpose, as the lines below index both stops.
            ASSERT_EQ(stops.size(), 2u);
            EXPECT_EQ(stops[0].position, 0.0f);
            EXPECT_EQ(stops[1].position, 1.0f);
            expectColor(stops[0].color, c.start[0], c.start[1], c.start[2], c.start[3]);
            expectColor(stops[1].color, c.end[0], c.end[1], c.end[2], c.end[3]);
        } else {
            expectColor(fresh.brushList.solid(c.entry).getColor(), c.start[0], c.start[1], c.start[2],
                        c.start[3]);
        }
    }
}

// A window pays only for what its controls ask for: a bad key fails at its first use, not before.
TEST_F(ThemeResourceTest, MissingColourFailsOnlyWhenFirstAskedFor) {
    // An empty text stands for a key without a colour. The Background brush must still be made,
    // which shows that one bad key does not affect the others.
    setColor("LevelMeterRed", "");
    EXPECT_NO_THROW(window.brushList[ColorBrushList::Background]);
    // created() only asks and does not make the brush; otherwise the bad key would already throw
    // here.
    EXPECT_FALSE(window.brushList.created(ColorBrushList::LevelMeterRed0));
    try {
        window.brushList[ColorBrushList::LevelMeterRed0];
        ADD_FAILURE() << "made a brush without a colour";
    } catch (const std::runtime_error& failure) {
        std::string message = failure.what();
        EXPECT_EQ(message.rfind("ini file parameter invalid format(RGB) or undefined.", 0), 0u) << message;
        EXPECT_NE(message.find("LevelMeterRed"), std::string::npos) << message;
    }
}

// This window never gets createRenderTarget(), so even a brush with a valid colour must throw.
TEST_F(ThemeResourceTest, BrushesNeedTheWindowTarget) {
    Media::RenderTargetWindow unbound;
    EXPECT_THROW(unbound.brushList[ColorBrushList::Background], std::runtime_error);
}

TEST_F(ThemeResourceTest, EveryPictureLoads) {
    EXPECT_EQ(BitmapList::kCount, 25u);
    for (std::size_t i = 0; i < BitmapList::kCount; ++i) {
        SCOPED_TRACE(BitmapList::kIds[i]);
        auto entry = static_cast<BitmapList::Entry>(i);
        // Checked before the lookup below, which is what loads the picture.
        EXPECT_FALSE(window.bitmapList.created(entry));
        const Media::Bitmap& bitmap = window.bitmapList[entry];
        EXPECT_EQ(bitmap.width(), 32);
        EXPECT_EQ(bitmap.height(), 32);
        // Every picture draws something and leaves something transparent or dark around it.
        cairo_surface_flush(bitmap.surface());
        // On a little-endian machine the fourth byte of a 32-bit cairo pixel is its alpha. The
        // flat index works because a row of 32 such pixels takes 128 bytes with no padding. The
        // surface is flushed first so that pending drawing has reached the memory.
        const unsigned char* data = cairo_image_surface_get_data(bitmap.surface());
        int opaque = 0;
        for (int p = 0; p < 32 * 32; ++p)
            opaque += data[p * 4 + 3] == 255;
        // More than 20 of the 1024 pixels must be fully opaque, which an empty picture would fail.
        EXPECT_GT(opaque, 20);
        // Comparing addresses shows that a second lookup returns the same bitmap and does not load
        // it again.
        EXPECT_EQ(&window.bitmapList[entry], &bitmap);
    }
}

} // namespace
