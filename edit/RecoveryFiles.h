#pragma once

// What the crash recovery keeps on disk besides its copies: the mark of a project load in progress,
// and the sweep of temporaries that interrupted saves of the copies and backups left.
//
// Threads: the marks and the sweeps on the main thread; isProjectIncomplete on any thread (the crash
// recovery of a fatal signal reads it).

#include <string>

namespace Edit {

// A project being made, from the clearing of the old one until the new one is complete: a crash
// meanwhile copies no half-made project and leaves the last exit's copy alone. With a file,
// "%AppData%/loading.txt" names it, locked, until the load ends, so that the start after a crash says
// so and does not open that file by itself. A load that ends by an exception keeps both.
class LoadMark {
public:
    // `path` expanded; empty for the start-up before its project is chosen.
    explicit LoadMark(const std::string& path);
    ~LoadMark();
    LoadMark(const LoadMark&) = delete;
    LoadMark& operator=(const LoadMark&) = delete;

private:
    int handle_ = -1;
    int uncaughtAtStart_;
};

// A load is open, or the last one ended by an exception.
bool isProjectIncomplete();

// The file whose load the last process did not finish, or empty; its mark is gone afterwards. A mark
// that another running instance's load holds is left to it.
std::string takeUnfinishedLoad();

// An unfinished save's temporary that no writer holds and that has not changed for 10 minutes is
// abandoned: a live save keeps its temporary locked and changing.
// The abandoned temporaries of backups, in the Backup folder.
void removeAbandonedBackupTemporaries();
// Those, and the abandoned temporaries of every file the editor saves by itself: the crash, exit and
// restart copies, the settings files in the data folder, and the defaults, presets and aliases.
void removeAbandonedTemporaries();

} // namespace Edit
