/*
 * Maps an object's time to a time in its movie, audio or scene, and keeps the object's length and
 * the played range in step. Media facts are read on demand into immutable snapshots that threads
 * share; mediaFacts swaps in a new one when the source differs. A play time is built in stages:
 * raw position from the items, wrapLoop for looping and reverse play, then the limits of the play
 * range. Item events go the other way, from a changed object back to range and length.
 * wireTimeItems has to run first, since the mapping dereferences the position and speed items.
 */
#include "effect/input/InputMovieEffect.h"

#include "core/text/String.h"
#include "dialog/ErrorBox.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/input/FileInput.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheKey.h"
#include "media/cache/InputFile.h"
#include "plugin/InputService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Effect {

namespace {

// The generation of facts not yet read. mediaFacts uses kUnread + 1 when no file access is set, so
// unread facts differ from that too and are read once.
constexpr int32_t kUnread = std::numeric_limits<int32_t>::min();
// What a fitted length refreshes when the edit closes.
constexpr uint32_t kFitFlags = EditScopeAccess::NotifyObject | EditScopeAccess::RefreshTimeSetting |
                               EditScopeAccess::RefreshSetting | EditScopeAccess::RefreshColorSetting |
                               EditScopeAccess::NotifyFocus;

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees what
// was written to the object before it was set.
std::atomic<MediaFileAccess*> fileAccess{nullptr};
MediaEditAccess* editAccess = nullptr;

// Shared by every instance whose facts are forgotten, so that forgetting allocates nothing.
const std::shared_ptr<const MediaFacts>& unreadFacts() {
    static const std::shared_ptr<const MediaFacts> facts = [] {
        MediaFacts unread;
        unread.generation = kUnread;
        return std::make_shared<const MediaFacts>(unread);
    }();
    return facts;
}

// waveformKey is left out because readFacts derives it from keyPath, which is compared.
bool sameFacts(const MediaFacts& a, const MediaFacts& b) {
    return a.length == b.length && a.rate == b.rate && a.trackCount == b.trackCount &&
           a.generation == b.generation && a.hasVideo == b.hasVideo && a.hasAudio == b.hasAudio &&
           a.yuy2 == b.yuy2 && a.yc48 == b.yc48 && a.usable == b.usable && a.keyPath == b.keyPath &&
           a.keyTrack == b.keyTrack && a.path == b.path;
}

// The item's key `index`, clamped to its keys, without the throwing path of an item with none.
double keyAt(const EffectItemNumber& item, int64_t index) {
    // An index past the end reads the last key and a negative one the first. Keys are stored
    // scaled, so 1500 with scale 100 is 15.
    if (item.keyValues.empty() || item.scale == 0)
        return 0;
    const std::size_t at =
        static_cast<std::size_t>(std::clamp<int64_t>(index, 0, int64_t(item.keyValues.size()) - 1));
    return static_cast<double>(item.keyValues[at]) / item.scale;
}

// The service's own movement is preferred; without a service or a match the local one stands in,
// which lives to the end of the program. Since isNamed goes by name, either counts as the range
// movement.
MovementBase* movieRangeMovement() {
    if (EffectService* service = EffectService::Get()) {
        try {
            if (MovementBase* movement = service->findMovement(MovieRange::kName).movement.get())
                return movement;
        } catch (const std::exception&) {
        }
    }
    static MovieRange fallback;
    return &fallback;
}

bool isNamed(const MovementBase* movement, const char* name) {
    return movement != nullptr && std::string_view(movement->name) == name;
}

// Gives at least one frame: 0.4 becomes 1. An infinite or NaN count becomes the maximum instead of
// reaching the integer cast.
int32_t roundFrames(double frames) {
    if (!std::isfinite(frames))
        return InputMovieEffect::kMaxFittedFrames;
    return static_cast<int32_t>(
        std::clamp(std::round(frames), 1.0, double(InputMovieEffect::kMaxFittedFrames)));
}

} // namespace

void setMediaFileAccess(MediaFileAccess* access) {
    fileAccess.store(access, std::memory_order_release);
}

