/*
 * Chooses a reader for a media file by its extension and keeps recently used files open.
 * Registration only appends readers; updateExtTypeList must run afterwards, as openFile and the
 * extension queries look solely at the tables it builds. getFile tries the thread's last hit, then
 * the cache under cacheMutex_, and otherwise opens the file outside the mutex while callers
 * wanting the same name wait. Files leaving the cache are moved to a local container declared
 * before the lock, so the cache's hold on them ends after the mutex is free.
 */
#include "plugin/InputService.h"

#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "plugin/AviFileReader.h"
#include "plugin/ExternalInputPlugin.h"
#include "plugin/ImageFileReader.h"
#include "plugin/ModuleTrust.h"
#include "plugin/WaveFileReader.h"
#include "plugin/WindowsImageReader.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace Plugin {

namespace {

constexpr const char* kOpenPlace = "Plugin::InputService::openFile";

// Without a setting service the readers bind to a fresh IniFile rather than to null.
std::shared_ptr<System::IniFile> settingsStateFile() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->stateFile() : std::make_shared<System::IniFile>();
}

// A negative setting keeps nothing, as the other cache sizes do.
uint64_t limitOf(int32_t count) {
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// A still such as a BMP has one frame and no audio, so it takes no cache slot and is opened again
// by each getFile that asks for it.
bool keepsOpen(const InputFile& file) {
    return (file.flag & InputFile::kAudio) != 0 || file.videoFrameNum > 1;
}

// Any kind other than Video is treated as audio, as in openFile.
bool hasKind(const InputFile& file, int32_t kind) {
    return (file.flag & (kind == Cache::FileSource::Video ? InputFile::kVideo : InputFile::kAudio)) != 0;
}

std::atomic<uint64_t> serials{0};

} // namespace

