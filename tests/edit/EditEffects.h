#pragma once

// The real effect registry for edit tests, with a few effects of its own that carry number items: an
// input and its output, a filter, an output that names its input, and an effect of an unknown kind.

#include "core/app/Singleton.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/EffectService.h"
#include "effect/anchor/MoveEffect.h"
#include "tests/core/FreshAppData.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Test {

class NumberSource : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験数値入力";
    NumberSource() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NumberSource>(); }
    Effect::EffectItemNumber x{itemList, "X", 0, -1000, 1000, 0.1};
    Effect::EffectItemNumber y{itemList, "Y", 0, -1000, 1000, 1};
};

class NumberOutput : public Effect::MoveEffect {
public:
    static constexpr const char* kName = "試験数値出力";
    NumberOutput() : MoveEffect(kName, kOutput, kVideo) { zoomItem = &zoom; }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NumberOutput>(); }
    Effect::EffectItemNumber zoom{itemList, "拡大率", 100, 0, 5000, 0.01};
};

class NumberFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験数値フィルタ";
    NumberFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<NumberFilter>(); }
    Effect::EffectItemNumber amount{itemList, "量", 50, 0, 100, 1};
};

// A video output whose objects start with the figure input.
class FigureOutput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験図形出力";
    FigureOutput() : EffectBase(kName, kOutput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<FigureOutput>(); }
    Effect::EffectDefine* getDefaultInputEffect() override {
        return Effect::EffectService::Get()->findEffectIfAny("図形");
    }
};

// A video output that names an audio input, which it cannot follow.
class MismatchedOutput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験不整合出力";
    MismatchedOutput() : EffectBase(kName, kOutput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<MismatchedOutput>(); }
    Effect::EffectDefine* getDefaultInputEffect() override {
        return Effect::EffectService::Get()->findEffectIfAny("音声ファイル");
    }
};

// An input of a media kind the registry names no output for.
class CameraSource : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験カメラ入力";
    CameraSource() : EffectBase(kName, kInput, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<CameraSource>(); }
};

class OddKind : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験種別外";
    OddKind() : EffectBase(kName, 7, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<OddKind>(); }
};

// Fresh settings and the registry (as the process-wide instance) with the effects above.
class EditRegistry : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        if (IsSkipped())
            return;
        holder.emplace();
        Effect::EffectService& effects = registry();
        effects.registerEffect<NumberSource>();
        effects.registerEffect<NumberOutput>();
        effects.registerEffect<NumberFilter>();
        effects.registerEffect<FigureOutput>();
        effects.registerEffect<MismatchedOutput>();
        effects.registerEffect<OddKind>();
        effects.registerEffect<CameraSource>();
    }
    void TearDown() override {
        holder.reset();
        FreshSettings::TearDown();
    }

    static Effect::EffectService& registry() { return *Effect::EffectService::Get(); }

    std::optional<System::Singleton<Effect::EffectService>::Holder> holder;
};

// The names of an object's effects joined by "|".
inline std::string stack(const Edit::Object& object) {
    std::string text;
    for (const auto& effect : object.effects) {
        if (!text.empty())
            text += '|';
        text += effect->name;
    }
    return text;
}

} // namespace Test
