/*
 * Feeds pictures, sound and waveforms from movie and audio files into rendering, and reacts when
 * the user edits those inputs. On a render call the input takes one facts snapshot, gives up
 * unless the media is usable, maps the frame to a media time through the time base, and asks the
 * matching cache under the key stored in the facts. Item events go first through a handler shared
 * by both inputs, and only what it leaves open is treated as a file change. The colour menu works
 * on the focus object: its entries hold the effect weakly, and a choice is written inside an edit
 * scope. Reads and preloads derive their key and time the same way, so the two must change
 * together.
 */
#include "effect/input/MediaInputs.h"

#include "core/file/File.h"
#include "core/text/TranslateService.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/WaveformBuffer.h"
#include "media/cache/InputFile.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/YuvTable.h"
#include "plugin/InputService.h"

#include <algorithm>
#include <string_view>

namespace Effect {

namespace {

using namespace std::string_view_literals;

// The pickers' filters while no input service has built its own.
constexpr const char* kMovieFilter = "VideoFile (*.avi)";
constexpr const char* kAudioFilter = "AudioFile (*.wav)";
// The filters are name and pattern pairs, each ended by a NUL. The sv suffix keeps the embedded
// NULs in the length; built from a plain char pointer, the view would stop after the name and hold
// no pattern.
constexpr std::string_view kMovieDropFilter = "VideoFile\0*.avi\0\0"sv;
constexpr std::string_view kAudioDropFilter = "AudioFile\0*.wav\0\0"sv;

} // namespace

// Null when the payload holds another type. Callers only compare the result with the addresses of
// their own items, so null matches no wired item.
const EffectItem* changedItem(const EffectEvent& event) {
    const auto* item = std::get_if<EffectItem*>(&event.payload);
    return item != nullptr ? *item : nullptr;
}

// Finds the effect by address, so an equal effect in another object does not count. On success
// `held` shares ownership of the effect, which is where the menu and button callbacks get their
// weak pointers; on failure it is left untouched.
std::shared_ptr<Edit::Object> focusHolding(const EffectBase& effect, std::shared_ptr<EffectBase>& held) {
    EditCommandAccess* commands = getEditCommandAccess();
    std::shared_ptr<Edit::Object> focus = commands != nullptr ? commands->getFocusObject() : nullptr;
    if (!focus)
        return nullptr;
    for (const std::shared_ptr<EffectBase>& entry : focus->effects)
        if (entry.get() == &effect) {
            held = entry;
            return focus;
        }
    return nullptr;
}

// Null when nothing has the focus or the focus object does not hold this effect. Object and effect
// are handed to the scope before the caller gets it, so the caller must write its values
// afterwards, while it still owns the scope.
std::unique_ptr<EditScopeAccess> beginFocusEdit(const EffectBase& effect, uint32_t flags) {
    std::shared_ptr<EffectBase> held;
    const std::shared_ptr<Edit::Object> focus = focusHolding(effect, held);
    EditCommandAccess* commands = getEditCommandAccess();
    if (!focus || commands == nullptr)
        return nullptr;
    std::unique_ptr<EditScopeAccess> scope = commands->beginEdit(flags);
    scope->setObject(focus);
    scope->addEffectUpdate(held);
    return scope;
}

namespace {

// A menu text in the active language.
const char* menuText(const char* text) {
    // The service is fetched only while translation is active; otherwise the text is shown as
    // written here.
    const Translate::TranslateService* words =
        Translate::isActive() ? Translate::TranslateService::Get() : nullptr;
    return words != nullptr ? words->translateText(text) : text;
}

// An object that shows pictures from its input: a video input, or video and audio led into an
// output that draws.
bool showsPictures(const Edit::Object& object) {
    if (object.effects.empty() || object.effects[0]->effectType != EffectBase::kInput)
        return false;
    const uint8_t media = object.effects[0]->mediaType;
    if (media == EffectBase::kVideo)
        return true;
    if (media != EffectBase::kVideoAudio || object.effects.size() < 2)
        return false;
    // Only the effect directly after the input is looked at; an output further down the list does
    // not count.
    const EffectBase& output = *object.effects[1];
    return output.effectType == EffectBase::kOutput &&
           (output.mediaType == EffectBase::kVideo || output.mediaType == EffectBase::kVideoAudio);
}

} // namespace

// ---- the multi-track base ----

int32_t InputMultiTrackMovieEffect::effectiveTrack() {
    return mediaFacts()->keyTrack;
}

// Three tracks give the range 0 to 2 and a visible item; one track or an unusable file gives 0 and
// hides it. Only the range and visibility change here, not the chosen value.
void InputMultiTrackMovieEffect::updateTrackItem() {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    const bool several = facts->usable && facts->trackCount > 1;
    trackItem->maximum = several ? facts->trackCount - 1 : 0;
    trackItem->hidden = several ? 0 : 1;
}

// Stores the addresses of the derived input's own items, so it belongs in the constructor body,
// once those members exist.
void InputMultiTrackMovieEffect::wireFileItems(EffectItemNumber& position, EffectItemNumber& speed,
                                               EffectItemFile& file, EffectItemInteger& track,
                                               EffectItemCheck& loop, int32_t kind) {
    file.notifyChange = 1;
    track.notifyChange = 1;
    fileItem = &file;
    trackItem = &track;
    wireTimeItems(position, speed, &loop, kind);
}

// An empty result means the event is still open and the caller must deal with it. For an item
// change that is any item but speed and track, in practice the file.
std::optional<bool> InputMultiTrackMovieEffect::commonFileEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::ItemChanged: {
        const EffectItem* item = changedItem(event);
        if (item == speedItem)
            return onSpeedChanged(event);
        if (item != trackItem)
            return std::nullopt;
        // The facts carry the cache key of the effective track, and they are read again only when
        // the generation moves on. A track change does not move it, so the old key would stay in
        // use unless the snapshot is forgotten here.
        forgetMediaInfo();
        return !fileItem->path.empty() && updateMediaInfo();
    }
    default:
        return timeRangeEvent(event);
    }
}

