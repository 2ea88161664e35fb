// The object setting window's arithmetic: the section and nearest point at a cursor frame, the key
// values a number row shows, and the options as the state file gives them.

#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/SettingComponent.h"
#include "core/file/IniFile.h"
#include "edit/model/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Component::findNumberPoints;
using Component::findSectionPlace;

TEST(SettingSection, SectionAndNearestPointFollowTheCursorFrame) {
    struct Case {
        std::vector<int32_t> boundaries; // the object covers 100..199
        int32_t frame;
        int32_t mode;
        int32_t count, section, nearest;
    };
    const Case cases[] = {
        // No mid-points: mode 2 stays in section 0; the others pass to the end point after the middle.
        {{}, 100, 2, 1, 0, 0},
        {{}, 190, 2, 1, 0, 1},
        {{}, 149, 0, 1, 0, 0},
        {{}, 150, 1, 1, 1, 1},
        // Exactly the middle (start + length / 2 = 149 for 99 frames) belongs to the start point.
        {{}, 149, 1, 1, 0, 0},
        // Before the start: section 0, point 0; after the end: the last section and its end point.
        {{}, 20, 0, 1, 0, 0},
        {{50}, 400, 2, 2, 1, 2},
        {{50}, 400, 0, 2, 2, 2},
        // Two mid-points: a frame in the middle section, on either side of its middle.
        {{30, 60}, 140, 2, 3, 1, 1},
        {{30, 60}, 150, 2, 3, 1, 2},
        {{30, 60}, 150, 0, 3, 2, 2},
        // A boundary frame belongs to the later section.
        {{30, 60}, 160, 2, 3, 2, 2},
    };
    for (const Case& c : cases) {
        Edit::Object object(nullptr);
        object.start = 100;
        object.end = 199;
        object.boundaries = c.boundaries;
        const Component::SectionPlace place = findSectionPlace(object, c.frame, c.mode);
        SCOPED_TRACE(testing::Message()
                     << "frame " << c.frame << " mode " << c.mode << " mid-points " << c.boundaries.size());
        EXPECT_EQ(place.sectionCount, c.count);
        EXPECT_EQ(place.sectionIndex, c.section);
        EXPECT_EQ(place.nearestIndex, c.nearest);
    }
}

TEST(SettingSection, NumberRowsShowTheSectionsPointsOrOneValue) {
    struct Case {
        int32_t points, windowSection, mode;
        bool sections;
        int32_t start, end;
    };
    const Case cases[] = {
        {3, 1, 1, false, 1, 2},                         // mode 1 with three keys: one slider
        {3, 1, 2, true, 1, 2},                          // mode 2, cursor in the last section: points 1 and 2
        {3, 5, 2, true, 1, 2},                          // a window section past the keys is clamped
        {2, 1, 1, true, 0, 1},                          // two keys in mode 1: start and end, section always 0
        {2, 0, 2, true, 0, 1},  {4, 2, 0, false, 2, 3}, // mode 0 shows the nearest point
        {4, 9, 0, false, 3, 3},                         // never past the last key
        {1, 3, 2, false, 0, 0},                         // one key: one value in every mode
        {1, 3, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Component::NumberPoints shown = findNumberPoints(c.points, c.windowSection, c.mode);
        SCOPED_TRACE(testing::Message()
                     << c.points << " keys, section " << c.windowSection << ", mode " << c.mode);
        EXPECT_EQ(shown.showSections, c.sections);
        EXPECT_EQ(shown.startIndex, c.start);
        if (c.sections) {
            EXPECT_EQ(shown.endIndex, c.end);
        }
    }
}

TEST(SettingOptions, BadValuesTakeTheNearestLimitOrTheDefault) {
    struct Case {
        const char* text;
        int32_t Component::SettingOptions::*field;
        int32_t value;
    };
    const Case cases[] = {
        {"SectionViewMode=9", &Component::SettingOptions::sectionViewMode, 2},
        {"SectionViewMode=-3", &Component::SettingOptions::sectionViewMode, 0},
        {"SectionViewMode=abc", &Component::SettingOptions::sectionViewMode, 2},
        {"SectionViewMode=1", &Component::SettingOptions::sectionViewMode, 1},
        {"SliderMoveRatio=0", &Component::SettingOptions::sliderMoveRatio, 1},
        {"SliderMoveRatio=99999", &Component::SettingOptions::sliderMoveRatio, 1000},
        {"SliderMoveMode=7", &Component::SettingOptions::sliderMoveMode, 2},
        {"VisibleSubGroupLabel=", &Component::SettingOptions::visibleSubGroupLabel, 1},
        {"abc", &Component::SettingOptions::visibleSubGroupLabel, 1},
    };
    for (const Case& c : cases) {
        System::IniFile file;
        file.loadMemory(std::string("[Setting]\r\n") + c.text + "\r\n");
        EXPECT_EQ(Component::SettingOptions::load(file).*c.field, c.value) << c.text;
    }

    // Saved values read back as they were.
    Component::SettingOptions options;
    options.sectionViewMode = 0;
    options.sliderMoveRatio = 250;
    options.visibleSubGroupLabel = 0;
    System::IniFile file;
    options.save(file);
    const Component::SettingOptions loaded = Component::SettingOptions::load(file);
    EXPECT_EQ(loaded.sectionViewMode, 0);
    EXPECT_EQ(loaded.sliderMoveRatio, 250);
    EXPECT_EQ(loaded.visibleSubGroupLabel, 0);
    EXPECT_EQ(loaded.sliderMoveMode, 1);
}

} // namespace
