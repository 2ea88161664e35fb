/*
 * Checks how an EffectItemNumber keeps a track: whole step counts in keyValues, plus a movement,
 * flags, movement parameters and a time curve. The TrackText tests need a live registry, because
 * the text gives its movement by name, and they follow values through fromString and toString and
 * back. The TrackEdit tests change the keys directly, using the movements in m and an Edit::Object
 * whose start, end and boundaries set the points that the keys are matched against.
 */
#include "effect/item/EffectItemNumber.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/ProjectConvert.h"
#include "edit/model/Object.h"
#include "effect/item/EffectItem.h"
#include "effect/EffectService.h"
#include "effect/movement/MovementBase.h"
#include "tests/core/FreshAppData.h"
#include "tests/effect/ObjectContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Effect;

namespace {

// The real registry, reachable the way the value text reader finds it.
class TrackText : public ::Test::FreshAppData {
protected:
    // The base may skip the test, and GTEST_SKIP only returns from the function it is in, so the
    // skip has to be checked here before the registry is made.
    void SetUp() override {
        FreshAppData::SetUp();
        if (IsSkipped())
            return;
        registry.emplace();
    }
    void TearDown() override {
        // Taken down in reverse order of SetUp, so the registry goes before the data of the base
        // fixture. After a skipped SetUp the optional is empty and reset does nothing.
        registry.reset();
        FreshAppData::TearDown();
    }
    // Returns a bare pointer for identity checks: a parsed item must point at the very movement
    // the registry hands out, not at an equal one.
    MovementBase* find(const char* name) { return EffectService::Get()->findMovement(name).movement.get(); }