// An index of 0 means that no filter entry matches the path.
bool InputMultiTrackMovieEffect::filterAccepts(std::string_view filter, const std::string& path) {
    return System::FileName::findFilterIndex(System::FileName::parseFilter(filter), path) != 0;
}

bool InputSoundMovieEffect::soundRequest(Cache::CacheService* caches, const Render::RenderAudioTarget& target,
                                         SoundRequest& request) {
    if (caches == nullptr || target.audioRate <= 0 || target.sampleCount <= 0)
        return false;
    // The snapshot stays in the request, so the length tested here and the key used for the cache
    // call come from the same reading even if another thread publishes new facts in between.
    request.facts = mediaFacts();
    if (!request.facts->usable || !request.facts->hasAudio)
        return false;
    const PlayContext context = PlayContext::of(target);
    const double time = getReadTime(context);
    request.speed = getSpeedFactor(context);
    // Outside the play range the time is length + 1: silence, not the clamped end. Backwards the
    // media's end itself still has the sound before it.
    if (!(request.speed < 0 ? time <= request.facts->length : time < request.facts->length))
        return false;
    request.position = {target.objectSamplePosition, static_cast<uint32_t>(target.audioRate)};
    // The offset is the media time with the played part taken out, so it stays constant during
    // steady play. At double speed from media second 5, three seconds into the object the time is
    // 11 and the elapsed part 6; one second later they are 13 and 8, and the offset is 5 both
    // times. Backwards it moves by one block: 1600 samples at 48000 Hz and speed -1 shift it by
    // about -0.033 s.
    request.offset = time - getElapsedPlayTime(context);
    // Backwards the cache reads the span after its position and turns it round: the span has to end at
    // the current time, or the sound would lag the picture by a block.
    if (request.speed < 0)
        request.offset += request.speed * target.sampleCount / target.audioRate;
    return true;
}

