#pragma once

// Items that refer to something outside the project: a file (6), a folder (21), a figure chosen by
// name or given as a file (13 for effects, 17 for scripts), a mask source (15: a figure, an image file
// or a scene) and a media source (20: a movie or image file, or a scene). Every path they store, from a
// constructor, setFilePath or a text, has its leading path variable expanded, so they hold full paths.
//
// The figure names come from the shared figure option list, which the drawing resources publish
// (setFigureOptionList); until then the list is empty and every figure name is unknown. Scenes are
// looked up through the project, which the edit side installs (setSceneAccess); until then no scene
// exists.
//
// Threads: as every item (EffectItem.h). The figure list is published on the main thread before any
// item uses it. A media file item's playback operations (updateMediaLength, getSourceTime, getImage,
// requestPreload) run on render threads under the shared edit lock, several at once on one item.

#include "effect/item/EffectItem.h"
#include "media/cache/CacheKey.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Media {
class ResourceBuffer;
}

namespace Effect {

// A file (6). `filter` is constant text owned elsewhere (a file-type filter such as "AllFile (*.*)").
class EffectItemFile : public EffectItem {
public:
    static constexpr const char* kAllFileFilter = "AllFile (*.*)";

    // The part of a path after its last separator (either kind); the whole path without one.
    static std::string_view fileName(std::string_view path) {
        const std::size_t cut = path.find_last_of("/\\");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }

    EffectItemFile(OwnerList& owner, std::string itemName, const char* fileFilter,
                   std::string defaultPath = {});

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override { return path; }
    // The path, expanded.
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;
    const std::string* getFilePath() const override { return &path; }
    // The path, expanded; an empty path clears it.
    void setFilePath(std::string_view newPath) override;
    // What the control shows: the path, or while it is empty the caption (translated when translation
    // is on), or nothing without one.
    std::string getText() const;

    const char* filter;
    std::string path;
    // Constant text owned elsewhere that stands for an empty path, or null.
    const char* emptyCaption = nullptr;

private:
    EffectItemFile(const EffectItemFile&) = default;
};

// A folder (21). It has no file path: setFilePath throws "not implement.".
class EffectItemFolder : public EffectItem {
public:
    EffectItemFolder(OwnerList& owner, std::string itemName, std::string defaultPath = {});

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override { return path; }
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    std::string path;

private:
    EffectItemFolder(const EffectItemFolder&) = default;
};

// An option of a list or a file: `index` is the chosen option's value, or -1 when `path` is used.
class EffectItemComboFile : public EffectItem {
public:
    static constexpr const char* kSvgFilter = "SvgFile (*.svg)";

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    // The path while `index` is -1, else the option's name.
    std::string toString() const override;
    // A known option name selects it (path cleared); else a text holding "." becomes the path (expanded,
    // index -1); else nothing changes.
    void fromString(std::string_view text) override;
    // At most two characters: a decimal option value (an unknown one selects the smallest); else as
    // fromString.
    void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                       bool flag) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;
    const std::string* getFilePath() const override { return &path; }
    // A non-empty path is taken (expanded, index -1); an empty one changes nothing.
    void setFilePath(std::string_view newPath) override;
    // The text shown: the option's (translated) name, or the path.
    std::string getText() const;

    std::shared_ptr<EffectItemSelect::SharedList> list;
    const char* filter = kSvgFilter;
    int32_t index = -1;
    std::string path;

protected:
    EffectItemComboFile(OwnerList& owner, uint8_t code, std::string itemName,
                        std::shared_ptr<EffectItemSelect::SharedList> options, int32_t initialIndex);
    EffectItemComboFile(const EffectItemComboFile&) = default;
};

// A figure (13 in effects, 17 in scripts) from the figure option list, or a figure file.
class EffectItemFigureSelect : public EffectItemComboFile {
public:
    // `figureName` null picks option 1; an unknown name throws "invalid unordered_map<K, T> key".
    EffectItemFigureSelect(OwnerList& owner, std::string itemName, const char* figureName,
                           uint8_t code = FigureSelect);
    std::unique_ptr<EffectItem> clone() const override;

    // The figure names, published by the drawing resources (null withdraws them). Main thread.
    static void setFigureOptionList(std::shared_ptr<EffectItemSelect::SharedList> options);
    // The published list, or an empty one.
    static std::shared_ptr<EffectItemSelect::SharedList> getFigureOptionList();

private:
    EffectItemFigureSelect(const EffectItemFigureSelect&) = default;
};

// The project's scenes as the mask and media items look them up; installed by the edit side.
class SceneAccess {
public:
    virtual ~SceneAccess() = default;
    virtual bool sceneExists(int32_t id) const = 0;
    // The scene's name, or empty when there is no such scene.
    virtual std::string getSceneName(int32_t id) const = 0;
    // The same into `out`, reusing its storage.
    virtual void writeSceneName(int32_t id, std::string& out) const { out = getSceneName(id); }
    // The id of the scene of exactly that name, or -1.
    virtual int32_t findSceneByName(std::string_view sceneName) const = 0;
    // The scene's frame rate and last frame, or none when there is no such scene. Render threads call
    // it under the shared edit lock.
    virtual std::optional<Cache::SceneInfo> getSceneInfo(int32_t id) const = 0;
};

// Main thread, while no item is being read or written. Null removes it.
void setSceneAccess(SceneAccess* scenes);
SceneAccess* getSceneAccess();

