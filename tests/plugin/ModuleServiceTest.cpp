#include "plugin/ModuleService.h"

#include "core/file/File.h"
#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Plugin::ModuleService;
using Plugin::ModuleTrust;

// Answers the service's questions from a script and keeps them.
struct Answers {
    std::vector<std::optional<int>> script; // a missing answer is "no display"
    std::vector<ModuleService::Question> asked;

    ModuleService::Ask hook() {
        return [this](const ModuleService::Question& question) -> std::optional<int> {
            asked.push_back(question);
            return asked.size() <= script.size() ? script[asked.size() - 1] : std::nullopt;
        };
    }
};

struct Check {
    const char* key;
    int kind;
    bool trusted;
};

// The list read at start, the checks of one run (asking when a key is not trusted) and what the save
// leaves in module.ini.
struct TrustCase {
    const char* name;
    const char* list; // null: no module.ini
    std::vector<std::optional<int>> answers;
    std::vector<Check> checks;
    std::size_t asked;
    const char* saved; // null: no file
};

class TrustList : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustList, LoadCheckSave) {
    const TrustCase& c = GetParam();
    ::Test::TempFolder folder;
    const std::string path = folder / "module.ini";
    if (c.list != nullptr)
        ::Test::writeBytes(path, c.list);
    Answers answers{c.answers, {}};
    {
        ModuleService service(path, answers.hook());
        EXPECT_EQ(ModuleTrust::Get(), &service);
        for (const Check& check : c.checks)
            EXPECT_EQ(service.checkTrust(check.key, check.kind), check.trusted) << check.key;
        service.saveTrustList();
    }
    EXPECT_EQ(ModuleTrust::Get(), nullptr);
    EXPECT_EQ(answers.asked.size(), c.asked);
    for (const auto& question : answers.asked) {
        EXPECT_EQ(question.caption, "スクリプト・プラグインの追加");
        EXPECT_EQ(question.buttons.size(), 2u);
    }
    if (c.saved == nullptr)
        EXPECT_FALSE(fs::exists(path));
    else
        EXPECT_EQ(::Test::readBytes(path), c.saved);
}