// Null means no sound for this block: the request was refused or the cache delivered nothing. The
// buffer is taken only once the request stands.
Media::AudioBufferPtr InputSoundMovieEffect::readSound(Cache::CacheService* caches,
                                                       Render::RenderAudioTarget& target) {
    SoundRequest request;
    if (!soundRequest(caches, target, request))
        return nullptr;
    const auto count = static_cast<uint32_t>(target.sampleCount);
    Media::AudioBufferPtr samples = target.takeBuffer(count, 2);
    if (!caches->getAudioCache().getAudioBuffer(*samples, request.facts->keyPath, 0, request.position, count,
                                                request.offset, request.speed))
        return nullptr;
    return samples;
}

// Uses the same request as readSound, so what is loaded ahead matches what the read will ask for.
void InputSoundMovieEffect::preLoadSound(Cache::CacheService* caches, Render::RenderAudioTarget& target) {
    SoundRequest request;
    if (soundRequest(caches, target, request))
        caches->getAudioCache().preLoad(request.facts->keyPath, 0, request.position,
                                        static_cast<uint32_t>(target.sampleCount), request.offset,
                                        request.speed);
}

// Counts 128 waveform steps per media second, so 2.5 s gives 320. Outside the play range the read
// time is length + 1, so a 10 s file gives 1408, beyond its last step at 1280.
double InputMultiTrackMovieEffect::waveformPosition(const Render::RenderTargetBase& target) {
    return static_cast<float>(getReadTime(target) * 128);
}

std::shared_ptr<WaveformSummary> InputMultiTrackMovieEffect::cachedWaveform(Cache::CacheService* caches) {
    if (caches == nullptr)
        return nullptr;
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (!facts->usable || !facts->hasAudio)
        return nullptr;
    return caches->getWaveformCache().getWaveform(facts->waveformKey);
}

// ---- "動画ファイル" ----

MovieLoad::MovieLoad()
    : BuiltinEffect(kInput, kVideoAudio, kVideoAudio, "", false),
      position(itemList, "再生位置", 0, 0, 100000, 0.001),
      speed(itemList, "再生速度", 100, -2000, 2000, 0.01), file(itemList, "ファイル", kMovieFilter),
      track(itemList, "トラック", 0, 0, 0), loop(itemList, "ループ再生"),
      withAudio(itemList, "音声付き", 0, 0, 1, EffectItem::IntegerNoControl), yuv(itemList, "YUV") {
    // The track item starts with the range 0 to 0; updateTrackItem widens it once a file with
    // several tracks is known.
    wireFileItems(position, speed, file, track, loop, kVideoMedia);
}

void MovieLoad::writeDisplayName(std::string& out) {
    writeFileInputDisplayName(*this, file.path, out);
}

// Query 0 answers whether the movie brings its sound along, query 1 how many audio tracks the file
// has. Any other query, or an empty path, gives 0.
int32_t MovieLoad::getAudioTrackInfo(int32_t query) {
    if (query == 0)
        return file.path.empty() ? 0 : withAudio.value;
    if (query != 1 || file.path.empty())
        return 0;
    MediaFileAccess* access = getMediaFileAccess();
    std::shared_ptr<Plugin::InputFile> opened =
        access != nullptr ? access->getFile(file.path, kVideoMedia) : nullptr;
    // A file with sound has at least one track, whatever a reader of single-track files counts.
    return opened && (opened->flag & Plugin::InputFile::kAudio) != 0 ? std::max(opened->audioTrackNum, 1) : 0;
}

std::shared_ptr<Media::ResourceBuffer> MovieLoad::inputVideo(Render::RenderVideoTarget& target) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr)
        return nullptr;
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (!facts->usable || !facts->hasVideo)
        return nullptr;
    // The picture time is clamped into the play range, so outside it the edge picture stays, while
    // soundRequest goes silent there.
    std::shared_ptr<Media::ImageBuffer> image =
        caches->getImageCache().getImage(facts->keyPath, 0, getPlayTime(PlayContext::of(target)));
    if (!image)
        return nullptr;
    // Colour space and range are applied at upload and are not part of the cache request, so
    // changing them needs no new read of the picture.
    return Media::uploadToKeptTexture(*image, Media::ConvertOptions{yuv.colorSpace, yuv.range});
}

