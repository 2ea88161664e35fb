#include "edit/model/LayerObjectList.h"

#include "SceneKit.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

using Edit::LayerObjectList;
using Edit::Object;

// Objects A 0..9, B 10..19 and C 30..39 on layer 0, placed out of order and settled.
class ThreeObjects : public ::testing::Test {
protected:
    ThreeObjects() {
        c = ::Test::place(scene, 0, 30, 39);
        a = ::Test::place(scene, 0, 0, 9);
        b = ::Test::place(scene, 0, 10, 19);
        scene.updateLayerObjectList();
    }

    const LayerObjectList& layer() const { return scene.getLayer(0); }

    Edit::Scene scene{0, 0};
    std::shared_ptr<Object> a, b, c;
};

TEST_F(ThreeObjects, SettlingSortsByStart) {
    EXPECT_EQ(layer().objects, (std::vector<std::shared_ptr<Object>>{a, b, c}));
}

TEST_F(ThreeObjects, FindObjectAt) {
    const struct {
        int frame;
        Object* expected;
    } cases[] = {{-1, nullptr}, {0, a.get()},  {9, a.get()},  {10, b.get()},
                 {25, nullptr}, {39, c.get()}, {40, nullptr}, {INT32_MAX, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(layer().findObjectAt(c.frame).get(), c.expected);
    }
}

TEST_F(ThreeObjects, Bounds) {
    const struct {
        int frame;
        std::size_t lower; // first end >= frame
        std::size_t upper; // first start > frame
    } cases[] = {{-5, 0, 0}, {0, 0, 1}, {9, 0, 1}, {10, 1, 2}, {20, 2, 2}, {35, 2, 3}, {40, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(layer().lowerBound(c.frame), c.lower);
        EXPECT_EQ(layer().upperBound(c.frame), c.upper);
    }
}

TEST_F(ThreeObjects, FindNearestObject) {
    // Middle m = (first + last) / 2; distance min(|start - m|, |end - m|); only objects from the first
    // one ending at or after `first` up to the last one starting at or before `last` count.
    const struct {
        int first, last;
        Object* expected;
    } cases[] = {
        {10, 10, b.get()}, // a start as both bounds
        {8, 12, b.get()},  // m 10: A 1, B 0
        {5, 12, a.get()},  // m 8: A 1, B 2
        {8, 11, a.get()},  // m 9: A 0, B 1
        {15, 35, c.get()}, // m 25: B 6, C 5
        {19, 29, b.get()}, // C starts after 29
        {20, 29, nullptr}, // the gap between B and C
        {40, 50, nullptr}, // past the last object
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last);
        EXPECT_EQ(layer().findNearestObject(c.first, c.last).get(), c.expected);
    }
}

TEST_F(ThreeObjects, NearestOnEqualDistanceIsTheEarlier) {
    ::Test::place(scene, 0, 21, 25); // D 21..25
    scene.updateLayerObjectList();
    EXPECT_EQ(layer().findNearestObject(19, 22), b); // m 20: B 1, D 1
}

TEST_F(ThreeObjects, RemoveObjectAndResetLayer) {
    LayerObjectList& record = *scene.layers[0];
    record.removeObject(b.get());
    record.removeObject(b.get()); // no longer there: nothing
    EXPECT_EQ(record.objects, (std::vector<std::shared_ptr<Object>>{a, c}));

    record.properties->name = "Sky";
    record.properties->hide = true;
    std::shared_ptr<Edit::Layer> old = record.properties;
    std::shared_ptr<Edit::Layer> fresh = record.resetLayer();
    EXPECT_EQ(record.properties, fresh);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fresh->isDefault());
    EXPECT_EQ(fresh->layerIndex, 0);
    EXPECT_EQ(old->name, "Sky"); // whoever kept the old properties still has them
}

TEST(Layer, IsDefault) {
    const struct {
        const char* name;
        void (*change)(Edit::Layer&);
    } cases[] = {
        {"x", [](Edit::Layer& l) { l.x = 1; }},
        {"y", [](Edit::Layer& l) { l.y = -1; }},
        {"volume", [](Edit::Layer& l) { l.volume = 99.0f; }},
        {"balance", [](Edit::Layer& l) { l.balance = 0.5f; }},
        {"hide", [](Edit::Layer& l) { l.hide = true; }},
        {"lock", [](Edit::Layer& l) { l.lock = true; }},
        {"name", [](Edit::Layer& l) { l.name.push_back('x'); }},
    };
    EXPECT_TRUE(Edit::Layer().isDefault());
    Edit::Layer indexed;
    indexed.layerIndex = 7; // the index is no property
    EXPECT_TRUE(indexed.isDefault());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edit::Layer layer;
        c.change(layer);
        EXPECT_FALSE(layer.isDefault());
    }
}

