/*
 * Checks how settings travel between plain variables and a section of an ini file. A ParameterSet
 * names the section, and each parameter added to it ties a key to a variable and a default; load
 * fills the variables and save writes them back as text. EditSettings is the sample that most
 * tests share. A Binding joins a set to a shared IniFile, loading when it is built and saving when
 * it is destroyed, which the last test follows through to a file on disk.
 */
#include "core/app/Config.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using System::IniFile;
namespace Config = System::Config;
// gtest's own Test class hides the namespace inside test bodies.
using LogCapture = ::Test::LogCapture;

// The settings of an owner of section "Edit", declared the way services declare theirs.
struct EditSettings {
    // The starting values differ from the defaults below, so a default that was loaded can be told
    // from a variable that was never written.
    int32_t width = -1;
    float rate = -1.0f;
    std::string name = "unset";

    // Members are built in order, so the set has to precede the parameters that take it. They work
    // through the addresses of the variables above, so the object must stay in place while the set
    // is in use.
    Config::ParameterSet set{"Edit"};
    Config::Int widthParameter{set, "ProjectWidth", &width, 1920};
    Config::Float rateParameter{set, "Rate", &rate, 30.0f};
    Config::String nameParameter{set, "Name", &name, "無題"};
};

// The saved text of one section, keys in order.
std::string sectionText(const IniFile& ini, const char* name) {
    std::string text;
    ini.findSection(name).forEachValue(
        [&](const std::string& key, const IniFile::VALUE& value) { text += key + "=" + value.text + ";"; });
    return text;
}

TEST(Config, AbsentSectionGivesEveryParameterItsDefault) {
    IniFile ini;
    ini.loadMemory("[Other]\nProjectWidth=640\n");
    EditSettings settings;
    settings.set.load(ini);
    EXPECT_EQ(settings.width, 1920);
    EXPECT_EQ(settings.rate, 30.0f);
    EXPECT_EQ(settings.name, "無題");
    // Loading only reads: it must not create the section it failed to find.
    EXPECT_FALSE(ini.hasSection("Edit"));
}

// A number is read from the front and the rest ignored: " -640px" gives -640 and "1e3x" gives
// 1000. Text without a number, or one that does not fit (99999999999 is above the int32_t maximum
// of 2147483647), gives the default. For strings, empty text is a value like any other and blanks
// are kept.
TEST(Config, LoadReadsEachTextOrFallsBackToTheDefault) {
    const struct {
        const char* line; // absent from the section when null
        int32_t width;
        float rate;
        const char* name;
    } cases[] = {
        {"ProjectWidth=1280", 1280, 30.0f, "無題"},
        {"ProjectWidth= -640px", -640, 30.0f, "無題"},
        {"ProjectWidth=abc", 1920, 30.0f, "無題"},
        {"ProjectWidth=", 1920, 30.0f, "無題"},
        {"ProjectWidth=99999999999", 1920, 30.0f, "無題"},
        {"Rate=59.94", 1920, 59.94f, "無題"},
        {"Rate=1e3x", 1920, 1000.0f, "無題"},
        {"Rate=", 1920, 30.0f, "無題"},
        {"Rate=fast", 1920, 30.0f, "無題"},
        {"Rate=1e99", 1920, 30.0f, "無題"},
        {"Name=", 1920, 30.0f, ""},
        {"Name= 名前 ", 1920, 30.0f, " 名前 "},
        {nullptr, 1920, 30.0f, "無題"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no key)");
        IniFile ini;
        // The extra key keeps the section present in each row, so the null row tests a missing
        // key, not a missing section.
        ini.loadMemory(std::string("[Edit]\nOther=1\n") + (c.line ? c.line : ""));
        EditSettings settings;
        LogCapture log;
        settings.set.load(ini);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.rate, c.rate);
        EXPECT_EQ(settings.name, c.name);
        EXPECT_TRUE(log.entries.empty());
    }
}

TEST(Config, SaveWritesTheValuesInTheCLocaleAndCreatesWhatIsMissing) {
    IniFile ini;
    ini.loadMemory("[Edit]\nProjectWidth=abc\n");
    EditSettings settings;
    settings.set.load(ini);
    settings.rate = 120.0f;
    settings.set.save(ini);
    // The unreadable "abc" is gone because load put the default 1920 into width and save writes
    // each parameter. Keys that were missing follow in the order of their declaration.
    EXPECT_EQ(sectionText(ini, "Edit"), "ProjectWidth=1920;Rate=120.000000;Name=無題;");

    EditSettings reread;
    reread.set.load(ini);
    EXPECT_EQ(reread.rate, 120.0f);
    EXPECT_EQ(reread.width, 1920);
}

TEST(Config, SetsSharingASectionKeepEachOthersAndUnknownKeys) {
    IniFile ini;
    ini.loadMemory("[Edit]\nUnknown=keep\nA=1\nB=2\n");
    int32_t a = 0;
    int32_t b = 0;
    Config::ParameterSet first("Edit");
    Config::Int aParameter(first, "A", &a, 10);
    Config::ParameterSet second("Edit");
    Config::Int bParameter(second, "B", &b, 20);
    first.load(ini);
    second.load(ini);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    a = 3;
    b = 4;
    // Saving the first set must leave "B" and "Unknown" alone, since it does not own them.
    first.save(ini);
    second.save(ini);
    EXPECT_EQ(sectionText(ini, "Edit"), "Unknown=keep;A=3;B=4;");
}

TEST(Config, SetWithoutSectionIsInert) {
    IniFile ini;
    int32_t value = 7;
    Config::ParameterSet set(nullptr);
    Config::Int parameter(set, "Key", &value, 1);
    set.load(ini);
    // Not even the default 1 is applied: without a section, load leaves the variable untouched.
    EXPECT_EQ(value, 7);
    set.save(ini);
    EXPECT_TRUE(ini.sections().empty());
}

// An owner as services are written: the binding is the last member.
struct Owner {
    // Members are destroyed in reverse order, so the binding goes first and its final save still
    // finds the settings alive. Declared before them, it would save from destroyed variables.
    explicit Owner(std::shared_ptr<IniFile> file) : binding(settings.set, std::move(file)) {}
    EditSettings settings;
    Config::Binding binding;
};

TEST(Config, BindingLoadsAtOnceAndSavesBeforeTheFileIsWritten) {
    std::string pattern = (fs::temp_directory_path() / "tavrin2-config-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder
    // name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/state.ini";
    { std::ofstream(path, std::ios::binary) << "[Edit]\r\nProjectWidth=800\r\n"; }
    auto file = std::make_shared<IniFile>();
    file->loadFile(path);
    file->setSaveOnDestroy(true);
    {
        Owner owner(file);
        EXPECT_EQ(owner.settings.width, 800);
        owner.settings.width = 1024;
        // When the scope ends, the binding first saves 1024 into the IniFile and then drops the
        // last reference, and that destruction writes the file. In the other order, the new width
        // would never reach the disk.
        file.reset(); // the owner outlives the last other holder of the file
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[Edit]\r\nProjectWidth=1024\r\nRate=30.000000\r\nName=無題\r\n");
    fs::remove_all(pattern);
}

} // namespace
