/*
 * Checks how SettingService starts, reads its files, converts frame rates, scales for high DPI and
 * saves its state. Each test hands its body to inFreshProcess, which prepares a data folder and an
 * install folder and points the environment at them before the body builds a Holder;
 * SettingService::Get() is used while that Holder lives. Files a test wants loaded are therefore
 * written before the Holder. Two style readers, registered while the program's statics are
 * initialised, append to one shared call log, which the last test compares with the expected
 * start-up order.
 */
#include "core/app/SettingService.h"

#include "core/app/Singleton.h"

#include "ChildProcess.h"
#include "TempFolder.h"
#include <gtest/gtest-spi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Setting::SettingService;
using System::IniFile;
using Holder = System::Singleton<SettingService>::Holder;

// ---- helpers ------------------------------------------------------------------------------------

// What the registered style readers saw, in call order.
std::vector<std::string>& readerCalls() {
    // A function-local static is built on first use, so a reader can append whatever the order in
    // which statics are initialised.
    static std::vector<std::string> calls;
    return calls;
}
// Read by the second reader on each run; it stays false until the last test sets it, and that
// happens inside the test's own process.
bool failingReaderArmed = false;

// The bool only gives the registration a place to run during static initialisation, before a test
// body builds a Holder. Statics of one source file are initialised from top to bottom, so this
// reader is registered before the second. Logging FooterHeight shows that the style values are
// already loaded when readers run.
const bool firstReaderRegistered = Setting::registerStyleReader([](SettingService& settings) {
    readerCalls().push_back("first FooterHeight=" + settings.layout.findValue("FooterHeight").text);
});
// Logs a value that comes from the state file, so the log also shows whether that file was read
// before the readers ran.
const bool secondReaderRegistered = Setting::registerStyleReader([](SettingService& settings) {
    readerCalls().push_back("second ProjectWidth=" + std::to_string(settings.projectWidth));
    // The throw comes after the log entry, so a failed start still leaves a record that this
    // reader was reached.
    if (failingReaderArmed)
        throw std::runtime_error("style value missing");
});

// The two folders a scenario works with; both exist by the time it is called.
struct Folders {
    fs::path appData;
    fs::path install;
};

