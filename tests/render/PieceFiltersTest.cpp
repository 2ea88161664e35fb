// "画像ループ", "オブジェクト分割" and "オフスクリーン描画" through the video render worker, against CPU
// references of the grids, pieces and frame-space images; their CPU plans from any item values.

#include "effect/placement/PieceFilters.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/distortion/QuakeFilter.h"
#include "effect/placement/OffscreenDraw.h"
#include "effect/placement/PiecePlan.h"
#include "tests/render/RenderWorkerKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace RenderKit {
namespace {

// The cast is to a reference, so an item of another kind throws std::bad_cast and the test stops
// there instead of running on with its default value.
void setNumber(Effect::EffectBase& effect, const char* item, double value) {
    dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
}

// 8-bit steps, so the upload holds the reference's values exactly.
float step(int32_t i, int32_t n) {
    // A side of one pixel gives 0, which also keeps the division from n - 1 = 0. With n = 8 and i
    // = 1, 255 / 7 = 36.4 rounds to 36, so the value is 36 / 255, about 0.141.
    return n > 1 ? static_cast<float>(std::lround(255.0 * i / (n - 1))) / 255.0f : 0.0f;
}

// Every pixel its own colour: red across, green down.
Pixel pattern(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Blue is the one channel off the 8-bit steps: 0.5 * 255 = 127.5 is uploaded as 128, about
    // 0.502, so comparing it needs a tolerance of at least 0.002.
    return {step(x, w), step(y, h), 0.5f, 1};
}

// An input of w x h pixels coloured by `colour`, made once.
class PictureInput : public Effect::EffectBase {
public:
    PictureInput() : EffectBase("試験模様", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PictureInput>(); }
    // The image is built on the first call and the same buffer is returned from then on. A test
    // may therefore still change the size or the colour after addPicture, but not after the first
    // render.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        if (image == nullptr) {
            std::vector<uint8_t> bytes;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const Pixel p = colour(x, y);
                    // Bytes go out blue, green, red, alpha, while a Pixel holds red first; hence
                    // the index order 2, 1, 0, 3.
                    for (int c : {2, 1, 0, 3})
                        bytes.push_back(static_cast<uint8_t>(std::lround(p[c] * 255)));
                }
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(87, bytes.data(), static_cast<uint32_t>(width),
                                static_cast<uint32_t>(height));
        }
        return image;
    }
    int32_t width = 8, height = 6;
    // The default captures `this` and reads the size when it is called, so a width set later gives
    // a pattern stretched to the new width. Copying the object would leave the copy reading the
    // first one's size.
    std::function<Pixel(int32_t, int32_t)> colour = [this](int32_t x, int32_t y) {
        return pattern(x, y, width, height);
    };
    // Public so that a test can compare its address with what a later filter received.
    std::shared_ptr<Media::ResourceBuffer> image;
};

// What each sub-object brought to the filter after the one under test.
struct Seen {
    int32_t index, num;
    float ox, oy;
    uint32_t width, height;
    uint8_t frameSpace;
    // Kept for comparing addresses. It owns nothing, so the buffer may be gone by the time the
    // record is read and must not be reached through it.
    const Media::ResourceBuffer* image;
    bool operator==(const Seen&) const = default;
};

// Passes its image on untouched and notes how each sub-object arrives, so it can stand anywhere in
// a filter chain without changing the frame. Tests put one before and one after an effect to see
// what that effect did.
class SpyFilter : public Effect::EffectBase {
public:
    SpyFilter() : EffectBase("試験記録", kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SpyFilter>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) override {
        // The filter runs during the render while take() is called from the test, so both sides
        // hold the mutex around `seen`.
        std::lock_guard lock(mutex);
        seen.push_back({target.index, target.num, target.drawParam.ox, target.drawParam.oy,
                        image ? image->getWidth() : 0, image ? image->getHeight() : 0, target.frameSpaceMark,
                        image.get()});
        // Reading back is off unless a test asks for it. With several sub-objects each call
        // overwrites lastImage, so it is of use where the filter runs once a frame.
        if (readBack && image != nullptr)
            lastImage = Stack::readTexture(image->texture(), image->getWidth(), image->getHeight());
        return image;
    }
    std::vector<Seen> take() {
        std::lock_guard lock(mutex);
        // Taking the records also empties the list. A test that renders twice must take after the
        // first render, or the second take would hold both frames' records.
        return std::exchange(seen, {});
    }
    std::mutex mutex;
    std::vector<Seen> seen;
    bool readBack = false;
    std::vector<Pixel> lastImage;
};

