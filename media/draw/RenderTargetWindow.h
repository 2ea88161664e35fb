#pragma once

// The drawing side of a top-level window (the main window, each floating window): its render target
// and the theme resources every control inside it draws with.
//
// - ColorBrushList: 83 brushes whose colours come from style.conf's [Color]. A brush is made the first
//   time it is asked for and keeps its colour while the window lives; a missing or bad key fails only
//   then ("ini file parameter invalid format(RGB) or undefined.").
// - BitmapList: 24 pictures built into the program as PNG resources, decoded on first use.
//
// Threads: main thread only. Ownership: the window owns both lists; the references they hand out stay
// valid until the window goes. Destruction releases the target, then the bitmaps, then the brushes.

#include "media/draw/RenderTarget.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Resource {

enum class BrushKind : uint8_t {
    Solid,    // the key's colour (the first of a list)
    Entry1,   // entry 1 of the key's list (the last one when shorter)
    Gradient, // first colour at 0, last colour at 1
    Fade,     // the last colour, transparent at 0 and unchanged at 1
    Half,     // the key's colour with half its alpha
};

// entry, style key, kind
#define TAVRIN2_COLOR_BRUSHES(X)                                                                             \
    X(Background, "Background", Solid)                                                                       \
    X(WindowBorder, "WindowBorder", Solid)                                                                   \
    X(WindowSeparator, "WindowSeparator", Solid)                                                             \
    X(Grouping, "Grouping", Solid)                                                                           \
    X(GroupingHover, "GroupingHover", Solid)                                                                 \
    X(GroupingSelect, "GroupingSelect", Solid)                                                               \
    X(Border, "Border", Solid)                                                                               \
    X(BorderFocus, "BorderFocus", Solid)                                                                     \
    X(BorderSelect, "BorderSelect", Solid)                                                                   \
    X(BorderHalf, "Border", Half)                                                                            \
    X(Footer, "Footer", Solid)                                                                               \
    X(FooterProgress0, "FooterProgress", Solid)                                                              \
    X(FooterProgress1, "FooterProgress", Entry1)                                                             \
    X(TitleHeader, "TitleHeader", Solid)                                                                     \
    X(Text, "Text", Solid)                                                                                   \
    X(TextDisable, "TextDisable", Solid)                                                                     \
    X(TextSelect, "TextSelect", Solid)                                                                       \
    X(ButtonBody, "ButtonBody", Solid)                                                                       \
    X(ButtonBodyHover, "ButtonBodyHover", Solid)                                                             \
    X(ButtonBodyPress, "ButtonBodyPress", Solid)                                                             \
    X(ButtonBodyDisable, "ButtonBodyDisable", Solid)                                                         \
    X(ButtonBodySelect, "ButtonBodySelect", Solid)                                                           \
    X(SliderCursor, "SliderCursor", Solid)                                                                   \
    X(TrackBarRange, "TrackBarRange", Solid)                                                                 \
    X(ZoomGauge, "ZoomGauge", Solid)                                                                         \
    X(ZoomGaugeHover, "ZoomGaugeHover", Solid)                                                               \
    X(ZoomGaugeOff, "ZoomGaugeOff", Solid)                                                                   \
    X(ZoomGaugeOffHover, "ZoomGaugeOffHover", Solid)                                                         \
    X(Layer, "Layer", Solid)                                                                                 \
    X(LayerHeader, "LayerHeader", Solid)                                                                     \
    X(LayerHover, "LayerHover", Solid)                                                                       \
    X(LayerDisable, "LayerDisable", Solid)                                                                   \
    X(LayerSelect, "LayerSelect", Solid)                                                                     \
    X(LayerRange, "LayerRange", Solid)                                                                       \
    X(LayerRangeFrame, "LayerRangeFrame", Solid)                                                             \
    X(ObjectVideo, "ObjectVideo", Gradient)                                                                  \
    X(ObjectVideoSelect, "ObjectVideoSelect", Solid)                                                         \
    X(ObjectVideoFilter, "ObjectVideoFilter", Gradient)                                                      \
    X(ObjectVideoFilterSelect, "ObjectVideoFilterSelect", Solid)                                             \
    X(ObjectVideoEffect, "ObjectVideoEffect", Gradient)                                                      \
    X(ObjectVideoEffectSelect, "ObjectVideoEffectSelect", Solid)                                             \
    X(ObjectAudio, "ObjectAudio", Gradient)                                                                  \
    X(ObjectAudioSelect, "ObjectAudioSelect", Solid)                                                         \
    X(ObjectAudioFilter, "ObjectAudioFilter", Gradient)                                                      \
    X(ObjectAudioFilterSelect, "ObjectAudioFilterSelect", Solid)                                             \
    X(ObjectAudioEffect, "ObjectAudioEffect", Gradient)                                                      \
    X(ObjectAudioEffectSelect, "ObjectAudioEffectSelect", Solid)                                             \
    X(ObjectControl, "ObjectControl", Gradient)                                                              \
    X(ObjectControlSelect, "ObjectControlSelect", Solid)                                                     \
    X(ObjectAudioFade, "ObjectAudio", Fade)                                                                  \
    X(ClippingObject, "ClippingObject", Fade)                                                                \
    X(ClippingObjectMask, "ClippingObjectMask", Solid)                                                       \
    X(ObjectHover, "ObjectHover", Solid)                                                                     \
    X(ObjectSection, "ObjectSection", Solid)                                                                 \
    X(ObjectWaveform0, "ObjectWaveform", Solid)                                                              \
    X(ObjectWaveform1, "ObjectWaveform", Entry1)                                                             \
    X(FrameRangeSelect, "FrameRangeSelect", Solid)                                                           \
    X(FrameRangeOutside, "FrameRangeOutside", Solid)                                                         \
    X(FrameCursor, "FrameCursor", Solid)                                                                     \
    X(FrameCursorWide, "FrameCursorWide", Solid)                                                             \
    X(PlayerCursor, "PlayerCursor", Solid)                                                                   \
    X(GuideLine, "GuideLine", Solid)                                                                         \
    X(GridLine, "GridLine", Solid)                                                                           \
    X(Anchor, "Anchor", Solid)                                                                               \
    X(AnchorLine, "AnchorLine", Solid)                                                                       \
    X(AnchorIn, "AnchorIn", Solid)                                                                           \
    X(AnchorOut, "AnchorOut", Solid)                                                                         \
    X(AnchorSelect, "AnchorSelect", Solid)                                                                   \
    X(AnchorHover, "AnchorHover", Solid)                                                                     \
    X(AnchorEdge, "AnchorEdge", Solid)                                                                       \
    X(HandleX, "HandleX", Solid)                                                                             \
    X(HandleY, "HandleY", Solid)                                                                             \
    X(HandleZ, "HandleZ", Solid)                                                                             \
    X(HandleXHover, "HandleXHover", Solid)                                                                   \
    X(HandleYHover, "HandleYHover", Solid)                                                                   \
    X(HandleZHover, "HandleZHover", Solid)                                                                   \
    X(OutsideDisplay, "OutsideDisplay", Solid)                                                               \
    X(LevelMeterRed0, "LevelMeterRed", Solid)                                                                \
    X(LevelMeterRed1, "LevelMeterRed", Entry1)                                                               \
    X(LevelMeterYellow0, "LevelMeterYellow", Solid)                                                          \
    X(LevelMeterYellow1, "LevelMeterYellow", Entry1)                                                         \
    X(LevelMeterGreen0, "LevelMeterGreen", Solid)                                                            \
    X(LevelMeterGreen1, "LevelMeterGreen", Entry1)

