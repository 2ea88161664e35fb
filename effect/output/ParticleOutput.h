#pragma once

// "パーティクル出力": draws the object's image as a stream of particles, copies emitted from the
// emitter position at a fixed rate that fly, grow, turn, fade and fall until their lifetime ends.
// Nothing is simulated from frame to frame: each particle is a function of its emission index, the items
// at its emission frame and the frame being drawn, its random numbers come from the shared hash sequence
// seeded by the object's layer and start. So any frame can be drawn on its own and draws the same every
// time. All particles of a frame are collected in one vertex list and drawn in one draw.
//
// Threads: as every effect (EffectBase.h); the slots run on the render workers' object threads. The
// particle list is the instance's own and refilled every frame, under a lock, as two workers may draw
// one object at the same time.
// Ownership: the instance owns its particle list and source quad; the context's own list is lent back
// to it unchanged after the draw.

#include "effect/BuiltinEffects.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/OutputShaderEffect.h"
#include "media/gpu/VertexList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace Effect {

class ParticleOutput final : public BuiltinEffect<ParticleOutput, MoveEffect>, public OutputShaderEffect {
public:
    static constexpr const char* kName = "パーティクル出力";
    // Emission slots examined per frame, newest first.
    static constexpr int32_t kMaxSlots = 10000;

    ParticleOutput();

    // Emits and draws the particles of the context's frame.
    void outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                     const std::shared_ptr<Media::ResourceBuffer>& image) override;
    // The context's draw parameters with the emitter position at the context's time added (unless the
    // image is already in frame space) and a non-zero blend mode replacing the inherited one.
    Render::DrawParam getOutputView(Render::RenderVideoTarget& target) override;
    // "図形".
    EffectDefine* getDefaultInputEffect() override;

    // Appends to `out` the particles of the context's time, each a copy of `source` (object space,
    // around the origin) placed at its emitter position, which includes the emitter's own "X", "Y",
    // "Z". `out` holds vertices of the kind of `source`. Returns how many particles were added (at most
    // kMaxSlots); every vertex added is finite.
    int32_t buildParticles(const VideoContext& context, const Media::VertexList& source,
                           Media::VertexList& out) const;

    EffectItemGroupLabel particleLabel{itemList, "パーティクル"};
    EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    EffectItemNumber z{itemList, "Z", 0, -100000, 100000, 0.01};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y, &z}};
    EffectItemNumber frequency{itemList, "出力頻度", 20, 0, 500, 0.1};
    EffectItemNumber speed{itemList, "出力速度", 400, 0, 20000, 0.1};
    EffectItemNumber acceleration{itemList, "加速度", 0, -20000, 20000, 0.1};
    EffectItemNumber direction{itemList, "出力方向", 0, -3600, 3600, 0.01};
    EffectItemNumber spread{itemList, "拡散角度", 30, 0, 360, 0.01};
    EffectItemNumber transparency{itemList, "透過率", 0, 0, 100, 0.01};
    EffectItemNumber fadeSpeed{itemList, "透過速度", 0, -200, 200, 0.01};
    EffectItemNumber zoom{itemList, "拡大率", 100, 0, 10000, 0.001};
    EffectItemNumber zoomSpeed{itemList, "拡大速度", 0, -1000, 1000, 0.001};
    EffectItemNumber rotation{itemList, "回転角", 0, -3600, 3600, 0.01};
    EffectItemNumber rotationSpeed{itemList, "回転速度", 0, -10, 10, 0.01};
    EffectItemNumber gravity{itemList, "重力", 0, -2000, 2000, 0.01};
    EffectItemNumber lifetime{itemList, "生存時間", 0, 0, 600, 0.1};
    EffectItemNumber endAdjust{itemList, "出力終了調整", 0, 0, 600, 0.1};
    EffectItemSelect blend;
    EffectItemCheck randomPosition{itemList, "移動範囲の座標からランダムに出力"};
    EffectItemCheck directionFromMotion{itemList, "出力方向の基準を移動方向にする"};
    EffectItemCheck rotationFromMotion{itemList, "回転角の基準を移動方向にする"};
    EffectItemCheck randomRotation3D{itemList, "3Dランダム回転"};

private:
    std::mutex listMutex_;
    // The image's quad when the input gives no vertex list.
    Media::VertexListQuadPosUv quad_;
    // The particles of the last frame drawn, of the kind of `particlesKind_`.
    std::shared_ptr<Media::VertexList> particles_;
    const std::type_info* particlesKind_ = nullptr;
};

} // namespace Effect
