/*
 * Tests the application layer both from inside and from outside. The first tests call it in this
 * process: the exception caption, the priority of a worker thread, and what a spawned child
 * inherits. The others run the real editor on a throwaway data folder under /tmp, wait for its Log
 * folder and end it with a signal, or let it end by itself when a service is made to fail. Once
 * the process has been waited for, they read what it left behind (state file, log, stderr) and
 * only then delete the folder.
 */
#include "core/app/Application.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include "EditorProcess.h"
#include "LogCapture.h"
#include "RunProgram.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(Application, ExceptionCaption) {
    EXPECT_EQ(System::Application::exceptionCaption(),
              std::string("Tavrin Fendra2 [") + System::Application::version() + "] : Application Exception");
}

TEST(Application, ThreadPriorityFromConfig) {
    ::Test::LogCapture log;
    // The nice value a new thread ends with after reading "WorkerThreadPriority".
    auto niceOfWorker = [] {
        // The thread writes this plain int and join() ends it before the value is read, so no lock
        // is needed.
        int nice = 0;
        // On Linux a nice value belongs to a thread, and lowering it again needs privileges. A new
        // thread for each reading keeps the test's own thread as it was, so every case starts from
        // the same value.
        std::thread([&] {
            System::Process::SetThreadPriority("WorkerThreadPriority");
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        }).join();
        return nice;
    };
    // A new thread inherits the nice value of the thread that makes it, so this is what a worker
    // shows when the setting changes nothing.
    const int unchanged = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // This has to come before the settings holder is made: the call must then leave the priority
    // alone.
    EXPECT_EQ(niceOfWorker(), unchanged) << "without the settings service";

    System::Singleton<Setting::SettingService>::Holder settings;
    // A reference into the settings' own data: each text assigned to it below is what the next
    // worker thread reads, so the holder has to stay alive until the last case.
    System::IniFile::VALUE& value =
        Setting::SettingService::Get()->system.file.getValue("Config", "WorkerThreadPriority");
    // Priority and nice value run in opposite directions: "-2" ends at nice 10 and "-15" at 19.
    // Zero, an empty text and a text that is no number leave the thread as it was.
    const struct {
        const char* text;
        int nice;
    } cases[] = {{"0", unchanged}, {"", unchanged}, {"abc", unchanged}, {"-2", 10}, {"-15", 19}};
    for (const auto& c : cases) {
        value.text = c.text;
        EXPECT_EQ(niceOfWorker(), c.nice) << c.text;
    }
    // Raising priority needs privileges; without them the failure is logged and swallowed.
    value.text = std::string("2"); // a literal here trips a false -Wrestrict in GCC 12
    // The result depends on who runs the test. With the privilege, "2" gives nice -10 and there is
    // nothing more to check; without it, the last log entry must name the failed call. The check
    // for an empty log comes first because back() needs an entry.
    int raised = niceOfWorker();
    if (raised != -10) {
        ASSERT_FALSE(log.entries.empty());
        EXPECT_NE(
            log.entries.back().text.find("setpriority() failed in System::Process::SetThreadPriority()"),
            std::string::npos);
    }
}

