/*
 * Decides which plug-in and script files may be used and installs new ones. Answers are kept in
 * entries_, loaded from an ini list with one section per file key; sets copied from it under a
 * mutex serve isTrusted and requestTrust, and saveTrustList writes back what this run used or
 * decided. Installing takes two phases: requestInstall asks the user, queues the accepted files
 * and calls restart, then executeInstall, run by the destructor, copies or unpacks the queue. Each
 * installed file goes through writeReplacing, so a failure leaves the old one whole.
 */
#include "plugin/ModuleService.h"

#include "core/app/Application.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/file/TempFile.h"
#include "core/file/Zip.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "dialog/ErrorBox.h"
#include "platform/MessageBox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace Plugin {

namespace {

constexpr const char* kCheckPlace = "Plugin::ModuleService::checkTrust";
constexpr const char* kTypePlace = "Plugin::ModuleService::getInstallFileType";
constexpr const char* kPathPlace = "Plugin::ModuleService::getInstallPluginScriptPath";
constexpr const char* kInstallPlace = "Plugin::ModuleService::executeInstallPluginScriptFile";
constexpr const char* kPackageInstallPlace = "Plugin::ModuleService::executeInstallPackageFile";
constexpr const char* kPackagePlace = "Plugin::ModuleService::Package::Package";

constexpr const char* kInstallTitle = "プラグイン・スクリプトのインストール";
constexpr const char* kUseTitle = "スクリプト・プラグインの追加";
constexpr const char* kUseText = "下記のプラグインまたはスクリプトのファイルが追加されています";
constexpr const char* kInstallText = "下記のプラグインまたはスクリプトのファイルをインストールします";
constexpr const char* kRisk =
    "プラグインやスクリプトは有用ですがマルウェア等のプログラムが含まれるリスクがあります\n"
    "信頼できる開発元から提供されていることを確認して使用してください";
constexpr const char* kUseNote = "※使用しない場合はファイルを削除してください";
constexpr const char* kInstallNote = "※インストール後にアプリケーションを再起動します";
constexpr const char* kAccept = "このプラグイン・スクリプトを信頼して使用する";
constexpr const char* kRefuse = "使用しない";
constexpr const char* kRefuseInstall = "インストールしない";

constexpr std::array kPluginExtensions = {"tvi2", "tvo2", "tvf2", "tvx2"};
constexpr std::array kScriptExtensions = {"mod2", "anm2", "obj2", "cam2", "scn2", "tra2"};

// Goes by the extension alone: "a.anm2" is a script, "a.tv2pak" a package, "a.txt" gives 0.
// getInstallFileType turns that 0 into an exception, isInstallFileList into false.
int fileTypeOf(const std::string& path) {
    const std::string extension = System::FileName::getExtension(path);
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), extension) != list.end(); };
    if (in(kPluginExtensions))
        return ModuleTrust::kPluginFile;
    if (in(kScriptExtensions))
        return ModuleTrust::kScriptFile;
    return extension == "tv2pak" ? ModuleService::kPackageFile : 0;
}

// Both separators count, so "x/y\a.anm2" gives "a.anm2"; a path ending in a separator gives an
// empty name.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An owned descriptor.
struct Descriptor {
    // Negative means nothing is open, so a failed open can be stored here and tested afterwards.
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, the second time perhaps after it was given to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Writes `fill`'s bytes to `name` in the folder `folder`: into a new file beside it, synced, then renamed
// over it, so that a failure leaves the old file whole. The temporary has the saves' form and lock, so
// that the start-up's sweep knows one a kill left behind. fill(fd) returns false on its own failure,
// having set errno.
template <class Fill>
void writeReplacing(int folder, const std::string& name, const char* place, Fill&& fill) {
    std::string temporary;
    Descriptor out(-1);
    // O_EXCL makes the open fail with EEXIST when the name is taken; then another name is tried,
    // up to 100 times. A different error ends the loop at once, with errno still set for the
    // exception below.
    for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
        temporary = System::temporaryNameFor(name);
        out.fd =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out.fd < 0 && errno != EEXIST)
            break;
    }
    if (out.fd < 0)
        throw System::Exception::fromLastError("openat", place);
    ::flock(out.fd, LOCK_EX | LOCK_NB);
    // Removes the temporary on each way out before the rename, also when `fill` throws. Declared
    // after `out`, it is destroyed first, so the file is unlinked while its lock is still held.
    struct Remove {
        int folder;
        const std::string& name;
        bool keep = false;
        ~Remove() {
            if (!keep)
                ::unlinkat(folder, name.c_str(), 0);
        }
    } remove{folder, temporary};
    if (!fill(out.fd))
        throw System::Exception::fromLastError("write", place);
    // The bytes must be on disk before the rename; otherwise a power cut could leave the final
    // name on a file with missing contents.
    if (::fsync(out.fd) != 0)
        throw System::Exception::fromLastError("fsync", place);
    // Both names are relative to the same folder descriptor, so this is a rename within one folder
    // that replaces the old file in a single step.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        throw System::Exception::fromLastError("renameat", place);
    remove.keep = true;
}

