#pragma once

// Script effects: effects whose behaviour is a script and whose parameters come from the script's
// header directives ("--track0:...", "--check@name:...", ...). Each registered script section makes one
// prototype; objects hold instances that share the prototype's common resource (name, text, folder,
// language, shader list) and own copies of its items.
//
// Keys: every item made by a directive is also found by its script key in itemsByKey ("track0",
// "@local name", "data.name", "group.3", a "--param" name). A key used twice keeps its first item.
// Values from files and headers stay data: the script runtime binds them as values, never as source.
//
// Shader blocks ("--[[pixelshader@name:" ... "]]") compile on their first look-up, once per script
// whatever the number of threads asking; a reload drops them and the next look-up builds them again.
//
// Threads: prototypes are built and instances copied on the main thread. Render threads read items,
// call getTrackPointValues, getItemNumberList and the shader look-ups under the shared edit lock;
// reloadScript, setItemNumberList and item events run on the main thread with the lock held
// exclusively.
// Ownership: an effect owns its items; the common resource lives as long as its last effect.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/script/ScriptFileParser.h"
#include "effect/script/ScriptService.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Media {
class PixelShader;
class ComputeShader;
} // namespace Media

namespace Effect {

class EffectItemNumber;

class ScriptEffect : public EffectBase, public Plugin::ScriptInstance, public ScriptFileParser {
public:
    using ItemMap = std::unordered_map<std::string, EffectItem*>;

    // One directive's item as every new instance copies it.
    struct Entry {
        std::string key;
        EffectItem* item; // the prototype's template
    };

    class CommonResource {
    public:
        explicit CommonResource(std::string name) : scriptName(std::move(name)) {}

        // Builds the shader list from the script text, replacing any previous one. Compile failures are
        // logged ("script shader load faild [<name>]\n<reason>") and end the scan.
        void createShaderList();
        // Forgets the shader list; the next look-up builds it again.
        void dropShaderList();
        // The shader of that name and kind, or null; the first look-up builds the list.
        std::shared_ptr<Media::PixelShader> findPixelShader(std::string_view shaderName);
        std::shared_ptr<Media::ComputeShader> findComputeShader(std::string_view shaderName);

        const std::string scriptName;
        std::string information;
        std::string folder;
        std::string scriptText;
        // The language; null while no script service is installed (the name is kept then).
        std::shared_ptr<Plugin::ScriptPlugin> scriptPlugin;
        std::string scriptPluginName;
        std::vector<Entry> entries;
        bool legacyScript = false;

    private:
        struct Shaders {
            std::unordered_map<std::string, std::shared_ptr<Media::PixelShader>> pixel;
            std::unordered_map<std::string, std::shared_ptr<Media::ComputeShader>> compute;
        };
        std::shared_ptr<const Shaders> shaders();
        std::shared_ptr<const Shaders> buildShaders() const;

        std::mutex shaderMutex_;
        std::shared_ptr<const Shaders> shaderList_;
    };

    // A prototype of that name: its own new common resource.
    ScriptEffect(const std::string& scriptName, uint8_t type, uint8_t media);
    // An instance of the prototype `prototype` (same name text; shareResource fills it).
    ScriptEffect(const ScriptEffect& prototype, uint8_t type, uint8_t media);
    // A built-in effect named by its static text, as every built-in is; createResource gives it its
    // common resource.
    struct StaticName {
        const char* text;
    };
    ScriptEffect(StaticName builtinName, uint8_t type, uint8_t media);
    ~ScriptEffect() override;

    // A new empty common resource under the same name.
    void createResource() override;
    // Shares the prototype's resource and copies its items.
    void shareResource(EffectBase& prototype) override;
    // A drag of one of the script's anchors moves the values it is bound to: the anchor named "track"
    // moves track0, track1 (and track2 for three-number anchors); another name is a table item whose
    // numbers hold two or three values per anchor, the anchor's id being its index. The anchor's point
    // is the event's first vector, updated to the dragged position. Only drags are handled.
    bool anchorEvent(Anchor::AnchorEvent& event) override;

