#pragma once

// The two lists of project files the File menu shows: the recent projects, kept in
// "%AppData%/history.ini", and the backups, found by scanning the Backup folder. The backup list also
// drives the automatic backup: a timer that saves a time-stamped copy of the project when something
// was edited since the last copy, and deletes the oldest copies beyond the maximum.
//
// Threads: main thread; the backup timer runs between messages of the main loop.
// Ownership: both lists are members of the edit service. getList is the list itself, valid until it
// changes.

#include "core/thread/Sync.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Edit {

class EditService;

class FileHistory {
public:
    static constexpr std::int32_t kDefaultMax = 100;

    virtual ~FileHistory() = default;

    virtual void load() {}
    virtual void save() {}
    // Called for each path trimmed off the end.
    virtual void remove(const std::string&) {}

    // A path with a file name goes to the front, replacing an equal entry (exact comparison), then the
    // list is trimmed; a path without one (empty, or ending in a separator) is ignored.
    void push(const std::string& path);
    // Drops (and removes) the oldest entries beyond the maximum.
    void trimToMax();
    // Newest first.
    const std::vector<std::string>& getList() const { return list_; }
    // The path at `index`, or an empty text out of range.
    std::string getItem(std::int32_t index) const;

    std::int32_t getMax() const { return max_; }
    void setMax(std::int32_t max) { max_ = max; }

    // Whether the path names a file: text after its last "/" or "\".
    static bool hasFileName(std::string_view path);

protected:
    std::int32_t max_ = kDefaultMax;
    std::vector<std::string> list_;
};

class ProjectHistory final : public FileHistory {
public:
    // Section "project", keys "1" to "100" in order; a missing key is skipped and a missing or unreadable
    // file leaves what was read so far.
    void load() override;
    // Writes the list anew (through a temporary file, so a failed save keeps the old list); errors are
    // logged and ignored.
    void save() override;

    static constexpr const char* kPath = "%AppData%/history.ini";
};

class BackupHistory final : public FileHistory {
public:
    explicit BackupHistory(EditService& service) : service_(service) {}

    // Every "%Backup%/*.tvp2" whose name is a backup name, each put at the front in listing order.
    void load() override;
    // Deletes the file; a file already gone is fine.
    void remove(const std::string& path) override;

    // (Re)starts the timer with AutoBackupInterval minutes when AutoBackup, the interval and
    // AutoBackupFileMax are all above 0; otherwise stops it.
    void updateTimer();
    void stopTimer() { timer_.clear(); }
    bool isTimerRunning() const { return timer_.isRunning(); }
    // The timer's action: while no crash recovery runs, no edit is open and something was edited
    // since the last backup, saves an "AutoBackup" copy in backup mode and, once it is written, lists it
    // (which deletes the oldest beyond the maximum).
    void autoBackupProject();

    // "AutoBackup" or "ExceptionBackup", "_", the time stamp's seven numbers, ".tvp2"; case-sensitive.
    static bool isBackupName(std::string_view name);

private:
    EditService& service_;
    std::uint64_t lastEditCount_ = 0;
    System::Timer timer_;
};

} // namespace Edit
