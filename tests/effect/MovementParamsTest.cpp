/*
 * Checks how movement presets travel from text to the registry and back. The first tests call the
 * static text helpers directly. The rest put files into fresh temporary folders and construct an
 * EffectService, which loads the presets in its constructor, so files and log capture must be in
 * place before it. Presets saved later are picked up by calling loadMovementParams() again.
 */
#include "effect/movement/MovementParams.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "effect/EffectService.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/TestEditLock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Effect;

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::pair<std::string, std::string>>;

// Four of the eight input lines survive. A leading semicolon, an empty line, a second '=' and a
// missing '=' each drop the line without an error. An empty key or value is kept, and repeated
// trailing carriage returns are stripped, so "=\r\r" gives two empty strings.
TEST(MovementParamsText, Lines) {
    EXPECT_EQ(MovementParamsDefine::readLines("params=1,2\r\n; x=1\n\nx=1=2\nnothing\n=\r\r\nk=\n名前=0.5"),
              (Lines{{"params", "1,2"}, {"", ""}, {"k", ""}, {"名前", "0.5"}}));
}

// Empty text is a valid empty list, but an empty piece beside a comma throws, as does a number too
// large for a double, such as 1e999.
TEST(MovementParamsText, Numbers) {
    const struct {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        {"", {}},
        {"0.5,0.25", {0.5, 0.25}},
        {" 1.5e1,-2,+3", {15, -2, 3}},
        {"1abc,2.5.5", {1, 2.5}}, // the longest leading number of each piece
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovementParamsDefine::parseValues(c.text), c.values) << c.text;
    for (const char* bad : {"x", "1,,2", "1,", ",1", "+-1", "1e999"})
        EXPECT_ANY_THROW(MovementParamsDefine::parseValues(bad)) << bad;

    // Numbers are read and written with '.' whatever the locale says.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(MovementParamsDefine::parseValues("0.5"), std::vector<double>{0.5});
        // The locale is process-wide, so it goes back to "C" before later tests run.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(MovementParamsText, Writes) {
    const struct {
        std::vector<double> values;
        const char* text;
    } cases[] = {
        {{1.5, 2.0}, "params=1.5,2\r\n"},
        {{0, 0.25, 1, 0.75}, "params=0,0.25,1,0.75\r\n"},
        {{}, "params=\r\n"},
        {{-0.125, 100}, "params=-0.125,100\r\n"},
    };
    for (const auto& c : cases) {
        // Writing and reading must invert each other: the text goes back through readLines and
        // parseValues and has to give the same doubles. An empty list still writes one line.
        std::string text = MovementParamsDefine::formatFile(c.values);
        EXPECT_EQ(text, c.text);
        Lines lines = MovementParamsDefine::readLines(text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(MovementParamsDefine::parseValues(lines[0].second), c.values);
    }
    EXPECT_EQ(MovementParamsDefine::getUserFilePath("curve"), "%Default%/curve.params");
    for (const char* bad : {"", "../x", "a/b", "a\\b", ".."})
        EXPECT_THROW(MovementParamsDefine::getUserFilePath(bad), std::runtime_error) << bad;
}

// A data folder and an installation folder of its own, the real settings service and registry.
class MovementPresets : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters, so the pattern must be a writable array. The
        // variable is set before the base SetUp runs, and TearDown undoes the base before it
        // removes the folder.
        char pattern[] = "/tmp/tavrin2-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        install_ = pattern;
        setenv("TAVRIN2_APPINSTALL", install_.c_str(), 1);
        FreshSettings::SetUp();
    }
    void TearDown() override {
        FreshSettings::TearDown();
        std::error_code ignored;
        fs::remove_all(install_, ignored);
        unsetenv("TAVRIN2_APPINSTALL");
    }

    std::string userFile(const std::string& name) const { return appData() + "/Default/" + name + ".params"; }
    std::string builtinFile() const { return install_ + "/preset.params"; }

    // Joins key and index, such as "curve#5", in list order, so one comparison covers names, order
    // and numbering.
    static std::vector<std::string> keys(const MovementParamsManager& manager) {
        std::vector<std::string> list;
        for (const MovementParamsDefine* define : manager.getMovementParamsList())
            list.push_back(define->key + "#" + std::to_string(define->index));
        return list;
    }

private:
    std::string install_;
};

