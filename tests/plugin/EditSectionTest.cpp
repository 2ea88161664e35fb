/*
 * Hands callbacks to the plug-in edit interface, through the edit handle as a plug-in's thread
 * would or directly on the main thread as a menu would, and checks what they leave behind. The
 * callbacks change the project only through the section they are given; the tests then compare
 * object layout, saved text, undo steps and log lines. Calls from another thread that must succeed
 * need the main loop to be dispatched meanwhile, while refused ones must return without it.
 * Callbacks are plain functions without captures, so they share data with their test through
 * statics, which the tests set afresh where an old value would matter.
 */
#include "tests/plugin/GeneralPluginKit.h"

#include "core/text/String.h"
#include "core/thread/MainThread.h"
#include "edit/command/EditCommand.h"
#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputPlugin.h"
#include "plugin/output/OutputService.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Plugin::EDIT_SECTION;
using Plugin::OBJECT_HANDLE;

// A filter for video and audio that may stand in a filter object, as a "--filter" script does.
class BothFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験両用フィルタ";
    // Video and audio together with filterObject give this effect the flag 7 (1 + 2 + 4) when
    // effects are enumerated.
    BothFilter() : EffectBase(kName, kFilter, kVideoAudio) { filterObject = true; }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BothFilter>(); }
};

class EditSection : public Test::GeneralPluginTest {
protected:
    void SetUp() override {
        GeneralPluginTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the registry is used.
        if (IsSkipped())
            return;
        registry().registerEffect<BothFilter>();
        current = this;
    }

    // Runs `work` on a thread of its own (a plug-in's) while the main loop serves it.
    template <class F> void onPluginThread(F&& work) {
        // Joining at once would deadlock: the thread waits for a section that only this thread's
        // loop can run. The loop is therefore dispatched until the flag is set, and only then is
        // the thread joined. `work` must not throw, since an exception leaving a std::thread ends
        // the process.
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done = true;
        });
        while (!done)
            loop->dispatch(10);
        thread.join();
    }

    // `callback` as a section on the main thread, as a menu runs it.
    void section(void (*callback)(EDIT_SECTION*)) { plugins().callEditSection(callback); }

    static inline EditSection* current = nullptr;
};

