#pragma once

// The base of every effect: a fixed identity (display name, effect type, media type), the parameter
// items in display and file order, the user switches, and the virtual processing contract the render
// workers, edit commands and windows call. Most defaults do nothing or throw "not implement.".
//
// Each registered effect has one prototype; effects placed on objects are made from it with
// newInstance and shareResource, then filled by setItemData, a section reader or a preset.
//
// Sections: one effect is the body of one ini section ("effect.name", the switches, one line per
// item and "<item>.hide" lines). The caller writes the section header and reads "effect.name" itself.
//
// Threads: effects are made and changed on the main thread inside an edit scope; the processing slots
// (inputVideo ... controlAudio, getWaveformPosition, getReferenceSceneTime) run on render threads under
// the shared edit lock and only read the items and the target. Section readers and writers run where
// their file is handled, on an effect no other thread changes.
// Ownership: objects own their effects through shared pointers; items are members of their effect.

#include "core/file/IniFile.h"
#include "effect/item/EffectItem.h"
#include "media/audio/AudioBufferPool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Media {
class WaveformBuffer;
} // namespace Media

namespace Effect {

class EffectDefine;
class EffectItemLayerRange;
// The waveform summary of a source's sound (128 points a second), as the timeline draws it.
using WaveformSummary = Media::WaveformBuffer;

// An editor event concerning an effect's items (itemEvent).
struct EffectEvent {
    enum Kind : int32_t {
        ItemChanged = 1,    // payload: the item
        FileDropped = 2,    // payload: the path
        ObjectSplit = 3,    // payload: the object that was split
        StartMoved = 4,     // payload: the object's frame offset
        EndMoved = 5,       // payload: the object's frame offset
        AudioSeparated = 6, // payload: the track index
        PluginEdit = 7,     // no payload
        ItemControl = 100,  // payload: the item whose control hands itself over
    };
    using Payload = std::variant<std::monostate, EffectItem*, const std::string*, Edit::Object*, int64_t>;

    int32_t kind = 0;
    Edit::EditScope* scope = nullptr; // the running edit, or null
    Edit::Object* object = nullptr;
    std::shared_ptr<EffectBase> effect;
    Payload payload;
};

// One entry of a preset's item selection: an item name and whether its value is saved.
struct ItemSelection {
    std::string name;
    bool selected = false;
};

class EffectBase {
public:
    enum EffectType : uint8_t { kInput = 1, kOutput = 2, kFilter = 3, kControl = 4 };
    // Media kinds; 0 fits anything. As a chain kind, kNone means that nothing may follow.
    enum MediaType : uint8_t { kVideo = 1, kAudio = 2, kVideoAudio = 3, kCamera = 4, kNone = 5 };

