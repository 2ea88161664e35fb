// Filter plug-in tables and their effects' items: what registration accepts and refuses, the items
// each record makes, the values written into the records before a call, dropped files, and a button
// that runs its callback as an edit section of the general plug-in service.

#include "plugin/filter/FilterPlugin.h"
#include "plugin/filter/FilterPluginEffect.h"

#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/RenderTarget.h"
#include "plugin/ModuleService.h"
#include "plugin/common/CommonPluginService.h"
#include "tests/core/EditorProcess.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/GeneralPluginKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Plugin;

bool noVideo(FILTER_PROC_VIDEO*) {
    return true;
}

void* noItems[] = {nullptr};

FILTER_PLUGIN_TABLE tableOf(const wchar_t* name, int32_t flag, void** items = noItems) {
    return {flag, name, nullptr, L"info", items, noVideo, nullptr};
}

std::shared_ptr<FilterPluginEffect> effectOf(FilterPlugin& plugin) {
    return std::dynamic_pointer_cast<FilterPluginEffect>(plugin.newEffect());
}

// The flag decides the kind and media; without a media bit the table is refused with a box, the others
// still register.
TEST(FilterPluginTable, FlagsGiveKindMediaAndFilterMark) {
    struct Case {
        int32_t flag;
        bool registered;
        uint8_t kind, media;
        bool filterObject;
    };
    const Case cases[] = {
        {3, true, 3, 3, false},  // filter of video and audio
        {7, true, 1, 3, false},  // input of both
        {4, false, 0, 0, false}, // input of nothing
        {1 | 8, true, 3, 1, true},
        {1 | 4 | 8, true, 1, 1, false}, // the filter mark means nothing on an input
        {2 | 0x100, true, 3, 2, false}, // other bits are ignored
    };
    for (const Case& c : cases) {
        ::Test::LogCapture log;
        FilterPluginService service("/nonexistent");
        FILTER_PLUGIN_TABLE table = tableOf(L"試験", c.flag);
        service.registerPlugin(&table);
        SCOPED_TRACE(c.flag);
        ASSERT_EQ(service.getPluginList().size(), c.registered ? 1u : 0u);
        if (!c.registered) {
            ASSERT_EQ(log.errorBoxes().size(), 1u);
            EXPECT_EQ(log.errorBoxes()[0].rfind(
                          "Failed to register filter plugin.\n\ninvalid filter plugin flag", 0),
                      0u)
                << log.errorBoxes()[0];
            continue;
        }
        FilterPlugin& plugin = *service.getPluginList()[0];
        EXPECT_EQ(plugin.kind(), c.kind);
        EXPECT_EQ(plugin.media(), c.media);
        auto effect = effectOf(plugin);
        EXPECT_EQ(effect->effectType, c.kind);
        EXPECT_EQ(effect->mediaType, c.media);
        EXPECT_EQ(effect->filterObject, c.filterObject);
        EXPECT_EQ(effect->getAudioTrackInfo(0), c.kind == 1 && c.media == 3 ? 1 : 0);
        EXPECT_TRUE(effect->itemList.empty());
        EXPECT_STREQ(effect->name, "試験");
        EXPECT_EQ(service.getFilterPlugins().size(), 1u);
    }
    // A null table is refused the same way.
    ::Test::LogCapture log;
    FilterPluginService service("/nonexistent");
    service.registerPlugin(static_cast<const FILTER_PLUGIN_TABLE*>(nullptr));
    EXPECT_TRUE(service.getPluginList().empty());
    EXPECT_EQ(log.errorBoxes().size(), 1u);
}

// A plug-in file whose entry point answers no table is refused in a box that names the file.
TEST(FilterPluginTable, NullTableOfAFileNamesTheFile) {
    ::Test::LogCapture log;
    FilterPluginService service("/nonexistent");
    const std::string path = TEST_FAMILY_PLUGINS "/nulltable.tvf2";
    service.registerPlugin(path);
    EXPECT_TRUE(service.getPluginList().empty());
    ASSERT_EQ(log.errorBoxes().size(), 1u);
    EXPECT_EQ(log.errorBoxes()[0],
              "Failed to register filter plugin.\n\nno filter plugin table.\n\n[Note]\nPlugin: " + path +
                  "\n\n[Place]\nPlugin::FilterPlugin::initializeFilterPlugin()");
}

