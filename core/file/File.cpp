#include "core/file/File.h"
#include "core/file/TempFile.h"

#include "core/log/Exception.h"
#include "core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Sections: helpers, path variables, name helpers, filters, File, listings, natural comparison.

namespace System {
namespace {

// ---- helpers ------------------------------------------------------------------------------------

constexpr std::string_view kSeparators = "/\\";

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

// Decodes one code point and advances `position`. A byte that starts no valid sequence comes back as
// U+DC00 + byte, so that different broken names still compare different.
char32_t decodeNext(std::string_view text, std::size_t& position) {
    std::size_t start = position;
    bool valid = true;
    char32_t value = String::decodeCodePoint(text, position, valid);
    if (valid)
        return value;
    position = start + 1;
    return 0xDC00 + static_cast<unsigned char>(text[start]);
}

std::u32string decodeAll(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t position = 0; position < text.size();)
        result.push_back(decodeNext(text, position));
    return result;
}

std::string getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

void removeTrailingSeparators(std::string& path) {
    while (path.size() > 1 && isSeparator(path.back()))
        path.pop_back();
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !isSeparator(path.back()))
        path += '/';
    path += name;
    return path;
}

// ---- path variables -----------------------------------------------------------------------------

// Filled once under `lock`; `ready` publishes it to readers that take no lock. After a failure the
// entries made so far stay and no second attempt is made, unless there were none.
struct VariableTable {
    std::mutex lock;
    std::atomic<bool> ready{false};
    std::vector<std::pair<std::string, std::string>> entries;
};

VariableTable& variableTable() {
    static VariableTable table;
    return table;
}

constexpr const char* kInitializePlace = "System::FileName::initializeVariableList";

// The data sub-folders, in the order they are created.
constexpr const char* kDataFolders[] = {"Plugin", "Script",     "Default",  "Alias",  "Preset",
                                        "Figure", "Transition", "Language", "Backup", "Log"};

std::string executableFolder() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            throw Exception::fromLastError("readlink", kInitializePlace);
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2); // the link may have been cut: try again with more room
    }
    return FileName::getDirectory(path);
}

// The user's shared data folder, where a non-portable installation keeps its data.
std::string systemDataFolder() {
    std::string xdg = getEnvironment("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (!xdg.empty() && xdg.front() == '/') {
        removeTrailingSeparators(xdg);
        return xdg;
    }
    std::string home = getEnvironment("HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        std::string buffer(16384, '\0');
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (found == nullptr || found->pw_dir == nullptr)
            throw Exception::fromErrno("getpwuid_r", "System::File::getSystemDirectory",
                                       error ? error : ENOENT);
        home = found->pw_dir;
    }
    removeTrailingSeparators(home);
    return joinPath(home, ".local/share");
}

std::string dataFolder(const std::string& installFolder) {
    std::string overridden = getEnvironment("TAVRIN2_APPDATA");
    if (!overridden.empty()) {
        removeTrailingSeparators(overridden);
        return overridden;
    }
    std::string portable = joinPath(installFolder, "data");
    if (isFolder(portable))
        return portable;
    return joinPath(systemDataFolder(), "tavrin2");
}

} // namespace

void FileName::initializeVariableList() {
    VariableTable& table = variableTable();
    std::lock_guard guard(table.lock);
    if (!table.entries.empty())
        return;
    // Published on the way out, on failure too: whatever was stored by then is final.
    struct Publish {
        VariableTable& table;
        ~Publish() {
            if (!table.entries.empty())
                table.ready.store(true, std::memory_order_release);
        }
    } publish{table};

    std::string install = getEnvironment("TAVRIN2_APPINSTALL");
    if (install.empty())
        install = executableFolder();
    removeTrailingSeparators(install);
    table.entries.emplace_back("%AppInstall%", install);

    std::string data = dataFolder(install);
    File::createDirectory(data);
    table.entries.emplace_back("%AppData%", data);
    for (const char* name : kDataFolders) {
        std::string folder = joinPath(data, name);
        File::createDirectory(folder);
        table.entries.emplace_back(std::string("%") + name + "%", std::move(folder));
    }
}

