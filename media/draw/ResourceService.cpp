/*
 * Builds and hands out the shared drawing resources, mostly through generators that are installed
 * at construction and run when createResource is first called. Fonts and style brushes start from
 * a comma-separated setting that is split, converted and turned into a media object. The service
 * constructor works in a fixed order: figures, state lists, publication of those lists, shaders,
 * publication of the shader set, then noise and wipes. Each step relies on the earlier ones, and a
 * failure withdraws what was already published. The mixins at the end copy plain pointers to
 * members out of the running service.
 */
#include "media/draw/ResourceService.h"

#include "core/log/Exception.h"
#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "media/draw/FigureList.h"
#include "media/draw/NoiseTexture.h"
#include "media/draw/PathData.h"
#include "media/draw/TransitionList.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"

#include <pango/pango.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Resource {
namespace {

// Turns a missing service into an exception that carries the caller's name in `place`, so callers
// can use the reference without a check. The mixins below take the other way and yield null.
Setting::SettingService& settings(const char* place) {
    Setting::SettingService* service = Setting::SettingService::Get();
    if (service == nullptr)
        throw System::Exception::fromMessage(place, "SettingService not created.");
    return *service;
}

Media::Direct2DService& direct2D(const char* place) {
    Media::Direct2DService* service = Media::Direct2DService::Get();
    if (service == nullptr)
        throw System::Exception::fromMessage(place, "Direct2DService not created.");
    return *service;
}

// The literal is the last resort, used when [Font] gives no usable "DefaultFamily".
std::string defaultFamily(Setting::SettingService& service) {
    return service.font.findValue("DefaultFamily").toString("Yu Gothic UI");
}

struct FontValue {
    float size;
    std::string family;
};

// A [Font] value: "size" or "size,family". A bad or missing size fails naming the file and key.
FontValue readFont(const char* key, const char* place) {
    // "12,Sans" gives size 12 and family "Sans", while "12" alone takes the default family. Parts
    // after the second are ignored. The first part is read without a check, so the split must
    // yield at least one.
    Setting::SettingService& service = settings(place);
    const System::IniFile::VALUE& value = service.font.getValue(key);
    std::vector<System::IniFile::VALUE> parts = value.split(",");
    FontValue font{parts[0].toFloat(), {}};
    font.family = parts.size() >= 2 ? parts[1].text : defaultFamily(service);
    return font;
}

// The colours of a [Color] key's comma list.
std::vector<Media::Color::RGBA> styleColors(std::string_view key, const char* place) {
    // Order is kept, because callers pick colours by position. They take front(), back() or size()
    // - 1 without testing for an empty list, so at least one colour must come back.
    const System::IniFile::VALUE& value = settings(place).color.getValue(key);
    std::vector<Media::Color::RGBA> colors;
    for (const System::IniFile::VALUE& part : value.split(","))
        colors.push_back(part.toRGBA());
    return colors;
}

struct StrokeRow {
    Media::StrokeStyleProperties properties;
    std::vector<float> dashes;
};

using Cap = Media::CapStyle;

// Rows follow the index constants of StrokeStyleList: dotted, dashed, round cap, bevel join.
// Reordering one without the other swaps styles silently. Only the Custom row carries its own dash
// lengths. The index is not checked. The table is built on the first call and then stays, so the
// returned reference remains valid.
const StrokeRow& strokeRow(std::size_t index) {
    static const StrokeRow kRows[StrokeStyleList::kCount] = {
        {{Cap::Flat, Cap::Flat, Cap::Flat, Media::LineJoin::Miter, 10.0f, Media::DashStyle::Custom, 0.0f},
         {3, 3}},
        {{Cap::Flat, Cap::Flat, Cap::Flat, Media::LineJoin::Miter, 10.0f, Media::DashStyle::Dash, 0.0f}, {}},
        {{Cap::Round, Cap::Round, Cap::Round, Media::LineJoin::Round, 1.0f, Media::DashStyle::Solid, 0.0f},
         {}},
        {{Cap::Flat, Cap::Flat, Cap::Flat, Media::LineJoin::Bevel, 1.0f, Media::DashStyle::Solid, 0.0f}, {}},
    };
    return kRows[index];
}

} // namespace

// ---- stroke styles

