/*
 * Both lists run newest first, and a push drops the equal entry, puts the path at the front and
 * trims the tail through the virtual remove, so trimming the backup list also deletes files. The
 * project list is stored under numbered keys, while the backup list is rebuilt from a folder scan
 * filtered by name. updateTimer arms or stops the timer, whose ticks run autoBackupProject; this
 * compares the edit count with the one it last acted on, then saves and pushes the copy.
 */
#include "edit/FileHistory.h"

#include "core/app/Application.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/RecoveryFiles.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <unistd.h>

namespace Edit {

namespace {

constexpr std::string_view kBackupExtension = ".tvp2";

// Skips one run of at least one ASCII digit; false when there is none.
bool skipDigits(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9')
        ++count;
    text.remove_prefix(count);
    return count > 0;
}

bool skipText(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

} // namespace

bool FileHistory::hasFileName(std::string_view path) {
    // Both separators count, whichever comes last. "dir/" finds its slash at 3, and 4 < 4 is
    // false, so it names no file.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? !path.empty() : slash + 1 < path.size();
}

void FileHistory::push(const std::string& path) {
    if (!hasFileName(path))
        return;
    // Erasing first moves a known path to the front without growing the list, so pushing it again
    // trims nothing from a list within its maximum.
    std::erase(list_, path);
    list_.insert(list_.begin(), path);
    trimToMax();
}

void FileHistory::trimToMax() {
    // A negative maximum counts as 0 and empties the list; cast unclamped it would become a huge
    // size and nothing would be trimmed.
    const auto max = static_cast<std::size_t>(std::max(max_, 0));
    while (list_.size() > max) {
        // Runs before pop_back because the argument refers to the entry that is about to go.
        remove(list_.back());
        list_.pop_back();
    }
}

std::string FileHistory::getItem(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= list_.size())
        return {};
    return list_[static_cast<std::size_t>(index)];
}

void ProjectHistory::load() {
    // Cleared outside the try, so a missing file leaves an empty list rather than the former one.
    list_.clear();
    try {
        System::IniFile file;
        if (!file.loadFile(kPath))
            return;
        const System::IniFile::SectionRef section = file.findSection("project");
        for (int key = 1; key <= 100; ++key) {
            const std::string name = std::to_string(key);
            if (section.contains(name))
                list_.push_back(section.findValue(name).text);
        }
    } catch (const std::exception&) {
        // What was read so far stays.
    }
}

void ProjectHistory::save() {
    try {
        System::IniFile::Save writer{System::FileName(kPath)};
        writer.writeSection("project");
        std::string value;
        int key = 1;
        for (const std::string& path : list_) {
            // flattenLineBreaks changes its argument, so it works on a copy and the list keeps the
            // real path.
            value = path;
            // A line break would start a key of its own.
            System::IniFile::flattenLineBreaks(value);
            writer.writeValue(std::to_string(key++), value);
        }
        writer.close();
    } catch (const std::exception& exception) {
        System::Log::warn("Edit::ProjectHistory::save", "%s", exception.what());
    }
}

bool BackupHistory::isBackupName(std::string_view name) {
    // A failed skipText leaves the name as it was, so the second prefix is tried on the same text.
    if (!skipText(name, "AutoBackup") && !skipText(name, "ExceptionBackup"))
        return false;
    // Each separator must be followed by digits, of whatever count:
    // "AutoBackup_2024-01-31_12-30-45-123.tvp2" passes, and one number fewer fails.
    for (const char* separator : {"_", "-", "-", "_", "-", "-", "-"}) {
        if (!skipText(name, separator) || !skipDigits(name))
            return false;
    }
    return name == kBackupExtension;
}

void BackupHistory::load() {
    list_.clear();
    try {
        for (const System::File::FileInfo& file : System::File::findFiles("%Backup%/*.tvp2")) {
            const std::size_t slash = file.path.find_last_of('/');
            const std::string_view name =
                slash == std::string::npos ? std::string_view(file.path) : std::string_view(file.path).substr(slash + 1);
            // Entries beyond the maximum are unlinked, so a file with another name must stay out
            // of the list to be spared. The last one listed ends at index 0; newest first
            // therefore rests on findFiles giving older names first.
            if (isBackupName(name))
                list_.insert(list_.begin(), file.path);
        }
    } catch (const std::exception&) {
        // An unreadable folder lists nothing more.
    }
}

void BackupHistory::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        System::Log::warn("Edit::BackupHistory::remove", "delete failed : %s", path.c_str());
}

void BackupHistory::updateTimer() {
    const EditSettings& settings = service_.settings;
    if (settings.autoBackup != 0 && settings.autoBackupInterval > 0 && settings.autoBackupFileMax > 0) {
        try {
            // The timer takes 32-bit milliseconds: 71582 * 60000 = 4294920000 still fits, while
            // 71583 minutes would wrap to a very short interval.
            const auto minutes = static_cast<std::uint32_t>(std::min(settings.autoBackupInterval, 71582));
            timer_.set(minutes * 60000u, [this] { autoBackupProject(); });
        } catch (const std::exception&) {
            // Logged by the factory; no backups without a main loop.
        }
    } else {
        timer_.clear();
    }
}

void BackupHistory::autoBackupProject() {
    if (System::Application::exceptionFlag.load() != 0)
        return;
    // An edit left open under a modal loop (a question inside a load) holds a model half-made: the next
    // tick saves it.
    if (service_.getLock().holdsExclusive())
        return;
    const std::uint64_t count = EditService::getEditCount();
    if (count == lastEditCount_)
        return;
    // Set before the save, so after a failed one the next attempt waits for a further edit. The
    // early returns above leave it alone, and a tick skipped there is made up by a later one.
    lastEditCount_ = count;
    const std::string path = System::FileName::createTimeStampName("%Backup%/", "AutoBackup", "tvp2");
    System::Log::info("Edit::BackupHistory::autoBackupProject", "auto backup : %s", path.c_str());
    // Only a written copy is listed, so a failing save never prunes a good backup.
    if (service_.saveProject(path, true))
        push(path);
    removeAbandonedBackupTemporaries();
}

} // namespace Edit