class PieceFilters : public RenderModelTest {
public:
    // Effects come from the service by name, as registered, not from their constructors. If the
    // service made another type under that name the cast would give null.
    template <class T> std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    // An object of the picture input, the video output and `filters` on `layer`.
    std::shared_ptr<PictureInput> addPicture(const std::vector<std::shared_ptr<Effect::EffectBase>>& filters,
                                             int32_t layer = 0) {
        // Each call makes a new object and a new output, and `output` then points to the latest
        // one. Item values set through it must follow the addPicture they belong to. The returned
        // input lets the caller change size and colour before rendering.
        auto object = scene_->createEmptyObject(layer, 0, 100);
        auto input = std::make_shared<PictureInput>();
        object->effects.push_back(input);
        // The output stands second, the filters after it.
        output = Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect();
        object->effects.push_back(output);
        for (const auto& filter : filters)
            object->effects.push_back(filter);
        scene_->updateLayerObjectList();
        return input;
    }
    // The blue frame with a w x h block centred and shifted by (dx, dy), pixel (x, y) of it `colour`.
    static std::vector<Pixel> framed(int32_t w, int32_t h, int32_t dx, int32_t dy,
                                     const std::function<Pixel(int32_t, int32_t)>& colour) {
        std::vector<Pixel> pixels(kWidth * kHeight, kBlue);
        // Worked for a frame 64 wide: a block of 8 shifted by 30 has left = 28 + 30 = 58, so its
        // first six columns show and the last two are cut. Shifted by -31, left is -3 and the
        // first visible column is the block's column 3, since `colour` is given block coordinates.
        const int32_t left = (kWidth - w) / 2 + dx, top = (kHeight - h) / 2 + dy;
        for (int32_t y = std::max(0, top); y < std::min(kHeight, top + h); ++y)
            for (int32_t x = std::max(0, left); x < std::min(kWidth, left + w); ++x)
                pixels[y * kWidth + x] = colour(x - left, y - top);
        return pixels;
    }
    std::shared_ptr<Effect::EffectBase> output;
};

// ---- the plans, from any item values

TEST(PiecePlan, CountsProductsAndPieces) {
    // Counts are rounded with halves away from zero, then held within 1 to 100. NaN must end as 1,
    // because a plain clamp would let it through.
    EXPECT_EQ(Effect::gridCount(2.5), 3);
    EXPECT_EQ(Effect::gridCount(-2.5), 1);
    EXPECT_EQ(Effect::gridCount(1e300), 100);
    EXPECT_EQ(Effect::gridCount(std::nan("")), 1);
    const int32_t most = std::numeric_limits<int32_t>::max();
    // 2^30 * 4 is 2^32, which would wrap to 0 in 32 bits; the product is held at the limit
    // instead. The lower limit is -most, not the lowest int32_t, so negating a held value cannot
    // overflow.
    EXPECT_EQ(Effect::heldProduct(1 << 30, 4), most);
    EXPECT_EQ(Effect::heldProduct(-(1 << 30), 4), -most);
    EXPECT_EQ(Effect::heldProduct(7, 10000), 70000);
    EXPECT_EQ(Effect::heldSum(most, 1), most);
    // One step short of the limit the sum is still exact: most - 5 + 3 is most - 2.
    EXPECT_EQ(Effect::heldSum(most - 5, 3), most - 2);

    struct Case {
        int32_t column, across;
        uint32_t width;
        uint32_t x0, x1;
        // Distance of the piece's middle from the image's middle. Column 0 of 3 spans 0 to 3, so
        // 1.5 - 5 = -3.5. Column 150 is held to the last one, 99: 16384 * 99 / 100 cuts down to
        // 16220, and (16220 + 16384) / 2 - 8192 = 8110.
        float centre;
    };
    // 10 pixels in 3: 0-3, 3-6, 6-10; in 100, only every tenth piece holds a pixel.
    const Case cases[] = {{0, 3, 10, 0, 3, -3.5f},    {1, 3, 10, 3, 6, -0.5f},
                          {2, 3, 10, 6, 10, 3},       {0, 1, 10, 0, 10, 0},
                          {8, 100, 10, 0, 0, -5},     {9, 100, 10, 0, 1, -4.5f},
                          {99, 100, 10, 9, 10, 4.5f}, {150, 100, 16384, 16220, 16384, 8110}};
    for (const Case& c : cases) {
        const Effect::PieceRect rect = Effect::pieceRect(c.column, 0, c.across, 1, c.width, 6);
        EXPECT_EQ(rect.x0, c.x0) << c.column << " of " << c.across;
        EXPECT_EQ(rect.x1, c.x1) << c.column << " of " << c.across;
        EXPECT_FLOAT_EQ(rect.centreX, c.centre) << c.column << " of " << c.across;
        // An empty piece is one whose edges fall on the same pixel. Column 8 of 100 over 10 pixels
        // runs from 80 / 100 to 90 / 100, both cut down to 0.
        EXPECT_EQ(rect.empty(), c.x0 == c.x1);
    }
}

