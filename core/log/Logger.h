#pragma once

// The logger service: the sink of the log front end while it exists. Each line is stamped and sent,
// filtered by its own minimum level, to three channels: standard error (the debugger channel), the
// view list that the log window shows, and a log file in "%Log%" (one file per logger lifetime).
//
// Threads: any thread may write; one mutex serialises the channels so every channel sees the same
// order. The log window and the log dialog read and change the view list and the settings under
// mutex(). Created and released on the main thread.

#include "core/app/Config.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/app/Singleton.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace System {

class Logger : public SingletonAccess<Logger> {
public:
    struct ViewLine {
        const LogLevel* level;
        std::string text;
    };

    // Binds the "Logger" section of the shared state file and installs itself as the sink.
    Logger();
    explicit Logger(std::shared_ptr<IniFile> stateFile);
    // Puts `discard` back first; then closes the file and saves the settings.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The sink.
    void write(const LogLevel& level, const char* place, const char* text);

    std::mutex& mutex() { return mutex_; }
    // Newest entry first. Read under mutex().
    const std::deque<ViewLine>& viewLines() const { return viewLines_; }
    // Rises by one for every entry added; the log window redraws when it changed. Read without the
    // mutex, so that an idle log costs one load.
    int viewCounter() const { return viewCounter_.load(std::memory_order_acquire); }
    // Under mutex().
    void clearView() { viewLines_.clear(); }
    // The file of this run; empty until the first line reaches the file channel.
    std::string filePath() const;

    // Settings, edited in place by the log dialog. A level of 0 turns its channel off.
    int maxViewLine = 200;
    int maxFileNum = 5;
    int viewLogLevel = 2;
    int fileLogLevel = 4;
    int debuggerLogLevel = 0;

private:
    void addViewLine(const LogLevel& level, const std::string& line);
    void writeFile(const std::string& line);
    void removeOldLogFiles();

    Config::ParameterSet config_{"Logger"};
    Config::Int maxViewLineParameter_{config_, "MaxViewLine", &maxViewLine, 200};
    Config::Int maxFileNumParameter_{config_, "MaxFileNum", &maxFileNum, 5};
    Config::Int viewLogLevelParameter_{config_, "ViewLogLevel", &viewLogLevel, 2};
    Config::Int fileLogLevelParameter_{config_, "FileLogLevel", &fileLogLevel, 4};
    Config::Int debuggerLogLevelParameter_{config_, "DebuggerLogLevel", &debuggerLogLevel, 0};
    // Declared after the parameters: loads now, saves at destruction before they go.
    Config::Binding binding_;

    File file_;
    std::string filePath_;
    std::deque<ViewLine> viewLines_;
    mutable std::mutex mutex_;
    std::atomic<int> viewCounter_{1};
    // The thread inside write(); a line it raises itself is dropped instead of dead-locking.
    std::atomic<pid_t> writerThread_{0};
};

} // namespace System
