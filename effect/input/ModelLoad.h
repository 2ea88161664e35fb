#pragma once

// "モデルファイル": the input of a model object, a Wavefront OBJ file. Its items are fixed here; its
// drawing, pre-loading, name, events, drop and control slots come with the model drawing.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemFile.h"
#include "media/cache/CacheService.h"

namespace Effect {

class ModelLoad final : public BuiltinEffect<ModelLoad>, public Cache::CacheInstance {
public:
    static constexpr const char* kName = "モデルファイル";
    static constexpr const char* kObjFilter = "ObjFile (*.obj)";

    ModelLoad() : BuiltinEffect(kInput, kVideo, kVideo, "", false) {}

    EffectItemFile file{itemList, "ファイル", kObjFilter};
    EffectItemCheck adjustAxes{itemList, "座標系を調整"};
};

} // namespace Effect
