/*
 * Checks how failures become std::runtime_error objects and log lines, and how hardware faults
 * inside a guarded call turn into exceptions of the same shape. The factory tests compare what()
 * with the entry seen by a LogCapture, which has to be alive before the factory runs. The scope
 * tests show when such an entry is held back, logged late or forgotten. The guard tests crash on
 * purpose: in this process where guardedCall must catch the fault, and in a gtest child process
 * where the crash must stay fatal. The hook for unguarded crashes outlives the statement that sets
 * it, so the last test clears it again.
 */
#include "core/log/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using System::StructuredRecord;
namespace Exception = System::Exception;

namespace {

// `make` defers the factory call until the row's own LogCapture exists; an error built directly in
// the table would log before the capture that checks it.
struct FactoryCase {
    const char* name;
    std::function<std::runtime_error()> make;
    const char* logLine;
    const char* message;
};

TEST(Exception, FactoriesWriteLogLineAndMessage) {
    // Filled by hand, so the structured rows need no real fault. The address 0x1234 must come out
    // padded to sixteen digits. The log line writes "Address:" with a colon and the message writes
    // "Address" without one, so the two expected texts cannot share a constant.
    StructuredRecord record;
    record.address = reinterpret_cast<void*>(0x1234);
    record.code = 0xC0000005;
    std::snprintf(record.module, sizeof record.module, "%s", "libfilter.so");
    // HRESULTs built from errno carry the number in their low 16 bits: ENOENT is 2 and gives
    // 0x80070002, and 0x8007000D holds 13, which reads "Permission denied". 0x8899AABB has no such
    // form and falls back to "unknown error". The [Note] section is left out when there is nothing
    // to put in it.
    const FactoryCase cases[] = {
        {"hresult", [] { return Exception::fromHResult("CreateThing", "Media::Thing::Thing", 0x8007000D); },
         "CreateThing() failed in Media::Thing::Thing() [Permission denied] (HRESULT: 0x8007000D)",
         "CreateThing() failed.\n\n[Note]\nHRESULT: 0x8007000D\nPermission denied\n\n[Place]\nMedia::Thing::Thing()"},
        {"unknown hresult", [] { return Exception::fromHResult("glThing", "A::b", 0x8899AABB); },
         "glThing() failed in A::b() [unknown error] (HRESULT: 0x8899AABB)",
         "glThing() failed.\n\n[Note]\nHRESULT: 0x8899AABB\nunknown error\n\n[Place]\nA::b()"},
        {"errno", [] { return Exception::fromErrno("open", "System::File::open", ENOENT); },
         "open() failed in System::File::open() [No such file or directory] (HRESULT: 0x80070002)",
         "open() failed.\n\n[Note]\nHRESULT: 0x80070002\nNo such file or directory\n\n[Place]\nSystem::File::open()"},
        {"errno zero", [] { return Exception::fromErrno("x", "A::b", 0); },
         "x() failed in A::b() [Success] (HRESULT: 0x00000000)",
         "x() failed.\n\n[Note]\nHRESULT: 0x00000000\nSuccess\n\n[Place]\nA::b()"},
        {"read fault", [] { return Exception::fromErrorCode("System::File::readBlock", 30); },
         "The system cannot read from the specified device. in System::File::readBlock()",
         "The system cannot read from the specified device.\n\n[Place]\nSystem::File::readBlock()"},
        {"write fault", [] { return Exception::fromErrorCode("System::File::write", 29); },
         "The system cannot write to the specified device. in System::File::write()",
         "The system cannot write to the specified device.\n\n[Place]\nSystem::File::write()"},
        {"message", [] { return Exception::fromMessage("System::File::open", "failed to open file.", "/a b"); },
         "failed to open file. in System::File::open() [/a b]",
         "failed to open file.\n\n[Note]\n/a b\n\n[Place]\nSystem::File::open()"},
        {"message without note", [] { return Exception::fromMessage("A::b", "singleton instance not created."); },
         "singleton instance not created. in A::b()", "singleton instance not created.\n\n[Place]\nA::b()"},
        {"formatted note", [] { return Exception::fromMessageFormat("A::b", "bad key.", "%s=%d", "k", 7); },
         "bad key. in A::b() [k=7]", "bad key.\n\n[Note]\nk=7\n\n[Place]\nA::b()"},
        {"structured", [record] { return Exception::fromStructuredException("fn", "Plugin::call", record); },
         "fn() structured exception in Plugin::call() [Code: 0xC0000005 Address: 0x0000000000001234 Module: "
         "libfilter.so]",
         "fn() structured exception\n\n[Note]\nCode: 0xC0000005\nAddress 0x0000000000001234\nModule: "
         "libfilter.so\n\n[Place]\nPlugin::call()"},
        {"plugin structured",
         [record] { return Exception::fromPluginStructuredException("fn", "Plugin::call", record, "ぼかし.tvf2"); },
         "fn() structured exception in Plugin::call() [Code: 0xC0000005 Address: 0x0000000000001234 Module: "
         "libfilter.so Plugin: ぼかし.tvf2]",
         "fn() structured exception\n\n[Note]\nCode: 0xC0000005\nAddress 0x0000000000001234\nModule: "
         "libfilter.so\n\n[Place]\nPlugin::call()\n\n[Plugin]\nぼかし.tvf2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::LogCapture log;
        std::runtime_error error = c.make();
        EXPECT_STREQ(error.what(), c.message);
        // ASSERT rather than EXPECT, because the lines below index entries[0] and must not run on
        // an empty list. Exactly one entry also shows that a factory does not log twice.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].level, "ERROR");
        EXPECT_EQ(log.entries[0].place, "Exception");
        EXPECT_EQ(log.entries[0].text, c.logLine);
    }
}

// A positive code keeps its low 16 bits under 0x80070000, so 5 becomes 0x80070005 and 0x12345
// becomes 0x80072345. Zero and negative codes pass through unchanged, so a value that already has
// its top bit set is not wrapped a second time.
TEST(Exception, CodesBecomeHResults) {
    EXPECT_EQ(Exception::hresultFromCode(5), 0x80070005u);
    EXPECT_EQ(Exception::hresultFromCode(0), 0u);
    EXPECT_EQ(Exception::hresultFromCode(-5), static_cast<uint32_t>(-5));
    EXPECT_EQ(Exception::hresultFromCode(0x12345), 0x80072345u);
    // fromLastError reads errno, and the LogCapture is constructed between this line and that
    // call, so its constructor has to leave errno alone. EACCES is 13, hence the 0x8007000D looked
    // for.
    errno = EACCES;
    ::Test::LogCapture log;
    EXPECT_NE(std::string(Exception::fromLastError("mkdir", "A::b").what()).find("0x8007000D"), std::string::npos);
}

TEST(Exception, LongTextsAreCutAt1023Bytes) {
    ::Test::LogCapture log;
    std::string place(2000, 'p');
    std::string message(600, 'm');
    std::runtime_error error = Exception::fromMessage(place.c_str(), message.c_str());
    EXPECT_EQ(std::string(error.what()).size(), 1023u);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text.size(), 1023u);
    // Multi-byte characters are never split.
    std::string japanese;
    for (int i = 0; i < 400; ++i)
        japanese += "あ"; // three bytes each
    std::string text = Exception::fromMessage("A::b", japanese.c_str()).what();
    // 400 characters of three bytes make 1200 bytes. 1023 is 341 times 3, so 341 whole characters
    // remain and nothing of the place section fits.
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(text.size() - 3), "あ");
}