    // Optional so that its lifetime follows SetUp and TearDown instead of the fixture's
    // constructor and destructor.
    std::optional<System::Singleton<EffectService>::Holder> registry;
    EffectItem::OwnerList owner;
};

// The form is keys, movement name, flags, then parameters and curve, each of these two after a
// bar. Keys are counted in steps: with step 0.01 the text 100.00 becomes key 10000, and with step
// 0.1 the text 20.0 becomes 200. The default movement is held as null and written as the bare
// number.
TEST_F(TrackText, ReadsAndWritesMovementForms) {
    struct Case {
        double step;
        const char* text;
        std::vector<int32_t> keys;
        const char* movement; // null: the default movement
        uint32_t flags;
        std::vector<double> params, curve;
        const char* written; // null: the text itself
    };
    const Case cases[] = {
        {0.01, "0.00,100.00,直線移動,1", {0, 10000}, "直線移動", 1, {}, {}, nullptr},
        {0.1, "0.0,20.0,ランダム移動,4|15", {0, 200}, "ランダム移動", 4, {15}, {}, nullptr},
        {0.1, "0.0,20.0,ランダム移動,4|1.5,-0.25", {0, 200}, "ランダム移動", 4, {1.5, -0.25}, {}, nullptr},
        {1, "5", {5}, nullptr, 0, {}, {}, nullptr},
        {1, "0,10,20,直線移動,0", {0, 10, 20}, "直線移動", 0, {}, {}, nullptr},
        // The fixed count wins over the number of keys written.
        {1, "5,7,9,再生範囲,0", {5, 7}, "再生範囲", 0, {}, {}, "5,7,再生範囲,0"},
        // Two-point items keep the first two keys.
        {1, "1,2,3,直線移動,4", {1, 2}, "直線移動", 4, {}, {}, "1,2,直線移動,4"},
        {1,
         "0,1,直線移動(時間制御),0|0.25,0,0.75,1",
         {0, 1},
         "直線移動(時間制御)",
         0,
         {},
         {0.25, 0, 0.75, 1},
         nullptr},
        // A curve is read only for time-control movements; parameters only where the movement has some.
        {1, "0,1,直線移動,0|1,2", {0, 1}, "直線移動", 0, {}, {}, "0,1,直線移動,0"},
        {1, "0,20,ランダム移動,4|15|1,2,3,4", {0, 20}, "ランダム移動", 4, {15}, {}, "0,20,ランダム移動,4|15"},
        {1, "3,移動無し,0", {3}, nullptr, 0, {}, {}, "3"},
        {1, " 7 , 8 ,直線移動, 2", {7, 8}, "直線移動", 2, {}, {}, "7,8,直線移動,2"},
        {1, "0,1,直線移動,-1", {0, 1}, "直線移動", 0xffffffffu, {}, {}, "0,1,直線移動,4294967295"},
        {1, "0,1,直線移動,4294967295", {0, 1}, "直線移動", 0xffffffffu, {}, {}, nullptr},
        {0.01, "-0.03,0.05,瞬間移動,0", {-3, 5}, "瞬間移動", 0, {}, {}, nullptr},
        {1,
         "0,1,補間移動(時間制御),0|0.1234567,0,1e-7,1",
         {0, 1},
         "補間移動(時間制御)",
         0,
         {},
         {0.1234567, 0, 1e-7, 1},
         "0,1,補間移動(時間制御),0|0.123457,0,0,1"},
    };
    for (const Case& c : cases) {
        // A new item for each case, so that parameters or a curve from one text cannot hide a
        // reader that fails to set them for the next.
        EffectItemNumber item(owner, "n", 0, -1000, 1000, c.step);
        item.fromString(c.text);
        EXPECT_EQ(item.keyValues, c.keys) << c.text;
        if (c.movement == nullptr)
            EXPECT_EQ(item.movement, nullptr) << c.text;
        else
            EXPECT_EQ(item.movement, find(c.movement)) << c.text;
        EXPECT_EQ(item.flags, c.flags) << c.text;
        EXPECT_EQ(item.movementParams, c.params) << c.text;
        EXPECT_EQ(item.timeCurve, c.curve) << c.text;
        const std::string written = item.toString();
        EXPECT_EQ(written, c.written != nullptr ? c.written : c.text);
        // The second pass compares texts, not values, because writing can lose digits: the curve
        // value 0.1234567 is written as 0.123457 and 1e-7 as 0. What has been written once must
        // then stay the same.
        EffectItemNumber again(owner, "n", 0, -1000, 1000, c.step);
        again.fromString(written);
        EXPECT_EQ(again.toString(), written);
    }
}

// A failed read has to leave the item untouched, however far it got. In "4|15,inf" the keys,
// movement, flags and first parameter are all good and only the last value fails, so a reader that
// stored parts as it went would be caught. The words inf and nan are refused, although std::stod
// itself accepts them.
TEST_F(TrackText, RejectedTextKeepsTheOldValue) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"5,直線移動", "invalid effect parameter."},
        {"0,1,無い移動,0", "not found movement."},
        {"0,1,直線移動,x", "invalid stoi argument"},
        {"0,1,直線移動,99999999999", "stoi argument out of range"},
        {"x,1,直線移動,0", "invalid stod argument"},
        {"0,1e999,直線移動,0", "stod argument out of range"},
        {"0,nan,直線移動,0", "invalid stod argument"},
        {"inf", "invalid stod argument"},
        {"", "invalid stod argument"},
        {"0,1,ランダム移動,4|", "invalid stod argument"},
        {"0,1,ランダム移動,4|15,inf", "invalid stod argument"},
        {"0,1,直線移動(時間制御),0|0,,1,1", "invalid stod argument"},
    };
    EffectItemNumber item(owner, "n", 0, -1000, 1000, 0.1);
    // Starts with three keys, a movement and non-zero flags, so that losing one of them shows up
    // in the comparison with the clone.
    item.fromString("1.0,2.0,3.0,補間移動,3");
    const std::unique_ptr<EffectItem> before = item.clone();
    for (const Case& c : cases) {
        try {
            item.fromString(c.text);
            // Records the failure without leaving the loop, so the comparison below still runs for
            // a text that was wrongly accepted.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::exception& error) {
            // Looks for a part of the message only, so words added around it do not matter.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.text << ": " << error.what();
        }
        EXPECT_TRUE(item.equals(*before)) << c.text;
    }
}

