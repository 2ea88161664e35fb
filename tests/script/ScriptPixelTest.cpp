// Scripts reading and writing pixels, copying and clearing buffers and running their own shaders, in
// real Lua (both libraries) on the headless device: pixels read back against CPU references of the
// formulas, a PNG of each case in the test's temporary folder.

#include "script/LuaInstance.h"
#include "script/LuaScriptService.h"

#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/cache/CacheService.h"
#include "media/draw/NoiseTexture.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageService.h"
#include "render/ResourceCache.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/media/CacheFakes.h"
#include "tests/media/PixelPngKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<float, 4>;
// The frame's size differs from the object images in most tests, so a printed size tells which
// buffer was used. Several scripts and expected strings spell out 32 and 16 and must change with
// these constants.
constexpr uint32_t kFrameWidth = 32, kFrameHeight = 16;

// Fixture that gives a script an object image, a frame buffer and a resource cache, then lets the
// test read the textures back. The parameter picks the Lua library.
class ScriptPixelTest : public Stack::ServiceStack, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        frame_.createTexture2D(kFrameWidth, kFrameHeight);
        fillFrame({0, 0, 0, 0});
        // The target keeps plain pointers to the fixture's frame and cache. It is declared after
        // both, so it is destroyed before them.
        target_.drawParam.frameBuffer = &frame_;
        target_.resourceCache = &cache_;
    }

    // Runs `text` as the script of an effect whose shader blocks are `shaders`, on `image` as the object
    // image; gives what it printed and leaves the object image in `image`.
    std::string run(const std::string& text, std::shared_ptr<Media::ResourceBuffer>& image,
                    const std::string& shaders = "") {
        auto prototype = std::make_shared<Effect::ScriptFilter>("画素");
        prototype->createResource();
        // Only the shader blocks go into the prototype's script; the Lua text is passed to
        // executeEffect. folder_ is the base for relative image names.
        prototype->setScript({"画素", shaders + "\n"}, folder_, nullptr, nullptr);
        auto effect = prototype->newInstance();
        auto instance = service_.findScriptPlugin(GetParam())->createEffectInstance(*effect, target_);
        instance->setObjectImage(image);
        instance->executeEffect(text);
        // The object image is taken back because a script may have replaced it with a buffer of
        // another size. When executeEffect throws, this line is not reached and the caller's
        // pointer stays as it was.
        image = instance->takeObjectImage();
        return instance->getMessage();
    }
    // Starts without an object image and drops whatever image the script creates.
    std::string run(const std::string& text, const std::string& shaders = "") {
        std::shared_ptr<Media::ResourceBuffer> none;
        return run(text, none, shaders);
    }
    // What a run printed, or its error when it failed.
    template <class Run> static std::string outcomeOf(const Run& work) {
        try {
            return work();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // The image pointer is a copy, so a replacement made by the script is not seen by the caller.
    // Tests that inspect the image use run() instead.
    std::string outcome(const std::string& text, std::shared_ptr<Media::ResourceBuffer> image = nullptr,
                        const std::string& shaders = "") {
        return outcomeOf([&] { return run(text, image, shaders); });
    }

    // The colour must already be premultiplied, since it is cleared into the texture as given:
    // half-transparent red is (0.5, 0, 0, 0.5).
    static std::shared_ptr<Media::ResourceBuffer> solid(uint32_t w, uint32_t h, Pixel premultiplied) {
        auto image = std::make_shared<Media::ResourceBuffer>(w, h);
        image->clear(premultiplied.data());
        return image;
    }
    void fillFrame(Pixel colour) { device().clearRenderTarget(frame_.renderTargetView(), colour.data()); }
    static Media::Direct3DService& device() { return *Media::Direct3DService::Get(); }

    // Pixels come back row by row, so (x, y) is at index y * width + x.
    static std::vector<Pixel> read(Media::ResourceBuffer& buffer) {
        return Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
    }
    std::vector<Pixel> readFrame() { return Stack::readTexture(frame_.texture(), kFrameWidth, kFrameHeight); }

    // Saves premultiplied pixels as a PNG for a person to look at.
    static void savePng(const std::vector<Pixel>& pixels, uint32_t w, uint32_t h, const std::string& name) {
        // The library's name is part of the file name, so the two runs of a test do not overwrite
        // each other's picture.
        Stack::savePixelsPng(pixels, w, h, "script-pixels", name + "-" + GetParam());
    }
    // The default tolerance is about one step of an 8-bit channel, 1 / 255 = 0.0039.
    static void expectPixel(const Pixel& got, const Pixel& expected, const std::string& what,
                            float tolerance = 0.004f) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], tolerance) << what << " channel " << c;
    }
    // Counts entries whose whole text equals the argument, not those that merely contain it.
    std::size_t logged(const ::Test::LogCapture& log, const std::string& text) const {
        return static_cast<std::size_t>(std::count_if(log.entries.begin(), log.entries.end(),
                                                      [&](const auto& e) { return e.text == text; }));
    }

    Plugin::LuaScriptService service_;
    // The limit is a number of pixels: 1 << 24 is 4096 x 4096, far more than these tests use, so
    // eviction does not disturb them.
    Render::ResourceCache cache_{int64_t{1} << 24};
    Media::RenderBuffer frame_{Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{1, 0}};
    Render::RenderVideoTarget target_;
    const std::string folder_ = "/scripts";
};