// Asks for the same key and time as inputVideo; any difference would load a picture that is not
// the one drawn.
void MovieLoad::preInputVideo(Render::RenderVideoTarget& target) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr)
        return;
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (facts->usable && facts->hasVideo)
        caches->getImageCache().preLoad(facts->keyPath, 0, getPlayTime(PlayContext::of(target)));
}

double MovieLoad::getWaveformPosition(Render::RenderVideoTarget& target) {
    return waveformPosition(target);
}

// Empty unless the video arrives as YUY2 or YC48. offersYuvMenu repeats this test, and the two
// must agree, or the button would open no menu.
std::optional<YuvMenu> MovieLoad::yuvMenu() {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (!facts->usable || !facts->hasVideo || !(facts->yuy2 || facts->yc48))
        return std::nullopt;
    YuvMenu menu;
    menu.colorSpaces.push_back({menuText("自動"), 0, yuv.colorSpace == 0});
    const auto& table = Media::YUVformat::getYUV2RGBTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        // Value 0 is taken by the automatic choice, so table rows count from 1: row 0 is stored as
        // 1. chooseYuv relies on this when it accepts values up to the table size.
        const auto value = static_cast<int32_t>(row + 1);
        menu.colorSpaces.push_back({table[row].name, value, yuv.colorSpace == value});
    }
    // YC48 carries its own range: nothing to choose.
    menu.rangesGreyed = facts->yc48;
    if (!facts->yc48) {
        menu.ranges.push_back({menuText("Limited"), 0, yuv.range == 0});
        menu.ranges.push_back({menuText("Full"), 1, yuv.range == 1});
    }
    return menu;
}

bool MovieLoad::offersYuvMenu() {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (!facts->usable || !facts->hasVideo || !(facts->yuy2 || facts->yc48))
        return false;
    EditCommandAccess* commands = getEditCommandAccess();
    const std::shared_ptr<Edit::Object> focus = commands != nullptr ? commands->getFocusObject() : nullptr;
    return focus && showsPictures(*focus);
}

void MovieLoad::showYuvMenu() {
    SettingWindowAccess* window = getSettingWindowAccess();
    std::shared_ptr<EffectBase> held;
    std::optional<YuvMenu> menu = yuvMenu();
    if (window == nullptr || !menu || !focusHolding(*this, held))
        return;
    // The entries may outlive the effect: they hold it weakly.
    const std::weak_ptr<EffectBase> self = held;
    // Each entry copies the weak pointer, the setting and the value, since the locals here are
    // gone by the time the user picks. If the effect no longer exists, the pick does nothing.
    const auto submenu = [&self](const char* label, const std::vector<YuvMenuEntry>& entries,
                                 YuvSetting setting) {
        PopupMenuModel::Submenu out;
        out.label = label;
        for (const YuvMenuEntry& entry : entries)
            out.entries.push_back({entry.label, entry.checked, [self, setting, value = entry.value] {
                                       if (auto effect = std::dynamic_pointer_cast<MovieLoad>(self.lock()))
                                           effect->chooseYuv(setting, value);
                                   }});
        return out;
    };
    PopupMenuModel model;
    model.submenus.push_back(submenu(menuText("YUV色空間"), menu->colorSpaces, YuvSetting::ColorSpace));
    model.submenus.push_back(submenu(menuText("YUVレンジ"), menu->ranges, YuvSetting::Range));
    // back() is the range submenu only because it was pushed last. For YC48 it is greyed and has
    // no entries.
    model.submenus.back().greyed = menu->rangesGreyed;
    window->showPopupMenu(std::move(model));
}

bool MovieLoad::chooseYuv(YuvSetting setting, int32_t value) {
    // The highest valid value is 1 for the range and the number of table rows for the colour
    // space, because 0 means automatic.
    const auto highest =
        setting == YuvSetting::Range ? 1 : static_cast<int64_t>(Media::YUVformat::getYUV2RGBTable().size());
    if (value < 0 || value > highest)
        return false;
    // The focus may have moved while the menu was open. Then there is no scope and nothing is
    // written. Otherwise the scope lives until the return, so the write below falls inside it.
    const std::unique_ptr<EditScopeAccess> scope = beginFocusEdit(*this, EditScopeAccess::NotifyObject);
    if (!scope)
        return false;
    (setting == YuvSetting::Range ? yuv.range : yuv.colorSpace) = value;
    return true;
}

