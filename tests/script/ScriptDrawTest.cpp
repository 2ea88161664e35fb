// Scripts drawing and loading their images and setting their options, in real Lua (both libraries) on
// the headless device: directly on a render target for the loaders, options and errors, and through the
// real video render worker for the drawing, with frames read back against CPU references of the
// rectangles and a PNG of each case in the test's temporary folder.

#include "tests/render/RenderWorkerKit.h"

#include "core/file/IniFile.h"
#include "effect/anchor/AnchorList.h"
#include "effect/control/CameraControl.h"
#include "effect/script/ScriptEffect.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "render/ResourceCache.h"
#include "script/LuaInstance.h"
#include "script/LuaScriptService.h"
#include "script/ScriptLimits.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/core/Slowdown.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace RenderKit;

// ---- directly on a render target ----

constexpr uint32_t kFrameW = 128, kFrameH = 96;

// Runs scripts on the calling thread, once per Lua library named by GetParam(). Each run() builds
// a new effect and instance, but target_ and cache_ live for the whole test, so draw parameters,
// options and the temporary buffer set by one script are still there for the next.
class ScriptLoadTest : public Stack::ServiceStack, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        frame_.createTexture2D(kFrameW, kFrameH);
        // The channels differ on purpose for reading back: LoadedPixelsMatchTheirSources expects
        // the 0.5 of the green channel in whatever it loads from this frame.
        const float grey[4] = {0.25f, 0.5f, 0.75f, 1};
        Media::Direct3DService::Get()->clearRenderTarget(frame_.renderTargetView(), grey);
        target_.drawParam.frameBuffer = &frame_;
        target_.resourceCache = &cache_;
        // The input service has to exist before its Get() is called on the next lines, and the
        // cache service is then built from it.
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    void TearDown() override {
        // Reverse order of SetUp: the cache service was built from the input service, so it goes
        // first.
        caches_.reset();
        input_.reset();
    }

    // Runs `text` as a filter script on `image`; gives what it printed, leaves the image in `image`.
    std::string run(const std::string& text, std::shared_ptr<Media::ResourceBuffer>& image) {
        // The prototype's own script is only a line break; the text under test goes straight to
        // executeEffect(). The folder given here is where scripts find relative names such as
        // 'still.png'.
        auto prototype = std::make_shared<Effect::ScriptFilter>("読込");
        prototype->createResource();
        prototype->setScript({"読込", "\n"}, temp_.path(), nullptr, nullptr);
        auto effect = prototype->newInstance();
        auto instance = service_.findScriptPlugin(GetParam())->createEffectInstance(*effect, target_);
        instance->setObjectImage(image);
        instance->executeEffect(text);
        // Reached only when the script succeeds. If executeEffect() throws, this assignment is
        // skipped and the caller does not get the script's image.
        image = instance->takeObjectImage();
        return instance->getMessage();
    }
    // For scripts whose printed text is all that matters: they start with no object image, and the
    // image they leave is dropped.
    std::string run(const std::string& text) {
        std::shared_ptr<Media::ResourceBuffer> none;
        return run(text, none);
    }
    // Folds success and failure into one string, so an error can be compared like printed text. An
    // empty result means that the script neither failed nor printed anything.
    std::string outcome(const std::string& text) {
        try {
            return run(text);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // The error names `part` (Lua puts the chunk and line in front).
    static bool startsWith(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    ::Test::TempFolder temp_;
    Plugin::LuaScriptService service_;
    Render::ResourceCache cache_{int64_t{1} << 26};
    // One sample per pixel, in the device's own format. frame_ and cache_ are declared before
    // target_, which keeps raw pointers to them, so both outlive it.
    Media::RenderBuffer frame_{Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{1, 0}};
    Render::RenderVideoTarget target_;
    // Optional, so that SetUp and TearDown decide when each service starts and ends instead of the
    // fixture's constructor and destructor.
    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
};

INSTANTIATE_TEST_SUITE_P(Libraries, ScriptLoadTest, ::testing::Values("lua", "luaJIT"));

// Every load kind as a table: what each leaves as the object image (w x h, or none) and returns.
TEST_P(ScriptLoadTest, EveryKindLoadsItsContentOrLeavesNoImage) {
    ::Test::writeStill(temp_ / "still.png", "png", AV_PIX_FMT_RGBA, 12, 7);
    ::Test::writeMuxed(temp_ / "clip.avi", "avi", {::Test::mjpegVideo(16, 8, 10)});
    ::Test::writeBytes(temp_ / "shape.svg",
                       "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                       "<rect width='10' height='10' fill='#fff'/></svg>");
    const std::string svg = temp_ / "shape.svg";
    // `printed` is what the script printed followed by the size of the image it left: the movie
    // prints "0.4;" and leaves 16x8, giving "0.4;16x8". Framebuffer ranges are cut to the 128 x 96
    // frame, so 50 x 50 from (100, 90) leaves 128 - 100 = 28 by 96 - 90 = 6. The word "text" marks
    // cases whose exact size depends on the font.
    struct Case {
        std::string script;
        std::string printed;
    } cases[] = {
        {"obj.load('image', 'still.png')", "12x7"},
        {"obj.load('still.png')", "12x7"},
        {"mes(obj.load('movie', 'clip.avi', 0.2) .. ';')", "0.4;16x8"},
        {"mes(obj.load('movie', 'clip.avi') .. ';')", "0.4;16x8"},
        {"obj.load('clip.avi')", "16x8"},
        {"obj.load('movie', 'missing.avi')", "none"},
        {"obj.load('figure', '円', 0xff0000, 20)", "20x20"},
        {"obj.load('円')", "100x100"},
        {"obj.load('figure', '円', 0xff0000, 0)", "none"},
        {"obj.load('figure', '" + svg + "', 0xffffff, 16)", "16x16"},
        {"obj.load('" + svg + "')", "100x100"},
        {"obj.load('plane', 0, 10)", "none"},
        {"obj.load('plane', 10, 10)", "10x10"},
        {"obj.load('plane', 10, 20000)", "none"},
        {"obj.load('framebuffer', -20, -20, 50, 50)", "50x50"},
        {"obj.load('framebuffer')", "128x96"},
        {"obj.load('framebuffer', 100, 90, 50, 50, true)", "28x6"},
        {"obj.load('layer', 0)", "none"},
        {"obj.load('layer', 1000)", "none"},
        {"obj.load('before') obj.load('before')", "none"},
        {"obj.load('text', 'あいう')", "text"},
        {"obj.load('hello')", "text"},
    };
    for (const Case& c : cases) {
        // Each case starts without an image, so a size in the result can only come from its own
        // load.
        std::shared_ptr<Media::ResourceBuffer> image;
        std::string printed;
        try {
            printed = run(c.script, image);
        } catch (const std::exception& e) {
            // A script error is recorded with the script's text and the loop goes on, so one bad
            // kind does not hide the results of the others.
            ADD_FAILURE() << c.script << ": " << e.what();
            continue;
        }
        if (c.printed == "text") {
            // Stops the test on a null image, because the next lines dereference it. Only a lower
            // bound on the size is checked, as glyph widths vary with the installed fonts.
            ASSERT_TRUE(image) << c.script;
            EXPECT_GT(image->getWidth(), 20u) << c.script;
            EXPECT_GT(image->getHeight(), 10u) << c.script;
            continue;
        }
        printed += image ? std::to_string(image->getWidth()) + "x" + std::to_string(image->getHeight()) : "none";
        EXPECT_EQ(printed, c.printed) << c.script;
    }
}

TEST_P(ScriptLoadTest, LoadedPixelsMatchTheirSources) {
    // The frame range at (-20, -20) is the frame's top-left corner; a plane is its colour.
    std::shared_ptr<Media::ResourceBuffer> image;
    run("obj.load('framebuffer', -20, -20, 50, 50)", image);
    ASSERT_TRUE(image);
    for (const auto& p : Stack::readTexture(image->texture(), 50, 50))
        EXPECT_NEAR(p[1], 0.5f, 0.01f);
    // The image of the previous load goes in as the object image, so this also shows that a new
    // load replaces it.
    run("obj.load('plane', 3, 2, 0x00ff00)", image);
    for (const auto& p : Stack::readTexture(image->texture(), 3, 2))
        EXPECT_EQ(p, (Pixel{0, 1, 0, 1}));
    // The PNG's pixels as its writer made them (straight colour, premultiplied in the buffer).
    ::Test::writeStill(temp_ / "still.png", "png", AV_PIX_FMT_RGBA, 12, 7);
    run("obj.load('image', 'still.png')", image);
    const auto pixels = Stack::readTexture(image->texture(), 12, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) {
            // stillPixel() fills blue, green, red, alpha, hence the indices 2, 1, 0 below. A pixel
            // {0, 0, 255, 128} has a = 0.502 and is expected as (0.502, 0, 0, 0.502).
            uint8_t bgra[4];
            ::Test::stillPixel(x, y, 0, bgra);
            const float a = bgra[3] / 255.0f;
            const Pixel expected{bgra[2] / 255.0f * a, bgra[1] / 255.0f * a, bgra[0] / 255.0f * a, a};
            // The tolerance of 0.01 is about two and a half steps of an 8-bit channel, enough for
            // rounding when the colour is multiplied by alpha.
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(pixels[y * 12 + x][ch], expected[ch], 0.01f) << x << "," << y;
        }
}

TEST_P(ScriptLoadTest, LoadResetsThePlacementAndReportsBadSources) {
    // Values that differ from the defaults, set from outside the script: after the load it must
    // read ox as 0 and alpha as 1, not 40 and 0.5.
    target_.drawParam.ox = 40;
    target_.drawParam.alpha = 0.5f;
    EXPECT_EQ(run("obj.load('plane', 4, 4) mes(obj.ox .. ',' .. obj.alpha .. ',' .. obj.w)"), "0,1,4");
    // An empty text keeps the image but still resets the position values.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(5u, 3u);
    // obj.w is 5, the width of the image passed in, which shows that it was kept, while ox goes
    // from 9 back to 0.
    EXPECT_EQ(run("obj.ox = 9 obj.load('text', '') mes(obj.ox .. ',' .. obj.w)", image), "0,5");
    ::Test::LogCapture log;
    // Columns run from 0 to 127, so a range starting at 128 is empty. That is logged and not
    // raised as an error, and the 5 pixel wide image from before stays.
    EXPECT_EQ(run("obj.load('framebuffer', 128, 0, 10, 10) mes(obj.w)", image), "5");
    // Counts entries with exactly this text. It reads the capture by reference, so a later call
    // also sees what was logged in between.
    const auto logged = [&](const std::string& text) {
        return std::count_if(log.entries.begin(), log.entries.end(), [&](const auto& e) { return e.text == text; });
    };
    ::Test::writeBytes(temp_ / "broken.svg", "<svg");
    const std::string broken = temp_ / "broken.svg";
    EXPECT_EQ(logged("invalid framebuffer range"), 1);
    // This has to come before the getSizedBuffer() call below, which creates the temporary buffer
    // in the same cache. The message after << is evaluated only when the check fails, so the
    // script normally runs once.
    EXPECT_TRUE(startsWith(outcome("obj.load('tempbuffer')"), "tempbuffer not exist")) << outcome("obj.load('tempbuffer')");
    EXPECT_TRUE(startsWith(outcome("obj.load('figure', 'nothing.svg')"), "figure not exist"));
    EXPECT_TRUE(startsWith(outcome("obj.load('figure', '" + broken + "')"), "not supported figure file"));
    // A truncated movie gives no image and no error.
    ::Test::writeMuxed(temp_ / "clip.avi", "avi", {::Test::mjpegVideo(16, 8, 10)});
    // Keeping the first third of the bytes leaves a file that begins like a real movie but ends
    // early.
    std::string bytes = ::Test::readBytes(temp_ / "clip.avi");
    ::Test::writeBytes(temp_ / "cut.avi", bytes.substr(0, bytes.size() / 3));
    image.reset();
    EXPECT_EQ(outcome("obj.load('movie', 'cut.avi', 0.3)"), "");
    // The temporary buffer's range, bounded by its size.
    cache_.getSizedBuffer("tempbuffer", 20, 10);
    // The buffer is 20 x 10, so from (15, 5) only 20 - 15 = 5 columns and 10 - 5 = 5 rows remain
    // of the 10 x 10 asked for.
    EXPECT_EQ(run("obj.load('tempbuffer', 15, 5, 10, 10) mes(obj.w .. 'x' .. obj.h)"), "5x5");
    EXPECT_EQ(run("obj.load('tempbuffer', 0, 0, 0, 0)", image), "");
    // One entry, from the range of zero size; the range above that was merely cut to fit logs
    // nothing.
    EXPECT_EQ(logged("invalid tempbuffer range"), 1);
}

TEST_P(ScriptLoadTest, FontsAndTextSizes) {
    // setfont with an empty name keeps the default family and sets the size; a larger size is larger.
    std::shared_ptr<Media::ResourceBuffer> small, large, decorated;
    // The three runs draw the same text, so a difference in width comes from the font settings
    // alone. setfont is called both as a global and as a member of obj.
    run("setfont('', 20) obj.load('text', '日本語テキスト')", small);
    run("obj.setfont('', 40, 99, 0xff0000, 0x00ff00) obj.load('text', '日本語テキスト')", large);
    run("setfont('no such font family', 40, 3) obj.load('text', '日本語テキスト')", decorated);
    ASSERT_TRUE(small && large && decorated);
    // The size doubles from 20 to 40, and asking for more than one and a half times the width
    // leaves room for rounding and glyph spacing.
    EXPECT_GT(large->getWidth(), small->getWidth() * 3 / 2);
    // Type 99 is type 6 (an outline): wider than the plain text; an unknown family still draws.
    EXPECT_GT(decorated->getWidth(), 0u);
    // A 1 MB text stays within the largest side. Laying it out takes most of the run's time limit in an
    // instrumented build, so the limit scales with the build's slowdown here.
    const Plugin::ScriptLimits limits = Plugin::getScriptLimits();
    // The limits are global to the process, so the originals are kept in `limits` and only the run
    // time is changed in this copy.
    Plugin::ScriptLimits scaled = limits;
    scaled.runTime = ::Test::scaledBound(limits.runTime);
    Plugin::setScriptLimits(scaled);
    std::shared_ptr<Media::ResourceBuffer> huge;
    run("setfont('', 8) obj.load('text', string.rep('a', 1048576))", huge);
    // Restored before the assertion, because a failed ASSERT returns from the test at once and
    // would leave the longer limit for the tests that follow.
    Plugin::setScriptLimits(limits);
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->getWidth(), 16384u);
}

TEST_P(ScriptLoadTest, SetoptionWritesTheTargetAndRejectsBadValues) {
    // Numbers outside the range are clamped to 0 .. 23: 99 gives 23 and -4 gives 0. The name
    // 'alpha_sub' is also 23, a string holding a number counts as that number, and NaN (0/0)
    // becomes 0.
    struct Case {
        std::string script;
        int blend;
    } blends[] = {{"obj.setoption('blend', 99)", 23},       {"obj.setoption('blend', -4)", 0},
                  {"obj.setoption('blend', 'alpha_sub')", 23}, {"obj.setoption('blend', '5')", 5},
                  {"obj.setoption('blend', 'screen')", 4},     {"obj.setoption('blend', 0/0)", 0}};
    for (const Case& c : blends) {
        // 7 is none of the expected results, so a script that left the blend mode unwritten would
        // fail.
        target_.drawParam.blend = 7;
        run(c.script);
        EXPECT_EQ(target_.drawParam.blend, c.blend) << c.script;
    }
    // The lower-case name was accepted above, so blend names are matched by case.
    EXPECT_TRUE(startsWith(outcome("obj.setoption('blend', 'ALPHA_SUB')"), "invalid blend type"));
    // The options are written into target_, which outlives the run. The next script therefore
    // starts with this sampler set and can show that leaving out the value clears it.
    run("obj.setoption('sampler', 'loop') obj.setoption('culling', 1) obj.setoption('billboard', 2)"
        " obj.setoption('focus_mode', 'fixed_size')");
    EXPECT_NE(target_.drawParam.sampler, nullptr);
    EXPECT_EQ(target_.drawParam.culling, 1);
    EXPECT_EQ(target_.drawParam.billboard, 2);
    EXPECT_EQ(target_.fixedSizeMark, 1);
    run("obj.setoption('sampler')");
    EXPECT_EQ(target_.drawParam.sampler, nullptr);
    // An empty name clears the sampler as a missing one does; 'dot' comes first so that there is
    // something to clear.
    run("obj.setoption('sampler', 'dot') obj.setoption('sampler', '')");
    EXPECT_EQ(target_.drawParam.sampler, nullptr);
    EXPECT_TRUE(startsWith(outcome("obj.setoption('sampler', 'nearest')"), "invalid shader sampler type"));
    EXPECT_TRUE(startsWith(outcome("obj.setoption('dst', 'screen')"), "invalid drawtarget type"));
    // Both ends of the allowed side are probed: 0 is one below the smallest, and 16385 one above
    // the largest, 16384.
    EXPECT_TRUE(startsWith(outcome("obj.setoption('dst', 'tmp', 0, 10)"), "invalid buffer size"));
    EXPECT_TRUE(startsWith(outcome("obj.setoption('dst', 'tmp', 10, 16385)"), "invalid buffer size"));
    EXPECT_TRUE(startsWith(outcome("obj.setoption('culling', true)"), "bad argument"));
    // The fixture never gives target_ a camera control, so both setting and reading camera_param
    // must fail here.
    EXPECT_TRUE(startsWith(outcome("obj.setoption('camera_param', {x = 0})"), "no camera control"));
    EXPECT_TRUE(startsWith(outcome("obj.getoption('camera_param')"), "no camera control"));
    EXPECT_TRUE(startsWith(outcome("obj.getoption('nothing')"), "invalid get option name"));
    EXPECT_TRUE(startsWith(outcome("obj.getoption('track_mode', 'nothing')"), "invalid track name"));
    ::Test::LogCapture log;
    EXPECT_EQ(outcome("obj.setoption('antialias', 1) obj.setoption('shadow', 1) obj.setoption('foo', 1)"), "");
    // Only the unknown name is logged, and it is not an error; antialias and shadow are accepted
    // without a word.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "invalid set option name=foo");
    // Asking about the surroundings outside a scene.
    EXPECT_EQ(run("mes(tostring(obj.getoption('section_num')) .. tostring(obj.getoption('multi_object')) .."
                  " tostring(obj.getoption('camera_mode')) .. tostring(obj.getoption('gui')) .. '[' .."
                  " obj.getoption('script_name', 1, true) .. ']')"),
              "1falsefalsefalse[]");
    // The drawing target: a cleared temporary buffer of that size, and back to the frame.
    EXPECT_EQ(run("obj.setoption('dst', 'tmp', 320, 240) obj.setoption('drawtarget', 'frm')"), "");
    // The buffer is found in the cache under the name that obj.load uses, and it stays there after
    // the script has ended.
    auto temp = cache_.getBuffer("tempbuffer");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->getWidth(), 320u);
    EXPECT_EQ(Stack::readTexture(temp->texture(), 320, 240)[0], (Pixel{0, 0, 0, 0}));
}

// script_name and section_num on a real effect list: the running filter between an enabled and a
// disabled one.
TEST_P(ScriptLoadTest, GetoptionReadsTheObjectsEffects) {
    // Gives a filter with its own name and an empty script, since only the names are read back
    // here.
    const auto filter = [this](const std::string& name) {
        auto prototype = std::make_shared<Effect::ScriptFilter>(name);
        prototype->createResource();
        prototype->setScript({name, "\n"}, temp_.path(), nullptr, nullptr);
        return prototype->newInstance();
    };
    auto object = std::make_shared<Edit::Object>(nullptr);
    object->end = 100;
    // Two boundaries divide the object into three sections, which is the 3 at the end of the
    // expected text.
    object->boundaries = {10, 20};
    auto before = filter("前"), running = filter("今"), disabled = filter("無効"), last = filter("後");
    disabled->disable = true;
    object->effects = {before, running, disabled, last};
    target_.object = object;
    auto instance = service_.findScriptPlugin(GetParam())->createEffectInstance(*running, target_);
    // Offsets count from the running filter, and `true` skips disabled effects. So -1 is 前 and 1
    // is the disabled 無効, but 1 with `true` is 後. Two steps with `true` pass the end and give an
    // empty name, as does an offset close to the lowest 64-bit integer, which must not wrap round.
    // No offset means the filter itself.
    instance->executeEffect("mes(obj.getoption('script_name', -1) .. '|' .. obj.getoption('script_name', 1) .. '|' .."
                            " obj.getoption('script_name', 1, true) .. '|' .. obj.getoption('script_name', 2, true) .."
                            " '|' .. obj.getoption('script_name', -9223372036854775807) .. '|' .."
                            " obj.getoption('script_name') .. '|' .. obj.getoption('section_num'))");
    EXPECT_EQ(instance->getMessage(), "前|無効|後|||今|3");
    // The instance was made from target_ and the running effect, so it is destroyed before the
    // object is taken out of the target.
    instance.reset();
    target_.object.reset();
}

TEST_P(ScriptLoadTest, DrawpolyAndDrawReportBadArguments) {
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(4u, 4u);
    // Gives the error text, or an empty string if the script ran through. run() overwrites the
    // pointer it gets, so each script receives a copy and starts with the same 4 x 4 image.
    const auto failure = [&](const std::string& text) {
        try {
            std::shared_ptr<Media::ResourceBuffer> copy = image;
            run(text, copy);
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    // One vertex of the shortest layout: x, y, z and the texture coordinates u, v, all zero
    // because only the count of numbers matters here.
    const std::string five = "{0,0,0,0,0}";
    // Six vertices cannot be divided into polygons of four; the message gives both numbers.
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({" + five + "," + five + "," + five + "," + five + "," + five +
                                   "," + five + "}, 4)"),
                           "invalid vertex num (6/4)"));
    // Six numbers per entry match none of the vertex or polygon layouts.
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({{1,2,3,4,5,6},{1,2,3,4,5,6},{1,2,3,4,5,6},{1,2,3,4,5,6}})"),
                           "invalid number of argument"));
    // The first entry has five numbers and the second four: entries of one call must have the same
    // length.
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({" + five + ",{1,2,3,4}," + five + "," + five + "})"),
                           "invalid number of argument"));
    // The length is right this time, but 'x' cannot be read as a number.
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({" + five + ",{1,2,3,4,'x'}," + five + "," + five + "})"),
                           "invalid number of argument"));
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({1})"), "argument not table"));
    EXPECT_TRUE(startsWith(failure("obj.drawpoly({" + five + "}, 5)"), "invalid vertex num (1/5)"));
    // A table that claims 5 x 10^8 entries is read entry by entry, and fails at its first hole.
    EXPECT_TRUE(startsWith(failure("local t = {" + five + "} t[500000000] = " + five + " obj.drawpoly(t, 3)"),
                           "invalid"));
    EXPECT_TRUE(startsWith(failure("obj.draw('x')"), "bad argument"));
    // Six textured vertices as two triangles draw.
    EXPECT_EQ(failure("obj.drawpoly({" + five + "," + five + "," + five + "," + five + "," + five + "," + five +
                      "}, 3)"),
              "");
}

