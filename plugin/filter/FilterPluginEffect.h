#pragma once

// The effect of a filter plug-in: its items are made from the plug-in's item records, and its four
// processing slots hand the object's image or sound to the plug-in's func_proc_video or
// func_proc_audio (FilterProcess.cpp).
//
// Before every call the items' values at the object's time are written into the plug-in's records
// (updateTableItems), under the plug-in's call lock, which stays held until the plug-in returns.
// Texts reach the plug-in as wide copies kept per item; "data" as the item's own bytes.
//
// Threads: made on the main thread; the slots run on the render object threads under the shared edit
// lock. Ownership: the plug-in outlives the effect.

#include "effect/EffectBase.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/filter/FilterPlugin.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Plugin {

class FilterPluginEffect : public Effect::EffectBase, public Effect::ScriptEffectDropFile {
public:
    // Throws "invalid item type" (place "Plugin::FilterPluginEffect::FilterPluginEffect") when one of
    // the plug-in's item records is unusable.
    explicit FilterPluginEffect(FilterPlugin& plugin);
    ~FilterPluginEffect() override;

    // Writes every item's value into its record; run with the plug-in's call lock held.
    void updateTableItems(Render::RenderTargetBase& target);

    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override;
    Media::AudioBufferPtr filterAudio(Render::RenderAudioTarget& target,
                                      Media::AudioBufferPtr samples) override;
    // Query 0: 1 for an input of video and audio.
    int32_t getAudioTrackInfo(int32_t query) override;
    // A dropped file goes to the first file item whose filter lists its extension.
    bool itemEvent(const Effect::EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void initItemControl(Component::EffectSetting& block) override;
    std::shared_ptr<EffectBase> newInstance() override;

    FilterPlugin& plugin() const { return plugin_; }
    const FILTER_PLUGIN_TABLE& table() const { return table_; }

    // set_image_data's refusal of sides of 0 or below: true the first time only.
    bool firstBadSize() { return !badSizeWarned_.exchange(true); }

private:
    // The first file item whose filter lists the extension of `path`, or null.
    Effect::EffectItem* findFileItemFor(const std::string& path) const;

    // A text item's value as the plug-in reads it: converted again only when the text changed.
    struct WideText {
        std::string source;
        std::wstring wide;
    };

    FilterPlugin& plugin_;
    const FILTER_PLUGIN_TABLE& table_;
    std::vector<std::unique_ptr<Effect::EffectItem>> ownedItems_;
    // Per item, in item order (unused for items without text).
    std::vector<WideText> wideTexts_;
    std::map<std::string, const std::string*> fileFilters_;
    std::map<std::string, std::shared_ptr<Effect::EffectItemSelect::SharedList>> selectLists_;
    std::atomic<bool> badSizeWarned_{false};
};

} // namespace Plugin
