// The module trust list: module.ini bytes from the input are read, keys from the input are looked up
// (every third unknown one accepted), and the list is saved. Whatever the file held, the save must read
// back as the same list: each key accepted or found trusted is trusted again without a question.

#include "fuzz/FuzzScratch.h"
#include "plugin/ModuleService.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keys the ini form holds as they are: printable ASCII without brackets, "=", comment marks or blanks.
bool isPlainKey(std::string_view key) {
    if (key.empty() || key.size() > 200)
        return false;
    for (char c : key)
        if (c <= ' ' || c >= 0x7F || c == '[' || c == ']' || c == '=' || c == ';' || c == '#')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/module.ini";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The file, then after a NUL the keys to check, one a line.
    const std::size_t split = input.find('\0');
    const std::string_view file = input.substr(0, split);
    const std::string_view keys =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::vector<std::string> trusted;
    {
        int questions = 0;
        Plugin::ModuleService service(path,
                                      [&](const Plugin::ModuleService::Question&) -> std::optional<int> {
                                          return ++questions % 3 == 0 ? 0 : 1;
                                      });
        for (std::size_t start = 0; start < keys.size();) {
            std::size_t end = keys.find('\n', start);
            if (end == std::string_view::npos)
                end = keys.size();
            const std::string key(keys.substr(start, end - start));
            start = end + 1;
            const int kind =
                key.size() % 2 == 0 ? Plugin::ModuleTrust::kPluginFile : Plugin::ModuleTrust::kScriptFile;
            if (service.checkTrust(key, kind) && isPlainKey(key))
                trusted.push_back(key);
        }
        service.saveTrustList();
    }
    Plugin::ModuleService again(
        path, [](const Plugin::ModuleService::Question&) -> std::optional<int> { return std::nullopt; });
    for (const std::string& key : trusted)
        if (!again.checkTrust(key, Plugin::ModuleTrust::kPluginFile)) {
            std::fprintf(stderr, "trusted key lost by the save: \"%s\"\n", key.c_str());
            std::abort();
        }
    return 0;
}
