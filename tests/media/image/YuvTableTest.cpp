/*
 * Checks how the YUV colour tables are read from configuration rows, chosen by number, name or
 * image height, and turned into GPU transforms. The loaded lists are shared by the whole process,
 * so a test that reads them first runs InitializeColorTable on its own input instead of relying on
 * what an earlier test left. Selection tests build plain lists by hand, loading tests feed text to
 * an IniFile, and the shipped system.conf is checked against matrices worked out here from luma
 * weights. The last group starts child processes with their own folders, because there the rows
 * arrive through the settings service and the environment.
 */
#include "media/image/YuvTable.h"

#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include "tests/core/ChildProcess.h"
#include "tests/core/FailureText.h"
#include "tests/core/TempFolder.h"
#include <gtest/gtest-spi.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Media::YUVformat::ColorTable;
using Media::YUVformat::Transform;
using Vec3 = std::array<double, 3>;

// ---- helpers ------------------------------------------------------------------------------------

// Decoding adds the offset to the input, then applies the matrix; encoding applies the matrix, then
// adds the offset. Only the first three components carry colour.
Vec3 decode(const Transform& t, const Vec3& in) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i] += t.matrix[i][j] * (in[j] + t.offset[j]);
    }
    return out;
}

Vec3 encode(const Transform& t, const Vec3& in) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = t.offset[i];
        for (int j = 0; j < 3; ++j)
            out[i] += t.matrix[i][j] * in[j];
    }
    return out;
}

