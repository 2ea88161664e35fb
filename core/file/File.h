#pragma once

// Files, path variables and folder listings.
//
// Every file name the program uses starts with a path variable ("%AppData%/style.conf",
// "%Plugin%/*.tvf2"). The variables are built once per process, at the first expansion that meets one,
// and the data folders behind them are created then. Either separator may follow a variable.
//
// Threads: every function here may be called from any thread. The variable table is built under a lock
// and never changes afterwards. A File object belongs to one thread at a time.
// Ownership: everything is returned by value, except sortByPath, whose pointers point into the list
// passed to it and live as long as that list is left unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System {

// One entry of a file-dialog filter: a description shown to the user ("Image (*.png;*.jpg)") and its
// patterns separated by ";" ("*.png;*.jpg"). Filters are written as lists of entries rather than as
// NUL-separated text; parseFilter reads the NUL-separated form that plug-ins hand over.
struct FileFilterEntry {
    std::string description;
    std::string patterns;

    bool operator==(const FileFilterEntry&) const = default;
};
using FileFilter = std::vector<FileFilterEntry>;

// A path whose leading variable has been expanded.
class FileName {
public:
    FileName() = default;
    explicit FileName(std::string text) : path_(std::move(text)) { expandVariable(path_); }

    const std::string& str() const noexcept { return path_; }
    const char* c_str() const noexcept { return path_.c_str(); }
    operator const std::string&() const noexcept { return path_; }

    // Replaces a variable at the very start of `text` ("%Name%", case-sensitive) by its folder, and every
    // other occurrence of the same variable too; a "\" right after a replaced variable becomes "/".
    // A variable elsewhere, or one not in the table, stays as written. Builds the table on first use and
    // throws what building it throws.
    static void expandVariable(std::string& text);
    // Builds the variable table and creates the data folders. Called by the first expansion; calling it
    // again does nothing once the table holds an entry.
    static void initializeVariableList();

    // Both "/" and "\" separate folders.
    // The part before the last separator: "" for a bare name, "/" for a name directly in the root.
    static std::string getDirectory(std::string_view path);
    // The file name without its folder and without the text from its last "." on.
    static std::string getBaseName(std::string_view path);
    // The text after the last "." of the file name, ASCII letters lower-cased; "" when there is none.
    static std::string getExtension(std::string_view path);
    // folder + "<name>_YYYY-MM-DD_hh-mm-ss-mmm" in local time + "." + extension, expanded.
    // `folder` ends with a separator: "%Log%/".
    static std::string createTimeStampName(std::string_view folder, std::string_view name,
                                           std::string_view extension);

    // Reads "description\0patterns\0...\0\0"; reading stops at an empty description or the end.
    static FileFilter parseFilter(std::string_view text);
    // The lower-cased extension of every "*.ext" pattern, in order, duplicates kept; patterns whose
    // extension is empty or starts with "*" are left out.
    static std::vector<std::string> getFilterExtensionList(const FileFilter& filter);
    // 1-based number of the first entry with a "*.ext" pattern matching getExtension(path); 0 for none.
    static int findFilterIndex(const FileFilter& filter, std::string_view path);
    // The lower-cased extension of the first "*." pattern of entry `index` (0-based; "*" for "*.*");
    // "" when there is no such entry or pattern.
    static std::string getFilterExtension(const FileFilter& filter, int index);

private:
    std::string path_;
};

// One open file (or none). Closing happens in close() and in the destructor.
class File {
public:
    // One entry of a folder listing.
    struct FileInfo {
        std::string path;
        uint64_t size = 0;
        // 100-nanosecond units since 1601-01-01 UTC, the unit the rest of the program stores.
        int64_t lastWriteTime = 0;
    };

    // Open modes. Sharing with other processes is not enforced on this platform.
    static constexpr int kRead = 0;        // read; the file must exist
    static constexpr int kWrite = 1;       // write; truncate or create
    static constexpr int kWriteShared = 2; // as kWrite (the log file's mode)
    static constexpr int kWriteKeep = 3;   // write; open as it is or create
    static constexpr int kScratch = 4;     // read and write; truncate or create; removed when closed

    File() = default;
    ~File() { close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes any open file, then opens `path` (already expanded). Throws "failed to open file." with the
    // path as note; the system's reason is logged before.
    void open(const std::string& path, int mode);
    // Closes any open file, then creates and opens for writing a new file beside `target` (already
    // expanded) under a name of its own, "<target>.<random>.tmp": saves of one file running at once,
    // in this process or another, never write into each other's file. The file is locked (flock) while
    // it is open, so that the sweep of abandoned temporaries (TempFile.h) leaves it alone. Returns the new
    // file's path. Throws as open does.
    std::string openTemporaryBeside(const std::string& target);
    // Reads exactly n bytes; a file ending before that throws the read-fault failure (30).
    void readBlock(void* buffer, std::size_t n);
    // Writes exactly n bytes; a device taking fewer throws the write-fault failure (29).
    void write(const void* buffer, std::size_t n);
    // Waits until what was written is on the disk.
    void sync();
    // Moves the file position to `offset` bytes from the start.
    void seek(uint64_t offset = 0);
    // The full 64-bit size of the open file.
    uint64_t size() const;
    void close() noexcept;
    bool isOpen() const noexcept { return handle_ >= 0; }

    // Creates `path` and all missing parents; a folder that exists already is fine.
    static void createDirectory(const std::string& path);

    // Reads a whole file as text: UTF-8 when the bytes are valid UTF-8, else the legacy code page. The
    // text ends at the first NUL. Returns false on any failure and leaves `text` untouched then.
    static bool readText(const std::string& path, std::string& text);

    // Listings. Patterns hold "*" and "?" in their last part only, match case-insensitively (ASCII), and
    // may start with a variable. Results are sorted by name, case-insensitively, so that loading orders
    // are the same on every machine. A missing folder gives an empty list.
    //
    // Files (folders skipped), each as `prefix` + "/" + name, or the bare name without a prefix.
    // "*" and "*.*" list every file.
    static std::vector<FileInfo> findFiles(std::string_view pattern, std::optional<std::string_view> prefix);
    // Files as full paths: the pattern's own folder is the prefix.
    static std::vector<FileInfo> findFiles(std::string_view pattern);
    // Sub-folders as bare names; names starting with "." are left out.
    static std::vector<FileInfo> findFolders(std::string_view pattern);
    // Pointers into `list` in ascending byte order of the paths.
    static std::vector<const FileInfo*> sortByPath(const std::vector<FileInfo>& list);

private:
    int handle_ = -1;
    // Set for kScratch: the file to remove when the handle closes.
    std::string removeAtClose_;
};

// Orders names the way people read them: -1, 0 or 1. Letter case (ASCII, Latin, Greek, Cyrillic), the
// width of full-width ASCII and the kana type are ignored, symbols and punctuation are skipped, and runs
// of digits compare as numbers ("a2" < "a10").
int compareNatural(std::string_view a, std::string_view b);

} // namespace System
