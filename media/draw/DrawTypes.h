#pragma once

// Plain values of 2D drawing and text that the drawing service, the font registry and the drawing
// classes share: owning handles of the C libraries, points and rectangles, font weights and styles.
// Nothing here reaches a service, so any unit of media/ may include it.

#include "media/draw/PixelRect.h"

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Media {

// Owning handles of the C libraries, each released in one place.
template <auto Release> struct ReleaseWith {
    template <class T> void operator()(T* handle) const noexcept { Release(handle); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;
using CairoContext = std::unique_ptr<cairo_t, ReleaseWith<cairo_destroy>>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, ReleaseWith<cairo_pattern_destroy>>;
using FontDescription = std::unique_ptr<PangoFontDescription, ReleaseWith<pango_font_description_free>>;
using PixmanImage = std::unique_ptr<pixman_image_t, ReleaseWith<pixman_image_unref>>;
template <class T> using GObjectPtr = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

struct Point2F {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Point2F&) const = default;
};

struct RectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    bool operator==(const RectF&) const = default;
};

// Weights run from 1 to 999 (400 regular, 700 bold); stretches from 1 (ultra-condensed) to 9, 5 normal.
inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr int32_t kFontWeightBold = 700;
inline constexpr int32_t kFontStretchNormal = 5;

enum class FontStyle : int32_t { Normal = 0, Oblique = 1, Italic = 2 };

} // namespace Media
