// The shared style values: read once by the settings service from style.conf, with their defaults,
// required keys, failures and the high-DPI scaling. Each case runs in a process of its own, with its
// own data and installation folders.

#include "window/StyleValue.h"

#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Window::Style;

// One start-up scenario: the style file to install, the display settings to run under, and either
// the failure text or the values expected afterwards. When failure is set, the test returns before
// the sizes and the family are compared, so those rows just fill them with zeros and an empty
// string.
struct StyleCase {
    const char* name;
    const char* style; // the installed style.conf
    bool highDpi;
    int dpi;
    const char* failure; // the start-up's message, or null when it starts
    int footerHeight;
    int separatorSize;
    int scrollBarSize;
    int titleHeaderHeight;
    int settingItemHeight;
    int settingRowHeight;
    const char* family;
};

// Has no section header of its own, so it must follow [Layout] directly; placed after [Font], its
// keys would belong to that section.
constexpr const char* kRequired = "SettingItemHeight=20\nExplorerHeaderHeight=28\nListItemHeight=22\n";

// These strings must stay above kCases: globals of one file are initialised from top to bottom,
// and the table stores their c_str() pointers.
const std::string kWithoutDefaults = std::string("[Layout]\n") + kRequired;
const std::string kBadFooter = std::string("[Layout]\nFooterHeight=abc\n") + kRequired;
const std::string kScaled = std::string("[Layout]\nFooterHeight=24\n") + kRequired +
                            "[Font]\nControl=9,Noto Sans\nDefaultFamily=Noto Sans\n";
const std::string kNoItemHeight = "[Layout]\nExplorerHeaderHeight=28\nListItemHeight=22\n";
// The bytes 0xff and 0xfe never occur in valid UTF-8.
const std::string kBadFamily = std::string("[Layout]\n") + kRequired + "[Font]\nDefaultFamily=\xff\xfe\n";

// At 144 dpi with high-DPI mode on, sizes grow by 144/96: a footer of 24 becomes 36 and an item
// height of 20 becomes 30. The row height is the scaled item height plus 2, so 32 and not 33. The
// three sizes the file does not set stay at 5, 20 and 22.
const StyleCase kCases[] = {
    {"Defaults", kWithoutDefaults.c_str(), false, 96, nullptr, 24, 5, 20, 22, 20, 22, "Yu Gothic UI"},
    {"MalformedFooterHeight", kBadFooter.c_str(), false, 96, "ini file parameter invalid format(int).", 0, 0,
     0, 0, 0, 0, ""},
    {"ScaledAt144Dpi", kScaled.c_str(), true, 144, nullptr, 36, 5, 20, 22, 30, 32, "Noto Sans"},
    {"NotScaledAt96Dpi", kScaled.c_str(), true, 96, nullptr, 24, 5, 20, 22, 20, 22, "Noto Sans"},
    {"RequiredItemHeightMissing", kNoItemHeight.c_str(), false, 96,
     "ini file parameter invalid format(int) or undefined.", 0, 0, 0, 0, 0, 0, ""},
    {"FamilyNotUtf8", kBadFamily.c_str(), false, 96, "ini file parameter invalid format(UTF8).", 0, 0, 0, 0,
     0, 0, ""},
};

class StyleValueTest : public ::testing::TestWithParam<StyleCase> {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/tavrin2-style-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "install");
        setenv("TAVRIN2_APPDATA", (root_ / "data").c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", (root_ / "install").c_str(), 1);
        // If the program's folder does not resolve to the one just set, the case would read
        // another installation's style.conf, so it is skipped.
        if (System::FileName("%AppInstall%").str() != (root_ / "install").string())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
    }
    // Also runs after a skip. The system values are global and are put back to their defaults; the
    // error code keeps a failed removal from throwing.
    void TearDown() override {
        Setting::setSystemValues({});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
};

TEST_P(StyleValueTest, ReadOnceAtStartUp) {
    const StyleCase& c = GetParam();
    std::ofstream(root_ / "install" / "style.conf") << c.style;
    if (c.highDpi)
        std::ofstream(root_ / "data" / "tavrin2.ini") << "[Direct3D]\nHighDpiMode=1\n";
    // Set before the service is created, because its readers use the dpi while it starts.
    Setting::SystemValues values;
    values.dpi = c.dpi;
    Setting::setSystemValues(values);

    // Nothing is read before the settings service runs its readers.
    EXPECT_EQ(FooterHeight, 0);
    EXPECT_EQ(SettingRowHeight, 0);
    EXPECT_EQ(DefaultFamily, "");

    if (c.failure != nullptr) {
        try {
            System::Singleton<Setting::SettingService>::Holder settings;
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& failure) {
            std::string message = failure.what();
            // rfind with position 0 matches only at the start, so the message must begin with the
            // expected text and may go on with details.
            EXPECT_EQ(message.rfind(c.failure, 0), 0u) << message;
            // The note names the file and the key.
            EXPECT_NE(message.find("style.conf"), std::string::npos) << message;
        }
        return;
    }
    System::Singleton<Setting::SettingService>::Holder settings;
    EXPECT_EQ(FooterHeight, c.footerHeight);
    EXPECT_EQ(WindowSeparatorSize, c.separatorSize);
    EXPECT_EQ(ScrollBarSize, c.scrollBarSize);
    EXPECT_EQ(TitleHeaderHeight, c.titleHeaderHeight);
    EXPECT_EQ(SettingItemHeight, c.settingItemHeight);
    EXPECT_EQ(SettingRowHeight, c.settingRowHeight);
    EXPECT_EQ(DefaultFamily, c.family);
    // 9 * 144 / 96 is 13.5, which is rounded up to 14; the family after the comma is kept.
    if (c.highDpi && c.dpi == 144) {
        EXPECT_EQ(Setting::SettingService::Get()->font.findValue("Control").text, "14,Noto Sans");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StyleValueTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StyleCase>& info) { return info.param.name; });

} // namespace
