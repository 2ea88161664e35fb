#include "tests/plugin/GeneralPluginKit.h"

#include "core/file/File.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Kind = Plugin::CommonPluginService::MenuKind;

std::vector<std::string> names(const std::vector<Plugin::CommonPluginService::MenuEntry>& list) {
    std::vector<std::string> texts;
    for (const auto& entry : list)
        texts.push_back(entry.name);
    return texts;
}

class CommonPlugin : public Test::GeneralPluginTest {};

// Everything a plug-in registers at start-up is listed in order under its own copy of the name (the
// plug-in freed its buffers), but not what its own thread tried; the reader it handed over opens files.
TEST_F(CommonPlugin, RegistersEverythingUnderCopiedNames) {
    ASSERT_EQ(plugins().getPluginList().size(), 1u);
    const Plugin::CommonPlugin& plugin = *plugins().getPluginList().front();
    EXPECT_EQ(plugin.name, "sample");
    EXPECT_EQ(plugin.information, "一般テストプラグイン");
    EXPECT_EQ(names(plugins().getMenuList(Kind::Import)), std::vector<std::string>{"読み込みテスト"});
    EXPECT_EQ(names(plugins().getMenuList(Kind::Export)), std::vector<std::string>{"書き出しテスト"});
    EXPECT_EQ(names(plugins().getMenuList(Kind::Layer)), std::vector<std::string>{"レイヤーテスト"});
    EXPECT_EQ(names(plugins().getMenuList(Kind::Object)), std::vector<std::string>{"オブジェクトテスト"});
    EXPECT_EQ(names(plugins().getMenuList(Kind::Edit)), std::vector<std::string>{"編集テスト"});
    ASSERT_EQ(plugins().getConfigList().size(), 1u);
    EXPECT_EQ(plugins().getConfigList().front().name, "設定テスト");
    EXPECT_EQ(plugin.configName, "設定テスト");
    ASSERT_EQ(plugins().getClearCacheList().size(), 1u);
    EXPECT_EQ(plugins().getClearCacheList().front().owner, "sample");
    EXPECT_EQ(plugins().getEditHandleCount(), 1u);
    EXPECT_NE(handle(), nullptr);
    EXPECT_FALSE(plugins().isRegistrationOpen());
    EXPECT_EQ(countLog("INFO", "register import menu [読み込みテスト]"), 1);
    EXPECT_EQ(countLog("INFO", "register common plugin [" + path + "]"), 1);
    EXPECT_GE(countLog("ERROR", "not register except initialize"), 1);

    ::Test::TempFolder folder;
    const std::string file = folder / "clip.smp";
    std::ofstream(file) << "SMP";
    std::shared_ptr<Plugin::InputFile> opened = Plugin::InputService::Get()->getFile(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->videoFrameNum, 10);
    // The writer it handed over comes after the built-in ones.
    const auto& writers = Plugin::OutputService::Get()->getPluginList();
    ASSERT_EQ(writers.size(), 5u);
    EXPECT_EQ(writers.back()->name, "Raw frames");

    // A menu entry and a config entry reach the plug-in; the config function gets the main window and
    // the plug-in's own module.
    static int calls;
    static void* module;
    calls = 0;
    setHooks([](int kind, Plugin::EDIT_SECTION* edit) { calls += kind == 4 && edit != nullptr ? 1 : 100; }, nullptr,
             [](void* window, void* got) { module = window == reinterpret_cast<void*>(7) ? got : nullptr; });
    plugins().editMenuCallback(0);
    EXPECT_EQ(calls, 1);
    plugins().configMenuCallback(0, reinterpret_cast<void*>(7));
    EXPECT_EQ(module, plugin.moduleHandle());
}

// Registering after start-up is refused: inside a menu it is that menu's plug-in failure, and the
// editor goes on. Menus outside their list are refused by name.
TEST_F(CommonPlugin, RegistrationClosesAfterStartUp) {
    static Plugin::HOST_APP_TABLE* table;
    table = host();
    setHooks([](int, Plugin::EDIT_SECTION*) { table->register_edit_menu(L"late", nullptr); }, nullptr, nullptr);
    const int refusals = countLog("ERROR", "not register except initialize");
    try {
        plugins().importMenuCallback(0);
        ADD_FAILURE() << "a late registration went through";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("callback"), std::string::npos) << failure.what();
    }
    EXPECT_GT(countLog("ERROR", "not register except initialize"), refusals);
    EXPECT_EQ(plugins().getMenuList(Kind::Edit).size(), 1u);
    EXPECT_EQ(host()->create_edit_handle(), nullptr);
    EXPECT_GE(countLog("ERROR", "not create except initialize"), 1);

    const std::pair<Kind, const char*> missing[] = {{Kind::Import, "not found import menu."},
                                                    {Kind::Export, "not found export menu."},
                                                    {Kind::Edit, "not found edit menu."}};
    for (const auto& [kind, text] : missing) {
        try {
            plugins().menuCallback(kind, 1);
            ADD_FAILURE() << text;
        } catch (const std::exception& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind(text, 0), 0u) << failure.what();
        }
    }
}