TEST(PiecePlan, LoopGridsCropAndWrapTheOffset) {
    // 100 x 100 of 512: cropped at the largest texture, tiles staying 1:1.
    Effect::LoopPlan plan = Effect::planImageLoop(100, 100, 0, 0, 512, 512, false);
    // The full grid would be 51200 wide. Held to 16384 it spans 16384 / 512 = 32 tiles, so the
    // span must shrink along with the width or the tiles would be squeezed.
    EXPECT_EQ(plan.width, 16384u);
    EXPECT_FLOAT_EQ(plan.spanU, 32);
    // An offset of whole widths scrolls to where it started; extreme values stay finite.
    plan = Effect::planImageLoop(3, 2, 8, -6, 8, 6, false);
    // The shift is a fraction of one tile: 8 / 8 and -6 / 6 are whole numbers, leaving 0 for both
    // signs.
    EXPECT_EQ(plan.shiftU, 0);
    EXPECT_EQ(plan.shiftV, 0);
    EXPECT_EQ(plan.width, 24u);
    for (double offset : {1e300, -1e300, std::nan(""), -10000.0, 3.25}) {
        // The counts are as extreme as the offsets: 1e9 is held to 100 and -1e9 to 1, hence 100
        // tiles in all. The shift must stay below 1 even for NaN and for huge values whose
        // fraction is lost.
        plan = Effect::planImageLoop(1e9, -1e9, offset, offset, 1, 16384, true);
        EXPECT_TRUE(plan.shiftU >= 0 && plan.shiftU < 1) << offset;
        EXPECT_TRUE(plan.shiftV >= 0 && plan.shiftV < 1) << offset;
        EXPECT_EQ(plan.across * plan.down, 100);
        // In individual mode the image is a single tile, so its width stays that of the input and
        // is not multiplied by the count.
        EXPECT_EQ(plan.width, 1u);
    }
    // Offsets are measured between the tile's centre and the grid's: (index - (count - 1) / 2) *
    // size. Tile 0 of 3 gives -1 * 8, tile 1 of 2 gives 0.5 * 8.
    EXPECT_FLOAT_EQ(Effect::tileOffset(0, 3, 8), -8);
    EXPECT_FLOAT_EQ(Effect::tileOffset(1, 2, 8), 4);
}

// ---- "画像ループ"