// write may take fewer bytes than offered: of 65536 bytes with 4096 taken, the next turn offers
// the remaining 61440. An interrupted call is repeated from the same position, and a size of 0
// succeeds without writing.
bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the file `source` to `fd`.
bool copyInto(const std::string& source, int fd) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is still that of the failed open here, as writeReplacing expects from its `fill`.
    if (in.fd < 0)
        return false;
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of the file and means success; a negative result is a failure.
        if (n <= 0)
            return n == 0;
        if (!writeAll(fd, block, static_cast<std::size_t>(n)))
            return false;
    }
}

// An unset, empty or relative TMPDIR falls back to "/tmp". The result ends in a slash, so a file
// name can be appended directly.
std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

void showInstallFailure(const std::exception& exception) {
    System::Log::error("Dialog::showException", "show exception dialog.\n%s", exception.what());
    Dialog::showErrorBox(exception.what(), System::Application::exceptionCaption().c_str());
}

} // namespace

// ---- the trust list

ModuleService::ModuleService() : ModuleService(System::FileName("%AppData%/module.ini").str()) {}

// The list is loaded and published before install(this) makes the service reachable through
// ModuleTrust::Get, so the first caller finds the saved answers.
ModuleService::ModuleService(std::string listPath, Ask ask)
    : listPath_(std::move(listPath)), ask_(std::move(ask)) {
    loadTrustList();
    install(this);
}

// Withdraws itself only while it is still the current service, so one installed later stays in
// place. Questions posted earlier then no longer reach this object, and the queued files are
// installed last.
ModuleService::~ModuleService() {
    if (ModuleTrust::Get() == this)
        install(nullptr);
    executeInstall();
}

// Reads sections in order and stops at the first bad one, keeping those before it: with "a" good,
// "b" lacking a "trust" value and "c" good, only "a" is loaded. A file that cannot be loaded
// leaves the table empty.
void ModuleService::loadTrustList() {
    System::IniFile ini;
    if (!ini.loadFile(listPath_))
        return;
    // A header that could not be read ends the list after the good section before it.
    const std::string* lastGood = ini.lostHeaders().empty() ? nullptr : &ini.lostHeaders().front().before;
    // No good section stands before the lost header, so nothing in the list is taken.
    if (lastGood != nullptr && lastGood->empty())
        return;
    // The callback cannot end the iteration itself; once this is set, the remaining sections are
    // passed over.
    bool stop = false;
    ini.forEachSection([&](const System::IniFile::SectionRef& section) {
        if (stop)
            return;
        if (!section.contains("trust")) {
            stop = true;
            return;
        }
        int trust = 0;
        try {
            trust = section.findValue("trust").toInt(0);
        } catch (const std::exception&) {
            stop = true;
            return;
        }
        // The first of two sections with the same name wins. Entries start as not kept: unless
        // this run uses or decides on them, the next save drops them.
        entries_.try_emplace(section.name(), Entry{trust, false, false});
        if (lastGood != nullptr && section.name() == *lastGood)
            stop = true;
    });
    publishTrusted();
}

// Rebuilds the shared set from entries_. It has to follow each change of a trust value or removal
// of an entry, because isTrusted looks only at this copy.
void ModuleService::publishTrusted() {
    std::lock_guard lock(sharedMutex_);
    sharedTrusted_.clear();
    for (const auto& [key, entry] : entries_)
        if (entry.trust != 0)
            sharedTrusted_.insert(key);
}