// Reduces the capture to its texts, in log order, and checks level and place of each entry on the
// way, so callers need to compare only the texts.
std::vector<std::string> texts(const ::Test::LogCapture& log) {
    std::vector<std::string> result;
    for (const auto& entry : log.entries) {
        EXPECT_EQ(entry.level, "ERROR");
        EXPECT_EQ(entry.place, "Exception");
        result.push_back(entry.text);
    }
    return result;
}

// Records wait for the innermost scope of their own thread, which logs or forgets them; the rest log
// as ever.
TEST(ExceptionRecordScope, HoldsThisThreadsRecordsUntilJudged) {
    using Texts = std::vector<std::string>;
    ::Test::LogCapture log;
    {
        // From here until the closing brace, records made on this thread wait in the scope instead
        // of reaching the log; the exceptions themselves are still built and returned.
        Exception::RecordScope outer;
        (void)Exception::fromMessage("A::first", "held.");
        EXPECT_TRUE(log.entries.empty());
        {
            // The inner scope now takes this thread's records in place of the outer one, so its
            // drop() cannot touch "held.", which stays with the outer scope.
            Exception::RecordScope inner;
            (void)Exception::fromMessage("A::inner", "dropped.");
            // Another thread is outside every scope.
            std::thread([] { (void)Exception::fromErrno("open", "B::other", ENOENT); }).join();
            // drop() empties the scope but does not end it: the next record is held again and gets
            // logged when the scope is destroyed.
            inner.drop();
            (void)Exception::fromMessage("A::inner", "left at the end.");
        }
        // What the inner scope still held went straight to the log and not to the outer scope, so
        // it appears although the older "held." is still waiting.
        EXPECT_EQ(texts(log),
                  (Texts{"open() failed in B::other() [No such file or directory] (HRESULT: 0x80070002)",
                         "left at the end. in A::inner()"}));
        (void)Exception::fromMessage("A::second", "held too.", "note");
        // release() logs what is held so far, oldest first, and the scope goes on holding.
        // "forgotten." therefore waits again until drop() discards it.
        outer.release();
        (void)Exception::fromMessage("A::third", "forgotten.");
        outer.drop();
        // With nothing held, a release adds no entry; the list below would show a repeated record.
        outer.release();
    }
    (void)Exception::fromMessage("A::after", "straight out.");
    EXPECT_EQ(texts(log),
              (Texts{"open() failed in B::other() [No such file or directory] (HRESULT: 0x80070002)",
                     "left at the end. in A::inner()", "held. in A::first()",
                     "held too. in A::second() [note]", "straight out. in A::after()"}));
}