// ---- through the render worker ----

class ScriptDrawTest : public RenderModelTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override { RenderModelTest::TearDown(); }

    // Builds a custom object whose first effect is the script and whose second is the standard
    // video output. An image the script leaves is thus drawn by the output, and one it has already
    // drawn is not. The "--script:" line selects the Lua library. Layers count from 0 here but
    // from 1 in scripts.
    void addScriptObject(int32_t layer, const std::string& text, int32_t start = 0, int32_t end = 100) {
        const std::string name = "描画" + std::to_string(layer);
        auto prototype = std::make_shared<Effect::ScriptInput>(name);
        prototype->createResource();
        prototype->setScript({name, "--script:" + std::string(GetParam()) + "\n" + text}, temp_.path(), nullptr,
                             nullptr);
        auto object = scene_->createEmptyObject(layer, start, end);
        object->effects.push_back(prototype->newInstance());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        // Called once the object is complete, so that the scene's layer lists take it in before
        // the next render.
        scene_->updateLayerObjectList();
    }
    // The library is part of the name, so the pictures of the two parameter runs do not overwrite
    // each other.
    std::string name(const std::string& what) const { return "script-draw-" + what + "-" + GetParam(); }
    // As expectFrame, but the magnified image's edges (filtered against its transparent border) are
    // left out: the ring of pixels on each side of every rectangle's outline.
    static void expectInterior(const std::vector<Pixel>& got, const std::vector<Rect>& rects, const std::string& what) {
        std::vector<Pixel> expected = reference(kBlue, rects);
        std::vector<Pixel> masked = got;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (const Rect& r : rects) {
                    // `near` is the rectangle grown by one pixel and `inside` the one shrunk by
                    // one, which leaves a ring two pixels wide. With x = 10 and w = 16, near
                    // covers columns 9 .. 26 and inside 11 .. 24, so columns 9, 10, 25 and 26 are
                    // left out.
                    const bool near = x >= r.x - 1 && x <= r.x + r.w && y >= r.y - 1 && y <= r.y + r.h;
                    const bool inside = x >= r.x + 1 && x <= r.x + r.w - 2 && y >= r.y + 1 && y <= r.y + r.h - 2;
                    // Copying the expected pixel makes the comparison pass there, while all other
                    // pixels are still compared as drawn.
                    if (near && !inside)
                        masked[y * kWidth + x] = expected[y * kWidth + x];
                }
        // Saved before the comparison, because expectFrame() gets the masked pixels and not the
        // real picture.
        savePng(got, what + "-whole");
        expectFrame(masked, expected, what);
    }

    ::Test::TempFolder temp_;
    Plugin::LuaScriptService scripts_;
};

