#include "core/log/Logger.h"

#include "core/app/SettingService.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace System {

Logger::Logger() : Logger(Setting::SettingService::Get()->stateFile()) {}

Logger::Logger(std::shared_ptr<IniFile> stateFile) : binding_(config_, std::move(stateFile)) {
    // The logger itself, not the singleton's record of it: a line from another thread may come before
    // that record is set, and none comes after the destructor has taken the sink out.
    Log::setSink([this](const LogLevel& level, const char* place, const char* text) { write(level, place, text); });
}

Logger::~Logger() {
    Log::setSink(nullptr);
}

std::string Logger::filePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

void Logger::write(const LogLevel& level, const char* place, const char* text) {
    pid_t self = gettid();
    if (writerThread_.load(std::memory_order_relaxed) == self)
        return;
    std::lock_guard lock(mutex_);
    writerThread_ = self;
    std::string line = Log::formatLine(level, place, text);
    if (debuggerLogLevel > 0 && level.level >= debuggerLogLevel) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    try {
        if (viewLogLevel > 0 && level.level >= viewLogLevel)
            addViewLine(level, line);
        if (fileLogLevel > 0 && level.level >= fileLogLevel)
            writeFile(line);
    } catch (const std::exception&) {
        // The log never fails its caller.
    }
    writerThread_ = 0;
}

void Logger::addViewLine(const LogLevel& level, const std::string& line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start) {
            viewLines_.push_front({&level, line.substr(start, end - start)});
            viewCounter_.fetch_add(1, std::memory_order_release);
        }
        start = end + 1;
    }
    while (viewLines_.size() > static_cast<std::size_t>(std::max(maxViewLine, 0)))
        viewLines_.pop_back();
}

void Logger::writeFile(const std::string& line) {
    if (!file_.isOpen()) {
        // A failed open leaves no file; the next line tries again under a new name.
        std::string path = FileName::createTimeStampName("%Log%/", "tavrin2", "log");
        file_.open(path, File::kWriteShared);
        filePath_ = path;
        removeOldLogFiles();
    }
    file_.write(line.data(), line.size());
}

void Logger::removeOldLogFiles() {
    if (maxFileNum < 0)
        return;
    std::vector<File::FileInfo> files = File::findFiles(FileName("%Log%/*.log").str());
    // The time stamps in the names sort oldest first; keep the newest maxFileNum.
    std::sort(files.begin(), files.end(),
              [](const File::FileInfo& a, const File::FileInfo& b) { return a.path > b.path; });
    for (std::size_t i = static_cast<std::size_t>(maxFileNum); i < files.size(); ++i)
        ::unlink(files[i].path.c_str());
}

} // namespace System
