/*
 * Evaluates the effects at the frame's time and leaves the result where later drawing picks it up.
 * The two lights build a LightRecord and append it to the frame buffer's list, while the material
 * and option filters write draw parameters and hand their image on untouched. Only the bloom
 * draws: it copies the frame into a kept image, blurs that in steps and adds it back between them.
 * Both light kinds put their colour in values[3..5] through putColor, so a layout change touches
 * both makeRecord methods. The bloom draws nothing until createResource or shareResource has
 * supplied its shaders.
 */
#include "effect/control/CameraEffects.h"

#include "core/log/Log.h"
#include "effect/EditCommandAccess.h"
#include "effect/control/FrameCopy.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>

namespace Effect {

namespace {

constexpr float kDegree = 0.0174533f;

// The item's colour times brightness / 100 into values[3..5].
void putColor(Media::LightRecord& record, const EffectItemColor& item, const VideoContext& context,
              double brightness) {
    const std::array<float, 4> rgb = item.getValue(&context);
    const float scale = static_cast<float>(brightness / 100);
    for (int c = 0; c < 3; ++c)
        record.values[3 + c] = rgb[c] * scale;
}

// Without a frame buffer there is no list to join, so the light is dropped silently.
void addLight(Render::RenderVideoTarget& target, const Media::LightRecord& record) {
    if (target.drawParam.frameBuffer != nullptr)
        target.drawParam.frameBuffer->addLight(record);
}

} // namespace

// ---- CameraLight

CameraLight::CameraLight() : BuiltinEffect(kFilter, kCamera, kCamera, "カメラ制御", false) {
    shadow.notifyChange = 1;
    // Brings shadowRangeEnabled_ in line with the shadow item before the first change event
    // arrives.
    updateItemState();
}

// At 0, 0, 0 the result is (0, 0, -1). Longitude 90 turns that into (1, 0, 0) and latitude 90 into
// (0, -1, 0); adding tilt 90 to the latter gives x = 0 * 0 - (-1) * 1 = 1, hence (1, 0, 0), all up
// to rounding.
std::array<float, 3> CameraLight::direction(double latitude, double longitude, double tilt) {
    const float lat = static_cast<float>(latitude) * kDegree;
    const float lon = static_cast<float>(longitude) * kDegree;
    const float roll = static_cast<float>(tilt) * kDegree;
    // (0, 0, -1) x RotX(-lat) x RotY(-lon), then x RotZ(roll), with row vectors.
    const float x = std::cos(lat) * std::sin(lon);
    const float y = -std::sin(lat);
    const float z = -std::cos(lat) * std::cos(lon);
    const float c = std::cos(roll), s = std::sin(roll);
    std::array<float, 3> v{x * c - y * s, x * s + y * c, z};
    // The rotations already keep the length at 1, so the division only removes rounding error. A
    // NaN or infinite angle makes the length non-finite, and the vector is then returned
    // undivided.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0 && std::isfinite(length))
        for (float& component : v)
            component /= length;
    return v;
}

// Packs the direction into values[0..2], the scaled colour into [3..5], what the brightness leaves
// of 1 into [6] and the shadow range into both [7] and [8].
Media::LightRecord CameraLight::makeRecord(const VideoContext& context) const {
    Media::LightRecord record;
    record.kind = shadow.value ? Media::kShadowLightKind : 1;
    const std::array<float, 3> v =
        direction(latitude.getValue(context), longitude.getValue(context), tilt.getValue(context));
    std::copy(v.begin(), v.end(), record.values);
    const double level = brightness.getValue(context);
    putColor(record, color, context, level);
    // Brightness 50 halves the colour and stores 0.5 here. Brightness 150 scales the colour by
    // 1.5, and the max holds this value at 0 instead of -0.5.
    record.values[6] = static_cast<float>(std::max(0.0, 1 - level / 100));
    // Integer items are not clamped when read from a file; the light pass divides by the range.
    const int32_t range = std::clamp(shadowRange.value, shadowRange.minimum, shadowRange.maximum);
    record.values[7] = record.values[8] = static_cast<float>(range);
    return record;
}

void CameraLight::preInputVideo(Render::RenderVideoTarget& target) {
    addLight(target, makeRecord(target));
}

bool CameraLight::itemEvent(const EffectEvent& event) {
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // The enabled state is refreshed before the rebuild, so windows built by it can already read
    // the new value.
    updateItemState();
    rebuildSettingWindows(event.scope);
    return true;
}

void CameraLight::updateItemState() {
    shadowRangeEnabled_ = shadow.value;
}

// Items are told apart by address; shadowRange alone can be disabled, and everything else reports
// enabled.
bool CameraLight::isItemEnabled(const EffectItem& item) const {
    return &item != &shadowRange || shadowRangeEnabled_;
}

// ---- CameraLightAmbient

Media::LightRecord CameraLightAmbient::makeRecord(const VideoContext& context) const {
    Media::LightRecord record;
    // An ambient record fills in the kind and the colour; the other values keep the record's
    // defaults.
    record.kind = 0;
    putColor(record, color, context, brightness.getValue(context));
    return record;
}

void CameraLightAmbient::preInputVideo(Render::RenderVideoTarget& target) {
    addLight(target, makeRecord(target));
}

// ---- CameraLightBloom

struct CameraLightBloom::Shaders {
    std::once_flag once;
    Media::PixelShader rows;
    Media::PixelShader columns;