// Files may put overlapping objects on one layer until their reader checks: every lookup must still
// end and answer an object of the layer or none.
TEST(LayerObjectList, LookupsOnOverlappingObjectsAnswerAnObjectOrNone) {
    Edit::Scene scene(0, 0);
    std::shared_ptr<Object> objects[] = {
        ::Test::place(scene, 0, 0, 100), ::Test::place(scene, 0, 10, 20),
        ::Test::place(scene, 0, 10, 12), ::Test::place(scene, 0, 15, 16),
        ::Test::place(scene, 0, 50, 40), ::Test::place(scene, 0, 60, 200),
        ::Test::place(scene, 0, 90, 95), ::Test::place(scene, 0, INT32_MIN, INT32_MAX),
    };
    const LayerObjectList& layer = scene.getLayer(0);
    auto isMember = [&](const std::shared_ptr<Object>& found) {
        return std::find(std::begin(objects), std::end(objects), found) != std::end(objects);
    };
    // Unsettled first (the order of placing), then settled.
    for (int settled = 0; settled < 2; ++settled) {
        if (settled)
            scene.updateLayerObjectList();
        const int frames[] = {INT32_MIN, -1, 0, 5, 10, 11, 16, 45, 55, 99, 150, 201, INT32_MAX};
        for (int frame : frames) {
            SCOPED_TRACE(frame);
            std::shared_ptr<Object> at = layer.findObjectAt(frame);
            if (at) {
                EXPECT_TRUE(isMember(at));
                EXPECT_LE(at->start, frame);
                EXPECT_GE(at->end, frame);
            }
            EXPECT_LE(layer.lowerBound(frame), layer.objects.size());
            EXPECT_LE(layer.upperBound(frame), layer.objects.size());
            std::shared_ptr<Object> rendered = scene.getLayerObjectAt(0, frame, 0);
            EXPECT_TRUE(!rendered || isMember(rendered));
            for (int last : frames) {
                std::shared_ptr<Object> nearest = layer.findNearestObject(frame, last);
                EXPECT_TRUE(!nearest || isMember(nearest));
            }
        }
    }
}

// The same over many random layouts: objects over each other, ends before starts, control ranges of any
// count, and layers left unsettled.
TEST(LayerObjectList, RandomCraftedLayersAnswerAnObjectOrNone) {
    std::mt19937 random(17);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int counts[] = {0, 1, 3, -5, INT32_MAX, INT32_MIN};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Edit::Scene scene(0, 0);
        std::vector<std::shared_ptr<Object>> placed;
        for (int n = pick(0, 12); n > 0; --n) {
            const int layer = pick(0, 3);
            std::shared_ptr<Object> object =
                pick(0, 3) == 0 ? ::Test::placeLayerRange(scene, layer, pick(-50, 150), pick(-50, 150),
                                                          counts[pick(0, 5)])
                                : ::Test::place(scene, layer, pick(-50, 150), pick(-50, 150));
            placed.push_back(object);
        }
        if (pick(0, 1) == 1)
            scene.updateLayerObjectList();
        for (int query = 0; query < 20; ++query) {
            const int layer = pick(-1, 5);
            const int first = pick(-60, 160);
            const int last = pick(-60, 160);
            const LayerObjectList& record = scene.getLayer(layer);
            auto onLayer = [&](const std::shared_ptr<Object>& found) {
                return !found ||
                       std::find(record.objects.begin(), record.objects.end(), found) != record.objects.end();
            };
            std::shared_ptr<Object> at = record.findObjectAt(first);
            EXPECT_TRUE(onLayer(at));
            EXPECT_TRUE(!at || (at->start <= first && first <= at->end));
            EXPECT_TRUE(onLayer(record.findNearestObject(first, last)));
            EXPECT_TRUE(onLayer(scene.getLayerObjectAt(layer, first, static_cast<std::uint8_t>(pick(0, 5)))));
            int reported = 0;
            scene.enumLayerRangeObjects(layer, first, last, [&](int start, int end, bool) {
                EXPECT_LE(start, last);
                EXPECT_GE(end, first);
                ++reported;
            });
            EXPECT_LE(reported, static_cast<int>(placed.size()));
        }
    }
}

} // namespace