void FileName::expandVariable(std::string& text) {
    if (text.size() < 3 || text.front() != '%')
        return;
    std::size_t end = text.find('%', 1);
    if (end == std::string::npos || end == 1)
        return;

    VariableTable& table = variableTable();
    if (!table.ready.load(std::memory_order_acquire))
        initializeVariableList();
    std::string_view key(text.data(), end + 1);
    auto entry = std::find_if(table.entries.begin(), table.entries.end(),
                              [&](const auto& candidate) { return candidate.first == key; });
    if (entry == table.entries.end())
        return;

    const std::string& variable = entry->first;
    const std::string& folder = entry->second;
    for (std::size_t position = 0; (position = text.find(variable, position)) != std::string::npos;) {
        text.replace(position, variable.size(), folder);
        position += folder.size();
        // Stored names and older callers may put "\" after the variable.
        if (position < text.size() && text[position] == '\\')
            text[position] = '/';
    }
}

// ---- name helpers -------------------------------------------------------------------------------

std::string FileName::getDirectory(std::string_view path) {
    std::size_t separator = path.find_last_of(kSeparators);
    if (separator == std::string_view::npos)
        return {};
    if (separator == 0)
        return "/";
    return std::string(path.substr(0, separator));
}

std::string FileName::getBaseName(std::string_view path) {
    std::size_t separator = path.find_last_of(kSeparators);
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    return std::string(name.substr(0, name.rfind('.')));
}

std::string FileName::getExtension(std::string_view path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view extension = path.substr(dot + 1);
    if (extension.find_first_of(kSeparators) != std::string_view::npos)
        return {}; // the dot belongs to a folder name
    return asciiLower(extension);
}

std::string FileName::createTimeStampName(std::string_view folder, std::string_view name,
                                          std::string_view extension) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::string nameText(name);
    std::string stamp = String::format("%s_%02d-%02d-%02d_%02d-%02d-%02d-%03d", nameText.c_str(),
                                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    String::cutUtf8(stamp, 259);

    std::string path(folder);
    if (!path.empty() && path.back() == '\\')
        path.back() = '/';
    path += stamp;
    path += '.';
    path += extension;
    expandVariable(path);
    return path;
}

// ---- file-dialog filters ------------------------------------------------------------------------

namespace {

// Calls visit(extension) for every "*.<extension>" pattern of an entry, in order; stops when visit
// returns true.
template <class Visit> bool forEachStarPattern(const FileFilterEntry& entry, Visit&& visit) {
    std::string_view patterns = entry.patterns;
    for (std::size_t start = 0; start <= patterns.size();) {
        std::size_t end = std::min(patterns.find(';', start), patterns.size());
        std::string_view pattern = patterns.substr(start, end - start);
        if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.' && visit(pattern.substr(2)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

FileFilter FileName::parseFilter(std::string_view text) {
    FileFilter filter;
    auto next = [&](std::size_t& position) {
        std::size_t end = std::min(text.find('\0', position), text.size());
        std::string_view part = text.substr(position, end - position);
        position = end + 1;
        return std::string(part);
    };
    for (std::size_t position = 0; position < text.size();) {
        std::string description = next(position);
        if (description.empty())
            break;
        std::string patterns = position < text.size() ? next(position) : std::string();
        filter.push_back({std::move(description), std::move(patterns)});
    }
    return filter;
}

std::vector<std::string> FileName::getFilterExtensionList(const FileFilter& filter) {
    std::vector<std::string> extensions;
    for (const FileFilterEntry& entry : filter) {
        forEachStarPattern(entry, [&](std::string_view extension) {
            if (!extension.empty() && extension.front() != '*')
                extensions.push_back(asciiLower(extension));
            return false;
        });
    }
    return extensions;
}

int FileName::findFilterIndex(const FileFilter& filter, std::string_view path) {
    std::string wanted = getExtension(path);
    for (std::size_t i = 0; i < filter.size(); ++i) {
        if (forEachStarPattern(filter[i],
                               [&](std::string_view extension) { return asciiLower(extension) == wanted; }))
            return static_cast<int>(i + 1);
    }
    return 0;
}

std::string FileName::getFilterExtension(const FileFilter& filter, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= filter.size())
        return {};
    std::string found;
    forEachStarPattern(filter[static_cast<std::size_t>(index)], [&](std::string_view extension) {
        found = asciiLower(extension);
        return true;
    });
    return found;
}

// ---- File ---------------------------------------------------------------------------------------

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), removeAtClose_(std::move(other.removeAtClose_)) {
    other.removeAtClose_.clear();
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        removeAtClose_ = std::move(other.removeAtClose_);
        other.removeAtClose_.clear();
    }
    return *this;
}

