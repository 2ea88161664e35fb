/*
 * Drives the translation service through start-up, lookups, language changes and the installing of
 * a language file, using real files and environment variables. Scenarios run in their own process
 * through inFreshProcess, which prepares the folders; they write language files and often a state
 * file before building Services, because the language is chosen as the services start. Recording
 * reload steps and a recording information box fill reloadLog and shownBoxes, which the tests then
 * compare. Checks of the saved language come after an inner block has ended the services.
 */
#include "core/text/TranslateService.h"

#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include "ChildProcess.h"
#include "TempFolder.h"
#include <gtest/gtest-spi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TranslateServiceTests {

namespace fs = std::filesystem;
using Translate::TranslateService;

// ---- helpers ------------------------------------------------------------------------------------

// What the registered reload steps saw, in call order, with the translation flag at that moment.
std::vector<std::string>& reloadLog() {
    // Function-local, so it is built on first use and does not depend on the order in which static
    // objects are initialized.
    static std::vector<std::string> log;
    return log;
}

// The step keeps the bare pointer, so `name` must outlive the registration; the callers pass
// string literals. The flag is read when the step runs, not here: the same step logs "menu bar on"
// with a language loaded and "menu bar off" without one.
Translate::ReloadStep recordStep(const char* name) {
    return [name] { reloadLog().push_back(std::string(name) + (Translate::isActive() ? " on" : " off")); };
}

// Registered out of stage order on purpose.
const bool stepsRegistered = [] {
    using Translate::ReloadStage;
    // The logs are expected in the order ClearMenuBar, RefillMenus, RefreshSettingWindows, so this
    // first registration has to come out last. The two RefillMenus steps, file menu before edit
    // menu, show that registration order decides within a stage.
    Translate::registerReloadStep(ReloadStage::RefreshSettingWindows, recordStep("edit scope"));
    Translate::registerReloadStep(ReloadStage::RefillMenus, recordStep("file menu"));
    Translate::registerReloadStep(ReloadStage::ClearMenuBar, recordStep("menu bar"));
    Translate::registerReloadStep(ReloadStage::RefillMenus, recordStep("edit menu"));
    // The value has no meaning of its own; it gives the constant an initializer, which makes the
    // registrations run before the tests do.
    return true;
}();

// The paths of one scenario, filled in by inFreshProcess. `language` lies inside `appData`, while
// `outside` is a sibling of `appData`, so a file dropped from there really has to be copied in.
struct Folders {
    fs::path appData;
    fs::path language; // %Language%
    fs::path outside;  // somewhere else, for dropped files
};

// Replaces a file already there as a whole, but does not create missing folders. Binary mode keeps
// the bytes as given, so contents can be compared exactly later.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user's locale variables; null leaves one unset.
struct Locale {
    // The cases fill these four by position, so their order matters. It is also the order of
    // precedence the tests expect, from LANGUAGE down to LANG.
    const char* language = nullptr;
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};

// Sets or unsets all four variables, so nothing inherited from the environment of the test run
// gets through. Null and "" differ: null removes the variable, while "" leaves it set but empty,
// which one of the cases below needs.
void useLocale(const Locale& locale) {
    const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", locale.language},
                                                             {"LC_ALL", locale.lcAll},
                                                             {"LC_MESSAGES", locale.lcMessages},
                                                             {"LANG", locale.lang}};
    for (const auto& [name, value] : variables) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
}

const Locale kEnglish{nullptr, nullptr, nullptr, "en_US.UTF-8"};

// The state file as a previous run left it.
void writeStateLanguage(const Folders& folders, std::string_view language) {
    // Overwrites the whole state file. With the Language key present, the next start is expected
    // to count as a later one and to make no automatic choice, even when the value is empty.
    writeText(folders.appData / "tavrin2.ini", "[Translate]\nLanguage=" + std::string(language) + "\n");
}

