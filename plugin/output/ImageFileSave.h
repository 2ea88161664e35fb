#pragma once

// The built-in still-image writers: "PNGファイル出力" and "JPEGファイル出力" save the scene's cursor
// frame as one file; "連番ファイル出力" saves every frame of the export range as numbered PNG or JPEG
// files, the format taken from the extension of the chosen name. Each image is written whole through
// the image service (a temporary renamed over the name), so an export that fails leaves only whole
// images.
//
// Threads: the writers and the numbered writer's preparation on the main thread; save on the output
// worker, reading the writer's settings at each frame.

#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Plugin {

// The settings of the image writers, bound to their section.
class ImageWriterSettings;

class PngFileSave : public OutputPlugin {
public:
    static constexpr const char* kClassName = "Plugin::PngFileSave";
    PngFileSave();
    ~PngFileSave() override;
    std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                 const OutputSources& sources) override;
    void showSetting() override;
    std::string getSettingText() override;
    void setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) override;

    int32_t transparent = 1;

private:
    std::unique_ptr<ImageWriterSettings> settings_;
};

class JpgFileSave : public OutputPlugin {
public:
    static constexpr const char* kClassName = "Plugin::JpgFileSave";
    JpgFileSave();
    ~JpgFileSave() override;
    std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                 const OutputSources& sources) override;
    void showSetting() override;
    std::string getSettingText() override;
    void setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) override;

    int32_t quality = 90;

private:
    std::unique_ptr<ImageWriterSettings> settings_;
};

class SequentialFileSave : public OutputPlugin {
public:
    static constexpr const char* kClassName = "Plugin::SequentialFileSave";
    SequentialFileSave();
    ~SequentialFileSave() override;
    // Reopens the picker with the chosen name while the preparation refuses it.
    std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                 const OutputSources& sources) override;
    void showSetting() override;
    std::string getSettingText() override;
    void setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) override;

    int32_t transparent = 1;
    int32_t quality = 90;

private:
    std::unique_ptr<ImageWriterSettings> settings_;
};

class PngFileSaveFile : public OutputFile {
public:
    PngFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                    PngFileSave& writer);
    bool save() override;

private:
    PngFileSave& writer_;
};

class JpgFileSaveFile : public OutputFile {
public:
    JpgFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                    JpgFileSave& writer);
    bool save() override;

private:
    JpgFileSave& writer_;
};

class SequentialFileSaveFile : public OutputFile {
public:
    static constexpr int32_t kPng = 1;
    static constexpr int32_t kJpeg = 2;

    SequentialFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                           SequentialFileSave& writer);
    // Checks the extension and asks once when a file of the range exists; false refuses the name.
    bool prepare();
    bool save() override;

    // The name of file i of the range.
    std::string makeFileName(int32_t index) const;
    int32_t kind() const { return kind_; }

private:
    SequentialFileSave& writer_;
    int32_t kind_ = 0;
    std::string prefix_;
    std::string extension_;
    std::string numberFormat_;
};

} // namespace Plugin