// A scope whose step makes failures in a loop holds a bounded amount; the rest is logged at once, whole.
TEST(ExceptionRecordScope, HoldsABoundedAmount) {
    ::Test::LogCapture log;
    // With " in A::b()" a log line has 1010 bytes, which stays under the 1023 limit, so entries
    // can be compared whole.
    const std::string message(1000, 'm');
    constexpr int kRecords = 100;
    {
        Exception::RecordScope scope;
        for (int i = 0; i < kRecords; ++i)
            (void)Exception::fromMessage("A::b", message.c_str());
        // With the scope still open, some records have overflowed into the log and some are still
        // held. The exact bound is left open; it only has to lie below what 100 such records need.
        EXPECT_GT(log.entries.size(), 0u);
        EXPECT_LT(log.entries.size(), static_cast<std::size_t>(kRecords));
    }
    // Closing the scope logs the rest, so the total shows that no record was lost or written
    // twice.
    ASSERT_EQ(log.entries.size(), static_cast<std::size_t>(kRecords));
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.text, message + " in A::b()");
}

// ---- crash guard --------------------------------------------------------------------------------

// Both fault on purpose. The undefined-behaviour sanitizer would stop the test before the signal that
// the guard is there to catch.
__attribute__((no_sanitize("undefined"))) int readThrough(volatile int* pointer) {
    // The volatile access has to be carried out; a plain read whose result goes unused could be
    // optimised away and would never fault.
    return *pointer;
}

__attribute__((no_sanitize("undefined"))) int divide(int a, int b) {
    // The volatile copies keep the compiler from working out the division beforehand, so it
    // happens at run time, where a processor such as x86 traps on a zero divisor.
    volatile int numerator = a;
    volatile int denominator = b;
    return numerator / denominator;
}