INSTANTIATE_TEST_SUITE_P(Libraries, ScriptPixelTest, ::testing::Values("lua", "luaJIT"));

// putpixel of red at alpha 0.5 over opaque black and over transparent, for every blend mode: the
// stored pixel against the formula of each mode.
TEST_P(ScriptPixelTest, PutpixelAndCopypixelBlendAsTheirModesSay) {
    struct Case {
        int blend;
        // The source is (0.5, 0, 0, 0.5) once premultiplied. Mode -1 stores it unchanged; mode 0
        // gives red 0.5 + 0 * 0.5 and alpha 0.5 + 1 * 0.5 = 1. Mode 2 goes down to -0.5, so the
        // buffer has to keep values below zero.
        Pixel overBlack; // premultiplied result over (0, 0, 0, 1)
    } cases[] = {
        {-1, {0.5f, 0, 0, 0.5f}}, {0, {0.5f, 0, 0, 1}}, {1, {0.5f, 0, 0, 1}},
        {2, {-0.5f, 0, 0, 1}},    {3, {0, 0, 0, 1}},    {4, {0.5f, 0, 0, 0.5f}},
    };
    std::vector<Pixel> strip;
    for (const Case& c : cases) {
        const std::string blend = std::to_string(c.blend);
        // Written by putpixel, and copied by copypixel from a pixel holding the same colour.
        auto image = solid(4, 1, {0, 0, 0, 1});
        // Pixel 3 is the source for copypixel and must hold the plain colour (0.5, 0, 0, 0.5).
        // Calling pixeloption('blend') without a value goes back to replacing, so that the opaque
        // black below does not mix in; the mode under test is then set again.
        run("obj.pixeloption('blend', " + blend +
                ") obj.putpixel(0, 0, 0xff0000, 0.5)"
                " obj.pixeloption('blend') obj.putpixel(3, 0, 0xff0000, 0.5)"
                " obj.pixeloption('blend', " +
                blend + ") obj.copypixel(1, 0, 3, 0)",
            image);
        const std::vector<Pixel> got = read(*image);
        expectPixel(got[0], c.overBlack, "putpixel blend " + blend);
        expectPixel(got[1], c.overBlack, "copypixel blend " + blend);
        expectPixel(got[2], {0, 0, 0, 1}, "untouched " + blend);
        strip.insert(strip.end(), got.begin(), got.end());
    }
    // Each case added one row of four pixels, so the picture is 4 wide and has as many rows as
    // there are cases.
    savePng(strip, 4, std::size(cases), "putpixel-blend");
}

TEST_P(ScriptPixelTest, PixelWritesOutsideTheBufferChangeNothingAndOutsideSourcesAreTransparent) {
    auto image = solid(8, 4, {0, 0, 1, 1});
    // The large coordinates catch a range check made after narrowing to 32 bits: 4294967296 + 5
    // would wrap to 5 and -4294967296 to 0, both inside the image. The last copy has a valid
    // source and writes blue over blue.
    run("for _, p in ipairs({{-1, 0}, {8, 0}, {0, 4}, {4294967296 + 5, 0}, {5, -4294967296}}) do"
        "  obj.putpixel(p[1], p[2], 0xffffff, 1) obj.copypixel(p[1], p[2], 0, 0) end"
        " obj.copypixel(2, 1, -1, 0) obj.copypixel(3, 1, 4294967296 + 1, 0) obj.copypixel(4, 1, 1, 1)",
        image);
    const std::vector<Pixel> got = read(*image);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // On a width of 8, indices 8 + 2 and 8 + 3 are (2, 1) and (3, 1), the two targets whose
        // source lay outside. By default a copy replaces, so the transparent source clears them.
        const bool cleared = i == 8 + 2 || i == 8 + 3;
        expectPixel(got[i], cleared ? Pixel{0, 0, 0, 0} : Pixel{0, 0, 1, 1}, "pixel " + std::to_string(i));
    }
    savePng(got, 8, 4, "putpixel-outside");
}

TEST_P(ScriptPixelTest, PixelsMoveBetweenTheObjectAndTheFrame) {
    fillFrame({0, 0.5f, 0, 0.5f});
    auto image = solid(4, 4, {1, 0, 0, 1});
    // Frame to object, object to frame, and a write into the frame.
    const std::string printed = run(
        "obj.pixeloption('get', 'frm') obj.copypixel(0, 0, 5, 5)"
        " obj.pixeloption('get', 'object') obj.pixeloption('put', 'framebuffer') obj.copypixel(1, 0, 3, 3)"
        " obj.putpixel(2, 0, 0x0000ff, 1)"
        " local w, h = obj.putpixel() local gw, gh = obj.getpixel() mes(w .. 'x' .. h .. ' ' .. gw .. 'x' .. "
        "gh)",
        image);
    // Without arguments, putpixel gives the size of the buffer written to and getpixel that of the
    // buffer read from. The options last set make these the frame and the object.
    EXPECT_EQ(printed, "32x16 4x4");
    expectPixel(read(*image)[0], {0, 0.5f, 0, 0.5f}, "frame into object");
    const std::vector<Pixel> frame = readFrame();
    // The copied pixel is the object's (3, 3), still red; only its (0, 0) had been overwritten
    // from the frame.
    expectPixel(frame[1], {1, 0, 0, 1}, "object into frame");
    expectPixel(frame[2], {0, 0, 1, 1}, "written into frame");
    expectPixel(frame[3], {0, 0.5f, 0, 0.5f}, "frame untouched");
    savePng(frame, kFrameWidth, kFrameHeight, "copypixel-frame");
}