void File::open(const std::string& path, int mode) {
    constexpr const char* kPlace = "System::File::open";
    // Rows by mode number: access and what happens to an existing or missing file.
    constexpr int kFlags[] = {
        O_RDONLY,                     // kRead
        O_WRONLY | O_CREAT | O_TRUNC, // kWrite
        O_WRONLY | O_CREAT | O_TRUNC, // kWriteShared
        O_WRONLY | O_CREAT,           // kWriteKeep
        O_RDWR | O_CREAT | O_TRUNC,   // kScratch
    };
    close();
    int handle = -1;
    if (mode < 0 || mode >= static_cast<int>(std::size(kFlags))) {
        Exception::fromErrno("open", kPlace, EINVAL);
    } else {
        // A scratch file holds project data in transit: only its owner may read it.
        mode_t permissions = mode == kScratch ? 0600 : 0666;
        handle = ::open(path.c_str(), kFlags[mode] | O_CLOEXEC, permissions);
        if (handle < 0) {
            Exception::fromLastError("open", kPlace);
        } else {
            // Folders open for reading here; a file reader has no use for them.
            struct stat status {};
            if (fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
                ::close(handle);
                handle = -1;
                Exception::fromErrno("open", kPlace, EISDIR);
            }
        }
    }
    if (handle < 0)
        throw Exception::fromMessage(kPlace, "failed to open file.", path.c_str());
    handle_ = handle;
    if (mode == kScratch) {
        fchmod(handle, 0600); // an old file of that name may have been readable by others
        removeAtClose_ = path;
    }
}

namespace {

// A temporary's name: the target's, ".", this many of kTemporaryLetters, kTemporarySuffix.
constexpr std::size_t kTemporaryRandomLength = 8;
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kTemporarySuffix = ".tmp";

} // namespace

std::string temporaryNameFor(std::string_view target) {
    // Seeded per thread from the system's entropy: two processes started together draw different names.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string path(target);
    path += '.';
    for (std::size_t i = 0; i < kTemporaryRandomLength; ++i)
        path += kTemporaryLetters[random() % kTemporaryLetters.size()];
    path += kTemporarySuffix;
    return path;
}

std::string File::openTemporaryBeside(const std::string& target) {
    constexpr const char* kPlace = "System::File::open";
    close();
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = temporaryNameFor(target);
        // O_EXCL: the name is this save's alone. 0666 lets the umask decide, as for the target itself.
        int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0) {
            // Marks the save as alive for the sweep of abandoned temporaries. A file system without
            // locks leaves only the sweep's age rule, which holds too.
            ::flock(handle, LOCK_EX | LOCK_NB);
            handle_ = handle;
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    Exception::fromLastError("open", kPlace);
    throw Exception::fromMessage(kPlace, "failed to open file.", path.c_str());
}

bool isTemporaryName(std::string_view name, std::string_view& target) {
    // At least one character of the target's name.
    if (!name.ends_with(kTemporarySuffix) ||
        name.size() < 2 + kTemporaryRandomLength + kTemporarySuffix.size())
        return false;
    const std::size_t letters = name.size() - kTemporarySuffix.size() - kTemporaryRandomLength;
    for (std::size_t i = letters; i < letters + kTemporaryRandomLength; ++i)
        if (kTemporaryLetters.find(name[i]) == std::string_view::npos)
            return false;
    if (name[letters - 1] != '.')
        return false;
    target = name.substr(0, letters - 1);
    return true;
}

int removeAbandonedTemporaries(std::string_view folder, bool (*isOurs)(std::string_view target),
                               std::chrono::seconds minimumAge) {
    int removed = 0;
    std::vector<File::FileInfo> files;
    try {
        files = File::findFiles(std::string(folder) + "/*.tmp");
    } catch (const std::exception&) {
        return 0;
    }
    const auto now = std::chrono::system_clock::now();
    for (const File::FileInfo& file : files) {
        const std::size_t slash = file.path.find_last_of('/');
        std::string_view target;
        if (!isTemporaryName(std::string_view(file.path).substr(slash + 1), target) || !isOurs(target))
            continue;
        const int handle = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat info {};
        // Under the lock: a writer that has it open holds it, and one that finished renamed it away.
        if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && ::flock(handle, LOCK_EX | LOCK_NB) == 0) {
            const auto changed = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            if (now - changed >= minimumAge && ::unlink(file.path.c_str()) == 0)
                ++removed;
        }
        ::close(handle);
    }
    return removed;
}

void File::readBlock(void* buffer, std::size_t n) {
    constexpr const char* kPlace = "System::File::readBlock";
    auto* bytes = static_cast<char*>(buffer);
    for (std::size_t done = 0; done < n;) {
        ssize_t count = ::read(handle_, bytes + done, n - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Exception::fromLastError("read", kPlace);
        }
        if (count == 0)
            throw Exception::fromErrorCode(kPlace, 30);
        done += static_cast<std::size_t>(count);
    }
}