// `code` is the value the report must show for the crash. The int result gives all rows one
// callable type and is never produced, since each row faults first.
struct CrashCase {
    const char* name;
    std::function<int()> crash;
    uint32_t code;
};

TEST(ExceptionGuard, CrashesBecomeStructuredExceptions) {
    const CrashCase cases[] = {
        {"null read", [] { return readThrough(nullptr); }, 0xC0000005},
        {"integer divide by zero", [] { return divide(1, 0); }, 0xC0000094},
        {"illegal instruction",
         [] {
             __builtin_trap();
             return 0;
         },
         0xC000001D},
        {"raised bus error",
         [] {
             // A raised signal has no faulting instruction behind it. The guard must still catch
             // it, and it reports the same code as the null read.
             raise(SIGBUS);
             return 0;
         },
         0xC0000005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::LogCapture log;
        try {
            // FAIL() below returns from the whole test, so if one row comes back without an
            // exception the later rows do not run.
            Exception::guardedCall("func_proc", "Plugin::FilterPlugin::proc", c.crash, "blur.tvf2");
            FAIL() << "no exception";
        } catch (const std::exception& error) {
            std::string text = error.what();
            char code[32];
            std::snprintf(code, sizeof code, "Code: 0x%08X", c.code);
            EXPECT_NE(text.find(code), std::string::npos) << text;
            EXPECT_NE(text.find("func_proc() structured exception"), std::string::npos) << text;
            // The [Plugin] section comes from the optional last argument of guardedCall and
            // follows the place.
            EXPECT_NE(text.find("[Place]\nPlugin::FilterPlugin::proc()\n\n[Plugin]\nblur.tvf2"), std::string::npos);
        }
    }
    // The guard stays usable after crashes.
    EXPECT_EQ(Exception::guardedCall("f", "A::b", [] { return 42; }), 42);
}

TEST(ExceptionGuard, ModuleIsNamedOrUnknown) {
    ::Test::LogCapture log;
    try {
        // Jumps to an address no module holds.
        auto* nowhere = reinterpret_cast<void (*)()>(0x10);
        // The module is looked up from the address of the faulting instruction, here 0x10 itself,
        // and not from the address of the data that was touched.
        Exception::guardedCall("call", "A::b", [nowhere] { nowhere(); });
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Module: unknown"), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("[Plugin]"), std::string::npos);
    }
    try {
        Exception::guardedCall("call", "A::b", [] { readThrough(nullptr); });
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        // The faulting instruction lies in this test program.
        EXPECT_NE(std::string(error.what()).find("Module: core_tests"), std::string::npos) << error.what();
    }
}

TEST(ExceptionGuard, NestedGuardsAndCppExceptions) {
    ::Test::LogCapture log;
    // A crash in an inner guarded call is caught by the inner guard only.
    int outer = Exception::guardedCall("outer", "A::outer", [] {
        // The inner guard's exception is an ordinary C++ one by now. It is caught inside the outer
        // guarded body, so the outer call finishes normally and returns 7.
        try {
            Exception::guardedCall("inner", "A::inner", [] { return readThrough(nullptr); });
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("inner()"), std::string::npos);
        }
        return 7;
    });
    EXPECT_EQ(outer, 7);
    // C++ exceptions pass through unchanged and leave the guard in order.
    EXPECT_THROW(Exception::guardedCall("f", "A::b", [] { throw std::logic_error("plain"); }), std::logic_error);
    // Runs after a foreign exception has unwound through a guard. If that had left the guard's
    // state behind, this crash would jump to a call that no longer exists.
    EXPECT_THROW(Exception::guardedCall("f", "A::b", [] { readThrough(nullptr); }), std::runtime_error);
}

TEST(ExceptionGuardDeathTest, CrashOutsideGuardStillKills) {
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, so the guard is installed there as well before the crash.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Installing the guard must not swallow crashes elsewhere.
    Exception::guardedCall("f", "A::b", [] {});
    EXPECT_DEATH(readThrough(nullptr), "");
}