// Also notes the use, which saveTrustList turns into `kept`; without that note a file in use would
// fall out of the list at the next save. Refused and unknown keys both give false.
bool ModuleService::isTrusted(const std::string& key) {
    std::lock_guard lock(sharedMutex_);
    if (!sharedTrusted_.contains(key))
        return false;
    if (!sharedUsed_.contains(key))
        sharedUsed_.insert(key);
    return true;
}

// True means a question was posted by this call, not that the file is trusted. Once posted, the
// key stays in sharedAsked_, so repeated requests for it do not pile up questions.
bool ModuleService::requestTrust(const std::string& key, int kind) {
    {
        std::lock_guard lock(sharedMutex_);
        // Testing and marking happen in one insert under the lock, so two threads asking for the
        // same key cannot both post.
        if (!sharedAsked_.insert(key).second)
            return false;
    }
    // The service found when the question runs: this one may be gone by then.
    const bool posted = System::MainThread::post([key, kind] {
        // With no current service, or one of another type, the cast gives null and the question is
        // dropped.
        if (auto* service = dynamic_cast<ModuleService*>(ModuleTrust::Get()))
            service->checkTrust(key, kind);
    });
    // Nothing will ask now, so the key is released and a later request can try again.
    if (!posted) {
        std::lock_guard lock(sharedMutex_);
        sharedAsked_.erase(key);
    }
    return posted;
}

// Writes the entries that were used, asked about or decided in this run and forgets the others.
// The notes left by isTrusted are moved into entries_ first, since they decide what stays.
void ModuleService::saveTrustList() {
    {
        std::lock_guard lock(sharedMutex_);
        for (const std::string& key : sharedUsed_)
            if (auto found = entries_.find(key); found != entries_.end())
                found->second.kept = true;
        sharedUsed_.clear();
    }
    // An entry that is not kept also calls for a write, because it has to leave the file: with "a"
    // used and "b" unused, the list is rewritten with "a" alone. An empty table counts as
    // unchanged.
    const bool unchanged = std::all_of(entries_.begin(), entries_.end(), [](const auto& entry) {
        return entry.second.kept && !entry.second.changed;
    });
    if (unchanged)
        return;
    try {
        // Keys in order, so that the same list always saves to the same bytes.
        std::vector<const std::pair<const std::string, Entry>*> kept;
        // An empty key has no section form ("[]" is read as no section) and would end the list there.
        for (const auto& entry : entries_)
            if (entry.second.kept && !entry.first.empty())
                kept.push_back(&entry);
        std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        System::IniFile::Save save(listPath_);
        for (const auto* entry : kept) {
            // Flattening alters its argument and the table's key is const, hence the copy. A line
            // break left in the name would split the section header.
            std::string key = entry->first;
            System::IniFile::flattenLineBreaks(key);
            save.writeSection(key);
            save.writeValue("trust", std::to_string(entry->second.trust));
        }
        save.close();
    } catch (const std::exception&) {
        // Logged by the failure; the old list stays as it was.
        return;
    }
    // Reached only once the file was closed successfully. After a failed save the entries and
    // their `changed` flags are untouched, so the next call tries again.
    std::erase_if(entries_, [](const auto& entry) { return !entry.second.kept; });
    for (auto& entry : entries_)
        entry.second.changed = false;
    // The dropped entries must leave the shared set too; isTrusted answers false for them from
    // here on.
    publishTrusted();
}

// Comes after the trusted lookup has failed. A known entry with trust 0 is marked kept, so it
// stays in the list even if the user refuses again.
bool ModuleService::checkUntrusted(const std::string& key, int kind) {
    if (kind != kPluginFile && kind != kScriptFile)
        throw System::Exception::fromMessage(kCheckPlace, "invalid trust file type");
    if (auto found = entries_.find(key); found != entries_.end())
        found->second.kept = true;
    return confirm(key, false);
}

