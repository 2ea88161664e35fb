#pragma once

// The input service: every media file (movie, sound, still image) opens through it. It owns the
// readers, offers a file to the readers registered for its extension in priority order, keeps the
// opened movies and sounds in a small cache of open files, and builds the file pickers' filter texts.
//
// Threads: registration, updateExtTypeList and the reader settings belong to the main thread while
// no other thread opens files (start-up, or the reader dialog inside an edit scope after the media
// caches were cleared). getFile, openFile and the is*File checks may run on any thread. getFile looks
// keys up under the cache mutex and opens a missing file outside it; later callers of the same key
// wait for that open, while hits never wait behind one.
// Ownership: the service owns its readers; files are shared with their callers and must be released
// before the service goes.

#include "core/app/Config.h"
#include "core/app/Singleton.h"
#include "media/cache/InputFile.h"
#include "plugin/InputPlugin.h"
#include "plugin/PluginAbi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace System {
class IniFile;
}

namespace Plugin {

class InputService : public Cache::FileSource, public System::SingletonAccess<InputService> {
public:
    static constexpr const char* kSingletonName = "Plugin::InputService";
    static constexpr int32_t kDefaultFileHandleMax = 20;

    // With the settings service's state file; registers the built-in readers, then a reader for each
    // input plug-in file "%Plugin%/*.tvi2" that the module trust check accepts.
    InputService();
    explicit InputService(std::shared_ptr<System::IniFile> stateFile, bool builtInReaders = true);
    // Empties the cache and the tables, releases the readers (each saves its settings), then saves
    // "FileHandleMax".
    ~InputService() override;

    // Builds a reader and appends it with the next registration index as its default priority. A
    // failure shows "failed to register input plugin. [<className>]\n\n<message>" and leaves the
    // reader out; nothing is thrown.
    void registerPlugin(const char* className, const std::function<std::shared_ptr<InputPlugin>()>& make);
    template <class Reader> void registerPlugin() {
        registerPlugin(Reader::kClassName, [] { return std::make_shared<Reader>(); });
    }
    // A reader for an input plug-in file (loaded here), or for the table a general plug-in hands over.
    void registerPlugin(const std::string& path);
    void registerPlugin(const INPUT_PLUGIN_TABLE* table);

    // Sorts the readers by priority and rebuilds the extension tables and the filter texts.
    void updateExtTypeList();

    // Opens `name` (":" + the character '0' + track + path names a track) for `kind` (1 video, else
    // audio). Throws "invalid track index.", "not supported file.", "can not open file.",
    // "file is no video." or "file is no audio.".
    std::shared_ptr<InputFile> openFile(const std::string& name, int32_t kind);

    // The cached or newly opened file, or empty for a file that cannot be opened or lacks `kind`.
    // Movies and sounds stay cached; single-frame files without audio (stills) never do.
    std::shared_ptr<InputFile> getFile(const std::string& name, int32_t kind) override;
    // The video result when there is one, else the audio result.
    std::shared_ptr<InputFile> getFile(const std::string& name);
    void clearFileCache() override;
    // Stores a new "FileHandleMax" and trims the cache to it.
    void setFileHandleMax(int32_t count);
    int32_t getFileHandleMax() const { return fileHandleMax_; }
    // Files in the cache now.
    std::size_t cachedFileCount() const;
    // Callers waiting now for another caller's open of `name`.
    int32_t openWaiterCount(const std::string& name) const;

    bool isVideoFile(const std::string& name) const override;
    bool isAudioFile(const std::string& name) const;
    bool isImageFile(const std::string& name) const;

    // "<label> (*.a;*.b)\0*.a;*.b\0\0", for the file pickers.
    const std::string& videoFileFilter() const { return videoFileFilter_; }
    const std::string& audioFileFilter() const { return audioFileFilter_; }
    const std::string& imageFileFilter() const { return imageFileFilter_; }

    // The readers, in registration order until updateExtTypeList sorts them by priority.
    const std::vector<std::shared_ptr<InputPlugin>>& getPluginList() const { return plugins_; }

private:
    using ReaderList = std::vector<std::shared_ptr<InputPlugin>>;
    struct ExtTable {
        std::unordered_map<std::string, ReaderList> readers;
        std::vector<std::string> order; // each extension once, for the filter text
        void add(const std::string& extension, const std::shared_ptr<InputPlugin>& reader);
    };
    struct CacheEntry {
        std::shared_ptr<InputFile> file;
        std::string key;
    };
    struct PendingOpen {
        bool finished = false;
        int32_t waiters = 0;
    };
    // A thread's last cache hit: the service's serial, the cache generation then, the key and the file.
    struct LastHit {
        uint64_t service = 0;
        uint64_t generation = 0;
        std::string key;
        std::weak_ptr<InputFile> file;
    };
    static LastHit& lastHit();
    // Called under the cache mutex whenever the list changes: entries come, go or move to the front.
    void changed();

    void registerPluginFiles();
    static bool hasExtension(const ExtTable& table, const std::string& name);
    static std::string makeFilter(const ExtTable& table, const char* label);
    // Adds the file at the front; files it drops go to `dropped`, to be released after the mutex.
    void addFileHandleCache(const std::string& key, std::shared_ptr<InputFile> file,
                            std::vector<std::shared_ptr<InputFile>>& dropped);
    void trimFileHandleCache(std::vector<std::shared_ptr<InputFile>>& dropped);

    std::shared_ptr<System::IniFile> stateFile_;
    System::Config::ParameterSet settings_{"Input"};
    int32_t fileHandleMax_ = 0;
    System::Config::Int fileHandleMaxParameter_{settings_, "FileHandleMax", &fileHandleMax_,
                                                kDefaultFileHandleMax};

    int32_t registrationCount_ = 0;
    ReaderList plugins_;
    ExtTable videoTable_;
    ExtTable audioTable_;
    ExtTable imageTable_;
    std::string videoFileFilter_;
    std::string audioFileFilter_;
    std::string imageFileFilter_;

    mutable std::mutex cacheMutex_;
    std::condition_variable openFinished_;
    std::list<CacheEntry> cacheList_; // most recently used first
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> cacheMap_;
    std::unordered_map<std::string, std::shared_ptr<PendingOpen>> pending_;
    uint64_t cacheLimit_ = 0;
    // Bumped by every change of the list; read without the mutex by the hit of a thread's last key.
    std::atomic<uint64_t> generation_{0};
    // Tells this service's hits from those of a service made before at the same address.
    const uint64_t serial_ = nextSerial();
    static uint64_t nextSerial();

    System::Config::Binding binding_;
};

} // namespace Plugin