void File::write(const void* buffer, std::size_t n) {
    constexpr const char* kPlace = "System::File::write";
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < n;) {
        ssize_t count = ::write(handle_, bytes + done, n - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Exception::fromLastError("write", kPlace);
        }
        if (count == 0)
            throw Exception::fromErrorCode(kPlace, 29);
        done += static_cast<std::size_t>(count);
    }
}

void File::sync() {
    if (::fsync(handle_) != 0)
        throw Exception::fromLastError("fsync", "System::File::sync");
}

void File::seek(uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX))
        throw Exception::fromErrno("lseek", "System::File::seek", EINVAL);
    if (lseek(handle_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw Exception::fromLastError("lseek", "System::File::seek");
}

uint64_t File::size() const {
    struct stat status {};
    if (fstat(handle_, &status) != 0)
        throw Exception::fromLastError("fstat", "System::File::size");
    return static_cast<uint64_t>(status.st_size);
}

void File::close() noexcept {
    if (handle_ < 0)
        return;
    if (!removeAtClose_.empty()) {
        // Remove the name only while it still names our file; someone may have replaced it meanwhile.
        struct stat ours {};
        struct stat named {};
        if (fstat(handle_, &ours) == 0 && stat(removeAtClose_.c_str(), &named) == 0 &&
            ours.st_dev == named.st_dev && ours.st_ino == named.st_ino)
            unlink(removeAtClose_.c_str());
        removeAtClose_.clear();
    }
    ::close(handle_);
    handle_ = -1;
}

void File::createDirectory(const std::string& path) {
    constexpr const char* kPlace = "System::File::createDirectory";
    if (mkdir(path.c_str(), 0777) == 0)
        return;
    int error = errno;
    if (error == ENOENT) {
        std::string parent = FileName::getDirectory(path);
        if (!parent.empty() && parent != path) {
            createDirectory(parent);
            if (mkdir(path.c_str(), 0777) == 0)
                return;
            error = errno;
        }
    }
    // Another process may have made it in the meantime; only a folder will do.
    if (error == EEXIST && isFolder(path))
        return;
    throw Exception::fromErrno("mkdir", kPlace, error);
}

bool File::readText(const std::string& path, std::string& text) {
    try {
        File file;
        file.open(path, kRead);
        uint64_t size = file.size();
        if (size > std::numeric_limits<std::size_t>::max())
            return false;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        file.readBlock(bytes.data(), bytes.size());
        file.close();
        // The text ends at the first NUL; the bytes after it play no part in choosing the encoding.
        std::size_t end = bytes.find('\0');
        if (end != std::string::npos)
            bytes.resize(end);
        if (String::isUtf8(bytes))
            text = std::move(bytes);
        else
            text = String::ansiToUtf8(bytes);
        return true;
    } catch (const std::exception&) {
        return false; // the reason was logged where it was raised
    }
}

// ---- listings -----------------------------------------------------------------------------------

namespace {

char32_t foldAscii(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// "*" matches any run of characters, "?" exactly one; everything else matches itself, ASCII letters in
// either case. "[" has no special meaning, as in the names users type.
bool matchWildCard(std::u32string_view pattern, std::u32string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::u32string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == U'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::u32string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool lessByName(const std::string& a, const std::string& b) {
    auto folded = [](char c) { return static_cast<unsigned char>(asciiLower(c)); };
    bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                             [&](char x, char y) { return folded(x) < folded(y); });
    if (less)
        return true;
    bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                [&](char x, char y) { return folded(x) < folded(y); });
    return !greater && a < b; // names equal but for case still get a fixed order
}

int64_t toFileTime(const timespec& time) {
    constexpr int64_t kUnixEpoch = 116444736000000000; // 1970-01-01 in 100 ns units since 1601
    return kUnixEpoch + static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// Lists the files (or the folders) of the pattern's folder whose names match its last part, sorted.
// Entry paths are the bare names.
std::vector<File::FileInfo> listFolder(std::string_view pattern, bool folders) {
    std::string expanded(pattern);
    FileName::expandVariable(expanded);
    std::string folder = FileName::getDirectory(expanded);
    std::size_t separator = expanded.find_last_of(kSeparators);
    std::string_view namePattern = separator == std::string::npos
                                       ? std::string_view(expanded)
                                       : std::string_view(expanded).substr(separator + 1);
    if (!folders && namePattern == "*.*")
        namePattern = "*"; // names without a dot are files too
    std::u32string wildCard = decodeAll(namePattern);

    std::vector<File::FileInfo> list;
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory)
        return list;
    while (dirent* entry = readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (folders && name.front() == '.')
            continue;
        if (!matchWildCard(wildCard, decodeAll(name)))
            continue;
        // Links count as what they point to; a dangling one is neither.
        struct stat status {};
        if (fstatat(dirfd(directory.get()), entry->d_name, &status, 0) != 0)
            continue;
        if (S_ISDIR(status.st_mode) != folders)
            continue;
        list.push_back({std::string(name), folders ? 0 : static_cast<uint64_t>(status.st_size),
                        toFileTime(status.st_mtim)});
    }
    std::sort(list.begin(), list.end(),
              [](const File::FileInfo& a, const File::FileInfo& b) { return lessByName(a.path, b.path); });
    return list;
}

} // namespace