TEST_F(PieceFilters, LoopGridsMatchTheWrappedPictureInBothModes) {
    struct Case {
        int32_t across, down;
        double offsetX, offsetY;
    };
    // Whole-pixel offsets, one of a whole width, and half a pixel (the wrap sampler blends neighbours).
    const Case cases[] = {{1, 1, 0, 0},  {3, 2, 0, 0},   {3, 2, 8, 0},
                          {2, 2, 3, -2}, {1, 3, -13, 4}, {2, 1, 0.5, 0}};
    // Both modes are held against the same reference frame; what differs is how many sub-objects
    // the next filter sees.
    for (bool individual : {false, true})
        for (const Case& c : cases) {
            scene_->clear();
            auto loop = make<Effect::ImageLoop>();
            setNumber(*loop, "横回数", c.across);
            setNumber(*loop, "縦回数", c.down);
            setNumber(*loop, "オフセットX", c.offsetX);
            setNumber(*loop, "オフセットY", c.offsetY);
            loop->individual.value = individual;
            auto spy = std::make_shared<SpyFilter>();
            auto input = addPicture({loop, spy});
            const int32_t w = input->width, h = input->height;
            const std::string what = "loop " + std::to_string(c.across) + "x" + std::to_string(c.down) + " " +
                                     std::to_string(c.offsetX).substr(0, 4) + "," +
                                     std::to_string(c.offsetY).substr(0, 4) +
                                     (individual ? " tiles" : " one");
            const auto wrapped = [&](int32_t x, int32_t y) {
                const double sx = x + c.offsetX, sy = y + c.offsetY;
                // Floor, not a cast, since a cast would round negative positions towards zero and
                // turn the fraction negative.
                const auto x0 = static_cast<int32_t>(std::floor(sx)),
                           y0 = static_cast<int32_t>(std::floor(sy));
                const auto fx = static_cast<float>(sx - x0), fy = static_cast<float>(sy - y0);
                Pixel sum{};
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        // The usual four-neighbour blend. For a whole-pixel offset both fractions
                        // are 0 and the pixel at (x0, y0) takes the full weight; for 0.5 across,
                        // two neighbours take half each.
                        const float weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
                        // The remainder of a negative number is negative in C++, so w is added and
                        // the remainder taken again. With offset -13 and w = 8, x = 0 gives -13 %
                        // 8 = -5, then 3.
                        const Pixel p = pattern(((x0 + dx) % w + w) % w, ((y0 + dy) % h + h) % h, w, h);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += weight * p[k];
                    }
                return sum;
            };
            expectFrame(render(), framed(c.across * w, c.down * h, 0, 0, wrapped), what);
            const std::vector<Seen> seen = spy->take();
            if (!individual) {
                ASSERT_EQ(seen.size(), 1u) << what;
                EXPECT_EQ(seen[0].width, static_cast<uint32_t>(c.across * w)) << what;
                // A copy even for one tile: the input's image is never handed on as it is.
                EXPECT_NE(seen[0].image, input->image.get()) << what;
                continue;
            }
            ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.across * c.down)) << what;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                // Tiles are numbered along the row first: in a 3 x 2 grid index 4 is column 1 of
                // row 1.
                const int32_t column = static_cast<int32_t>(i) % c.across,
                              row = static_cast<int32_t>(i) / c.across;
                EXPECT_EQ(seen[i].index, static_cast<int32_t>(i)) << what;
                EXPECT_EQ(seen[i].num, c.across * c.down) << what;
                EXPECT_FLOAT_EQ(seen[i].ox, Effect::tileOffset(column, c.across, w)) << what;
                EXPECT_FLOAT_EQ(seen[i].oy, Effect::tileOffset(row, c.down, h)) << what;
                // Every tile shares the one drawn tile.
                EXPECT_EQ(seen[i].image, seen[0].image) << what;
            }
        }
}

TEST_F(PieceFilters, BlurAfterTilesStaysInsideEachTile) {
    // Left half red, right half green: across the seam of two tiles green meets red.
    const auto halves = [](int32_t x, int32_t) { return x < 4 ? Pixel{1, 0, 0, 1} : Pixel{0, 1, 0, 1}; };
    // Red found at the seam, indexed by `individual`: element 0 for the one image, element 1 for
    // the separate tiles.
    float redAtSeam[2] = {};
    for (bool individual : {false, true}) {
        scene_->clear();
        auto loop = make<Effect::ImageLoop>();
        setNumber(*loop, "横回数", 2);
        loop->individual.value = individual;
        auto blur = make<Effect::BokashiFilter>();
        setNumber(*blur, "範囲", 3);
        blur->fixedSize.value = true;
        addPicture({loop, blur})->colour = halves;
        const std::vector<Pixel> frame = render();
        savePng(frame, individual ? "loop tiles blurred" : "loop one blurred");
        // The last column of the first tile (frame x 31), middle row.
        redAtSeam[individual] = frame[24 * kWidth + 31][0];
    }
    EXPECT_GT(redAtSeam[0], 0.05f) << "one image blurs across the seam";
    EXPECT_LT(redAtSeam[1], 0.01f) << "each tile blurs on its own";
}

