#pragma once

// SVG files drawn at any size into GPU image buffers, recoloured when every colour fill of the file
// shares one colour (the figure's colour then replaces it, each fill keeping its own alpha).
//
// The document is an XML tree read by libxml2, which is where recolouring and sizing happen; librsvg
// renders the tree afterwards. Reading is safe for files from anywhere: no entity is substituted (a
// document that uses entities other than the predefined ones is refused), nothing is fetched over the
// network, libxml2's size and depth limits stay on, and the DTD is dropped. librsvg gets no base
// location, so it loads no other file (images, style sheets, included documents); data: URLs work.
//
// A fill is the element's "fill" attribute, or its inline style's fill declaration, which wins. A
// colour fill is a plain colour: a keyword, "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()" or "rgba()".
// "none", "currentColor", references to gradients and strokes are not colour fills.
//
// Threads: a document belongs to the thread that opened it. renderToResourceBuffer may run on any
// thread with the GPU device; it draws under the 2D service's `multithread` lock.
// Ownership: a document owns its tree; renderToResourceBuffer returns a buffer the caller owns.

#include "core/Color.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace Media {

class ResourceBuffer;

class SvgDocument {
public:
    using Element = _xmlNode;

    // True when the path's extension, lower-cased, is "svg".
    static bool isSvgExtension(std::string_view path);

    // Reads the file. Throws when it cannot be read, is no well-formed XML, its root is no <svg> element
    // or it uses entities. With no colour fill at all, the root's fill becomes white, so unfilled shapes
    // take the recolouring instead of staying black.
    explicit SvgDocument(const std::string& path);
    ~SvgDocument();
    SvgDocument(const SvgDocument&) = delete;
    SvgDocument& operator=(const SvgDocument&) = delete;

    // True when the file opens and librsvg accepts it; any failure gives false.
    static bool canLoadFile(const std::string& path);

    // True when no two colour fills under `element` (itself included) differ in red, green or blue.
    // `recorded` holds the first colour fill met (all four components) and is set by the first one
    // found when it comes in empty.
    static bool checkMonochrome(Element* element, std::optional<Color::RGBA>& recorded);
    // Gives every colour fill under `element` the colour's red, green and blue, keeping the fill's alpha.
    static void setColor(Element* element, Color::RGBA color);
    // Sets the root's "width" and "height" attributes (pixels).
    void setSize(float width, float height);

    // Draws the document laid out in the viewport (0, 0, width, height) of the context.
    void draw(cairo_t* context, double width, double height) const;
    // The tree as XML text, as librsvg reads it.
    std::string serialize() const;

    // A new width x height buffer (sides cropped to 16384) in `format` (0: the render pixel format)
    // holding the file drawn into it, recoloured with `color` when monochrome. A file with a view box
    // and a size is drawn at the buffer's size; any other is laid out as draw lays it out (librsvg
    // scales the file's own size to the buffer, keeping its aspect). Null when the size is
    // empty or the file cannot be read or drawn (the reason is logged); a buffer that cannot be made
    // throws.
    static std::unique_ptr<ResourceBuffer> renderToResourceBuffer(const std::string& path, int32_t width,
                                                                  int32_t height, const Color::RGBA& color,
                                                                  uint32_t format = 0);

    Element* root() const;
    bool monochrome() const { return monochrome_; }
    // The root gives a "width" or a "height".
    bool hasSize() const { return hasSize_; }
    // The root gives a "viewBox".
    bool hasViewBox() const;

private:
    struct FreeDocument {
        void operator()(_xmlDoc* document) const noexcept;
    };

    std::unique_ptr<_xmlDoc, FreeDocument> document_;
    bool monochrome_ = false;
    bool hasSize_ = false;
};

} // namespace Media