void MovieLoad::updateWithAudio() {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    withAudio.value = facts->usable && facts->hasAudio ? 1 : 0;
}

bool MovieLoad::itemEvent(const EffectEvent& event) {
    if (event.kind == EffectEvent::AudioSeparated) {
        if (const auto* chosen = std::get_if<int64_t>(&event.payload)) {
            forgetMediaInfo();
            updateMediaInfo();
            // Clamped before narrowing: -1 becomes 0, and a number too big for 32 bits becomes
            // INT32_MAX instead of wrapping round.
            track.value = static_cast<int32_t>(std::clamp<int64_t>(*chosen, 0, INT32_MAX));
        }
        return false;
    }
    // A dropped file is answered in the shared handler and never reaches the file change below, so
    // the sound flag has to be refreshed here as well.
    if (std::optional<bool> done = commonFileEvent(event)) {
        if (event.kind == EffectEvent::FileDropped)
            updateWithAudio();
        return *done;
    }
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // Only item changes other than speed and track get this far. Whether the file row has a YUV
    // button depends on the media, so the setting windows are rebuilt.
    rebuildSettingWindows(event.scope);
    const bool done = onFileChanged(event);
    // Runs after the file change has been handled, so the flag follows the new file's facts.
    updateWithAudio();
    return done;
}

bool MovieLoad::canDropFile(const void*, const std::string& path) {
    Plugin::InputService* input = Plugin::InputService::Get();
    return filterAccepts(input != nullptr ? std::string_view(input->videoFileFilter()) : kMovieDropFilter,
                         path);
}

// The information action is installed in every case. The YUV button needs a setting window,
// suitable media and a focus object that shows pictures and holds this effect.
void MovieLoad::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, file);
    SettingWindowAccess* window = getSettingWindowAccess();
    std::shared_ptr<EffectBase> held;
    if (window == nullptr || !offersYuvMenu() || !focusHolding(*this, held))
        return;
    Component::EffectItemBaseControl* control = window->findItemControl(block, file);
    if (control == nullptr)
        return;
    // The button may outlive the effect, so it holds it weakly and does nothing once the effect is
    // gone.
    const std::weak_ptr<EffectBase> self = held;
    window->addFileButton(*control, "YUVの設定", [self] {
        if (auto effect = std::dynamic_pointer_cast<MovieLoad>(self.lock()))
            effect->showYuvMenu();
    });
}

// ---- "音声ファイル" ----

AudioLoad::AudioLoad()
    : BuiltinEffect(kInput, kAudio, kAudio, "", false), position(itemList, "再生位置", 0, 0, 100000, 0.001),
      speed(itemList, "再生速度", 100, -2000, 2000, 0.01), file(itemList, "ファイル", kAudioFilter),
      track(itemList, "トラック", 0, 0, 0), loop(itemList, "ループ再生") {
    wireFileItems(position, speed, file, track, loop, kAudioMedia);
}

void AudioLoad::writeDisplayName(std::string& out) {
    writeFileInputDisplayName(*this, file.path, out);
}

bool AudioLoad::itemEvent(const EffectEvent& event) {
    if (std::optional<bool> done = commonFileEvent(event))
        return *done;
    // With speed, track and the time-range events already answered, an item change left over here
    // is handled as a file change; other kinds give false.
    return event.kind == EffectEvent::ItemChanged && onFileChanged(event);
}

bool AudioLoad::canDropFile(const void*, const std::string& path) {
    Plugin::InputService* input = Plugin::InputService::Get();
    return filterAccepts(input != nullptr ? std::string_view(input->audioFileFilter()) : kAudioDropFilter,
                         path);
}

void AudioLoad::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, file);
}

double AudioLoad::getWaveformPosition(Render::RenderVideoTarget& target) {
    return waveformPosition(target);
}

} // namespace Effect
