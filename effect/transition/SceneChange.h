#pragma once

// "シーンチェンジ": a control that blends, over the length of its object, from the frame as it looked
// just before the object starts (the before frame, drawn by the render worker ahead of the control) to
// the frame composed so far. Thirteen built-in transitions, then the wipe patterns of the shared
// transition list.
//
// Threads: preInputVideo runs on the render frame thread, controlVideo on the object thread behind the
// before frame's drawing. The option list and the transition table are built once and only read.
// Ownership: the shaders are made on first use and shared by every instance of the registered prototype.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/OutputShaderEffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Media {
class PixelShader;
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace Effect {

class SceneChange final : public EffectBase, public OutputShaderEffect {
public:
    static constexpr const char* kName = "シーンチェンジ";
    static constexpr int32_t kWipeBase = 13;

    // Which items the setting window enables for a transition.
    enum ItemFlag : uint32_t {
        ReverseItem = 1,
        AngleItem = 2,
        DivisionItem = 4,
        BlurItem = 8,
        AspectItem = 16,
        VerticalItem = 32,
    };

    // The shaders of the transitions, loaded on the first draw.
    struct Shaders;

    struct SceneChangeParams {
        SceneChange* effect = nullptr;
        Shaders* shaders = nullptr;
        // A copy of the before frame; null for a cross-fade, which reads the frame itself.
        Media::ResourceBuffer* before = nullptr;
        Media::RenderBuffer* beforeFrame = nullptr;
        Media::RenderBuffer* target = nullptr;
        float progress = 0;
        int32_t angle = 0;
        int32_t divisions = 0;
        int32_t blur = 0;
        bool vertical = false;
        bool reverse = false;
        bool keepAspect = true;
    };
    using SceneChangeFunc = void (*)(const SceneChangeParams& params);
    struct SceneChangeDefine {
        const char* name;
        SceneChangeFunc func;
        uint32_t flags;
    };
    static const std::array<SceneChangeDefine, kWipeBase>& getDefines();
    // The names of the table rows as 0 .. 12, then the wipe patterns from 13; built on first use.
    static const std::shared_ptr<OptionList>& getTransitionList();
    // The item flags of a "種類" value (wipes 17).
    static uint32_t getItemFlags(int32_t kind);
    // (time - start) / max(1, end - start), clamped to 0 .. 1.
    static float getProgress(const Render::RenderVideoTarget& target);
    // Shared with the script transitions: asks the render worker for the before frame (the layers
    // above the object's at the frame before its start) and finds it again in the pre-input result,
    // null after a warning at `place`.
    static void requestBeforeFrame(Render::RenderVideoTarget& target);
    static Media::RenderBuffer* findBeforeFrame(const Render::RenderVideoTarget& target, const char* place);

    SceneChange();
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SceneChange>(); }
    void createResource() override;
    void shareResource(EffectBase& prototype) override;

    // Asks the render worker for the before frame: the layers above this one at the frame before the
    // object's start.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    void controlVideo(Render::RenderVideoTarget& target) override;
    // A changed item enables the items of the chosen transition.
    bool itemEvent(const EffectEvent& event) override;
    void updateItemState() override;
    // Set by updateItemState: whether the setting window enables the item.
    bool isItemEnabled(const EffectItem& item) const;

    // A wipe of pattern `pattern`; "no scene change mask" when there is none.
    void wipe(const SceneChangeParams& params, int32_t pattern);
    // Logs a failed control once for this object; the frame stays as composed.
    void reportFailure(const char* text);

    EffectItemSelect kind;
    EffectItemNumber angle{itemList, "角度", 0, 0, 360, 1};
    EffectItemNumber divisions{itemList, "分割数", 5, 2, 1000, 1};
    EffectItemNumber blur{itemList, "ぼかし", 2, 0, 100, 1};
    EffectItemCheck vertical{itemList, "縦方向"};
    EffectItemCheck reverse{itemList, "反転"};
    EffectItemCheck keepAspect{itemList, "縦横比固定", true};

    std::shared_ptr<Shaders> shaders;

private:
    uint32_t enabledItems_ = 0;
    std::atomic<bool> failureReported_{false};
};

} // namespace Effect