INSTANTIATE_TEST_SUITE_P(Libraries, ScriptDrawTest, ::testing::Values("lua", "luaJIT"));

TEST_P(ScriptDrawTest, DrawPlacesTheObjectAsItsOutputWouldAndLeavesNoImage) {
    // Zooms multiply: obj.zoom 2 and a draw zoom of 0.5 give the 4 x 4 plane at its own size. A
    // zoom of 2 makes 8 x 6 into 16 x 12. In the temporary buffer ox = 30 has no effect, so the
    // square ends up at 8. Setting draw_state to true without drawing leaves the frame empty,
    // since the output then takes the object as drawn.
    struct Case {
        std::string what;
        std::string script;
        std::vector<Rect> rects;
        bool magnified = false;
    } cases[] = {
        {"plain", "obj.load('plane', 8, 6, 0xff0000)", {centred(8, 6, kRed)}},
        {"draw", "obj.load('plane', 8, 6, 0xff0000) obj.draw()", {centred(8, 6, kRed)}},
        {"moved-doubled", "obj.load('plane', 8, 6, 0xff0000) obj.draw(10, 0, 0, 2)", {centred(16, 12, kRed, 10)}, true},
        {"zoomed-first", "obj.load('plane', 4, 4, 0xff0000) obj.zoom = 2 obj.draw(0, 4, 0, 0.5)",
         {centred(4, 4, kRed, 0, 4)}},
        // Drawn three times away from the centre: the output adds nothing at the centre.
        {"three", "obj.load('plane', 4, 4, 0x00ff00) for i = -1, 1, 2 do obj.draw(i * 20) end obj.draw(0, 16)",
         {centred(4, 4, kGreen, -20), centred(4, 4, kGreen, 20), centred(4, 4, kGreen, 0, 16)}},
        // Into a temporary buffer with absolute values, then the buffer into the frame.
        {"tempbuffer",
         "obj.load('plane', 4, 4, 0x00ff00) obj.ox = 30 obj.setoption('dst', 'tmp', 32, 16) obj.draw(8, 0)"
         " obj.load('tempbuffer') obj.setoption('dst', 'frm') obj.draw()",
         {centred(4, 4, kGreen, 8)}},
        {"draw-state", "obj.load('plane', 4, 4, 0x00ff00) obj.setoption('draw_state', true)", {}},
    };
    // obj.draw() gives exactly the picture of the output drawing the image itself.
    std::vector<std::vector<Pixel>> same;
    // The first script leaves the drawing to the output and the second calls obj.draw(). Part
    // transparency and a rotation of 30 degrees bring blending and slanted edges into the
    // comparison.
    for (const char* script : {"obj.load('plane', 8, 6, 0xff8020) obj.alpha = 0.7 obj.rz = 30",
                               "obj.load('plane', 8, 6, 0xff8020) obj.alpha = 0.7 obj.rz = 30 obj.draw()"}) {
        scene_->clear();
        addScriptObject(0, script);
        same.push_back(render());
    }
    // Compared without tolerance: both ways must give identical pixels.
    EXPECT_EQ(same[0], same[1]);
    for (const Case& c : cases) {
        scene_->clear();
        addScriptObject(0, c.script);
        if (c.magnified)
            expectInterior(render(), c.rects, name(c.what));
        else
            expectFrame(render(), reference(kBlue, c.rects), name(c.what));
    }
}

