// The footer formats ("FooterLeft" and "FooterRight" of style.conf) and the scene name, which come from
// outside, through the footer's expansion: any text expands without a crash; the result equals the
// expansion of each "{name}" match of the format as written, the values never scanned again; every
// unknown name gives an empty text and exactly one warning.
// Input: the scene name, the left format and the right format, each a 16-bit-length piece.

#include "component/timeline/StatusComponent.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

std::string text(std::span<const uint8_t> piece) {
    return std::string(reinterpret_cast<const char*>(piece.data()), piece.size());
}

bool known(const std::string& name) {
    for (const char* variable : {"ProjectName", "SceneName", "Resolution", "FrameRate", "SamplingRate",
                                 "CurrentTime", "TotalTime", "CurrentFrame", "TotalFrame"})
        if (name == variable)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    static Component::StatusComponent* status = new Component::StatusComponent();
    status->sceneName = text(input.piece());
    status->projectName = "{SceneName}";
    status->resolution = "1920x1080";
    status->frameRate = "30fps";
    status->samplingRate = "44.1khz";
    status->currentTime = "00:00:00.00";
    status->totalTime = "00:00:01.00";
    status->currentFrame = "1";
    status->totalFrame = "31";
    for (int side = 0; side < 2; ++side) {
        const std::string format = text(input.piece());
        std::size_t warnings = 0;
        System::Log::setSink([&warnings](const System::LogLevel& level, const char*, const char*) {
            if (level.level == 3)
                ++warnings;
        });
        std::string out;
        System::String::replaceVariables(format, out, [](std::string_view name, std::string& value) {
            status->appendStatusVariable(name, value);
        });
        System::Log::setSink(nullptr);
        // Short formats only: the pattern's own engine recurses per character.
        if (format.size() >= 256)
            continue;
        static const std::regex pattern("\\{(.+?)\\}");
        std::string expected;
        std::size_t unknown = 0, position = 0;
        for (auto match = std::sregex_iterator(format.begin(), format.end(), pattern);
             match != std::sregex_iterator(); ++match) {
            expected.append(format, position, static_cast<std::size_t>(match->position()) - position);
            const std::string name = (*match)[1].str();
            if (known(name))
                expected += status->expandStatusVariable(name);
            else
                ++unknown;
            position = static_cast<std::size_t>(match->position() + match->length());
        }
        expected.append(format, position);
        if (out != expected || warnings != unknown)
            std::abort();
    }
    return 0;
}