MediaFileAccess* getMediaFileAccess() {
    return fileAccess.load(std::memory_order_acquire);
}

void setMediaEditAccess(MediaEditAccess* access) {
    editAccess = access;
}

MediaEditAccess* getMediaEditAccess() {
    return editAccess;
}

ObjectLayout ObjectLayout::of(const Edit::Object& object) {
    return {object.start, object.end, object.boundaries};
}

// The context points at target for item values that move, so it must not outlive it. Without an
// object the layout keeps its defaults.
PlayContext PlayContext::of(const Render::RenderTargetBase& target) {
    PlayContext context;
    if (const Edit::Object* object = target.getObject())
        context.layout = ObjectLayout::of(*object);
    context.time = target.getTime();
    context.overrun = target.overrun;
    context.sceneRate = target.getSceneRate();
    context.sceneScale = target.getSceneScale();
    context.video = &target;
    return context;
}

// A boundary frame belongs to the section it opens: with start 100 and boundaries 30 and 60, time
// 129.9 is in section 0, time 130 in section 1 and time 160 in section 2. The floor keeps a
// fraction of a frame in that frame's section.
int32_t PlayContext::sectionIndex() const {
    const double offset = std::floor(time) - layout.start;
    const auto past = std::upper_bound(layout.boundaries.begin(), layout.boundaries.end(), offset,
                                       [](double value, int32_t boundary) { return value < boundary; });
    return static_cast<int32_t>(past - layout.boundaries.begin());
}

InputMovieEffect::InputMovieEffect() : facts_(unreadFacts()) {}

InputMovieEffect::~InputMovieEffect() = default;

// Stores the pointers without taking ownership: the items must live as long as this object uses
// them. loop may be null, which loopOn takes as off.
void InputMovieEffect::wireTimeItems(EffectItemNumber& position, EffectItemNumber& speed,
                                     EffectItemCheck* loop, int32_t kind) {
    speed.notifyChange = 1;
    positionItem = &position;
    speedItem = &speed;
    loopItem = loop;
    mediaKind = kind;
    initPositionItem();
}

void InputMovieEffect::initPositionItem() {
    MovementBase* range = movieRangeMovement();
    positionItem->setMovement(range);
    positionItem->changeCallback = [](std::vector<const MovementDefine*>& movements) {
        if (EffectService* service = EffectService::Get()) {
            try {
                movements.push_back(&service->findMovement(MovieRange::kName));
            } catch (const std::exception&) {
            }
        }
    };
    if (positionItem->typeCode == EffectItem::TimeRangeNumber)
        static_cast<EffectItemTimeRangeNumber*>(positionItem)->converter = this;
}

bool InputMovieEffect::isRangeMovement() const {
    return isNamed(positionItem->movement, MovieRange::kName);
}

// True when the position follows from start and speed through integratePlayPosition. Under any
// other movement the item's own value is the position.
bool InputMovieEffect::isComputedPosition() const {
    return EffectItemNumber::isDefaultMovement(positionItem->movement) || isRangeMovement();
}

bool InputMovieEffect::isSpeedConstant() const {
    return EffectItemNumber::isDefaultMovement(speedItem->movement);
}

bool InputMovieEffect::loopOn() const {
    return loopItem != nullptr && loopItem->value;
}

// ---- media facts ----