TEST_P(ScriptPixelTest, GetpixelReadsTheSnapshotInThreeTypes) {
    // Straight (200, 100, 50) at alpha 0.8, premultiplied in the buffer.
    const float a = 204 / 255.0f;
    // Premultiplying by a = 0.8 stores red as 200 / 255 * 0.8 = 0.627. The script has to divide by
    // alpha again to print 200.
    auto image = solid(100, 50, {200 / 255.0f * a, 100 / 255.0f * a, 50 / 255.0f * a, a});
    // Two marker pixels show which texel is read: blue at the bottom left (0, 49) and green at (3,
    // 0). The rectangle's right and bottom sides are exclusive.
    image->clearRect(std::array<float, 4>{0, 0, 1, 1}.data(), 0, 49, 1, 50);
    image->clearRect(std::array<float, 4>{0, 1, 0, 1}.data(), 3, 0, 4, 1);
    // Coordinates are clamped, so (-5, 10000) reads the blue marker at (0, 49) and prints 255. An
    // omitted y counts as 0, which makes getpixel(3) the green marker, 0x00ff00 = 65280. The type
    // 'RGB' in capitals has no effect and leaves two results; 'rgb' gives four.
    const std::string printed =
        run("local c, a = obj.getpixel(-5, 10000) mes(c .. ',' .. a .. ';')"
            " mes(table.concat({obj.getpixel(3, 0, 'rgb')}, ',') .. ';')"
            " mes(table.concat({obj.getpixel(3)}, ',') .. ';')"
            " mes(table.concat({obj.getpixel(50, 20, 'rgb')}, ',') .. ';')"
            " mes(table.concat({obj.getpixel(50, 20, 'yc')}, ',') .. ';')"
            " obj.pixeloption('type', 'RGB') mes(select('#', obj.getpixel(50, 20)) .. ';')"
            " obj.pixeloption('type', 'rgb') mes(select('#', obj.getpixel(3)))",
            image);
    // The YC values by the formula from the bytes.
    const float s = 4096.0f / 255.0f, r = 200 * s, g = 100 * s, b = 50 * s;
    const std::string yc = std::to_string(std::lround(0.299f * r + 0.587f * g + 0.114f * b)) + "," +
                           std::to_string(std::lround(-0.169f * r - 0.331f * g + 0.5f * b)) + "," +
                           std::to_string(std::lround(0.5f * r - 0.419f * g - 0.081f * b)) + "," +
                           std::to_string(std::lround(204 * s));
    EXPECT_EQ(printed, "255,1;0,255,0,255;65280,1;200,100,50,204;" + yc + ";2;4");
}

// The first getpixel takes a snapshot of the object, and later reads may answer from it although
// the buffer has changed. White at the end means a new snapshot was taken, red that the old one
// still served.
TEST_P(ScriptPixelTest, TheSnapshotStaysUntilACallThatReplacesItsSource) {
    struct Case {
        const char* between;
        // Writing into the existing buffer keeps the snapshot, and so does clearing at the same 4
        // x 4 size; 5 x 4 needs another buffer and releases it. Setting the 'get' option alone
        // prints red either way because the object is unchanged, so the next row clears to white
        // first to show that the option does release.
        bool released;
    } cases[] = {
        {"", false},
        {"obj.putpixel(0, 0, 0xffffff, 1)", false},
        {"obj.copypixel(0, 0, 1, 1)", false},
        {"obj.clearbuffer('object', 0xffffff)", false},
        {"obj.clearbuffer('object', 4, 4, 0xffffff)", false},
        {"obj.clearbuffer('object', 5, 4, 0xffffff)", true},
        {"obj.pixeloption('get', 'object')", false},
        {"obj.clearbuffer('object', 0xffffff) obj.pixeloption('get', 'object')", true},
        {"obj.putpixeldata('object', obj.getpixeldata('cache:w'))", true},
        {"obj.copybuffer('object', 'cache:w')", true},
        {"obj.pixelshader('white', 'object', nil)", true},
        {"obj.pixelshader('white', 'cache:x', nil)", false},
        {"obj.computeshader('paint', {'cache:x', 'object'}, nil)", true},
    };
    // Both shaders write white. The compute shader writes through u1, the second target in its
    // list, which is the object in the case that uses it.
    const std::string shaders =
        "--[[pixelshader@white:\n"
        "float4 white(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }\n]]\n"
        "--[[computeshader@paint:\nRWTexture2D<float4> a : register(u0);\nRWTexture2D<float4> b : "
        "register(u1);\n"
        "[numthreads(1, 1, 1)] void paint(uint3 id : SV_DispatchThreadID) { b[id.xy] = float4(1, 1, 1, 1); "
        "}\n]]\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        auto image = solid(4, 4, {1, 0, 0, 1});
        // Reading 'before' matters although its value is not used: without that first read there
        // would be no old snapshot and every change would show. string.format uses the colour and
        // ignores the alpha that follows.
        const std::string printed =
            run("obj.clearbuffer('cache:w', 4, 4, 0xffffff) obj.clearbuffer('cache:x', 4, 4)"
                " local before = obj.getpixel(0, 0) " +
                    std::string(c.between) + " mes(string.format('%06x', obj.getpixel(0, 0)))",
                image, shaders);
        EXPECT_EQ(printed, c.released ? "ffffff" : "ff0000");
    }
}

