// The drawing service's life, its text objects (fonts resolved, layout, per-thread contexts) and the
// lazily created resource holder.

#include "media/draw/Direct2DService.h"
#include "core/app/Singleton.h"
#include "media/draw/ComResource.h"
#include "media/draw/RenderTarget.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Media::ComResource;
using Service = System::Singleton<Media::Direct2DService>;

// ---- ComResource

struct Counted {
    // Expected failure texts further down carry names of this form, a struct prefix and an
    // interface name, between the angle brackets.
    static constexpr const char* kResourceName = "struct ICounted";
    explicit Counted(std::vector<std::string>* log) : log(log) {}
    // Records the moment of destruction through a pointer this object does not own, so the log
    // must outlive every Counted that writes to it.
    ~Counted() { log->push_back("object"); }
    std::vector<std::string>* log;
};

TEST(ComResourceTest, CreatesOnFirstUseOnly) {
    int calls = 0;
    ComResource<Media::SolidColorBrush> brush([&](std::unique_ptr<Media::SolidColorBrush>& pointer) {
        ++calls;
        pointer = std::make_unique<Media::SolidColorBrush>(Media::Color::RGBA{1, 0, 0, 1});
    });
    // Neither building the holder nor calling get() may run the generator, so the count is still 0
    // after this look.
    EXPECT_EQ(brush.get(), nullptr);
    EXPECT_EQ(calls, 0);
    Media::SolidColorBrush* first = brush.createResource();
    ASSERT_NE(first, nullptr);
    // The second call has to hand back the stored object. A generator run here would show as a
    // count of 2 and, most likely, a different pointer.
    EXPECT_EQ(brush.createResource(), first);
    EXPECT_EQ(brush.get(), first);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first->getColor(), (Media::Color::RGBA{1, 0, 0, 1}));
}