    // Fills the prototype from a script section and parses its header. `label` receives a "--label"
    // directive's text (may be null); `language` is the registration's language name (may be null).
    void setScript(ScriptSection section, const std::string& folder, std::string* label,
                   const char* language);
    // A changed text: replaces the text, drops the shaders and parses the header again into new items,
    // so that new instances match the text. Existing instances keep their items.
    void reloadScript(ScriptSection section, const char* language);
    // Runs the header directives over the script text (see ScriptParams.cpp).
    void makeScriptParams(std::string* label, const char* language);

    // "track0" .. "track2" as a number item, or null.
    EffectItemNumber* getTrackItem(int n) const;
    // Point-major values of `count` tracks at `points` section points of the context's object.
    std::vector<float> getTrackPointValues(const VideoContext& context, int count, int points) const;
    // A table item's numbers (the key, else "@local " + key); empty when it is missing or no table.
    std::vector<float> getItemNumberList(std::string_view key) const;
    void setItemNumberList(std::string_view key, const std::vector<float>& numbers);

    // The item under `key`, or null.
    EffectItem* findItemByKey(std::string_view key) const;

    // A run of the script in the context, from the script's language; throws "not found script
    // plugin." while the language is missing, "not implement." when it gives no run.
    std::unique_ptr<Plugin::ScriptPluginInstance> createEffectRun(Render::RenderVideoTarget& target);
    // The filter run of `scriptText` (UTF-8) on `image`: what the script leaves as its object image.
    // The runtime copies it before the script first writes into a picture others show. An empty text
    // hands the image on without a run; a script error, or no runtime, is one warning ("script
    // exception: %s", under `place`) and no image.
    std::shared_ptr<Media::ResourceBuffer> filterByScript(Render::RenderVideoTarget& target,
                                                          std::shared_ptr<Media::ResourceBuffer> image,
                                                          std::string_view scriptText, const char* place);
    // createResource, then the default language (built-in scripts: text snippets, the script control);
    // a service without it warns under `place`.
    void createResourceInDefaultLanguage(const char* place);

    // Takes an item made by the header or a copy (already in itemList): owned by this effect and keyed
    // unless the key is taken.
    EffectItem& addKeyedItem(std::unique_ptr<EffectItem> item, const std::string& key);

    std::shared_ptr<CommonResource> commonResource;
    ItemMap itemsByKey;

private:
    ScriptEffect(std::shared_ptr<const std::string> nameText, uint8_t type, uint8_t media);
    ScriptEffect(const char* effectName, std::shared_ptr<const std::string> nameText, uint8_t type,
                 uint8_t media);
    EffectItem* findTableItem(std::string_view key) const;
    void clearItems();

    std::shared_ptr<const std::string> nameText_; // what `name` points at
    std::vector<std::unique_ptr<EffectItem>> ownedItems_;
};

// The script effects that take dropped files into their first file item.
class ScriptEffectDropFile {
public:
    explicit ScriptEffectDropFile(EffectBase& self) : self_(self) {}

    // The first file item (6) or folder item (21), or null.
    EffectItem* findFileItem() const;
    EffectItem* findFolderItem() const;
    bool canDropFile() const { return findFileItem() != nullptr; }
    // A dropped file becomes the file item's path; hovering the file or folder item's control shows
    // its path.
    bool itemEvent(const EffectEvent& event);
    // Has the controls of the file and folder items report hovering (item event 100).
    void initItemControl(Component::EffectSetting& block);

private:
    EffectBase& self_;
};

// The four kinds of script files: the class of each file extension.
template <class T> class ScriptEffectKind : public ScriptEffect, public ScriptEffectDropFile {
public:
    struct InstanceTag {};

    explicit ScriptEffectKind(const std::string& scriptName)
        : ScriptEffect(scriptName, T::kType, T::kMedia),
          ScriptEffectDropFile(static_cast<EffectBase&>(*this)) {
        initKind();
    }
    // An instance of `prototype`, sharing its name text; shareResource fills it.
    ScriptEffectKind(const ScriptEffect& prototype, InstanceTag)
        : ScriptEffect(prototype, T::kType, T::kMedia),
          ScriptEffectDropFile(static_cast<EffectBase&>(*this)) {
        initKind();
    }

    std::shared_ptr<EffectBase> newInstance() override {
        auto instance = std::make_shared<T>(*this, InstanceTag{});
        instance->shareResource(*this);
        return instance;
    }
    bool itemEvent(const EffectEvent& event) override { return ScriptEffectDropFile::itemEvent(event); }
    bool canDropFile(const void*, const std::string&) override { return ScriptEffectDropFile::canDropFile(); }
    void initItemControl(Component::EffectSetting& block) override {
        ScriptEffectDropFile::initItemControl(block);
    }

private:
    void initKind() {
        objectType = T::kTarget;
        category = T::kCategory;
        filterObject = T::kFilterObject;
    }
};

class ScriptInput final : public ScriptEffectKind<ScriptInput> {
public:
    static constexpr uint8_t kType = kInput, kMedia = kVideo, kTarget = 1;
    static constexpr const char* kCategory = "カスタムオブジェクト";
    static constexpr bool kFilterObject = false;
    using ScriptEffectKind::ScriptEffectKind;