TEST_P(ScriptPixelTest, YcColoursArePassedOnUnclamped) {
    auto image = solid(2, 1, {0, 0, 0, 0});
    run("obj.pixeloption('type', 'yc') obj.putpixel(0, 0, 4096, 0, 0, 4096) obj.putpixel(1, 0, 0, 2048, 0, "
        "4096)",
        image);
    const std::vector<Pixel> got = read(*image);
    // 4096 stands for 1.0, so full brightness with both colour parts at 0 is opaque white.
    expectPixel(got[0], {1, 1, 1, 1}, "white");
    // With brightness 0 and the second part at 2048, blue comes to about 226 and green to about
    // -44 in byte units. Clamping would lift green to 0, well outside the tolerance.
    expectPixel(got[1], {0, -44 / 255.0f, 226 / 255.0f, 1}, "beyond the range", 0.002f);
}

TEST_P(ScriptPixelTest, PixelBlocksRoundTripInStraightColour) {
    // Straight (255, 128, 0) at alpha 128, a transparent pixel with colour and opaque blue, through a
    // block into a cache buffer and back: premultiplied in the buffers, straight in the blocks.
    for (const char* format : {"rgba", "bgra"}) {
        // The same format is used to read a block and to write it back, so the two directions have
        // to undo each other exactly.
        SCOPED_TRACE(format);
        auto object = solid(3, 1, {0, 0, 0, 0});
        // Source pixels go in premultiplied through a cache buffer cleared and written pixel by pixel.
        const std::string printed =
            run("obj.putpixel(0, 0, 0xff8000, 128 / 255) obj.putpixel(1, 0, 0x090909, 0)"
                " obj.putpixel(2, 0, 0x0000ff, 1)"
                " local d, w, h = obj.getpixeldata('object', '" +
                    std::string(format) +
                    "')"
                    " obj.putpixeldata('cache:b', d, w, h, '" +
                    std::string(format) +
                    "')"
                    " local e = obj.getpixeldata('cache:b', '" +
                    std::string(format) +
                    "')"
                    " obj.putpixeldata('object', e, w, h, '" +
                    std::string(format) + "') mes(obj.w .. 'x' .. obj.h)",
                object);
        EXPECT_EQ(printed, "3x1");
        const std::vector<Pixel> got = read(*object);
        // Straight green 128 at alpha 128 is stored as 128 * 128 / 255, about 64. The wider
        // tolerance leaves room for the rounding of two trips through byte values.
        expectPixel(got[0], {128 / 255.0f, 64 / 255.0f, 0, 128 / 255.0f}, "half", 0.006f);
        // Multiplying by alpha 0 loses the colour 0x090909 at the first write, so it cannot come
        // back from the block.
        expectPixel(got[1], {0, 0, 0, 0}, "transparent");
        expectPixel(got[2], {0, 0, 1, 1}, "blue");
    }
}

TEST_P(ScriptPixelTest, BlockFailures) {
    ::Test::LogCapture log;
    auto image = solid(4, 2, {1, 0, 0, 1});
    // An unknown format is logged and gives no results, and the run goes on. The cases in the
    // table further down end the run instead.
    EXPECT_EQ(run("mes(select('#', obj.getpixeldata('object', 'argb')))", image), "0");
    EXPECT_EQ(logged(log, "invalid format type. name=argb"), 1u);
    EXPECT_EQ(
        run("local d, w, h = obj.getpixeldata('object') obj.putpixeldata('framebuffer', d, w, h)", image),
        "");
    // The block is 4 x 2 and the frame 32 x 16. The frame cannot take another size, so the write
    // is skipped with a log entry and no error.
    EXPECT_EQ(logged(log, "different buffer size"), 1u);
    EXPECT_EQ(
        run("mes(select('#', obj.getpixeldata('random')) .. select('#', obj.getpixeldata('cache:none')))"),
        "00");
    // Both reads give nothing, yet only the unknown name is logged; a cache name that was not
    // created yet is not an invalid buffer type.
    EXPECT_EQ(logged(log, "invalid buffer type. name=random"), 1u);
    struct Case {
        const char* script;
        // Part of the error text to look for. In the second case the block holds 4 * 2 = 8 pixels
        // while 4 * 3 = 12 are claimed, and 16385 is one more than the largest side.
        const char* error;
    } cases[] = {
        {"obj.putpixeldata('object', 'text', 1, 1)", "invalid userdata"},
        {"local d = obj.getpixeldata('object') obj.putpixeldata('object', d, 4, 3)", "invalid userdata"},
        {"obj.pixeloption('size', 1)", "unsupported"},
        {"obj.putpixel(0, 0, 0xff0000)", "bad argument"},
        {"obj.clearbuffer('object', 0, 10)", "invalid buffer size"},
        {"obj.clearbuffer('cache:x', 16385, 1)", "invalid buffer size"},
        {"obj.clearbuffer('random')", "invalid buffer type"},
    };
    // outcome() starts without an object image, so the script first makes one of 4 x 2. Otherwise
    // getpixeldata('object') would have no block to hand to the case that needs it.
    for (const Case& c : cases)
        EXPECT_NE(outcome(std::string("obj.clearbuffer('object', 4, 2) ") + c.script).find(c.error),
                  std::string::npos)
            << c.script;
    // Sides outside 1 ... 16384 write nothing.
    EXPECT_EQ(run("local d = obj.getpixeldata('object') obj.putpixeldata('cache:z', d, 0, 8)"
                  " obj.putpixeldata('cache:z', d, 16385, 1) mes(select('#', obj.getpixeldata('cache:z')))",
                  image),
              "0");
}

