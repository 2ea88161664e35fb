/*
 * Lists and reads the files of a zip archive through libzip, without writing to it. The factory
 * opens the archive and the object owns the handle until it is destroyed. Listing and reading both
 * walk the entries by index and put each through the same steps: fetch the name, decide the kind,
 * clean the path. The cleaned path is what a caller sees and passes back, so both walks must keep
 * applying the same rules.
 */
#include "core/file/Zip.h"

#include "core/log/Log.h"
#include "core/text/String.h"

#include <string_view>
#include <sys/stat.h>
#include <zip.h>

namespace System {
namespace {

constexpr const char* kListPlace = "System::Zip::listItems";

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

enum class EntryKind { File, Folder, Link };

// The name is tested first, then the attributes, which are read according to the system that wrote
// them. An entry that gives no clue counts as a file.
EntryKind entryKind(zip_t* archive, zip_uint64_t index, std::string_view name) {
    if (!name.empty() && name.back() == '/')
        return EntryKind::Folder;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return EntryKind::File;
    if (system == ZIP_OPSYS_UNIX) {
        // The upper 16 bits hold the Unix mode: 0xA1FF0000 gives 0xA1FF, octal 120777, a symbolic
        // link.
        mode_t mode = static_cast<mode_t>(attributes >> 16);
        if (S_ISLNK(mode))
            return EntryKind::Link;
        if (S_ISDIR(mode))
            return EntryKind::Folder;
    } else if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == ZIP_OPSYS_VFAT) {
        constexpr zip_uint32_t kDosFolder = 0x10;
        if ((attributes & kDosFolder) != 0)
            return EntryKind::Folder;
    }
    return EntryKind::File;
}

// Builds the listed path from an entry name; returns why the name is refused, or nullptr.
const char* cleanPath(std::string_view name, std::string& path) {
    if (!name.empty() && name.front() == '/')
        return "absolute path";
    if (name.find('\\') != std::string_view::npos)
        return "backslash";
    // Callers reuse one string across entries. After a refusal it may hold part of a path, so it
    // counts only when nullptr is returned.
    path.clear();
    for (std::string_view component : String::split(name, '/')) {
        // Refused outright instead of resolved, so even "a/../b" fails, while "a/./b//c" becomes
        // "a/b/c".
        if (component == "..")
            return "parent folder";
        if (component.empty() || component == ".")
            continue;
        if (!path.empty())
            path += '/';
        path += component;
    }
    if (path.empty())
        return "empty name";
    // Checked on the cleaned path: "./C:/x" would otherwise be listed as "C:/x".
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':')
        return "drive letter";
    return nullptr;
}

// The entry's stored name, as UTF-8: names not in UTF-8 are read as the legacy code page.
bool entryName(zip_t* archive, zip_uint64_t index, std::string& name) {
    // Raw bytes are requested so that libzip does not convert the name before the UTF-8 test
    // below.
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr)
        return false;
    name = String::isUtf8(raw) ? std::string(raw) : String::ansiToUtf8(raw);
    return true;
}

} // namespace

Zip::~Zip() {
    zip_discard(archive_);
}

std::unique_ptr<Zip> Zip::openFile(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Log::warn("System::Zip::openFile", "can not open zip archive. %s [%s]", zip_error_strerror(&error),
                  path.c_str());
        // The text from zip_error_strerror belongs to the error object, so this comes after the
        // log call.
        zip_error_fini(&error);
        return nullptr;
    }
    return std::unique_ptr<Zip>(new Zip(archive));
}

std::vector<std::string> Zip::listItems(std::size_t* refused) const {
    std::vector<std::string> list;
    if (refused != nullptr)
        *refused = 0;
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    std::string path;
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        std::string name;
        // An entry whose name cannot be fetched is skipped without being counted as refused.
        if (!entryName(archive_, index, name))
            continue;
        EntryKind kind = entryKind(archive_, index, name);
        if (kind == EntryKind::Folder)
            continue;
        if (kind == EntryKind::Link) {
            Log::warn(kListPlace, "zip entry refused (symbolic link): %s", name.c_str());
            if (refused != nullptr)
                ++*refused;
            continue;
        }
        if (const char* reason = cleanPath(name, path)) {
            Log::warn(kListPlace, "zip entry refused (%s): %s", reason, name.c_str());
            if (refused != nullptr)
                ++*refused;
            continue;
        }
        list.push_back(path);
    }
    return list;
}

bool Zip::readItem(std::string_view item,
                   const std::function<bool(const char* bytes, std::size_t size)>& sink) const {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    std::string path;
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        std::string name;
        if (!entryName(archive_, index, name))
            continue;
        // The order matters: the path is compared only once cleanPath has accepted the name. Of
        // several entries with the same cleaned path, the first is read.
        if (entryKind(archive_, index, name) != EntryKind::File || cleanPath(name, path) != nullptr ||
            path != item)
            continue;
        // Opened by index because the stored name may differ from the cleaned one, as "./a" does
        // from "a".
        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (file == nullptr)
            return false;
        char block[64 * 1024];
        bool ok = true;
        for (;;) {
            zip_int64_t n = zip_fread(file, block, sizeof block);
            if (n < 0) {
                ok = false;
                break;
            }
            // At the end (n is 0) the sink is not called and the result is true, so an empty file
            // succeeds without any block. A read error may follow blocks already delivered, so a
            // caller must not keep them on false.
            if (n == 0 || !sink(block, static_cast<std::size_t>(n))) {
                ok = n == 0;
                break;
            }
        }
        zip_fclose(file);
        return ok;
    }
    return false;
}

} // namespace System
