#pragma once

// The translation service: the interface is written with built-in Japanese texts, and this service
// replaces them at display time by the texts of a language file ("%Language%/<name>.tvl2" plus its
// supplements "%Language%/<name>.<anything>.tvl2"). Each section of a language file maps built-in texts
// to translations: "Effect", "Message", "Menu", "Dialog" and "Name" fill the five shared tables, every
// other section is the table of the effect it is named after.
//
// While no language is loaded every lookup gives the built-in text back; callers test isActive() and
// skip the lookup altogether.
//
// Threads: built, reloaded and destroyed on the main thread. The tables change only in loadLanguage
// (start-up and reload), so lookups take no lock; a thread other than the main thread may look up only
// while no reload can run.
// Ownership: a translated text points into the service's tables and stays valid until the next
// loadLanguage or the service's destruction. An untranslated text is the caller's own text handed back.

#include "core/app/Config.h"
#include "core/file/IniFile.h"
#include "core/app/Singleton.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Translate {

namespace detail {
inline std::atomic<bool> active{false};
} // namespace detail

// True while a language file is loaded: only then does any lookup change a text.
inline bool isActive() noexcept {
    return detail::active.load(std::memory_order_relaxed);
}

// Built-in text to translated text; whole texts, exact matches.
class TranslateTable {
public:
    // Null gives null; a listed text its translation; any other text is returned itself.
    const char* translate(const char* text) const;
    // A listed text gives its translation; any other text is returned itself.
    std::string_view translate(std::string_view text) const;
    // The translation, or null when the text is not listed.
    const std::string* find(std::string_view text) const;

    // Adds or replaces the translation of `text`.
    void set(std::string text, std::string translation);
    void clear() { map_.clear(); }
    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> map_;
};

// The steps that rebuild the interface after a language change, in the order reload runs them. Each
// subsystem registers the steps it owns; a step whose service does not exist does nothing.
enum class ReloadStage {
    ClearMenuBar,          // empty the main menu bar
    RemoveLinkedShortcuts, // drop the shortcut entries whose link field is set
    ClearCommandHandlers,  // forget the window service's command handlers
    RefillMenus,           // empty the five main menus and fill them again with the current texts
    RedrawMenuBar,
    LayOutWindows,
    RefreshSettingWindows, // an edit scope that rebuilds the object setting window and refreshes the others
};

using ReloadStep = std::function<void()>;

// Adds a step to the process-wide list. Steps run by stage, and in registration order within a stage,
// so static registration from any translation unit gives the same order
// (`static bool registered = Translate::registerReloadStep(ReloadStage::RefillMenus, refill);`).
// Before main or on the main thread. Returns true.
bool registerReloadStep(ReloadStage stage, ReloadStep step);

// Shows an information box: caption, text. The window layer installs the real box (owned by the main
// window, the other windows disabled while it shows); until one is installed the caption and text go to
// standard error and the log. Main thread.
using InformationBox = std::function<void(const std::string& caption, const std::string& text)>;
// An empty function puts the standard-error fallback back.
void setInformationBox(InformationBox box);

class TranslateService : public ::System::SingletonAccess<TranslateService> {
public:
    // The first entry of listLanguages: no translation.
    static constexpr const char* kDefaultEntry = "Default";

    // Binds the "Translate" section of the shared state file ("Language", default "*") and loads that
    // language.
    TranslateService();
    explicit TranslateService(std::shared_ptr<::System::IniFile> stateFile);
    // Turns translation off, saves the "Translate" section, then frees the tables.
    ~TranslateService();
    TranslateService(const TranslateService&) = delete;
    TranslateService& operator=(const TranslateService&) = delete;

    // Loads the current language into the tables and turns translation on. "*" is the automatic choice
    // of the first start: no language on a Japanese system, else the first language file listed. No
    // language, a missing main file or any failure give no translation and the empty language, silently.
    void loadLanguage();
    // loadLanguage, then every registered reload step.
    void reload();
    // "Default", then the name of every language file in "%Language%" (the file name up to its first
    // "."), in listing order, each once.
    std::vector<std::string> listLanguages() const;
    // The language dialog's choice: entry 0 ("Default") is no language, any other entry names one.
    // Then reload. An index outside `entries` chooses no language.
    void selectLanguage(const std::vector<std::string>& entries, std::size_t index);
    // Installs a language file dropped onto the program: copies it into "%Language%" (replacing a file
    // of that name), makes its language current, reloads and shows an information box. A failed copy
    // throws the failure of the call that failed and changes nothing.
    void registerLanguageFile(const std::string& path);

    // The Menu table's translation while translation is on; otherwise the text itself. Null gives null.
    const char* translateText(const char* text) const;
    std::string_view translateText(std::string_view text) const;
    // The table of `effectName` when it lists the text, else the Effect table. Null gives null. Meant for
    // use while translation is on.
    const char* translateEffect(const char* text, std::string_view effectName) const;
    std::string_view translateEffect(std::string_view text, std::string_view effectName) const;

    // The current language: a name, "" for none, "*" until the automatic choice is made.
    const std::string& language() const { return language_; }
    void setLanguage(std::string language) { language_ = std::move(language); }

    const TranslateTable& effect() const { return effect_; }
    const TranslateTable& message() const { return message_; }
    const TranslateTable& menu() const { return menu_; }
    const TranslateTable& dialog() const { return dialog_; }
    const TranslateTable& name() const { return name_; }
    // The table of one effect, or null.
    const TranslateTable* findEffectTable(std::string_view effectName) const;

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    void turnOff();

    TranslateTable effect_;
    TranslateTable message_;
    TranslateTable menu_;
    TranslateTable dialog_;
    TranslateTable name_;
    std::unordered_map<std::string, TranslateTable, StringHash, std::equal_to<>> effectTables_;

    ::System::Config::ParameterSet set_{"Translate"};
    std::string language_;
    ::System::Config::String languageParameter_{set_, "Language", &language_, "*"};
    // Last: loads now, saves before the tables go.
    ::System::Config::Binding binding_;
};

} // namespace Translate