TEST_P(ScriptPixelTest, CopyAndClearBuffers) {
    fillFrame({0, 0, 0.5f, 0.5f});
    struct Case {
        const char* script;
        // Searched for inside the result, so an error may carry more text around it. In the first
        // case neither buffer exists, hence two times false. In the second, table.concat starts at
        // index 2 to skip the userdata and join width and height, giving 32,16.
        const char* printed; // or the error's start
    } cases[] = {
        {"mes(tostring(obj.copybuffer('cache:a', 'object')) .. tostring(obj.copybuffer('object', "
         "'cache:a')))",
         "falsefalse"},
        {"obj.clearbuffer('cache:a', 5, 3, 0xff0000) obj.copybuffer('tmp', 'frm') obj.copybuffer('obj', "
         "'cache:a')"
         " local c = obj.getpixel(4, 2) mes(obj.w .. 'x' .. obj.h .. string.format(' %06x ', c)"
         " .. table.concat({obj.getpixeldata('tempbuffer')}, ',', 2))",
         "5x3 ff0000 32,16"},
        {"obj.copybuffer('obj', 'obj')", "invalid buffer type"},
        {"obj.copybuffer('frm', 'object')", "invalid buffer type"},
        {"obj.copybuffer('object', 'random')", "invalid buffer type"},
        {"obj.clearbuffer('tempbuffer', 31, 16) obj.copybuffer('framebuffer', 'tempbuffer')",
         "different buffer size"},
        {"obj.clearbuffer('tempbuffer') mes('nothing')", "nothing"},
        {"obj.clearbuffer('object', 64, 32, 0xff0000) mes(obj.w .. 'x' .. obj.h ..  string.format(' %06x', "
         "obj.getpixel(63, 31)))",
         "64x32 ff0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string result = outcome(c.script);
        EXPECT_NE(result.find(c.printed), std::string::npos) << result;
    }
    // The object into the frame at the frame's size, cleared around a copied rectangle.
    auto image = solid(kFrameWidth, kFrameHeight, {1, 1, 0, 1});
    // The cache buffer is filled with green here for the second run below. The frame first
    // receives the yellow object, so the transparent pixel checked next must come from
    // clearbuffer.
    run("obj.clearbuffer('cache:c', 32, 16, 0x00ff00) obj.copybuffer('framebuffer', 'object')"
        " obj.clearbuffer('framebuffer')",
        image);
    expectPixel(readFrame()[0], {0, 0, 0, 0}, "cleared frame");
    // 'cache:c' was made by the previous run. It is still there because the cache belongs to the
    // fixture and not to the effect instance.
    run("obj.copybuffer('framebuffer', 'cache:c')", image);
    expectPixel(readFrame()[5], {0, 1, 0, 1}, "cache into frame");
    savePng(readFrame(), kFrameWidth, kFrameHeight, "copybuffer-frame");
}

TEST_P(ScriptPixelTest, ImagesAreReadRelativeToTheScriptOnce) {
    auto picture = std::make_shared<Fakes::VideoFile>(6, 2);
    Fakes::InputService input;
    input.add(folder_ + "/pics/p.png", picture);
    // The holder is given a pointer to input and is declared after it, so the cache service is
    // gone before the input service.
    System::Singleton<Cache::CacheService>::Holder caches(&input, std::make_shared<System::IniFile>());
    for (int frame = 0; frame < 10; ++frame) {
        auto image = std::shared_ptr<Media::ResourceBuffer>();
        // The second name reaches Lua as a doubled backslash and so means pics\p.png, which must
        // find the same picture. The results join to true, the width 6, true, and false for the
        // unknown file.
        EXPECT_EQ(run("mes(tostring(obj.copybuffer('object', 'image:pics/p.png')) .. obj.w"
                      " .. tostring(obj.copybuffer('cache:p', 'image:pics\\\\p.png'))"
                      " .. tostring(obj.copybuffer('cache:q', 'image:none.png')))",
                      image),
                  "true6truefalse");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), 6u);
        // Drops the buffers the scripts made, so the next frame has to ask for the picture again.
        // The single read checked after the loop is then owed to the image cache, not to a buffer
        // left in this one.
        cache_.clear();
    }
    EXPECT_EQ(picture->reads, 1);
    EXPECT_NE(outcome("obj.copybuffer('framebuffer', 'image:pics/p.png')").find("invalid buffer type"),
              std::string::npos);
}

// ---- shaders