    // The image the script draws, in an instance made for this call. A script error, or no runtime,
    // is one warning ("script exception: %s") and no image.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
};

class ScriptFilter final : public ScriptEffectKind<ScriptFilter> {
public:
    static constexpr uint8_t kType = kFilter, kMedia = kVideo, kTarget = 1;
    static constexpr const char* kCategory = "アニメーション効果";
    static constexpr bool kFilterObject = false;
    using ScriptEffectKind::ScriptEffectKind;

    // Runs the file's script body on the image (filterByScript).
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
};

class CameraScript final : public ScriptEffectKind<CameraScript> {
public:
    static constexpr uint8_t kType = kFilter, kMedia = kCamera, kTarget = 4;
    static constexpr const char* kCategory = "カメラ効果";
    static constexpr bool kFilterObject = false;
    using ScriptEffectKind::ScriptEffectKind;

    // Runs the script before the camera works out its view; it may change the camera through the
    // script interface. A script error, or no runtime, is one warning ("script exception: %s") per run
    // and the frame goes on.
    void preInputVideo(Render::RenderVideoTarget& target) override;
};

class SceneChangeScript final : public ScriptEffectKind<SceneChangeScript>, public OutputShaderEffect {
public:
    static constexpr uint8_t kType = kControl, kMedia = kVideo, kTarget = 5;
    static constexpr const char* kCategory = "シーンチェンジ";
    static constexpr bool kFilterObject = true;
    using ScriptEffectKind::ScriptEffectKind;

    // The before frame, asked for as "シーンチェンジ" does.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // Runs the script with a copy of the before frame as its object image and the object's progress as
    // its scene change ratio; the script draws the result into the frame. A script error, or no
    // runtime, is one warning ("script exception: %s") per run and the frame goes on as drawn so far.
    void controlVideo(Render::RenderVideoTarget& target) override;
    // The context's draw parameters unchanged: the script's own drawing places its images.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
};

// The built-in effects whose behaviour is a script of their own: the text input ("テキスト",
// effect/input/TextInput.h) and the script control ("スクリプト制御"). Their items and rendering come
// with their own classes.
template <class T> class BuiltinScriptEffect : public ScriptEffect {
public:
    BuiltinScriptEffect(uint8_t type, uint8_t media, uint8_t object, const char* menuCategory)
        : ScriptEffect(StaticName{T::kName}, type, media) {
        objectType = object;
        category = menuCategory;
    }

    std::shared_ptr<EffectBase> newInstance() override {
        auto instance = std::make_shared<T>();
        instance->shareResource(*this);
        return instance;
    }
};

// "スクリプト制御": the script typed into "スクリプト", project data, in the default language under
// the rules for project text.
class ScriptEdit final : public BuiltinScriptEffect<ScriptEdit> {
public:
    static constexpr const char* kName = "スクリプト制御";
    ScriptEdit() : BuiltinScriptEffect(kFilter, kVideo, kVideo, "アニメーション効果") {}

    void createResource() override;
    // Only the resource is shared: the item is this class's own.
    void shareResource(EffectBase& prototype) override;
    // Runs "スクリプト" on the image (filterByScript).
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemText script{itemList, "スクリプト"};
};

} // namespace Effect