// The eight drawpoly layouts, each drawing the same axis-aligned rectangle (x -8 .. 8, y -4 .. 4):
// coloured ones in red, textured ones from a green plane.
TEST_P(ScriptDrawTest, DrawpolyLayoutsDrawTheirRectangles) {
    // Kept as strings because they are pasted into Lua source.
    const std::string x0 = "-8", x1 = "8", y0 = "-4", y1 = "4";
    const auto v = [](const std::string& x, const std::string& y, const std::string& rest) {
        return "{" + x + "," + y + ",0," + rest + "}";
    };
    const std::string red = "1,0,0,1", n = "0,0,-1";
    // The corners go round the quad: top left, top right, bottom right, bottom left. The texture
    // coordinates, colours and normals below follow the same order.
    const std::string positions = x0 + "," + y0 + ",0," + x1 + "," + y0 + ",0," + x1 + "," + y1 + ",0," + x0 + "," +
                                  y1 + ",0";
    // Whole-quad entries give texture coordinates in pixels of the 4 x 4 plane, whereas the
    // per-vertex layouts use 0 .. 1.
    const std::string uvPixels = "0,0,4,0,4,4,0,4";
    const std::string reds = red + "," + red + "," + red + "," + red;
    const std::string normals = n + "," + n + "," + n + "," + n;
    // The number in `what` is the count of values per entry. Per vertex: 5 is position and uv, 7
    // position and colour, 8 and 10 the same with a normal. Per quad: 12 position values plus 8
    // for uv make 20, or plus 16 for colours 28; another 12 for normals give 32 and 40. The
    // clamped case puts uv outside the plane and still expects solid green.
    struct Case {
        std::string what;
        std::string polygons;
        Pixel colour;
    } cases[] = {
        {"5", "{" + v(x0, y0, "0,0") + "," + v(x1, y0, "1,0") + "," + v(x1, y1, "1,1") + "," + v(x0, y1, "0,1") + "}",
         kGreen},
        {"7-triangles",
         "{" + v(x0, y0, red) + "," + v(x1, y0, red) + "," + v(x1, y1, red) + "," + v(x0, y0, red) + "," +
             v(x1, y1, red) + "," + v(x0, y1, red) + "}, 3",
         kRed},
        {"8", "{" + v(x0, y0, "0,0," + n) + "," + v(x1, y0, "1,0," + n) + "," + v(x1, y1, "1,1," + n) + "," +
                  v(x0, y1, "0,1," + n) + "}",
         kGreen},
        {"10", "{" + v(x0, y0, red + "," + n) + "," + v(x1, y0, red + "," + n) + "," + v(x1, y1, red + "," + n) +
                   "," + v(x0, y1, red + "," + n) + "}",
         kRed},
        {"20", "{{" + positions + "," + uvPixels + "}}", kGreen},
        {"28", "{{" + positions + "," + reds + "}}", kRed},
        {"32", "{{" + positions + "," + uvPixels + "," + normals + "}}", kGreen},
        {"40", "{{" + positions + "," + reds + "," + normals + "}}", kRed},
        {"quad-form", positions + "," + uvPixels, kGreen},
        {"quad-form-clamped", positions + ",-10,-10,8,-10,8,8,-10,8", kGreen},
    };
    for (const Case& c : cases) {
        scene_->clear();
        // The green plane is loaded for the coloured layouts too, so a red result shows that they
        // do not sample the object's image.
        addScriptObject(0, "obj.load('plane', 4, 4, 0x00ff00) obj.drawpoly(" + c.polygons + ")");
        expectFrame(render(), reference(kBlue, {centred(16, 8, c.colour)}), name("drawpoly-" + c.what));
    }
    // A coloured quad at alpha 0.5 with no image.
    scene_->clear();
    addScriptObject(0, "obj.drawpoly({{" + positions + "," + reds + "}}, 0.5)");
    // Red at 0.5 over the blue background: 0.5 * 1 red and (1 - 0.5) * 1 blue.
    expectFrame(render(), reference(kBlue, {centred(16, 8, {0.5f, 0, 0.5f, 1})}), name("drawpoly-half"));
}

