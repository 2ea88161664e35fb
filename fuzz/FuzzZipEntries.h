#pragma once

// Writes fuzz input as a zip archive of named entries, one a line, each "<attribute byte><name>", through
// libzip (which checks no names), so that the names themselves are what is fuzzed. Attribute byte
// bit 0: a symbolic link, bit 1: a folder, bit 2: DOS attributes instead of Unix ones.

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace Fuzz {

inline bool isPlainName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/' ||
        name.find("//") != std::string_view::npos)
        return false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/';
        if (!letter)
            return false;
    }
    return true;
}

// Writes the entries into an archive at `path`; returns the plain file names among them, which must
// come back as they are.
inline std::vector<std::string> writeZipEntries(const std::string& path, std::string_view list) {
    std::map<std::string, bool> plainFile; // the last entry of a name decides
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        std::abort();
    while (!list.empty()) {
        std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.size() < 2)
            continue;
        const auto attribute = static_cast<uint8_t>(line.front());
        std::string name(line.substr(1));
        if (name.find('\0') != std::string::npos)
            continue; // names are C strings in libzip
        zip_source_t* source = zip_source_buffer(archive, "x", 1, 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        // Stored, not deflated: compression would cost most of each run and tests nothing of ours.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        const bool link = (attribute & 1) != 0;
        const bool folder = (attribute & 2) != 0;
        if ((attribute & 4) != 0) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS,
                                             folder ? 0x10 : 0x20);
        } else {
            mode_t mode = link ? S_IFLNK | 0777 : folder ? S_IFDIR | 0755 : S_IFREG | 0644;
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(mode) << 16);
        }
        plainFile[name] = !link && !folder && isPlainName(name);
    }
    std::vector<std::string> plain;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return plain;
    }
    for (const auto& [name, isPlain] : plainFile)
        if (isPlain)
            plain.push_back(name);
    return plain;
}

} // namespace Fuzz
