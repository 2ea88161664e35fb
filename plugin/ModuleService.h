#pragma once

// The module trust list and the installer. Plug-in files and script files run with the editor's full
// rights, so the editor asks once before it uses one it has not seen and remembers the answer in
// "%AppData%/module.ini" (one section per key with "trust=<n>"; 0 asks again). Files the user drops
// are confirmed, queued, and copied when the service goes at shut-down, after every plug-in is
// unloaded; then the editor starts again. Packages ("*.tv2pak", zip archives whose files lie under
// "Plugin/" and "Script/") are listed, confirmed and extracted into %AppData% then.
//
// Questions go through the ask hook (a question box by default). Without a display no answer comes:
// the file is refused for this run and asked about at the next start.
//
// Threads: main thread only (loading, saving, questions, installing), except isTrusted and
// requestTrust, which read a copy of the trusted keys under a lock and post questions to the main
// thread. checkTrust of a key already trusted allocates nothing. Ownership: the service installs itself as
// the ModuleTrust check while it lives.

#include "core/app/Singleton.h"
#include "plugin/ModuleTrust.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace System {
class Zip;
}

namespace Plugin {

class ModuleService final : public ModuleTrust, public System::SingletonAccess<ModuleService> {
public:
    static constexpr const char* kSingletonName = "Plugin::ModuleService";
    using System::SingletonAccess<ModuleService>::Get;
    static constexpr int kPackageFile = 3;
    // What a package may put into %AppData% in all.
    static constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;

    // A question for the user: the buttons left to right, the accepting one first.
    struct Question {
        std::string caption;
        std::string text;
        std::vector<std::string> buttons;
    };
    // The index of the button chosen, or none when no one can be asked.
    using Ask = std::function<std::optional<int>(const Question& question)>;

    // An opened package: its listed files, checked. Any failure leaves it empty.
    class Package {
    public:
        explicit Package(const std::string& path);
        ~Package();
        Package(const Package&) = delete;
        Package& operator=(const Package&) = delete;

        // Paths inside the archive with "/" between folders, all under "Plugin/" or "Script/".
        const std::vector<std::string>& entries() const { return entries_; }
        // Writes every entry below `root` (already expanded): each file is written beside its target and
        // renamed over it, folders are made without following links, and the whole stops at
        // kMaxPackageBytes. Throws on the first failure; files extracted before it stay.
        void extract(const std::string& root) const;

    private:
        std::vector<std::string> entries_;
        std::unique_ptr<System::Zip> archive_;
        std::string tempPath_;
    };

    // The list at "%AppData%/module.ini", questions in boxes.
    ModuleService();
    // The list at `listPath` (already expanded); `ask` answers the questions (null: a question box).
    explicit ModuleService(std::string listPath, Ask ask = {});
    // Runs the install queue, then removes the check.
    ~ModuleService() override;
    ModuleService(const ModuleService&) = delete;
    ModuleService& operator=(const ModuleService&) = delete;

    void loadTrustList();
    // Writes the list when an entry changed or one was not checked this run (it is dropped then).
    // Failures are logged and swallowed: the old list stays whole.
    void saveTrustList();

    // ModuleTrust: the use question for `key` when it is not trusted yet. A key already trusted is one
    // lookup and a mark, inline where the caller knows the service.
    bool checkTrust(const std::string& key, int kind) override {
        return ((kind == kPluginFile || kind == kScriptFile) && markTrusted(key)) ||
               checkUntrusted(key, kind);
    }
    // `subFolder` null or empty: the key is the name alone. With `install` the install question is asked
    // and the list is not consulted. Type 3 throws "invalid trust file type".
    bool checkTrust(const std::string& name, const std::string* subFolder, int type, bool install);
    // A plug-in file by its path: the key is its file name.
    bool checkTrustFile(const std::string& path);
    // ModuleTrust, for any thread: the copy of the trusted keys; a hit keeps the entry at the next save.
    bool isTrusted(const std::string& key) override;
    // ModuleTrust, for any thread: the use question, posted to the main thread once a run per key (a
    // refused key is not asked again this run). False without a main loop.
    bool requestTrust(const std::string& key, int kind) override;

    // ModuleTrust: the file's key (its name, or for a file in a sub-folder of %Script% that folder's name,
    // "\" and its name) gets the trust 0, kept at the next save.
    void distrust(const std::string& path) override;

    // Every path a plug-in or script file (an empty list too).
    static bool isInstallFileList(const std::vector<std::string>& paths);
    // 1, 2 or 3 by the extension; another throws "invalid install file type".
    static int getInstallFileType(const std::string& path);
    // The target folder, with a trailing "/", variables not expanded.
    static std::string getInstallPluginScriptPath(int type, const std::string& subFolder);
    // The first sub-folder of %Script% that already holds a file `name`, or "".
    static std::string findScriptSubFolder(const std::string& name);

    // Confirms each file, queues the accepted ones and, when any is, saves the list and restarts.
    void requestInstall(const std::vector<std::string>& paths);
    // Runs at an install restart (set by the entry point; tests watch it).
    std::function<void()> restart;
    // The package question as a dialog listing the files (the window layer installs it): true to
    // install, none when no one can answer. Empty: the question goes through the ask hook.
    std::function<std::optional<bool>(const std::vector<std::string>& files)> confirmPackage;
    bool installPending() const { return installPending_; }
    // Runs the queue now (the destructor's step); once.
    void executeInstall();

private:
    struct Entry {
        int trust = 0;
        bool kept = false;
        bool changed = false;
    };
    struct InstallItem {
        std::string source;
        std::string target;
        int type = 0;
    };

    // True for a key listed as trusted, which is marked as checked this run.
    bool markTrusted(const std::string& key) {
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.trust == 0)
            return false;
        // Stored only once: a store on every call stalls the key comparison of the next one, whose
        // masked loads cover the mark.
        if (!found->second.kept)
            found->second.kept = true;
        return true;
    }
    // checkTrust past the fast path: a bad kind, an unknown key or one not trusted.
    bool checkUntrusted(const std::string& key, int kind);
    // Copies the trusted keys for isTrusted; main thread, after every change of the list.
    void publishTrusted();
    bool confirm(const std::string& key, bool install);
    std::optional<int> ask(const Question& question);
    void executeInstallPluginScriptFile(const InstallItem& item);
    void executeInstallPackageFile(const InstallItem& item);

    std::string listPath_;
    Ask ask_;
    std::unordered_map<std::string, Entry> entries_;
    // The key built from a folder and a name, kept so that building it allocates only while it grows.
    std::string keyBuffer_;
    bool installPending_ = false;
    std::vector<InstallItem> queue_;

    // What other threads see of the list, under sharedMutex_.
    std::mutex sharedMutex_;
    std::unordered_set<std::string> sharedTrusted_;
    // Keys isTrusted found: marked as checked at the next save.
    std::unordered_set<std::string> sharedUsed_;
    // Keys whose question was posted this run.
    std::unordered_set<std::string> sharedAsked_;
};

} // namespace Plugin