// Numbers are not reused, so a thread's last hit from a destroyed service cannot match a new one
// that happens to lie at the same address.
uint64_t InputService::nextSerial() {
    return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

// One record per thread, shared by all services; the serial in it tells whose hit it is.
InputService::LastHit& InputService::lastHit() {
    thread_local LastHit last;
    return last;
}

// Called with cacheMutex_ held, so a separate load and store lose no update. The release store
// pairs with the acquire load in getFile's lookup without the mutex.
void InputService::changed() {
    generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// order keeps each extension once, by first appearance, for the filter text. The readers of one
// extension stay in the order they were added, which is the order openFile tries them.
void InputService::ExtTable::add(const std::string& extension, const std::shared_ptr<InputPlugin>& reader) {
    auto [entry, added] = readers.try_emplace(extension);
    if (added)
        order.push_back(extension);
    entry->second.push_back(reader);
}

InputService::InputService() : InputService(settingsStateFile()) {}

InputService::InputService(std::shared_ptr<System::IniFile> stateFile, bool builtInReaders)
    : stateFile_(std::move(stateFile)), binding_(settings_, stateFile_) {
    {
        std::vector<std::shared_ptr<InputFile>> dropped;
        std::lock_guard lock(cacheMutex_);
        cacheLimit_ = limitOf(fileHandleMax_);
        trimFileHandleCache(dropped);
    }
    // The built-in readers register first and so get the lower default priorities; plug-in files
    // come behind them unless a saved priority says otherwise.
    if (builtInReaders) {
        registerPlugin<ImageFileReader>();
        registerPlugin<WindowsImageReader>();
        registerPlugin<AviFileReader>();
        registerPlugin<WaveFileReader>();
    }
    registerPluginFiles();
}

void InputService::registerPluginFiles() {
    for (const std::string& path : ModuleTrust::trustedPluginFiles("%Plugin%/*.tvi2"))
        registerPlugin(path);
}

// Cached files go before the readers because each holds a plain pointer to its reader. The tables
// share ownership of the readers, so they are emptied before the list.
InputService::~InputService() {
    clearFileCache();
    videoTable_ = {};
    audioTable_ = {};
    imageTable_ = {};
    plugins_.clear();
}

void InputService::registerPlugin(const char* className,
                                  const std::function<std::shared_ptr<InputPlugin>()>& make) {
    // A reader that cannot be built or set up is reported and left out, and the others still
    // register. The count rises only on success, so a failure uses up no default priority.
    try {
        std::shared_ptr<InputPlugin> reader = make();
        System::Log::info("Plugin::InputService::registerPlugin", "register input plugin [%s]",
                          reader->name.c_str());
        reader->loadSetting(registrationCount_, stateFile_);
        plugins_.push_back(std::move(reader));
        ++registrationCount_;
    } catch (const std::exception& exception) {
        Dialog::showError("failed to register input plugin. [%s]\n\n%s", className, exception.what());
    }
}

void InputService::registerPlugin(const std::string& path) {
    registerPlugin(ExternalInputPlugin::kClassName,
                   [&] { return std::make_shared<ExternalInputPlugin>(path); });
}

void InputService::registerPlugin(const INPUT_PLUGIN_TABLE* table) {
    registerPlugin(ExternalInputPlugin::kClassName,
                   [&] { return std::make_shared<ExternalInputPlugin>(table); });
}

// Rebuilds everything from the current priorities, flags and extensions, so it has to run again
// after any of these change.
void InputService::updateExtTypeList() {
    constexpr const char* kPlace = "Plugin::InputService::updateExtTypeList";
    videoTable_ = {};
    audioTable_ = {};
    imageTable_ = {};
    // Sorted before the tables are filled, since that order becomes the trial order. Equal
    // priorities keep their present order.
    std::stable_sort(plugins_.begin(), plugins_.end(),
                     [](const auto& a, const auto& b) { return a->priority < b->priority; });
    for (const std::shared_ptr<InputPlugin>& reader : plugins_) {
        for (const std::string& extension : reader->getExtensionList()) {
            // The three tests are independent: a reader flagged kVideo and kImage, like the one
            // for BMP and TGA, enters both tables.
            if ((reader->flag & InputPlugin::kVideo) != 0) {
                videoTable_.add(extension, reader);
                System::Log::info(kPlace, "[Video] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
            if ((reader->flag & InputPlugin::kAudio) != 0) {
                audioTable_.add(extension, reader);
                System::Log::info(kPlace, "[Audio] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
            if ((reader->flag & InputPlugin::kImage) != 0) {
                imageTable_.add(extension, reader);
                System::Log::info(kPlace, "[Image] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
        }
    }
    videoFileFilter_ = makeFilter(videoTable_, "VideoFile");
    audioFileFilter_ = makeFilter(audioTable_, "AudioFile");
    imageFileFilter_ = makeFilter(imageTable_, "ImageFile");
}

// For bmp and tga under "VideoFile" the result is "VideoFile (*.bmp;*.tga)", a NUL, "*.bmp;*.tga"
// and two NULs. The NULs are added as characters because a C string literal holding one would
// append nothing.
std::string InputService::makeFilter(const ExtTable& table, const char* label) {
    std::string patterns;
    for (const std::string& extension : table.order) {
        if (!patterns.empty())
            patterns += ';';
        patterns += "*.";
        patterns += extension;
    }
    std::string text = std::string(label) + " (" + patterns + ")";
    text += '\0';
    text += patterns;
    text += '\0';
    text += '\0';
    return text;
}

std::shared_ptr<InputFile> InputService::openFile(const std::string& name, int32_t kind) {
    int32_t track = 0;
    std::string path = name;
    // A leading ':' is followed by one track character and then the path: ":2clip.avi" is track 2
    // of "clip.avi". Characters beyond '9' count on from there, so 'A' is 17 and 'b' is 50, the
    // last accepted. A lone ":" gives -1 and is refused.
    if (!name.empty() && name[0] == ':') {
        track = name.size() < 2 ? -1 : static_cast<unsigned char>(name[1]) - '0';
        if (track < 0 || track > 50)
            throw System::Exception::fromMessage(kOpenPlace, "invalid track index.", name.c_str());
        path = name.substr(2);
    }
    System::Log::info(kOpenPlace, "open media file [%s]:%d", path.c_str(), track);

    const ExtTable& table = kind == Video ? videoTable_ : audioTable_;
    auto entry = table.readers.find(System::FileName::getExtension(path));
    if (entry == table.readers.end())
        throw System::Exception::fromMessage(kOpenPlace, "not supported file.", name.c_str());
    std::shared_ptr<InputFile> file;
    // The first reader to return a file wins. If that file then lacks the wanted kind, the checks
    // below throw without trying the remaining readers.
    for (const std::shared_ptr<InputPlugin>& reader : entry->second) {
        file = reader->openFile(path, track);
        if (file) {
            file->plugin = reader.get();
            break;
        }
    }
    if (!file)
        throw System::Exception::fromMessage(kOpenPlace, "can not open file.", name.c_str());
    if (kind == Video && (file->flag & InputFile::kVideo) == 0)
        throw System::Exception::fromMessage(kOpenPlace, "file is no video.", name.c_str());
    if (kind != Video && (file->flag & InputFile::kAudio) == 0)
        throw System::Exception::fromMessage(kOpenPlace, "file is no audio.", name.c_str());
    return file;
}

// The cache key is the name as given, track prefix included, but not the kind, so a file opened
// for its video also serves audio requests. Failures come back as null, not as exceptions.
std::shared_ptr<InputFile> InputService::getFile(const std::string& name, int32_t kind) {
    if (name.empty())
        return nullptr;
    std::shared_ptr<InputFile> file;
    // The thread's last hit while the cache is as it left it: the file is still at the front, so the
    // lookup needs neither the mutex nor a move. An evicted file fails the lock and takes the long way.
    LastHit& last = lastHit();
    if (last.service == serial_ && last.generation == generation_.load(std::memory_order_acquire) &&
        last.key == name)
        file = last.file.lock();
    std::shared_ptr<PendingOpen> mine;
    if (!file) {
        std::unique_lock lock(cacheMutex_);
        for (;;) {
            if (auto hit = cacheMap_.find(name); hit != cacheMap_.end()) {
                // Only a real move counts as a change; a hit already at the front leaves the last
                // hits of other threads valid.
                if (hit->second != cacheList_.begin()) {
                    cacheList_.splice(cacheList_.begin(), cacheList_, hit->second);
                    changed();
                }
                file = hit->second->file;
                last.service = serial_;
                // Read after the move, so the record includes this call's own change. Relaxed
                // order is enough because the generation changes only under the mutex held here.
                last.generation = generation_.load(std::memory_order_relaxed);
                last.key = name;
                last.file = file;
                break;
            }
            auto opening = pending_.find(name);
            if (opening == pending_.end()) {
                // Entered before the mutex is released, so a later caller for this name finds it
                // and waits instead of opening the file twice.
                mine = std::make_shared<PendingOpen>();
                pending_.emplace(name, mine);
                break;
            }
            // Another caller opens this key: wait for it, then look again.
            std::shared_ptr<PendingOpen> other = opening->second;
            // other holds its own reference, since the opener erases the map entry before this
            // thread wakes. After waking, the loop finds the file in the cache; if the open failed
            // or gave a still, nothing is there and this caller becomes the next opener.
            ++other->waiters;
            openFinished_.wait(lock, [&] { return other->finished; });
            --other->waiters;
        }
    }
    if (mine) {
        // Runs without the mutex, so a slow open does not hold up other names. Every exception is
        // caught because the pending entry must still be removed below, or its waiters would never
        // wake.
        try {
            file = openFile(name, kind);
        } catch (...) {
            // The failure has logged its error line; the caller sees a file that cannot be read.
            file = nullptr;
        }
        std::vector<std::shared_ptr<InputFile>> dropped;
        {
            // Erasing the entry, marking it finished and caching the file happen under one lock,
            // so no other caller can find the name neither pending nor cached in between.
            std::lock_guard lock(cacheMutex_);
            pending_.erase(name);
            mine->finished = true;
            if (file && keepsOpen(*file))
                addFileHandleCache(name, file, dropped);
        }
        // All names share one condition variable, so everyone is woken and each waiter tests its
        // own entry.
        openFinished_.notify_all();
    }
    // Returned by move: a hit costs the one count of the shared pointer that its caller holds.
    if (!file || !hasKind(*file, kind))
        return nullptr;
    return file;
}

// An audio-only file fails the video attempt first and is then opened as audio. Once cached, the
// first call finds it, returns null for lack of video, and the second call hits the same entry.
std::shared_ptr<InputFile> InputService::getFile(const std::string& name) {
    if (auto video = getFile(name, Video))
        return video;
    return getFile(name, Audio);
}

// The caller holds cacheMutex_ and lets dropped go after releasing it. With a limit of 0 the new
// entry is trimmed again at once, and the file lives on through the caller's own pointer.
void InputService::addFileHandleCache(const std::string& key, std::shared_ptr<InputFile> file,
                                      std::vector<std::shared_ptr<InputFile>>& dropped) {
    if (auto old = cacheMap_.find(key); old != cacheMap_.end()) {
        dropped.push_back(std::move(old->second->file));
        cacheList_.erase(old->second);
        cacheMap_.erase(old);
    }
    cacheList_.push_front({std::move(file), key});
    cacheMap_[key] = cacheList_.begin();
    changed();
    trimFileHandleCache(dropped);
}

void InputService::trimFileHandleCache(std::vector<std::shared_ptr<InputFile>>& dropped) {
    // The back of the list is the entry unused for longest: with a limit of 2 and three entries,
    // that one goes. Its key is needed to erase the map entry, so the list node is removed last.
    while (cacheLimit_ < cacheList_.size() && !cacheList_.empty()) {
        CacheEntry& last = cacheList_.back();
        cacheMap_.erase(last.key);
        dropped.push_back(std::move(last.file));
        cacheList_.pop_back();
        changed();
    }
}

// Files still held elsewhere stay open; only the cache's share is given up. An open in progress is
// not cancelled and may add its file afterwards.
void InputService::clearFileCache() {
    std::list<CacheEntry> dropped;
    std::lock_guard lock(cacheMutex_);
    cacheMap_.clear();
    dropped.swap(cacheList_);
    changed();
}

// Lowering the limit trims at once. A negative count is stored as given but limits the cache to
// zero files.
void InputService::setFileHandleMax(int32_t count) {
    fileHandleMax_ = count;
    std::vector<std::shared_ptr<InputFile>> dropped;
    std::lock_guard lock(cacheMutex_);
    cacheLimit_ = limitOf(count);
    trimFileHandleCache(dropped);
}

std::size_t InputService::cachedFileCount() const {
    std::lock_guard lock(cacheMutex_);
    return cacheList_.size();
}

// Counts the callers blocked in getFile on this name, without the one doing the open; 0 when no
// open is in progress.
int32_t InputService::openWaiterCount(const std::string& name) const {
    std::lock_guard lock(cacheMutex_);
    auto opening = pending_.find(name);
    return opening == pending_.end() ? 0 : opening->second->waiters;
}

// Judges by the extension alone, without touching the file, so a true answer does not promise that
// it will open.
bool InputService::hasExtension(const ExtTable& table, const std::string& name) {
    return table.readers.count(System::FileName::getExtension(name)) != 0;
}

bool InputService::isVideoFile(const std::string& name) const {
    return hasExtension(videoTable_, name);
}

bool InputService::isAudioFile(const std::string& name) const {
    return hasExtension(audioTable_, name);
}

bool InputService::isImageFile(const std::string& name) const {
    return hasExtension(imageTable_, name);
}

} // namespace Plugin