TEST_F(PieceFilters, AHundredByAHundredTilesEachTakeTheirIndex) {
    auto loop = make<Effect::ImageLoop>();
    setNumber(*loop, "横回数", 100);
    setNumber(*loop, "縦回数", 100);
    setNumber(*loop, "オフセットX", 10000);
    loop->individual.value = true;
    auto spy = std::make_shared<SpyFilter>();
    addPicture({loop, spy});
    const std::vector<Pixel> frame = render();
    const std::vector<Seen> seen = spy->take();
    ASSERT_EQ(seen.size(), 10000u);
    EXPECT_EQ(seen.back().index, 9999);
    EXPECT_EQ(seen.back().num, 10000);
    // 10000 is 1250 widths of 8: the 800 x 600 grid shows the picture unshifted around the centre.
    expectFrame(
        frame,
        [] {
            // The grid is larger than the frame, so no blue is left. For a 64 x 48 frame the
            // corner lies (800 - 64) / 2 = 368 pixels into the grid, 46 whole tiles of 8, and (600
            // - 48) / 2 = 276 down, 46 tiles of 6. That is why the plain remainders x % 8 and y %
            // 6 are enough.
            std::vector<Pixel> pixels(kWidth * kHeight);
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    pixels[y * kWidth + x] = pattern(x % 8, y % 6, 8, 6);
            return pixels;
        }(),
        "loop 100x100 tiles");
}

// ---- "オブジェクト分割"

TEST_F(PieceFilters, PiecesReassembleThePictureWithTheirOwnIndices) {
    struct Case {
        int32_t across, down;
        std::vector<uint32_t> widths; // of the pieces drawn, in order
        std::vector<int32_t> indices;
    };
    std::vector<int32_t> tenth, forty;
    // With 100 columns over 10 pixels, column 9 is the first to hold one: its edges are 90 / 100 =
    // 0 and 100 / 100 = 1. The same happens every ten columns, giving 9, 19 and so on up to 99.
    for (int32_t i = 9; i < 100; i += 10)
        tenth.push_back(i);
    for (int32_t i = 0; i < 40; ++i)
        forty.push_back(i);
    // 40 pieces: more than are cut before the first is drawn.
    const Case cases[] = {{1, 1, {10}, {0}},
                          {3, 2, {3, 3, 4, 3, 3, 4}, {0, 1, 2, 3, 4, 5}},
                          {100, 1, std::vector<uint32_t>(10, 1), tenth},
                          {10, 4, std::vector<uint32_t>(40, 1), forty}};
    for (const Case& c : cases) {
        scene_->clear();
        auto divide = make<Effect::ObjectDivide>();
        setNumber(*divide, "横分割数", c.across);
        setNumber(*divide, "縦分割数", c.down);
        auto spy = std::make_shared<SpyFilter>();
        auto input = addPicture({divide, spy});
        // The input still has no image at this point, so the new width takes effect on the first
        // render. Ten pixels do not divide by three, which makes the last column of pieces wider.
        input->width = 10;
        const std::string what = "divide " + std::to_string(c.across) + "x" + std::to_string(c.down);
        expectFrame(render(), framed(10, 6, 0, 0, [](int32_t x, int32_t y) { return pattern(x, y, 10, 6); }),
                    what);
        const std::vector<Seen> seen = spy->take();
        // Pieces without pixels are skipped and do not reach the next filter.
        ASSERT_EQ(seen.size(), c.widths.size()) << what;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].width, c.widths[i]) << what << " piece " << i;
            EXPECT_EQ(seen[i].index, c.indices[i]) << what << " piece " << i;
            // The total counts the skipped pieces too: 100 across reports num = 100 although ten
            // are drawn, and the indices keep their gaps.
            EXPECT_EQ(seen[i].num, c.across * c.down) << what;
            // The expected place is found from the reported index, not from the position in the
            // list, since the two differ once pieces are skipped.
            const Effect::PieceRect rect =
                Effect::pieceRect(c.indices[i] % c.across, c.indices[i] / c.across, c.across, c.down, 10, 6);
            EXPECT_FLOAT_EQ(seen[i].ox, rect.centreX) << what << " piece " << i;
            EXPECT_FLOAT_EQ(seen[i].oy, rect.centreY) << what << " piece " << i;
        }
    }
}