// Splits at whitespace of any length, so empty text gives no entries. String literals that are
// joined over several lines need a space at each seam, or two names would merge into one.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Replaces a file that is already there. The stream is a temporary that closes at the end of the
// statement, so the text is complete on disk before the next statement runs. A failed open is not
// reported here.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `scenario` in a newly started process whose %AppData% is an empty folder of its own.
// %AppInstall% is the build folder with the shipped files, or, with `ownInstall`, an empty folder the
// scenario fills.
void inFreshProcess(const std::function<void(const Folders&)>& scenario, bool ownInstall = false) {
    ::Test::inChildProcess([&] {
        ::Test::TempFolder root;
        // Both paths may lie under root, which is declared first and so outlives the scenario and
        // the holders local to it.
        Folders folders{fs::path(root.path()) / "data",
                        ownInstall ? fs::path(root.path()) / "install" : fs::path(TAVRIN2_CONF_DIR)};
        // Creating a folder that already exists is not an error, so the same two calls serve the
        // shipped folder and the empty one.
        fs::create_directories(folders.appData);
        fs::create_directories(folders.install);
        // Set before the scenario runs, since the service started there has to find these folders;
        // the final 1 replaces a value inherited from the parent process.
        setenv("TAVRIN2_APPDATA", folders.appData.c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", folders.install.c_str(), 1);
        scenario(folders);
    });
}

// ---- files --------------------------------------------------------------------------------------

TEST(SettingService, UserCopyWinsKeyByKeyAndInstalledCopyFillsTheRest) {
    inFreshProcess(
        [](const Folders& folders) {
            // Pairs each file name with a way to reach the object loaded from it, so one set of
            // checks covers all three. The lambdas capture nothing, which lets them convert to
            // plain function pointers.
            const struct {
                const char* name;
                const IniFile& (*file)(const SettingService&);
            } files[] = {
                {"system.conf", [](const SettingService& s) -> const IniFile& { return s.system.file; }},
                {"style.conf", [](const SettingService& s) -> const IniFile& { return s.styleFile; }},
                {"effect.conf", [](const SettingService& s) -> const IniFile& { return s.effectFile; }},
            };
            for (const auto& file : files) {
                // The two texts cover four cases: a key in both files (Text), one only in the
                // user's copy, one only in the installed copy, and a whole section that the user's
                // copy lacks.
                writeText(folders.appData / file.name, "[Color]\nText=111111\nUserOnly=222222\n");
                writeText(folders.install / file.name,
                          "[Color]\nText=eeeeee\nInstalledOnly=333333\n[Layout]\nFooterHeight=24\n");
            }
            Holder holder;
            for (const auto& file : files) {
                SCOPED_TRACE(file.name);
                const IniFile& ini = file.file(*SettingService::Get());
                EXPECT_EQ(ini.findSection("Color").findValue("Text").text, "111111");
                EXPECT_EQ(ini.findSection("Color").findValue("UserOnly").text, "222222");
                EXPECT_EQ(ini.findSection("Color").findValue("InstalledOnly").text, "333333");
                EXPECT_EQ(ini.findSection("Layout").findValue("FooterHeight").text, "24");
            }
        },
        true);
}

// Runs on the shipped configuration with an empty data folder, so a value missing from the shipped
// files cannot be covered by a user's copy.
TEST(SettingService, ShippedFilesHoldEveryRequiredValue) {
    inFreshProcess([](const Folders&) {
        Holder holder;
        SettingService& settings = *SettingService::Get();

        for (const char* key : {"MainThreadPriority", "WorkerThreadPriority", "PixelFormat", "MaskFormat",
                                "ShadowBufferSize", "TemporaryImageCacheSize"})
            EXPECT_NO_THROW(settings.system.config.getValue(key).toInt()) << key;
        const IniFile::VALUE& zoom = settings.system.config.getValue("PreviewZoom");
        for (const IniFile::VALUE& step : zoom.split(","))
            EXPECT_GE(step.toInt(), 0) << zoom.text;

        // Each entry leads from its key to its rate and back to the same key.
        settings.system.frameRate.section().forEachValue([&](const std::string& key, const IniFile::VALUE&) {
            double shown = std::stod(key);
            auto [rate, scale] = settings.getRateScale(shown);
            // Exact equality of doubles is intended: for 29.97 the pair is 30000 and 1001, whose
            // quotient is about 29.97003, so the check passes only if the way back yields the
            // table's key and not the division.
            EXPECT_EQ(settings.getFrameRate(rate, scale), shown) << key;
        });
        // Shows that the table was used: without an entry the same rate gives 2997 and 100, as the
        // frame rate test below expects.
        EXPECT_EQ(settings.getRateScale(29.97), std::pair(30000, 1001));

        int keyNames = 0;
        settings.system.keyCode.section().forEachValue(
            [&](const std::string& key, const IniFile::VALUE& value) {
                EXPECT_NO_THROW(std::stoi(key)) << key;
                EXPECT_FALSE(value.text.empty()) << key;
                ++keyNames;
            });
        // A lower bound of 52, so further key names can be added without touching the test.
        EXPECT_GE(keyNames, 36 + 12 + 4);
        // The standard virtual key numbers.
        for (const std::string& entry :
             words("8=Backspace 13=Enter 27=Esc 32=Space 37=Left 40=Down 46=Delete "
                   "48=0 65=A 90=Z 112=F1 123=F12")) {
            // For "8=Backspace" the sign is at index 1, which gives the key "8" and the expected
            // name "Backspace".
            std::size_t equal = entry.find('=');
            EXPECT_EQ(settings.system.keyCode.findValue(entry.substr(0, equal)).text,
                      entry.substr(equal + 1));
        }
        EXPECT_TRUE(settings.system.file.hasSection("PresetExclude"));

        const std::vector<std::string> singleColors = words(
            "Background WindowBorder WindowSeparator Grouping GroupingHover GroupingSelect Border "
            "BorderFocus BorderSelect Footer TitleHeader Text TextDisable TextSelect ButtonBody "
            "ButtonBodyHover ButtonBodyPress ButtonBodyDisable ButtonBodySelect SliderCursor TrackBarRange "
            "ZoomGauge ZoomGaugeHover ZoomGaugeOff ZoomGaugeOffHover Layer LayerHeader LayerHover "
            "LayerDisable LayerSelect LayerRange LayerRangeFrame ObjectVideoSelect ObjectVideoFilterSelect "
            "ObjectVideoEffectSelect ObjectAudioSelect ObjectAudioFilterSelect ObjectAudioEffectSelect "
            "ObjectControlSelect ClippingObjectMask ObjectHover ObjectSection FrameRangeSelect "
            "FrameRangeOutside FrameCursor FrameCursorWide PlayerCursor GuideLine GridLine Anchor AnchorLine "
            "AnchorIn AnchorOut AnchorSelect AnchorHover AnchorEdge HandleX HandleY HandleZ HandleXHover "
            "HandleYHover HandleZHover OutsideDisplay CenterGroup");
        const std::vector<std::string> colorLists =
            words("LevelMeterGreen LevelMeterYellow LevelMeterRed ObjectWaveform FooterProgress ObjectVideo "
                  "ObjectVideoFilter ObjectVideoEffect ObjectAudio ObjectAudioFilter ObjectAudioEffect "
                  "ObjectControl ClippingObject");
        // Ties the two lists to the size check below. Once the names add up to 77 and each has
        // been read, a section of exactly 77 has no room for a key that is in neither list. A new
        // colour therefore needs its name in one list and both totals raised.
        ASSERT_EQ(singleColors.size() + colorLists.size(), 77u);
        for (const std::string& key : singleColors)
            EXPECT_NO_THROW(settings.color.getValue(key).toRGBA()) << key;
        for (const std::string& key : colorLists) {
            std::vector<IniFile::VALUE> entries = settings.color.getValue(key).split(",");
            // At least two entries are required, which sets these keys apart from the single
            // colours above.
            EXPECT_GE(entries.size(), 2u) << key;
            for (const IniFile::VALUE& entry : entries)
                EXPECT_NO_THROW(entry.toRGBA()) << key;
        }
        EXPECT_EQ(settings.color.section().size(), 77u) << "a key outside the known colours";

        for (const char* key :
             {"FooterHeight", "WindowSeparatorSize", "ScrollBarSize", "TitleHeaderHeight", "GroupTabHeight",
              "ExplorerWindowNum", "SettingItemHeight", "SettingItemMarginWidth", "SettingItemHeaderWidth",
              "SettingHeaderHeight", "LayerSectionSize", "TimeGaugeHeight", "LayerHeaderWidth", "LayerHeight",
              "ExplorerHeaderHeight", "ListItemHeight", "PlayerControlHeight", "LevelMeterWidth"})
            EXPECT_GT(settings.layout.getValue(key).toInt(), 0) << key;
        settings.layout.section().forEachValue([](const std::string& key, const IniFile::VALUE& value) {
            // Selects by prefix, so the test needs no fixed list of these menu entries.
            if (!key.starts_with("LayerHeightMenu"))
                return;
            std::vector<IniFile::VALUE> parts = value.split(",");
            // Protects the access to parts[1]. A failed ASSERT returns from this lambda only, so
            // the checks after the loop still run.
            ASSERT_EQ(parts.size(), 2u) << key;
            EXPECT_GT(parts[1].toInt(), 0) << key;
        });

        EXPECT_FALSE(settings.font.getValue("DefaultFamily").text.empty());
        for (const char* key : {"Control", "Log", "TextEdit", "Footer", "LevelMeter", "TimeGauge",
                                "PreviewTime", "LayerObject", "EditControl"}) {
            // The value is a size, optionally followed by a comma and a family name; a second part
            // that is present must not be blank.
            std::vector<IniFile::VALUE> parts = settings.font.getValue(key).split(",");
            EXPECT_LE(parts.size(), 2u) << key;
            EXPECT_GT(parts[0].toFloat(), 0.0f) << key;
            if (parts.size() == 2) {
                EXPECT_FALSE(parts[1].text.empty()) << key;
            }
        }
        for (const char* key : {"FooterLeft", "FooterRight"})
            EXPECT_TRUE(settings.format.section().contains(key)) << key;

        for (const char* section : {"OldScript", "OldScript.trackmode", "OldScript.アニメーション効果",
                                    "OldScript.カスタムオブジェクト", "OldScript.カメラ効果"})
            EXPECT_TRUE(settings.effectFile.hasSection(section)) << section;
        EXPECT_EQ(settings.effectFile.getValue("OldScript.trackmode", "SingleSection").toInt(), -1);
    });
}

// ---- state file ---------------------------------------------------------------------------------

TEST(SettingService, StateFileStartsWithEditDefaultsAndIsWrittenWhenTheLastHolderGoes) {
    inFreshProcess([](const Folders& folders) {
        const fs::path stateFile = folders.appData / "tavrin2.ini";
        // Stands in for another service with options of its own. The member order matters: set and
        // volume must exist before volumeParameter, which is built from both. The initial 0
        // differs from the default 80 and from the 55 stored later.
        struct Player {
            System::Config::ParameterSet set{"Player"};
            int32_t volume = 0;
            System::Config::Int volumeParameter{set, "Volume", &volume, 80};
        } player;
        // An optional lets the test end this binding at a chosen moment. Being declared after
        // player, it is also destroyed before the parameters it refers to.
        std::optional<System::Config::Binding> lateOwner;

        // Taken before the service starts, so startTime may not be smaller; the comparison relies
        // on both counting the same clock in the same unit.
        auto before = std::chrono::steady_clock::now().time_since_epoch().count();
        {
            Holder holder;
            SettingService& settings = *SettingService::Get();
            EXPECT_GE(settings.system.startTime, before);
            EXPECT_EQ(settings.system.frequency, 1'000'000'000);
            EXPECT_GT(settings.system.installedMemory, 0);

            // The data folder is empty, so these values are the defaults and not something loaded.
            EXPECT_EQ(settings.projectWidth, 1920);
            EXPECT_EQ(settings.projectHeight, 1080);
            EXPECT_EQ(settings.projectVideoRate, 30);
            EXPECT_EQ(settings.projectVideoScale, 1);
            EXPECT_EQ(settings.projectAudioRate, 44100);
            EXPECT_EQ(settings.tempoBeatPerMinute, 120.0f);
            EXPECT_EQ(settings.gridX, "16,-16");
            EXPECT_EQ(settings.system.dpiScale, 1.0);

            // Differs from the default 1920, so finding 1280 in the file proves that the current
            // value was saved.
            settings.projectWidth = 1280;
            // Another service keeps its options in the shared file and lets go after the settings.
            lateOwner.emplace(player.set, settings.stateFile());
            // Changed after the binding was made, so the saved 55 shows that the value is picked
            // up when the binding ends.
            player.volume = 55;
        }
        // The settings' holder is gone here, but lateOwner still shares the state file, which must
        // delay the writing.
        EXPECT_FALSE(fs::exists(stateFile)) << "written before its last holder went";
        // Releases the last share; the file must now appear with the values of both owners,
        // including those of the service that went first.
        lateOwner.reset();
        ASSERT_TRUE(fs::exists(stateFile));

        // A separate object loads the file from disk, so the checks see what was written and not
        // what was held in memory.
        IniFile saved;
        saved.loadFile(stateFile.string());
        EXPECT_EQ(saved.findSection("Edit").findValue("ProjectWidth").text, "1280");
        EXPECT_EQ(saved.findSection("Edit").findValue("ProjectAudioRate").text, "44100");
        EXPECT_EQ(saved.findSection("Edit").findValue("TempoBeatPerMinute").text, "120.000000");
        EXPECT_EQ(saved.findSection("Player").findValue("Volume").text, "55");
        // The high-DPI switch is there to be found and changed by hand.
        ASSERT_TRUE(saved.findSection("Direct3D").contains("HighDpiMode"));
        EXPECT_EQ(saved.findSection("Direct3D").findValue("HighDpiMode").text, "");

        // The next start reads what the last one saved.
        Holder next;
        EXPECT_EQ(SettingService::Get()->projectWidth, 1280);
    });
}

// ---- high DPI -----------------------------------------------------------------------------------

TEST(SettingService, HighDpiScalesLayoutAndFontSizesOnlyWhenAsked) {
    inFreshProcess([](const Folders&) {
        // The factor is 144 / 96 = 1.5. A layout size of 20 becomes 30, while 0 and -8 are raised
        // to the minimum of 1. In " 5px" the leading 5 is used, 7.5 rounds to 8 and the unit is
        // dropped. For a font only the part before the first comma is scaled: 9 gives 13.5, hence
        // 14, the family stays, and a third part is lost. Text that does not begin with a number
        // is left as it is.
        const struct {
            const char* section;
            const char* before;
            const char* after; // at 144 DPI
        } cases[] = {
            {"Layout", "20", "30"},  {"Layout", "0", "1"},
            {"Layout", "-8", "1"},   {"Layout", "7", "11"}, // 10.5 rounds away from zero
            {"Layout", " 5px", "8"}, {"Layout", "Small,20", "Small,20"},
            {"Layout", "", ""},      {"Font", "9,Family", "14,Family"},
            {"Font", "9", "14"},     {"Font", "9,Family,Bold", "14,Family"},
            {"Font", "10,", "15,"},  {"Font", "Yu Gothic UI", "Yu Gothic UI"},
            {"Font", "x,9", "x,9"},
        };
        Holder holder;
        SettingService& settings = *SettingService::Get();
        // Clears the shipped entries so that both sections hold just what this test puts in.
        settings.styleFile.eraseSection("Layout");
        settings.styleFile.eraseSection("Font");
        // Numbers the keys by row, so rows of the same section do not overwrite one another.
        auto key = [](std::size_t i) { return "Key" + std::to_string(i); };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            settings.styleFile.getValue(cases[i].section, key(i)).text = cases[i].before;
        // A count of windows, not a size: never scaled.
        settings.styleFile.getValue("Layout", "ExplorerWindowNum").text = "2";
        // Compares the whole table, with the untouched texts or with the scaled ones.
        auto expectValues = [&](bool scaled) {
            for (std::size_t i = 0; i < std::size(cases); ++i)
                EXPECT_EQ(settings.styleFile.getValue(cases[i].section, key(i)).text,
                          scaled ? cases[i].after : cases[i].before)
                    << cases[i].section << " " << cases[i].before;
        };

        // A reference to the entry in the shared state file, so assigning its text changes what
        // the next applyHighDpi call finds.
        IniFile::VALUE& mode = settings.stateFile()->getValue("Direct3D", "HighDpiMode");
        // Neither a high DPI without the switch nor the switch at 96 DPI may change anything.
        // These cases come first because scaling rewrites the style texts in place; the scaled run
        // below has to start from the original values.
        for (auto [modeText, dpi] : {std::pair{"", 144}, {"0", 144}, {"1", 96}}) {
            SCOPED_TRACE(std::string("HighDpiMode=") + modeText + " dpi=" + std::to_string(dpi));
            mode.text = modeText;
            settings.applyHighDpi(dpi);
            expectValues(false);
            EXPECT_EQ(settings.system.dpiScale, 1.0);
        }
        mode.text = "1";
        settings.applyHighDpi(144);
        expectValues(true);
        EXPECT_EQ(settings.system.dpiScale, 1.5);
        EXPECT_EQ(settings.styleFile.getValue("Layout", "ExplorerWindowNum").text, "2");
    });
}

// ---- frame rates --------------------------------------------------------------------------------

TEST(SettingService, FrameRatesComeFromTheTableElseFromTheDecimalFraction) {
    inFreshProcess([](const Folders&) {
        Holder holder;
        SettingService& settings = *SettingService::Get();
        // Removes the shipped table, which leaves the decimal fallback as the only source of a
        // rate.
        settings.system.file.eraseSection("FrameRate");
        // The digits after the point decide the scale and the fraction is not reduced: 29.97 has
        // two, giving 2997/100, and 0.5 gives 5/10, not 1/2.
        const struct {
            double frameRate;
            std::pair<int, int> rateScale;
        } withoutTable[] = {
            {29.97, {2997, 100}}, {30, {30, 1}}, {23.976, {23976, 1000}}, {0.5, {5, 10}}, {0, {0, 1}},
        };
        for (const auto& c : withoutTable)
            EXPECT_EQ(settings.getRateScale(c.frameRate), c.rateScale) << c.frameRate;
        // With no table entry to name the rate, the result is the plain quotient, about 29.97003.
        EXPECT_EQ(settings.getFrameRate(30000, 1001), 30000.0 / 1001);

        // The order of the entries is part of the test. "59.94" and "59.940" are different keys
        // for the same number, and "59.94" and "60.0" share one rate, so each direction of the
        // lookup meets a duplicate and must settle on "59.94". "bad" is no number, "x/2" is no
        // rate, and "24" leaves out the scale, which then counts as 1.
        for (auto [key, value] : {std::pair{"bad", "1/1"},
                                  {"12.5", "x/2"},
                                  {"29.97", "30000/1001"},
                                  {"24", "24"},
                                  {"59.94", "60000/1001"},
                                  {"59.940", "5994/100"},
                                  {"60.0", "60000/1001"}})
            settings.system.file.getValue("FrameRate", key).text = value;
        // 12.5 does have an entry, but its "x/2" cannot be read, so the result falls back to the
        // decimal digits, 125/10.
        const struct {
            double frameRate;
            std::pair<int, int> rateScale;
        } withTable[] = {
            {29.97, {30000, 1001}}, {24, {24, 1}},
            {59.94, {60000, 1001}},                    // the first matching entry wins
            {25, {25, 1}},          {12.5, {125, 10}}, // no entry, or one that does not read
        };
        for (const auto& c : withTable)
            EXPECT_EQ(settings.getRateScale(c.frameRate), c.rateScale) << c.frameRate;
        // The opposite direction. 1/1 matches the entry "bad", whose key gives no number, so the
        // quotient 1.0 is returned instead.
        const struct {
            int rate;
            int scale;
            double frameRate;
        } shown[] = {
            {30000, 1001, 29.97}, {24, 1, 24.0}, {60000, 1001, 59.94}, // the first matching entry wins
            {25, 1, 25.0},        {1, 1, 1.0},                         // no entry, or one without a number
        };
        for (const auto& c : shown)
            EXPECT_EQ(settings.getFrameRate(c.rate, c.scale), c.frameRate) << c.rate << "/" << c.scale;
    });
}

// ---- style readers ------------------------------------------------------------------------------

TEST(SettingService, StyleReadersRunOnceInRegistrationOrderAtTheEnd) {
    inFreshProcess([](const Folders& folders) {
        // Written before the holder is built; 640 in the log then shows that the state file is
        // read ahead of the style readers.
        writeText(folders.appData / "tavrin2.ini", "[Edit]\nProjectWidth=640\n");
        {
            // The enclosing block ends this holder, so the Holder() further down is a start of its
            // own.
            Holder holder;
            // Comparing the whole log checks the order and also that each reader ran just once.
            EXPECT_EQ(readerCalls(),
                      (std::vector<std::string>{"first FooterHeight=24", "second ProjectWidth=640"}));
        }

        // A reader that fails fails the start-up, and nothing stays behind.
        readerCalls().clear();
        // Makes the second reader throw during the next start.
        failingReaderArmed = true;
        EXPECT_THROW(Holder(), std::runtime_error);
        // The exception must reach the caller, and the half-started service must no longer be
        // reachable.
        EXPECT_EQ(SettingService::Get(), nullptr);
        // The log was cleared before this start, so the two entries are the first reader's and the
        // one the second made before it threw.
        EXPECT_EQ(readerCalls().size(), 2u);
    });
}

} // namespace