    // Instances share this object, and call_once lets one thread load while others wait. If a load
    // throws, the flag stays unset and the next draw tries again.
    void load() {
        std::call_once(once, [this] {
            for (auto [shader, name] :
                 {std::pair{&rows, "lightBloomRow"}, std::pair{&columns, "lightBloomColumn"}}) {
                shader->loadFromMemory(Media::requireBuiltInShader(name));
            }
        });
    }
};

namespace {

constexpr const char* kBloomPlace = "Effect::CameraLightBloom::controlVideo";
constexpr std::size_t kAddByFactor = 14; // source x factor + destination

// The layout of both blur shaders' constant0.
struct BlurConstants {
    int32_t range;
    // Holds 1 / (2 * range + 1), for example 1/51 for a range of 25.
    float divive;
    // Fills the struct up to 16 bytes, the unit constant buffers are sized in.
    int32_t unused[2];
};
static_assert(sizeof(BlurConstants) == 16);

// What each thread's context keeps: the glow image and the image between the two blur passes.
struct BloomImages {
    std::unique_ptr<Media::ResourceBuffer> glow;
    std::unique_ptr<Media::ResourceBuffer> between;
};

BloomImages& keptImages(Media::Direct3DService& device, uint32_t width, uint32_t height) {
    // The variable's address is the key, which no other static object can share; its value does
    // not matter.
    static const char key = 0;
    BloomImages& images = keptInContext<BloomImages>(device, &key);
    if (images.glow == nullptr) {
        images.glow = std::make_unique<Media::ResourceBuffer>(width, height);
        images.between = std::make_unique<Media::ResourceBuffer>(width, height);
    } else if (images.between->getWidth() != width || images.between->getHeight() != height) {
        images.between->resizeTexture(width, height);
    }
    return images;
}

} // namespace

CameraLightBloom::CameraLightBloom() : BuiltinEffect(kFilter, kCamera, kCamera, "カメラ制御", false) {}

void CameraLightBloom::createResource() {
    shaders = std::make_shared<Shaders>();
}

void CameraLightBloom::shareResource(EffectBase& prototype) {
    if (auto* own = dynamic_cast<CameraLightBloom*>(&prototype))
        shaders = own->shaders;
}

// Returns without touching the frame when the strength or the rounded spread is not above 0;
// writing the test as !(s > 0) also catches NaN.
void CameraLightBloom::controlVideo(Render::RenderVideoTarget& target) {
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    Media::Direct3DService* device = direct3DService();
    if (frame == nullptr || device == nullptr || shaders == nullptr || frame->texture() == 0)
        return;
    const double s = strength.getValue(target) * 0.01;
    const int32_t d = static_cast<int32_t>(std::lround(spread.getValue(target)));
    if (!(s > 0) || d <= 0)
        return;
    try {
        shaders->load();
        BloomImages& images = keptImages(*device, frame->getWidth(), frame->getHeight());
        Media::ResourceBuffer& glow = *images.glow;
        Media::ResourceBuffer& between = *images.between;
        // Copied once, before anything is added, so the later blurs work on the composed picture
        // and never on glow already added to it.
        frame->copyInto(glow);

        // A separable box blur of radius r, accumulating in the glow image.
        const auto blur = [&](int32_t r) {
            if (r <= 0)
                return;
            const BlurConstants constants{r, 1.0f / static_cast<float>(2 * r + 1), {0, 0}};
            const auto bytes = std::as_bytes(std::span(&constants, 1));
            device->setConstantBuffer(Media::ShaderStage::Pixel, 0, shaders->rows.streamConstants(0, bytes));
            // The row pass writes glow into between and the column pass brings it back, since a
            // pass cannot read the image it draws to. The result ends in glow, ready for the next
            // blur or addGlow.
            shaders->rows.drawResource(between, glow, nullptr);
            device->setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                      shaders->columns.streamConstants(0, bytes));
            shaders->columns.drawResource(glow, between, nullptr);
        };
        // Spread 400 at strength 100 gives 400 * 1 / 800 = 0.5 for each of the four additions.
        // Nothing caps it: spread 2000 at strength 500 gives 12.5.
        const float f = static_cast<float>(d * s / 800);
        const float factors[4] = {f, f, f, f};
        const Media::BlendState* add = (*blendStates())[kAddByFactor].createResource();
        const auto addGlow = [&] {
            shaderSet()->copyTexel.renderResourceBlendFactor(*frame, glow, add, factors);
        };

        // Spread 400 blurs with radii 25, 25, 50, 100 and 200, each on top of the previous result.
        // Integer division makes small radii vanish: spread 10 gives 0, 0, 1, 2 and 5, so the
        // first addition uses the unblurred copy.
        blur(d / 16);
        blur(d / 16);
        addGlow();
        blur(d / 8);
        addGlow();
        blur(d / 4);
        addGlow();
        blur(d / 2);
        addGlow();
    } catch (const std::exception& failure) {
        // The frame stays as composed; one warning is enough for a failure that repeats every frame.
        if (!failureReported_.exchange(true))
            System::Log::warn(kBloomPlace, "%s", failure.what());
    }
}