std::vector<File::FileInfo> File::findFiles(std::string_view pattern,
                                            std::optional<std::string_view> prefix) {
    std::vector<FileInfo> list = listFolder(pattern, false);
    if (prefix && !prefix->empty()) {
        std::string folder(*prefix);
        FileName::expandVariable(folder);
        for (FileInfo& info : list)
            info.path = joinPath(folder, info.path);
    }
    return list;
}

std::vector<File::FileInfo> File::findFiles(std::string_view pattern) {
    std::string expanded(pattern);
    FileName::expandVariable(expanded);
    std::string folder = FileName::getDirectory(expanded);
    return findFiles(expanded, std::string_view(folder));
}

std::vector<File::FileInfo> File::findFolders(std::string_view pattern) {
    return listFolder(pattern, true);
}

std::vector<const File::FileInfo*> File::sortByPath(const std::vector<FileInfo>& list) {
    std::vector<const FileInfo*> sorted;
    sorted.reserve(list.size());
    for (const FileInfo& info : list)
        sorted.push_back(&info);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FileInfo* a, const FileInfo* b) { return a->path < b->path; });
    return sorted;
}

// ---- natural comparison -------------------------------------------------------------------------

namespace {

// Folds width, kana type and letter case, so that characters people read as the same compare equal.
char32_t foldCharacter(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0; // full-width ASCII
    if (c >= 0x3041 && c <= 0x3096)
        c += 0x60; // hiragana to katakana
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c < 0x80)
        return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20; // Latin-1
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper and lower case; the pairs start on even code points except in
        // the two runs below.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (c == 0x178)
            return 0xFF;
        if ((c % 2 == 1) == oddUpper)
            return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 0x20; // Greek
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20; // Cyrillic
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// Symbols, punctuation, spaces and control characters take no part in the order. Called on folded
// characters, so full-width punctuation is already ASCII.
bool isSymbol(char32_t c) {
    if (c < 0x80)
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (c <= 0xBF)
        return c != 0xAA && c != 0xB5 && c != 0xBA; // Latin-1 signs, except the letters among them
    return c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || // general punctuation
           (c >= 0x20A0 && c <= 0x20CF) ||                           // currency
           (c >= 0x2190 && c <= 0x23FF) ||                           // arrows, mathematics, technical
           (c >= 0x2500 && c <= 0x27BF) ||                           // box drawing, shapes, dingbats
           (c >= 0x3000 && c <= 0x3004) || (c >= 0x3008 && c <= 0x3020) || c == 0x3030 || c == 0x303D ||
           c == 0x30A0 || c == 0x30FB || // CJK punctuation, the katakana middle dot
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF5F && c <= 0xFF65); // CJK compatibility forms
}

std::u32string significantCharacters(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        char32_t c = foldCharacter(decodeNext(text, position));
        if (!isSymbol(c))
            result.push_back(c);
    }
    return result;
}

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

int compareNatural(std::string_view a, std::string_view b) {
    std::u32string x = significantCharacters(a);
    std::u32string y = significantCharacters(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Numbers: without leading zeros, the longer is larger; equal lengths compare digit by digit.
            while (i < x.size() && x[i] == '0')
                ++i;
            while (j < y.size() && y[j] == '0')
                ++j;
            std::size_t endX = i;
            std::size_t endY = j;
            while (endX < x.size() && isDigit(x[endX]))
                ++endX;
            while (endY < y.size() && isDigit(y[endY]))
                ++endY;
            if (endX - i != endY - j)
                return endX - i < endY - j ? -1 : 1;
            for (; i < endX; ++i, ++j) {
                if (x[i] != y[j])
                    return x[i] < y[j] ? -1 : 1;
            }
            continue;
        }
        if (x[i] != y[j])
            return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < x.size())
        return 1;
    if (j < y.size())
        return -1;
    return 0;
}

} // namespace System