// The textured layouts at 1:1 on a 4 x 4 pattern of distinct texels: each frame pixel is its texel
// (texture coordinates land on texel centres), whatever the layout.
TEST_P(ScriptDrawTest, TexturedLayoutsSampleTheirTexels) {
    // Each texel carries its own position: red is x * 60, green is y * 60 and blue is 255. Texel
    // (2, 1) is 0x783cff, so a shifted, flipped or blended sample shows up as a wrong colour.
    const std::string pattern = "obj.load('plane', 4, 4) for y = 0, 3 do for x = 0, 3 do"
                                " obj.putpixel(x, y, x * 60 * 65536 + y * 60 * 256 + 255, 1) end end ";
    const auto v = [](int x, int y, const std::string& rest) {
        std::string out = "{";
        return out.append(std::to_string(x)).append(",").append(std::to_string(y)).append(",0,").append(rest).append("}");
    };
    const std::string n = "0,0,-1";
    const std::string positions = "-2,-2,0,2,-2,0,2,2,0,-2,2,0";
    // The last case gives no texture coordinates at all and must map the whole image, just as the
    // one before it does with explicit ones.
    struct Case {
        std::string what;
        std::string polygons;
    } cases[] = {
        {"5", "{" + v(-2, -2, "0,0") + "," + v(2, -2, "1,0") + "," + v(2, 2, "1,1") + "," + v(-2, 2, "0,1") + "}"},
        {"5-triangles", "{" + v(-2, -2, "0,0") + "," + v(2, -2, "1,0") + "," + v(2, 2, "1,1") + "," +
                            v(-2, -2, "0,0") + "," + v(2, 2, "1,1") + "," + v(-2, 2, "0,1") + "}, 3"},
        {"8", "{" + v(-2, -2, "0,0," + n) + "," + v(2, -2, "1,0," + n) + "," + v(2, 2, "1,1," + n) + "," +
                  v(-2, 2, "0,1," + n) + "}"},
        {"20", "{{" + positions + ",0,0,4,0,4,4,0,4}}"},
        {"32", "{{" + positions + ",0,0,4,0,4,4,0,4," + n + "," + n + "," + n + "," + n + "}}"},
        {"quad-form", positions + ",0,0,4,0,4,4,0,4"},
        {"quad-form-default", positions},
    };
    // The vertex (-2, -2) lies two pixels left of and above the frame's centre, so texel (0, 0)
    // belongs at column kWidth / 2 - 2, row kHeight / 2 - 2.
    std::vector<Pixel> expected = reference(kBlue, {});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected[(kHeight / 2 - 2 + y) * kWidth + kWidth / 2 - 2 + x] = {x * 60 / 255.0f, y * 60 / 255.0f, 1, 1};
    for (const Case& c : cases) {
        scene_->clear();
        addScriptObject(0, pattern + "obj.drawpoly(" + c.polygons + ")");
        expectFrame(render(), expected, name("texels-" + c.what));
    }
}