TEST_F(MovementPresets, BuiltinThenUserFilesNamedByCount) {
    ::Test::writeBytes(builtinFile(), "a=1\r\nb=2\r\n; c=3\r\nd=4=5\r\n");
    ::Test::writeBytes(userFile("curve"), "params=0.5,0.25\r\n");
    ::Test::writeBytes(userFile("pair"), "a=1\nb=2\n");
    ::Test::writeBytes(userFile("a"), "params=9\r\n");         // the built-in key: a duplicate
    ::Test::writeBytes(userFile("bad"), "x=1\ny=oops\nz=3\n"); // ends at the bad number
    ::Test::writeBytes(userFile("empty"), "");
    ::Test::LogCapture log;
    // Loading happens here, and an entry that fails still uses up an index: the built-in a and b
    // take 0 and 1, the duplicate a takes 2, x@bad takes 3 and the bad number 4, so curve gets 5.
    // Skipped lines and the empty file take none.
    EffectService registry;
    MovementParamsManager& manager = registry.movementParamsManager;

    // Listing order of "%Default%": a, bad, curve, empty, pair.
    EXPECT_EQ(keys(manager),
              (std::vector<std::string>{"a#0", "b#1", "x@bad#3", "curve#5", "a@pair#6", "b@pair#7"}));
    EXPECT_EQ(manager.findMovementParams("curve")->values, (std::vector<double>{0.5, 0.25}));
    // The first registration wins, so a keeps the built-in 1 and not the user file's 9.
    EXPECT_EQ(manager.findMovementParams("a")->values, std::vector<double>{1});
    EXPECT_EQ(manager.findMovementParams("a@pair")->section, "Params.a@pair");
    EXPECT_EQ(manager.findMovementParams("y@bad"), nullptr);
    EXPECT_EQ(log.errorBoxes(),
              (std::vector<std::string>{
                  "Failed to register movement params. [a]\n\nDuplicate params with the same key exist.",
                  "Failed to register movement params. [" + appData() +
                      "/Default/bad.params]\n\ninvalid stod argument",
              }));
    // The palettes follow the presets.
    EXPECT_NE(registry.findPresetColor("white"), std::nullopt);
}

// The installation may ship no collection file: that costs one VERBOSE line, no error and no box.
TEST_F(MovementPresets, AMissingBuiltinFileIsQuiet) {
    ::Test::writeBytes(userFile("curve"), "params=0.5\r\n");
    ::Test::LogCapture log;
    EffectService registry;
    EXPECT_EQ(keys(registry.movementParamsManager), std::vector<std::string>{"curve#0"});
    std::vector<std::string> noted;
    for (const ::Test::LogEntry& entry : log.entries)
        if (entry.text.find("preset.params") != std::string::npos)
            noted.push_back(entry.level + " " + entry.text);
    EXPECT_EQ(noted, std::vector<std::string>{"VERBOSE no movement params file : " + builtinFile()});
}

TEST_F(MovementPresets, SaveAndReloadUnderTheLock) {
    EffectService registry;
    MovementParamsManager& manager = registry.movementParamsManager;
    EXPECT_TRUE(manager.getMovementParamsList().empty()); // no installation file, no user file
    ::Test::CountingEditLock lock;
    registry.setEditLock(&lock);

    MovementParamsDefine::saveMovementParamsFile(MovementParamsDefine::getUserFilePath("slow"),
                                                 {0, 0.25, 1, 0.75});
    EXPECT_EQ(::Test::readBytes(userFile("slow")), "params=0,0.25,1,0.75\r\n");
    manager.loadMovementParams();
    ASSERT_NE(manager.findMovementParams("slow"), nullptr);
    // The label is changed in place on the current define, so that the next load has something to
    // carry over to its replacement.
    const_cast<MovementParamsDefine*>(manager.findMovementParams("slow"))->label = "緩急";

    MovementParamsDefine::saveMovementParamsFile("%Default%/fast.params", {});
    manager.loadMovementParams();
    EXPECT_EQ(lock.exclusiveCount, 2);
    // Indices continue the old count; "slow" keeps the order and the folder its old define saved.
    EXPECT_EQ(keys(manager), (std::vector<std::string>{"slow#2", "fast#1"}));
    EXPECT_EQ(manager.findMovementParams("slow")->order, 0);
    EXPECT_EQ(manager.findMovementParams("fast")->values, std::vector<double>{});
    EXPECT_EQ(manager.getCategoryList(), std::vector<std::string>{"緩急"});
    // The lock is declared after the registry and so destroyed before it; the pointer is cleared
    // while the lock still exists.
    registry.setEditLock(nullptr);

    EXPECT_ANY_THROW(MovementParamsDefine::saveMovementParamsFile(appData() + "/missing/x.params", {1}));
}

} // namespace