// The program's crash recovery: the hook runs once on the faulting thread, then the crash takes its
// course, also when it was a sent signal or the hook itself faults.
void writeHookMark(int signal) {
    // Runs inside a signal handler, so it uses only a local array and write(), no stdio or
    // allocation. Positions 5 and 6 take the digits: signal 11 gives "hook 11" and signal 6 gives
    // "hook 06".
    char text[] = "hook 00\n";
    text[5] = static_cast<char>('0' + signal / 10);
    text[6] = static_cast<char>('0' + signal % 10);
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
}

void faultingHook(int signal) {
    // The mark is written before the fault, so a hook entered a second time would show up as a
    // second mark.
    writeHookMark(signal);
    readThrough(nullptr);
}

void abortingHook(int signal) {
    writeHookMark(signal);
    std::abort();
}

// Killed by the signal; under the address sanitizer its own report ends the process instead.
bool crashed(int status) {
    // Exit status 0 is the one normal ending refused here, which is why the statements below call
    // _Exit(0) when a crash was survived.
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(ExceptionGuardDeathTest, UnguardedCrashRunsTheHookOnceThenEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Exception::installCrashGuard();
    EXPECT_EXIT(
        {
            Exception::setUnguardedCrashHook(&writeHookMark);
            readThrough(nullptr);
        },
        crashed, "hook 11\n");
    // A faulting instruction runs again when its handler returns, but a raised signal does not
    // come back by itself. The handler has to end the process, or the thread would be joined and
    // _Exit(0) reached.
    EXPECT_EXIT(
        {
            Exception::setUnguardedCrashHook(&writeHookMark);
            std::thread([] { std::raise(SIGSEGV); }).join();
            std::_Exit(0); // a sent signal must not be survived
        },
        crashed, "hook 11\n");
#if defined(__SANITIZE_ADDRESS__)
    constexpr const char* once = "hook 11\n"; // the sanitizer's report follows
#else
    // The anchors turn the match into a count: a second mark, or any other output, breaks it.
    constexpr const char* once = "^hook 11\n$";
#endif
    EXPECT_EXIT(
        {
            Exception::setUnguardedCrashHook(&faultingHook);
            readThrough(nullptr);
        },
        crashed, once);
    // abort() is a crash of its own: the hook runs once, then the default action ends the process by
    // SIGABRT, also from inside a guarded call, which never catches it.
    const struct {
        const char* name;
        void (*hook)(int);
        void (*crash)();
        // A pattern for the whole error output. Rows with both anchors allow exactly one mark and
        // nothing else.
        const char* output;
    } aborts[] = {
        {"abort", &writeHookMark, [] { std::abort(); }, "^hook 06\n$"},
        {"abort in a guarded call", &writeHookMark,
         [] { Exception::guardedCall("f", "A::b", [] { std::abort(); }); }, "^hook 06\n$"},
        {"hook that aborts", &abortingHook, [] { std::abort(); }, "^hook 06\n$"},
        // After the runtime's own note on the exception.
        {"exception leaving a thread", &writeHookMark,
         [] { std::thread([] { throw std::runtime_error("lost"); }).join(); }, "hook 06\n$"},
    };
    for (const auto& c : aborts) {
        SCOPED_TRACE(c.name);
        // KilledBySignal asks for SIGABRT itself, where crashed() would also accept another signal
        // or a failing exit status.
        EXPECT_EXIT(
            {
                Exception::setUnguardedCrashHook(c.hook);
                c.crash();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGABRT), c.output);
    }
    // A guarded call inside the program is not an unguarded crash.
    Exception::setUnguardedCrashHook(&writeHookMark);
    EXPECT_THROW(Exception::guardedCall("f", "A::b", [] { readThrough(nullptr); }), std::runtime_error);
    // The hook was set in the test process itself this time and would stay in force for the tests
    // that follow.
    Exception::setUnguardedCrashHook(nullptr);
}

} // namespace