MediaFacts InputMovieEffect::readFacts(int32_t generation) const {
    MediaFacts facts;
    facts.generation = generation;
    if (sceneItem != nullptr) {
        facts.hasVideo = facts.hasAudio = true;
        const SceneAccess* scenes = getSceneAccess();
        const std::optional<Cache::SceneInfo> scene = sceneItem->value != 0 && scenes != nullptr
                                                          ? scenes->getSceneInfo(sceneItem->value)
                                                          : std::nullopt;
        // A scene without a rate or with a negative end is no media: no division by it.
        if (scene && scene->videoRate > 0 && scene->videoScale > 0 && scene->lastFrame >= 0) {
            // lastFrame counts towards the length: 299 at 30/1 gives 300 frames, or 10 s.
            facts.length = (double(scene->lastFrame) + 1) * scene->videoScale / scene->videoRate;
            facts.rate = double(scene->videoRate) / scene->videoScale;
        }
        facts.usable = facts.length != 0;
        // Short enough to stay inside the string: reading the facts every frame allocates nothing.
        if (facts.usable)
            facts.keyPath = Cache::makeSceneFileName(sceneItem->value);
        return facts;
    }
    MediaFileAccess* access = getMediaFileAccess();
    std::shared_ptr<Plugin::InputFile> file;
    if (access != nullptr && fileItem != nullptr && !fileItem->path.empty())
        file = access->getFile(fileItem->path, mediaKind);
    const bool audio = mediaKind == kAudioMedia;
    const bool counted = file && file->videoFrameNum >= 0 && file->audioSampleNum >= 0 &&
                         file->videoTrackNum >= 0 && file->audioTrackNum >= 0;
    // Rates of 0 and negative counts are unusable media, never a division.
    const bool timed = counted && (audio ? file->audioRate > 0 : file->rate > 0 && file->scale > 0);
    if (timed) {
        facts.hasVideo = (file->flag & Plugin::InputFile::kVideo) != 0;
        facts.hasAudio = (file->flag & Plugin::InputFile::kAudio) != 0;
        facts.yuy2 = facts.hasVideo && file->pixelFormat == 107;
        facts.yc48 = facts.hasVideo && file->pixelFormat == 13;
        if ((file->flag & Plugin::InputFile::kMultiTrack) != 0)
            facts.trackCount =
                audio ? file->audioTrackNum : std::max(file->videoTrackNum, file->audioTrackNum);
        // Video of 300 frames at 30000/1001 lasts 300 * 1001 / 30000 = 10.01 s; audio of 480000
        // samples at 48000 lasts 10 s.
        facts.length = audio ? double(file->audioSampleNum) / file->audioRate
                             : double(file->videoFrameNum) * file->scale / file->rate;
        facts.rate = audio ? 0 : double(file->rate) / file->scale;
        facts.usable = true;
        facts.keyTrack = keyTrack(facts);
        Cache::FileSource::MakeMultiTrackFileName(fileItem->path, facts.keyTrack, facts.keyPath);
        facts.waveformKey = {facts.keyPath, 0};
    }
    // The path is kept for a file that failed too, so mediaFacts recognises it and does not ask
    // for it again on every call.
    if (fileItem != nullptr)
        facts.path = fileItem->path;
    return facts;
}

int32_t InputMovieEffect::keyTrack(const MediaFacts& facts) const {
    return trackItem != nullptr && facts.trackCount > 1
               ? std::clamp(trackItem->value, 0, std::min(facts.trackCount - 1, kMaxKeyTrack))
               : 0;
}

// The snapshot stays unchanged while the caller holds it. getPlayTime and getReadTime take it once
// and derive the range from it, so length and range come from the same reading.
std::shared_ptr<const MediaFacts> InputMovieEffect::mediaFacts() {
    std::shared_ptr<const MediaFacts> current = storedFacts();
    if (sceneItem == nullptr) {
        const MediaFileAccess* access = getMediaFileAccess();
        const int32_t generation = access != nullptr ? access->getGeneration() : kUnread + 1;
        // A path or track put back without an item event (undo) reads the file again too.
        const bool sameFile = fileItem == nullptr ||
                              (current->path == fileItem->path && current->keyTrack == keyTrack(*current));
        if (current->generation == generation && sameFile)
            return current;
        auto fresh = std::make_shared<const MediaFacts>(readFacts(generation));
        storeFacts(fresh);
        return fresh;
    }
    // Scenes change with every edit: looked up each time, replaced only when something differs.
    const MediaFacts read = readFacts(0);
    if (sameFacts(read, *current))
        return current;
    auto fresh = std::make_shared<const MediaFacts>(read);
    storeFacts(fresh);
    return fresh;
}

std::shared_ptr<const MediaFacts> InputMovieEffect::storedFacts() const {
    std::lock_guard lock(factsMutex_);
    return facts_;
}

void InputMovieEffect::storeFacts(std::shared_ptr<const MediaFacts> facts) {
    std::lock_guard lock(factsMutex_);
    facts_.swap(facts); // the old snapshot goes after the lock
}