TEST_F(TrackText, StepsThatAreNoPowerOfTenReadBackTheSameKeys) {
    struct Case {
        double step;
        int32_t key;
        const char* text;
    };
    // The text needs enough digits to find the key again, but no rounding noise: 7 * 0.2 is
    // 1.4000000000000001 in double and is written as 1.4, while a third keeps sixteen digits. With
    // step 10 the text is the key itself, 3 and not 30.
    const Case cases[] = {{0.5, 3, "1.5"},
                          {0.5, -1, "-0.5"},
                          {0.25, 1, "0.25"},
                          {0.2, 7, "1.4"},
                          {1.0 / 3, 1, "0.3333333333333333"},
                          {0.01, 7, "0.07"},
                          {10, 3, "3"}};
    for (const Case& c : cases) {
        EffectItemNumber item(owner, "n", 0, -1e6, 1e6, c.step);
        item.keyValues = {c.key};
        EXPECT_EQ(item.toString(), c.text) << c.step;
    }
    // Every key of a few odd scales survives a save and load, with a movement too.
    for (const double step : {0.5, 0.3, 1.0 / 3, 1.0 / 7, 0.04, 1.0 / 12345}) {
        // Scaling the range by the step gives each item the same limit of 2e9 steps, below the
        // 32-bit maximum of 2147483647 and far above the largest key used here, 3000 * 101 =
        // 303000.
        const double range = 2e9 * step; // within 32-bit step counts
        EffectItemNumber item(owner, "n", 0, -range, range, step);
        for (int32_t key = -3000; key <= 3000; key += 7) {
            item.movement = find("直線移動");
            item.flags = 0;
            // The second key has the opposite sign and is 101 times as large, so each pass covers
            // small and large values of both signs.
            item.keyValues = {key, -key * 101};
            EffectItemNumber copy(owner, "n", 0, -range, range, step);
            copy.fromString(item.toString());
            // ASSERT ends the test at the first mismatch; the loops make thousands of round trips,
            // and one wrong scale would otherwise flood the output.
            ASSERT_EQ(copy.keyValues, item.keyValues) << step << " " << item.toString();
        }
    }
}

TEST_F(TrackText, LegacyTextsGoThroughTheTrackModeConverter) {
    System::Singleton<Setting::SettingService>::Holder settings;
    // Puts a movement name under the old script's track mode 1, where the converter can look it
    // up.
    Setting::SettingService::Get()->effectFile.getValue("OldScript.trackmode", "1").text = "直線移動";
    EffectItemNumber::setTrackModeConverter(&Edit::ProjectConvert::convertTrackMode);
    EffectItemNumber item(owner, "n", 0, -1000, 1000, 1);
    // The third field is a number here instead of a movement name, and comes out as a name with
    // its flags. The next text already carries a name and passes through unchanged.
    item.fromFdoString("0,100,65", "X", "座標", false);
    EXPECT_EQ(item.toString(), "0,100,直線移動,1");
    item.fromFdoString("4,5,瞬間移動,0", "X", "座標", true);
    EXPECT_EQ(item.toString(), "4,5,瞬間移動,0");
    // The converter is static and would outlive this test, so it is cleared. A lone value still
    // reads without one.
    EffectItemNumber::setTrackModeConverter({});
    item.fromFdoString("9", "X", "座標", false);
    EXPECT_EQ(item.toString(), "9");
}

// ---- edits, on movements of the test's own ----

class TrackEdit : public testing::Test {
protected:
    ::Test::Movements m;
    // Declared before item, which takes it in its initializer: members are built in the order of
    // declaration.
    EffectItem::OwnerList owner;
    // With step 1 a key equals its value, so the tables below can be read as plain numbers from
    // -100 to 100.
    EffectItemNumber item{owner, "X", 0, -100, 100, 1};
    Edit::Object object{nullptr};

    // The mid-points split the object into sections: {30, 60} with length 100 gives sections 0 to
    // 30, 30 to 60 and 60 to 100, and so four points, numbered 0 to 3.
    void place(std::vector<int32_t> mids, int32_t length = 100) {
        object.start = 0;
        object.end = length;
        object.boundaries = std::move(mids);
    }
};