FILTER_ITEM_TRACK track = {L"track", L"量", 0.5, 0, 1, 0.01};
FILTER_ITEM_CHECK check = {L"check", L"有効", true};
FILTER_ITEM_COLOR color = {L"color", L"色", 0x123456};
FILTER_ITEM_SELECT_ITEM options[] = {{L"一", 1}, {L"二", 2}, {L"五", 5}, {nullptr, 0}};
FILTER_ITEM_SELECT select = {L"select", L"種類", 5, options};
FILTER_ITEM_SELECT_ITEM noOptions[] = {{nullptr, 0}};
FILTER_ITEM_SELECT emptySelect = {L"select", L"空", 0, noOptions};
FILTER_ITEM_TEXT text = {L"text", L"文字", L"abc"};
FILTER_ITEM_STRING string = {L"string", L"文字列", L"x"};
FILTER_ITEM_FILE imageFile = {L"file", L"画像", L"", L"Image (*.png;*.bmp)\0*.png;*.bmp\0\0"};
FILTER_ITEM_FILE soundFile = {L"file", L"音声", L"", L"Sound\0*.wav\0\0"};
FILTER_ITEM_FOLDER folder = {L"folder", L"フォルダ", L"/tmp"};
uint8_t bytes[3] = {7, 8, 9};
FILTER_ITEM_DATA data = {L"data", L"データ", bytes, 3};
FILTER_ITEM_GROUP group = {L"group", L"組", false};
FILTER_ITEM_BUTTON button = {L"button", L"押す", nullptr};
void* allItems[] = {&track,     &check,     &color,  &select, &emptySelect, &text,   &string,
                    &imageFile, &soundFile, &folder, &data,   &group,       &button, nullptr};