// entry, PNG resource id
#define TAVRIN2_THEME_BITMAPS(X)                                                                             \
    X(CameraGreen, 136)                                                                                      \
    X(CameraWhite, 138)                                                                                      \
    X(CameraGray, 137)                                                                                       \
    X(UpArrowBar, 133)                                                                                       \
    X(DownArrowBar, 134)                                                                                     \
    X(Refresh, 141)                                                                                          \
    X(Speaker, 142)                                                                                          \
    X(ZoomIn, 149)                                                                                           \
    X(LockClosed, 144)                                                                                       \
    X(LockOpen, 145)                                                                                         \
    X(Scissors, 147)                                                                                         \
    X(ScissorsGray, 148)                                                                                     \
    X(Chain, 152)                                                                                            \
    X(ChainGray, 153)                                                                                        \
    X(FilmStrip, 150)                                                                                        \
    X(Picture, 151)                                                                                          \
    X(Gear, 154)                                                                                             \
    X(Sparkles, 155)                                                                                         \
    X(LetterT, 156)                                                                                          \
    X(Pipette, 157)                                                                                          \
    X(Clock, 159)                                                                                            \
    X(ColorCircles, 160)                                                                                     \
    X(StackedSquares, 162)                                                                                   \
    X(Magnifier, 163)                                                                                        \
    X(LockWhite, 146)

