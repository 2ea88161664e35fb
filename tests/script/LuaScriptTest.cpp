// The Lua runtime with both real libraries: languages and number fields, pooled and restricted states,
// nesting, the time and memory bounds, item values as data, the error log and the script functions.

#include "script/LuaInstance.h"
#include "script/LuaScriptService.h"

#include "core/text/String.h"
#include "edit/model/Object.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "script/ScriptLimits.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "window/control/SliderInputControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Builds a script filter the way the program gets one: the script text is set on a prototype, and
// the object handed back is an instance made from it. The folder comes back through
// obj.getinfo('script_path') with a slash added, "/scripts" as "/scripts/".
std::shared_ptr<Effect::ScriptFilter> makeScript(const std::string& text,
                                                 const std::string& folder = "/scripts") {
    auto prototype = std::make_shared<Effect::ScriptFilter>("試験");
    prototype->createResource();
    prototype->setScript({"試験", text}, folder, nullptr, nullptr);
    return std::static_pointer_cast<Effect::ScriptFilter>(prototype->newInstance());
}

// Fixture for the tests that must hold for both libraries; the parameter is the language name
// handed to the service.
class LuaScriptTest : public ::testing::TestWithParam<const char*> {
protected:
    // The limits are set through a free function and outlive the fixture, so a test that lowers
    // them would pass them on to the next one. Empty braces put the default values back.
    ~LuaScriptTest() override { Plugin::setScriptLimits({}); }

    std::shared_ptr<Plugin::ScriptPlugin> language() { return service.findScriptPlugin(GetParam()); }

    // Runs the effect's own script text and gives what it printed.
    std::string run(Effect::ScriptEffect& effect, const std::string& text) {
        // The instance lives until this function returns. That matters for the nesting bound,
        // since an instance still held counts as a run in progress.
        auto instance = language()->createEffectInstance(effect, target);
        instance->executeEffect(text);
        return instance->getMessage();
    }
    // Makes a new effect for the call, so a global that survives from one call to the next comes
    // from the pooled Lua state and not from the effect.
    std::string run(const std::string& text) { return run(*makeScript(""), text); }

    // One service for the whole test: its language objects hold the pooled states, which is what
    // lets successive runs share globals.
    Plugin::LuaScriptService service;
    Render::RenderVideoTarget target;
};

INSTANTIATE_TEST_SUITE_P(Libraries, LuaScriptTest, ::testing::Values("lua", "luaJIT"));

TEST(LuaScriptService, FindsLanguagesAndEvaluatesNumbers) {
    Plugin::LuaScriptService service;
    // A null name selects the default language, while a name that is given must match exactly,
    // including case.
    EXPECT_EQ(service.findScriptPlugin(nullptr)->getName(), "luaJIT");
    EXPECT_EQ(service.findScriptPlugin("lua")->getName(), "lua");
    EXPECT_THROW(service.findScriptPlugin("LuaJIT"), std::runtime_error);
    EXPECT_EQ(service.executeCalc("1+2*3"), 7);
    // A result that is not a number counts as 0; a failure to compile or run throws instead.
    EXPECT_EQ(service.executeCalc("'x'"), 0);
    // The expression state has no libraries and compiles text only.
    for (const char* bad : {"(1", "math.pi", "os.exit()", "string.dump(print)"})
        EXPECT_THROW(service.executeCalc(bad), std::runtime_error) << bad;
}

