#pragma once

// One media file reader of the input service: its display name, the file-dialog filter it reads, what
// it reads, and its two user settings (trial priority and an extension override) kept in the section
// "Input." + name of the shared state file.
//
// Threads: the settings belong to the main thread (registration, the reader dialog); openFile may run
// on any thread that opens media and must serialise its own work.
// Ownership: the input service owns its readers through shared pointers; a file a reader opens holds a
// plain pointer to it and never outlives the service.

#include "media/cache/InputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace System {
class IniFile;
}

namespace Plugin {

class InputPlugin {
public:
    // Bits of `flag`.
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kSetting = 4;
    static constexpr int32_t kImage = 8;

    // `fileFilter` holds pairs of NUL-ended texts (a description, then patterns separated by ';'),
    // ended by one more NUL.
    InputPlugin(std::string name, std::string fileFilter, int32_t flag, std::string infoText = {});
    // Writes the settings back when they were loaded.
    virtual ~InputPlugin();
    InputPlugin(const InputPlugin&) = delete;
    InputPlugin& operator=(const InputPlugin&) = delete;

    // The opened file, or empty when this reader cannot open the file. May throw, which ends the
    // service's search for a reader.
    virtual std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) = 0;
    // The reader's own settings dialog; the base throws "not implement.".
    virtual void showSetting(void* parent);

    // Binds "priority" (default `index`) and "ext" to the reader's section of `stateFile` and loads them.
    void loadSetting(int32_t index, std::shared_ptr<System::IniFile> stateFile);
    // The pieces of `ext` split at ',' exactly as written; without an override, the lower-cased
    // extensions of the filter's "*.ext" patterns.
    std::vector<std::string> getExtensionList() const;
    // An empty text, or one equal to the filter's own list joined with ',', clears the override.
    void setExtension(const std::string& text);

    std::string name;
    std::string fileFilter;
    std::string infoText;
    int32_t flag = 0;
    int32_t priority = 0;
    std::string ext;

private:
    std::vector<std::string> filterExtensions() const;

    struct Settings;
    std::unique_ptr<Settings> settings_;
};

} // namespace Plugin