// Whatever this process blocks or ignores, a child starts clean: blocked quit signals would keep it
// from ever seeing SIGTERM, and an ignored SIGPIPE would change how it dies on a closed pipe.
TEST(Application, SpawnedChildStartsWithNoSignalBlockedOrIgnored) {
    // A signal mask and ignored signals pass through exec to the new program, so what is set here
    // would reach the child unless the spawn resets it. The old mask and actions are kept because
    // the tests that follow share this process.
    sigset_t quit = System::Process::quitSignals();
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &quit, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe {};
    struct sigaction previousUsr2 {};
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigaction(SIGUSR2, &ignore, &previousUsr2);

    const char* pattern = "^Sig(Blk|Ign)";
    const struct {
        const char* name;
        std::string program;
    } cases[] = {{"found on PATH", "grep"}, {"full path", "/bin/grep"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // grep reads its own status: what the spawned process was given.
        ::Test::ProgramRun run = ::Test::runProgram(c.program, {"-E", pattern, "/proc/self/status"});
        ASSERT_EQ(run.status, 0);
        // Starting with all bits set means that a zero below can only have come from the parsed
        // text.
        uint64_t blocked = ~0ull;
        uint64_t ignored = ~0ull;
        // The format expects the SigIgn line right after the SigBlk line, the order in which /proc
        // lists them and grep passes them on. Both numbers must be read.
        ASSERT_EQ(
            std::sscanf(run.output.c_str(), "SigBlk:\t%" SCNx64 "\nSigIgn:\t%" SCNx64, &blocked, &ignored), 2)
            << run.output;
        EXPECT_EQ(blocked, 0u);
        // Signals 32 and 33 belong to the C library, which sets them up in every process it starts.
        EXPECT_EQ(ignored & 0x7fffffffu, 0u) << std::hex << ignored;
    }
    // The environment, when given, is the child's whole environment.
    System::Process::SpawnOptions only;
    // Called without arguments, env prints its environment one variable to a line, so a single
    // line of output proves that nothing of this process's environment was added.
    only.environment = std::vector<std::string>{"TAVRIN2_ONLY=1"};
    EXPECT_EQ(::Test::runProgram("/usr/bin/env", {}, only).output, "TAVRIN2_ONLY=1\n");

    sigaction(SIGUSR2, &previousUsr2, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

TEST(Application, SpawnFailureNamesTheCall) {
    ::Test::LogCapture log;
    try {
        System::Process::spawn("/nonexistent/tavrin2-program", {});
        FAIL() << "spawned a missing program";
    } catch (const std::runtime_error& failure) {
        // The whole text is compared: the failed call, the error code with its description, and
        // the place. The 2 at the end of the code is ENOENT, which the description puts into
        // words.
        EXPECT_STREQ(failure.what(), "posix_spawn() failed.\n\n[Note]\nHRESULT: 0x80070002\nNo such file or "
                                     "directory\n\n[Place]\nSystem::Process::spawn()");
    }
}

// The editor on a data folder of its own.
class Program : public ::Test::EditorProcess {
public:
    // The entries of extra are NAME=value strings, such as the TAVRIN2_FAIL_SERVICE one with which
    // the last test makes a service fail.
    explicit Program(const fs::path& appData, std::vector<std::string> extra = {})
        : EditorProcess(TAVRIN2_EXE, appData, std::move(extra)) {}
};

using ::Test::waitUntilExists;

TEST(Application, StartsCreatesDataFoldersAndEndsCleanlyOnSignal) {
    // Each signal gets a process and a folder of its own, so the second run cannot find folders
    // left by the first.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        char pattern[] = "/tmp/tavrin2-app-XXXXXX";
        // mkdtemp() writes the final name over the X characters, so the pattern must be a writable
        // array, filled anew on each pass. The data folder inside is not made here: the editor has
        // to create it.
        fs::path root = mkdtemp(pattern);
        fs::path appData = root / "data";
        Program program(appData);
        // The log folder is the last one created at start-up.
        ASSERT_TRUE(waitUntilExists(appData / "Log"));
        // No further waiting is needed: once Log exists, the folders created before it must be
        // there too.
        for (const char* folder : {"Plugin", "Script", "Default", "Alias", "Preset", "Figure", "Transition",
                                   "Language", "Backup", "Log"})
            EXPECT_TRUE(fs::is_directory(appData / folder)) << folder;
        kill(program.pid, signal);
        int status = program.wait();
        // A process killed by the signal itself would not count as exited. This therefore shows
        // that the editor caught the signal and returned from its main function or called exit.
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        fs::remove_all(root);
    }
}

// The lines of the one log file of a run; each must have the log line format.
std::vector<std::string> logLines(const fs::path& appData) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(appData / "Log"))
        logs.push_back(entry.path());
    // A googletest ASSERT works only in a function returning void, so this is an EXPECT, and the
    // empty case returns by hand before logs[0] is used.
    EXPECT_EQ(logs.size(), 1u);
    std::vector<std::string> lines;
    if (logs.empty())
        return lines;
    std::ifstream in(logs[0]);
    const std::regex format(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[(VERBOSE|INFO|WARN|ERROR)\] \[[^\]]+\] .*)");
    for (std::string line; std::getline(in, line);) {
        // Only lines that open with a bracket are held to the format. Others are kept unchecked,
        // which lets a message run over several lines.
        if (line.starts_with("[")) {
            EXPECT_TRUE(std::regex_match(line, format)) << line;
        }
        lines.push_back(line);
    }
    return lines;
}