TEST(ComResourceTest, ReleasedObjectIsMadeAgainByTheNextUse) {
    int calls = 0;
    ComResource<Media::StrokeStyle> style([&](std::unique_ptr<Media::StrokeStyle>& pointer) {
        ++calls;
        pointer = std::make_unique<Media::StrokeStyle>(Media::StrokeStyleProperties{});
    });
    style.createResource();
    // Drops the object but keeps the generator, which is why the next createResource() can
    // succeed. The two runs counted at the end are the one before this line and the one after it.
    style.reset();
    EXPECT_FALSE(style);
    EXPECT_NE(style.createResource(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(ComResourceTest, StoredObjectNeedsNoGenerator) {
    ComResource<Media::Bitmap> bitmap;
    auto stored = std::make_unique<Media::Bitmap>(4, 4);
    // Taken before the move, because the unique_ptr is null once ownership has passed to the
    // holder.
    Media::Bitmap* raw = stored.get();
    bitmap.reset(std::move(stored));
    EXPECT_FALSE(bitmap.hasGenerator());
    // With an object in place the missing generator does not matter. The same call on a holder
    // with neither throws, as EmptyGeneratorTest checks.
    EXPECT_EQ(bitmap.createResource(), raw);
}

TEST(ComResourceTest, FailingGeneratorLeavesItEmptyAndIsTriedAgain) {
    int calls = 0;
    ComResource<Media::StrokeStyle> style([&](std::unique_ptr<Media::StrokeStyle>& pointer) {
        // The first run throws before it assigns the pointer, so there is nothing to keep and
        // get() stays null. The failure must not be remembered either: the second call runs the
        // generator again, with calls at 2, and gets its object.
        if (++calls == 1)
            throw std::runtime_error("first call fails");
        pointer = std::make_unique<Media::StrokeStyle>(Media::StrokeStyleProperties{});
    });
    EXPECT_THROW(style.createResource(), std::runtime_error);
    EXPECT_EQ(style.get(), nullptr);
    EXPECT_NE(style.createResource(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(ComResourceTest, ReleasesTheObjectBeforeTheGenerator) {
    std::vector<std::string> log;
    {
        // The generator owns something whose end is logged.
        auto owned = std::shared_ptr<int>(new int(0), [&](int* value) {
            // Runs when the last shared_ptr copy goes away. The log is declared outside the inner
            // block, so it is still alive then.
            log.push_back("generator");
            delete value;
        });
        ComResource<Counted> holder(
            [&log, owned](std::unique_ptr<Counted>& pointer) { pointer = std::make_unique<Counted>(&log); });
        // Leaves the copy captured by the generator as the last owner. Without this, the local
        // pointer would outlive the holder, since it is declared earlier, and "generator" would be
        // logged last whichever part the holder destroyed first.
        owned.reset();
        holder.createResource();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"object", "generator"}));
}

// One way of using an empty holder, and the place its error must name. The place is written
// without the closing "()", which the test appends.
struct EmptyCase {
    const char* name;
    std::function<void()> use;
    const char* place;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EmptyCase& c, std::ostream* out) {
    *out << c.name;
}

class EmptyGeneratorTest : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyGeneratorTest, FailsNamingTheResourceType) {
    // Caught by hand because the whole message is compared, not just the exception type. For the
    // bitmap case it must end in "Media::ComResource<struct ID2D1Bitmap>::createResource()".
    try {
        GetParam().use();
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("resource generator not set.\n\n[Place]\n") + GetParam().place + "()");
    }
}

// Hides the resource type behind a plain std::function, so that a single parameter struct can
// cover holders of different types. The holder is created inside the lambda and is therefore empty
// on every call.
template <class T> std::function<void()> useEmpty() {
    return [] {
        ComResource<T> holder;
        holder.createResource();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyGeneratorTest,
    ::testing::Values(EmptyCase{"solidBrush", useEmpty<Media::SolidColorBrush>(),
                                "Media::ComResource<struct ID2D1SolidColorBrush>::createResource"},
                      EmptyCase{"gradientBrush", useEmpty<Media::LinearGradientBrush>(),
                                "Media::ComResource<struct ID2D1LinearGradientBrush>::createResource"},
                      EmptyCase{"bitmap", useEmpty<Media::Bitmap>(),
                                "Media::ComResource<struct ID2D1Bitmap>::createResource"},
                      EmptyCase{"strokeStyle", useEmpty<Media::StrokeStyle>(),
                                "Media::ComResource<struct ID2D1StrokeStyle>::createResource"},
                      EmptyCase{"textFormat", useEmpty<Media::TextFormat>(),
                                "Media::ComResource<struct IDWriteTextFormat>::createResource"},
                      EmptyCase{"textLayout", useEmpty<Media::TextLayout>(),
                                "Media::ComResource<struct IDWriteTextLayout>::createResource"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The service

TEST(Direct2DServiceTest, FirstAcquireCreatesAndLastReleaseDestroys) {
    // Needs a process in which no holder is alive at this point; one left over from elsewhere
    // would make the creation and destruction checks below meaningless.
    ASSERT_EQ(Media::Direct2DService::Get(), nullptr);
    {
        Service::Holder first;
        Media::Direct2DService* service = Media::Direct2DService::Get();
        ASSERT_NE(service, nullptr);
        {
            Service::Holder second;
            EXPECT_EQ(Media::Direct2DService::Get(), service);
            // The inner holder raises the count to 2 without replacing the instance. Its end
            // leaves one user, so the service must survive until the outer block closes.
            EXPECT_EQ(Service::count, 2);
        }
        EXPECT_EQ(Media::Direct2DService::Get(), service);
        // Every registered font took an index; indices may have gaps, never repeats.
        EXPECT_FALSE(service->fontTable.empty());
        EXPECT_GE(service->registrationCounter, static_cast<int32_t>(service->fontTable.size()));
    }
    EXPECT_EQ(Media::Direct2DService::Get(), nullptr);
}

TEST(Direct2DServiceTest, InstanceBindsToTheServiceOfItsConstruction) {
    // Declared before the target so that the service exists when the target is built and is still
    // held when the target is destroyed, as locals go in reverse order.
    Service::Holder holder;
    Media::RenderTarget target;
    EXPECT_EQ(target.direct2DService(), Media::Direct2DService::Get());
}

class TextTest : public ::testing::Test {
protected:
    Media::Direct2DService& service() { return *Media::Direct2DService::Get(); }

    // Keeps the service alive from before the test body until after its locals are gone. service()
    // dereferences Get() without a check and relies on this member.
    Service::Holder holder;
};

// The fields up to size are the request; the rest describe the face that loading it must yield.
struct FontCase {
    const char* name;
    const char* family;
    int32_t weight;
    Media::FontStyle style;
    int32_t stretch;
    float size;
    // Of the face the text is drawn with.
    PangoWeight weightSeen;
    bool slanted;
    bool narrower;
};

void PrintTo(const FontCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the parameter interface alone, because TextTest already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class TextFormatTest : public TextTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(TextFormatTest, ResolvesToTheInstalledFace) {
    const FontCase& c = GetParam();
    auto format = service().createTextFormat(c.family, c.weight, c.style, c.stretch, c.size);
    EXPECT_EQ(format->getFontFamilyName(), c.family);
    // Loads a real font and describes that, so a substituted family or weight shows up instead of
    // the request being echoed back.
    PangoFont* font = pango_context_load_font(service().getTextContext(), format->fontDescription());
    ASSERT_NE(font, nullptr);
    // The description is a separate object owned by the caller: it stays valid after the font is
    // released on the next line and needs its own free at the end.
    PangoFontDescription* seen = pango_font_describe_with_absolute_size(font);
    g_object_unref(font);
    EXPECT_STREQ(pango_font_description_get_family(seen), c.family);
    EXPECT_EQ(pango_font_description_get_weight(seen), c.weightSeen);
    // Oblique counts as slanted too, so a family offering either form passes.
    EXPECT_EQ(pango_font_description_get_style(seen) != PANGO_STYLE_NORMAL, c.slanted);
    EXPECT_EQ(pango_font_description_get_stretch(seen) < PANGO_STRETCH_NORMAL, c.narrower);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(seen));
    // Pango keeps sizes as integers in units of 1/1024. A size of 9.6 becomes 9830.4, which cannot
    // be stored exactly, hence the tolerance of 1.
    EXPECT_NEAR(pango_font_description_get_size(seen), c.size * PANGO_SCALE, 1);
    pango_font_description_free(seen);
}

// Both families must be installed on the machine running the tests, or the family comparison
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, TextFormatTest,
                         ::testing::Values(FontCase{"regular", "DejaVu Sans", 400, Media::FontStyle::Normal,
                                                    5, 12.0f, PANGO_WEIGHT_NORMAL, false, false},
                                           FontCase{"bold", "DejaVu Sans", 700, Media::FontStyle::Normal, 5,
                                                    16.0f, PANGO_WEIGHT_BOLD, false, false},
                                           FontCase{"italic", "DejaVu Sans", 400, Media::FontStyle::Italic, 5,
                                                    9.6f, PANGO_WEIGHT_NORMAL, true, false},
                                           FontCase{"condensed", "DejaVu Sans", 400, Media::FontStyle::Normal,
                                                    3, 11.0f, PANGO_WEIGHT_NORMAL, false, true},
                                           FontCase{"cjkBold", "Noto Sans CJK JP", 700,
                                                    Media::FontStyle::Normal, 5, 24.0f, PANGO_WEIGHT_BOLD,
                                                    false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WrapCase {
    const char* name;
    Media::WordWrapping wrapping;
    float maxWidth;
    bool wraps;
};

void PrintTo(const WrapCase& c, std::ostream* out) {
    *out << c.name;
}

class TextWrappingTest : public TextTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TextWrappingTest, BreaksLinesAtTheMaximumWidth) {
    const WrapCase& c = GetParam();
    auto format = service().createTextFormat("DejaVu Sans", 400, Media::FontStyle::Normal, 5, 14.0f);
    format->setWordWrapping(c.wrapping);
    auto layout = service().createTextLayout("several short words and an extraordinarily long one", *format,
                                             c.maxWidth, 1000);
    Media::TextMetrics metrics = layout->getMetrics();
    // Without wrapping the text must stay on one line and run past the limit, so the per-line
    // width check below cannot apply.
    if (!c.wraps) {
        EXPECT_EQ(metrics.lineCount, 1);
        EXPECT_GT(metrics.width, c.maxWidth);
        return;
    }
    EXPECT_GT(metrics.lineCount, 2);
    for (int i = 0; i < pango_layout_get_line_count(layout->get()); ++i) {
        PangoRectangle ink;
        // The line belongs to the layout and is not released here. Ink may start away from x = 0,
        // so the right edge is x plus width, with one pixel allowed for rounding.
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout->get(), i), &ink, nullptr);
        EXPECT_LE(ink.x + ink.width, c.maxWidth + 1) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextWrappingTest,
                         ::testing::Values(WrapCase{"wrap", Media::WordWrapping::Wrap, 90, true},
                                           WrapCase{"character", Media::WordWrapping::Character, 60, true},
                                           WrapCase{"noWrap", Media::WordWrapping::NoWrap, 90, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextTest, EmptyTextIsOneLineHigh) {
    auto format =
        service().createTextFormat("Noto Sans CJK JP", 400, Media::FontStyle::Normal, 5, 12.0f, "ja");
    // The huge limits rule out wrapping. An empty text must be as high as a line mixing kana and
    // Latin letters, not zero.
    Media::TextMetrics empty = service().createTextLayout("", *format, 65536, 65536)->getMetrics();
    Media::TextMetrics line = service().createTextLayout("あA", *format, 65536, 65536)->getMetrics();
    EXPECT_GT(empty.height, 12.0f);
    EXPECT_FLOAT_EQ(empty.height, line.height);
    EXPECT_EQ(empty.lineCount, 1);
}

// Text drawn into an image on a render worker, the way text objects are drawn into GPU buffers.
TEST_F(TextTest, EveryThreadLaysOutWithItsOwnContext) {
    PangoContext* mainContext = service().getTextContext();
    EXPECT_EQ(service().getTextContext(), mainContext);
    PangoContext* workerContext = nullptr;
    // Starts at a value that cannot pass, so the check for 0 after the join only holds if the
    // worker really stored a count.
    int unknownGlyphs = -1;
    int inkPixels = 0;
    std::thread worker([&] {
        // Held for the whole worker body. The format, layout and image are declared later and so
        // are destroyed before the lock is released.
        std::lock_guard lock(service().multithread);
        workerContext = service().getTextContext();
        auto format =
            service().createTextFormat("Noto Sans CJK JP", 400, Media::FontStyle::Normal, 5, 24.0f, "ja");
        auto layout = service().createTextLayout("字幕テキスト", *format, 200, 40);
        unknownGlyphs = layout->getUnknownGlyphCount();
        Media::DrawTarget image(200, 40);
        Media::SolidColorBrush white({1, 1, 1, 1});
        image.beginDraw();
        image.drawTextLayout({0, 0}, *layout, white);
        image.endDraw();
        const unsigned char* data = cairo_image_surface_get_data(image.surface());
        // Steps through all 40 rows, four bytes a pixel, and looks at the fourth byte, which is
        // alpha in cairo's 32-bit ARGB layout on little-endian machines. Any pixel that is not
        // fully transparent counts as ink.
        for (int i = 0; i < cairo_image_surface_get_stride(image.surface()) * 40; i += 4)
            inkPixels += data[i + 3] != 0;
    });
    // The worker writes the captured locals without guarding them against this thread, so they may
    // be read only after the join.
    worker.join();
    EXPECT_NE(workerContext, nullptr);
    // Compares addresses only; the worker's context is not used after its thread has ended.
    EXPECT_NE(workerContext, mainContext);
    EXPECT_EQ(unknownGlyphs, 0);
    EXPECT_GT(inkPixels, 100);
}

} // namespace
