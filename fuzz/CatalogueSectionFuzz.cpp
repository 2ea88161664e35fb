// Effect sections read into every catalogue filter: reading never fails unsafely, and whatever a
// filter read saves, loads into a new instance and saves again to the same bytes.

#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/blur/BokehFilter.h"
#include "effect/filter/blur/BorderBlurFilter.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/transform/BasicTransforms.h"
#include "media/draw/Direct2DService.h"
#include "tests/effect/TestEffect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Make = std::shared_ptr<Effect::EffectBase> (*)();

// Gives every filter type the same plain function signature, so that kFilters can hold them as
// function pointers. T needs a default constructor.
template <class T> std::shared_ptr<Effect::EffectBase> make() {
    return std::make_shared<T>();
}

// A filter missing from this table is not exercised. The order has no effect on the result, since
// each entry works on its own instances.
const Make kFilters[] = {
    make<Effect::BokashiFilter>,       make<Effect::BorderBlurFilter>,     make<Effect::BlurFilter>,
    make<Effect::BlurDirectionFilter>, make<Effect::BloomFilter>,          make<Effect::FlashFilter>,
    make<Effect::DiffusionFilter>,     make<Effect::LightFilter>,          make<Effect::GlowFilter>,
    make<Effect::BokehFilter>,         make<Effect::ClipFilter>,           make<Effect::LineClipFilter>,
    make<Effect::AngleClipFilter>,     make<Effect::NoiseReductionFilter>, make<Effect::MosaicFilter>,
    make<Effect::ChromaKeyFilter>,     make<Effect::ColorKeyFilter>,       make<Effect::ColorFilter>,
    make<Effect::LuminanceKeyFilter>,  make<Effect::DropShadowFilter>,     make<Effect::BorderFilter>,
    make<Effect::QuakeFilter>,         make<Effect::RasterFilter>,         make<Effect::RippleFilter>,
    make<Effect::PolarFilter>,         make<Effect::FrameLineFilter>,      make<Effect::ImageComposite>,
    make<Effect::MotionBlurFilter>,    make<Effect::ExpandedColorFilter>,  make<Effect::BasicInvert>,
    make<Effect::BasicRotate>,
};

// appendIniSectionParameter adds to the text it is given, so the header goes in first. The name
// "E" has to match the findSection call that reads this text back.
std::string saveText(const Effect::EffectBase& effect) {
    std::string text = "[E]\r\n";
    effect.appendIniSectionParameter(text);
    return text;
}

} // namespace

// libFuzzer calls this once before the first input, so the service and the colour spaces are set
// up before any filter is made.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    System::Singleton<Media::Direct2DService>::acquire();
    Test::loadColorSpaces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    System::IniFile file;
    file.loadMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const System::IniFile::SectionRef& section : file.sections()) {
        // Each pairing of section and filter starts from a new instance, so nothing read from one
        // section carries over to the next.
        for (Make filter : kFilters) {
            std::shared_ptr<Effect::EffectBase> effect = filter();
            try {
                effect->loadIniSectionParameter(section);
            } catch (const std::exception&) {
                // A refused section ends only this pairing. The second load below sits outside the
                // try, so a filter that throws on its own saved text stops the run.
                continue;
            }
            const std::string first = saveText(*effect);
            System::IniFile again;
            again.loadMemory(first);
            std::shared_ptr<Effect::EffectBase> copy = filter();
            copy->loadIniSectionParameter(again.findSection("E"));
            // The first save is compared with the second, not with the input, so a filter may drop
            // or adjust values while reading as long as its own output is stable.
            if (saveText(*copy) != first)
                __builtin_trap();
        }
    }
    return 0;
}