// The service start and end lines, in order, without their time stamps.
std::vector<std::string> serviceLines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        // The tag with its trailing space is 11 characters long, so the part kept from at + 11
        // starts right after it: "... [wWinMain] start : System::Logger" becomes "start :
        // System::Logger".
        std::size_t at = line.find("[wWinMain] ");
        if (at != std::string::npos &&
            (line.find("start : ") != std::string::npos || line.find("end : ") != std::string::npos))
            found.push_back(line.substr(at + 11));
    }
    return found;
}

// Makes a new temporary folder with a data folder in it that holds stateFile as tavrin2.ini. The
// data folder is returned, so a caller cleans up by removing its parent_path(), where the editor's
// stderr.txt lies as well.
fs::path freshAppData(const char* stateFile) {
    char pattern[] = "/tmp/tavrin2-app-XXXXXX";
    fs::path appData = fs::path(mkdtemp(pattern)) / "data";
    fs::create_directories(appData);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before an editor starts.
    std::ofstream(appData / "tavrin2.ini", std::ios::binary) << stateFile;
    return appData;
}

// A first start with nothing in the data folder but a log level that writes every line: whatever it
// needs ships with the program, so nothing is worth a warning.
TEST(Application, AFreshStartLogsNoWarningOrError) {
    fs::path appData = freshAppData("[Logger]\r\nFileLogLevel=1\r\n");
    {
        Program program(appData);
        ASSERT_TRUE(waitUntilExists(appData / "Log"));
        kill(program.pid, SIGTERM);
        int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> lines = logLines(appData);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find("] [ERROR] [") == std::string::npos &&
                    line.find("] [WARN] [") == std::string::npos)
            << line;
    // The shipped time curves are registered.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // This also guards the loop above, which would pass on an empty log.
        return line.ends_with("register movement params [イーズインアウト]");
    }));
    fs::remove_all(appData.parent_path());
}

TEST(Application, WritesStateFileAndLogLinesOnce) {
    fs::path appData = freshAppData("[Logger]\r\nFileLogLevel=1\r\n");
    {
        Program program(appData);
        ASSERT_TRUE(waitUntilExists(appData / "Log"));
        kill(program.pid, SIGTERM);
        int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string state = ::Test::readBytes(appData / "tavrin2.ini");
    // The state file given to the editor held only FileLogLevel. That key must keep its value, and
    // the other keys of the section are written out with their defaults.
    EXPECT_NE(state.find("[Logger]\r\nFileLogLevel=1\r\nMaxViewLine=200\r\nMaxFileNum=5\r\nViewLogLevel=2\r\n"
                         "DebuggerLogLevel=0\r\n"),
              std::string::npos)
        << state;
    // The timeline's, the edit service's and the settings service's keys share the section, each set
    // writing its own.
    EXPECT_NE(state.find("[Edit]\r\nDisplayLayerRange=1\r\n"), std::string::npos) << state;
    // The leading line break ties the match to a whole key, so a longer key that ends in the same
    // letters does not count.
    EXPECT_NE(state.find("\r\nEditResume=0\r\nAutoBackup=1\r\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\r\nMediaRotateDelta=1\r\nProjectWidth=1920\r\n"), std::string::npos) << state;
    EXPECT_NE(state.find("[Translate]\r\nLanguage="), std::string::npos) << state;
    EXPECT_NE(state.find("[Undo]\r\nUndoMax=100\r\n"), std::string::npos) << state;
    // Every registry entry keeps its menu settings.
    EXPECT_NE(state.find("[Movement.移動無し]\r\nlabel=\r\norder=0\r\nhide=0\r\n"), std::string::npos)
        << state;
    EXPECT_NE(state.find("[Effect.動画ファイル]\r\nlabel=\r\norder=9\r\nhide=0\r\nPresetExclude="),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("[Effect.音量調整]\r\nlabel=音声効果\r\norder=92\r\nhide=0\r\n"), std::string::npos)
        << state;
    EXPECT_NE(state.find("ImageCacheSize=768\r\n"), std::string::npos) << state;
    EXPECT_NE(
        state.find(
            "[Render.video]\r\nGridXY=0\r\nCameraGrid=1\r\nVisibleClippingObject=1\r\nCameraFreeView=0\r\n"),
        std::string::npos)
        << state;

    std::vector<std::string> lines = logLines(appData);
    // The settings service starts before the log exists and ends after it.
    const std::vector<std::string> expected = {
        "start : System::Logger",
        "start : Translate::TranslateService",
        "start : Plugin::ModuleService",
        "start : Media::ImageService",
        "start : Media::Direct2DService",
        "start : Media::Direct3DService",
        "start : Media::XAudio2Service",
        "start : Resource::ResourceService",
        "start : Event::EventService",
        "start : Window::Shortcut",
        "start : Window::WindowMouseService",
        "start : Window::WindowService",
        "start : Plugin::PluginLoggerService",
        "start : Plugin::InputService",
        "start : Plugin::OutputService",
        "start : Plugin::ScriptService",
        "start : Plugin::FilterPluginService",
        "start : Plugin::ScriptModuleService",
        "start : Plugin::CommonPluginService",
        "start : Cache::CacheService",
        "start : Effect::EffectService",
        "start : Undo::UndoService",
        "start : Edit::EditService",
        "start : Render::RenderService",
        "end : Render::RenderService",
        "end : Edit::EditService",
        "end : Undo::UndoService",
        "end : Effect::EffectService",
        "end : Cache::CacheService",
        "end : Plugin::CommonPluginService",
        "end : Plugin::ScriptModuleService",
        "end : Plugin::FilterPluginService",
        "end : Plugin::ScriptService",
        "end : Plugin::OutputService",
        "end : Plugin::InputService",
        "end : Plugin::PluginLoggerService",
        "end : Window::WindowService",
        "end : Window::WindowMouseService",
        "end : Window::Shortcut",
        "end : Event::EventService",
        "end : Resource::ResourceService",
        "end : Media::XAudio2Service",
        "end : Media::Direct3DService",
        "end : Media::Direct2DService",
        "end : Media::ImageService",
        "end : Plugin::ModuleService",
        "end : Translate::TranslateService",
        "end : System::Logger",
    };
    // Whole lists are compared, so a service that is missing, logged twice or out of order fails
    // the test. The ends mirror the starts: each service goes before those that were started ahead
    // of it.
    EXPECT_EQ(serviceLines(lines), expected);
    // Signal 15 is the SIGTERM sent above.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("[INFO] [wWinMain] quit requested (signal 15)");
    }));
    fs::remove_all(appData.parent_path());
}

