/*
 * Shared base of the output writers, plus the two replaceable hooks through which they reach the
 * user: the save dialogs and the question box. Both hooks are process-wide atomics, so installing
 * another one affects every writer at its next call. A writer is constructed with its name and
 * filter, and loadSetting then derives its section from the name and binds its order and own
 * settings to the state file. pickSaveFile and formatInfoText work from the OutputScene values
 * passed in, not from the live scene.
 */
#include "plugin/output/OutputPlugin.h"

#include "core/app/Application.h"
#include "core/file/IniFile.h"
#include "core/log/Exception.h"
#include "core/text/String.h"
#include "platform/MessageBox.h"
#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputText.h"
#include "window/ModalLock.h"
#include "window/WindowService.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Plugin {

namespace {

// Not owned: nothing here deletes it. While it is null, pickSaveFile returns nullopt, the same
// result a caller must handle as no chosen path.
std::atomic<OutputDialogs*> installedDialogs{nullptr};

// Returns an index into `labels`: 0 for OK, 1 for Cancel. A box that yields no answer counts as
// `defaultButton`.
int programQuestion(const std::string& text, int buttons, int defaultButton) {
    std::vector<std::string> labels{"OK"};
    if (buttons == kButtonsOkCancel)
        labels.emplace_back("Cancel");
    // Declared outside the `if` so that the lock lasts until the box has closed.
    std::optional<Window::ModalLock> lock;
    if (Window::WindowService::Get() != nullptr)
        lock.emplace();
    const std::optional<int> answer = Platform::showQuestionBox(
        System::Application::kName, text, Platform::MessageIcon::Warning, labels, defaultButton);
    return answer ? *answer : defaultButton;
}

// Never null, since the setter swaps null for programQuestion; askOutputQuestion therefore calls
// it unchecked.
std::atomic<OutputQuestion> installedQuestion{&programQuestion};

} // namespace

OutputDialogs* outputDialogs() {
    return installedDialogs.load();
}

void setOutputDialogs(OutputDialogs* dialogs) {
    installedDialogs.store(dialogs);
}

OutputQuestion outputQuestion() {
    return installedQuestion.load();
}

void setOutputQuestion(OutputQuestion question) {
    installedQuestion.store(question != nullptr ? question : &programQuestion);
}

int askOutputQuestion(const std::string& text, int buttons, int defaultButton) {
    return installedQuestion.load()(text, buttons, defaultButton);
}

std::optional<std::string> OutputPlugin::pickSaveFile(const OutputScene& scene, std::string path,
                                                      bool defaultExtension, bool overwriteQuestion) {
    OutputDialogs* dialogs = outputDialogs();
    if (dialogs == nullptr)
        return std::nullopt;
    barText_ = initialBarText(scene);
    SaveFileRequest request;
    request.path = std::move(path);
    request.filter = fileFilter;
    request.title = name;
    request.owner = (flag & kFlagSetting) != 0 ? this : nullptr;
    if (defaultExtension)
        request.defaultExtension = System::FileName::getFilterExtension(fileFilter, 0);
    request.overwriteQuestion = overwriteQuestion;
    return dialogs->selectSaveFile(request);
}

// `order` and `binding` are built on `set`, so it must stay the first member. The writer's
// `section` has to be assigned before construction, which reads it.
struct OutputPlugin::Settings {
    Settings(OutputPlugin& writer, int32_t index, std::shared_ptr<System::IniFile> stateFile)
        : set(writer.section.c_str()), order(set, "order", &writer.order, index),
          binding(set, std::move(stateFile)) {}
    System::Config::ParameterSet set;
    System::Config::Int order;
    System::Config::Binding binding; // last: saves before the parameter goes
};

OutputPlugin::OutputPlugin(std::string name, System::FileFilter fileFilter, int32_t flag,
                           std::string infoText)
    : name(std::move(name)), fileFilter(std::move(fileFilter)), infoText(std::move(infoText)), flag(flag) {}

OutputPlugin::~OutputPlugin() = default;

void OutputPlugin::showSetting() {
    throw System::Exception::fromMessage("Plugin::OutputPlugin::showSetting", "not implement.");
}

std::string OutputPlugin::getSettingText() {
    return name;
}

std::string OutputPlugin::getInfoText(const OutputScene& scene) {
    return formatInfoText(scene, flag);
}

void OutputPlugin::setConfigSection(const std::string&, std::shared_ptr<System::IniFile>) {}

void OutputPlugin::loadSetting(int32_t index, std::shared_ptr<System::IniFile> stateFile) {
    // The old binding ends before `section` changes and before a new one attaches to the same
    // `order` field.
    settings_.reset();
    section = "Output." + name;
    if (stateFile == nullptr) {
        order = index;
    } else {
        settings_ = std::make_unique<Settings>(*this, index, stateFile);
    }
    // Runs with or without a state file, so overrides must accept null. The pointer is moved only
    // here, after Settings took its copy.
    setConfigSection(section, std::move(stateFile));
}

std::string formatInfoText(const OutputScene& scene, int32_t flag) {
    if ((flag & (OutputPlugin::kFlagVideo | OutputPlugin::kFlagAudio)) == 0)
        return {};
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%dx%d / ", scene.width, scene.height);
    std::string text = buffer;
    // Still images have no rate or duration to show.
    if (flag & OutputPlugin::kFlagImage)
        return text;
    if (flag & OutputPlugin::kFlagVideo) {
        const double fps = scene.scale != 0 ? static_cast<double>(scene.rate) / scene.scale : 0.0;
        text += System::String::formatNumber(fps) + "fps / ";
    }
    if (flag & OutputPlugin::kFlagAudio)
        text += System::String::formatNumber(scene.audioRate / 1000.0) + "khz / ";
    const FrameRange range = exportRange(scene);
    // Widened before multiplying, so long ranges can't overflow int32: 2715 frames at rate 30,
    // scale 1 give 90.5 seconds.
    const double seconds =
        scene.rate != 0 ? static_cast<double>(range.count) * scene.scale / scene.rate : 0.0;
    const double magnitude = std::fabs(seconds);
    // Truncates rather than rounds, and minutes don't roll into hours: 90.5 becomes 01:30.50, 3600
    // becomes 60:00.00.
    std::snprintf(buffer, sizeof buffer, "%s%02d:%02d.%02d", seconds < 0 ? "-" : "",
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude) % 60,
                  static_cast<int>(magnitude * 100) % 100);
    text += buffer;
    // Same test as in exportRange, so the label appears exactly when the duration is the
    // selection's.
    if (scene.selectStart >= 0 && scene.selectEnd >= 0)
        text += "(" + translateDialog("選択範囲") + ")";
    return text + " / ";
}

} // namespace Plugin