bool InputMovieEffect::updateMediaInfo() {
    return mediaFacts()->usable;
}

void InputMovieEffect::forgetMediaInfo() {
    storeFacts(unreadFacts());
}

// ---- the time mapping ----

PlayRange InputMovieEffect::getPlayRange() {
    return getPlayRange(*mediaFacts());
}

PlayRange InputMovieEffect::getPlayRange(const MediaFacts& facts) const {
    const double length = facts.length;
    if (!isRangeMovement())
        return {0, length};
    // Key 0 is the start and key 1 the end. With a length of 10, keys 4 and 0 give 4 to 10, as
    // does an end past the length; keys 4 and 2 give the empty range 4 to 4.
    const double k0 = keyAt(*positionItem, 0);
    const double k1 = keyAt(*positionItem, 1);
    PlayRange range;
    range.start = k0 > length ? length : std::max(k0, 0.0);
    range.end = k1 > 0 && k1 <= length ? std::max(k1, range.start) : length;
    return range;
}

// Limits the range to the media before writing: with a length of 10, -1 to 12 becomes 0 to 10. The
// unmoved position takes the start alone, and movements other than these two are left untouched.
void InputMovieEffect::setPlayRange(PlayRange range) {
    const double length = mediaFacts()->length;
    const double begin = range.start > length ? length : std::max(range.start, 0.0);
    if (isRangeMovement()) {
        positionItem->setValue(begin, 0);
        positionItem->setValue(range.end > length ? length : std::max(range.end, begin), 1);
    } else if (EffectItemNumber::isDefaultMovement(positionItem->movement)) {
        positionItem->setValue(begin, 0);
    }
}

// Reverse play computes a position falling from the start, so the result is shifted up by one span
// to run down from the end: in range 2 to 6, raw 2 becomes 6 and raw 1 becomes 5. Looping folds
// first; forwards, raw 7 leaves a remainder of 1 and becomes 3.
double InputMovieEffect::wrapLoop(double time, PlayRange range) const {
    const double span = range.end - range.start;
    const bool backward = keyAt(*speedItem, 0) < 0 && isComputedPosition();
    if (loopOn()) {
        // An empty range would make fmod return NaN.
        if (span <= 0)
            return range.start;
        const double part = std::fmod(time - range.start, span);
        time = range.start + part;
        // fmod keeps the sign of its first argument. Forwards the remainder is brought into 0 to
        // span, backwards into -span to 0, which the final shift moves into the range.
        if (backward && part > 0)
            time -= span;
        else if (!backward && part < 0)
            time += span;
    }
    return backward ? time + span : time;
}

// Start position plus the speed summed over the elapsed frames, speed being a percentage and each
// section running at its own key. Range and loop are not applied here; wrapLoop does that.
double InputMovieEffect::integratePlayPosition(int32_t sceneRate, int32_t sceneScale,
                                               const ObjectLayout& layout, double time) const {
    const double start = keyAt(*positionItem, 0);
    if (sceneRate <= 0 || sceneScale <= 0)
        return start;
    const double fps = double(sceneRate) / sceneScale;
    if (isSpeedConstant())
        return start + (time - layout.start) / fps * keyAt(*speedItem, 0) / 100;

    const std::span<const int32_t> points = layout.boundaries;
    const double offset = std::floor(time) - layout.start;
    const std::size_t section = static_cast<std::size_t>(
        std::upper_bound(points.begin(), points.end(), offset, [](double v, int32_t b) { return v < b; }) -
        points.begin());
    // Whole sections in key units x frames, summed exactly and divided once at the end.
    const std::vector<int32_t>& keys = speedItem->keyValues;
    const std::size_t keyed = std::min(section, keys.size());
    int64_t whole = 0;
    int32_t previous = 0;
    // Boundaries are relative to the object's start, so the difference to the previous one is a
    // section's length. Example at 30 fps, scale 1, points 30 and 60, keys 100 and 200, 45 frames
    // in: section 0 adds 100 * 30 = 3000, the 15 frames of section 1 add 200 * 15 = 3000, and 6000
    // / (100 * 30) = 2 s. The products are 64-bit because a key times a frame count can exceed 32
    // bits.
    for (std::size_t i = 0; i < keyed; ++i) {
        whole += int64_t{keys[i]} * (int64_t{points[i]} - previous);
        previous = points[i];
    }
    // Sections past the last key keep its speed.
    if (section > keyed && !keys.empty())
        whole += int64_t{keys.back()} * (int64_t{points[section - 1]} - (keyed > 0 ? points[keyed - 1] : 0));
    // A section without a key of its own runs at the last key's speed; with no keys the position
    // stays at the start.
    const std::size_t lastKey = keys.empty() ? 0 : keys.size() - 1;
    const double sectionStart = section == 0 ? layout.start : double(layout.start) + points[section - 1];
    const double current = keys.empty() ? 0 : keys[std::min(section, lastKey)];
    const double keyScale = speedItem->scale != 0 ? speedItem->scale : 1;
    return start + (double(whole) + current * (time - sectionStart)) / (keyScale * 100 * fps);
}

