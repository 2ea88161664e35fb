// Number value texts: any bytes read safely, a rejected text leaves the item as it was, and whatever is
// read writes a text that reads back to the same text. The first byte picks the item's step.

#include "core/app/Singleton.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/EffectService.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Evaluation without an object: one section of one frame.
class PlainContext : public Effect::VideoContext {
public:
    int32_t getFrame() const override { return 7; }
    int32_t getLayerRange() const override { return 1; }
    bool isLayerHidden(int32_t) const override { return false; }
    const Effect::EffectList* findObjectEffects(int32_t, int32_t) const override { return nullptr; }
    void setCurrentObject(int32_t, int32_t) override {}
    Render::DrawParam getOutputView(Effect::EffectBase&) override { throw std::logic_error("no output"); }
    Render::DrawParam getOutputViewAt(int32_t, int32_t, Effect::EffectBase&) const override {
        throw std::logic_error("no output");
    }
    int32_t getSceneRate() const override { return 30; }
    int32_t getSceneScale() const override { return 1; }
};

constexpr double kSteps[] = {1, 0.1, 0.01, 0.001, 0.5, 1.0 / 3, 0.04, 1.0 / 7};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The registry reads its data folder once: an empty scratch folder.
    setenv("TAVRIN2_APPDATA", Fuzz::scratchFolder().c_str(), 1);
    System::Singleton<Effect::EffectService>::acquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const double step = kSteps[data[0] % std::size(kSteps)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "n", 0, -100000, 100000, step);
    item.fromString("1,2,3,補間移動,3");
    const std::unique_ptr<Effect::EffectItem> before = item.clone();
    try {
        item.fromString(text);
    } catch (const std::exception&) {
        if (!item.equals(*before))
            __builtin_trap();
        return 0;
    }
    const PlainContext context;
    (void)item.getValue(context);

    const std::string written = item.toString();
    Effect::EffectItemNumber again(owner, "n", 0, -100000, 100000, step);
    again.fromString(written);
    if (again.toString() != written)
        __builtin_trap();
    return 0;
}