// The figure and still-image masks one drawing context keeps between frames, so that a mask whose
// source stays the same is not drawn or uploaded again: the few last used, each under what made it.
// Belongs to one thread's context; not shared.
class MaskKeep {
public:
    struct Entry {
        std::shared_ptr<Media::ResourceBuffer> image;
        std::weak_ptr<const void> source; // the figure list or the cached still image it came from
        int32_t figure = -1;              // -1 for a still image
        int32_t width = 0, height = 0;    // a figure's size
        int32_t generation = -1;          // a still image's media generation
        std::string path;
        uint64_t used = 0;
    };

    // The kept mask made under that key, or null.
    std::shared_ptr<Media::ResourceBuffer> find(const std::shared_ptr<const void>& source, int32_t figure,
                                                int32_t width, int32_t height, int32_t generation,
                                                const std::string& path);
    // Keeps `image` in place of the least recently used entry.
    void keep(std::shared_ptr<Media::ResourceBuffer> image, const std::shared_ptr<const void>& source,
              int32_t figure, int32_t width, int32_t height, int32_t generation, const std::string& path);

private:
    std::array<Entry, 4> entries_;
    uint64_t clock_ = 0;
};

// A mask source (15): the figure option `figure`, the scene `scene`, or the image file `path` when
// both are -1. `fitSceneItem` is the effect's check item that stretches a scene over the object.
class EffectItemMaskSelect : public EffectItem {
public:
    EffectItemMaskSelect(OwnerList& owner, std::string itemName, EffectItemCheck* fitScene = nullptr);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    // The path, the figure's name, or the scene's name.
    std::string toString() const override;
    // A figure name, else a scene's exact name, else a text holding "." or beginning with "*" as a path;
    // anything else changes nothing.
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;
    const std::string* getFilePath() const override { return &path; }
    // A non-empty path is taken (expanded; figure and scene -1); an empty one changes nothing.
    void setFilePath(std::string_view newPath) override;
    // Clears the path; an existing scene is chosen, otherwise the first figure.
    void setScene(int32_t id);

    // Seconds since the object's start at the context's time. With a scene chosen that exists and the
    // fit item on, the scene's length is spread over the object's (0 for an object without length).
    double getSceneTime(const VideoContext& context) const;
    // A texture of the mask, or null: the figure drawn width x height in opaque white; the scene's
    // frame at the scene time (none for scene 0); for "*name" a copy of the context's named buffer; else
    // the image file. Null when the source gives nothing. Render threads. With `keep`, figures and still
    // images come from it while their source holds; scene frames and named-buffer copies are the
    // calling context's kept textures (Media::uploadToKeptTexture): use and release them on this thread.
    // The caller only reads the texture.
    std::shared_ptr<Media::ResourceBuffer> getMaskImage(const VideoContext& context, int32_t width,
                                                        int32_t height, MaskKeep* keep = nullptr) const;
    // Asks the image cache for the file or the scene frame that getMaskImage will read.
    void requestPreload(const VideoContext& context) const;

    std::shared_ptr<EffectItemSelect::SharedList> list; // the figure options
    int32_t figure = 1;
    int32_t scene = -1;
    std::string path;
    EffectItemCheck* fitSceneItem; // not owned; may be null

private:
    EffectItemMaskSelect(const EffectItemMaskSelect&) = default;
};

// A media source (20): the file `path` when it is not empty, else the scene `scene` when it is not
// negative, else nothing. `mediaLength` is the source's frame count (a file) or last frame (a scene),
// 0 until looked up.
//
// The source is read through the cache service (files through its input service, frames through its
// image and VRAM caches); scenes through the installed SceneAccess. A missing file, unreadable media or
// a vanished scene is no failure: the length stays 0, times are not looped, images are empty.
class EffectItemMediaFile : public EffectItem {
public:
    // `fileFilter`: the input side's image filter text followed by its video filter text.
    EffectItemMediaFile(OwnerList& owner, std::string itemName, std::string fileFilter = {});

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    // The path, else the scene's name (empty without a scene).
    std::string toString() const override;
    // A scene's exact name selects it; else a text holding "." becomes the path; else nothing changes.
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;
    const std::string* getFilePath() const override { return &path; }
    // The path, expanded (an empty one clears it); no scene; the length unknown again.
    void setFilePath(std::string_view newPath) override;
    // Clears the path; the scene when it exists, else none; the length unknown again.
    void setScene(int32_t id);

    // Looks the source's length up while it is not positive.
    void updateMediaLength();
    // Seconds since the object began at the context's time; with `loop`, wrapped into the source's
    // length when that is known and longer than one frame.
    double getSourceTime(const VideoContext& context, bool loop) const;
    // The source image at the source time: a still image's shared texture from the VRAM cache, else
    // the image cache's frame uploaded into a texture; empty without a source or an image. A movie or
    // scene frame's texture comes from the few the calling render thread keeps and takes the thread's
    // next frame once released, so use it on that thread and release it after drawing.
    std::shared_ptr<Media::ResourceBuffer> getImage(const VideoContext& context, bool loop);
    // Asks the caches to load what getImage will need at the context's time.
    void requestPreload(const VideoContext& context, bool loop);

    std::string filter;
    std::string path;
    int32_t scene = -1;
    // Render threads write it through std::atomic_ref; main-thread writers hold the edit lock exclusively.
    alignas(std::atomic_ref<int32_t>::required_alignment) int32_t mediaLength = 0;

private:
    EffectItemMediaFile(const EffectItemMediaFile& other);
};

} // namespace Effect
