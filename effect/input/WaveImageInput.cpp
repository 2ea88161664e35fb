/*
 * Draws a stretch of sound as a waveform or spectrum picture. The plan reduces audio samples to
 * one row of floats plus shader constants; the effect uploads that row to a texture and has a
 * pixel shader paint it into a canvas. Samples come from the chosen file through the audio cache
 * or, while no file is set, from the scene's sound, which preInputVideo requests and inputVideo
 * then waits for, so the two must run in that order on one target. The plan, the row texture and
 * the file samples are reused between frames and are touched only under drawMutex_.
 */
#include "effect/input/WaveImageInput.h"

#include "effect/EditCommandAccess.h"
#include "effect/filter/Canvases.h"
#include "effect/filter/FilterShaders.h"
#include "effect/input/FileInput.h"
#include "effect/input/MediaInputs.h"
#include "effect/output/RenderTarget.h"
#include "effect/output/SamplePosition.h"
#include "media/cache/InputFile.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "plugin/InputService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Effect {

namespace {

// The picker's filter while no input service has built its own.
constexpr const char* kAudioFilter = "AudioFile (*.wav)";
constexpr uint32_t kR32Float = 41;

// A side in pixels: rounded half away from zero, at least 1 and at most the item's largest value.
int32_t sidePixels(double value) {
    // Written as a negation so that NaN also ends up as 1.
    if (!(value >= 1))
        return 1;
    // Limiting before rounding keeps huge or infinite values within what the cast can hold: 2.5
    // gives 3, 9000 gives 4000.
    return static_cast<int32_t>(std::lround(std::min(value, 4000.0)));
}

// A resolution item: its value when it lies in 1 .. limit, else the default.
int32_t resolution(int32_t value, int32_t limit, int32_t fallback) {
    // An out-of-range value is replaced, not clamped: with limit and fallback both 1080, 0 and
    // 2000 each give 1080.
    return value >= 1 && value <= limit ? value : fallback;
}

float fill(int32_t space) {
    // Half of the share the spacing leaves over: 0 gives 0.5, 40 gives 0.3 and 100 gives 0.
    return static_cast<float>((100 - std::clamp(space, 0, 100)) * 0.005);
}

// "音量" within its item's range, so that the gain stays a finite float whatever an animation gives.
double volumeOf(double value) {
    // The finite test comes first because clamp would let NaN through; infinity therefore becomes
    // 0, not 1000.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1000.0) : 0.0;
}

} // namespace

// ---- the plan

bool WavePlan::prepare(const Media::AudioBuffer& samples, const WaveSettings& settings) {
    // False means there is nothing to draw. The later exits leave constants and texels partly
    // updated, so the plan may be read only after true.
    if (samples.getLength() == 0)
        return false;
    const int32_t w = sidePixels(settings.width), h = sidePixels(settings.height);
    WaveConstants& c = constants_;
    std::copy(settings.color.begin(), settings.color.end(), c.color);
    c.size[0] = w;
    c.size[1] = h;
    c.res[1] = resolution(settings.resolutionY, h, h);
    c.pad[0] = fill(settings.spaceX);
    c.pad[1] = fill(settings.spaceY);
    const double gain = volumeOf(settings.volume) / 100;
    if (settings.spectrum) {
        samples.getSpectrum(spectrum_, resolution(settings.resolutionX, w, w));
        if (spectrum_.empty())
            return false;
        // A view into spectrum_, valid until the next prepare(). The cap matches the fixed width
        // of the row texture, and taking the smaller count keeps first() inside the vector.
        texels_ =
            std::span<const float>(spectrum_).first(std::min<std::size_t>(spectrum_.size(), kMaxTexels));
        // Follows the number of values actually delivered, which need not be the number asked for.
        c.res[0] = static_cast<int32_t>(texels_.size());
        c.vol = static_cast<float>(gain / 8192);
        shader_ = settings.mirror ? MirroredSpectrum : Spectrum;
    } else {
        // Requests a single channel of 32-bit floats; the cast of the raw bytes below depends on
        // exactly this layout, and with one channel the sample count is also the float count.
        mono_.format = 3;
        mono_.bits = 32;
        mono_.channels = 1;
        samples.convertTo(mono_);
        const auto* first = reinterpret_cast<const float*>(mono_.bytes.data());
        texels_ = std::span<const float>(first, std::min(mono_.samples, kMaxTexels));
        if (texels_.empty())
            return false;
        const auto width = static_cast<int32_t>(texels_.size());
        // Here the limit is the sample count, not the picture width: with 800 samples a setting of
        // 1000 gives 800, while 0 or less gives the width.
        c.res[0] = settings.resolutionX > 0 ? std::min(settings.resolutionX, width) : w;
        c.vol = static_cast<float>(gain * 0.25);
        shader_ = Waveform;
    }
    // The row texture is usually wider than the data, so the shader needs the count of valid
    // texels.
    c.count = static_cast<int32_t>(texels_.size());
    return true;
}

// ---- the class resource