namespace {

// The position before range and loop: computed, or the item's value at the time.
double rawPosition(const InputMovieEffect& input, const PlayContext& context) {
    // Overrun frames extend the computed position; a position read from the item ignores them.
    if (input.isComputedPosition())
        return input.integratePlayPosition(context.sceneRate, context.sceneScale, context.layout,
                                           context.time + context.overrun);
    if (context.video == nullptr)
        return keyAt(*input.positionItem, 0);
    return static_cast<float>(input.positionItem->getValueAtTime(*context.video, context.time));
}

} // namespace

double InputMovieEffect::getPlayTime(const PlayContext& context) {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    const PlayRange range = getPlayRange(*facts);
    const double time = wrapLoop(rawPosition(*this, context), range);
    // Overrun with a computed position may run past the range end, up to the end of the media.
    const double upper = context.overrun > 0 && isComputedPosition() ? facts->length : range.end;
    // Written as a negation so that NaN lands here as well and gives upper.
    if (!(time <= upper))
        return upper;
    return time < range.start ? range.start : time;
}

double InputMovieEffect::getReadTime(const PlayContext& context) {
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    const PlayRange range = getPlayRange(*facts);
    const double time = wrapLoop(rawPosition(*this, context), range);
    // Forwards a read covers the span after the time, backwards the span before it: the range end
    // is still inside when playing backwards (the first frame of reverse play), the start is not.
    // Also NaN from crafted keys: nothing to read.
    const bool inside = getSpeedFactor(context) < 0 ? time > range.start && time <= range.end
                                                    : time >= range.start && time < range.end;
    // A time one second past the media's end stands for nothing to read, where getPlayTime would
    // hold the nearest limit.
    if (!inside)
        return facts->length + 1;
    return time;
}

double InputMovieEffect::getSpeedFactor(const PlayContext& context) const {
    const int32_t section = context.sectionIndex();
    double factor = keyAt(*speedItem, section) / 100;
    if (!isComputedPosition()) {
        const int64_t last = int64_t(positionItem->keyValues.size()) - 1;
        const int64_t key = std::clamp<int64_t>(section, 0, std::max<int64_t>(last, 0));
        // A position that falls towards the next key plays backwards: keys 8 then 3 at speed 100
        // give -1. The last key is compared with itself and leaves the sign.
        if (keyAt(*positionItem, std::min(key + 1, last)) < keyAt(*positionItem, key))
            factor = -factor;
    }
    return factor;
}

// A magnitude, without direction or start position: 60 frames at speed -50 and 30 fps give 1 s.
double InputMovieEffect::getElapsedPlayTime(const PlayContext& context) const {
    if (context.sceneRate <= 0 || context.sceneScale <= 0)
        return 0;
    return std::abs(keyAt(*speedItem, context.sectionIndex()) / 100) * (context.time - context.layout.start) *
           context.sceneScale / context.sceneRate;
}

