/*
 * Fills the name-keyed tables that effects and movements are created from, then answers look-ups
 * in them. Effects from classes, scripts and plug-ins all go through registerPrototype, and
 * movements through registerMovementInstance; both refuse a duplicate name and turn a standard
 * exception into an error box, so one bad entry does not stop the rest. The flag constructed_
 * splits the life of the registry: before it is set, changes take no lock and script files add
 * entries; afterwards changes take the edit lock and script files only refresh scripts already
 * known. Registering functions each open a RegistryChange, and nested ones leave the locking to
 * the outermost.
 */
#include "effect/EffectService.h"

#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/FilterPluginList.h"
#include "effect/audio/AudioFilters.h"
#include "effect/control/CameraControl.h"
#include "effect/control/CameraEffects.h"
#include "effect/control/GroupControl.h"
#include "effect/control/PartEffect.h"
#include "effect/control/TimeControl.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/blur/BokehFilter.h"
#include "effect/filter/blur/BorderBlurFilter.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/picture/InOutFilters.h"
#include "effect/filter/picture/MaskFilter.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/input/CacheMediaFiles.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/ImageLoad.h"
#include "effect/input/MediaInputs.h"
#include "effect/input/ModelLoad.h"
#include "effect/input/SceneInputs.h"
#include "effect/input/TextInput.h"
#include "effect/input/WaveImageInput.h"
#include "effect/item/EffectItemFile.h"
#include "effect/movement/MovementBase.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/ParticleOutput.h"
#include "effect/output/SimpleOutput.h"
#include "effect/placement/OffscreenDraw.h"
#include "effect/placement/PieceFilters.h"
#include "effect/script/ScriptEffect.h"
#include "effect/transform/BasicTransforms.h"
#include "effect/transition/SceneChange.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/text/TextDraw.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <strings.h>