const TrustCase kTrustCases[] = {
    {"AskedAgainAtZero", "[a.tvi2]\r\ntrust=0\r\n", {0}, {{"a.tvi2", 1, true}}, 1, "[a.tvi2]\r\ntrust=1\r\n"},
    {"EmptyValueIsZero", "[a.tvi2]\r\ntrust=\r\n", {1}, {{"a.tvi2", 1, false}}, 1, "[a.tvi2]\r\ntrust=\r\n"},
    {"TrustedNotAsked",
     "[a.tvi2]\r\ntrust=1\r\n",
     {},
     {{"a.tvi2", 1, true}, {"a.tvi2", 1, true}},
     0,
     "[a.tvi2]\r\ntrust=1\r\n"},
    {"UncheckedEntryGoes",
     "[a.tvi2]\r\ntrust=1\r\n[gone.tvi2]\r\ntrust=1\r\n",
     {},
     {{"a.tvi2", 1, true}},
     0,
     "[a.tvi2]\r\ntrust=1\r\n"},
    {"KeysAreCaseSensitive",
     "[a.tvi2]\r\ntrust=1\r\n",
     {std::nullopt},
     {{"A.tvi2", 1, false}, {"a.tvi2", 1, true}},
     1,
     "[a.tvi2]\r\ntrust=1\r\n"},
    {"SubFoldersGiveTwoKeys",
     nullptr,
     {0, 0},
     {{"one\\x.anm2", 2, true}, {"two\\x.anm2", 2, true}},
     2,
     "[one\\x.anm2]\r\ntrust=1\r\n[two\\x.anm2]\r\ntrust=1\r\n"},
    // "b" is not an int: reading ends there, so "c" is asked about (and refused: nothing to save).
    {"BadSectionEndsReading",
     "[a.tvi2]\r\ntrust=1\r\n[b.tvi2]\r\ntrust=x\r\n[c.tvi2]\r\ntrust=1\r\n",
     {1},
     {{"a.tvi2", 1, true}, {"c.tvi2", 1, false}, {"b.tvi2", 1, false}},
     2,
     "[a.tvi2]\r\ntrust=1\r\n[b.tvi2]\r\ntrust=x\r\n[c.tvi2]\r\ntrust=1\r\n"},
    {"SectionWithoutTrustEndsReading",
     "[a.tvi2]\r\nother=1\r\n[c.tvi2]\r\ntrust=1\r\n",
     {1},
     {{"c.tvi2", 1, false}},
     1,
     "[a.tvi2]\r\nother=1\r\n[c.tvi2]\r\ntrust=1\r\n"},
    // An accepted empty key has no section to be saved in: written as "[]" it would end the list there.
    {"EmptyKeyNotSaved", nullptr, {0, 0}, {{"", 1, true}, {"m.tvi2", 1, true}}, 2, "[m.tvi2]\r\ntrust=1\r\n"},
    // Without a display no answer comes: refused now, asked again next start, nothing written.
    {"HeadlessRefuses", nullptr, {std::nullopt}, {{"new.tvi2", 1, false}}, 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(ModuleService, TrustList, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleService, FileTypesAndPaths) {
    ::Test::TempFolder folder;
    Answers answers{{0}, {}};
    ModuleService service(folder / "module.ini", answers.hook());
    EXPECT_TRUE(::Test::failureOf([&] {
                    service.checkTrust("x.tv2pak", nullptr, 3, false);
                }).starts_with("invalid trust file type"));
    EXPECT_TRUE(service.checkTrustFile("/some/where/Reader.tvi2"));
    EXPECT_TRUE(service.checkTrust("Reader.tvi2", ModuleTrust::kPluginFile));
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_NE(answers.asked[0].text.find("\n\nReader.tvi2\n\n"),
              std::string::npos); // the key on its own line

    const std::pair<const char*, int> types[] = {{"a.TVF2", 1}, {"a.tvx2", 1},   {"a.mod2", 2}, {"b.anm2", 2},
                                                 {"c.tra2", 2}, {"p.tv2pak", 3}, {"a.txt", 0},  {"tvf2", 0}};
    for (const auto& [path, type] : types) {
        if (type == 0)
            EXPECT_TRUE(::Test::failureOf([&] {
                            ModuleService::getInstallFileType(path);
                        }).starts_with("invalid install file type"))
                << path;
        else
            EXPECT_EQ(ModuleService::getInstallFileType(path), type) << path;
    }
    EXPECT_TRUE(ModuleService::isInstallFileList({}));
    EXPECT_TRUE(ModuleService::isInstallFileList({"/a/b.tvf2", "c.obj2"}));
    EXPECT_FALSE(ModuleService::isInstallFileList({"/a/b.tvf2", "p.tv2pak"}));
    EXPECT_EQ(ModuleService::getInstallPluginScriptPath(2, "sub"), "%Script%/sub/");
    EXPECT_EQ(ModuleService::getInstallPluginScriptPath(2, ""), "%Script%/");
}

// Writes a zip archive with libzip; a name ending in "@" is stored as a symbolic link.
void writePackage(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        throw std::runtime_error("zip_open failed");
    for (const auto& [rawName, content] : files) {
        const bool link = rawName.ends_with("@");
        const std::string name = link ? rawName.substr(0, rawName.size() - 1) : rawName;
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("zip_file_add failed");
        if (link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777u) << 16);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        // The package's copies go to a folder of the test's own, so that what is left there shows.
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", temp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        for (const std::string& made : made_)
            fs::remove_all(System::FileName(made).str(), ignored);
    }

    // The data folder is shared by the tests running beside this one: each uses names of its own and
    // removes only what it made.
    std::string made(const std::string& name) {
        made_.push_back(name);
        return System::FileName(name).str();
    }

    ::Test::TempFolder folder_;
    ::Test::TempFolder temp_;
    std::optional<std::string> oldTmp_;
    std::vector<std::string> made_;
};

// Dropped files ask once each; the accepted ones are copied at shut-down where they belong (a script
// into the sub-folder that already holds it) and the editor restarts; refusing all changes nothing.
TEST_F(Install, FilesAreConfirmedQueuedAndCopiedAtShutdown) {
    const std::string plugin = made("%Plugin%/drop.tvf2");
    made("%Script%/sub");
    const std::string script = System::FileName("%Script%/sub/x.anm2").str();
    ::Test::writeBytes(script, "old");
    ::Test::writeBytes(folder_ / "drop.tvf2", "plug-in bytes");
    ::Test::writeBytes(folder_ / "x.anm2", "new script");
    const std::vector<std::string> drop = {folder_ / "drop.tvf2", folder_ / "x.anm2"};
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        const std::string list = folder_ / (accept ? "accepted.ini" : "refused.ini");
        Answers answers{{accept ? 0 : 1, accept ? 0 : 1}, {}};
        int restarts = 0;
        {
            ::Test::LogCapture log;
            ModuleService service(list, answers.hook());
            service.restart = [&] { ++restarts; };
            service.requestInstall(drop);
            EXPECT_EQ(service.installPending(), accept);
            EXPECT_FALSE(fs::exists(plugin)); // nothing is copied while plug-ins are loaded
        }
        ASSERT_EQ(answers.asked.size(), 2u);
        EXPECT_EQ(answers.asked[0].caption, "プラグイン・スクリプトのインストール");
        EXPECT_EQ(answers.asked[1].buttons.back(), "インストールしない");
        EXPECT_EQ(restarts, accept ? 1 : 0);
        EXPECT_EQ(fs::exists(list), accept);
        EXPECT_EQ(fs::exists(plugin), accept);
        EXPECT_EQ(::Test::readBytes(script), accept ? "new script" : "old");
    }
    EXPECT_EQ(::Test::readBytes(plugin), "plug-in bytes");
    EXPECT_EQ(::Test::readBytes(folder_ / "accepted.ini"),
              "[drop.tvf2]\r\ntrust=1\r\n[sub\\x.anm2]\r\ntrust=1\r\n");
    EXPECT_TRUE(temp_.names().empty());
}

