#pragma once

// The effects of category "カメラ制御" other than the camera itself. The lights and the bloom ride on
// the camera control object (media camera): the camera's first control call runs the lights'
// preInputVideo, which only registers a light in the frame buffer's light list, and its second call
// runs the bloom's controlVideo over the finished 3D frame. "材質設定(カメラ制御)" and
// "カメラ制御オプション" ride on the filmed objects and only change their draw parameters.
//
// Threads: the slots run on the render object thread inside the camera's calls (the two filters in
// their object's chain); items are read under the shared edit lock. itemEvent and updateItemState run
// on the main thread. The bloom's shaders are made once for all instances; its two frame-sized images
// and its constants are kept by each thread's drawing context, so a frame makes none.

#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Effect {

// "並行光源(カメラ制御)": a directional light, casting shadows while "影を付ける" is on.
class CameraLight final : public BuiltinEffect<CameraLight> {
public:
    static constexpr const char* kName = "並行光源(カメラ制御)";

    CameraLight();
    // Appends this light's record to the frame buffer's light list.
    void preInputVideo(Render::RenderVideoTarget& target) override;
    // A changed item updates the enabled items and has the setting windows rebuilt.
    bool itemEvent(const EffectEvent& event) override;
    void updateItemState() override;
    // Set by updateItemState: whether the setting window enables the item.
    bool isItemEnabled(const EffectItem& item) const;

    // The record at the context's time.
    Media::LightRecord makeRecord(const VideoContext& context) const;
    // The unit vector the light shines along for those angles in degrees.
    static std::array<float, 3> direction(double latitude, double longitude, double tilt);

    EffectItemNumber latitude{itemList, "緯度", 0, -3600, 3600, 0.01};
    EffectItemNumber longitude{itemList, "経度", 0, -3600, 3600, 0.01};
    EffectItemNumber tilt{itemList, "傾き", 0, -3600, 3600, 0.01};
    EffectItemNumber brightness{itemList, "明るさ", 50, 0, 200, 0.01};
    EffectItemColor color{itemList, "色", 0xFFFFFF};
    EffectItemCheck shadow{itemList, "影を付ける", true};
    EffectItemInteger shadowRange{itemList, "影の範囲", 20000, 1000, 100000};

private:
    bool shadowRangeEnabled_ = true;
};

// "環境光(カメラ制御)": light from every side alike.
class CameraLightAmbient final : public BuiltinEffect<CameraLightAmbient> {
public:
    static constexpr const char* kName = "環境光(カメラ制御)";

    CameraLightAmbient() : BuiltinEffect(kFilter, kCamera, kCamera, "カメラ制御", false) {}
    void preInputVideo(Render::RenderVideoTarget& target) override;
    Media::LightRecord makeRecord(const VideoContext& context) const;

    EffectItemNumber brightness{itemList, "明るさ", 50, 0, 200, 0.01};
    EffectItemColor color{itemList, "色", 0xFFFFFF};
};

// "ライトブルーム(カメラ制御)": adds ever wider box-blurred copies of the finished 3D frame to itself.
class CameraLightBloom final : public BuiltinEffect<CameraLightBloom>,
                               public Media::Direct3DInstance,
                               public Resource::ShaderStateResource,
                               public Resource::ShaderResource {
public:
    static constexpr const char* kName = "ライトブルーム(カメラ制御)";

    // The row and column blur shaders, loaded on the first draw.
    struct Shaders;

    CameraLightBloom();
    void createResource() override;
    void shareResource(EffectBase& prototype) override;
    void controlVideo(Render::RenderVideoTarget& target) override;

    EffectItemNumber strength{itemList, "強さ", 100, 0, 500, 0.1};
    EffectItemNumber spread{itemList, "拡散", 400, 0, 2000, 1};

    std::shared_ptr<Shaders> shaders;

private:
    std::atomic<bool> failureReported_{false};
};

// "材質設定(カメラ制御)": the gloss its object is lit with.
class MaterialSetting final : public BuiltinEffect<MaterialSetting> {
public:
    static constexpr const char* kName = "材質設定(カメラ制御)";

    MaterialSetting() : BuiltinEffect(kFilter, kVideo, kVideo, "カメラ制御", false) {}
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemNumber shine{itemList, "光沢度", 70, 0, 100, 1};
};

// "カメラ制御オプション": back-face culling and turning the object towards the camera.
class CameraOption final : public BuiltinEffect<CameraOption> {
public:
    static constexpr const char* kName = "カメラ制御オプション";
    static constexpr int32_t kStandard = 0;
    static constexpr int32_t kFaceCamera = 3;

    CameraOption();
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget& target,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override;

    EffectItemSelect facing;
    EffectItemCheck hideBack{itemList, "裏面を表示しない"};
};

} // namespace Effect