// Shrinking keeps the last key and drops those before it: {1, 2, 3, 4} cut to three gives {1, 2,
// 4}. Growing repeats the last key, or fills with zeros if there was none. Flag 4 and movieRange
// hold the count at two whatever is asked, and a count of 0 still leaves one key. The text reader
// differs, as it keeps the first two keys.
TEST_F(TrackEdit, ValueCountFollowsMovementAndFlags) {
    struct Case {
        MovementBase* movement;
        uint32_t flags;
        std::vector<int32_t> keys;
        int count;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {&m.linearMove, 0, {1, 2, 3, 4}, 2, {1, 4}}, {&m.linearMove, 0, {1, 2, 3, 4}, 3, {1, 2, 4}},
        {&m.linearMove, 0, {1, 2}, 4, {1, 2, 2, 2}}, {&m.linearMove, 4, {1, 2, 3}, 5, {1, 3}},
        {&m.linearMove, 4, {1}, 5, {1, 1}},          {&m.movieRange, 4, {1, 2, 3}, 5, {1, 3}},
        {&m.noMove, 0, {1, 2, 3}, 5, {3}},           {&m.linearMove, 0, {1, 2, 3}, 0, {3}},
        {&m.linearMove, 0, {}, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        item.movement = c.movement;
        item.flags = c.flags;
        item.keyValues = c.keys;
        EXPECT_EQ(item.updateValueCount(c.count), static_cast<int>(c.after.size()));
        EXPECT_EQ(item.keyValues, c.after) << c.movement->name << " " << c.count;
    }
}

TEST_F(TrackEdit, MovementChangesBringTheMovementsDefaults) {
    place({30, 60});
    EffectItemNumber y(owner, "Y", 5, -100, 100, 1);
    EffectItemNumber z(owner, "Z", 0, -100, 100, 1);
    EffectItemNumberGroup group(owner, "G", {&item, &y, &z}, true);
    // Each member needs its own pointer to the group, since a change made on item has to reach y
    // and z.
    item.group = y.group = z.group = &group;

    item.keyValues = {7};
    // Two mid-points make four points, so the single key 7 is repeated to four keys.
    item.changeMovement(&m.interpolationMove, object);
    for (const EffectItemNumber* member : {&item, &y, &z}) {
        EXPECT_EQ(member->movement, &m.interpolationMove);
        EXPECT_EQ(member->flags, 3u);
        EXPECT_EQ(member->keyValues.size(), 4u);
    }
    EXPECT_EQ(item.keyValues, (std::vector<int32_t>{7, 7, 7, 7}));

    // Two-point: the flag refits the keys; the parameters come from the movement.
    item.keyValues = {1, 2, 3, 4};
    item.changeMovement(&m.randomMove, object);
    EXPECT_EQ(item.keyValues, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(item.flags, 4u);
    EXPECT_EQ(item.movementParams, std::vector<double>{15});
    EXPECT_EQ(y.movementParams, std::vector<double>{15});

    // Back to a movement without two points: one key per point again, lists cleared.
    item.timeCurve = {0, 0, 0, 0};
    item.changeMovement(&m.linearMove, object);
    EXPECT_EQ(item.keyValues, (std::vector<int32_t>{1, 4, 4, 4}));
    EXPECT_EQ(item.flags, 0u);
    EXPECT_TRUE(item.movementParams.empty());
    EXPECT_TRUE(item.timeCurve.empty());

    // Unlinked, only the item changes; the default movement is stored as null.
    group.linked = false;
    // Of {1, 4, 4, 4} the last key stays. The pointer passed in is that of noMove, yet null is
    // stored.
    item.changeMovement(&m.noMove, object);
    EXPECT_EQ(item.movement, nullptr);
    EXPECT_EQ(item.keyValues, std::vector<int32_t>{4});
    EXPECT_EQ(y.movement, &m.linearMove);

    // setMovement fits fixed counts only.
    item.setMovement(&m.movieRange);
    EXPECT_EQ(item.keyValues, (std::vector<int32_t>{4, 0}));
    item.setMovement(&m.noMove);
    EXPECT_EQ(item.keyValues, std::vector<int32_t>{4});
    EXPECT_EQ(item.toString(), "4");
}

TEST_F(TrackEdit, AddsClampAndReportChanges) {
    item.movement = &m.linearMove;
    item.keyValues = {0, 99, -100};
    // The amount is rounded to whole steps, so 0.6 adds one and 0.4 adds none. The result tells
    // whether the key changed: 99 + 50 stops at 100 and counts as a change, a further 1 does not.
    // An index outside the keys returns false.
    EXPECT_TRUE(item.addValue(0.6, 0));
    EXPECT_EQ(item.keyValues[0], 1);
    EXPECT_FALSE(item.addValue(0, 0));
    EXPECT_FALSE(item.addValue(0.4, 0)); // rounds to no step
    EXPECT_TRUE(item.addValue(50, 1));
    EXPECT_EQ(item.keyValues[1], 100);
    EXPECT_FALSE(item.addValue(1, 1));
    EXPECT_FALSE(item.addValue(-1, 2));
    EXPECT_FALSE(item.addValue(1, 3));
    EXPECT_FALSE(item.addValue(1, -1));
    EXPECT_FALSE(item.addValue(1e300, 0)); // no 32-bit step count: nothing to add

    struct Case {
        MovementBase* movement;
        std::vector<int32_t> added, set; // from {10, 20, 30}, 5 added to or set on every editable key
    };
    // The movement decides which keys can be edited: all for linearMove, all but the last for
    // teleportationMove, only the first for speedMove. addAllValues and the two anchor calls with
    // kAllPoints must agree on this.
    const Case cases[] = {{&m.linearMove, {15, 25, 35}, {5, 5, 5}},
                          {&m.teleportationMove, {15, 25, 30}, {5, 5, 30}},
                          {&m.speedMove, {15, 20, 30}, {5, 20, 30}}};
    for (const Case& c : cases) {
        item.movement = c.movement;
        item.keyValues = {10, 20, 30};
        EXPECT_TRUE(item.addAllValues(5));
        EXPECT_EQ(item.keyValues, c.added) << c.movement->name;
        item.keyValues = {10, 20, 30};
        EXPECT_TRUE(item.addAnchorValue(object, EffectItemNumber::kAllPoints, 5));
        EXPECT_EQ(item.keyValues, c.added) << c.movement->name;
        item.keyValues = {10, 20, 30};
        item.setAnchorValue(object, EffectItemNumber::kAllPoints, 5);
        EXPECT_EQ(item.keyValues, c.set) << c.movement->name;
    }
    item.movement = &m.linearMove;
    item.keyValues = {100, 100};
    EXPECT_FALSE(item.addAllValues(1));
}

TEST_F(TrackEdit, AnchorPointsChooseTheirKey) {
    struct Case {
        std::size_t keys;
        std::vector<int32_t> mids;
        int32_t point;
        int index; // -1: nothing changes
    };
    // Points beyond the ends are clamped, so 9 acts as 3 and -2 as 0. The start uses the first key
    // and the end the last, even if the counts differ: point 3 with three keys gives index 2. A
    // mid-point has a key only if there are as many keys as points, and a single key serves every
    // point.
    const Case cases[] = {
        {4, {10, 20}, 0, 0}, {4, {10, 20}, 1, 1},  {4, {10, 20}, 2, 2},  {4, {10, 20}, 3, 3},
        {4, {10, 20}, 9, 3}, {4, {10, 20}, -2, 0}, {3, {10, 20}, 1, -1}, {3, {10, 20}, 3, 2},
        {1, {10, 20}, 2, 0}, {2, {10, 20}, 1, -1}, {2, {}, 1, 1},
    };
    item.movement = &m.linearMove;
    for (const Case& c : cases) {
        place(c.mids);
        for (const bool add : {false, true}) {
            // Starting from zeros, adding 9 and setting 9 give the same keys, so one expected list
            // serves both calls.
            item.keyValues.assign(c.keys, 0);
            std::vector<int32_t> expected(c.keys, 0);
            if (c.index >= 0)
                expected[c.index] = 9;
            if (add)
                EXPECT_EQ(item.addAnchorValue(object, c.point, 9), c.index >= 0);
            else
                item.setAnchorValue(object, c.point, 9);
            EXPECT_EQ(item.keyValues, expected) << c.keys << " keys, point " << c.point;
        }
    }
    // The movement's say comes last: the end key of "瞬間移動" is never written.
    place({10});
    item.movement = &m.teleportationMove;
    item.keyValues = {0, 0, 0};
    EXPECT_FALSE(item.addAnchorValue(object, 2, 9));
    item.setAnchorValue(object, 2, 9);
    item.setAnchorValue(object, 1, 9);
    EXPECT_EQ(item.keyValues, (std::vector<int32_t>{0, 9, 0}));
}

TEST_F(TrackEdit, CanEditAtFrameByPointAndKeyCount) {
    place({30, 60}, 100);
    ::Test::ObjectContext context(object);
    struct Case {
        double time;
        std::size_t keys;
        bool editable;
    };
    // The start and end can be edited with any of the key counts tried, a mid-point only if the
    // keys match the four points. A frame between points, such as 15, has no key of its own and is
    // refused unless the item has a single key.
    const Case cases[] = {
        {0, 4, true},   {0, 2, true},   {30, 4, true},  {30, 3, false}, {30, 1, true},  {60, 2, false},
        {100, 2, true}, {100, 3, true}, {15, 4, false}, {15, 1, true},  {-5, 4, false}, // before the start:
                                                                                        // section 0 at a
                                                                                        // non-zero time
    };
    for (const Case& c : cases) {
        context.time = c.time;
        item.keyValues.assign(c.keys, 0);
        EXPECT_EQ(item.canEditAtFrame(context), c.editable)
            << "frame " << c.time << ", " << c.keys << " keys";
    }
}

TEST_F(TrackEdit, InsertAndSetAtPoints) {
    EffectItemNumber other(owner, "Y", 0, -100, 100, 1);
    item.movement = &m.linearMove;
    struct Case {
        std::vector<int32_t> keys;
        int n;
        std::optional<PointValue> entry;
        std::vector<int32_t> inserted, set;
    };
    // insertValue puts the new key after key n but never behind the last one: n = 5 on three keys
    // lands at index 2, and n = -4 lands at the front. A second field other than -1 replaces n, so
    // {7, 1} goes in after key 1; setValueAt ignores that field and clamps n to the existing keys.
    // The value is rounded to steps but not held to the item's range, as -500 shows. Without an
    // entry the value is 0.
    const Case cases[] = {
        {{1, 2, 3}, 0, std::nullopt, {1, 0, 2, 3}, {0, 2, 3}},
        {{1, 2, 3}, 0, PointValue{7.4, -1}, {1, 7, 2, 3}, {7, 2, 3}},
        {{1, 2, 3}, 5, PointValue{7, -1}, {1, 2, 7, 3}, {1, 2, 7}},
        {{1, 2, 3}, -4, PointValue{7, -1}, {7, 1, 2, 3}, {7, 2, 3}},
        {{1, 2, 3}, 0, PointValue{7, 1}, {1, 2, 7, 3}, {7, 2, 3}},
        {{1, 2, 3}, 1, PointValue{-500, -3}, {-500, 1, 2, 3}, {1, -500, 3}},
        {{4}, 0, std::nullopt, {0, 4}, {0}},
    };
    for (const Case& c : cases) {
        PointValueMap values;
        // An entry for another item must not be picked up: if it were, 50 would appear among the
        // keys.
        values[&other] = {50, -1};
        if (c.entry)
            values[&item] = *c.entry;
        item.keyValues = c.keys;
        item.insertValue(c.n, values);
        EXPECT_EQ(item.keyValues, c.inserted) << c.n;
        item.keyValues = c.keys;
        item.setValueAt(c.n, values);
        EXPECT_EQ(item.keyValues, c.set) << c.n;
    }
    // Fixed-count and two-point items keep their keys.
    for (const auto& [movement, flags] : {std::pair<MovementBase*, uint32_t>{&m.movieRange, 0},
                                          {&m.linearMove, EffectItemNumber::kTwoPoint}}) {
        item.movement = movement;
        item.flags = flags;
        item.keyValues = {1, 2};
        item.insertValue(0, {});
        item.setValueAt(0, {});
        EXPECT_EQ(item.keyValues, (std::vector<int32_t>{1, 2}));
    }
}

TEST_F(TrackEdit, SectionPositionIsContinuous) {
    object.start = 10;
    object.end = 110;
    // Mid-points count from the object's start, so they lie at frames 40 and 70. The whole part of
    // the result is the section and the rest is the progress within it: frame 55 is 45 frames in,
    // 15 of 30 through section 1, which gives 1.5.
    object.boundaries = {30, 60};
    ::Test::ObjectContext context(object);
    item.movement = &m.linearMove;
    EXPECT_DOUBLE_EQ(item.getSectionPosition(context, 10), 0);
    EXPECT_DOUBLE_EQ(item.getSectionPosition(context, 25), 0.5);
    EXPECT_DOUBLE_EQ(item.getSectionPosition(context, 55), 1.5);
    EXPECT_DOUBLE_EQ(item.getSectionPosition(context, 90), 2 + 20.0 / 40);
    // A two-point item ignores the mid-points and sees one section over the whole object: 45 of
    // 100 frames is 0.45.
    item.flags = EffectItemNumber::kTwoPoint;
    EXPECT_DOUBLE_EQ(item.getSectionPosition(context, 55), 0.45);
}

} // namespace