// The language the state file holds after the services went; nullopt when the key is missing.
std::optional<std::string> savedLanguage(const Folders& folders) {
    System::IniFile state;
    state.loadFile((folders.appData / "tavrin2.ini").string());
    System::IniFile::SectionRef section = state.findSection("Translate");
    // A missing key is kept apart from an empty value: nullopt compares unequal to "", so a test
    // that expects "" also demands that the key was written.
    if (!section.contains("Language"))
        return std::nullopt;
    return section.findValue("Language").text;
}

// The settings service and the translation service, in start-up order; released in reverse.
struct Services {
    // Members are built in this order and destroyed in reverse, so the settings service exists for
    // the whole life of the translation service. Swapping the two lines would break that.
    System::Singleton<Setting::SettingService>::Holder settings;
    System::Singleton<TranslateService>::Holder translate;

    TranslateService& service() { return *TranslateService::Get(); }
};

// Runs `scenario` in a newly started process with an empty %AppData% of its own.
void inFreshProcess(const std::function<void(const Folders&)>& scenario) {
    ::Test::inChildProcess([&] {
        ::Test::TempFolder root;
        fs::path data = fs::path(root.path()) / "data";
        Folders folders{data, data / "Language", fs::path(root.path()) / "outside"};
        fs::create_directories(folders.language);
        fs::create_directories(folders.outside);
        // Folders and environment must be ready before the scenario builds its services. English
        // is only the baseline; a scenario that needs another locale calls useLocale itself before
        // it creates Services.
        setenv("TAVRIN2_APPDATA", folders.appData.c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 1);
        useLocale(kEnglish);
        // Services are locals of the scenario, so they are gone when this call returns, and `root`
        // removes the folder only after that.
        scenario(folders);
    });
}

// ---- choosing the language ----------------------------------------------------------------------