// A section asked for on a plug-in's thread runs on the main thread and waits; two changes to one
// effect make one record, each section one undo step.
TEST_F(EditSection, RunsOnTheMainThreadAsOneStepEach) {
    place(0, 0, 9);
    static std::thread::id ranOn;
    static auto change = [](EDIT_SECTION* edit) {
        // Compared below with the id of the test's own thread, which is the one dispatching the
        // main loop.
        ranOn = std::this_thread::get_id();
        OBJECT_HANDLE object = edit->find_object(0, 0);
        edit->set_object_item_value(object, L"試験数値入力", L"X", "5");
        edit->set_object_item_value(object, L"試験数値入力", L"X", "6");
    };
    const std::size_t before = stepCount();
    const std::string text = savedText();
    bool sent = false;
    onPluginThread([&] { sent = handle()->call_edit_section(change); });
    EXPECT_TRUE(sent);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(stepCount(), before + 1);
    EXPECT_EQ(records().size(), 1u);
    std::string value;
    // A static pointer carries the local string into the callback, which copies the text while the
    // section is still open.
    static std::string* out;
    out = &value;
    section([](EDIT_SECTION* edit) {
        *out = edit->get_object_item_value(edit->find_object(0, 0), L"試験数値入力", L"X");
    });
    EXPECT_EQ(value, "6.0");
    static int param;
    // The variant with a parameter hands the pointer back unchanged; writing 1 through it shows
    // that the callback got the same address.
    onPluginThread([&] {
        sent = handle()->call_edit_section_param(&param, [](void* p, EDIT_SECTION* edit) {
            edit->set_object_item_value(edit->find_object(0, 0), L"試験数値入力", L"X", "7");
            *static_cast<int*>(p) = 1;
        });
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(param, 1);
    EXPECT_EQ(stepCount(), before + 2);
    // Two undos, one for each section, must restore the first text exactly, although three values
    // were written.
    undo().undo();
    undo().undo();
    EXPECT_EQ(savedText(), text);
}

// Refusals: a thread holding the edit lock (a render thread), a section inside a section, a closed
// main loop. Nothing runs and nothing is sent.
TEST_F(EditSection, RefusedWhereItWouldDeadlock) {
    static int runs;
    runs = 0;
    static Plugin::EDIT_HANDLE* own;
    own = handle();
    bool sent = true;
    // The thread is joined directly and nobody dispatches the loop. The call has to refuse at
    // once; if it waited for the main thread, this join would never return. `sent` starts as true
    // so that false can only be the call's answer.
    std::thread([&] {
        Edit::EditReadScope read = edit().beginRead();
        sent = own->call_edit_section([](EDIT_SECTION*) { ++runs; });
    }).join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(countLog("WARN", "resource deadlock would occur"), 1);

    static bool nested;
    nested = true;
    // The inner call is made on the main thread from within an open section. It goes through the
    // static `own` because the lambda captures nothing.
    section([](EDIT_SECTION*) { nested = own->call_edit_section([](EDIT_SECTION*) { ++runs; }); });
    EXPECT_FALSE(nested);
    EXPECT_EQ(runs, 0);

    // Closing the loop comes last, as the cases before it need to be refused for their own reasons
    // and not because the loop is gone.
    loop->close();
    sent = true;
    std::thread([&] { sent = own->call_edit_section([](EDIT_SECTION*) { ++runs; }); }).join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(runs, 0);
}

// A writer whose export holds until the test lets it go.
class HeldWriter : public Plugin::OutputPlugin {
public:
    static constexpr const char* kClassName = "HeldWriter";
    HeldWriter() : OutputPlugin("保留出力", {{"Held (*.held)", "*.held"}}, kFlagVideo) {}
    std::shared_ptr<Plugin::OutputFile> createOutputFile(const Plugin::OutputScene& scene,
                                                         const Plugin::OutputSources& sources) override {
        return std::make_shared<File>(scene, sources);
    }
    struct File : Plugin::OutputFile {
        File(const Plugin::OutputScene& scene, const Plugin::OutputSources& sources)
            : OutputFile("held.held", false, scene, sources) {}
        bool save() override {
            // Blocks the export for as long as the flag is false. The wait ends only when the
            // value has changed, a notification alone is not enough.
            release.wait(false);
            return true;
        }
    };
    // Static because the test never gets hold of the File that waits on it. The test resets it
    // before starting the export.
    static inline std::atomic<bool> release{false};
};

// While an export runs, a section asked for from a plug-in's thread or the main thread answers false
// and nothing runs; once the export has ended it runs again.
TEST_F(EditSection, RefusedWhileExporting) {
    place(0, 0, 9);
    System::Singleton<Plugin::OutputService>::Holder holder(std::make_shared<System::IniFile>());
    Plugin::OutputService& output = *Plugin::OutputService::Get();
    output.registerPlugin<HeldWriter>();
    HeldWriter::release = false;
    // Takes the last plug-in in the list, the writer registered just above.
    output.outputFile(static_cast<int32_t>(output.getPluginList().size()) - 1);
    ASSERT_TRUE(output.isOutputting());
    static int runs;
    runs = 0;
    const std::string text = savedText();
    const std::size_t before = stepCount();
    bool sent = true, sentParam = true;
    onPluginThread([&] {
        sent = handle()->call_edit_section([](EDIT_SECTION* edit) {
            ++runs;
            edit->set_object_item_value(edit->find_object(0, 0), L"試験数値入力", L"X", "9");
        });
        sentParam = handle()->call_edit_section_param(nullptr, [](void*, EDIT_SECTION*) { ++runs; });
    });
    EXPECT_FALSE(sent);
    EXPECT_FALSE(sentParam);
    // Asked on the main thread itself, where a wait for the export to end would stop the test for
    // good, as the export is released further down.
    EXPECT_FALSE(handle()->call_edit_section([](EDIT_SECTION*) { ++runs; }));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(stepCount(), before);
    EXPECT_EQ(savedText(), text);

    // The value is stored before the notification; the other way round, the writer could wake,
    // still see false and go back to sleep.
    HeldWriter::release = true;
    HeldWriter::release.notify_all();
    // The number of rounds is limited, so an export that never ends fails the assertion below and
    // does not hang the test.
    for (int i = 0; i < 1000 && output.isOutputting(); ++i)
        loop->dispatch(10);
    ASSERT_FALSE(output.isOutputting());
    onPluginThread([&] { sent = handle()->call_edit_section([](EDIT_SECTION*) { ++runs; }); });
    EXPECT_TRUE(sent);
    EXPECT_EQ(runs, 1);
}

// A crash in a callback commits what came before as one step, is shown, and the editor goes on; the
// plug-in's thread still hears true.
TEST_F(EditSection, CrashInCallbackKeepsWhatCameBefore) {
    // Kind 7 comes from the crashing section. The object it creates, layer 2 from frame 0 with
    // length 10, is the change that must survive, seen below as "2:0..9" with the end frame
    // included.
    setHooks([](int kind, EDIT_SECTION* edit) {
                 if (kind == 7)
                     edit->create_object(L"試験数値入力", 2, 0, 10);
             },
             nullptr, nullptr);
    auto crashing = library->get<void (*)(EDIT_SECTION*)>("TestCrashingSection");
    const std::size_t before = stepCount();
    bool sent = false;
    onPluginThread([&] { sent = handle()->call_edit_section(crashing); });
    EXPECT_TRUE(sent);
    EXPECT_EQ(layout(), "2:0..9 ");
    EXPECT_EQ(stepCount(), before + 1);
    // The log has to name both the callback and the plug-in's file, so that a user can tell which
    // module failed.
    EXPECT_GE(countLog("ERROR", "callback"), 1);
    EXPECT_GE(countLog("ERROR", "sample.tvx2"), 1);
    // Deleting the object in a new section proves that the crash left neither a section open nor
    // the handle unusable.
    onPluginThread([&] { sent = handle()->call_edit_section([](EDIT_SECTION* edit) {
        edit->delete_object(edit->find_object(2, 0));
    }); });
    EXPECT_TRUE(sent);
    EXPECT_EQ(layout(), "");
}

// The cache-clear handler runs inside the discard command's one edit, the scene-change handler as a
// section of its own; both see an open section.
TEST_F(EditSection, HandlersRunAsSections) {
    static std::vector<int> kinds;
    kinds.clear();
    // The kind doubles as the layer, so the layout tells which handler made which object: 5 for
    // the cache clearing, 6 for the scene change. A kind is recorded only if the creation
    // succeeded, which needs an open section.
    setHooks([](int kind, EDIT_SECTION* edit) {
                 if (edit->create_object(L"試験数値入力", kind, 0, 10) != nullptr)
                     kinds.push_back(kind);
             },
             nullptr, nullptr);
    const std::size_t before = stepCount();
    Edit::EditCommand::discardCache();
    EXPECT_EQ(kinds, std::vector<int>{5});
    Event::EventService::Get()->changeScene.notify(0);
    EXPECT_EQ(kinds, (std::vector<int>{5, 6}));
    EXPECT_EQ(layout(), "5:0..9 6:0..9 ");
    EXPECT_EQ(stepCount(), before + 2);
}

// get_edit_info writes what it is asked for and no more, from any thread; no frame selection is -1.
TEST_F(EditSection, EditInfoWritesTheSizeAskedFor) {
    Edit::Scene& s = scene();
    Plugin::EDIT_INFO info;
    // Filling the structure with 0x55 makes every untouched 32-bit field read 0x55555555.
    std::memset(&info, 0x55, sizeof info);
    // 20 bytes cover the first five 32-bit fields, width to sample_rate. The next ones, from
    // cursor_frame on, must keep the fill pattern. The thread is joined without dispatching the
    // loop, so the call may not depend on the main thread.
    std::thread([&] { handle()->get_edit_info(&info, 20); }).join();
    EXPECT_EQ(std::tie(info.width, info.height, info.rate, info.scale, info.sample_rate),
              std::tie(s.videoWidth, s.videoHeight, s.videoRate, s.videoScale, s.audioRate));
    EXPECT_EQ(info.cursor_frame, 0x55555555);
    EXPECT_EQ(info.scene_index, 0x55555555);
    // With -1 as the size the later fields are written too, down to scene_index and the tempo.
    handle()->get_edit_info(&info, -1);
    EXPECT_EQ(info.selection_start, -1);
    EXPECT_EQ(info.selection_end, -1);
    EXPECT_EQ(info.scene_index, 0);
    EXPECT_EQ(info.tempo_beat, s.tempoBeatTime);
    // There is nothing to compare here; the null target has to be survived without a crash.
    handle()->get_edit_info(nullptr, 76);
}

// restart_host_app returns at once; the restart happens on the main loop afterwards.
TEST_F(EditSection, RestartComesAfterTheCallback) {
    static Plugin::EDIT_HANDLE* own;
    static bool finished;
    own = handle();
    finished = false;
    // `finished` is set after the restart call, so it proves that the call came back to the
    // callback.
    section([](EDIT_SECTION*) {
        own->restart_host_app();
        finished = true;
    });
    EXPECT_TRUE(finished);
    const std::string copy = appData() + "/restart.tvp2";
    // The project copy is the visible sign of the restart: absent while its request is still
    // pending, present once the loop has processed it.
    EXPECT_FALSE(std::filesystem::exists(copy));
    loop->processPending();
    EXPECT_TRUE(std::filesystem::exists(copy));
}

// Effects by name, kind and media: filters 1, inputs 2, scene changes 3; media 1 to 3, filters that may
// stand in a filter object 4 more; outputs never.
TEST_F(EditSection, EnumeratesEffectsByKind) {
    static std::vector<std::tuple<std::string, int, int>> seen;
    seen.clear();
    // Joined without dispatching the loop, so the enumeration has to work on the calling thread
    // alone.
    std::thread([&] {
        handle()->enum_effect_name(nullptr, [](void*, const wchar_t* name, int32_t type, int32_t flag) {
            seen.emplace_back(System::String::wideToUtf8(name), type, flag);
        });
    }).join();
    // A name that was not listed gives {0, 0}. The last two rows of the table expect just that:
    // those effects must not be enumerated.
    auto find = [](const std::string& name) -> std::pair<int, int> {
        for (const auto& [n, type, flag] : seen)
            if (n == name)
                return {type, flag};
        return {0, 0};
    };
    const std::tuple<const char*, int, int> table[] = {
        {"試験数値フィルタ", 1, 1}, {BothFilter::kName, 1, 7}, {"試験数値入力", 2, 1},
        {"試験動画入力", 2, 3},     {"シーンチェンジ", 3, 1},    {"試験数値出力", 0, 0},
        {"試験カメラ入力", 0, 0},
    };
    for (const auto& [name, type, flag] : table)
        EXPECT_EQ(find(name), std::make_pair(type, flag)) << name;
    // Checks every listed effect against the registry, beyond the names in the table: it must be
    // registered, must not be an output, and for a filter the bit 4 must agree with filterObject.
    for (const auto& [name, type, flag] : seen) {
        const Effect::EffectDefine* define = registry().findEffectIfAny(name);
        ASSERT_NE(define, nullptr) << name;
        EXPECT_NE(define->prototype->effectType, Effect::EffectBase::kOutput) << name;
        if (type == 1) {
            EXPECT_EQ((flag & 4) != 0, define->prototype->filterObject) << name;
        }
    }
}

// The placement and change functions with the cases that matter, as one table of sections.
TEST_F(EditSection, PlacesAndMovesObjects) {
    // The zoom decides the length an object gets when 0 is asked for: at 10000 it is 81 frames, so
    // one created at 100 ends at 180.
    scene().displayZoom = 10000;
    struct Case {
        const char* what;
        void (*run)(EDIT_SECTION*);
        const char* layout;
    };
    // Serves as the handle of the first object and as the failure flag. A callback can't report to
    // the test directly, so it sets this to nullptr when a call gives the wrong answer, and the
    // loop checks it after each case.
    static OBJECT_HANDLE kept;
    // The cases run in order on the same project, and each layout builds on the one before.
    // Inserting or moving a case changes what the later ones must expect.
    const Case cases[] = {
        {"length 0 at zoom 10000 spans 81 frames",
         [](EDIT_SECTION* edit) { kept = edit->create_object(L"試験数値入力", 0, 100, 0); }, "0:100..180 "},
        {"automatic placement moves past the covering object and stops before the next",
         [](EDIT_SECTION* edit) {
             // The second object is asked for at 150, inside 100..180. It therefore starts at 181
             // and, having no length of its own, ends at 199, just before the object at 200.
             edit->create_object(L"試験数値入力", 0, 200, 10);
             edit->create_object(L"試験数値入力", 0, 150, 0);
         },
         "0:100..180 0:181..199 0:200..209 "},
        {"an overlap is refused",
         [](EDIT_SECTION* edit) {
             // Length 10 from 205 would reach 214 and run into 200..209.
             if (edit->create_object(L"試験数値入力", 0, 205, 10) != nullptr)
                 kept = nullptr;
         },
         "0:100..180 0:181..199 0:200..209 "},
        {"moving onto itself",
         [](EDIT_SECTION* edit) {
             // The new range 90..170 overlaps the object's own old one, 100..180, which must not
             // count as a collision. The length of 81 frames stays.
             if (!edit->move_object(kept, 0, 90))
                 kept = nullptr;
         },
         "0:90..170 0:181..199 0:200..209 "},
        {"moving onto another changes nothing",
         [](EDIT_SECTION* edit) {
             // 81 frames from 150 would end at 230, across both 181..199 and 200..209.
             if (edit->move_object(kept, 0, 150))
                 kept = nullptr;
         },
         "0:90..170 0:181..199 0:200..209 "},
        {"to another layer",
         [](EDIT_SECTION* edit) { edit->move_object(edit->find_object(0, 185), 3, 0); },
         "0:90..170 0:200..209 3:0..18 "},
        {"negative layer, frames past 32 bits, no effect name",
         [](EDIT_SECTION* edit) {
             // INT32_MAX - 5 with length 10 would end beyond the largest 32-bit frame. The
             // automatic length is refused there as well, not shortened to fit.
             if (edit->create_object(L"試験数値入力", -1, 0, 10) != nullptr ||
                 edit->create_object(L"試験数値入力", 1, INT32_MAX - 5, 10) != nullptr ||
                 edit->create_object(L"試験数値入力", 1, INT32_MAX - 5, 0) != nullptr ||
                 edit->create_object(nullptr, 1, 0, 10) != nullptr || edit->find_object(-1, 0) != nullptr ||
                 edit->move_object(edit->find_object(0, 0), 0, INT32_MAX - 5))
                 kept = nullptr;
         },
         "0:90..170 0:200..209 3:0..18 "},
        {"delete", [](EDIT_SECTION* edit) { edit->delete_object(edit->find_object(3, 0)); },
         "0:90..170 0:200..209 "},
    };
    for (const Case& c : cases) {
        const std::string before = savedText();
        section(c.run);
        EXPECT_EQ(layout(), c.layout) << c.what;
        EXPECT_NE(kept, nullptr) << c.what;
        // Only a case that changed the text has a step to undo. The redo afterwards puts the
        // change back, since the next case starts from it.
        if (before != savedText()) {
            undo().undo();
            EXPECT_EQ(savedText(), before) << c.what;
            undo().redo();
        }
    }
    // One warning for the whole table: the refused creation at 205. The refused moves and invalid
    // arguments must not be logged as an overlap.
    EXPECT_EQ(countLog("WARN", "create object failed (object overlap)"), 1);
}

// Handles from an earlier section, calls outside a section, item references with occurrences, names,
// the cursor, tempo and media files.
TEST_F(EditSection, RefusesStaleHandlesAndReadsItems) {
    std::shared_ptr<Edit::Object> object = place(0, 0, 29);
    // The same effect is added twice, so that a reference with an occurrence number has something
    // to tell apart.
    Edit::EditCommand::setEffect(object, "ぼかし", nullptr, false);
    Edit::EditCommand::setEffect(object, "ぼかし", nullptr, false);
    static OBJECT_HANDLE gone;
    static std::vector<std::string> results;
    results.clear();
    section([](EDIT_SECTION* edit) {
        OBJECT_HANDLE first = edit->find_object(0, 0);
        // Occurrences count from 0, so ":1" is the second blur; the first keeps its 5.
        edit->set_object_item_value(first, L"ぼかし:1", L"範囲", "12");
        // A std::string can't be built from a null pointer, so a missing value is turned into the
        // word "null".
        auto text = [](const char* value) { return std::string(value != nullptr ? value : "null"); };
        // The last three have no match: an occurrence past the end, one that is no number, and one
        // too large for 32 bits. Each must give null and not fall back to the first effect.
        for (const wchar_t* reference : {L"ぼかし", L"ぼかし:1", L"ぼかし:2", L"ぼかし:x", L"ぼかし:99999999999"})
            results.push_back(text(edit->get_object_item_value(first, reference, L"範囲")));
        results.push_back(std::to_string(edit->count_object_effect(first, L"ぼかし")));
        edit->set_object_name(first, L"名前");
        results.push_back(System::String::wideToUtf8(edit->get_object_name(first)));
        const char* alias = edit->get_object_alias(first);
        results.push_back(alias != nullptr && std::strstr(alias, "[Object]") == alias ? "alias" : "no alias");
        // Both values are out of range and get clamped, the layer to 0 and the frame to the
        // scene's last one.
        edit->set_cursor_layer_frame(-5, 1000000000);
        // A tempo that is not a number and a beat of 0 are refused with a warning each; only the
        // third call takes effect.
        edit->set_grid_bpm(NAN, 4, 0.0f);
        edit->set_grid_bpm(90.0f, 0, 0.0f);
        edit->set_grid_bpm(90.0f, 3, 0.5f);
        // The handle is kept after its object is deleted, for the next section to try.
        gone = edit->create_object(L"試験数値入力", 1, 0, 5);
        edit->delete_object(gone);
        results.push_back(gone != nullptr && edit->find_object(1, 0) == nullptr ? "deleted" : "kept");
    });
    EXPECT_EQ(results, (std::vector<std::string>{"5", "12", "null", "null", "null", "2", "名前", "alias",
                                                 "deleted"}));
    EXPECT_EQ(scene().cursorLayer, 0);
    EXPECT_EQ(scene().cursorFrame, scene().lastFrame);
    EXPECT_EQ(scene().tempoBeatPerMinute, 90.0f);
    EXPECT_EQ(scene().tempoBeatTime, 3);
    EXPECT_EQ(countLog("WARN", "invalid tempo"), 2);
    EXPECT_FALSE(std::filesystem::exists(appData() + "/alias.tmp"));

    section([](EDIT_SECTION* edit) {
        // A stale handle is used three times in this section, yet only one warning is expected.
        // The position comes back as -1,-1,0 and the move is refused.
        const Plugin::OBJECT_LAYER_FRAME frame = edit->get_object_layer_frame(gone);
        results.assign({std::to_string(frame.layer) + "," + std::to_string(frame.start) + "," +
                        std::to_string(frame.end)});
        edit->set_object_name(gone, L"x");
        results.push_back(edit->move_object(gone, 4, 0) ? "moved" : "refused");
    });
    EXPECT_EQ(results, (std::vector<std::string>{"-1,-1,0", "refused"}));
    EXPECT_EQ(countLog("WARN", "invalid object handle"), 1);

    // The section object can be reached at any time, but its functions answer nullptr and warn
    // unless a section is open.
    EDIT_SECTION* closed = Plugin::CommonEditSection::section();
    EXPECT_EQ(closed->find_object(0, 0), nullptr);
    EXPECT_EQ(closed->create_object(L"試験数値入力", 5, 0, 10), nullptr);
    EXPECT_GE(countLog("WARN", "edit section is not open"), 2);
    EXPECT_EQ(layout(), "0:0..29 ");

    ::Test::TempFolder folder;
    static std::wstring file;
    file = System::String::utf8ToWide(folder / "clip.smp");
    std::ofstream(folder / "clip.smp") << "SMP";
    static Plugin::MEDIA_INFO media;
    std::memset(&media, 0x55, sizeof media);
    static bool read;
    // 8 bytes hold just the two track counts, so width must keep the fill pattern.
    section([](EDIT_SECTION* edit) { read = edit->get_media_info(file.c_str(), &media, 8); });
    EXPECT_TRUE(read);
    EXPECT_EQ(media.video_track_num, 1);
    EXPECT_EQ(media.audio_track_num, 1);
    EXPECT_EQ(media.width, 0x55555555);
}

} // namespace
