#include "core/text/TranslateService.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "core/file/TempFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Translate {
namespace {

constexpr const char* kLanguageFolder = "%Language%/";
constexpr const char* kExtension = ".tvl2";
constexpr const char* kSharedSections[] = {"Effect", "Message", "Menu", "Dialog", "Name"};

struct RegisteredStep {
    ReloadStage stage;
    ReloadStep step;
};

std::vector<RegisteredStep>& reloadSteps() {
    // Function-local, so that registrations from other translation units' static initialisers find it
    // constructed whatever the initialisation order.
    static std::vector<RegisteredStep> steps;
    return steps;
}

InformationBox& informationBox() {
    static InformationBox box;
    return box;
}

void showInformation(const std::string& caption, const std::string& text) {
    if (informationBox()) {
        informationBox()(caption, text);
        return;
    }
    System::Log::info("Translate::TranslateService", "%s\n%s", caption.c_str(), text.c_str());
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// "ja", "ja_JP", "ja_JP.UTF-8", "ja@modifier"; "C", "POSIX" and nothing at all are not Japanese.
bool isJapaneseLocale(std::string_view locale) {
    if (!locale.starts_with("ja"))
        return false;
    return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

// The text up to the first "." of a file name: the language a file belongs to.
std::string languageOfFileName(std::string_view fileName) {
    return std::string(fileName.substr(0, fileName.find('.')));
}

bool isReadableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// The main file of a language. Listings match names case-insensitively, so the file found must be found
// the same way, or a language offered from "x.TVL2" could never load; a name of exactly that spelling
// wins over others.
std::optional<std::string> findMainFile(const std::string& language) {
    std::string exactName = language + kExtension;
    std::optional<std::string> found;
    for (System::File::FileInfo& info : System::File::findFiles(kLanguageFolder + exactName)) {
        if (info.path.substr(info.path.find_last_of('/') + 1) == exactName)
            return std::move(info.path);
        if (!found)
            found = std::move(info.path);
    }
    return found;
}

std::string unescapeLineBreaks(std::string text) {
    System::String::replaceAll(text, "\\n", "\n");
    return text;
}

void fillTable(TranslateTable& table, const System::IniFile::SectionRef& section) {
    section.forEachValue([&](const std::string& key, const System::IniFile::VALUE& value) {
        std::string text = unescapeLineBreaks(key);
        std::string translation = value.text.empty() ? text : unescapeLineBreaks(value.text);
        table.set(std::move(text), std::move(translation));
    });
}

// Copies through a temporary file beside the destination, so that a failed copy leaves an installed
// file of the same name as it was, and a file dropped from the language folder itself is no copy onto
// itself.
void copyReplacing(const std::string& source, const std::string& destination) {
    constexpr const char* kPlace = "Translate::TranslateService::registerLanguageFile";
    // The name is reserved first, so that two copies to one destination never share a temporary file.
    System::TempFile temporary;
    {
        System::File reserved;
        temporary = System::TempFile(reserved.openTemporaryBeside(destination));
    }
    std::error_code error;
    std::filesystem::copy_file(source, temporary.path(), std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error)
        throw System::Exception::fromErrno("copy_file", kPlace, error.value());
    std::filesystem::rename(temporary.path(), destination, error);
    if (error)
        throw System::Exception::fromErrno("rename", kPlace, error.value());
    temporary.release();
}

} // namespace

// ---- TranslateTable -----------------------------------------------------------------------------

const char* TranslateTable::translate(const char* text) const {
    if (text == nullptr)
        return nullptr;
    const std::string* translation = find(text);
    return translation != nullptr ? translation->c_str() : text;
}

std::string_view TranslateTable::translate(std::string_view text) const {
    const std::string* translation = find(text);
    return translation != nullptr ? std::string_view(*translation) : text;
}

const std::string* TranslateTable::find(std::string_view text) const {
    auto found = map_.find(text);
    return found != map_.end() ? &found->second : nullptr;
}

void TranslateTable::set(std::string text, std::string translation) {
    map_.insert_or_assign(std::move(text), std::move(translation));
}

// ---- registration -------------------------------------------------------------------------------

bool registerReloadStep(ReloadStage stage, ReloadStep step) {
    auto& steps = reloadSteps();
    auto position =
        std::upper_bound(steps.begin(), steps.end(), stage,
                         [](ReloadStage value, const RegisteredStep& entry) { return value < entry.stage; });
    steps.insert(position, RegisteredStep{stage, std::move(step)});
    return true;
}

void setInformationBox(InformationBox box) {
    informationBox() = std::move(box);
}

// ---- TranslateService ---------------------------------------------------------------------------

TranslateService::TranslateService() : TranslateService(Setting::SettingService::Get()->stateFile()) {}

TranslateService::TranslateService(std::shared_ptr<System::IniFile> stateFile)
    : binding_(set_, std::move(stateFile)) {
    loadLanguage();
}

TranslateService::~TranslateService() {
    // Off before the tables go, so that nobody looks into them on the way out.
    detail::active.store(false, std::memory_order_relaxed);
}

void TranslateService::turnOff() {
    detail::active.store(false, std::memory_order_relaxed);
    effect_.clear();
    message_.clear();
    menu_.clear();
    dialog_.clear();
    name_.clear();
    effectTables_.clear();
}

void TranslateService::loadLanguage() {
    // The tables are rebuilt below: nothing may look into them half-filled.
    turnOff();
    try {
        if (language_ == "*") {
            // Replaced in memory and saved at shut-down, so the choice is made on the first start only.
            language_.clear();
            if (!isJapaneseLocale(System::Process::userLocale())) {
                std::vector<std::string> languages = listLanguages();
                if (languages.size() > 1)
                    language_ = languages[1];
            }
        }
        if (language_.empty())
            return;

        // The ini reader takes a missing file for an empty one; a missing main file is no language.
        std::optional<std::string> mainFile = findMainFile(language_);
        if (!mainFile || !isReadableFile(*mainFile)) {
            language_.clear();
            return;
        }
        System::IniFile file;
        file.loadFile(*mainFile);
        // Merged after the main file, so that it wins key by key, then earlier supplements over later.
        for (const System::File::FileInfo& supplement :
             System::File::findFiles(kLanguageFolder + language_ + ".*" + kExtension))
            file.loadFile(supplement.path, true);

        TranslateTable* shared[] = {&effect_, &message_, &menu_, &dialog_, &name_};
        for (std::size_t i = 0; i < std::size(kSharedSections); ++i) {
            fillTable(*shared[i], file.findSection(kSharedSections[i]));
            file.eraseSection(kSharedSections[i]);
        }
        for (const System::IniFile::SectionRef& section : file.sections())
            fillTable(effectTables_[section.name()], section);

        detail::active.store(true, std::memory_order_relaxed);
    } catch (const std::exception& failure) {
        turnOff();
        language_.clear();
        System::Log::verbose("Translate::TranslateService::loadLanguage", "no translation : %s",
                             failure.what());
    }
}

void TranslateService::reload() {
    loadLanguage();
    // By index: a step may register further steps.
    auto& steps = reloadSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ReloadStep step = steps[i].step;
        step();
    }
}

std::vector<std::string> TranslateService::listLanguages() const {
    std::vector<std::string> languages{kDefaultEntry};
    for (const System::File::FileInfo& info :
         System::File::findFiles(std::string(kLanguageFolder) + "*" + kExtension, std::nullopt)) {
        std::string language = languageOfFileName(info.path);
        if (!language.empty() &&
            std::find(languages.begin() + 1, languages.end(), language) == languages.end())
            languages.push_back(std::move(language));
    }
    return languages;
}

void TranslateService::selectLanguage(const std::vector<std::string>& entries, std::size_t index) {
    language_ = index > 0 && index < entries.size() ? entries[index] : std::string();
    reload();
}

void TranslateService::registerLanguageFile(const std::string& path) {
    std::string source = System::FileName(path).str();
    std::string fileName = source.substr(source.find_last_of("/\\") + 1);
    std::string destination = System::FileName(kLanguageFolder + fileName).str();
    copyReplacing(source, destination);

    language_ = languageOfFileName(fileName);
    reload();

    std::string text = "言語ファイルを設定しました";
    if (isActive())
        text = std::string(message_.translate(std::string_view(text)));
    showInformation(System::Application::kName, text);
}

const char* TranslateService::translateText(const char* text) const {
    return isActive() ? menu_.translate(text) : text;
}

std::string_view TranslateService::translateText(std::string_view text) const {
    return isActive() ? menu_.translate(text) : text;
}

const char* TranslateService::translateEffect(const char* text, std::string_view effectName) const {
    if (text == nullptr)
        return nullptr;
    return translateEffect(std::string_view(text), effectName).data();
}

std::string_view TranslateService::translateEffect(std::string_view text, std::string_view effectName) const {
    if (const TranslateTable* table = findEffectTable(effectName))
        if (const std::string* translation = table->find(text))
            return *translation;
    return effect_.translate(text);
}

const TranslateTable* TranslateService::findEffectTable(std::string_view effectName) const {
    auto found = effectTables_.find(effectName);
    return found != effectTables_.end() ? &found->second : nullptr;
}

} // namespace Translate