    // `effectName` is static text shared by every instance of the class: effects are of one kind
    // exactly when their name pointers are equal. Takes the next id (the first effect gets 1).
    EffectBase(const char* effectName, uint8_t type, uint8_t media);
    virtual ~EffectBase();
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // ---- processing contract, in slot order ----
    // Object images are shared: an effect that writes into an image it does not hold alone copies it
    // first, so that cached and kept images flow on uncopied.
    virtual std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target);
    virtual void preInputVideo(Render::RenderVideoTarget& target);
    // Borrows the image (may be null): the worker keeps it afterwards as the previous object's image.
    virtual void outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                             const std::shared_ptr<Media::ResourceBuffer>& image);
    virtual void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height);
    virtual Render::DrawParam getOutputView(Render::RenderVideoTarget& target);
    virtual std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image);
    // The frame buffer is the target's draw parameters' one.
    virtual void controlVideo(Render::RenderVideoTarget& target);
    // Sample buffers come from the context's pool (RenderAudioTarget::takeBuffer) and go back to it
    // when dropped.
    virtual Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target);
    virtual void preInputAudio(Render::RenderAudioTarget& target);
    // Mixes the object's samples (after its filters) into the frame's mix.
    virtual void outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                             Media::AudioBuffer& samples);
    virtual Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                              Media::AudioBufferPtr samples);
    // The mix is the target's buffer.
    virtual void controlAudio(Render::RenderAudioTarget& target);
    // The input an object made with this output effect starts with, or null.
    virtual EffectDefine* getDefaultInputEffect();
    // The name, translated while a language is active.
    std::string getDisplayName();
    // The same into `out`, reusing its storage: a caller that keeps `out` allocates nothing for a name
    // that fits what it held before.
    virtual void writeDisplayName(std::string& out);
    // Query 0: non-zero when the input also plays its source's audio; 1: the source's track count.
    virtual int32_t getAudioTrackInfo(int32_t query);
    virtual EffectItemLayerRange& getLayerRange();
    // The source's cached waveform summary, or empty while it is being made (never waits).
    virtual std::shared_ptr<WaveformSummary> getWaveform();
    // The point of that summary the target's time reads.
    virtual double getWaveformPosition(Render::RenderVideoTarget& target);
    virtual bool isReferenceScene(int32_t scene);
    virtual bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time);
    virtual bool anchorEvent(Anchor::AnchorEvent& event);
    virtual bool itemEvent(const EffectEvent& event);
    virtual bool canDropFile(const void* unused, const std::string& path);
    virtual void initDefine(EffectDefine& define);
    virtual void updateItemState();
    virtual void initItemControl(Component::EffectSetting& block);
    virtual std::shared_ptr<EffectBase> newInstance() = 0;
    virtual void createResource();
    virtual void shareResource(EffectBase& prototype);

    // When the item's notifyChange flag is set, calls itemEvent with an ItemChanged event (its result
    // is ignored); otherwise does nothing.
    void sendItemChangeEvent(Edit::EditScope* scope, Edit::Object* object,
                             const std::shared_ptr<EffectBase>& effect, EffectItem& item);
    // Copies every item value and hidden flag from another instance of the same effect. Throws
    // "different effect." or "different number of items." before copying anything.
    void setItemData(const EffectBase& other);

    // ---- sections ----
    // Fills the switches and items from a section. A value an item rejects is logged as a warning and
    // skipped; a switch or ".hide" value that is not an integer fails the load.
    void loadIniSectionParameter(const System::IniFile::SectionRef& section);
    // Writes the section body (without its header).
    void saveIniSectionParameter(System::IniFile::Save& file) const;
    // The preset form: the switches, then only the items whose first selection entry is selected.
    void saveIniSectionParameter(System::IniFile::Save& file,
                                 const std::vector<ItemSelection>& selection) const;
    // The section body appended to `out`, as saveIniSectionParameter writes it.
    void appendIniSectionParameter(std::string& out) const;
    void appendIniSectionParameter(std::string& out, const std::vector<ItemSelection>& selection) const;
    // Fills the effect from a legacy section ("_disable", legacy item names).
    void loadFdoSectionParameter(const System::IniFile::SectionRef& section);
    // The item that effect.conf's "OldScript.<name>" section maps a legacy name to, or null.
    EffectItem* findItemByOldName(std::string_view legacyName) const;
    // The item of that name, or null.
    EffectItem* findItem(std::string_view itemName) const;

    const int64_t id;
    const char* const name;
    const uint8_t effectType;
    const uint8_t mediaType;
    // The chain kind: the media kind that effects after this one must fit (kNone: nothing may follow).
    // Not the object type code 1-10, which Edit::EffectManager::getObjectType derives from the stack.
    uint8_t objectType;
    const char* category = "";
    EffectItem::OwnerList itemList;
    bool filterObject = false;
    bool disable = false;
    bool hide = false;
    bool lock = false;
    bool changed = false;

protected:
    // Throws "not implement." with `place` ("Effect::EffectBase::inputVideo").
    [[noreturn]] static void notImplemented(const char* place);
};

} // namespace Effect