// Frames count from 1: at 30 fps, 0 s is frame 1 and 2 s is frame 61; frameToTime is the inverse.
// With unusable media or a rate of 0, as audio has, the number passes through without conversion
// by rate. It uses the stored facts, so a conversion opens no file.
int32_t InputMovieEffect::timeToFrame(double seconds) const {
    const std::shared_ptr<const MediaFacts> facts = storedFacts();
    const double frame = facts->usable && facts->rate != 0 ? std::round(facts->rate * seconds) + 1 : seconds;
    if (!std::isfinite(frame))
        return 0;
    return static_cast<int32_t>(std::clamp(frame, double(INT32_MIN), double(INT32_MAX)));
}

double InputMovieEffect::frameToTime(int32_t frame) const {
    const std::shared_ptr<const MediaFacts> facts = storedFacts();
    return facts->usable && facts->rate != 0 ? (double(frame) - 1) / facts->rate : frame;
}

// ---- item events ----

bool InputMovieEffect::applyLength(const EffectEvent& event, int64_t frames, bool fromStart,
                                   bool recordUndo) {
    MediaEditAccess* edit = getMediaEditAccess();
    if (edit == nullptr || event.object == nullptr)
        return false;
    edit->setObjectLength(event.scope, *event.object, static_cast<int32_t>(frames), fromStart, recordUndo);
    return true;
}

// A 10 s span at speed 200 in a 30 fps scene needs 150 frames; the direction of play does not
// matter.
std::optional<int32_t> InputMovieEffect::framesForSpan(const EffectEvent& event, double span) const {
    const double speed = keyAt(*speedItem, 0) / 100;
    // Speeds under about 10 % are refused, which also rules out dividing by 0. The limit sits
    // slightly below 0.1 so that 10 % itself passes.
    if (std::abs(speed) <= 0.0999999)
        return std::nullopt;
    MediaEditAccess* edit = getMediaEditAccess();
    int32_t rate = 0, scale = 0;
    if (edit == nullptr || !edit->getSceneRate(event.scope, rate, scale) || rate <= 0 || scale <= 0)
        return std::nullopt;
    return roundFrames(std::abs(span / speed) * rate / scale);
}

// Applies to one constant speed without loop or sections, where span and length correspond
// directly. With reset the range becomes the whole media and the object may grow or shrink;
// without it the object can be shortened but not lengthened.
bool InputMovieEffect::fitObjectLength(const EffectEvent& event, bool reset) {
    Edit::Object* object = event.object;
    if (object == nullptr || !isComputedPosition() || !isSpeedConstant() || loopOn() ||
        !object->boundaries.empty() || !updateMediaInfo())
        return false;
    PlayRange range = getPlayRange();
    double begin = isRangeMovement() ? range.start : keyAt(*positionItem, 0);
    if (reset) {
        range = {0, mediaFacts()->length};
        // Written before the frame count is known, so the range stays reset even if no length can
        // be worked out.
        setPlayRange(range);
        begin = 0;
    }
    const std::optional<int32_t> frames = framesForSpan(event, range.end - begin);
    // end is the last frame of the object, hence + 1: without reset, an object from 0 to 99 has
    // 100 frames, and a fit of 120 leaves it alone.
    if (!frames || (!reset && *frames >= int64_t(object->end) - object->start + 1))
        return false;
    const bool fileSet = event.kind == EffectEvent::FileDropped;
    const bool moved = event.kind == EffectEvent::StartMoved || event.kind == EffectEvent::EndMoved;
    if (!fileSet)
        if (EditScopeAccess* scope = getEditScopeAccess(event.scope))
            scope->addFlags(kFitFlags);
    return applyLength(event, *frames, event.kind == EffectEvent::StartMoved, !fileSet && !moved);
}

// Keeps the range and changes the length in either direction: a range of 2 to 6 at speed 50 and 30
// fps gives 240 frames.
bool InputMovieEffect::fitObjectLengthToSpeed(const EffectEvent& event) {
    Edit::Object* object = event.object;
    if (object == nullptr || !isComputedPosition() || !isSpeedConstant() || loopOn() ||
        !object->boundaries.empty() || !updateMediaInfo())
        return false;
    const PlayRange range = getPlayRange();
    const std::optional<int32_t> frames = framesForSpan(event, range.end - range.start);
    if (!frames)
        return false;
    if (EditScopeAccess* scope = getEditScopeAccess(event.scope))
        scope->addFlags(kFitFlags);
    return applyLength(event, *frames, false, true);
}