WaveShaders::WaveShaders() {
    if (!filterShadersLoadable())
        return;
    // The index ties three things together: the array slot, the number in the shader's name and
    // the value of plan_.shader() that draw() uses as an index. Reordering one means reordering
    // the others.
    for (std::size_t i = 0; i < shaders.size(); ++i)
        loadFilterShader(shaders[i], "waveImage" + std::to_string(i));
}

// ---- the effect

WaveImageInput::WaveImageInput()
    : BuiltinEffect(kInput, kVideo, kVideo, "カスタムオブジェクト", false),
      file(itemList, "ファイル", kAudioFilter),
      preset(
          itemList, "波形のプリセット", [this] { showPresetMenu(); }, 0.0f, 0.333f) {
    file.emptyCaption = kSceneSound;
    for (EffectItemInteger* item : {&resolutionX, &resolutionY, &spaceX, &spaceY})
        item->text = "---";
    file.notifyChange = 1;
    fileItem = &file;
    wireTimeItems(position, speed, nullptr, kAudioMedia);
}

WaveImageInput::~WaveImageInput() = default;

void WaveImageInput::createResource() {
    resource = std::make_shared<WaveShaders>();
}

void WaveImageInput::shareResource(EffectBase& prototype) {
    // Instances share one set of loaded shaders. A prototype of another type leaves the resource
    // null, and draw() then yields no image.
    auto* own = dynamic_cast<WaveImageInput*>(&prototype);
    resource = own != nullptr ? own->resource : nullptr;
}

WaveSettings WaveImageInput::settingsAt(const VideoContext& context) const {
    WaveSettings out;
    // Size, volume and colour are evaluated for the context; the resolutions, spacings and
    // switches are plain values that stay the same over the object's length.
    out.width = width.getValue(context);
    out.height = height.getValue(context);
    out.volume = volume.getValue(context);
    out.resolutionX = resolutionX.value;
    out.resolutionY = resolutionY.value;
    out.spaceX = spaceX.value;
    out.spaceY = spaceY.value;
    out.spectrum = spectrum.value != 0;
    out.mirror = mirror.value != 0;
    out.color = color.getValue(&context);
    return out;
}

// Returns a pointer to the fileSamples_ member, so the caller must hold drawMutex_ until it has
// finished with the samples. With preLoadOnly the member is not touched and null is the normal
// result, which is why that call needs no lock.
const Media::AudioBuffer* WaveImageInput::readFileSamples(const Render::RenderVideoTarget& target,
                                                          bool preLoadOnly) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr || !updateMediaInfo())
        return nullptr;
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    const PlayContext context = PlayContext::of(target);
    const double time = getReadTime(context);
    const Render::AudioSamplePosition samples = Render::getAudioSamplePosition(target);
    // The negated comparison rejects a NaN time as well as one at or past the end of the file.
    if (!facts->hasAudio || !(time < facts->length) || samples.audioRate <= 0 || samples.sampleCount <= 0)
        return nullptr;
    const Cache::AudioPosition at{samples.objectSamplePosition, static_cast<uint32_t>(samples.audioRate)};
    const auto count = static_cast<uint32_t>(samples.sampleCount);
    // The distance between file time and elapsed play time: reading at 12 s after 2 s of play
    // gives 10. Preloading and reading pass the same position, count, offset and factor, so the
    // preload covers what the read will ask for.
    const double offset = time - getElapsedPlayTime(context);
    const double factor = getSpeedFactor(context);
    Cache::AudioCache& audio = caches->getAudioCache();
    if (preLoadOnly) {
        audio.preLoad(facts->keyPath, 0, at, count, offset, factor);
        return nullptr;
    }
    if (!audio.getAudioBuffer(fileSamples_, facts->keyPath, 0, at, count, offset, factor))
        return nullptr;
    return &fileSamples_;
}

void WaveImageInput::preInputVideo(Render::RenderVideoTarget& target) {
    if (!file.path.empty()) {
        readFileSamples(target, true);
        return;
    }
    const Render::RenderModel* model = Render::getRenderModel();
    // Assigned even without a model, so that no older request stays on the target.
    target.preInput = model != nullptr ? model->requestSceneSound(target, target.frame) : nullptr;
}

std::shared_ptr<Media::ResourceBuffer> WaveImageInput::inputVideo(Render::RenderVideoTarget& target) {
    if (!file.path.empty()) {
        // Taken before reading because the samples land in a shared member that draw() still uses.
        std::lock_guard lock(drawMutex_);
        const Media::AudioBuffer* samples = readFileSamples(target, false);
        return samples != nullptr ? draw(target, *samples) : nullptr;
    }
    // Moves the request out of the target, so it is waited for at most once; without a request
    // there is no image.
    const std::shared_ptr<Render::PreInputBuffer> pending = std::exchange(target.preInput, nullptr);
    const Render::RenderModel* model = Render::getRenderModel();
    if (pending == nullptr || model == nullptr)
        return nullptr;
    const Media::AudioBuffer* samples = model->waitSceneSound(*pending);
    if (samples == nullptr)
        return nullptr;
    // Locked only after the wait, so that another thread can draw while this one is waiting for
    // scene sound.
    std::lock_guard lock(drawMutex_);
    return draw(target, *samples);
}