const std::string kShaders =
    "--[[pixelshader@tint:\n"
    "Texture2D src : register(t0);\n"
    "cbuffer k : register(b0) { float gain; float2 shift; float4 add; };\n"
    "float4 tint(float4 p : SV_Position) : SV_Target {\n"
    "  return src.Load(int3(p.xy, 0)) * gain + add + float4(shift, 0, 0); }\n]]\n"
    "--[[pixelshader@flat:\n"
    "cbuffer k : register(b0) { float4 colour; };\n"
    "float4 flat(float4 p : SV_Position) : SV_Target { return colour; }\n]]\n"
    "--[[pixelshader@sample:\n"
    "Texture2D src : register(t0);\nSamplerState s : register(s0);\n"
    "cbuffer k : register(b0) { float2 uv; };\n"
    "float4 sample(float4 p : SV_Position, float2 t : TEXCOORD) : SV_Target { return src.Sample(s, uv); "
    "}\n]]\n"
    "--[[pixelshader@shift:\n"
    "Texture2D src : register(t0);\n"
    "float4 shift(float4 p : SV_Position) : SV_Target { return src.Load(int3(p.x - 1, p.y, 0)); }\n]]\n"
    "--[[computeshader@split:\n"
    "RWTexture2D<float4> a : register(u0);\nRWTexture2D<float4> b : register(u1);\n"
    "Texture2D<float> noise : register(t0);\n"
    "[numthreads(1, 1, 1)] void split(uint3 id : SV_DispatchThreadID) {\n"
    "  a[id.xy] = float4(1, 0, 0, 1); b[id.xy] = float4(0, noise.Load(int3(id.xy, 0)), 0, 1); }\n]]\n";