// Facts are forgotten first so that the fit reads the file again even if the path is the same.
bool InputMovieEffect::onFileSet(const EffectEvent& event, const std::string& path) {
    forgetMediaInfo();
    if (fileItem != nullptr)
        fileItem->setFilePath(path);
    fitObjectLength(event, true);
    return true;
}

bool InputMovieEffect::onItemChanged(const EffectEvent& event) {
    forgetMediaInfo();
    if (fileItem == nullptr || fileItem->path.empty())
        return false;
    if (updateMediaInfo()) {
        fitObjectLength(event, true);
        return true;
    }
    fileItem->path.clear();
    // updateMediaInfo has just stored facts for the refused path; they go with it.
    forgetMediaInfo();
    Dialog::postError("%s", kUnsupported);
    return false;
}

// Moves the range so that the frames left in the object keep showing what they showed: each
// changed edge is mapped through the layout from before the change, and the result is written back
// to the position item.
bool InputMovieEffect::onObjectTrimmed(const EffectEvent& event) {
    Edit::Object* object = event.object;
    if (object == nullptr || !isComputedPosition() || !isSpeedConstant() || loopOn())
        return false;
    const bool edgeMoved = event.kind == EffectEvent::StartMoved || event.kind == EffectEvent::EndMoved;
    // With the fixed range setting on, moving an edge leaves the range as it is.
    if (edgeMoved && isRangeMovement())
        if (MediaEditAccess* edit = getMediaEditAccess(); edit != nullptr && edit->isFixedMovieTimeRange())
            return false;
    if (!updateMediaInfo())
        return false;

    // The layout the object had before: the split object, or this one with its old edge put back.
    ObjectLayout before = ObjectLayout::of(*object);
    if (event.kind == EffectEvent::ObjectSplit) {
        const auto* source = std::get_if<Edit::Object*>(&event.payload);
        if (source == nullptr || *source == nullptr)
            return false;
        before = ObjectLayout::of(**source);
    } else if (edgeMoved) {
        const auto* frame = std::get_if<int64_t>(&event.payload);
        if (frame == nullptr)
            return false;
        const auto old = static_cast<int32_t>(std::clamp<int64_t>(*frame, INT32_MIN, INT32_MAX));
        (event.kind == EffectEvent::StartMoved ? before.start : before.end) = old;
    } else {
        return false;
    }
    const bool startChanged = before.start != object->start;
    const bool endChanged = before.end != object->end;
    MediaEditAccess* edit = getMediaEditAccess();
    int32_t rate = 0, scale = 0;
    if (edit == nullptr || !edit->getSceneRate(event.scope, rate, scale))
        return false;

    PlayRange range = getPlayRange();
    if (!isRangeMovement())
        range.start = keyAt(*positionItem, 0);
    // Backwards, the object's end shows the range's start. Adding the span repeats wrapLoop's
    // shift: with range 2 to 6 at speed -100 and 30 fps, cutting 0..119 to 0..59 gives a raw 2 - 2
    // = 0 at frame 60, plus 4 is 4, so 4 to 6 remains.
    if (keyAt(*speedItem, 0) < 0) {
        if (endChanged)
            range.start =
                integratePlayPosition(rate, scale, before, double(object->end) + 1) + range.end - range.start;
        if (startChanged)
            range.end = integratePlayPosition(rate, scale, before, object->start) + range.end - range.start;
    } else {
        // Forwards, the edges map directly. With range 2 to 6 at speed 100 and 30 fps, moving the
        // start from 0 to 30 gives a start of 3. The end is taken at end + 1 because the last
        // frame still belongs to the object.
        if (startChanged)
            range.start = integratePlayPosition(rate, scale, before, object->start);
        if (endChanged)
            range.end = integratePlayPosition(rate, scale, before, double(object->end) + 1);
    }
    if (EditScopeAccess* scope = getEditScopeAccess(event.scope)) {
        if (event.kind != EffectEvent::ObjectSplit && event.effect)
            scope->addEffectUpdate(event.effect);
        scope->addFlags(EditScopeAccess::NotifyObject | EditScopeAccess::RefreshTimeSetting |
                        EditScopeAccess::RefreshSetting | EditScopeAccess::RefreshColorSetting);
    }
    // Has to follow the integration above, which starts from the position item's old key.
    setPlayRange(range);
    // setPlayRange may have cut the range at the media's limits, and the object is then shortened
    // to match: dragging a 10 s clip at speed 100 and 30 fps out to 450 frames brings it back to
    // 300.
    if (edgeMoved)
        fitObjectLength(event, false);
    return true;
}

