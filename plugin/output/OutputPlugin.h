#pragma once

// The base of every writer of the "ファイル出力" menu: its name, save-dialog filter, flags and the
// settings kept in its section "Output.<name>" of the shared state file, plus the texts of the save
// dialog's settings bar. The dialogs a writer shows go through the installed OutputDialogs.
//
// Threads: main thread; the output files the writers make run on the output worker and read the
// writers' settings there (a setting changes only from a dialog, while no export runs).
// Ownership: the output service owns the writers through shared pointers.

#include "core/app/Config.h"
#include "core/file/File.h"
#include "dialog/frame/FilePicker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace System {
class IniFile;
}

namespace Plugin {

class OutputFile;
class OutputPlugin;
struct OutputScene;
struct OutputSources;

// The save picker as a writer asks for it.
struct SaveFileRequest {
    std::string path; // start path; the picker may show it again
    System::FileFilter filter;
    std::string title;
    OutputPlugin* owner = nullptr; // the writer whose settings bar the picker shows, or null
    std::string defaultExtension;  // added to a name without one; empty: none
    bool overwriteQuestion = true; // the picker asks before it returns an existing file
};

// Filled by the dialog layer; each answers as the user did. Not installed: the picker answers Cancel
// and the settings stay.
class OutputDialogs {
public:
    virtual ~OutputDialogs() = default;
    // The chosen path, or none for Cancel.
    virtual std::optional<std::string> selectSaveFile(const SaveFileRequest& request) = 0;
    // The AVI settings: the two type texts; false for Cancel.
    virtual bool aviSettings(const std::string& title, std::string& videoType, std::string& audioType) = 0;
    // One integer from `minimum` to `maximum`; false for Cancel.
    virtual bool inputInteger(const std::string& title, const std::string& label, int32_t minimum,
                              int32_t maximum, int32_t& value) = 0;
    // The numbered writer's settings; false for Cancel.
    virtual bool imageSaveSettings(const std::string& title, int32_t& transparent, int32_t& quality) = 0;
    // The PNG writer's popup at the cursor over `items`; the index chosen, or -1.
    virtual int32_t popupMenu(const std::string* items, int32_t count, int32_t checked) = 0;
};
OutputDialogs* outputDialogs();
void setOutputDialogs(OutputDialogs* dialogs);

// The program's question boxes as the writers and the service ask them: the index of the button
// chosen; the default when there is no one to answer. Tests replace it.
using OutputQuestion = int (*)(const std::string& text, int buttons, int defaultButton);
inline constexpr int kButtonsOk = 1;
inline constexpr int kButtonsOkCancel = 2;
OutputQuestion outputQuestion();
void setOutputQuestion(OutputQuestion question);
// Asks through the installed question: 0 for OK.
int askOutputQuestion(const std::string& text, int buttons, int defaultButton);

// The template part is the save picker's settings bar (writers with kFlagSetting): the info and
// settings text, and the settings button, which shows the settings dialog and then only their text.
class OutputPlugin : public Dialog::FileDialogTemplate {
public:
    static constexpr int32_t kFlagVideo = 1;
    static constexpr int32_t kFlagAudio = 2;
    static constexpr int32_t kFlagSetting = 4;
    static constexpr int32_t kFlagImage = 8;

    OutputPlugin(std::string name, System::FileFilter fileFilter, int32_t flag, std::string infoText = {});
    // Saves the settings to the section they were loaded from.
    virtual ~OutputPlugin();
    OutputPlugin(const OutputPlugin&) = delete;
    OutputPlugin& operator=(const OutputPlugin&) = delete;

    // Shows the writer's save dialog and makes its output file for the scene; empty on Cancel.
    virtual std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                         const OutputSources& sources) = 0;
    // The writer's settings dialog; the base throws "not implement.".
    virtual void showSetting();
    // The text of the current settings for the bar; the base gives the name.
    virtual std::string getSettingText();
    // What will be exported, for the bar: size, rates, length, selection.
    virtual std::string getInfoText(const OutputScene& scene);
    // Binds the writer's own settings to the section and loads them; the base has none.
    virtual void setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile);

    // Sets the default of "order" to `index`, makes the section and loads "order" and the own settings.
    void loadSetting(int32_t index, std::shared_ptr<System::IniFile> stateFile);

    // The bar's texts: the label at the start, and after the settings button was used.
    std::string initialBarText(const OutputScene& scene) { return getInfoText(scene) + getSettingText(); }
    std::string commandBarText() {
        showSetting();
        return getSettingText();
    }
    // The save picker through the installed dialogs, with this writer's bar (kFlagSetting) showing
    // `scene`; none on Cancel or without dialogs.
    std::optional<std::string> pickSaveFile(const OutputScene& scene, std::string path, bool defaultExtension,
                                            bool overwriteQuestion);

    // The bar while the picker shows it.
    void onInit() override { setText(barText_); }
    void onCommand(int32_t id) override {
        if (id == kButtonId)
            setText(commandBarText());
    }

    const std::string name;
    const System::FileFilter fileFilter;
    const std::string infoText;
    const int32_t flag;
    std::string section;
    int32_t order = 0;

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
    std::string barText_;
};

// "%dx%d / " and the rest of the info text (see getInfoText) for writers of `flag`.
std::string formatInfoText(const OutputScene& scene, int32_t flag);

} // namespace Plugin
