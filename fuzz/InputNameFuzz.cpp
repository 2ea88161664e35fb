// The input service's names: a multi-track name and an "ext" override text of a reader, both from
// the input. The open either finds the reader's file or fails with one of the service's messages.

#include "core/file/IniFile.h"
#include "fuzz/FuzzInput.h"
#include "plugin/InputService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Opens a name taken from the input through one input service that lives for the whole process.
// Each run gives this reader a new extension override and updates the service's extension list
// before opening, so the order of those calls matters. The reader aborts when it is handed a track
// outside 0 to 50 or a path over 65536 bytes.
class NameReader : public Plugin::InputPlugin {
public:
    // The length is explicit because the text holds NULs: 15 + 1 + 9 + 2 = 27. Without it the
    // string would end after 15 characters.
    NameReader()
        : InputPlugin("Name Reader", std::string("Any (*.mov;*.*)\0*.mov;*.*\0\0", 27), kVideo | kAudio) {}
    std::shared_ptr<Plugin::InputFile> openFile(const std::string& path, int32_t track) override {
        if (track < 0 || track > 50 || path.size() > 65536)
            std::abort();
        auto file = std::make_shared<Plugin::InputFile>();
        file->flag = Plugin::InputFile::kVideo;
        file->videoFrameNum = 2;
        return file;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Plugin::InputService* service = [] {
        auto* input = new Plugin::InputService(std::make_shared<System::IniFile>(), false);
        input->registerPlugin("class NameReader", [] { return std::make_shared<NameReader>(); });
        return input;
    }();
    Fuzz::Input input(data, size);
    const auto ext = input.piece();
    const auto name = input.piece();
    Plugin::InputPlugin& reader = *service->getPluginList().front();
    reader.setExtension(std::string(ext.begin(), ext.end()));
    for (const std::string& extension : reader.getExtensionList())
        if (extension.find(',') != std::string::npos)
            std::abort();
    service->updateExtTypeList();
    const std::string text(name.begin(), name.end());
    try {
        auto file = service->openFile(text, 1);
        // The reader's openFile does not set `plugin`, so the service must have filled it in.
        if (!file || file->plugin != &reader)
            std::abort();
    } catch (const std::exception&) {
    }
    service->getFile(text, 2);
    service->isVideoFile(text);
    return 0;
}