// The key is the bare name, or folder, backslash and name: "fx" and "a.anm2" give "fx\a.anm2".
// With `install` set the user is asked even about a key that is already trusted.
bool ModuleService::checkTrust(const std::string& name, const std::string* subFolder, int type,
                               bool install) {
    if (type != kPluginFile && type != kScriptFile)
        throw System::Exception::fromMessage(kCheckPlace, "invalid trust file type");
    if (subFolder == nullptr || subFolder->empty())
        return install ? confirm(name, true) : checkTrust(name, type);
    // A question may come back here (a box's event loop): the key goes out as a copy of the buffer.
    keyBuffer_.assign(*subFolder).append("\\").append(name);
    if (install)
        return confirm(std::string(keyBuffer_), true);
    return markTrusted(keyBuffer_) || checkUntrusted(std::string(keyBuffer_), type);
}

// Rebuilds the key that checkTrust uses. With "%Script%" being "/s", "/s/fx/a.anm2" gives
// "fx\a.anm2", while "/s/a.anm2" and the deeper "/s/x/y/a.anm2" both give "a.anm2".
void ModuleService::distrust(const std::string& path) {
    std::string key = fileNameOf(path);
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        const std::size_t parent = folder.find_last_of("/\\");
        if (parent != std::string::npos && folder.substr(0, parent) == System::FileName("%Script%").str())
            key = folder.substr(parent + 1) + "\\" + key;
    }
    // Creates the entry when the key is unknown, so the refusal is recorded as well. The file is
    // written only at the next saveTrustList, which `changed` makes necessary.
    Entry& entry = entries_[key];
    entry.trust = 0;
    entry.kept = true;
    entry.changed = true;
    publishTrusted();
}

// Keys a plug-in by its file name without the folder: "/p/a.tvf2" is looked up as "a.tvf2".
bool ModuleService::checkTrustFile(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return checkTrust(path, kPluginFile);
    keyBuffer_.assign(path, slash + 1);
    return markTrusted(keyBuffer_) || checkUntrusted(std::string(keyBuffer_), kPluginFile);
}

// The answer is the index of the chosen button, 0 being the accepting one, or empty when there was
// none. ask_, when set, answers in place of the box.
std::optional<int> ModuleService::ask(const Question& question) {
    if (ask_)
        return ask_(question);
    // Enter does not accept: only the accepting button does.
    return Platform::showQuestionBox(question.caption, question.text, Platform::MessageIcon::Warning,
                                     question.buttons, static_cast<int>(question.buttons.size()) - 1);
}

bool ModuleService::confirm(const std::string& key, bool install) {
    Question question;
    question.caption = install ? kInstallTitle : kUseTitle;
    question.text = std::string(install ? kInstallText : kUseText) + "\n\n" + key + "\n\n" + kRisk + "\n\n" +
                    (install ? kInstallNote : kUseNote);
    question.buttons = {kAccept, install ? kRefuseInstall : kRefuse};
    const std::optional<int> answer = ask(question);
    // No answer (no display) refuses for this run; the file is asked about again next time.
    if (!answer || *answer != 0)
        return false;
    // Looked up only after the answer, since other calls may change or erase entries while the box
    // is open. A refusal never gets here, so it leaves an existing entry as it was.
    Entry& entry = entries_[key];
    entry = {1, true, true};
    publishTrusted();
    return true;
}

// ---- the installer

bool ModuleService::isInstallFileList(const std::vector<std::string>& paths) {
    // A package in the list makes the result false; an empty list gives true.
    return std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
        const int type = fileTypeOf(path);
        return type == kPluginFile || type == kScriptFile;
    });
}

int ModuleService::getInstallFileType(const std::string& path) {
    const int type = fileTypeOf(path);
    if (type == 0)
        throw System::Exception::fromMessage(kTypePlace, "invalid install file type");
    return type;
}

// Returns a folder with its placeholder unexpanded and a trailing slash, ready for a file name: a
// script with sub-folder "fx" gives "%Script%/fx/". A package gets the root above the plug-in and
// script folders, because its entries name those themselves.
std::string ModuleService::getInstallPluginScriptPath(int type, const std::string& subFolder) {
    switch (type) {
    case kPluginFile:
        return "%Plugin%/";
    case kScriptFile:
        return subFolder.empty() ? "%Script%/" : "%Script%/" + subFolder + "/";
    case kPackageFile:
        return "%AppData%/";
    default:
        throw System::Exception::fromMessage(kPathPlace, "invalid install file type");
    }
}