StrokeStyleList::StrokeStyleList() {
    // The index is captured by value because the generator runs long after the loop has ended.
    for (std::size_t i = 0; i < kCount; ++i)
        entries_[i].setGenerator([i](std::unique_ptr<Media::StrokeStyle>& style) {
            const StrokeRow& row = strokeRow(i);
            style = std::make_unique<Media::StrokeStyle>(row.properties, row.dashes);
        });
}

// ---- text formats

std::unique_ptr<Media::TextFormat> TextFormat::create(std::string_view family, float size) {
    auto format = std::make_unique<Media::TextFormat>(
        family, Media::kFontWeightNormal, Media::FontStyle::Normal, Media::kFontStretchNormal, size);
    // Wrapping is switched off here, so every format from this function keeps a long text on one
    // line until a caller changes it.
    format->setWordWrapping(Media::WordWrapping::NoWrap);
    return format;
}

// Zero means "not measured yet". An empty text is enough, since Pango still gives an empty layout
// one line of the font's height.
float TextFormat::getHeight() {
    if (height_ != 0.0f)
        return height_;
    TextLayout layout;
    layout.create(*this, "");
    height_ = layout.getMetrics().height;
    return height_;
}

std::string TextFormat::getName() {
    return createResource()->getFontFamilyName();
}

const TrimmingSign* TextFormat::getTrimmingSign() {
    if (!trimmingSign_) {
        // The format is made first, so if that throws, no sign is stored and the next call tries
        // again.
        createResource();
        trimmingSign_ = std::make_unique<TrimmingSign>();
    }
    return trimmingSign_.get();
}

TextFormatList::TextFormatList() {
    static constexpr const char* kKeys[kCount] = {"Control",     "",          "EditControl", "LayerObject",
                                                  "PreviewTime", "TimeGauge", "LevelMeter",  "Footer",
                                                  "TextEdit",    "Log"};
    for (std::size_t i = 0; i < kCount; ++i) {
        // Entry 1 has no key of its own; its empty string in the table only keeps the later
        // indexes aligned.
        if (i == 1)
            continue;
        const char* key = kKeys[i];
        entries_[i].setGenerator([key](std::unique_ptr<Media::TextFormat>& format) {
            FontValue font = readFont(key, "Resource::TextFormatList::TextFormatList::<lambda>");
            format = TextFormat::create(font.family, font.size);
        });
    }
    // Derived from entry 0, which is made on demand here, so the two may be asked for in either
    // order. A "Control" size of 20 gives 16. Capturing `this` relies on the list staying at its
    // address, which the deleted copy operations ensure.
    entries_[1].setGenerator([this](std::unique_ptr<Media::TextFormat>& format) {
        Media::TextFormat* control = entries_[0].createResource();
        format = TextFormat::create(control->getFontFamilyName(), 0.8f * control->getFontSize());
    });
}

// ---- text layouts

Media::TextLayout* TextLayoutCache::get(TextFormat& format, std::string_view text) {
    // The key is the format's address plus the text, so a TextFormat must outlive the cache
    // entries made with it. The returned layout belongs to the cache and may be replaced by a
    // later call that misses. A width or trimming set on it is still there at the next hit.
    if (format.createResource() == nullptr)
        return nullptr;
    ++useCounter_;
    Entry* oldest = nullptr;
    for (Entry& entry : entries_) {
        if (entry.format == &format && entry.text == text && entry.layout) {
            entry.lastUse = useCounter_;
            return entry.layout.get();
        }
        if (oldest == nullptr || entry.lastUse < oldest->lastUse)
            oldest = &entry;
    }
    // With capacity 2 and the calls A, B, A, C, the last uses are A=3 and B=2, so C takes over B's
    // entry. A capacity of 0 still keeps one entry, because an empty cache has no oldest to reuse.
    Entry& entry = entries_.size() < capacity_ || oldest == nullptr ? entries_.emplace_back() : *oldest;
    entry.format = &format;
    entry.text.assign(text);
    entry.lastUse = useCounter_;
    return entry.layout.create(format, text);
}

Media::TextLayout* TextLayout::create(TextFormat& format, std::string_view text, std::size_t length) {
    constexpr const char* kPlace = "Resource::TextLayout::create";
    Media::TextFormat* textFormat = format.createResource();
    // `length` counts code points while substr needs bytes, so the loop advances `end` one decoded
    // character at a time. For UTF-8 "aéb" and length 2, `end` goes 0, 1, 3 and the cut falls
    // after the é. A length beyond the text stops at its end.
    if (length != 0) {
        std::size_t end = 0;
        bool valid = true;
        for (std::size_t count = 0; count < length && end < text.size(); ++count)
            System::String::decodeCodePoint(text, end, valid);
        text = text.substr(0, end);
    }
    reset(direct2D(kPlace).createTextLayout(text, *textFormat, 65536.0f, 65536.0f));
    return get();
}