struct BrushRow {
    const char* name;
    const char* key;
    BrushKind kind;
};

class ColorBrushList {
public:
#define TAVRIN2_BRUSH_ENTRY(entry, key, kind) entry,
    enum Entry : uint8_t { TAVRIN2_COLOR_BRUSHES(TAVRIN2_BRUSH_ENTRY) };
#undef TAVRIN2_BRUSH_ENTRY
    static constexpr std::size_t kCount = LevelMeterGreen1 + 1;
    // The table above, in entry order.
    static const std::array<BrushRow, kCount> kRows;

    ColorBrushList();
    ColorBrushList(const ColorBrushList&) = delete;
    ColorBrushList& operator=(const ColorBrushList&) = delete;
    // Last entry first.
    ~ColorBrushList();

    // The brush, made on first use. Throws while no render target is bound, and the colour's failure.
    const Media::Brush& operator[](Entry entry);
    // Solid kinds only.
    Media::SolidColorBrush& solid(Entry entry);
    // Gradient and fade kinds only; the caller places the points before filling.
    Media::LinearGradientBrush& gradient(Entry entry);
    // True once the brush exists.
    bool created(Entry entry) const;

    // Where the generators make their brushes; null until the window's target exists.
    const Media::RenderTarget* renderTarget = nullptr;

private:
    std::array<Media::ComResource<Media::SolidColorBrush>, kCount> solid_;
    std::array<Media::ComResource<Media::LinearGradientBrush>, kCount> gradient_;
};

class BitmapList {
public:
#define TAVRIN2_BITMAP_ENTRY(entry, id) entry,
    enum Entry : uint8_t { TAVRIN2_THEME_BITMAPS(TAVRIN2_BITMAP_ENTRY) };
#undef TAVRIN2_BITMAP_ENTRY
    static constexpr std::size_t kCount = LockWhite + 1;
    // The PNG resource id of every entry.
    static const std::array<int32_t, kCount> kIds;

    BitmapList();
    BitmapList(const BitmapList&) = delete;
    BitmapList& operator=(const BitmapList&) = delete;
    ~BitmapList();

    // The picture, decoded on first use; a missing resource fails with "FindResource".
    const Media::Bitmap& operator[](Entry entry);
    bool created(Entry entry) const {
        return static_cast<bool>(entries_[entry]);
    }

    const Media::RenderTarget* renderTarget = nullptr;

private:
    std::array<Media::ComResource<Media::Bitmap>, kCount> entries_;
};

} // namespace Resource

namespace Media {

class RenderTargetWindow : public RenderTarget {
public:
    // Builds both lists; nothing is drawn or read yet.
    RenderTargetWindow();
    ~RenderTargetWindow();

    // Makes the window's target of that pixel size and binds the lists to it. Called once when the
    // window is made; later sizes go through resizeRenderTarget.
    void createRenderTarget(int32_t width, int32_t height);
    // A new surface of that size; attached controls keep working.
    void resizeRenderTarget(int32_t width, int32_t height);

    // Released bitmaps first, then brushes, then the target (the lists hold no reference into it).
    Resource::ColorBrushList brushList;
    Resource::BitmapList bitmapList;
};

} // namespace Media
