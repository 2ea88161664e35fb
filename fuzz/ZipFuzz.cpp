// Zip listing: whatever the archive holds, no listed name may lead outside the folder it is unpacked
// into. The first byte chooses the input's form:
// - even: the rest is an archive file as it is;
// - odd: the rest is a list of entries, one a line, each "<attribute byte><name>", written into a fresh
//   archive by libzip (which checks no names), so that the names themselves are what is fuzzed.
//   Attribute byte bit 0: a symbolic link, bit 1: a folder, bit 2: DOS attributes instead of Unix ones.

#include "core/text/String.h"
#include "core/file/Zip.h"
#include "fuzz/FuzzScratch.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

void check(bool condition, const char* what, std::string_view name) {
    if (!condition) {
        std::fprintf(stderr, "zip listing check failed: %s: \"%.*s\"\n", what, static_cast<int>(name.size()),
                     name.data());
        std::abort();
    }
}

bool isPlainName(std::string_view name) {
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
std::vector<std::string> writeEntries(const std::string& path, std::string_view list) {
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

void checkListed(const std::string& listed) {
    check(!listed.empty(), "empty name", listed);
    check(listed.front() != '/', "absolute name", listed);
    check(listed.find('\\') == std::string::npos, "backslash", listed);
    const bool letter = (listed[0] >= 'A' && listed[0] <= 'Z') || (listed[0] >= 'a' && listed[0] <= 'z');
    check(!(letter && listed.size() >= 2 && listed[1] == ':'), "drive letter", listed);
    check(System::String::isUtf8(listed), "not UTF-8", listed);
    for (const std::string& component : System::String::split(listed, '/'))
        check(!component.empty() && component != "." && component != "..", "bad component", listed);
    const std::filesystem::path root = "/unpack/root";
    std::string inside = (root / listed).lexically_normal().string();
    check(inside.starts_with("/unpack/root/"), "escapes the folder", listed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/fuzz.zip";
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> plain;
    if ((data[0] & 1) == 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    } else {
        plain = writeEntries(path, rest);
    }

    std::unique_ptr<System::Zip> archive = System::Zip::openFile(path);
    std::filesystem::remove(path);
    if (!archive) {
        check(plain.empty(), "archive written by libzip opens", "");
        return 0;
    }
    std::vector<std::string> listed = archive->listItems();
    for (const std::string& name : listed)
        checkListed(name);
    // Plain file names (lower-case letters, digits, "_", single "/") are listed as they are.
    for (const std::string& name : plain) {
        bool found = false;
        for (const std::string& item : listed)
            found = found || item == name;
        check(found, "plain name missing", name);
    }
    return 0;
}