// Uses a non-fatal check per component, so one wrong coefficient still leaves the other two
// components and the remaining colours reported.
void expectNear(const Vec3& actual, const Vec3& expected, double tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

using ::Test::failureOf;

// The choice by height is tested on thresholds alone, so name and matrices stay unfilled.
ColorTable withThreshold(int32_t threshold) {
    ColorTable table{};
    table.threshold = threshold;
    return table;
}

std::vector<ColorTable> listOf(const std::vector<int32_t>& thresholds) {
    std::vector<ColorTable> list;
    for (int32_t threshold : thresholds)
        list.push_back(withThreshold(threshold));
    return list;
}

// Nine matrix coefficients, row by row. With the name and threshold in front they make the eleven
// fields a row needs: row("HD", 720) gives "HD,720,1,0,0,0,1,0,0,0,1".
const char* kIdentityRow = "1,0,0,0,1,0,0,0,1";

std::string row(const std::string& name, int threshold) {
    return name + "," + std::to_string(threshold) + "," + kIdentityRow;
}

std::vector<std::string> namesOf(const std::vector<ColorTable>& list) {
    std::vector<std::string> names;
    for (const ColorTable& table : list)
        names.push_back(table.name);
    return names;
}

// Without the environment variable the file is looked for in the current directory.
std::string shippedSystemConf() {
    const char* install = std::getenv("TAVRIN2_APPINSTALL");
    return std::string(install != nullptr ? install : ".") + "/system.conf";
}

// ---- automatic choice ---------------------------------------------------------------------------

struct HeightCase {
    std::vector<int32_t> thresholds;
    int height;
    // Zero-based position in the list, unlike the colour space numbers tested further down, which
    // start at one.
    int expected;
};

// The cases fit one rule: start from entry 0 whatever its threshold, then move to a later entry if
// its threshold is at most the height and not below that of the current pick. So {0, 720, 720} at
// 1080 ends on 2, the later of two equals. {500, 100} at 100 stays on 0, since 100 is below 500,
// and {0, 2160, 720} gives 2 at 1080 but 1 at 4000. An empty list yields 0.
const HeightCase kHeightCases[] = {
    {{}, 1080, 0},
    {{720}, 480, 0},
    {{0, 720}, 1080, 1},
    {{0, 720}, 480, 0},
    {{0, 720}, 720, 1},
    {{0, 720}, 719, 0},
    {{0, 720, 720}, 1080, 2},
    {{0, 720, 720}, 700, 0},
    {{500, 100}, 50, 0},
    {{500, 100}, 100, 0},
    {{500, 100}, 500, 0},
    {{500, 100}, 5000, 0},
    {{0, 720, 2160}, 2159, 1},
    {{0, 720, 2160}, 2160, 2},
    {{0, 2160, 720}, 1080, 2},
    {{0, 2160, 720}, 4000, 1},
};

TEST(YuvTable, IndexFromHeight) {
    for (const HeightCase& c : kHeightCases) {
        EXPECT_EQ(Media::YUVformat::getIndexFromHeight(listOf(c.thresholds), c.height), c.expected)
            << testing::PrintToString(c.thresholds) << " height " << c.height;
    }
}

TEST(YuvTable, ColorSpaceNumberPicksAPositionZeroPicksByHeight) {
    // Numbers count from one, so 2 means position 1 even at height 480, where the automatic choice
    // would take position 0. A number past the end, such as 4 or 99, falls back to the last entry.
    const std::vector<ColorTable> list = listOf({0, 720, 2160});
    const struct {
        int colorSpace;
        int height;
        std::size_t position;
    } cases[] = {
        {1, 2160, 0}, {2, 480, 1}, {3, 480, 2},  {4, 480, 2},
        {99, 480, 2}, {0, 480, 0}, {0, 1080, 1}, {0, 4320, 2},
    };
    for (const auto& c : cases) {
        // Compares addresses, so the result has to be a reference into the given list; an equal
        // copy would fail.
        EXPECT_EQ(&Media::YUVformat::getColorTable(list, c.colorSpace, c.height), &list[c.position])
            << "colour space " << c.colorSpace << " height " << c.height;
    }
}

// ---- loading from the rows ----------------------------------------------------------------------

TEST(YuvTable, LoadsKeysInOrderUpToTheFirstMissingKey) {
    System::IniFile file;
    // Key 2 is absent, so the row at key 3 must not be loaded. The second section lists key 1
    // before key 0 to show that the key number, not the position in the file, sets the order.
    file.loadMemory("[YUV2RGB]\n0=" + row("SD", 0) + "\n1=" + row("HD", 720) + "\n3=" + row("Never", 0) +
                    "\n[RGB2YUV]\n1=" + row("Later", 0) + "\n0=" + row("First", 480) + "\n");
    std::vector<std::string> log;
    // The sink holds a reference to the local log vector, so it has to be removed again before
    // this test returns; otherwise later log calls would write to a destroyed vector.
    System::Log::setSink([&](const System::LogLevel& level, const char* place, const char* text) {
        log.push_back(std::string(level.name) + " " + place + " " + text);
    });
    Media::YUVformat::InitializeColorTable(file);
    System::Log::setSink(nullptr);

    EXPECT_EQ(namesOf(Media::YUVformat::getYUV2RGBTable()), (std::vector<std::string>{"SD", "HD"}));
    EXPECT_EQ(namesOf(Media::YUVformat::getRGB2YUVTable()), (std::vector<std::string>{"First", "Later"}));
    EXPECT_EQ(Media::YUVformat::getYUV2RGBTable()[1].threshold, 720);
    EXPECT_EQ(Media::YUVformat::getRGB2YUVTable()[0].threshold, 480);
    const std::string place = "INFO Media::YUVformat::InitializeColorTable ";
    EXPECT_EQ(log, (std::vector<std::string>{place + "[YUV2RGB] 0: SD", place + "[YUV2RGB] 1: HD",
                                             place + "[RGB2YUV] 0: First", place + "[RGB2YUV] 1: Later"}));
}

TEST(YuvTable, NamesGiveColorSpaceNumbersFirstEntryWinning) {
    System::IniFile file;
    // "A" sits at keys 0 and 2 and must resolve to the first, number 1. The last row has key 3 and
    // therefore number 4.
    file.loadMemory("[YUV2RGB]\n0=" + row("Dec", 0) + "\n[RGB2YUV]\n0=" + row("A", 0) +
                    "\n1=" + row("B", 720) + "\n2=" + row("A", 2160) + "\n3=" + row("日本語", 0) + "\n");
    Media::YUVformat::InitializeColorTable(file);
    // Zero means not found, and it is also the number that asks getColorTable for the automatic
    // choice. Lookup is case-sensitive ("a" gives 0) and stays within one list, so "Dec", present
    // only among the decoding rows, gives 0 here.
    const struct {
        const char* name;
        int number;
    } cases[] = {{"", 0}, {"Unknown", 0}, {"A", 1}, {"B", 2}, {"日本語", 4}, {"a", 0}, {"Dec", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Media::YUVformat::getRGB2YUVIndex(c.name), c.number) << c.name;
    EXPECT_EQ(Media::YUVformat::getYUV2RGBIndex("Dec"), 1);
    EXPECT_EQ(Media::YUVformat::getYUV2RGBIndex("A"), 0);
}

TEST(YuvTable, AMissingListFailsAndKeepsTheLoadedLists) {
    System::IniFile good;
    good.loadMemory("[YUV2RGB]\n0=" + row("Kept", 0) + "\n[RGB2YUV]\n0=" + row("Kept", 0) + "\n");
    Media::YUVformat::InitializeColorTable(good);

    // In each text at least one section has no key 0. The fourth starts at key 1, which counts as
    // an empty list because reading stops at the first missing key.
    const char* files[] = {
        "",
        "[YUV2RGB]\n0=SD,0,1,0,0,0,1,0,0,0,1\n",
        "[RGB2YUV]\n0=SD,0,1,0,0,0,1,0,0,0,1\n",
        "[YUV2RGB]\n1=SD,0,1,0,0,0,1,0,0,0,1\n[RGB2YUV]\n0=SD,0,1,0,0,0,1,0,0,0,1\n",
        "[YUV2RGB]\n0=SD,0,1,0,0,0,1,0,0,0,1\n[RGB2YUV]\n",
    };
    for (const char* text : files) {
        System::IniFile file;
        file.loadMemory(text);
        EXPECT_EQ(failureOf([&] { Media::YUVformat::InitializeColorTable(file); }),
                  "no yuv color setting\n\n[Place]\nMedia::YUVformat::InitializeColorTable()")
            << text;
    }
    // Some of the failing texts hold a valid YUV2RGB row named SD. Still seeing "Kept" shows that
    // a good first list is not stored when the second one is missing.
    EXPECT_EQ(namesOf(Media::YUVformat::getYUV2RGBTable()), std::vector<std::string>{"Kept"});
    EXPECT_EQ(namesOf(Media::YUVformat::getRGB2YUVTable()), std::vector<std::string>{"Kept"});
}

TEST(YuvTable, IdentityDecodingTakesItsInputAsCbYCr) {
    System::IniFile file;
    file.loadMemory("[YUV2RGB]\n0=" + row("I", 0) + "\n[RGB2YUV]\n0=" + row("I", 0) + "\n");
    Media::YUVformat::InitializeColorTable(file);
    const Transform& limited = Media::YUVformat::getYUV2RGBTable()[0].limited;
    // A row gives its coefficients in the order Y, Cb, Cr, while the decoder's input is Cb, Y, Cr,
    // so the identity comes out with its first two columns swapped. The factors stretch the
    // limited range back to full scale: Y spans 219 of 255 steps and chroma 224, hence 255/219 and
    // 255/224.
    const float expected[3][4] = {{0, 255.0f / 219, 0, 0}, {255.0f / 224, 0, 0, 0}, {0, 0, 255.0f / 224, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(limited.matrix[i][j], expected[i][j]) << i << "," << j;
    }
}

// Every transform leaves alpha alone: fourth row (0, 0, 0, 1), fourth column and offset 0.
TEST(YuvTable, TransformsPassAlphaThrough) {
    // The decode and encode helpers ignore the fourth component, so the colour comparisons cannot
    // notice a stray alpha term. A non-zero matrix[0][3], for example, would add alpha to the
    // first output component.
    System::IniFile file;
    file.loadFile(shippedSystemConf());
    Media::YUVformat::InitializeColorTable(file);
    for (const auto* list : {&Media::YUVformat::getYUV2RGBTable(), &Media::YUVformat::getRGB2YUVTable()}) {
        for (const ColorTable& table : *list) {
            for (const Transform* t : {&table.limited, &table.full, &table.yc48}) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(t->matrix[i][3], 0.0f) << table.name;
                EXPECT_EQ(t->matrix[3][0], 0.0f);
                EXPECT_EQ(t->matrix[3][1], 0.0f);
                EXPECT_EQ(t->matrix[3][2], 0.0f);
                EXPECT_EQ(t->matrix[3][3], 1.0f);
                EXPECT_EQ(t->offset[3], 0.0f);
            }
        }
    }
}

// ---- the shipped colour spaces ------------------------------------------------------------------

// The luma weights that define each space.
struct Space {
    // Also the key for finding the entry in both shipped lists, so it has to match the name in
    // system.conf exactly.
    const char* name;
    double kr;
    double kb;
};

const Space kSpaces[] = {{"BT.601", 0.299, 0.114}, {"BT.709", 0.2126, 0.0722}, {"BT.2020", 0.2627, 0.0593}};

// Full-range Y, Cb, Cr of an RGB colour.
Vec3 yCbCr(const Space& space, const Vec3& rgb) {
    // The three weights sum to one, so green takes the remainder: for BT.709, 1 - 0.2126 - 0.0722
    // = 0.7152.
    const double kg = 1 - space.kr - space.kb;
    const double y = space.kr * rgb[0] + kg * rgb[1] + space.kb * rgb[2];
    // The divisors scale chroma to -0.5..0.5. Pure blue in BT.601 has y = 0.114, so Cb = 0.886 /
    // (2 * 0.886) = 0.5.
    return {y, (rgb[2] - y) / (2 * (1 - space.kb)), (rgb[0] - y) / (2 * (1 - space.kr))};
}

// Black, grey and white have zero chroma and so test luma scale and offsets alone. The primaries
// each isolate one column of the encoding matrix and push chroma to its limits.
const Vec3 kColors[] = {
    {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0.2, 0.7, 0.4},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Space; without it, failures would show the parameter as raw bytes.
void PrintTo(const Space& space, std::ostream* os) {
    *os << space.name;
}

class YuvTableShippedSpace : public ::testing::TestWithParam<Space> {
protected:
    void SetUp() override {
        System::IniFile file;
        file.loadFile(shippedSystemConf());
        Media::YUVformat::InitializeColorTable(file);
        const int decoding = Media::YUVformat::getYUV2RGBIndex(GetParam().name);
        const int encoding = Media::YUVformat::getRGB2YUVIndex(GetParam().name);
        // Fatal on purpose: a lookup that found nothing returns 0, and the subtraction below would
        // then index before the start of the list. A fatal failure in SetUp also keeps the test
        // body from running.
        ASSERT_GT(decoding, 0) << "no decoding entry";
        ASSERT_GT(encoding, 0) << "no encoding entry";
        decode_ = Media::YUVformat::getYUV2RGBTable()[decoding - 1];
        encode_ = Media::YUVformat::getRGB2YUVTable()[encoding - 1];
    }

    // Copies, not references, so they do not depend on the shared lists staying loaded.
    ColorTable decode_;
    ColorTable encode_;
};

// Ranges as they reach the GPU: 8-bit values normalised by 255 (limited: Y 16..235, Cb and Cr
// 16..240), YC48 values as a signed-normalised texture reads them (v / 32767, Y of 4096 is white).
TEST_P(YuvTableShippedSpace, EncodesAndDecodesEveryRange) {
    const Space& space = GetParam();
    for (const Vec3& rgb : kColors) {
        const Vec3 ycc = yCbCr(space, rgb);
        const std::string what = testing::PrintToString(rgb);

        // White has Y = 1 and no chroma, giving 235/255 for Y and 128/255 for both chroma values.
        const Vec3 limited = {(16 + 219 * ycc[0]) / 255, (128 + 224 * ycc[1]) / 255,
                              (128 + 224 * ycc[2]) / 255};
        expectNear(encode(encode_.limited, rgb), limited, 2e-6, "limited encode " + what);
        // The decoder wants Cb first and Y second, so the encoder's Y, Cb, Cr result is reordered
        // before it goes back in.
        expectNear(decode(decode_.limited, {limited[1], limited[0], limited[2]}), rgb, 2e-6,
                   "limited decode " + what);

        // Chroma is centred on 128/255, about 0.50196, not on 0.5. Using 0.5 would miss by about
        // 0.002, far beyond the tolerance.
        const Vec3 full = {ycc[0], 128.0 / 255 + ycc[1], 128.0 / 255 + ycc[2]};
        expectNear(encode(encode_.full, rgb), full, 2e-6, "full encode " + what);
        expectNear(decode(decode_.full, {full[1], full[0], full[2]}), rgb, 2e-6, "full decode " + what);

        // YC48 chroma is signed and centred on zero, so no offset is added.
        const Vec3 stored = {4096 * ycc[0], 4096 * ycc[1], 4096 * ycc[2]};
        Vec3 written = encode(encode_.yc48, rgb);
        for (double& v : written)
            v *= 32767;
        // Compared in YC48 units after scaling back up; 0.01 of a unit is about 3e-7 of the
        // normalised value.
        expectNear(written, stored, 0.01, "yc48 encode " + what);
        // Unlike the limited and full transforms, this one takes its input as Y, Cb, Cr without
        // reordering.
        expectNear(decode(decode_.yc48, {stored[0] / 32767, stored[1] / 32767, stored[2] / 32767}), rgb, 2e-6,
                   "yc48 decode " + what);
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, YuvTableShippedSpace, ::testing::ValuesIn(kSpaces), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest allows only letters, digits and underscores in parameter names, so "BT.601"
    // becomes "BT601".
    std::erase(name, '.');
    return name;
});

TEST(YuvTable, ShippedSpacesFollowTheImageHeight) {
    System::IniFile file;
    file.loadFile(shippedSystemConf());
    Media::YUVformat::InitializeColorTable(file);
    // The heights bracket the switches: BT.709 takes over somewhere above 576 and by 720, and
    // BT.2020 only above 2160, so a 2160-line image still gets BT.709. Both lists must agree, or
    // an image encoded and decoded automatically would change colour.
    const struct {
        int height;
        const char* name;
    } cases[] = {{240, "BT.601"},  {480, "BT.601"},  {576, "BT.601"},  {720, "BT.709"},
                 {1080, "BT.709"}, {2160, "BT.709"}, {4320, "BT.2020"}};
    for (const auto* list : {&Media::YUVformat::getYUV2RGBTable(), &Media::YUVformat::getRGB2YUVTable()}) {
        for (const auto& c : cases)
            EXPECT_EQ(Media::YUVformat::getColorTable(*list, 0, c.height).name, c.name) << c.height;
    }
}

// ---- through the settings service ---------------------------------------------------------------

struct Folders {
    fs::path appData;
    fs::path install;
};

void writeText(const fs::path& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `scenario` in a newly started process with an empty %AppData% of its own and an installation
// folder holding the shipped style.conf and effect.conf, and either the shipped system.conf or
// `installedConf`.
void inFreshProcess(const std::function<void(const Folders&)>& scenario,
                    const char* installedConf = nullptr) {
    ::Test::inChildProcess([&] {
        // Copied before the variable is redirected below, since the source files still have to
        // come from the original installation folder.
        const fs::path shipped = std::getenv("TAVRIN2_APPINSTALL");
        ::Test::TempFolder root;
        const Folders folders{fs::path(root.path()) / "data", fs::path(root.path()) / "install"};
        fs::create_directories(folders.appData);
        fs::create_directories(folders.install);
        for (const char* name : {"style.conf", "effect.conf"})
            fs::copy_file(shipped / name, folders.install / name);
        if (installedConf == nullptr)
            fs::copy_file(shipped / "system.conf", folders.install / "system.conf");
        else
            writeText(folders.install / "system.conf", installedConf);
        // Both variables must point at the temporary folders before the scenario creates its
        // Holder. The change stays inside the child process.
        setenv("TAVRIN2_APPDATA", folders.appData.c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", folders.install.c_str(), 1);
        scenario(folders);
    });
}

using Holder = System::Singleton<Setting::SettingService>::Holder;

TEST(YuvTableSettings, ShippedSystemConfHoldsBothLists) {
    inFreshProcess([](const Folders&) {
        Holder holder;
        Media::YUVformat::InitializeColorTable();
        const std::vector<std::string> names{"BT.601", "BT.709", "BT.2020"};
        EXPECT_EQ(namesOf(Media::YUVformat::getYUV2RGBTable()), names);
        EXPECT_EQ(namesOf(Media::YUVformat::getRGB2YUVTable()), names);
        EXPECT_EQ(Media::YUVformat::getRGB2YUVIndex("BT.709"), 2);
    });
}

TEST(YuvTableSettings, UserRowsWinKeyByKeyAndAGapEndsTheList) {
    inFreshProcess(
        [](const Folders& folders) {
            // Written before the Holder exists, so the rows are in place when the settings service
            // starts.
            writeText(folders.appData / "system.conf",
                      "[YUV2RGB]\n1=" + row("UserHD", 720) + "\n3=" + row("AfterGap", 0) + "\n");
            Holder holder;
            Media::YUVformat::InitializeColorTable();
            // Key 0 comes from the installed file, key 1 from the user's file over InstalledHD,
            // and key 2 exists in neither, so AfterGap at key 3 is never reached. The user's file
            // has no RGB2YUV section, which leaves the installed row in force there.
            EXPECT_EQ(namesOf(Media::YUVformat::getYUV2RGBTable()),
                      (std::vector<std::string>{"InstalledSD", "UserHD"}));
            EXPECT_EQ(namesOf(Media::YUVformat::getRGB2YUVTable()), std::vector<std::string>{"InstalledSD"});
        },
        "[YUV2RGB]\n0=InstalledSD,0,1,0,0,0,1,0,0,0,1\n1=InstalledHD,720,1,0,0,0,1,0,0,0,1\n"
        "[RGB2YUV]\n0=InstalledSD,0,1,0,0,0,1,0,0,0,1\n");
}

TEST(YuvTableSettings, NoRowsAnywhere) {
    inFreshProcess(
        [](const Folders&) {
            Holder holder;
            EXPECT_EQ(failureOf([] { Media::YUVformat::InitializeColorTable(); }),
                      "no yuv color setting\n\n[Place]\nMedia::YUVformat::InitializeColorTable()");
        },
        "[Config]\nShadowBufferSize=2048\n");
}

// A bad row in the user's copy; each case in a process of its own.
struct BadRowCase {
    const char* section;
    const char* value;
    // The message and place are the parts of the failure text that vary with the cause; the note
    // naming the row is built in the test.
    const char* message;
    const char* place;
};

// A row needs exactly eleven fields: the first case has ten and the second twelve. The last two
// have the right number and fail later, on converting one field: "HD" as the integer threshold,
// and an empty coefficient, which still counts as a field.
const BadRowCase kBadRows[] = {
    {"YUV2RGB", "BT.709,720,1,0,1.5748,1,-0.1873243,-0.4681243,1,1.8556", "yuv color setting invalid",
     "Media::YUVformat::ColorValues::ColorValues"},
    {"YUV2RGB", "BT.709,720,1,0,1.5748,1,-0.1873243,-0.4681243,1,1.8556,0,0", "yuv color setting invalid",
     "Media::YUVformat::ColorValues::ColorValues"},
    {"RGB2YUV", "", "yuv color setting invalid", "Media::YUVformat::ColorValues::ColorValues"},
    {"YUV2RGB", "BT.709,HD,1,0,1.5748,1,-0.1873243,-0.4681243,1,1.8556,0",
     "ini file parameter invalid format(int) or undefined.", "System::IniFile::VALUE::toInt"},
    {"RGB2YUV", "BT.709,720,0.2126,,0.0722,-0.1145721,-0.3854279,0.5,0.5,-0.4541529,-0.0458471",
     "ini file parameter invalid format(double) or undefined.", "System::IniFile::VALUE::toDouble"},
};

TEST(YuvTableSettings, ABadRowFailsNamingFileLineSectionAndKey) {
    for (const BadRowCase& c : kBadRows) {
        SCOPED_TRACE(c.value);
        inFreshProcess([&c](const Folders& folders) {
            writeText(folders.appData / "system.conf", std::string("; user rows\n[") + c.section + "]\n0=" +
                                                           row("Fine", 0) + "\n1=" + c.value + "\n");
            Holder holder;
            const std::string note = "file=" + (folders.appData / "system.conf").string() +
                                     "(line 4) section=" + c.section + " key=1";
            EXPECT_EQ(failureOf([] { Media::YUVformat::InitializeColorTable(); }),
                      std::string(c.message) + "\n\n[Note]\n" + note + "\n\n[Place]\n" + c.place + "()");
        });
    }
}

} // namespace