// "振動" after the tiles or the pieces moves each its own way, and a frame renders the same every time.
TEST_F(PieceFilters, QuakeAfterTilesAndPiecesMovesEachItsOwnWay) {
    for (bool pieces : {false, true}) {
        scene_->clear();
        std::shared_ptr<Effect::EffectBase> split;
        if (pieces) {
            split = make<Effect::ObjectDivide>();
            setNumber(*split, "横分割数", 3);
            setNumber(*split, "縦分割数", 2);
        } else {
            auto loop = make<Effect::ImageLoop>();
            setNumber(*loop, "横回数", 3);
            setNumber(*loop, "縦回数", 2);
            loop->individual.value = true;
            split = loop;
        }
        auto quake = make<Effect::QuakeFilter>();
        auto spy = std::make_shared<SpyFilter>();
        auto still = std::make_shared<SpyFilter>();
        // `still` sits before the quake and `spy` after it, so the difference of their offsets is
        // the shake alone, without the place of the tile or piece.
        addPicture({split, still, quake, spy});
        const std::vector<Pixel> first = render(5);
        const std::vector<Seen> moved = spy->take(), placed = still->take();
        ASSERT_EQ(moved.size(), 6u);
        ASSERT_EQ(placed.size(), 6u);
        // A set keeps one entry for equal shifts, so its size is the number of different shakes.
        std::set<std::pair<float, float>> shakes;
        for (std::size_t i = 0; i < moved.size(); ++i)
            shakes.insert({moved[i].ox - placed[i].ox, moved[i].oy - placed[i].oy});
        // Five of six leaves room for two that happen to shake alike, yet fails if the sub-objects
        // share one movement.
        EXPECT_GE(shakes.size(), 5u) << (pieces ? "pieces" : "tiles");
        savePng(first, pieces ? "pieces shaken" : "tiles shaken");
        // Rendering the same frame again must not depend on what was rendered before, so exact
        // equality is asked for and no tolerance.
        EXPECT_EQ(render(5), first);
        const std::vector<Seen> again = spy->take();
        for (std::size_t i = 0; i < again.size() && i < moved.size(); ++i) {
            EXPECT_EQ(again[i].ox, moved[i].ox);
            EXPECT_EQ(again[i].oy, moved[i].oy);
        }
        still->take();
    }
}

// ---- "オフスクリーン描画"

TEST_F(PieceFilters, OffscreenDrawHandsOnTheObjectAsSeen) {
    // Moved right, partly off the right edge, off the left edge; once and twice.
    for (int32_t twice = 0; twice < 2; ++twice)
        for (int32_t x : {20, 30, -31}) {
            scene_->clear();
            auto spy = std::make_shared<SpyFilter>();
            spy->readBack = true;
            auto between = std::make_shared<SpyFilter>();
            // `between` follows the first offscreen draw and `spy` ends the chain, so with two
            // draws the pair shows whether the second one made a new image.
            std::vector<std::shared_ptr<Effect::EffectBase>> filters{make<Effect::TempDraw>(), between};
            if (twice != 0)
                filters.push_back(make<Effect::TempDraw>());
            filters.push_back(spy);
            addPicture(filters);
            setNumber(*output, "X", x);
            const std::string what = "offscreen x " + std::to_string(x) + (twice ? " twice" : "");
            const auto picture = [](int32_t px, int32_t py) { return pattern(px, py, 8, 6); };
            expectFrame(render(), framed(8, 6, x, 0, picture), what);
            const std::vector<Seen> seen = spy->take(), before = between->take();
            ASSERT_EQ(seen.size(), 1u) << what;
            EXPECT_EQ(seen[0].width, static_cast<uint32_t>(kWidth)) << what;
            EXPECT_EQ(seen[0].height, static_cast<uint32_t>(kHeight)) << what;
            EXPECT_EQ(seen[0].frameSpace, 1) << what;
            // The move to x is already in the pixels of the frame-sized image. An offset left here
            // would move the object a second time.
            EXPECT_EQ(seen[0].ox, 0) << what;
            ASSERT_EQ(before.size(), 1u);
            // The second passes the first's image on as it is.
            EXPECT_EQ(seen[0].image, before[0].image) << what;
            // The image itself: the object where the frame shows it, transparent around.
            std::vector<Pixel> expected = framed(8, 6, x, 0, picture);
            for (Pixel& p : expected)
                if (p == kBlue)
                    p = {0, 0, 0, 0};
            expectFrame(spy->lastImage, expected, what + " image");
        }
}