Media::TextMetrics TextLayout::getMetrics() const {
    if (get() == nullptr)
        throw System::Exception::fromMessage("Resource::TextLayout::getMetrics", "no text layout.");
    return get()->getMetrics();
}

// Lays the text out afresh on each call and drops the layout. Rounding up keeps the last partial
// pixel: a width of 12.2 gives 13.
int32_t TextLayout::getSize(TextFormat& format, std::string_view text) {
    TextLayout layout;
    layout.create(format, text);
    return static_cast<int32_t>(std::ceil(layout.getMetrics().width));
}

void TextLayout::setTrimming(float maxWidth, const TrimmingSign* sign) {
    Media::TextLayout* layout = get();
    if (layout == nullptr)
        throw System::Exception::fromMessage("Resource::TextLayout::setTrimming", "no text layout.");
    const float width = std::max(maxWidth, 0.0f);
    layout->setMaxWidth(width);
    // Only the presence of the sign matters; its contents are not read. Without one, the maximum
    // width set above still applies, but nothing is ellipsized.
    if (sign == nullptr) {
        pango_layout_set_ellipsize(layout->get(), PANGO_ELLIPSIZE_NONE);
        return;
    }
    // Pango ellipsizes only a layout that has a width, whatever its wrapping.
    pango_layout_set_width(
        layout->get(), static_cast<int>(std::min(static_cast<double>(width) * PANGO_SCALE, double(INT_MAX))));
    pango_layout_set_ellipsize(layout->get(), PANGO_ELLIPSIZE_END);
}

// ---- interface fonts of the standard controls

GdiFontList::GdiFontList() {
    // Read as soon as the list is constructed, so a bad "Control" value already stops the service
    // from starting, whereas the text format with the same key would fail on first use. A size of
    // 13.7 becomes 13 for both weights.
    FontValue font = readFont("Control", "Resource::GdiFontList::GdiFontList");
    const float size = std::trunc(font.size);
    normal = std::make_unique<Media::TextFormat>(font.family, Media::kFontWeightNormal,
                                                 Media::FontStyle::Normal, Media::kFontStretchNormal, size);
    bold = std::make_unique<Media::TextFormat>(font.family, Media::kFontWeightBold, Media::FontStyle::Normal,
                                               Media::kFontStretchNormal, size);
}

// ---- brushes

namespace ColorBrush {

// The target is not used: the brush depends on the colour alone.
std::unique_ptr<Media::SolidColorBrush> create(const Media::RenderTarget&, const Media::Color::RGBA& color) {
    return std::make_unique<Media::SolidColorBrush>(color);
}

std::unique_ptr<Media::SolidColorBrush> create(const Media::RenderTarget& target, std::string_view key,
                                               std::size_t index) {
    std::vector<Media::Color::RGBA> colors = styleColors(key, "Resource::ColorBrush::create");
    // The index is clamped, so with two colours an index of 5 picks the second.
    return create(target, colors[std::min(index, colors.size() - 1)]);
}

} // namespace ColorBrush

namespace GradientBrush {

std::unique_ptr<Media::LinearGradientBrush>
create(const Media::RenderTarget&, const Media::Color::RGBA& color1, const Media::Color::RGBA& color2) {
    return std::make_unique<Media::LinearGradientBrush>(
        std::vector<Media::GradientStop>{{0.0f, color1}, {1.0f, color2}}, Media::ExtendMode::Clamp);
}

std::unique_ptr<Media::LinearGradientBrush> createFromStyle(const Media::RenderTarget& target,
                                                            std::string_view key) {
    std::vector<Media::Color::RGBA> colors = styleColors(key, "Resource::GradientBrush::createFromStyle");
    // Colours between the first and the last are ignored, and a single colour gives an even fill.
    return create(target, colors.front(), colors.back());
}

std::unique_ptr<Media::LinearGradientBrush> createFadeFromStyle(const Media::RenderTarget& target,
                                                                std::string_view key, float factor) {
    Media::Color::RGBA last = styleColors(key, "Resource::GradientBrush::createFadeFromStyle").back();
    Media::Color::RGBA faded = last;
    // Only alpha is scaled, so the hue does not shift along the fade. An alpha of 0.8 with factor
    // 0.5 runs from 0.4 at position 0 to 0.8 at position 1.
    faded.a *= factor;
    return create(target, faded, last);
}

} // namespace GradientBrush