// ---- MaterialSetting

std::shared_ptr<Media::ResourceBuffer>
MaterialSetting::filterVideo(Render::RenderVideoTarget& target,
                             std::shared_ptr<Media::ResourceBuffer> image) {
    // The default of 70 becomes 0.7; the clamp keeps shine within 0 to 1 whatever the item yields.
    target.drawParam.shine = static_cast<float>(std::clamp(shine.getValue(target) / 100, 0.0, 1.0));
    return image;
}

// ---- CameraOption

namespace {

const std::shared_ptr<OptionList>& facingList() {
    // Built on the first call and then shared by all instances; initialising a function's static
    // is thread-safe.
    static const std::shared_ptr<OptionList> list = [] {
        std::shared_ptr<OptionList> made = OptionList::create(CameraOption::kName);
        made->addItem(CameraOption::kStandard, "標準");
        made->addItem(CameraOption::kFaceCamera, "カメラの方を向く");
        return made;
    }();
    return list;
}

} // namespace

CameraOption::CameraOption()
    : BuiltinEffect(kFilter, kVideo, kVideo, "カメラ制御", false),
      facing(itemList, "オブジェクトの向き", kStandard, facingList()) {}

std::shared_ptr<Media::ResourceBuffer>
CameraOption::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    target.drawParam.culling = hideBack.value ? 1 : 0;
    // A value other than kFaceCamera, such as an unknown one, falls back to kStandard.
    target.drawParam.billboard = facing.value == kFaceCamera ? kFaceCamera : kStandard;
    return image;
}

} // namespace Effect