// Turned, scaled, moved, half transparent: the frame-space image placed as it is shows what the object
// drawn directly shows.
TEST_F(PieceFilters, OffscreenDrawShowsWhatTheDirectDrawShows) {
    struct Case {
        double x, y, turn, zoom, transparency, centreX;
    };
    const Case cases[] = {{5, -3, 30, 150, 0, 0}, {-20, 10, -90, 100, 50, 3}, {0, 0, 0, 250, 25, 0}};
    for (const Case& c : cases) {
        // frames[0] is the direct draw and frames[1] the one through the offscreen image. No CPU
        // reference is used, so this checks that the two ways agree and not that either is right
        // by itself.
        std::vector<Pixel> frames[2];
        for (int offscreen = 0; offscreen < 2; ++offscreen) {
            scene_->clear();
            std::vector<std::shared_ptr<Effect::EffectBase>> filters;
            if (offscreen != 0)
                filters.push_back(make<Effect::TempDraw>());
            addPicture(filters);
            // Set afresh in each pass, because addPicture has just replaced `output`.
            setNumber(*output, "X", c.x);
            setNumber(*output, "Y", c.y);
            setNumber(*output, "Z軸回転", c.turn);
            setNumber(*output, "拡大率", c.zoom);
            setNumber(*output, "透明度", c.transparency);
            setNumber(*output, "中心X", c.centreX);
            frames[offscreen] = render();
        }
        const std::string what = "offscreen turned " + std::to_string(static_cast<int>(c.turn));
        // Bilinear samples of the direct draw against the same samples stored at half precision.
        expectFrame(frames[1], frames[0], what);
    }
}

TEST_F(PieceFilters, OffscreenDrawInASceneOfTheLargestWidth) {
    // 16384 is the largest texture side, so the frame-space image is as wide as it can be. The
    // height is kept to 8, which leaves one blue row above and below the 6 rows of the picture.
    scene_->videoWidth = 16384;
    scene_->videoHeight = 8;
    auto spy = std::make_shared<SpyFilter>();
    addPicture({make<Effect::TempDraw>(), spy});
    // Centred 8185 right of the middle: columns 16373 to 16380.
    setNumber(*output, "X", 8185);
    const std::vector<Pixel> frame = render();
    ASSERT_EQ(frame.size(), 16384u * 8);
    const std::vector<Seen> seen = spy->take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].width, 16384u);
    int32_t failures = 0;
    // Looks at the last 24 columns alone, where an error in large coordinates would show: the
    // block from 16373, blue before it and three blue columns after it.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 16360; x < 16384; ++x) {
            const bool inside = x >= 16373 && x < 16381 && y >= 1 && y < 7;
            const Pixel expected = inside ? pattern(x - 16373, y - 1, 8, 6) : kBlue;
            // Every mismatch is counted, but the first three are reported, so a wholly wrong frame
            // does not flood the output.
            for (int c = 0; c < 4; ++c)
                if (std::abs(frame[static_cast<std::size_t>(y) * 16384 + x][c] - expected[c]) > 0.02f &&
                    ++failures <= 3)
                    ADD_FAILURE() << "at (" << x << ", " << y << ") channel " << c;
        }
    EXPECT_EQ(failures, 0);
}

// The four layers bring tiles with a quake, one looped image with an offset, pieces with a quake
// and an offscreen draw into the same frame. An allocation in any of these paths on a warm frame
// makes the count differ from 0.
TEST_F(PieceFilters, WarmFramesAllocateNothing) {
    auto loop = make<Effect::ImageLoop>();
    setNumber(*loop, "横回数", 3);
    setNumber(*loop, "縦回数", 2);
    loop->individual.value = true;
    addPicture({loop, make<Effect::QuakeFilter>()}, 0);
    auto one = make<Effect::ImageLoop>();
    setNumber(*one, "横回数", 2);
    setNumber(*one, "オフセットX", 3);
    addPicture({one}, 1);
    auto divide = make<Effect::ObjectDivide>();
    setNumber(*divide, "横分割数", 3);
    setNumber(*divide, "縦分割数", 2);
    addPicture({divide, make<Effect::QuakeFilter>()}, 2);
    addPicture({make<Effect::TempDraw>()}, 3);
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
} // namespace RenderKit
