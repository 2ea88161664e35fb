// Plug-in project data: any stored text read through get_param_binary with sizes from -1 to 4097 never
// writes past the size asked for, succeeds exactly for a text of twice that length whose pairs each start
// with a hexadecimal digit, and bytes written by set_param_binary read back unchanged.

#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzEditServices.h"
#include "fuzz/FuzzInput.h"
#include "plugin/common/CommonPluginService.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kGuard = 16;

bool pairsReadable(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); i += 2)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::acquireEditServices();
    // No trust list: the service loads nothing and keeps its project-data functions.
    System::Singleton<Plugin::CommonPluginService>::acquire(Fuzz::scratchFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const int32_t wanted = static_cast<int32_t>(input.number<uint16_t>() % 4099) - 1;
    const auto rest = input.bytes(input.left());
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
    Plugin::CommonPluginService& service = *Plugin::CommonPluginService::Get();
    service.setProjectKey("fuzz");
    Plugin::PROJECT_FILE* project = service.projectFile();

    // The text as stored, then read as binary: nothing past `wanted` bytes moves.
    project->set_param_string("text", std::string(text.c_str()).c_str());
    const std::string stored = project->get_param_string("text");
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::max(wanted, 0) + kGuard), 0xa5);
    const bool read = project->get_param_binary("text", buffer.data(), wanted);
    const bool expected = wanted >= 0 && stored.size() == 2 * static_cast<std::size_t>(wanted) && pairsReadable(stored);
    if (read != expected)
        __builtin_trap();
    for (std::size_t i = static_cast<std::size_t>(std::max(wanted, 0)); i < buffer.size(); ++i)
        if (buffer[i] != 0xa5)
            __builtin_trap();

    // Bytes written as binary come back; an oversized write stores nothing.
    project->clear_params();
    const int32_t count = std::min<int32_t>({wanted, static_cast<int32_t>(rest.size()), 4096});
    project->set_param_binary("bytes", rest.data(), count);
    const char* hex = project->get_param_string("bytes");
    if (hex == nullptr || std::strlen(hex) != 2 * static_cast<std::size_t>(std::max(count, 0)))
        __builtin_trap();
    std::vector<uint8_t> back(static_cast<std::size_t>(std::max(count, 0)));
    // A negative size stores an empty text, which no negative size reads back.
    if (project->get_param_binary("bytes", back.data(), count) != (count >= 0) ||
        (count > 0 && std::memcmp(back.data(), rest.data(), static_cast<std::size_t>(count)) != 0))
        __builtin_trap();
    std::vector<uint8_t> big(4097);
    project->set_param_binary("big", big.data(), 4097);
    if (project->get_param_string("big") != nullptr)
        __builtin_trap();
    return 0;
}