TEST_P(ScriptDrawTest, LoadReadsOtherLayersAndTheObjectBefore) {
    // Layer 1 holds a 10 x 6 solid image; the script on layer 3 shows it moved by 20, and "before"
    // (the object drawn just before) moved by -20.
    auto input = addImage(0);
    input->width = 10;
    input->height = 6;
    input->color = {1, 0, 0};
    // A second "before" leaves no image: its draw 15 lower shows nothing.
    addScriptObject(2, "obj.load('layer', 1) obj.draw(20) obj.load('before') obj.draw(-20)"
                       " obj.load('before') obj.draw(0, 15)");
    // The first rectangle is the image object drawn by its own output; the other two are the
    // script's copies. Nothing is expected 15 below the centre.
    expectFrame(render(), reference(kBlue, {centred(10, 6, kRed), centred(10, 6, kRed, 20), centred(10, 6, kRed, -20)}),
                name("layer-before"));
}

// A custom object loads a PNG made by FFmpeg's encoder and draws it three times.
TEST_P(ScriptDrawTest, ACustomObjectLoadsAnImageAndDrawsItThreeTimes) {
    // This fixture has no input or cache service of its own, so the test creates them. As locals
    // they are destroyed in reverse order, the cache service before the input service it was built
    // from.
    std::optional<System::Singleton<Plugin::InputService>::Holder> input(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches(std::in_place, Plugin::InputService::Get(),
                                                                          std::make_shared<System::IniFile>());
    ::Test::writeStill(temp_ / "still.png", "png", AV_PIX_FMT_RGBA, 12, 8);
    addScriptObject(0, "obj.load('still.png') obj.draw(-20) obj.draw() obj.draw(20, 10)");
    std::vector<Pixel> expected = reference(kBlue, {});
    // The same offsets as the three draws in the script. The copies are 12 wide and 20 apart, so
    // they do not overlap and each blends with plain blue.
    for (const auto& [dx, dy] : {std::pair{-20, 0}, std::pair{0, 0}, std::pair{20, 10}})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                uint8_t bgra[4];
                ::Test::stillPixel(x, y, 0, bgra);
                const float a = bgra[3] / 255.0f;
                // Row 20 and column 26 are the top left of a 12 x 8 image whose centre is at (32,
                // 24), the middle of the frame.
                Pixel& p = expected[(20 + dy + y) * kWidth + 26 + dx + x];
                // The source colour times its alpha plus the background times the rest: an opaque
                // pixel replaces the blue, and a fully transparent one leaves it as it was.
                p = {bgra[2] / 255.0f * a + p[0] * (1 - a), bgra[1] / 255.0f * a + p[1] * (1 - a),
                     bgra[0] / 255.0f * a + p[2] * (1 - a), 1};
            }
    expectFrame(render(), expected, name("image-three-times"));
    // Lets the frame thread finish its work before the two services above are destroyed at the end
    // of this scope.
    worker_->frameThread().flush();
}