TEST(TranslateService, AutomaticChoiceIsMadeOnTheFirstStartOnly) {
    // A Japanese locale is expected to take no language file; another locale takes the first one
    // in listing order, so English yields de, not en. With LANGUAGE "en_GB:ja" and a Japanese LANG
    // the answer is de, because the first entry, en_GB, decides. With LANGUAGE and LC_ALL both set
    // to "", the "ja" in LC_MESSAGES decides before the English LANG is looked at.
    const struct {
        const char* name;
        Locale locale;
        bool withFiles;
        const char* expected; // the language chosen and saved
    } cases[] = {
        {"Japanese LANG", {nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, true, ""},
        {"Japanese first LANGUAGE entry", {"ja:en_US", nullptr, nullptr, "en_US.UTF-8"}, true, ""},
        {"LANGUAGE before a Japanese LANG", {"en_GB:ja", nullptr, nullptr, "ja_JP.UTF-8"}, true, "de"},
        {"LC_ALL before LC_MESSAGES", {nullptr, "ja_JP", "en_US", "en_US"}, true, ""},
        {"empty variables are skipped", {"", "", "ja", "en_US.UTF-8"}, true, ""},
        {"English", kEnglish, true, "de"},
        {"C locale", {nullptr, nullptr, nullptr, "C"}, true, "de"},
        {"no locale at all", {}, true, "de"},
        {"English without language files", kEnglish, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inFreshProcess([&](const Folders& folders) {
            if (c.withFiles) {
                // Written in the opposite of listing order, so that directory order is no answer.
                writeText(folders.language / "en.tvl2", "[Menu]\nファイル=File\n");
                writeText(folders.language / "de.tvl2", "[Menu]\nファイル=Datei\n");
            }
            useLocale(c.locale);
            // An expected name without characters stands for the built-in Japanese texts: the flag
            // must be off and a lookup must hand back the original.
            bool chosen = std::strlen(c.expected) != 0;
            {
                // This process has no state file yet, which makes this the first start. The block
                // ends the services, so the choice they saved can be read afterwards.
                Services services;
                EXPECT_EQ(services.service().language(), c.expected);
                EXPECT_EQ(Translate::isActive(), chosen);
                EXPECT_STREQ(services.service().translateText("ファイル"), chosen ? "Datei" : "ファイル");
            }
            EXPECT_EQ(savedLanguage(folders), c.expected);

            // A later start on a non-Japanese system keeps what the first one chose.
            useLocale(kEnglish);
            // The Japanese cases are the telling ones: language files exist and the locale is now
            // English, so a second automatic choice would switch to de. The empty choice saved by
            // the first start has to hold instead.
            Services services;
            EXPECT_EQ(services.service().language(), c.expected);
            EXPECT_EQ(Translate::isActive(), chosen);
        });
    }
}

// A saved language counts only if its main file is there as a regular file. In the first two cases
// a supplement offers Fichier, yet the Japanese text must come back, so supplements alone are not
// used. With an empty main file, Fichier can only come from the supplement, which shows that
// supplements still add to it.
TEST(TranslateService, MissingMainFileGivesNoTranslation) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files; // name, content; null content: a folder
        bool expectActive;
    } cases[] = {
        {"only a supplement", {{"fr.extra.tvl2", "[Menu]\nファイル=Fichier\n"}}, false},
        {"a folder in place of the main file",
         {{"fr.tvl2", nullptr}, {"fr.extra.tvl2", "[Menu]\nファイル=Fichier\n"}},
         false},
        {"an empty main file is still a language",
         {{"fr.tvl2", ""}, {"fr.extra.tvl2", "[Menu]\nファイル=Fichier\n"}},
         true},
        // Listings match names case-insensitively, so loading does too.
        {"extension in capitals", {{"fr.TVL2", "[Menu]\nファイル=Fichier\n"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inFreshProcess([&](const Folders& folders) {
            for (const auto& [name, content] : c.files) {
                if (content != nullptr)
                    writeText(folders.language / name, content);
                else
                    fs::create_directory(folders.language / name);
            }
            writeStateLanguage(folders, "fr");
            {
                Services services;
                EXPECT_EQ(Translate::isActive(), c.expectActive);
                // A saved language that cannot be loaded is dropped, not just left unused: the
                // name becomes empty here, and the state file no longer holds fr once the services
                // end.
                EXPECT_EQ(services.service().language(), c.expectActive ? "fr" : "");
                EXPECT_STREQ(services.service().translateText("ファイル"),
                             c.expectActive ? "Fichier" : "ファイル");
            }
            EXPECT_EQ(savedLanguage(folders), c.expectActive ? "fr" : "");
        });
    }
}

TEST(TranslateService, ListLanguagesInListingOrderWithoutRepeats) {
    inFreshProcess([](const Folders& folders) {
        for (const char* name : {"en.tvl2", "en.extra.tvl2", "en.a.tvl2", "Fr.TVL2", "b.tvl2", "De.tvl2",
                                 "notes.txt", "zz.tvl2.bak", ".tvl2"})
            writeText(folders.language / name, "");
        fs::create_directory(folders.language / "folder.tvl2");
        writeStateLanguage(folders, "");
        Services services;
        // Order ignores case: by plain byte values De and Fr would come before b. The two en
        // supplements add no entry of their own. Left out are notes.txt and zz.tvl2.bak for their
        // endings, .tvl2 because no name precedes the extension, and folder.tvl2 because it is a
        // folder.
        EXPECT_EQ(services.service().listLanguages(),
                  (std::vector<std::string>{"Default", "b", "De", "en", "Fr"}));
    });
}

// ---- lookups ------------------------------------------------------------------------------------

TEST(TranslateService, TablesFollowTheMainFileThenItsSupplements) {
    inFreshProcess([](const Folders& folders) {
        // In the file the line break in 複数\n行 is a backslash and an n. The lookup below passes a
        // real newline and expects one back, so escapes must be decoded in keys and values alike.
        // 空 is listed with an empty value, which has to act as no translation.
        writeText(folders.language / "en.tvl2", "[Menu]\n"
                                                "ファイル=File\n"
                                                "複数\\n行=Multi\\nline\n"
                                                "空=\n"
                                                "[Message]\n"
                                                "エラー=Error\n"
                                                "[Dialog]\n"
                                                "開く=Open\n"
                                                "[Name]\n"
                                                "最小=Min\n"
                                                "[Effect]\n"
                                                "範囲=Range\n"
                                                "強さ=Strength\n"
                                                "[ぼかし]\n"
                                                "範囲=Blur range\n");
        // Listed in this order; the earlier one wins over the later one.
        writeText(folders.language / "en.extra.tvl2", "[Menu]\n"
                                                      "ファイル=not this\n"
                                                      "表示=View\n"
                                                      "[ぼかし]\n"
                                                      "範囲=not this\n"
                                                      "サイズ=Blur size\n");
        // 表示 stands in both supplements, and extra is listed before more, so View wins. 設定 stands
        // only here, which shows that a later supplement still adds the keys that are new.
        writeText(folders.language / "en.more.tvl2", "[Menu]\n"
                                                     "表示=not this\n"
                                                     "設定=Settings\n");
        // Other languages whose names start the same.
        writeText(folders.language / "english.tvl2", "[Menu]\n未登録=not this\n");
        // A supplement belongs to en only when a dot follows the name. A bare prefix match would
        // let this file or english.tvl2 translate 未登録, which the cases below expect back
        // unchanged.
        writeText(folders.language / "en-GB.extra.tvl2", "[Menu]\n未登録=not this\n");
        writeStateLanguage(folders, "en");

        Services services;
        const TranslateService& service = services.service();
        // A fatal check only returns from this lambda, which is enough to skip the lookups when en
        // did not load.
        ASSERT_TRUE(Translate::isActive());

        enum class Lookup { Text, Effect, Message, Dialog, Name };
        // An effect text is sought in the section named after the effect, then in [Effect]. For
        // ぼかし, 範囲 gives Blur range from its own section, while 強さ falls back to Strength; 縁取り has
        // no section, so its 範囲 gives Range. Menu passed as an effect name must not open the
        // [Menu] section, so ファイル comes back as it is. Sections do not mix either: エラー is
        // translated by the message table but not by translateText.
        const struct {
            Lookup lookup;
            const char* effect;
            const char* text;
            const char* expected;
        } cases[] = {
            {Lookup::Text, nullptr, "ファイル", "File"},
            {Lookup::Text, nullptr, "表示", "View"},
            {Lookup::Text, nullptr, "設定", "Settings"},
            {Lookup::Text, nullptr, "複数\n行", "Multi\nline"},
            {Lookup::Text, nullptr, "空", "空"},
            {Lookup::Text, nullptr, "未登録", "未登録"},
            {Lookup::Text, nullptr, "エラー", "エラー"},
            {Lookup::Message, nullptr, "エラー", "Error"},
            {Lookup::Dialog, nullptr, "開く", "Open"},
            {Lookup::Name, nullptr, "最小", "Min"},
            {Lookup::Effect, "ぼかし", "範囲", "Blur range"},
            {Lookup::Effect, "ぼかし", "サイズ", "Blur size"},
            {Lookup::Effect, "ぼかし", "強さ", "Strength"},
            {Lookup::Effect, "縁取り", "範囲", "Range"},
            {Lookup::Effect, "ぼかし", "未登録", "未登録"},
            {Lookup::Effect, "Menu", "ファイル", "ファイル"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            const char* result = nullptr;
            // Filled by the two lookups that also accept a string_view, so both forms are held to
            // the same answer. The message, dialog and name tables are asked with a plain pointer
            // only; for them it stays empty and the comparison is skipped.
            std::string_view view;
            switch (c.lookup) {
            case Lookup::Text:
                result = service.translateText(c.text);
                view = service.translateText(std::string_view(c.text));
                break;
            case Lookup::Effect:
                result = service.translateEffect(c.text, c.effect);
                view = service.translateEffect(std::string_view(c.text), c.effect);
                break;
            case Lookup::Message:
                result = service.message().translate(c.text);
                break;
            case Lookup::Dialog:
                result = service.dialog().translate(c.text);
                break;
            case Lookup::Name:
                result = service.name().translate(c.text);
                break;
            }
            EXPECT_STREQ(result, c.expected);
            if (!view.empty()) {
                EXPECT_EQ(view, c.expected);
            }
            // An unlisted text is the caller's own text, not a copy.
            if (std::strcmp(c.text, c.expected) == 0 && std::strcmp(c.text, "空") != 0) {
                // Compares addresses, not characters. 空 is exempt because the file does list it,
                // so only its text is checked.
                EXPECT_EQ(result, c.text);
            }
        }
        // Null goes in and null comes out, so callers may pass on an absent text without testing
        // it first.
        EXPECT_EQ(service.translateText(nullptr), nullptr);
        EXPECT_EQ(service.translateEffect(nullptr, "ぼかし"), nullptr);
        EXPECT_EQ(service.message().translate(nullptr), nullptr);
    });
}

// ---- reload -------------------------------------------------------------------------------------

TEST(TranslateService, ChoosingALanguageReloadsAndDefaultRestoresBuiltInTexts) {
    inFreshProcess([](const Folders& folders) {
        writeText(folders.language / "de.tvl2", "[Menu]\nファイル=Datei\n[Message]\nエラー=Fehler\n");
        writeText(folders.language / "en.tvl2", "[Menu]\nファイル=File\n[Message]\nエラー=Error\n");
        writeStateLanguage(folders, "");
        {
            Services services;
            TranslateService& service = services.service();
            ASSERT_FALSE(Translate::isActive());
            std::vector<std::string> entries = service.listLanguages();
            // The calls below select by position in this list, so its order is settled first: 0 is
            // Default, 1 is de and 2 is en.
            ASSERT_EQ(entries, (std::vector<std::string>{"Default", "de", "en"}));

            // Emptied before each selection, so that the comparison sees the steps of that
            // selection alone.
            reloadLog().clear();
            service.selectLanguage(entries, 2);
            EXPECT_TRUE(Translate::isActive());
            EXPECT_STREQ(service.translateText("ファイル"), "File");
            // By stage, then in registration order, after the new language is loaded.
            EXPECT_EQ(reloadLog(), (std::vector<std::string>{"menu bar on", "file menu on", "edit menu on",
                                                             "edit scope on"}));

            reloadLog().clear();
            service.selectLanguage(entries, 0);
            EXPECT_FALSE(Translate::isActive());
            EXPECT_EQ(service.language(), "");
            EXPECT_STREQ(service.translateText("ファイル"), "ファイル");
            // The error box consults this table whenever the flag is on; nothing of German may stay.
            EXPECT_STREQ(service.message().translate("エラー"), "エラー");
            // "off" in all four entries means that the flag was cleared before the first step ran.
            // A reload started too early would log "on" and rebuild menus while the old language
            // still counted as active.
            EXPECT_EQ(reloadLog(), (std::vector<std::string>{"menu bar off", "file menu off", "edit menu off",
                                                             "edit scope off"}));
        }
        // The built-in choice is saved as an empty name, not as the list's word Default.
        EXPECT_EQ(savedLanguage(folders), "");
    });
}

// ---- installing a language file -----------------------------------------------------------------

struct ShownBox {
    std::string caption;
    std::string text;
};

// Nothing clears this list. The count of exactly one box checked below relies on each scenario
// having a process of its own.
std::vector<ShownBox>& shownBoxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

// Puts a recorder in place of the box. It has to run before registerLanguageFile, or the message
// would not reach shownBoxes.
void captureBoxes() {
    Translate::setInformationBox([](const std::string& caption, const std::string& text) {
        shownBoxes().push_back({caption, text});
    });
}

TEST(TranslateService, RegisterLanguageFileCopiesSelectsAndReloads) {
    const std::string korean =
        "[Menu]\nファイル=파일\n[Message]\n言語ファイルを設定しました=언어 파일을 설정했습니다\n";
    // The box text shows when it is looked up: the Korean wording exists only in the file being
    // installed, so the new language must be loaded before the box appears. The third file lacks
    // that entry, so the built-in Japanese wording is expected, although its menu text is
    // translated.
    const struct {
        const char* name;
        bool alreadyInFolder; // dropped from the language folder itself
        bool oldCopyInstalled;
        std::string content;
        const char* expectedBox;
    } cases[] = {
        {"from elsewhere, replacing an installed copy", false, true, korean, "언어 파일을 설정했습니다"},
        {"from the language folder itself", true, false, korean, "언어 파일을 설정했습니다"},
        {"a file without the box text", false, false, "[Menu]\nファイル=파일\n",
         "言語ファイルを設定しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inFreshProcess([&](const Folders& folders) {
            captureBoxes();
            const fs::path installed = folders.language / "ko.tvl2";
            // In the second case source and target are the same path. Installing must then leave
            // the content whole; emptying the target before reading the source would lose it, and
            // the comparison of `installed` below would fail.
            const fs::path dropped = c.alreadyInFolder ? installed : folders.outside / "ko.tvl2";
            if (c.oldCopyInstalled)
                writeText(installed, "[Menu]\nファイル=old\n");
            writeText(dropped, c.content);
            writeStateLanguage(folders, "");
            {
                Services services;
                TranslateService& service = services.service();
                reloadLog().clear();
                // The language name comes from the file name: ko.tvl2 becomes ko, which is then
                // selected, loaded and saved without a separate call to selectLanguage.
                service.registerLanguageFile(dropped.string());

                EXPECT_EQ(readText(installed), c.content);
                EXPECT_EQ(service.language(), "ko");
                EXPECT_TRUE(Translate::isActive());
                EXPECT_STREQ(service.translateText("ファイル"), "파일");
                EXPECT_EQ(reloadLog(), (std::vector<std::string>{"menu bar on", "file menu on",
                                                                 "edit menu on", "edit scope on"}));
                ASSERT_EQ(shownBoxes().size(), 1u);
                EXPECT_EQ(shownBoxes()[0].caption, "Tavrin Fendra2");
                EXPECT_EQ(shownBoxes()[0].text, c.expectedBox);
            }
            EXPECT_EQ(savedLanguage(folders), "ko");
            // Only the language file itself: no temporary file left behind.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folders.language))
                names.push_back(entry.path().filename().string());
            // Compares the whole listing, so an extra file of whatever name fails the test, not
            // just one with an expected temporary name.
            EXPECT_EQ(names, std::vector<std::string>{"ko.tvl2"});
        });
    }
}

TEST(TranslateService, FailedCopyThrowsAndChangesNothing) {
    inFreshProcess([](const Folders& folders) {
        captureBoxes();
        writeText(folders.language / "en.tvl2", "[Menu]\nファイル=File\n");
        writeStateLanguage(folders, "en");
        Services services;
        TranslateService& service = services.service();
        reloadLog().clear();
        try {
            // The source does not exist, so the copy fails before a language could change. en is
            // active beforehand, which lets the checks below tell an untouched state from one that
            // was reset.
            service.registerLanguageFile((folders.outside / "missing.tvl2").string());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& failure) {
            // The message is compared in full, so its layout, the system's error text and the
            // named place are all part of what is fixed here.
            EXPECT_STREQ(failure.what(), "copy_file() failed.\n\n[Note]\nHRESULT: 0x80070002\n"
                                         "No such file or directory\n\n[Place]\n"
                                         "Translate::TranslateService::registerLanguageFile()");
        }
        // After the failure the old language must still be in use, with no reload step run and no
        // box shown: the copy has to succeed before anything else happens.
        EXPECT_EQ(service.language(), "en");
        EXPECT_TRUE(Translate::isActive());
        EXPECT_TRUE(reloadLog().empty());
        EXPECT_TRUE(shownBoxes().empty());
        EXPECT_FALSE(fs::exists(folders.language / "missing.tvl2"));
        // Looks for leftovers of the copy as well: a temporary file that extends the target's
        // name, such as missing.tvl2 with a suffix, would also be caught.
        for (const auto& entry : fs::directory_iterator(folders.language))
            EXPECT_FALSE(entry.path().filename().string().starts_with("missing.tvl2")) << entry.path();
    });
}

} // namespace TranslateServiceTests