// Each record makes its item with the record's default; before a call the host writes the values back.
TEST(FilterPluginItems, RecordsMakeItemsAndReceiveTheirValues) {
    // The host writes into the shared records: the other tests read them as declared.
    struct Restore {
        FILTER_ITEM_TRACK t = track;
        FILTER_ITEM_CHECK c = check;
        FILTER_ITEM_COLOR k = color;
        FILTER_ITEM_SELECT s = select;
        FILTER_ITEM_TEXT x = text, y = string, f = folder;
        FILTER_ITEM_FILE i = imageFile, o = soundFile;
        FILTER_ITEM_DATA d = data;
        ~Restore() {
            track = t, check = c, color = k, select = s, text = x, string = y, folder = f;
            imageFile = i, soundFile = o, data = d;
        }
    } restore;
    FILTER_PLUGIN_TABLE table = tableOf(L"試験項目", 1, allItems);
    FilterPlugin plugin(&table);
    auto effect = effectOf(plugin);
    const std::vector<uint8_t> codes = {1, 2, 7, 8, 8, 4, 5, 6, 6, 21, 19, 203, 202};
    ASSERT_EQ(effect->itemList.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(effect->itemList[i]->typeCode, codes[i]) << i;
    auto& number = effect->itemList[0]->to<Effect::EffectItemNumber>();
    EXPECT_DOUBLE_EQ(number.valueAt(0), 0.5);
    EXPECT_EQ(effect->itemList[2]->toString(), "123456");
    auto& chosen = effect->itemList[3]->to<Effect::EffectItemSelect>();
    EXPECT_EQ(chosen.value, 5);
    EXPECT_EQ(chosen.toString(), "五");
    EXPECT_TRUE(effect->itemList[4]->to<Effect::EffectItemSelect>().list->empty());
    EXPECT_EQ(chosen.list->items().size(), 3u);
    EXPECT_EQ(effect->itemList[10]->toString(), "070809");
    EXPECT_EQ(effect->itemList[11]->hidden, 1) << "a group whose value is false starts folded";
    EXPECT_EQ(effect->itemList[9]->toString(), "/tmp");

    // Values as the user set them, written before a call: the number rounded to single precision.
    number.setValue(0.1, 0);
    effect->itemList[1]->fromString("0");
    effect->itemList[2]->fromString("ff0080");
    chosen.fromString("二");
    effect->itemList[5]->fromString("日本語");
    Render::RenderVideoTarget target;
    effect->updateTableItems(target);
    EXPECT_EQ(track.value, static_cast<double>(0.1f));
    EXPECT_NEAR(track.value, 0.100000001490116, 1e-15);
    EXPECT_FALSE(check.value);
    EXPECT_EQ(color.value, 0xFF0080);
    EXPECT_EQ(select.value, 2);
    EXPECT_EQ(std::wstring(text.value), L"日本語");
    EXPECT_EQ(std::wstring(string.value), L"x");
    EXPECT_EQ(std::wstring(folder.value), L"/tmp");
    EXPECT_EQ(data.value, effect->itemList[10]->to<Effect::EffectItemData>().bytes.data());

    // A second instance reads the defaults registration kept, not what the host wrote since.
    auto second = effectOf(plugin);
    EXPECT_DOUBLE_EQ(second->itemList[0]->to<Effect::EffectItemNumber>().valueAt(0), 0.5);
    EXPECT_EQ(second->itemList[5]->toString(), "abc");
}

// A dropped file goes to the first file item whose filter lists its extension.
TEST(FilterPluginItems, DroppedFilesGoToTheFileItemListingTheirExtension) {
    FILTER_PLUGIN_TABLE table = tableOf(L"試験ファイル", 1, allItems);
    FilterPlugin plugin(&table);
    auto effect = effectOf(plugin);
    EXPECT_TRUE(effect->canDropFile(nullptr, "/a/b.PNG"));
    EXPECT_TRUE(effect->canDropFile(nullptr, "/a/b.wav"));
    EXPECT_FALSE(effect->canDropFile(nullptr, "/a/b.txt"));
    const std::string sound = "/a/b.wav";
    Effect::EffectEvent event;
    event.kind = Effect::EffectEvent::FileDropped;
    event.payload = &sound;
    EXPECT_TRUE(effect->itemEvent(event));
    EXPECT_EQ(*effect->itemList[8]->getFilePath(), sound);
    EXPECT_TRUE(effect->itemList[7]->getFilePath()->empty());
}

// Records the host cannot use make every construction of the effect fail; the plug-in itself
// registers.
TEST(FilterPluginItems, UnusableRecordsRefuseTheEffect) {
    static FILTER_ITEM_TRACK misCased = {L"Track", L"量", 0.5, 0, 1, 0.01};
    static FILTER_ITEM_TRACK unknown = {L"slider", L"量", 0.5, 0, 1, 0.01};
    static FILTER_ITEM_TRACK zeroStep = {L"track", L"量", 0.5, 0, 1, 0};
    static FILTER_ITEM_TRACK nanStep = {L"track", L"量", 0.5, 0, 1, std::nan("")};
    static FILTER_ITEM_TRACK noName = {L"track", nullptr, 0.5, 0, 1, 0.01};
    static FILTER_ITEM_TRACK noType = {nullptr, L"量", 0.5, 0, 1, 0.01};
    static FILTER_ITEM_FILE noFilter = {L"file", L"画像", L"", nullptr};
    static FILTER_ITEM_DATA negative = {L"data", L"データ", nullptr, -1};
    static FILTER_ITEM_DATA tooLarge = {L"data", L"データ", nullptr, 1025};
    struct Case {
        void* record;
        const char* message;
    };
    const Case cases[] = {
        {&misCased, "invalid item type"}, {&unknown, "invalid item type"},  {&zeroStep, "invalid item type"},
        {&nanStep, "invalid item type"},  {&noName, "invalid item type"},   {&noType, "invalid item type"},
        {&noFilter, "invalid item type"}, {&negative, "invalid item type"}, {&tooLarge, "invalid data size"}};
    for (const Case& c : cases) {
        void* items[] = {&track, c.record, nullptr};
        FILTER_PLUGIN_TABLE table = tableOf(L"試験不正", 1, items);
        ::Test::LogCapture log;
        FilterPluginService service("/nonexistent");
        service.registerPlugin(&table);
        ASSERT_EQ(service.getPluginList().size(), 1u);
        try {
            service.getPluginList()[0]->newEffect();
            ADD_FAILURE() << "made an effect";
        } catch (const std::exception& exception) {
            EXPECT_NE(std::string(exception.what()).find(c.message), std::string::npos) << exception.what();
        }
    }
}

// A button's callback runs as an edit section of the general plug-in service, on the main thread.
class FilterButton : public Test::GeneralPluginTest {};

TEST_F(FilterButton, RunsItsCallbackAsAnEditSection) {
    static int ran = 0;
    static bool hadInfo = false;
    static FILTER_ITEM_BUTTON pressed = {L"button", L"押す", [](EDIT_SECTION* edit) {
                                             ++ran;
                                             hadInfo = edit != nullptr && edit->info != nullptr &&
                                                       edit->find_object != nullptr;
                                         }};
    void* items[] = {&pressed, nullptr};
    FILTER_PLUGIN_TABLE table = tableOf(L"試験ボタン", 1, items);
    FilterPlugin plugin(&table);
    auto effect = effectOf(plugin);
    ASSERT_EQ(effect->itemList.size(), 1u);
    effect->itemList[0]->to<Effect::EffectItemButton>().onClick();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(hadInfo);
    // Without the general plug-in service nothing runs.
    service.reset();
    effect->itemList[0]->to<Effect::EffectItemButton>().onClick();
    EXPECT_EQ(ran, 1);
}

// A general plug-in's table becomes a filter plug-in without a library of its own; a null one is
// ignored with a warning.
TEST(FilterPluginHandOver, GeneralPluginTablesRegister) {
    ::Test::TempFolder root;
    ::Test::LogCapture log;
    Plugin::ModuleService trust(
        root.path() + "/module.ini",
        [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
    System::Singleton<FilterPluginService>::Holder filters("/nonexistent");
    { System::Singleton<CommonPluginService>::Holder general(std::string(TEST_FILTER_PLUGINS "/handover")); }
    const auto& plugins = FilterPluginService::Get()->getPluginList();
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0]->name(), "試験受け渡し");
    EXPECT_EQ(plugins[0]->getTableLabel(), "受け渡し");
    EXPECT_EQ(plugins[0]->moduleHandle(), nullptr);
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [](const ::Test::LogEntry& entry) {
        return entry.level == "WARN" && entry.place == "Plugin::CommonPluginService::registerFilterPlugin" &&
               entry.text == "filter plugin table ignored";
    }));
    // The general plug-in's code stays mapped after its service went: the effect still calls it.
    EXPECT_NE(effectOf(*plugins[0]), nullptr);
    EXPECT_TRUE(plugins[0]->table().func_proc_video(nullptr));
}