// "gui": handles are collected (an anchor list), the object has the scene's focus, the effect is not
// locked.
TEST_P(ScriptDrawTest, GuiFollowsTheAnchorListTheFocusAndTheLock) {
    addScriptObject(0, "");
    auto object = scene_->getLayer(0).objects.front();
    Effect::EffectBase& effect = *object->effects.front();
    // Filled in by hand and used without rendering, so each condition can be switched on its own.
    Render::RenderVideoTarget target;
    target.scene = scene_.get();
    target.object = object;
    Anchor::AnchorList anchors;
    // Makes a new instance for each question and holds the target and the effect by reference, so
    // every call sees their state at that moment.
    const auto gui = [&] {
        auto run = scripts_.findScriptPlugin(GetParam())->createEffectInstance(effect, target);
        run->executeEffect("mes(tostring(obj.getoption('gui')))");
        return run->getMessage();
    };
    // From here one condition changes at a time. The answer is true only with the list, the focus
    // and no lock together, and each of the false results has exactly one of them missing.
    scene_->focusObject = object;
    EXPECT_EQ(gui(), "false"); // no anchor list
    target.anchorList = &anchors;
    EXPECT_EQ(gui(), "true");
    effect.lock = true;
    EXPECT_EQ(gui(), "false");
    effect.lock = false;
    scene_->focusObject.reset();
    EXPECT_EQ(gui(), "false");
}

TEST_P(ScriptDrawTest, WarmDrawingAllocatesNothing) {
    // A custom object takes the image drawn before it (no copy) and draws it ten times, as a textured
    // quad and beside a coloured one.
    auto input = addImage(0);
    input->keepImage = true;
    // The polygons cover three ways of passing arguments: a coloured quad as one entry of 28
    // numbers, a textured quad as plain arguments, and a textured triangle as three vertices of 5.
    addScriptObject(1, "obj.load('before') for i = 1, 10 do obj.draw(i, 0) end"
                       " obj.drawpoly({{-2,-2,0,2,-2,0,2,2,0,-2,2,0,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1}})"
                       " obj.drawpoly(-2,-2,0,2,-2,0,2,2,0,-2,2,0,0,0,4,0,4,4,0,4)"
                       " obj.drawpoly({{-2,-2,0,0,0},{2,-2,0,1,0},{2,2,0,1,1}}, 3)");
    // The count must be exactly zero, so even a single allocation made for a load, a draw or a
    // vertex table fails the test.
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
