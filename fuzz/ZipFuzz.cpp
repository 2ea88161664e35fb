// Zip listing: whatever the archive holds, no listed name may lead outside the folder it is unpacked
// into. The first byte chooses the input's form:
// - even: the rest is an archive file as it is;
// - odd: the rest is a list of entries, one a line, each "<attribute byte><name>", written into a fresh
//   archive by libzip (which checks no names), so that the names themselves are what is fuzzed.
//   Attribute byte bit 0: a symbolic link, bit 1: a folder, bit 2: DOS attributes instead of Unix ones.

#include "core/file/Zip.h"
#include "core/text/String.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzZipEntries.h"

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
        plain = Fuzz::writeZipEntries(path, rest);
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
