#pragma once

// "画像ファイル": the input of a still-image object. It shows one image file, or with "連番ファイル"
// one member of the numbered sequence the file belongs to, chosen by the object's frame or by
// "表示番号". The image is the VRAM cache's shared texture of the file: effects that write into an
// object image copy it first, so a still costs no copy per frame.
//
// Threads: inputVideo and preInputVideo run on the render workers (during sub-renders both at once on
// one instance); item events run on the main thread under the exclusive edit lock. The sequence is
// scanned once per change, under sequenceMutex_, and readers take the whole scanned state.

#include "effect/BuiltinEffects.h"
#include "effect/input/ImageSequence.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/cache/CacheService.h"

#include <memory>
#include <mutex>
#include <string>

namespace Effect {

class ImageLoad final : public BuiltinEffect<ImageLoad>, public Cache::CacheInstance {
public:
    static constexpr const char* kName = "画像ファイル";
    static constexpr const char* kUnsupported = "このファイルには対応していません";

    ImageLoad();

    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void preInputVideo(Render::RenderVideoTarget& target) override;
    void writeDisplayName(std::string& out) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    // The path names a file of the image types the input service reads.
    static bool isImageFile(const std::string& path);
    void updateItemState() override;
    void initItemControl(Component::EffectSetting& block) override;

    // The file shown at the context's time: the plain path, or the sequence member. Empty with no
    // path. The returned text lives until the next call on this thread.
    const std::string& currentFile(const Render::RenderVideoTarget& target);
    // The text of the information tooltip, or empty with no path.
    std::string infoText() const;
    // The scanned sequence (scanning first when needed); empty unless "連番ファイル" is on.
    std::shared_ptr<const ImageSequence> sequence();

    EffectItemFile file;
    EffectItemNumber number;
    EffectItemCheck sequenceCheck;

private:
    void markNotScanned();

    std::mutex sequenceMutex_;
    std::shared_ptr<const ImageSequence> sequence_; // null: not scanned
};

} // namespace Effect