TEST(Application, FailingServiceReleasesTheEarlierOnesInReverse) {
    fs::path appData = freshAppData("[Logger]\r\nFileLogLevel=1\r\n");
    {
        // No signal is sent here and no folder waited for: the named service fails at start-up and
        // the editor ends by itself, still with exit code 0.
        Program program(appData, {"TAVRIN2_FAIL_SERVICE=Event::EventService"});
        int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string err = ::Test::readBytes(appData.parent_path() / "stderr.txt");
    // The caption comes from this process and the text from the editor, so both must be built with
    // the same version.
    EXPECT_NE(err.find(System::Application::exceptionCaption() +
                       "\nservice start-up failed.\n\n[Note]\nEvent::EventService\n\n[Place]\nwWinMain()\n"),
              std::string::npos)
        << err;
    // Event::EventService would come right after Resource::ResourceService. Since it never
    // started, it has neither a start nor an end line, and the release begins with the service
    // before it.
    const std::vector<std::string> expected = {
        "start : System::Logger",
        "start : Translate::TranslateService",
        "start : Plugin::ModuleService",
        "start : Media::ImageService",
        "start : Media::Direct2DService",
        "start : Media::Direct3DService",
        "start : Media::XAudio2Service",
        "start : Resource::ResourceService",
        "end : Resource::ResourceService",
        "end : Media::XAudio2Service",
        "end : Media::Direct3DService",
        "end : Media::Direct2DService",
        "end : Media::ImageService",
        "end : Plugin::ModuleService",
        "end : Translate::TranslateService",
        "end : System::Logger",
    };
    EXPECT_EQ(serviceLines(logLines(appData)), expected);
    // The settings service still writes the state file on the way out.
    EXPECT_NE(
        ::Test::readBytes(appData / "tavrin2.ini").find("[Logger]\r\nFileLogLevel=1\r\nMaxViewLine=200"),
        std::string::npos);
    fs::remove_all(appData.parent_path());
}

} // namespace