std::string InputMovieEffect::mediaInfoText() {
    if (sceneItem != nullptr) {
        const SceneAccess* scenes = getSceneAccess();
        if (sceneItem->value == 0 || scenes == nullptr || !scenes->sceneExists(sceneItem->value))
            return {};
        return scenes->getSceneName(sceneItem->value) +
               "\nTotalTime: " + System::String::formatTime(mediaFacts()->length) + "\n";
    }
    if (fileItem == nullptr || fileItem->path.empty())
        return {};
    MediaFileAccess* access = getMediaFileAccess();
    std::shared_ptr<Plugin::InputFile> file =
        access != nullptr ? access->getFile(fileItem->path, mediaKind) : nullptr;
    if (!file)
        return fileItem->path;
    const bool audio = mediaKind == kAudioMedia;
    double length = 0;
    if (audio ? file->audioRate > 0 : file->rate > 0 && file->scale > 0)
        length = audio ? double(file->audioSampleNum) / file->audioRate
                       : double(file->videoFrameNum) * file->scale / file->rate;
    std::string text = fileItem->path + "\nTotalTime: " + System::String::formatTime(length) + "\n";
    char line[256];
    if ((file->flag & Plugin::InputFile::kVideo) != 0) {
        const char* format = "";
        switch (file->pixelFormat) {
        case 10:
            format = "RGBA64bit(HF64)";
            break;
        case 11:
            format = "RGBA64bit(PA64)";
            break;
        case 13:
            format = "YC48";
            break;
        case 87:
            format = "RGB32bit";
            break;
        case 88:
            format = "RGB24bit";
            break;
        case 107:
            format = "YUY2";
            break;
        default:
            break;
        }
        const double fps = file->scale > 0 ? double(file->rate) / file->scale : 0;
        // The strings from formatNumber live until the call ends, and a line longer than the
        // buffer is cut.
        std::snprintf(line, sizeof line, "Video: %d x %d / %sfps / %s\n", file->width, file->height,
                      System::String::formatNumber(fps).c_str(), format);
        text += line;
    }
    if ((file->flag & Plugin::InputFile::kAudio) != 0) {
        const char* format = file->audioFormat == 1 ? "PCM" : file->audioFormat == 3 ? "PCM(float)" : "";
        std::snprintf(line, sizeof line, "Audio: %skhz / %dch / %s%dbit\n",
                      System::String::formatNumber(file->audioRate / 1000.0).c_str(), file->audioChannelNum,
                      format, file->audioBitNum);
        text += line;
    }
    text += "Plugin: ";
    if (file->plugin != nullptr)
        text += file->plugin->name;
    return text;
}

bool InputMovieEffect::showMediaInfo() {
    return showInfoToolTip(mediaInfoText());
}

// An empty result means the event is not handled here, which differs from false, the answer of a
// handler that ran and changed or showed nothing.
std::optional<bool> InputMovieEffect::timeRangeEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::FileDropped: {
        const auto* path = std::get_if<const std::string*>(&event.payload);
        return onFileSet(event, path != nullptr && *path != nullptr ? **path : std::string());
    }
    case EffectEvent::ObjectSplit:
    case EffectEvent::StartMoved:
    case EffectEvent::EndMoved:
        return onObjectTrimmed(event);
    case EffectEvent::ItemControl:
        return showMediaInfo();
    default:
        return std::nullopt;
    }
}

} // namespace Effect