// The editor registers a trusted "*.tvf2" of its plug-in folder at start-up, before its effects.
TEST(FilterPluginEditor, TrustedPluginsLoadAtStart) {
    ::Test::TempFolder root;
    const std::filesystem::path appData = root / "data";
    std::filesystem::create_directories(appData / "Plugin");
    std::filesystem::copy_file(TEST_FILTER_PLUGINS "/filters.tvf2", appData / "Plugin/filters.tvf2");
    std::ofstream(appData / "module.ini", std::ios::binary) << "[filters.tvf2]\r\ntrust=1\r\n";
    std::ofstream(appData / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n";
    const auto logText = [&] {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(appData / "Log"))
            text += ::Test::readBytes(entry.path());
        return text;
    };
    {
        ::Test::EditorProcess program(TAVRIN2_EXE, appData);
        ASSERT_TRUE(::Test::waitUntilExists(appData / "Log"));
        for (int i = 0; i < 3000 && logText().find("start : Render::RenderService") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(program.pid, SIGTERM);
        const int status = program.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string text = logText();
    const std::size_t registered = text.find("register filter plugin [試験反転]");
    EXPECT_NE(registered, std::string::npos) << text;
    const std::size_t effects = text.find("start : Effect::EffectService");
    EXPECT_NE(effects, std::string::npos) << text;
    EXPECT_LT(registered, effects) << text;
}

} // namespace