TEST(LuaScriptService, NumberFieldsTakeTypedExpressions) {
    Plugin::LuaScriptService service;
    // The function is installed globally and captures the local service by reference, so it has to
    // be removed before this test returns.
    Control::setCalcFunction(
        [&](const std::wstring& text) { return service.executeCalc(System::String::wideToUtf8(text)); });
    // A field of two decimals from -100 to 100, as a track bar's.
    const Control::SliderTextRange range{100, -10000, 10000, 0, true};
    // Positions are the value times 100, held within the range. "2^3-0.5" is 7.5 and gives 750;
    // "1e3*5" is 5000, which would be 500000 and stops at 10000. An empty position means the text
    // is rejected, as for a syntax error, an unknown name, infinity or not-a-number.
    struct Case {
        const wchar_t* text;
        std::optional<int32_t> position;
    } cases[] = {
        {L"1+2*3", 700}, {L"2^3-0.5", 750}, {L"-(4)/8", -50}, {L"1e3*5", 10000},  {L"2.25", 225},
        {L"(1", {}},     {L"math.pi", {}},  {L"1/0", {}},     {L"os.exit()", {}}, {L"0/0", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control::positionFromText(c.text, 0, range), c.position)
            << System::String::wideToUtf8(c.text);
    // Without expressions the field reads the leading number only.
    EXPECT_EQ(Control::positionFromText(L"1+2", 0, {100, -10000, 10000, 0, false}), 100);
    Control::setCalcFunction(nullptr);
}

TEST(LuaScriptService, AMissingLibraryFailsEachRunNotStartUp) {
    // Constructing the language with a library that cannot be found must succeed; the failure
    // belongs to the first use.
    Plugin::LuaBase missing("missing", "missing", "libtavrin2-no-such-lua.so");
    // The second attempt shows that a failed load is not taken for a finished one.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(missing.executeScript("return 1"), std::runtime_error);
    auto effect = makeScript("");
    Render::RenderVideoTarget target;
    EXPECT_THROW(missing.createEffectInstance(*effect, target), std::runtime_error);
}

TEST_P(LuaScriptTest, GeneralFunctions) {
    // The colour and bit cases depend on clamping and sign. RGB(300, -5, 128) clamps to 255, 0,
    // 128, so 255 * 65536 + 128 = 16711808. OR gives an unsigned result, 4294967295 for -1, while
    // SHIFT(1, 31) is signed and SHIFT(-8, -1) keeps the sign. AND(6, 3) is 2 and XOR(6, 3) is 5,
    // printed together as "25".
    struct Case {
        const char* script;
        // Everything the run passed to mes, joined without separators, so two calls with 'a' and
        // 'b' give "ab".
        const char* printed;
    } cases[] = {
        {"mes(OR(-1, 0))", "4294967295"},
        {"mes(AND(6, 3) .. XOR(6, 3))", "25"},
        {"mes(SHIFT(1, 31))", "-2147483648"},
        {"mes(SHIFT(-8, -1))", "-4"},
        {"mes(RGB(300, -5, 128))", "16711808"},
        {"mes(table.concat({RGB(16711808)}, ','))", "255,0,128"},
        {"mes(HSV(0, 100, 100))", "16711680"},
        {"mes(select('#', rotation(1, 2, 3, 4, 5, 6, 7, 8, 9)))", "0"},
        {"mes(select('#', rotation(1, 0, 0, 1, -1, 0, 0, -1, 2, 90)))", "8"},
        {"mes(obj.interpolation(0.5, 0, 0, 10, 10))", "5"},
        {"mes(obj.interpolation(0.3, 0, 4, 4, 9))", "4"},
        {"mes(rand(5, 5))", "5"},
        {"mes(tostring(rand(1, 6) == rand(1, 6) and rand(6, 1) == rand(1, 6)))", "true"},
        {"local ok = true for s = 1, 200 do local v = rand1(s) ok = ok and v >= 0 and v < 1 end "
         "mes(tostring(ok))",
         "true"},
        {"mes(tostring(rand(0, 1e6, -5) == rand(0, 1e6, -5, nil)))", "true"},
        {"mes(tostring(rand(0, 1e6, 7) ~= rand(0, 1e6, 8) or rand(0, 1e6, 9) ~= rand(0, 1e6, 10)))", "true"},
        {"mes(obj.getinfo('image_max') .. select(2, obj.getinfo('image_max')))", "1638416384"},
        {"mes(select('#', obj.getinfo('bpm')))", "3"},
        {"mes(tostring(obj.getinfo('filter')))", "false"},
        {"mes(obj.getinfo('script_path'))", "/scripts/"},
        {"mes(type(obj.getinfo('clock')))", "number"},
        {"mes(select(2, pcall(obj.getinfo, 'x')))", "invalid get info name"},
        {"mes(select(2, pcall(obj.filter)))", "unsupported"},
        {"mes(select(2, pcall(obj.data, 'none')))", "invalid data name"},
        {"obj.mes('a') mes('b')", "ab"},
    };
    // The cases share the pooled state but not the effect. The random cases compare calls within
    // one script, so they rest on equal arguments giving equal numbers and not on particular
    // values.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.printed) << c.script;
}

TEST_P(LuaScriptTest, ItemValuesArriveAsData) {
    ::Test::TempFolder folder;
    // A file that would appear if the hostile value below were run as code with the os or io
    // library at hand.
    const std::string marker = folder.path() + "/marker";
    // Each header line declares an item with its default value. The names after @ become globals,
    // while track0 and check0 are read through obj. The values cover quotes, backslashes, nested
    // tables and an arithmetic expression, which are the places where building Lua source from
    // text would go wrong.
    auto effect = makeScript("--track0:速さ,0,100,25\n"
                             "--check0:反転,1\n"
                             "--check@count:数,2\n"
                             "--color@shade:影,nil\n"
                             "--color:0x102030\n"
                             "--value@quoted:値,\"a\"\"b\"\n"
                             "--value@t:表,{1,'x',{true}}\n"
                             "--value@e:式,1+2\n"
                             "--value@evil:悪,os.execute('touch " +
                             marker + "') or io.open('" + marker +
                             "', 'w')\n"
                             "--text@msg:本文,一\"行\\n二\\\\行\n"
                             "--select@mode:モード=5,A=1,B=2\n"
                             "--dialog:サイズ,local size=10;反転/chk,rev=1;\n");
    ::Test::LogCapture log;
    // In order: 25, true, then 1 for the named check, whose default of 2 becomes the number 1. The
    // colour 0x102030 is 16 * 65536 + 32 * 256 + 48 = 1056816. Doubled quotes stay doubled, 1+2
    // arrives as 3, and in the text \n becomes a line break while two backslashes stay two. The
    // select default 5 matches neither option and arrives as 1; size 10 and rev 1 end the line.
    EXPECT_EQ(run(*effect,
                  "mes(obj.track0 .. tostring(obj.check0) .. count .. tostring(shade) .. color .. "
                  "quoted .. t[1] .. t[2] .. tostring(t[3][1]) .. e .. tostring(evil) .. msg .. mode .. "
                  "size .. rev)"),
              "25true1nil1056816a\"\"b1xtrue3nil一\"行\n二\\\\行110"
              "1");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The rejected value reaches the script as nil and the run goes on, so the log is where the
    // rejection shows. The whole log is searched because the entry's position is not part of the
    // rule.
    bool logged = false;
    for (const auto& entry : log.entries)
        logged = logged || entry.text == "invalid script value. name=evil";
    EXPECT_TRUE(logged);
}

TEST_P(LuaScriptTest, ErrorsAreLoggedWithTheirLines) {
    auto effect = makeScript("--check@on:有効,true\n");
    struct Case {
        std::string script;
        std::string logged;
    } cases[] = {
        {"error('one')\nx = 2\ny = 3\nz = 4", "one\r\n> error('one')\r\n> x = 2\r\n> y = 3"},
        {"a=1\na=2\na=3\na=4\na=5\na=6\na=7\na=8\nb=9\nerror('ten')\nc=11\nd=12",
         "ten\r\n> b=9\r\n> error('ten')\r\n> c=11"},
        {"error({})", "(error object is not a string)"},
    };
    // The capture is made anew for each case, so an entry left by the case before cannot satisfy
    // the check.
    for (const Case& c : cases) {
        ::Test::LogCapture log;
        EXPECT_THROW(run(*effect, c.script), std::runtime_error);
        // This has to stop the test, since back() on an empty list is undefined.
        ASSERT_FALSE(log.entries.empty()) << c.script;
        EXPECT_EQ(log.entries.back().place, "試験");
        EXPECT_EQ(log.entries.back().text, c.logged);
    }
    // A syntax error takes the same path.
    EXPECT_THROW(run(*effect, "x = = 1"), std::runtime_error);
}

TEST_P(LuaScriptTest, PoolEntriesKeepGlobalsAndRestrictedStatesReachNothing) {
    // The two runs use different effects, so the value can only travel through the state they take
    // from the pool.
    run("kept = 42");
    EXPECT_EQ(run("mes(kept)"), "42");
    // A script that replaces obj breaks nothing for the next run.
    EXPECT_THROW(run("obj = 1"), std::runtime_error);
    EXPECT_EQ(run("mes(type(obj.rand))"), "function");

    // A script control gets a restricted state, unlike the filter used so far.
    auto control = std::make_shared<Effect::ScriptEdit>();
    control->createResource();
    // The first probe is the global set above: it must be out of reach too, which shows the
    // restricted state is not the pooled one. The others are ways to files, processes, native code
    // or the library's internals.
    const char* probes[] = {"kept",   "io",       "os",  "package", "debug",
                            "dofile", "loadfile", "jit", "ffi",     "require"};
    for (const char* probe : probes)
        EXPECT_EQ(run(*control, std::string("mes(type(") + probe + "))"), "nil") << probe;
    // string.dump itself still works here; what is refused is loading its bytecode, and loadstring
    // reports that with nil. Source text still compiles, as the next check shows.
    EXPECT_EQ(run(*control, "mes(tostring(loadstring(string.dump(function() end))))"), "nil");
    EXPECT_EQ(run(*control, "mes(loadstring('return 5')())"), "5");
    // load is a second way to the same compiler and must refuse bytecode as well. It accepts a
    // string in both languages, where plain Lua 5.1 expects a reader function.
    EXPECT_EQ(run(*control, "mes(tostring(load(string.dump(function() end))))"), "nil");
}

// A script control runs in a fresh restricted state each frame; what holds that state is reused, so
// frames after the first take nothing from the program's heap (the Lua state keeps its own).
TEST_P(LuaScriptTest, RestrictedRunsAfterTheFirstAllocateNothing) {
    auto control = std::make_shared<Effect::ScriptEdit>();
    control->createResource();
    // The instance is a temporary that ends with the statement, so what it holds is free for reuse
    // before the next call.
    const auto once = [&] {
        language()->createEffectInstance(*control, target)->executeEffect("local x = 1");
    };
    // Warm-up runs stay outside the count, so that whatever is set up once already exists when
    // counting starts.
    once();
    once();
    const uint64_t before = ::Test::allocationCount();
    for (int i = 0; i < 5; ++i)
        once();
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
    // The run still sees a fresh state.
    EXPECT_EQ(run(*control, "kept = 1"), "");
    // Nil here means the global from the run before is gone, so reusing the holder does not reuse
    // the Lua state.
    EXPECT_EQ(run(*control, "mes(type(kept))"), "nil");
}

TEST_P(LuaScriptTest, AFifthNestedRunFailsAndTheOuterOnesGoOn) {
    auto effect = makeScript("");
    auto control = std::make_shared<Effect::ScriptEdit>();
    control->createResource();
    // Instances kept in this list stand for nested runs, because a run lasts as long as its
    // instance.
    std::vector<std::unique_ptr<Plugin::ScriptPluginInstance>> runs;
    // Three effects and one script control fill the four levels, which shows that ordinary and
    // restricted runs count against the same bound.
    for (int depth = 0; depth < 4; ++depth)
        runs.push_back(language()->createEffectInstance(
            depth == 2 ? static_cast<Effect::EffectBase&>(*control) : *effect, target));
    EXPECT_THROW(language()->createEffectInstance(*effect, target), std::runtime_error);
    EXPECT_THROW(language()->createEffectInstance(*control, target), std::runtime_error);
    // The oldest instance runs first, although newer ones have been created since and two
    // creations have failed; its state must not have been disturbed by either.
    for (auto& instance : runs)
        instance->executeEffect("mes('ok')");
    // Nested runs end innermost first. Clearing the vector would leave the order of destruction
    // open, so they are removed one by one from the back.
    while (!runs.empty())
        runs.pop_back();
    EXPECT_EQ(run("mes('after')"), "after");
}

TEST_P(LuaScriptTest, RunawayScriptsEndAtTheirBounds) {
    struct Case {
        const char* script;
        // The run's time limit, also used below as the bound on the measured time. The memory
        // cases get 20 seconds so that they meet the memory bound first.
        std::chrono::milliseconds time;
        const char* error;
    } cases[] = {
        {"while true do end", 1000ms, "script time limit exceeded"},
        // A caught time-out fires again: the run still ends.
        {"while true do pcall(function() while true do end end) end", 1000ms, "script time limit exceeded"},
        {"local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end", 20000ms, "not enough memory"},
        {"local t = {} while true do t[#t + 1] = ('x'):rep(#t + 1) end", 20000ms, "not enough memory"},
    };
    for (const Case& c : cases) {
        // The last value is the memory bound, 16 MiB here, small enough for the filling loops to
        // reach it quickly.
        Plugin::setScriptLimits({c.time, 1000ms, std::size_t(16) << 20});
        const auto start = std::chrono::steady_clock::now();
        try {
            run(c.script);
            // Reached only if the script came back without an error, which none of these may do.
            ADD_FAILURE() << c.script;
        } catch (const std::runtime_error& error) {
            // A substring search, because the message may carry more than the reason.
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        // One second of slack for noticing the limit and unwinding: a run limited to 1000 ms must
        // be over within 2 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.time + 1s) << c.script;
        // The next run goes on, in a fresh state.
        EXPECT_EQ(run("mes('next')"), "next");
    }
}

// A run stopped by a limit leaves nothing of what it piled up: a local's garbage is collected and the
// state with its globals goes on; a state whose globals hold it is closed and made anew.
TEST_P(LuaScriptTest, ARunStoppedByALimitGivesItsMemoryBack) {
    // The language returns a temporary shared pointer; the reference stays valid because the
    // service keeps the language object alive.
    auto& plugin = static_cast<Plugin::LuaBase&>(*language());
    // Fills a table t with 200000 different strings. The text before it decides whether t is a
    // local, which becomes garbage when the run stops, or a global, which the state keeps
    // reachable.
    const std::string fill = "for i = 1, 200000 do t[i] = i .. 'x' end ";
    struct Case {
        std::string script;
        std::chrono::milliseconds time;
        const char* error;
        // Whether the state, and with it the globals of earlier runs, survives the stop.
        bool keepsState;
    } cases[] = {
        {"local t = {} " + fill + "while true do end", 1500ms, "script time limit exceeded", true},
        {"local t = {} " + fill + "while true do t[#t + 1] = {} end", 20000ms, "not enough memory", true},
        {"t = {} " + fill + "while true do end", 1500ms, "script time limit exceeded", false},
        {"t = {} " + fill + "while true do t[#t + 1] = {} end", 20000ms, "not enough memory", false},
        // A caught refusal still counts.
        {"t = {} " + fill + "pcall(function() while true do t[#t + 1] = {} end end)", 20000ms, "", false},
    };
    // The first run creates the pooled state, so its own size is part of the starting figure and
    // not counted as a leak.
    run("mes('warm')");
    const std::size_t start = plugin.memoryInUse();
    for (const Case& c : cases) {
        Plugin::setScriptLimits({c.time, 500ms, std::size_t(32) << 20});
        // Set again for every case, since the case before may have closed the state that held it.
        run("kept = 1");
        try {
            run(c.script);
            // A normal return is right only for the case with no expected error, where the script
            // catches the refusal itself.
            EXPECT_STREQ(c.error, "") << c.script;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        // 200000 short strings are several megabytes.
        EXPECT_LT(plugin.memoryInUse(), start + (std::size_t(1) << 20)) << c.script;
        // A kept state prints "nil1": t was a local and kept is still 1. A new state knows neither
        // name and prints "nilnil".
        EXPECT_EQ(run("mes(type(t)) mes(tostring(kept))"), c.keepsState ? "nil1" : "nilnil") << c.script;
    }
    // The counterpart: the same global fill without a stop stays in memory. It also shows that
    // memoryInUse sees the fill, without which the upper bounds above would prove nothing.
    run("t = {} " + fill);
    EXPECT_GT(plugin.memoryInUse(), start + (std::size_t(4) << 20));
    EXPECT_EQ(run("mes(#t)"), "200000");

    // A number-field expression: the same for its own state.
    EXPECT_EQ(plugin.executeScript("return 2 + 3"), 5);
    const std::size_t before = plugin.memoryInUse();
    // The table is local to a function called on the spot, so nothing reaches it once the run has
    // been stopped.
    EXPECT_THROW(plugin.executeScript("return (function() local t = {} for i = 1, 200000 do t[i] = {} end "
                                      "while true do end end)()"),
                 std::runtime_error);
    EXPECT_LT(plugin.memoryInUse(), before + (std::size_t(1) << 20));
    EXPECT_EQ(plugin.executeScript("return 2 + 3"), 5);
}

TEST(LuaScriptService, NumberFieldsEvaluateWhileARenderScriptRuns) {
    Plugin::LuaScriptService service;
    // Three seconds give the main thread time to evaluate its expression while the loop is still
    // running.
    Plugin::setScriptLimits({3000ms, 1000ms, std::size_t(64) << 20});
    auto effect = makeScript("");
    // Written by the render thread and read by the main one, hence atomic. It turns false only
    // once the runaway has ended.
    std::atomic<bool> rendering{true};
    std::thread render([&] {
        Render::RenderVideoTarget target;
        // The time limit ends the script with an exception, and one that left the thread's
        // function would terminate the program.
        try {
            service.findScriptPlugin(nullptr)
                ->createEffectInstance(*effect, target)
                ->executeEffect("while true do end");
        } catch (const std::exception&) {
        }
        rendering = false;
    });
    // The runaway is under way, holding its state; the expression does not wait for its time limit.
    while (Plugin::getWatchedStateCount() == 0)
        std::this_thread::yield();
    EXPECT_EQ(service.executeCalc("2^10"), 1024);
    // Still true means the expression finished before the script's limit did, so it did not queue
    // behind the running state.
    EXPECT_TRUE(rendering);
    // The thread uses the service and the effect by reference, so it must end before they are
    // destroyed.
    render.join();
    // This test has no fixture to put the limits back.
    Plugin::setScriptLimits({});
}

TEST(LuaScriptService, AFaultInsideLuaFailsOnlyItsRun) {
    Plugin::LuaScriptService service;
    auto effect = makeScript("");
    Render::RenderVideoTarget target;
    auto runScript = [&](const char* text) {
        auto instance = service.findScriptPlugin("luaJIT")->createEffectInstance(*effect, target);
        instance->executeEffect(text);
        return instance->getMessage();
    };
    // Writes through a null pointer from inside LuaJIT. The memory fault has to surface as an
    // exception of this run and not end the process.
    EXPECT_THROW(runScript("local ffi = require('ffi') ffi.cast('int*', 0)[0] = 1"), std::runtime_error);
    EXPECT_EQ(runScript("mes('alive')"), "alive");
    // The broken state is kept, never closed: no leak, no use of its heap.
    EXPECT_EQ(static_cast<Plugin::LuaBase&>(*service.findScriptPlugin("luaJIT")).droppedCount(), 1u);
}

TEST_P(LuaScriptTest, MovementScripts) {
    auto movement = std::make_unique<Effect::ScriptMovement>("揺れ");
    movement->setScript({"揺れ", ""}, "/scripts");
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 2, -100, 100, 1);
    // Three points, at indexes 0 to 2. Indexes outside are held to the ends: 10 reads the last
    // value, 7, and -3 the first, 3.
    item.keyValues = {3, 5, 7};
    Render::RenderVideoTarget context;
    const Render::SectionTime time;
    struct Case {
        // The script's return value is the result; an empty script gives 0. In the list form the
        // third argument sets how many values come back: 0 gives none, 2 gives two.
        const char* script;
        double value;
    } cases[] = {
        {"return obj.getpoint(0)", 3},
        {"return obj.getpoint(10)", 7},
        {"return obj.getpoint(-3)", 3},
        {"return obj.getpoint('num')", 3},
        {"return select('#', obj.getpoint(0, 0, 0))", 0},
        {"local a, b = obj.getpoint(1, 0, 2) return a + b", 10},
        {"return obj.getpoint('framerate')", 0},
        {"local ok, e = pcall(obj.getpoint, 'x') return e == 'invalid get point target' and 1 or 0", 1},
        {"", 0},
    };
    for (const Case& c : cases) {
        auto instance = language()->createMovementInstance(*movement, item, time, context);
        EXPECT_EQ(instance->executeMovement(c.script), c.value) << c.script;
    }
    // Effect-only functions end a movement run.
    auto instance = language()->createMovementInstance(*movement, item, time, context);
    // obj.data belongs to effect runs, so calling it here fails the whole run.
    EXPECT_THROW(instance->executeMovement("obj.data('x')"), std::runtime_error);

    // "link": the place in the linked group and its size; an item on its own is 0 of 1.
    Effect::EffectItemNumber first(owner, "Y", 2, -100, 100, 1);
    // The item is second of two. Linked, it is at place 1 of 2, which the script below turns into
    // 1 * 10 + 2 = 12; unlinked, it is 0 of 1 and gives 1.
    Effect::EffectItemNumberGroup group(owner, "G", {&first, &item}, false);
    item.group = &group;
    const char* link = "local place, size = obj.getpoint('link') return place * 10 + size";
    for (const auto& [linked, value] : {std::pair{false, 1.0}, std::pair{true, 12.0}}) {
        group.linked = linked;
        auto run = language()->createMovementInstance(*movement, item, time, context);
        EXPECT_EQ(run->executeMovement(link), value) << linked;
    }
    // The group is declared after the item and destroyed before it, so the pointer is cleared
    // while the group still exists.
    item.group = nullptr;
}

} // namespace