TEST_P(ScriptPixelTest, PixelShaderBlendsAndConstants) {
    // Source (0.5, 0, 0, 0.5) over destination (0, 0, 0.5, 0.5); flat writes the constant colour.
    const Pixel source{0.5f, 0, 0, 0.5f}, destination{0, 0, 0.5f, 0.5f};
    struct Case {
        const char* blend;
        // With source alpha 0.5, 'draw' keeps half the destination: blue 0.5 * 0.5 = 0.25, alpha
        // 0.5 + 0.25 = 0.75. 'mask' shows no source colour and scales the destination by source
        // alpha to 0.25. 'add' sums the colours, but its alpha is 0.75 as for 'draw', not 1.
        Pixel expected;
    } cases[] = {
        {"", source},
        {", 'copy'", source},
        {", 'draw'", {0.5f, 0, 0.25f, 0.75f}},
        {", 'mask'", {0, 0, 0.25f, 0.25f}},
        {", 'add'", {0.5f, 0, 0.5f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        auto image = solid(2, 2, destination);
        run(std::string("obj.pixelshader('flat', 'object', nil, {0.5, 0, 0, 0.5}") + c.blend + ")", image,
            kShaders);
        expectPixel(read(*image)[3], c.expected, c.blend);
    }
    // float, float2 and float4 members from one flat list; extra values are ignored.
    auto image = solid(2, 1, {0.25f, 0.25f, 0.25f, 0.5f});
    // The list fills the constant buffer float by float: gain 2, shift (0.1, 0.2), then 99 as
    // padding, because a float4 starts on a new 16-byte row in HLSL. add is therefore (0, 0, 0.05,
    // 0), and red becomes 0.25 * 2 + 0.1 = 0.6.
    run("obj.copybuffer('cache:s', 'object') obj.pixelshader('tint', 'object', 'cache:s', "
        "{2, 0.1, 0.2, 99, 0, 0, 0.05, 0, 7, 7, 7})",
        image, kShaders);
    expectPixel(read(*image)[1], {0.6f, 0.7f, 0.55f, 1}, "constants");
    // A resource that is also the target is read from a copy taken before the draw.
    auto stripe = solid(4, 1, {0, 0, 0, 0});
    stripe->clearRect(std::array<float, 4>{1, 1, 1, 1}.data(), 0, 0, 1, 1);
    // Each pixel takes the value of its left neighbour. Starting with white at 0, one pass moves
    // it to 1; if the draw read its own output, white could run on to pixel 2.
    run("obj.pixelshader('shift', 'object', 'object')", stripe, kShaders);
    const std::vector<Pixel> shifted = read(*stripe);
    expectPixel(shifted[1], {1, 1, 1, 1}, "shifted once");
    expectPixel(shifted[2], {0, 0, 0, 0}, "not shifted twice");
    struct Error {
        const char* script;
        const char* error;
    } errors[] = {
        {"obj.pixelshader('none', 'object', nil)", "invalid shader name"},
        {"obj.pixelshader('flat', {'object', 'cache:s'}, nil)", "invalid shader output parameter"},
        {"obj.pixelshader('flat', 'cache:none', nil)", "invalid shader output parameter"},
        {"obj.pixelshader('flat', 'object')", "bad argument"},
        {"obj.pixelshader('flat', 'object', nil, {}, 'over')", "invalid shader blend mode"},
        {"obj.pixelshader('flat', 'object', nil, {}, 'copy', 'Clip')", "invalid shader sampler type"},
        {"obj.pixelshader('flat', 'random', nil)", "invalid shader output parameter"},
        {"local t = {} for i = 1, 40 do t[i] = 'random' end obj.pixelshader('flat', 'object', t)",
         "slot out of range."},
    };
    // 'cache:s' is created first, so the case with two outputs fails because of their number and
    // not because a buffer does not exist.
    for (const Error& e : errors) {
        const std::string result = outcome(std::string("obj.clearbuffer('cache:s', 2, 2) ") + e.script,
                                           solid(2, 2, destination), kShaders);
        EXPECT_NE(result.find(e.error), std::string::npos) << e.script << ": " << result;
    }
}

// Each sampler at the edges of a 4 x 1 ramp, against CPU sampling of the same texels.
TEST_P(ScriptPixelTest, SamplersMatchCpuSamplingAtTheEdges) {
    const float ramp[4] = {0.1f, 0.3f, 0.6f, 1.0f};
    // Gives the texel a sampler sees at index i, which may lie outside the ramp on either side.
    auto fetch = [&](const std::string& sampler, int i) -> float {
        if (i >= 0 && i < 4)
            return ramp[i];
        if (sampler == "clip" || sampler == "dot")
            return 0;
        if (sampler == "clamp")
            return ramp[std::clamp(i, 0, 3)];
        // The remainder of a negative number is negative in C++, so 4 is added before the second
        // remainder: -1 becomes 3, the last texel.
        if (sampler == "loop")
            return ramp[(i % 4 + 4) % 4];
        // Mirroring repeats after 8 texels, the ramp forwards and then backwards. Index -1 becomes
        // 7 and reads texel 0; index 4 reads texel 3.
        const int m = ((i % 8) + 8) % 8; // mirror
        return ramp[m < 4 ? m : 7 - m];
    };
    auto cpu = [&](const std::string& sampler, float u) {
        // No filtering, just the texel the coordinate falls in. floor matters below zero: -0.2 * 4
        // = -0.8 goes to -1, outside the ramp, while a plain cast would give texel 0.
        if (sampler == "dot")
            return fetch(sampler, static_cast<int>(std::floor(u * 4)));
        // Texel centres lie at half positions, hence the 0.5. For u = 0.4, x is 1.1, so the value
        // is 0.3 * 0.9 + 0.6 * 0.1 = 0.33.
        const float x = u * 4 - 0.5f;
        const int i = static_cast<int>(std::floor(x));
        const float f = x - i;
        return fetch(sampler, i) * (1 - f) + fetch(sampler, i + 1) * f;
    };
    for (const char* sampler : {"clip", "clamp", "loop", "mirror", "dot"})
        for (float u : {-0.2f, 0.05f, 0.4f, 0.95f, 1.3f}) {
            auto source = solid(4, 1, {0, 0, 0, 0});
            for (int i = 0; i < 4; ++i)
                source->clearRect(std::array<float, 4>{ramp[i], ramp[i], ramp[i], ramp[i]}.data(), i, 0,
                                  i + 1, 1);
            // The ramp is copied to the cache before the object shrinks to one pixel; the other
            // order would lose it. The shader samples at the constant uv, so that one pixel is the
            // whole answer, and v = 0.5 is the middle of the single row.
            run("obj.copybuffer('cache:r', 'object') obj.clearbuffer('object', 1, 1)"
                " obj.pixelshader('sample', 'object', {'cache:r'}, {" +
                    std::to_string(u) + ", 0.5}, 'copy', '" + sampler + "')",
                source, kShaders);
            EXPECT_NEAR(read(*source)[0][0], cpu(sampler, u), 0.01f) << sampler << " at " << u;
        }
}

TEST_P(ScriptPixelTest, ComputeShaderWritesTwoTargetsAndReadsTheNoise) {
    auto image = solid(256, 256, {0, 0, 0, 0});
    // Target order decides the register: 'cache:n' is u0 and the object u1. Copying the cache over
    // the object afterwards makes u0 readable through the image.
    run("obj.clearbuffer('cache:n', 256, 256) obj.computeshader('split', {'cache:n', 'object'}, 'random', "
        "nil, 256, 256)"
        " obj.copybuffer('object', 'cache:n')",
        image, kShaders);
    expectPixel(read(*image)[77], {1, 0, 0, 1}, "u0");
    // u1 got the noise texel by texel (held at the object's half-float precision).
    run("obj.computeshader('split', {'cache:n', 'object'}, 'random', nil, 256, 256)", image, kShaders);
    const std::vector<Pixel> values = read(*image);
    // The comparison indexes this list by pixel, so the noise must have at least 256 * 256 = 65536
    // values, laid out row by row like the texture.
    std::vector<float> noise(Resource::Noise::kCount);
    Resource::Noise::permutationNoiseValues(noise.data());
    int different = 0;
    // Just below 1, neighbouring half-float values are about 0.00049 apart, so storing a value
    // shifts it by at most half of that and stays under the limit.
    for (std::size_t i = 0; i < values.size(); ++i)
        different += std::abs(values[i][1] - noise[i]) > 0.0005f;
    EXPECT_EQ(different, 0);
    savePng(values, 256, 256, "computeshader-noise");
    // Group counts the device would not run dispatch nothing.
    auto untouched = solid(1, 1, {0, 0, 0, 0});
    // A count of 0 has no groups, and 65536 is one above Direct3D 11's limit of 65535 per
    // dimension. Had either call run, the shader would have written alpha 1 into the pixel checked
    // below.
    run("obj.clearbuffer('cache:n', 1, 1) obj.computeshader('split', {'cache:n', 'object'}, 'random', nil, 0)"
        " obj.computeshader('split', {'cache:n', 'object'}, 'random', nil, 1, 65536)",
        untouched, kShaders);
    expectPixel(read(*untouched)[0], {0, 0, 0, 0}, "no dispatch");
}

TEST_P(ScriptPixelTest, WithoutAFrameBufferCopiesFromItGiveFalse) {
    target_.drawParam.frameBuffer = nullptr;
    // The printed text is false, then 2 for the two size values of getpixel(). With the frame as
    // source, the first size value is 0 and reading a pixel gives 0 results.
    EXPECT_EQ(run("mes(tostring(obj.copybuffer('tmp', 'frm')) .. select('#', obj.getpixel()))"
                  " obj.pixeloption('get', 'frm') mes(obj.getpixel() .. select('#', obj.getpixel(0, 0)))"),
              "false200");
}

// A movement has no effect target: the frame buffer and the cache end its run, pcall or not.
TEST_P(ScriptPixelTest, AMovementRunHasNoFrameBuffer) {
    Effect::ScriptMovement movement("動き");
    movement.setScript({"動き", ""}, folder_);
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 2, -100, 100, 1);
    const Render::SectionTime time;
    // Each script ends in return 1, so a pcall that swallowed the failure would let the run finish
    // and give a number instead of the message. target_ does have a frame buffer here, which shows
    // that the kind of run decides.
    for (const char* script : {"pcall(obj.copybuffer, 'tmp', 'framebuffer') return 1",
                               "obj.pixeloption('get', 'frm') obj.getpixel(0, 0) return 1",
                               "pcall(obj.clearbuffer, 'cache:a', 4, 4) return 1"}) {
        auto instance =
            service_.findScriptPlugin(GetParam())->createMovementInstance(movement, item, time, target_);
        const std::string failure =
            outcomeOf([&] { return std::to_string(instance->executeMovement(script)); });
        EXPECT_NE(failure.find("not effect script."), std::string::npos) << script << ": " << failure;
    }
}

// ---- the cache

TEST_P(ScriptPixelTest, TheCacheKeepsWhatItDropsForTheNextRequestOfItsSize) {
    // Room for 8192 pixels, two buffers of 64 x 64; the evictions below are worked out against
    // this number.
    Render::ResourceCache cache(64 * 64 * 2);
    std::shared_ptr<Media::ResourceBuffer> first = cache.getSizedBuffer("tempbuffer", 64, 64);
    // The plain pointer serves only to compare identity. The shared pointer is released right
    // after, since a buffer still held elsewhere is not reused.
    Media::ResourceBuffer* kept = first.get();
    first.reset();
    // Frames that each make the same buffer: after the first, nothing is allocated.
    uint64_t allocations = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const uint64_t before = ::Test::allocationCount();
        cache.clear();
        std::shared_ptr<Media::ResourceBuffer> again = cache.getSizedBuffer("tempbuffer", 64, 64);
        cache.getSizedBuffer("cache:other", 8, 8);
        // The first two frames may allocate while the cache builds up its spare buffers; from the
        // third on, clearing and requesting again must cost nothing. 'again' ends with each pass,
        // so the next clear() finds the buffer unheld.
        if (frame > 1)
            allocations += ::Test::allocationCount() - before;
        EXPECT_EQ(again.get(), kept);
    }
    EXPECT_EQ(allocations, 0u);
    // Another size makes a new buffer; the kept one of the old size stays for a later request.
    EXPECT_NE(cache.getSizedBuffer("tempbuffer", 32, 64).get(), kept);
    // Reuse goes by size and not by name: the buffer that was 'tempbuffer' now serves 'cache:x'.
    EXPECT_EQ(cache.getSizedBuffer("cache:x", 64, 64).get(), kept);
    // A buffer someone holds is not kept; eviction still goes by use, the new entry at once when too big.
    std::shared_ptr<Media::ResourceBuffer> held = cache.getSizedBuffer("cache:held", 16, 16);
    cache.clear();
    // 'held' still owns the earlier 16 x 16 buffer, so giving it out again would let two users
    // write into the same pixels.
    EXPECT_NE(cache.getSizedBuffer("cache:y", 16, 16), held);
    cache.getSizedBuffer("cache:a", 64, 64);
    cache.getSizedBuffer("cache:b", 32, 32);
    // This lookup counts as a use and moves 'cache:y' behind 'cache:a' and 'cache:b' in age.
    // Adding 'cache:c' brings the total to 256 + 4096 + 1024 + 4096 = 9472, over 8192, and
    // dropping the oldest, 'cache:a', is enough. Without the lookup 'cache:y' would have gone
    // first.
    cache.getBuffer("cache:y");
    cache.getSizedBuffer("cache:c", 64, 64);
    EXPECT_EQ(cache.getBuffer("cache:a"), nullptr);
    EXPECT_NE(cache.getBuffer("cache:y"), nullptr);
    EXPECT_NE(cache.getBuffer("cache:c"), nullptr);
    // 128 x 128 is 16384 pixels, twice the limit, so even an empty cache could not hold it. The
    // other entries go and then the new one itself; the caller's shared pointer keeps the buffer
    // alive.
    std::shared_ptr<Media::ResourceBuffer> big = cache.getSizedBuffer("cache:big", 128, 128);
    EXPECT_EQ(cache.getBuffer("cache:big"), nullptr);
    EXPECT_EQ(cache.size(), 0u);
    // Spare buffers are bounded as well, so dropping entries for reuse does not let memory grow
    // past the limit.
    EXPECT_LE(cache.keptPixels(), cache.limit());
}

} // namespace