// A package lists its files under "Plugin/" and "Script/" and extracts them into the data folder at
// shut-down; any other name or a link refuses the whole package without a question.
TEST_F(Install, PackagesExtractOnlyInsideTheDataFolder) {
    const std::string good = folder_ / "good.tv2pak";
    writePackage(good, {{"Plugin/p.tvf2", "plug-in"}, {"Script/s/pak.anm2", "script"}});
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"Plugin/p.tvf2", "1"}, {"other/x", "2"}},
        {{"Plugin/p.tvf2", "1"}, {"../x", "2"}},
        {{"/abs/x", "1"}},
        {{"Plugin/p.tvf2", "1"}, {"Plugin/link@", "/etc/passwd"}},
        {},
    };
    std::vector<std::string> drop;
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        drop.push_back(folder_ / ("bad" + std::to_string(i) + ".tv2pak"));
        writePackage(drop.back(), bad[i]);
        EXPECT_TRUE(ModuleService::Package(drop.back()).entries().empty()) << i;
    }
    drop.push_back(good);
    const std::string plugin = made("%Plugin%/p.tvf2");
    const std::string script = made("%Script%/s") + "/pak.anm2";
    Answers answers{{0}, {}};
    int restarts = 0;
    {
        ModuleService service(folder_ / "module.ini", answers.hook());
        service.restart = [&] { ++restarts; };
        service.requestInstall(drop);
        EXPECT_EQ(temp_.names().size(), 0u); // each copy went with its package
    }
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_NE(answers.asked[0].text.find("\nPlugin/p.tvf2\nScript/s/pak.anm2\n"), std::string::npos);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(::Test::readBytes(plugin), "plug-in");
    EXPECT_EQ(::Test::readBytes(script), "script");
    EXPECT_FALSE(fs::exists(folder_ / "x"));
    EXPECT_EQ(temp_.names().size(), 0u);
}

// A folder of the target that is a link is not followed: nothing lands outside the root.
TEST_F(Install, ExtractionFollowsNoLinks) {
    const std::string package = folder_ / "p.tv2pak";
    writePackage(package, {{"Script/x.anm2", "script"}, {"Plugin/p.tvf2", "plug-in"}});
    ::Test::TempFolder root;
    ::Test::TempFolder outside;
    fs::create_directory(root / "Script");
    fs::create_directory_symlink(outside.path(), root / "Plugin");
    ModuleService::Package opened(package);
    ASSERT_EQ(opened.entries().size(), 2u);
    EXPECT_FALSE(::Test::failureOf([&] { opened.extract(root.path()); }).empty());
    EXPECT_EQ(::Test::readBytes(root / "Script/x.anm2"), "script");
    EXPECT_TRUE(outside.names().empty());
    EXPECT_EQ(root.names(), (std::vector<std::string>{"Plugin", "Script"}));
}

} // namespace