// Project data goes through a real save and load: strings and binaries come back, an oversized binary
// is stored nowhere and fails that handler call, and each save calls the handler again.
TEST_F(CommonPlugin, ProjectDataSurvivesSaveAndLoad) {
    static int saves;
    static std::string loaded;
    static unsigned char bytes[4096];
    saves = 0;
    loaded.clear();
    setHooks(nullptr,
             [](bool save, Plugin::PROJECT_FILE* project) {
                 if (save) {
                     if (++saves == 1) {
                         project->set_param_string("text", "値=1");
                         std::vector<unsigned char> data(4096);
                         for (std::size_t i = 0; i < data.size(); ++i)
                             data[i] = static_cast<unsigned char>(i * 7);
                         project->set_param_binary("binary", data.data(), 4096);
                     } else {
                         project->set_param_string("second", "2");
                     }
                     std::vector<unsigned char> big(4097);
                     project->set_param_binary("big", big.data(), 4097); // fails this call, stores nothing
                     return;
                 }
                 const char* text = project->get_param_string("text");
                 const char* second = project->get_param_string("second");
                 // The empty project made before the file is read holds none of them.
                 const char* binary = project->get_param_string("binary");
                 loaded = std::string(text != nullptr ? text : "-") + "|" + (second != nullptr ? second : "-") + "|" +
                          std::to_string(binary != nullptr ? std::strlen(binary) : 0);
                 if (!project->get_param_binary("binary", bytes, 4096))
                     loaded += "|binary failed";
                 if (project->get_param_string("big") != nullptr)
                     loaded += "|oversized stored";
             },
             nullptr);
    const std::string file = appData() + "/data.tvp2";
    ASSERT_TRUE(edit().saveProject(file, false));
    ASSERT_TRUE(edit().saveProject(file, false));
    EXPECT_EQ(saves, 2);
    EXPECT_GE(countLog("ERROR", "invalid binary size"), 2);
    EXPECT_EQ(countLog("ERROR", "funcProjectSave"), 2);

    edit().getProject().pluginData.clear();
    ASSERT_TRUE(edit().loadProject(file, false, true, false));
    EXPECT_EQ(loaded, "値=1|2|8192");
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << i;
}

// The hexadecimal reader: a wrong length leaves the buffer alone, a second character that is no digit
// leaves the first digit's value, a first one that is no digit fails after a WARN line.
TEST_F(CommonPlugin, BinaryValuesReadAsTheyWereWritten) {
    Plugin::PROJECT_FILE* project = plugins().projectFile();
    plugins().setProjectKey("sample");
    struct Case {
        const char* stored;
        int32_t size;
        bool result;
        unsigned char first;
    };
    const Case cases[] = {
        {"0aff", 2, true, 0x0a}, {"0aff", 3, false, 0xee}, {"a?", 1, true, 0x0a},
        {"zz", 1, false, 0xee},  {"", 0, true, 0xee},       {"0a", -1, false, 0xee},
    };
    for (const Case& c : cases) {
        unsigned char data[4] = {0xee, 0xee, 0xee, 0xee};
        project->set_param_string("k", c.stored);
        EXPECT_EQ(project->get_param_binary("k", data, c.size), c.result) << c.stored << " " << c.size;
        EXPECT_EQ(data[0], c.first) << c.stored;
    }
    EXPECT_EQ(countLog("WARN", "invalid hex format"), 1);
    EXPECT_FALSE(project->get_param_binary("absent", nullptr, 1));
    project->clear_params();
    EXPECT_EQ(project->get_param_string("k"), nullptr);
    EXPECT_EQ(edit().getProject().pluginData.count("sample"), 0u);
    EXPECT_EQ(Plugin::CommonPlugin::nameOf("/x/twin.tvx2"), Plugin::CommonPlugin::nameOf("/y/twin.TVX2"));
}

class HiddenCommonPlugin : public Test::GeneralPluginTest {
protected:
    void SetUp() override { setUpWith("hidden"); }
};

// An empty information text hides the plug-in from the information dialog.
TEST_F(HiddenCommonPlugin, EmptyInformationHidesIt) {
    ASSERT_EQ(plugins().getPluginList().size(), 1u);
    EXPECT_EQ(plugins().getPluginList().front()->information, "");
    EXPECT_EQ(plugins().getPluginList().front()->name, "hidden");
}

} // namespace
