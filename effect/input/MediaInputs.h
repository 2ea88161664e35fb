#pragma once

// The file inputs that play media over time, "動画ファイル" and "音声ファイル", on the shared time base
// (InputMovieEffect.h), with the sound reading they share with "シーン" (SceneInputs.h).
//
// Threads: as the time base's. The item events run on the main thread inside an edit scope.

#include "effect/BuiltinEffects.h"
#include "effect/EditCommandAccess.h"
#include "effect/input/FileInput.h"
#include "effect/input/InputMovieEffect.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/cache/CacheService.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {

// The item an item-change event names, or null.
const EffectItem* changedItem(const EffectEvent& event);
// The current scene's focus object when it holds `effect`, with the effect's shared handle in `held`;
// null otherwise. Main thread.
std::shared_ptr<Edit::Object> focusHolding(const EffectBase& effect, std::shared_ptr<EffectBase>& held);
// An edit of `effect` in the focus object, with `flags`, begun and naming both; null when the focus
// object does not hold it. The effect's items may change while the scope lives. Main thread.
std::unique_ptr<EditScopeAccess> beginFocusEdit(const EffectBase& effect, uint32_t flags);

// A media input whose sound comes through the audio cache at its facts' key.
class InputSoundMovieEffect : public InputMovieEffect {
protected:
    // The media's sound for the audio target's block through the audio cache, at the signed speed and
    // from the effective track; none without sound, past the media or outside the play range.
    Media::AudioBufferPtr readSound(Cache::CacheService* caches, Render::RenderAudioTarget& target);
    // Asks the audio cache for the blocks readSound would read; never waits for a load.
    void preLoadSound(Cache::CacheService* caches, Render::RenderAudioTarget& target);

private:
    struct SoundRequest {
        std::shared_ptr<const MediaFacts> facts;
        Cache::AudioPosition position;
        double offset = 0;
        double speed = 1;
    };
    bool soundRequest(Cache::CacheService* caches, const Render::RenderAudioTarget& target,
                      SoundRequest& request);
};

// A file input that may play one track of a multi-track file.
class InputMultiTrackMovieEffect : public InputSoundMovieEffect {
public:
    // The "トラック" value capped to the track count - 1 with usable media of several tracks, else 0.
    int32_t effectiveTrack();
    // Widens "トラック" to the file's tracks and shows its control only while there are several.
    void updateTrackItem();
    // Wires the file input's items into the time base (changes of speed, file and track notify it) and
    // makes the position a play range. The last step of each constructor.
    void wireFileItems(EffectItemNumber& position, EffectItemNumber& speed, EffectItemFile& file,
                       EffectItemInteger& track, EffectItemCheck& loop, int32_t kind);
    // The item events both file inputs answer alike (speed, track, drop, trims, information); none for
    // a change of another item and for the kinds they answer differently.
    std::optional<bool> commonFileEvent(const EffectEvent& event);
    // Whether the path's extension is one of `filter` (the NUL-separated form).
    static bool filterAccepts(std::string_view filter, const std::string& path);

protected:
    // The read time in waveform points (128 a second), at single precision.
    double waveformPosition(const Render::RenderTargetBase& target);
    // The cached waveform of the effective track when the file carries sound, else empty; never waits.
    std::shared_ptr<WaveformSummary> cachedWaveform(Cache::CacheService* caches);
};

// The "YUVの設定" menu of a movie input, as the window layer shows it.
struct YuvMenuEntry {
    std::string label;
    int32_t value = 0;
    bool checked = false; // the radio mark
};
struct YuvMenu {
    std::vector<YuvMenuEntry> colorSpaces; // "YUV色空間": "自動", then the decoding table's rows
    std::vector<YuvMenuEntry> ranges;      // "YUVレンジ": "Limited", "Full"; none for YC48 frames
    bool rangesGreyed = false;
};
// The half of the "YUV" item a menu entry sets.
enum class YuvSetting { ColorSpace, Range };

class MovieLoad final : public BuiltinEffect<MovieLoad>,
                        public InputMultiTrackMovieEffect,
                        public Cache::CacheInstance {
public:
    static constexpr const char* kName = "動画ファイル";

    MovieLoad();

    void writeDisplayName(std::string& out) override;
    // 0: "音声付き" with a file set; 1: the file's audio tracks when it has sound.
    int32_t getAudioTrackInfo(int32_t query) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void updateItemState() override { updateTrackItem(); }
    void initItemControl(Component::EffectSetting& block) override;

    // The frame at the clamped play time through the image cache, converted with the "YUV" item's
    // colour space and range into one of the render thread's kept textures; none without a frame.
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void preInputVideo(Render::RenderVideoTarget& target) override;
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        return readSound(cacheService(), target);
    }
    void preInputAudio(Render::RenderAudioTarget& target) override { preLoadSound(cacheService(), target); }
    std::shared_ptr<WaveformSummary> getWaveform() override { return cachedWaveform(cacheService()); }
    // The unclamped play time in waveform points (128 a second), at single precision.
    double getWaveformPosition(Render::RenderVideoTarget& target) override;

    // The menu for the current file and "YUV" item; none unless the media is usable video of YUY2 or
    // YC48 frames.
    std::optional<YuvMenu> yuvMenu();
    // Whether the file control gets the "YUVの設定" button: a menu exists and the current scene's focus
    // object shows pictures with its input (a video input, or video and audio led into a video output).
    bool offersYuvMenu();
    // Shows the menu through the setting window; its entries call chooseYuv.
    void showYuvMenu();
    // Main thread. Stores a chosen entry as one undoable edit of the current scene's focus object; does
    // nothing (false) unless that object still holds this effect, or for a value no entry has.
    bool chooseYuv(YuvSetting setting, int32_t value);

    EffectItemTimeRangeNumber position;
    EffectItemNumber speed;
    EffectItemFile file;
    EffectItemInteger track;
    EffectItemCheck loop;
    EffectItemInteger withAudio;
    EffectItemYUV yuv;

private:
    void updateWithAudio();
};

class AudioLoad final : public BuiltinEffect<AudioLoad>,
                        public InputMultiTrackMovieEffect,
                        public Cache::CacheInstance {
public:
    static constexpr const char* kName = "音声ファイル";

    AudioLoad();

    void writeDisplayName(std::string& out) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void updateItemState() override { updateTrackItem(); }
    void initItemControl(Component::EffectSetting& block) override;

    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        return readSound(cacheService(), target);
    }
    void preInputAudio(Render::RenderAudioTarget& target) override { preLoadSound(cacheService(), target); }
    std::shared_ptr<WaveformSummary> getWaveform() override { return cachedWaveform(cacheService()); }
    // The unclamped play time in waveform points (128 a second), at single precision.
    double getWaveformPosition(Render::RenderVideoTarget& target) override;

    // A plain number: the sound input shows no frame numbers.
    EffectItemNumber position;
    EffectItemNumber speed;
    EffectItemFile file;
    EffectItemInteger track;
    EffectItemCheck loop;
};

} // namespace Effect