namespace Effect {

// ---- RegistryChange

EffectService::RegistryChange::RegistryChange(const EffectService& registry) {
    // During construction no reader exists yet.
    EditLockAccess* lock = registry.constructed_ ? registry.editLock_ : nullptr;
    // Registration functions call each other, so a RegistryChange often opens inside another on
    // the same thread. The inner one finds the lock held and leaves locked_ null, which makes its
    // destructor do nothing; only the object that took the lock gives it back.
    if (lock == nullptr || lock->holdsExclusive())
        return;
    lock->lockExclusive();
    // Set only after lockExclusive has returned, so a non-null locked_ means that this object owes
    // exactly one unlock.
    locked_ = lock;
}

EffectService::RegistryChange::~RegistryChange() {
    if (locked_ != nullptr)
        locked_->unlockExclusive();
}

// ---- construction

EffectService::EffectService() {
    // The load factor comes before reserve because reserve derives its bucket count from it. At
    // 1.0, reserve(128) makes room for 128 effects without a rehash: the 85 built-in ones and 43
    // more from scripts and plug-ins. Going beyond that costs a rehash but does not move the
    // defines, since unordered_map keeps pointers and references to its elements valid.
    effectMap_.max_load_factor(1.0f);
    movementMap_.max_load_factor(1.0f);
    effectMap_.reserve(128);
    movementMap_.reserve(16);

    // Figure and mask items offer the drawing resources' figures; script headers name them too.
    if (const Resource::ResourceService* resources = Resource::ResourceService::Get();
        resources != nullptr && resources->figureList)
        EffectItemFigureSelect::setFigureOptionList(resources->figureList->optionList());

    registerBuiltinMovements();
    // These look-ups throw when the movement is missing, so they must follow
    // registerBuiltinMovements. The shared pointers refer to the same objects as the map entries,
    // not to copies.
    noMove = findMovement(NoMove::kName).movement;
    linearSpeed = findMovement(LinearSpeed::kName).movement;
    movieRange = findMovement(MovieRange::kName).movement;

    registerBuiltinEffects();
    // Scripts come after the built-in effects, so a script section that reuses a built-in name is
    // the one refused as a duplicate. Plug-ins follow for the same reason and lose to both.
    loadScriptEffects();
    registerFilterPlugin();
    aliasList_.clear();
    registerAlias(AliasDefine::kObject, AliasDefine::kObjectAlias);
    registerAlias(AliasDefine::kEffect, AliasDefine::kEffectAlias);
    movementParamsManager.loadMovementParams();
    paletteManager.loadPalettes();
    // Text objects name preset colours in their colour tags; media reaches the table through this.
    Media::setPresetColorLookup([this](std::string_view name) { return findPresetColor(name); });
    // The media inputs read their files through the caches' input service.
    installCacheMediaFiles();
    // From here on RegistryChange takes the installed edit lock, and the script loaders reload
    // instead of registering. Setting this before loadScriptEffects would leave the registry
    // without any script entries.
    constructed_ = true;
    installWipeFilters(*this);
}

EffectService::~EffectService() {
    // The destructor body runs while all members are still alive; the maps, the alias list and the
    // palettes are destroyed only after it. Everything outside that refers to this registry is
    // therefore detached here first.
    removeWipeFilters(this);
    removeCacheMediaFiles();
    // The installed look-up captures this and reads paletteManager, so it has to be gone before
    // that member is destroyed.
    Media::setPresetColorLookup(nullptr);
    // The figure options are cleared only if they are still the list that the constructor
    // installed. A list that someone else has set in the meantime stays in place.
    if (const Resource::ResourceService* resources = Resource::ResourceService::Get();
        resources != nullptr && resources->figureList &&
        EffectItemFigureSelect::getFigureOptionList() == resources->figureList->optionList())
        EffectItemFigureSelect::setFigureOptionList(nullptr);
}

// The order decides the indices: with the counter starting at 0 and no failure, NoMove gets 0 and
// SpeedMove gets 8. Inserting a line shifts the index of every later entry, effects and scripts
// included.
void EffectService::registerBuiltinMovements() {
    registerMovement<NoMove>();
    registerMovement<MovieRange>();
    registerMovement<LinearMove>();
    registerMovement<LinearSpeed>();
    registerMovement<InterpolationMove>();
    registerMovement<InterpolationSpeed>();
    registerMovement<RandomMove>();
    registerMovement<TeleportationMove>();
    registerMovement<SpeedMove>();
}

// Continues the counter after the movements: MovieLoad gets 9 and, with 85 entries and no failure,
// FilterObject gets 93, so the first script effect starts at 94. Add a new class at the place
// where its default menu position should be.
void EffectService::registerBuiltinEffects() {
    registerEffect<MovieLoad>();
    registerEffect<ImageLoad>();
    registerEffect<AudioLoad>();
    registerEffect<ModelLoad>();
    registerEffect<TextInput>();
    registerEffect<FigureLoad>();
    registerEffect<SceneLoad>();
    registerEffect<FrameLoad>();
    registerEffect<AudioBufferLoad>();
    registerEffect<BeforeObjectLoad>();
    registerEffect<VideoOutput>();
    registerEffect<AudioOutput>();
    registerEffect<MovieOutput>();
    registerEffect<SimpleOutput>();
    registerEffect<ParticleOutput>();
    registerEffect<PartEffect>();
    registerEffect<GroupControl>();
    registerEffect<GroupAudioControl>();
    registerEffect<CameraControl>();
    registerEffect<TimeControl>();
    registerEffect<WaveImageInput>();
    registerEffect<ColorFilter>();
    registerEffect<GradationFilter>();
    registerEffect<MonochromeFilter>();
    registerEffect<ColorChangeFilter>();
    registerEffect<ExpandedColorFilter>();
    registerEffect<ClipFilter>();
    registerEffect<LineClipFilter>();
    registerEffect<AngleClipFilter>();
    registerEffect<MaskFilter>();
    registerEffect<BokashiFilter>();
    registerEffect<BokehFilter>();
    registerEffect<BlurFilter>();
    registerEffect<BlurDirectionFilter>();
    registerEffect<MotionBlurFilter>();
    registerEffect<BorderBlurFilter>();
    registerEffect<GlowFilter>();
    registerEffect<BloomFilter>();
    registerEffect<FlashFilter>();
    registerEffect<DiffusionFilter>();
    registerEffect<LightFilter>();
    registerEffect<ColorShiftFilter>();
    registerEffect<BorderFilter>();
    registerEffect<FrameLineFilter>();
    registerEffect<DropShadowFilter>();
    registerEffect<BevelFilter>();
    registerEffect<ChromaKeyFilter>();
    registerEffect<LuminanceKeyFilter>();
    registerEffect<ColorKeyFilter>();
    registerEffect<EdgeFilter>();
    registerEffect<RippleFilter>();
    registerEffect<RasterFilter>();
    registerEffect<PolarFilter>();
    registerEffect<DisplacementFilter>();
    registerEffect<ResizeFilter>();
    registerEffect<ImageComposite>();
    registerEffect<ShapeFilter>();
    registerEffect<NoiseReductionFilter>();
    registerEffect<DeinterlaceFilter>();
    registerEffect<NoiseFilter>();
    registerEffect<MosaicFilter>();
    registerEffect<TempDraw>();
    registerEffect<ImageLoop>();
    registerEffect<ObjectDivide>();
    registerEffect<FadeFilter>();
    registerEffect<WipeFilter>();
    registerEffect<SceneChange>();
    registerEffect<QuakeFilter>();
    registerEffect<ScriptEdit>();
    registerEffect<CameraLight>();
    registerEffect<CameraLightAmbient>();
    registerEffect<CameraLightBloom>();
    registerEffect<MaterialSetting>();
    registerEffect<CameraOption>();
    registerEffect<BasicMove>();
    registerEffect<BasicScale>();
    registerEffect<BasicAlpha>();
    registerEffect<BasicAngle>();
    registerEffect<BasicExpand>();
    registerEffect<BasicRotate>();
    registerEffect<BasicInvert>();
    registerEffect<AudioFadeFilter>();
    registerEffect<AudioMonoFilter>();
    registerEffect<AudioVolume>();
    registerEffect<FilterObject>();
}

// ---- registration

std::shared_ptr<EffectBase>
EffectService::registerPrototype(const std::function<std::shared_ptr<EffectBase>()>& make,
                                 const std::string& className) {
    // Taken before the factory runs, so creation, insertion and initDefine form one change for
    // readers.
    RegistryChange change(*this);
    try {
        std::shared_ptr<EffectBase> prototype = make();
        // The index is drawn only after make() has succeeded, so a throwing factory uses none up,
        // whereas a duplicate name found on the next line does.
        const int32_t index = registrationIndex_++;
        // The key is the name the prototype reports about itself, not className, which serves only
        // the error box. try_emplace leaves an existing entry untouched, so the first registration
        // of a name wins.
        auto [entry, inserted] = effectMap_.try_emplace(prototype->name, *this, prototype, index);
        if (!inserted) {
            Dialog::showError("Failed to register effect. [%s]\n\n%s", prototype->name,
                              "Duplicate effects with the same key exist.");
            return {};
        }
        System::Log::info("Effect::EffectService::registerEffect", "register effect [%s]", prototype->name);
        // Passes the define stored in the map, not a temporary. Its address stays the same for as
        // long as the entry exists, so it may be kept across later registrations.
        prototype->initDefine(entry->second);
        return prototype;
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register effect. [%s]\n\n%s", className.c_str(), exception.what());
        return {};
    }
}

// The movement counterpart of registerPrototype, with the same index and duplicate rules but its
// own map. A movement and an effect may therefore share a name, while two effects of different
// kinds may not. There is no initDefine step, so the entry is complete once it is inserted.
std::shared_ptr<MovementBase>
EffectService::registerMovementInstance(const std::function<std::shared_ptr<MovementBase>()>& make,
                                        const std::string& className) {
    RegistryChange change(*this);
    try {
        std::shared_ptr<MovementBase> movement = make();
        const int32_t index = registrationIndex_++;
        auto [entry, inserted] = movementMap_.try_emplace(movement->name, movement, index);
        if (!inserted) {
            Dialog::showError("Failed to register movement. [%s]\n\n%s", movement->name,
                              "Duplicate movements with the same key exist.");
            return {};
        }
        System::Log::info("Effect::EffectService::registerMovement", "register movement [%s]",
                          movement->name);
        return movement;
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register movement. [%s]\n\n%s", className.c_str(), exception.what());
        return {};
    }
}

std::string EffectService::demangle(const char* mangled) {
    int status = 0;
    // With a null output buffer, __cxa_demangle allocates the result with malloc and the caller
    // must free it. The text is copied into a std::string first; on failure the pointer is null,
    // which free accepts, and the mangled name is returned instead.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string text = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return text;
}

// ---- look-ups

EffectDefine* EffectService::findEffectIfAny(std::string_view name) {
    // The hash and std::equal_to<> accept a string_view directly, so no temporary std::string is
    // built for the search.
    auto found = effectMap_.find(name);
    return found != effectMap_.end() ? &found->second : nullptr;
}

EffectDefine& EffectService::findEffect(std::string_view name) {
    if (EffectDefine* define = findEffectIfAny(name))
        return *define;
    throw System::Exception::fromMessage("Effect::EffectService::findEffect", "not found effect.",
                                         std::string(name).c_str());
}

// A current name wins over a renaming entry, so the "OldScript" section is consulted only when the
// direct look-up fails. One renaming step is made: if the section maps A to B and B is not
// registered either, findEffect throws with B, not A, as its note.
EffectDefine& EffectService::findEffectWithOldName(std::string_view name) {
    if (EffectDefine* define = findEffectIfAny(name))
        return *define;
    std::string renamed(name);
    if (const Setting::SettingService* settings = Setting::SettingService::Get()) {
        System::IniFile::SectionRef oldScript = settings->effectFile.findSection("OldScript");
        if (oldScript.contains(renamed))
            renamed = oldScript.findValue(renamed).text;
    }
    return findEffect(renamed);
}

std::shared_ptr<EffectBase> EffectService::createEffect(std::string_view name) {
    EffectDefine* define = findEffectIfAny(name);
    // An unknown name gives an empty pointer instead of the exception findEffect would throw, so
    // callers must test the result.
    return define != nullptr ? define->createEffect() : nullptr;
}

MovementDefine& EffectService::findMovement(std::string_view name) {
    auto found = movementMap_.find(name);
    if (found == movementMap_.end())
        throw System::Exception::fromMessage("Effect::EffectService::findMovement", "not found movement.");
    return found->second;
}

EffectDefine& EffectService::getOutputEffect(EffectDefine& define) {
    // Has to run before defaultOutputDefine is read, because the output named by the default file
    // is known only once that file has been loaded.
    define.loadDefaultEffect();
    if (define.defaultOutputDefine != nullptr)
        return *define.defaultOutputDefine;
    switch (define.prototype->mediaType) {
    case EffectBase::kVideoAudio:
        return findEffect(MovieOutput::kName);
    case EffectBase::kVideo:
        // FrameLoad is a video input that gets SimpleOutput, while other video inputs get
        // VideoOutput. Wrapping one side in string_view makes this compare the characters; two
        // plain char pointers would compare addresses.
        return findEffect(define.prototype->name == std::string_view(FrameLoad::kName) ? SimpleOutput::kName
                                                                                       : VideoOutput::kName);
    case EffectBase::kAudio:
        return findEffect(AudioOutput::kName);
    default:
        throw System::Exception::fromMessage("Effect::EffectService::getOutputEffect",
                                             "invalid input effect type.");
    }
}

// ---- script files

namespace {

// The script files of one folder: the current extensions, then the legacy ones.
struct ScriptPass {
    // Wildcard that is appended to the folder path for one file search.
    const char* pattern;
    int kind; // 0 object, 1 filter, 2 camera, 3 scene change, 4 movement
    // Passed on to the script parser, and also selects "lua" as the language in loadScriptFolder.
    bool legacy;
};

// Passes run from top to bottom, so when a current and a legacy file define the same name at
// start-up, the current one is registered and the legacy one is refused as a duplicate. A new kind
// number also needs its own case in loadScriptFolder, whose default branch handles movements.
constexpr ScriptPass kScriptPasses[] = {
    {"*.obj2", 0, false}, {"*.anm2", 1, false}, {"*.cam2", 2, false}, {"*.scn2", 3, false},
    {"*.tra2", 4, false}, {"*.obj", 0, true},   {"*.anm", 1, true},   {"*.cam", 2, true},
    {"*.scn", 3, true},   {"*.tra", 4, true},
};

} // namespace

void EffectService::loadScriptEffects() {
    // Holds the lock over the whole load, so readers see the scripts either all before or all
    // after a reload, not a mixture. The changes opened by the functions called below find it
    // held.
    RegistryChange change(*this);
    const std::string install = System::FileName("%AppInstall%").str();
    registerScriptEffect<ScriptInput>(install + "/script.obj2", nullptr, true, false, nullptr);
    registerScriptEffect<ScriptFilter>(install + "/script.anm2", nullptr, true, false, nullptr);
    registerScriptEffect<CameraScript>(install + "/script.cam2", nullptr, true, false, nullptr);
    registerScriptEffect<SceneChangeScript>(install + "/script.scn2", nullptr, true, false, nullptr);
    registerScriptMovement(install + "/script.tra2", nullptr, true, false, nullptr);

    const std::string scripts = System::FileName("%Script%").str();
    // Files directly in the script folder go first and therefore win a name clash with files in
    // sub-folders at start-up. The search goes one level deep: folders inside a sub-folder are not
    // visited.
    loadScriptFolder(scripts, nullptr);
    // The entry's path is used as a bare folder name here: it is appended to the script folder,
    // and the same string becomes the menu label and the prefix of the trust key.
    for (const System::File::FileInfo& folder : System::File::findFolders(scripts + "/*"))
        loadScriptFolder(scripts + "/" + folder.path, &folder.path);
}

void EffectService::loadScriptFolder(const std::string& folder, const std::string* subFolder) {
    Plugin::ModuleTrust* trust = Plugin::ModuleTrust::Get();
    for (const ScriptPass& pass : kScriptPasses) {
        // Legacy files are given their language explicitly; for current ones null is passed, which
        // names no language.
        const char* language = pass.legacy ? "lua" : nullptr;
        for (const System::File::FileInfo& file : System::File::findFiles(folder + "/" + pass.pattern)) {
            // A refused file is skipped without a message, and the rest of the pass continues.
            if (!checkScriptTrust(trust, file.path, subFolder))
                continue;
            switch (pass.kind) {
            case 0:
                registerScriptEffect<ScriptInput>(file.path, subFolder, false, pass.legacy, language);
                break;
            case 1:
                registerScriptEffect<ScriptFilter>(file.path, subFolder, false, pass.legacy, language);
                break;
            case 2:
                registerScriptEffect<CameraScript>(file.path, subFolder, false, pass.legacy, language);
                break;
            case 3:
                registerScriptEffect<SceneChangeScript>(file.path, subFolder, false, pass.legacy, language);
                break;
            // Kind 4. Movements live in their own map and are not an effect class, so they cannot
            // use the registerScriptEffect template.
            default:
                registerScriptMovement(file.path, subFolder, false, pass.legacy, language);
                break;
            }
        }
    }
}

bool EffectService::checkScriptTrust(Plugin::ModuleTrust* trust, const std::string& path,
                                     const std::string* subFolder) {
    // Without a trust check the answer is no, so no user script is loaded at all; the
    // installation's own files do not come through here.
    if (trust == nullptr)
        return false;
    // Only the file name goes into the key, so the result does not depend on where the script
    // folder lies. For a path ending in "/Script/fx/glow.anm2" with sub-folder "fx" the key is
    // "fx\glow.anm2"; the same file directly in the script folder gives "glow.anm2". The separator
    // is a backslash on every platform, whichever one the path uses.
    const std::size_t slash = path.find_last_of("/\\");
    std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
    if (subFolder != nullptr)
        key = *subFolder + "\\" + key;
    return trust->checkTrust(key, Plugin::ModuleTrust::kScriptFile);
}

// Null tells the caller that the label must not be touched. Otherwise the result points into the
// define itself, so whatever is written through it becomes the menu label; a sub-folder's name is
// filled in beforehand as the starting value.
std::string* EffectService::scriptLabelTarget(Menu::MenuDefineBase& define, const std::string* subFolder) {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // From the second start on the state file keeps the user's label.
    if (settings != nullptr && settings->stateFile()->hasSection(define.section))
        return nullptr;
    if (subFolder != nullptr)
        define.label = *subFolder;
    return &define.label;
}

template <class T>
void EffectService::registerScriptEffect(const std::string& path, const std::string* subFolder, bool builtin,
                                         bool legacy, const char* language) {
    RegistryChange change(*this);
    // One file can hold several scripts. Each section is handled separately below, so a duplicate
    // or failing section does not keep the others of its file out.
    std::vector<ScriptSection> sections = ScriptFileParser::loadScriptFile(path, legacy, builtin);
    const std::string folder = System::FileName::getDirectory(path);
    for (ScriptSection& section : sections) {
        // Reload path: the section is matched by name alone. Names without a define, and names
        // that belong to an effect that is not a script, are passed over, so no entry is added and
        // no index is used.
        if (constructed_) {
            EffectDefine* define = findEffectIfAny(section.name);
            auto* effect = define != nullptr ? dynamic_cast<ScriptEffect*>(define->prototype.get()) : nullptr;
            if (effect != nullptr) {
                effect->reloadScript(std::move(section), language);
                // The default file fills the rebuilt items on next use.
                define->defaultLoaded = false;
            }
            continue;
        }
        // Copied because the section is moved into setScript further down, while the name is still
        // needed for the look-up. The lambda may hold it by reference since registerPrototype
        // calls the factory before it returns.
        const std::string name = section.name;
        std::shared_ptr<EffectBase> prototype =
            registerPrototype([&name] { return std::make_shared<T>(name); }, typeName<T>());
        if (prototype == nullptr)
            continue;
        try {
            // The look-up returns the define just inserted under this name, so the label pointer
            // refers to the registry's own entry and not to a copy.
            std::string* label = scriptLabelTarget(findEffect(name), subFolder);
            // The static_cast holds because the factory above made exactly a T.
            static_cast<T&>(*prototype).setScript(std::move(section), folder, label, language);
        } catch (const std::exception& exception) {
            Dialog::showError("Failed to register effect. [%s]\n\n%s", typeName<T>().c_str(),
                              exception.what());
        }
    }
}

// The template body is in this source file, so other translation units can link only against the
// four instantiations listed here. A new script effect class needs a line of its own.
template void EffectService::registerScriptEffect<ScriptInput>(const std::string&, const std::string*, bool,
                                                               bool, const char*);
template void EffectService::registerScriptEffect<ScriptFilter>(const std::string&, const std::string*, bool,
                                                                bool, const char*);
template void EffectService::registerScriptEffect<CameraScript>(const std::string&, const std::string*, bool,
                                                                bool, const char*);
template void EffectService::registerScriptEffect<SceneChangeScript>(const std::string&, const std::string*,
                                                                     bool, bool, const char*);

// Works as registerScriptEffect does, on the movement map. Parsing, the lock and the split on
// constructed_ are the same; the differences are that a reload hands over the section alone, and
// that a new movement is set up in two calls.
void EffectService::registerScriptMovement(const std::string& path, const std::string* subFolder,
                                           bool builtin, bool legacy, const char* language) {
    RegistryChange change(*this);
    std::vector<ScriptSection> sections = ScriptFileParser::loadScriptFile(path, legacy, builtin);
    const std::string folder = System::FileName::getDirectory(path);
    for (ScriptSection& section : sections) {
        if (constructed_) {
            auto found = movementMap_.find(section.name);
            if (found == movementMap_.end())
                continue;
            if (auto* movement = dynamic_cast<ScriptMovement*>(found->second.movement.get()))
                movement->reloadScript(std::move(section));
            continue;
        }
        const std::string name = section.name;
        std::shared_ptr<MovementBase> registered = registerMovementInstance(
            [&name] { return std::make_shared<ScriptMovement>(name); }, typeName<ScriptMovement>());
        if (registered == nullptr)
            continue;
        try {
            auto& movement = static_cast<ScriptMovement&>(*registered);
            std::string* label = scriptLabelTarget(findMovement(name), subFolder);
            // The section goes in first, so that makeScriptParams finds the script in place; label
            // and language are passed only to that second call.
            movement.setScript(std::move(section), folder);
            movement.makeScriptParams(label, language);
        } catch (const std::exception& exception) {
            Dialog::showError("Failed to register movement. [%s]\n\n%s", typeName<ScriptMovement>().c_str(),
                              exception.what());
        }
    }
}

std::vector<std::pair<std::string, std::string>> EffectService::getScriptList() const {
    std::string scripts = System::FileName("%Script%/").str();
    // Removes the trailing slash so that the prefix test below accepts the script folder itself as
    // well as its sub-folders: with "/data/Script", both "/data/Script" and "/data/Script/fx"
    // match. The installation's own scripts are left out unless their folder lies below it.
    scripts.pop_back();
    auto isUserScript = [&scripts](const std::string& folder) {
        return folder.size() >= scripts.size() &&
               strncasecmp(folder.c_str(), scripts.c_str(), scripts.size()) == 0;
    };
    auto kindText = [](const char* text) {
        // Looked up on each call, so the kind column follows the translation state at the time the
        // list is built; without an active translation the built-in text is used.
        const Translate::TranslateService* translate = Translate::TranslateService::Get();
        return std::string(translate != nullptr && Translate::isActive() ? translate->dialog().translate(text)
                                                                         : text);
    };
    std::vector<std::pair<std::string, std::string>> rows;
    auto addEffects = [&]<class T>(const char* kind) {
        for (const auto& [name, define] : effectMap_) {
            // The prototype's class decides which group an entry belongs to, so built-in and
            // plug-in effects drop out here.
            auto* script = dynamic_cast<const T*>(define.prototype.get());
            if (script == nullptr || !isUserScript(script->commonResource->folder))
                continue;
            const std::string& information = script->commonResource->information;
            rows.emplace_back(information.empty() ? name : information, kindText(kind));
        }
    };
    // The calls fix the order of the groups: filters, objects, cameras, then movements. Within a
    // group the rows come in hash-map order, which is unspecified, so sort them if a stable order
    // is needed.
    addEffects.template operator()<ScriptFilter>("フィルタ効果");
    addEffects.template operator()<ScriptInput>("オブジェクト");
    addEffects.template operator()<CameraScript>("カメラ効果");
    for (const auto& [name, define] : movementMap_) {
        auto* script = dynamic_cast<const ScriptMovement*>(define.movement.get());
        if (script == nullptr || !isUserScript(script->folder))
            continue;
        rows.emplace_back(script->information.empty() ? name : script->information, kindText("トラックバー"));
    }
    return rows;
}

// ---- aliases

void EffectService::registerAlias(const char* extension, int32_t type) {
    RegistryChange change(*this);
    for (const System::File::FileInfo& file :
         System::File::findFiles(std::string("%Alias%/*.") + extension)) {
        std::string name = System::FileName::getBaseName(file.path);
        // Drawn before the define is built, so an alias that fails to load leaves a gap in the
        // numbering; a throwing effect factory does not.
        const int32_t index = registrationIndex_++;
        try {
            // Aliases are kept in a list, so equal names are not refused. Each define has its own
            // allocation, and pointers to it survive growth of the vector.
            aliasList_.push_back(std::make_unique<AliasDefine>(*this, name, extension, type, index));
            System::Log::info("Effect::EffectService::registerAlias", "register alias [%s]", name.c_str());
        } catch (const std::exception& exception) {
            Dialog::showError("Failed to register alias. [%s]\n\n%s", name.c_str(), exception.what());
        }
    }
}

namespace {

// A plain pointer that the registry does not own. It is read while EffectService is being
// constructed, so it must be installed before that for its plug-ins to be registered; null means
// there are none.
FilterPluginList* installedFilterPlugins = nullptr;

} // namespace

void setFilterPluginList(FilterPluginList* list) {
    installedFilterPlugins = list;
}

FilterPluginList* getFilterPluginList() {
    return installedFilterPlugins;
}

std::string EffectService::getFilterPluginLabel(const std::string& tableLabel, int32_t effectKind) {
    if (!tableLabel.empty())
        return tableLabel;
    return effectKind == FilterPlugin::kObjectSource ? "カスタムオブジェクト" : "加工";
}

void EffectService::registerFilterPlugin() {
    FilterPluginList* list = getFilterPluginList();
    if (list == nullptr)
        return;
    // The returned vector holds shared pointers, so the plug-ins stay alive throughout the loop.
    const std::vector<std::shared_ptr<FilterPlugin>> plugins = list->getFilterPlugins();
    const Setting::SettingService* settings = Setting::SettingService::Get();
    for (const std::shared_ptr<FilterPlugin>& plugin : plugins) {
        // A stored section keeps the label the user gave.
        const bool stored = settings != nullptr && settings->stateFile() &&
                            settings->stateFile()->hasSection("Effect." + plugin->getName());
        std::shared_ptr<EffectBase> prototype =
            registerPrototype([&plugin] { return plugin->newEffect(); }, "Plugin::FilterPluginEffect");
        if (!prototype || stored)
            continue;
        // The label is set after registration because the define does not exist before. The search
        // uses the prototype's own name, as that is the key it was stored under.
        if (EffectDefine* define = findEffectIfAny(prototype->name))
            define->label = getFilterPluginLabel(plugin->getTableLabel(), plugin->getEffectKind());
    }
}

void EffectService::rebuildAliasList() {
    // Spans the clearing and both registrations, so readers never meet the empty or half-filled
    // list in between. Indices are not reused: three aliases that had 100 to 102 come back as 103
    // to 105 if nothing else was registered since.
    RegistryChange change(*this);
    // The old defines save their settings before the new ones read theirs.
    aliasList_.clear();
    registerAlias(AliasDefine::kObject, AliasDefine::kObjectAlias);
    registerAlias(AliasDefine::kEffect, AliasDefine::kEffectAlias);
}

void EffectService::setAliasCategory(std::string_view name, const std::string& label) {
    // Stops at the first match. Where an object alias and an effect alias share a name, the object
    // alias changes, since "object" files are listed first.
    for (const std::unique_ptr<AliasDefine>& alias : aliasList_) {
        if (alias->name == name) {
            alias->label = label;
            return;
        }
    }
}

} // namespace Effect
