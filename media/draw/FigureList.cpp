/*
 * Keeps the numbered list of figures and draws one of them into a new GPU buffer. load fills the
 * entries and then the option list from them, and has to run before anything can be drawn.
 * createFigureImage and createFigureMask differ only in colour, outline and pixel format; both end
 * in drawFigure, which checks index and size and then takes one of four routes: an SVG file, a
 * solid clear, an outline or a fill.
 */
#include "media/draw/FigureList.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "media/draw/PathData.h"
#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/draw/SvgDocument.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>

namespace Resource {
namespace {

struct BuiltinFigure {
    const char* name;
    FigureShape shape;
    FigureList::Kind kind;
};

// A row's position is its figure number, so inserting or moving a row renumbers the figures after
// it. The row count must match kBuiltinCount: a missing row would leave a null name for load to
// make a string from.
constexpr BuiltinFigure kBuiltinFigures[FigureList::kBuiltinCount] = {
    {"背景", FigureShape::Square, FigureList::Background},
    {"円", FigureShape::Circle, FigureList::Circle},
    {"四角形", FigureShape::Square, FigureList::Square},
    {"三角形", FigureShape::Triangle, FigureList::Plain},
    {"五角形", FigureShape::Pentagon, FigureList::Plain},
    {"六角形", FigureShape::Hexagon, FigureList::Plain},
    {"星型", FigureShape::Star, FigureList::Plain},
    {"ハート", FigureShape::Heart, FigureList::Plain},
};

// Both create methods call this before drawFigure looks at the index, so without a device they
// throw even where the result would be null.
Media::Direct3DService& device(const char* place) {
    Media::Direct3DService* service = Media::Direct3DService::Get();
    if (service == nullptr)
        throw System::Exception::fromMessage(place, "Direct3DService not created.");
    return *service;
}

} // namespace

FigureList::FigureList() : optionList_(Effect::OptionList::create(nullptr)) {}

void FigureList::load(ResourceService& service) {
    for (const BuiltinFigure& figure : kBuiltinFigures) {
        // The shape's value indexes the service's paths. A shape without a path still gets its
        // entry, so later numbers do not shift; drawFigure returns null for it.
        const auto shape = static_cast<std::size_t>(figure.shape);
        entries_.push_back({figure.name,
                            shape < service.figureShapes.size() ? service.figureShapes[shape] : nullptr,
                            {},
                            figure.kind});
    }
    const std::vector<System::File::FileInfo> files = System::File::findFiles("%Figure%/*.svg");
    // Sorting makes the numbers independent of the order in which the search returns files, but a
    // new file still shifts those that sort after it.
    for (const System::File::FileInfo* file : System::File::sortByPath(files))
        entries_.push_back({System::FileName::getBaseName(file->path), nullptr, file->path, Plain});
    for (std::size_t i = 0; i < entries_.size(); ++i)
        optionList_->addItem(static_cast<int32_t>(i), entries_[i].name);
}

std::unique_ptr<Media::ResourceBuffer> FigureList::createFigureImage(int32_t index, const FigureScene& scene,
                                                                     int32_t width, int32_t height,
                                                                     const Media::Color::RGBA& color,
                                                                     float lineWidth, bool rounded) const {
    return drawFigure(index, scene, width, height, color, lineWidth, rounded,
                      device("Resource::FigureList::createFigureImage").pixelFormat());
}

std::unique_ptr<Media::ResourceBuffer> FigureList::createFigureMask(int32_t index, const FigureScene& scene,
                                                                    int32_t width, int32_t height) const {
    // Twice 65536 exceeds any permitted side, so the background and square are cleared solid, and
    // the other built-in shapes fail the outline test and are filled.
    return drawFigure(index, scene, width, height, {0, 0, 0, 1}, 65536.0f, false,
                      device("Resource::FigureList::createFigureMask").maskFormat());
}

std::unique_ptr<Media::ResourceBuffer> FigureList::drawFigure(int32_t index, const FigureScene& scene,
                                                              int32_t w, int32_t h,
                                                              const Media::Color::RGBA& color,
                                                              float lineWidth, bool rounded,
                                                              uint32_t format) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return nullptr;
    const Entry& figure = entries_[static_cast<std::size_t>(index)];
    // Replaced before the size check: the background ignores even an empty requested size, but an
    // empty scene gives null.
    if (figure.kind == Background) {
        w = scene.width;
        h = scene.height;
    }
    if (w <= 0 || h <= 0)
        return nullptr;
    // Drawn at the size of the buffer actually made, so a cropped side still shows the whole figure.
    w = std::min<int32_t>(w, Media::kMaxTextureSide);
    h = std::min<int32_t>(h, Media::kMaxTextureSide);
    // Line width and `rounded` are not passed on, so they have no effect on a file figure.
    if (!figure.file.empty())
        return Media::SvgDocument::renderToResourceBuffer(figure.file, w, h, color, format);
    if (!figure.path)
        return nullptr;

    auto buffer =
        std::make_unique<Media::ResourceBuffer>(static_cast<uint32_t>(w), static_cast<uint32_t>(h), format);
    // The outlines of two opposite sides meet: at 100 x 40 a line width of 20 already gives a
    // solid image, also when `rounded` is set.
    if ((figure.kind == Background || figure.kind == Square) &&
        (lineWidth * 2.0f >= static_cast<float>(w) || lineWidth * 2.0f >= static_cast<float>(h))) {
        // The buffer holds premultiplied colour.
        const float fill[4] = {color.r * color.a, color.g * color.a, color.b * color.a, color.a};
        buffer->clear(fill);
        return buffer;
    }

    const PathData& path = *figure.path;
    Media::SolidColorBrush brush(color);
    Media::RenderTargetDirect3D surface = buffer->getSurface();
    // Declared after the surface, so the section ends before it on both returns below.
    Media::RenderTargetDirect3D::DrawSection section(surface);
    surface.clear({0, 0, 0, 0});
    float W = static_cast<float>(w);
    float H = static_cast<float>(h);
    float o = 0.0f;
    // A side of 100 pixels then spans 0.5 to 99.5.
    if (figure.kind == Circle) {
        // On pixel centres.
        W -= 1.0f;
        H -= 1.0f;
        o = 0.5f;
    }
    const float v = path.lineScale;
    if (v > 0.0f) {
        // The widest outline the shorter side allows. With lineScale 0.5 at 100 x 80, m is 40: a
        // line width of 10 is outlined, 20 is filled unless `rounded` is set.
        const float m = std::min(v * W, v * H);
        if (rounded || m > lineWidth * 2.0f) {
            // Inset by half the outline, so the outline stays inside the image.
            const float outline = std::min(lineWidth, m);
            // The outline converted back to box size. In that example s is 20 and the path is made
            // at 10, 10 with size 80 x 60. As the outline is capped at m, s does not exceed the
            // shorter side and the size does not turn negative.
            const float s = outline / v;
            Media::PathGeometry geometry = path.createPathGeometry(o + s / 2, o + s / 2, W - s, H - s);
            const Media::StrokeStyle* style = nullptr;
            if (rounded)
                style = ResourceService::Get()->strokeStyles.roundCap();
            surface.drawGeometry(geometry, nullptr, 0, 0, &brush, outline, style);
            return buffer;
        }
    }
    // Reached when lineScale is not positive or the outline is too thick. The fill has no stroke
    // to make room for, so it uses the whole box.
    surface.drawGeometry(path.createPathGeometry(o, o, W, H), &brush, 0, 0, nullptr, 0, nullptr);
    return buffer;
}

} // namespace Resource