std::shared_ptr<Media::ResourceBuffer> WaveImageInput::draw(const Render::RenderVideoTarget& target,
                                                            const Media::AudioBuffer& samples) {
    Media::Direct3DService* device = direct3DService();
    // prepare() stands last in the condition, so no samples are converted when the shaders or the
    // device are missing.
    if (resource == nullptr || device == nullptr || !plan_.prepare(samples, settingsAt(target)))
        return nullptr;
    Media::PixelShader& shader = resource->shaders[static_cast<std::size_t>(plan_.shader())];
    if (shader.serial() == 0)
        return nullptr;
    // One row wide enough for every frame, made once: the constants say how much of it counts.
    if (row_ == nullptr)
        row_ = std::make_shared<Media::ResourceBuffer>(WavePlan::kMaxTexels, 1u, kR32Float);
    if (row_->texture() == 0)
        return nullptr;
    const std::span<const float> texels = plan_.texels();
    row_->renderTargetView(); // waits for another context's use of the row
    device->makeCurrent();
    // Overwrites only the first texels; the rest of the row keeps values from earlier frames,
    // which the count in the constants excludes. A nonzero result means the upload failed.
    if (Media::uploadPixels(row_->texture(), *Media::findGpuFormat(kR32Float), 0, 0,
                            static_cast<uint32_t>(texels.size()), 1, texels.data(),
                            static_cast<uint32_t>(texels.size_bytes())) != 0)
        return nullptr;
    row_->fenceWrites();
    const WaveConstants& constants = plan_.constants();
    std::shared_ptr<Media::ResourceBuffer> output = takeCanvas(
        *device, static_cast<uint32_t>(constants.size[0]), static_cast<uint32_t>(constants.size[1]));
    if (output == nullptr || output->texture() == 0)
        return nullptr;
    device->setConstantBuffer(Media::ShaderStage::Pixel, 0,
                              shader.streamConstants(0, std::as_bytes(std::span(&constants, 1))));
    device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[1].createResource());
    shader.drawResource(*output, *row_, nullptr);
    return output;
}

void WaveImageInput::writeDisplayName(std::string& out) {
    writeFileInputDisplayName(*this, file.path, out);
}

bool WaveImageInput::itemEvent(const EffectEvent& event) {
    // A change of speed goes to the length fitting instead of the general item handling; events
    // other than item changes are offered to the time range handling, and count as unhandled when
    // it gives no answer.
    if (event.kind == EffectEvent::ItemChanged)
        return changedItem(event) == &speed ? fitObjectLengthToSpeed(event) : onItemChanged(event);
    return timeRangeEvent(event).value_or(false);
}

bool WaveImageInput::canDropFile(const void*, const std::string& path) {
    Plugin::InputService* input = Plugin::InputService::Get();
    std::shared_ptr<Plugin::InputFile> opened =
        input != nullptr ? input->getFile(path, kAudioMedia) : nullptr;
    // The decision rests on the opened file's audio flag, not on its extension, so a file without
    // sound is refused.
    return opened != nullptr && (opened->flag & Plugin::InputFile::kAudio) != 0;
}

void WaveImageInput::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, file);
}

void WaveImageInput::showPresetMenu() {
    SettingWindowAccess* window = getSettingWindowAccess();
    std::shared_ptr<EffectBase> held;
    if (window == nullptr || !focusHolding(*this, held))
        return;
    // The entries may outlive the effect: they hold it weakly.
    const std::weak_ptr<EffectBase> self = held;
    PopupMenuModel menu;
    // The index is captured by value because the loop variable is gone by the time an entry is
    // chosen.
    for (std::size_t i = 0; i < kWavePresets.size(); ++i)
        menu.entries.push_back({kWavePresets[i].name, false, [self, index = static_cast<int32_t>(i)] {
                                    // Once the effect has been destroyed, the lock gives null and
                                    // the entry does nothing.
                                    if (auto effect = std::dynamic_pointer_cast<WaveImageInput>(self.lock()))
                                        effect->choosePreset(index);
                                }});
    window->showPopupMenu(std::move(menu));
}

bool WaveImageInput::choosePreset(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kWavePresets.size()))
        return false;
    // Opened before the first write and held until return, so all six values change within one
    // edit. The index is checked earlier, so a bad one opens no edit. Size, volume and colour keep
    // their values.
    const std::unique_ptr<EditScopeAccess> scope =
        beginFocusEdit(*this, EditScopeAccess::NotifyObject | EditScopeAccess::RefreshTimeSetting |
                                  EditScopeAccess::RefreshSetting | EditScopeAccess::RefreshColorSetting);
    if (!scope)
        return false;
    const WavePreset& chosen = kWavePresets[static_cast<std::size_t>(index)];
    resolutionX.value = chosen.resolutionX;
    resolutionY.value = chosen.resolutionY;
    spaceX.value = chosen.spaceX;
    spaceY.value = chosen.spaceY;
    spectrum.value = chosen.spectrum ? 1 : 0;
    mirror.value = chosen.mirror ? 1 : 0;
    return true;
}

} // namespace Effect