// Finds the folder directly below the script folder that already holds this name, so a new copy
// replaces the script where it lies. The first match wins; an empty result means the script folder
// itself.
std::string ModuleService::findScriptSubFolder(const std::string& name) {
    const std::string scripts = System::FileName("%Script%").str();
    for (const System::File::FileInfo& folder : System::File::findFolders(scripts + "/*")) {
        struct stat info {};
        // A folder of the same name does not count, only a regular file.
        if (::stat((scripts + "/" + folder.path + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return folder.path;
    }
    return {};
}

// Asks about each file in turn and copies nothing yet; a refused file is skipped and the rest go
// on.
void ModuleService::requestInstall(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::string name = fileNameOf(path);
        const int type = getInstallFileType(name);
        if (type == kPackageFile) {
            Package package(path);
            // A package that could not be read also has no entries, so it is passed over without a
            // question.
            if (package.entries().empty())
                continue;
            if (!ask_ && confirmPackage) {
                const std::optional<bool> trusted = confirmPackage(package.entries());
                if (!trusted || !*trusted)
                    continue;
            } else {
                Question question;
                question.caption = kInstallTitle;
                question.text = kInstallText;
                question.text += "\n";
                for (const std::string& entry : package.entries())
                    question.text += "\n" + entry;
                question.text += std::string("\n\n") + kRisk + "\n\n" + kInstallNote;
                question.buttons = {kAccept, kRefuseInstall};
                const std::optional<int> answer = ask(question);
                if (!answer || *answer != 0)
                    continue;
            }
            // The target is the root folder, to which extract adds the path of each entry.
            // Accepting a package adds no key to the trust list.
            queue_.push_back({path, System::FileName("%AppData%").str(), kPackageFile});
            installPending_ = true;
            continue;
        }
        // The sub-folder goes into both the key and the target: for a script found in "fx" the
        // user is asked about "fx\a.anm2", and the file is installed into that folder.
        const std::string subFolder = type == kScriptFile ? findScriptSubFolder(name) : std::string();
        if (!checkTrust(name, &subFolder, type, true))
            continue;
        queue_.push_back(
            {path, System::FileName(getInstallPluginScriptPath(type, subFolder) + name).str(), type});
        installPending_ = true;
    }
    // When all files were refused and no earlier request is waiting, there is neither a save nor a
    // restart.
    if (!installPending_)
        return;
    // The accepted keys must be on disk before the restart, or the next start would ask about the
    // same files again.
    saveTrustList();
    if (restart)
        restart();
}

void ModuleService::executeInstall() {
    if (!installPending_)
        return;
    // Cleared before the work starts, so a call arriving while an error box is open does not run
    // the queue a second time.
    installPending_ = false;
    for (const InstallItem& item : queue_) {
        System::Log::info(kInstallPlace, "install : %s", item.target.c_str());
        // Each item has its own try: a failure is shown and the next item still gets its turn.
        try {
            if (item.type == kPackageFile)
                executeInstallPackageFile(item);
            else
                executeInstallPluginScriptFile(item);
        } catch (const std::exception& exception) {
            showInstallFailure(exception);
        }
    }
    queue_.clear();
}

void ModuleService::executeInstallPluginScriptFile(const InstallItem& item) {
    const std::string folder = System::FileName::getDirectory(item.target);
    System::File::createDirectory(folder);
    // The temporary file and the rename both work relative to this descriptor, so they stay in one
    // folder even if its path changes meanwhile.
    Descriptor directory(::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (directory.fd < 0)
        throw System::Exception::fromLastError("CopyFile", kInstallPlace);
    writeReplacing(directory.fd, fileNameOf(item.target), kInstallPlace,
                   [&](int fd) { return copyInto(item.source, fd); });
}

void ModuleService::executeInstallPackageFile(const InstallItem& item) {
    // Opened afresh from the source, as the object behind the question is long gone; the source
    // file must therefore still exist now. The constructor does not report failure by throwing,
    // hence the check for no entries.
    Package package(item.source);
    if (package.entries().empty())
        throw System::Exception::fromMessageFormat(kPackageInstallPlace, "package install failed", "%s",
                                                   item.source.c_str());
    package.extract(item.target);
}

// ---- packages

ModuleService::Package::Package(const std::string& path) {
    // A failure is not passed on: it ends with no entries and no archive, which callers detect
    // through entries().empty().
    try {
        // A file of its own, made new: nothing another user put in the shared folder is opened.
        std::string name = temporaryFolder() + "tv2pak_XXXXXX.zip";
        // The 4 is the length of ".zip", the suffix behind the X's. The call writes the name it
        // chose into `name`.
        Descriptor copy(::mkostemps(name.data(), 4, O_CLOEXEC));
        if (copy.fd < 0)
            throw System::Exception::fromLastError("mkostemps", kPackagePlace);
        // Set as soon as the file exists, so the destructor removes it even when a later step
        // fails.
        tempPath_ = name;
        if (!copyInto(path, copy.fd))
            throw System::Exception::fromLastError("CopyFileW", kPackagePlace);
        archive_ = System::Zip::openFile(tempPath_);
        if (archive_ == nullptr)
            throw System::Exception::fromMessage(kPackagePlace, "invalid package file", path.c_str());
        // One refused item or one outside the two folders rejects the whole package:
        // "Plugin/a.tvf2" together with "readme.txt" installs nothing. This test sees only the
        // start of a path; extract checks the parts.
        std::size_t refused = 0;
        entries_ = archive_->listItems(&refused);
        const bool inside = std::all_of(entries_.begin(), entries_.end(), [](const std::string& entry) {
            return entry.starts_with("Plugin/") || entry.starts_with("Script/");
        });
        if (refused != 0 || !inside)
            throw System::Exception::fromMessage(kPackagePlace, "invalid package file path");
    } catch (const std::exception&) {
        entries_.clear();
        archive_.reset();
    }
}

ModuleService::Package::~Package() {
    // The archive is released before the file it reads is unlinked.
    archive_.reset();
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

// Stops with an exception at the first entry that fails; entries written before it stay installed.
void ModuleService::Package::extract(const std::string& root) const {
    constexpr const char* kPlace = kPackageInstallPlace;
    if (archive_ == nullptr)
        throw System::Exception::fromMessage(kPlace, "package install failed");
    Descriptor top(::open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (top.fd < 0)
        throw System::Exception::fromLastError("open", kPlace);
    // Counts unpacked bytes over all entries together, so the limit holds for the package and not
    // for each file.
    uint64_t total = 0;
    for (const std::string& entry : entries_) {
        // Each folder below the root is made and entered without following a link.
        std::vector<std::string_view> parts;
        // "Script/fx/a.anm2" splits into "Script", "fx" and "a.anm2"; the last part is the file
        // name. A trailing slash leaves an empty last part, which is refused below.
        for (std::size_t start = 0;;) {
            const std::size_t slash = entry.find('/', start);
            parts.push_back(std::string_view(entry).substr(start, slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        // Keeps each descriptor open until the entry is written, as `folder` is only a borrowed
        // number. The pointers are needed because a Descriptor cannot be copied or moved.
        std::vector<std::unique_ptr<Descriptor>> folders;
        int folder = top.fd;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string part(parts[i]);
            // An empty part comes from a leading or doubled slash; ".." would climb out of the
            // root.
            if (part.empty() || part == "." || part == "..")
                throw System::Exception::fromMessage(kPlace, "invalid package file path", entry.c_str());
            // An existing name is accepted here; if it is a file or a link instead of a folder,
            // the openat that follows fails.
            if (::mkdirat(folder, part.c_str(), 0755) != 0 && errno != EEXIST)
                throw System::Exception::fromLastError("mkdirat", kPlace);
            folders.push_back(std::make_unique<Descriptor>(
                ::openat(folder, part.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC)));
            folder = folders.back()->fd;
            if (folder < 0)
                throw System::Exception::fromLastError("openat", kPlace);
        }
        const std::string name(parts.back());
        if (name.empty() || name == "." || name == "..")
            throw System::Exception::fromMessage(kPlace, "invalid package file path", entry.c_str());
        writeReplacing(folder, name, kPlace, [&](int fd) {
            return archive_->readItem(entry, [&](const char* bytes, std::size_t size) {
                total += size;
                // Checked before the block is written: exactly kMaxPackageBytes in total still
                // passes, one byte more does not. errno is set because writeReplacing builds its
                // exception from it.
                if (total > kMaxPackageBytes) {
                    errno = EFBIG;
                    return false;
                }
                return writeAll(fd, bytes, size);
            });
        });
    }
}

} // namespace Plugin