// ---- the service

namespace {

template <class List> void createEveryEntry(List& list) {
    for (std::size_t i = 0; i < List::size(); ++i)
        list[i].createResource();
}

} // namespace

ResourceService::ResourceService()
    : samplerStates(std::make_unique<Shader::SamplerStateList>()),
      blendStates(std::make_unique<Shader::BlendStateList>()),
      rasterizerStates(std::make_unique<Shader::RasterizerStateList>()) {
    // Figures need no GPU state; they are loaded before anything is published, so a failure leaves
    // nothing to withdraw.
    figureShapes = createFigureShapes();
    // load receives a service still under construction: the state lists are empty of made states
    // and there is no shader set yet, so it must not depend on them.
    figureList = std::make_shared<FigureList>();
    figureList->load(*this);
    // Render threads share the lists without a lock, so every state exists before any can ask.
    createEveryEntry(*samplerStates);
    createEveryEntry(*blendStates);
    createEveryEntry(*rasterizerStates);
    // The shaders take the state lists published when they are built.
    publishShaderStateLists(samplerStates.get(), blendStates.get(), rasterizerStates.get());
    // A constructor that throws never reaches the destructor, so the published pointers have to be
    // withdrawn by hand. Otherwise they would outlive the lists, which are freed as the members
    // unwind.
    try {
        shaderSet = std::make_unique<Shader::ShaderSet>();
    } catch (...) {
        publishShaderStateLists(nullptr, nullptr, nullptr);
        throw;
    }
    publishShaderSet(shaderSet.get());
    try {
        Noise::installGenerators(*this);
        transitionList = std::make_shared<TransitionList>();
        transitionList->load(*this);
    } catch (...) {
        // Both publications are undone here, in reverse order; the shader set itself is then freed
        // with the other members.
        publishShaderSet(nullptr);
        publishShaderStateLists(nullptr, nullptr, nullptr);
        throw;
    }
}

ResourceService::~ResourceService() {
    // The context's shader and buffers go while the device and the published lists still exist.
    gpuDrawContext_.reset();
    // Withdrawn before it is freed, so the published pointer does not refer to a destroyed set.
    // The state lists stay published until the shaders are gone, and are themselves freed after
    // this body ends.
    publishShaderSet(nullptr);
    shaderSet.reset();
    publishShaderStateLists(nullptr, nullptr, nullptr);
}

// Nothing here guards the test and the creation against a second thread, hence the caller's lock.
Media::GpuDrawContext& ResourceService::gpuDrawContext() {
    if (!gpuDrawContext_)
        gpuDrawContext_ = std::make_unique<Media::GpuDrawContext>();
    return *gpuDrawContext_;
}

Media::ResourceBuffer& ResourceService::noiseTexture(
    Media::ComResource<Media::ResourceBuffer, std::shared_ptr<Media::ResourceBuffer>>& noise) {
    // Held while the texture is generated, so a second thread waits for the finished one. Both
    // slots share this mutex, and it is not recursive: a generator that called noiseTexture would
    // block itself.
    std::lock_guard lock(noiseMutex_);
    return *noise.createResource();
}

// ---- mixins

namespace {
// The pointer is taken once. An object made before the service exists keeps null for its whole
// life, and one that outlives the service is left with a dangling pointer.
template <class T, class F> T* fromService(F member) {
    ResourceService* service = ResourceService::Get();
    return service != nullptr ? member(*service) : nullptr;
}
} // namespace

FontResource::FontResource()
    : textFormats_(fromService<TextFormatList>([](ResourceService& s) { return &s.textFormats; })) {}

StrokeStyleResource::StrokeStyleResource()
    : strokeStyles_(fromService<StrokeStyleList>([](ResourceService& s) { return &s.strokeStyles; })) {}

// Takes the plain pointer out of the shared_ptr, so the mixin does not keep the list alive, and it
// would not notice if the slot were filled or replaced later.
FigureResource::FigureResource()
    : figureList_(fromService<FigureList>([](ResourceService& s) { return s.figureList.get(); })) {}

TransitionResource::TransitionResource()
    : transitionList_(
          fromService<TransitionList>([](ResourceService& s) { return s.transitionList.get(); })) {}

} // namespace Resource
