// The drawing, loading and option functions of obj: draw, drawpoly, load, setoption, getoption, and
// module (ScriptModuleService.cpp holds the modules).
//
// Drawing goes through a value copy of the effect target (no allocation), into the frame through the
// object's own output drawing, or into the temporary drawing buffer through its output shader drawing.
// drawpoly's vertex lists are kept in the drawing context, one per layout, and refilled; its values go
// through a scratch list of the thread, so that warm drawing allocates nothing. As in every script
// function, Lua arguments are read before any C++ object that owns something is alive.

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/control/CameraControl.h"
#include "effect/control/GroupControl.h"
#include "effect/input/TextInput.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/cache/CacheService.h"
#include "media/cache/ImageCache.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/draw/SvgDocument.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"
#include "media/gpu/VertexList.h"
#include "media/text/TextDraw.h"
#include "plugin/InputService.h"
#include "render/ResourceCache.h"
#include "script/LuaCall.h"
#include "script/ScriptBuffers.h"
#include "script/ScriptModuleService.h"
#include "window/StyleValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Plugin::Script {
namespace {

// The place that outputToResource gives to the log when it finds no drawer.
constexpr const char* kOutputPlace = "Plugin::ScriptPluginInstance::outputToResource";

// Takes 0xRRGGBB and returns opaque red, green, blue and alpha in 0..1. Bits above the lowest 24
// are ignored: 0xff8000 gives 1, 128/255 (about 0.502), 0 and alpha 1.
std::array<float, 4> rgbColour(int64_t rgb) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
}

// Saturates instead of wrapping: 2147483648 becomes 2147483647, where a bare cast would turn it
// negative.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Guards every place that needs a picture to draw or measure. A null buffer and one with a zero
// side count alike as no picture, so code behind this check may divide by the width and height.
bool hasPixels(const std::shared_ptr<Media::ResourceBuffer>& image) {
    return image && image->getWidth() != 0 && image->getHeight() != 0;
}

// ---- where drawing goes ----

// The filter object's or a scene change script's own drawing when that is the object's first effect.
Effect::OutputShaderEffect* controlDrawer(const Render::RenderVideoTarget& target) {
    // Null means that the usual output path is to be used. The first effect has to be of the
    // control type, and then either carry the filter object's name (compared by content) or be a
    // SceneChangeScript. The closing cast can still give null when that effect is no
    // OutputShaderEffect.
    if (!target.object || target.object->effects.empty())
        return nullptr;
    Effect::EffectBase* first = target.object->effects.front().get();
    if (first == nullptr || first->effectType != Effect::EffectBase::kControl)
        return nullptr;
    if (std::string_view(first->name) == Effect::FilterObject::kName ||
        dynamic_cast<Effect::SceneChangeScript*>(first) != nullptr)
        return dynamic_cast<Effect::OutputShaderEffect*>(first);
    return nullptr;
}

void drawIntoFrame(Render::RenderVideoTarget& copy, const std::shared_ptr<Media::ResourceBuffer>& image) {
    // An object with a control drawer does not go through outputVideo. When it has no frame buffer
    // the call ends quietly with nothing drawn, rather than falling back to the other path.
    if (Effect::OutputShaderEffect* own = controlDrawer(copy)) {
        if (copy.drawParam.frameBuffer != nullptr)
            own->drawObject(copy, *copy.drawParam.frameBuffer, image.get());
        return;
    }
    copy.outputVideo(image);
}

void outputToResource(LuaInstance& run, const Render::DrawParam& param, Media::ResourceBuffer& target,
                      Media::ResourceBuffer* image, Media::VertexList* vertices) {
    // Looks for a drawer in two places: the object's own first effect when controlDrawer accepts
    // it, else the second effect of the first object in the chain. With neither, the call logs a
    // warning and leaves the buffer as it was; the script gets no error.
    Render::RenderVideoTarget& context = run.getRenderVideoTarget();
    Effect::OutputShaderEffect* drawer = controlDrawer(context);
    if (drawer == nullptr && context.objectChain && !context.objectChain->empty()) {
        const auto& first = context.objectChain->front();
        // Index 1 is read below, so the list must hold at least two effects.
        if (first && first->effects.size() >= 2)
            drawer = dynamic_cast<Effect::OutputShaderEffect*>(first->effects[1].get());
    }
    if (drawer == nullptr) {
        System::Log::warn(kOutputPlace, "not output shader effect");
        return;
    }
    // draw passes null for the vertices and drawpoly passes its filled list. The write is noted
    // after the drawing call, so the early return above notes none.
    drawer->drawObjectToBuffer(param, target, image, vertices);
    target.noteWrite();
}

// A draw-parameter record for the temporary drawing buffer: neutral, with the target's blend and sampler.
Render::DrawParam bufferParam(const Render::RenderVideoTarget& target) {
    // Position, rotation, zoom and alpha keep the defaults of a fresh record, so the object's own
    // placement does not carry over into the buffer. The callers then set what the script gave.
    Render::DrawParam param;
    param.blend = target.drawParam.blend;
    param.sampler = target.drawParam.sampler;
    return param;
}

// ---- draw ----

int draw(const Call& c) {
    // Up to eight optional numbers: offset x, y, z, zoom, alpha, rotation x, y, z. Into the buffer
    // they are absolute values; into the frame they are combined with the object's own. For an
    // object at ox 100, draw(10) lands at 110 in the frame but at 10 in the buffer.
    const int n = c.top();
    std::array<double, 8> arguments{};
    // The checking reader can leave this function through a Lua error, so it runs while just plain
    // numbers are alive. Arguments past the eighth are ignored, and a nil between given ones is an
    // error, not a skipped value.
    for (int i = 0; i < std::min(n, 8); ++i)
        arguments[i] = c.number(i + 1);
    // Tells an argument left out from one given as 0: zoom 0 has to shrink to nothing, while a
    // missing zoom leaves the scale alone.
    const auto given = [n](int argument) { return n >= argument; };
    LuaInstance& run = c.run;
    Render::RenderVideoTarget& target = run.getRenderVideoTarget();
    // Without a picture nothing is drawn and drawState keeps its value, but wrong arguments have
    // already raised their error by now.
    if (!hasPixels(run.objectImage))
        return 0;
    const auto f = [&](int argument) { return static_cast<float>(arguments[argument - 1]); };
    // A selected drawing buffer takes the place of the frame for this call. This branch returns
    // before drawState is set, so drawing into the buffer does not count as having drawn the
    // object.
    if (run.drawBuffer) {
        Render::DrawParam param = bufferParam(target);
        if (given(1))
            param.ox = f(1);
        if (given(2))
            param.oy = f(2);
        if (given(3))
            param.oz = f(3);
        if (given(4))
            param.sx = param.sy = param.sz = f(4);
        if (given(5))
            param.alpha = f(5);
        if (given(6))
            param.rx = f(6);
        if (given(7))
            param.ry = f(7);
        if (given(8))
            param.rz = f(8);
        outputToResource(run, param, *run.drawBuffer, run.objectImage.get(), nullptr);
        return 0;
    }
    // Has to come before the copy is made, so that whatever it changes in the target is part of
    // the copy.
    run.getObjectVariables();
    // The changes below go to this copy and end with the call. Two calls of draw(10) in a row
    // therefore both land 10 beyond the object's position, not 10 and then 20.
    Render::RenderVideoTarget copy(target);
    Render::DrawParam& param = copy.drawParam;
    if (given(1))
        param.ox += f(1);
    if (given(2))
        param.oy += f(2);
    if (given(3))
        param.oz += f(3);
    // Zoom and alpha multiply, while offsets and angles add. An object scaled by 1.5 and drawn
    // with zoom 2 comes out at 3.
    if (given(4)) {
        param.sx *= f(4);
        param.sy *= f(4);
        param.sz *= f(4);
    }
    if (given(5))
        param.alpha *= f(5);
    if (given(6))
        param.rx += f(6);
    if (given(7))
        param.ry += f(7);
    if (given(8))
        param.rz += f(8);
    drawIntoFrame(copy, run.objectImage);
    // Set after any draw into the frame, even if drawIntoFrame found no frame buffer. A script can
    // overwrite it through setoption's draw_state.
    run.drawState = true;
    return 0;
}

// ---- drawpoly ----

// Layout rows: values per entry, whether it is one quad, textured, with normals.
struct Layout {
    // How many numbers one table entry holds; findLayout recognises a layout by this alone, so no
    // two rows may share a count.
    int values;
    // The entry holds four corners; otherwise it is a single vertex, and three or four entries in
    // a row make one polygon.
    bool quad;
    bool textured;
    bool normal;
};
// The counts add up from the parts: position 3, texture pair 2 or colour 4, normal 3. A vertex is
// thus 3+2=5, 3+4=7, 3+2+3=8 or 3+4+3=10 numbers, and a quad is four times that: 20, 28, 32 or 40.
constexpr Layout kLayouts[] = {
    {5, false, true, false},  {7, false, false, false}, {8, false, true, true},  {10, false, false, true},
    {20, true, true, false},  {28, true, false, false}, {32, true, true, true},   {40, true, false, true},
};

// Matches the count exactly. A count such as 6 gives null, which drawpoly reports as an invalid
// number of arguments.
const Layout* findLayout(int64_t values) {
    for (const Layout& layout : kLayouts)
        if (layout.values == values)
            return &layout;
    return nullptr;
}

// The lists of the drawing context: textured or coloured, with or without normals, quads or triangles.
struct PolyLists {
    // Made one by one on first use, so slots may be null. The place in the array is the index
    // worked out in polyList.
    std::array<std::shared_ptr<Media::VertexList>, 8> lists;
};
// Its address is the key of the scratch slot; the value is not used. Storing another type under
// the same key would break the casts in polyList and sharedPolyList.
const char kPolyListsKey = 0;

// Returns an emptied list of the wanted kind, creating the slot and the list when they are
// missing. The reference stays meaningful until the next call for the same kind, which clears that
// list again.
Media::VertexList& polyList(bool textured, bool normal, bool triangles) {
    auto& slot = Media::Direct3DService::Get()->contextScratch(&kPolyListsKey);
    if (!slot)
        slot = std::make_shared<PolyLists>();
    auto& lists = static_cast<PolyLists*>(slot.get())->lists;
    // One bit for each property: 1 for coloured, 2 for normals, 4 for triangles. Coloured
    // triangles with normals get 1+2+4 = 7, the last maker below.
    const std::size_t index = (textured ? 0 : 1) + (normal ? 2 : 0) + (triangles ? 4 : 0);
    std::shared_ptr<Media::VertexList>& list = lists[index];
    if (!list) {
        using namespace Media;
        // The order must follow the bits of the index above; a swapped pair would hand fillList a
        // list of another vertex type than it casts to. Each lambda converts to the base pointer
        // itself so that all eight share one function type.
        static const std::array<std::shared_ptr<VertexList> (*)(), 8> make = {
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListQuadPosUv>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListQuadPosColor>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListQuadPosUvNorm>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListQuadPosColorNorm>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListTrianglePosUv>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListTrianglePosColor>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListTrianglePosUvNorm>()); },
            [] { return std::shared_ptr<VertexList>(std::make_shared<VertexListTrianglePosColorNorm>()); },
        };
        // Created once and kept in the context; later calls for this kind just clear it.
        list = make[index]();
    }
    list->clear();
    return *list;
}
// Finds the owning pointer for a reference that polyList returned, because the target's vertexList
// has to share ownership. It reads the slot without a check, so polyList must have run in the same
// context before.
std::shared_ptr<Media::VertexList> sharedPolyList(const Media::VertexList& list) {
    auto& lists = static_cast<PolyLists*>(Media::Direct3DService::Get()->contextScratch(&kPolyListsKey).get())->lists;
    for (const auto& entry : lists)
        if (entry.get() == &list)
            return entry;
    return nullptr;
}

// One vertex from its values: position p, then a texture pair, a colour or a normal where given.
template <class V> V makeVertex(const float* p, const float* uv, const float* colour, const float* normal) {
    // The vertex type decides at compile time which parts are read: a type with u takes uv, any
    // other takes four colour values, and a type with nx takes the normal. Pointers for parts the
    // type lacks are not read, so callers may pass one that means nothing for their layout.
    V v{};
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    if constexpr (requires { v.u; }) {
        // The vertex alpha is fixed at 1; the transparency a script asks for travels in the draw
        // parameters instead.
        v.u = uv[0];
        v.v = uv[1];
        v.alpha = 1;
        v.unused = 0;
    } else {
        v.r = colour[0];
        v.g = colour[1];
        v.b = colour[2];
        v.a = colour[3];
    }
    if constexpr (requires { v.nx; }) {
        v.nx = normal[0];
        v.ny = normal[1];
        v.nz = normal[2];
    }
    return v;
}

template <class V>
void fillList(Media::VertexList& list, const Layout& layout, const std::vector<float>& values, std::size_t entries,
              float width, float height) {
    auto& vertices = static_cast<Media::VertexListTemplate<V>&>(list).vertices;
    const auto f = static_cast<std::size_t>(layout.values);
    for (std::size_t e = 0; e < entries; ++e) {
        // Entries lie back to back: in a layout of 8, entry 2 starts at value 16.
        const float* v = values.data() + e * f;
        if (!layout.quad) {
            // x y z, then u v or r g b a, then the normal.
            const float* second = v + 3;
            // The normal follows the position and the second part: 3+2 = 5 when textured, 3+4 = 7
            // when coloured.
            const float* normal = v + (layout.textured ? 5 : 7);
            // The same pointer serves as texture pair and as colour, since makeVertex reads just
            // the one that V has. Texture values of single vertices are taken as they stand; the
            // division by the image size below is for quads.
            vertices.push_back(makeVertex<V>(v, second, second, normal));
            continue;
        }
        // A quad entry is grouped by part, not by corner: twelve position values, then eight
        // texture or sixteen colour values, then twelve normal values. The normals therefore begin
        // at 12+8 = 20 or 12+16 = 28.
        const float* second = v + 12;
        const float* normal = v + (layout.textured ? 20 : 28);
        for (int k = 0; k < 4; ++k) {
            float uv[2] = {0, 0};
            // Quad texture positions come in pixels and become fractions of the image: 50 on an
            // image 200 wide gives 0.25. drawpoly has returned already if a textured layout had no
            // picture, so the sides are not zero here.
            if (layout.textured) {
                uv[0] = second[2 * k] / width;
                uv[1] = second[2 * k + 1] / height;
            }
            // Corner k steps 3 values in the positions and normals and 4 in the colours. Corner 2
            // of a 40-value entry takes its position from 6..8, its colour from 20..23 and its
            // normal from 34..36.
            vertices.push_back(makeVertex<V>(v + 3 * k, uv, second + 4 * k, normal + 3 * k));
        }
    }
}

// The values of the entries 1 .. count of the table at `index`, each of exactly `f` numbers; false when
// one is no table, holds another count or a value that is no number.
bool readEntries(const Call& c, int index, int64_t count, int64_t f, std::vector<float>& values) {
    // Keeps the capacity, so a list of the same size as before needs no new memory.
    values.clear();
    // An entry, a key and a value lie on the stack together below, and Lua does not grow its stack
    // by itself for C calls. When there is no room this raises a Lua error.
    c.lua.luaL_checkstack(c.L, 4, "drawpoly");
    for (int64_t i = 1; i <= count; ++i) {
        // A raw read, so no metamethod runs. The index has to be absolute because the pushes that
        // follow shift every relative one. The cast is exact, as the caller caps count at
        // INT32_MAX.
        c.lua.lua_rawgeti(c.L, index, static_cast<int>(i));
        if (c.lua.lua_type(c.L, -1) != Lua::LUA_TTABLE) {
            // Setting the top to -2 pops one value; the same idiom is used throughout the file.
            c.lua.lua_settop(c.L, -2);
            return false;
        }
        // The entry's absolute index, needed because lua_next is called with a key on top of it.
        const int entry = c.top();
        const std::size_t start = values.size();
        c.lua.lua_pushnil(c.L);
        bool good = true;
        // Every pair of the entry counts, named keys included: five numbers and one extra field
        // fail a layout of 5. After a bad value the loop goes on to its end, since that is when
        // lua_next has removed the last key and the stack is level again.
        while (c.lua.lua_next(c.L, entry) != 0) {
            // Strings that read as numbers are accepted too. The count check comes before the
            // push, so an overlong entry adds at most f numbers. Converting touches the value
            // alone; changing a key during the walk would confuse lua_next.
            if (good && c.lua.lua_isnumber(c.L, -1) != 0 && static_cast<int64_t>(values.size() - start) < f)
                values.push_back(static_cast<float>(c.lua.lua_tonumber(c.L, -1)));
            else
                good = false;
            // Removes the value and leaves the key, from which lua_next continues.
            c.lua.lua_settop(c.L, -2);
        }
        c.lua.lua_settop(c.L, -2);
        // Catches entries that are too short, as the loop above only notices surplus or unusable
        // values.
        if (!good || static_cast<int64_t>(values.size() - start) != f)
            return false;
    }
    return true;
}

// Takes either one quad as plain numbers or a table of entries, decided by the type of the first
// argument. Both forms end in one vertex list and one alpha, and the shared end of the function
// sends them to the buffer or the frame.
int drawpoly(const Call& c) {
    LuaInstance& run = c.run;
    const int n = c.top();
    run.getRenderVideoTarget();
    // Lives outside the call, so a Lua error raised while arguments are read can skip this frame
    // without losing its memory.
    thread_local std::vector<float> values;
    Media::VertexList* list = nullptr;
    std::shared_ptr<Media::VertexList> shared;
    float alpha = 1;

    if (c.lua.lua_type(c.L, 1) != Lua::LUA_TTABLE) {
        // The quad form: twelve positions, then texture pixels, then alpha.
        std::array<double, 21> q{};
        // All twelve are required: x, y, z for each of the four corners.
        for (int i = 1; i <= 12; ++i)
            q[i - 1] = c.number(i);
        // With at least one texture value given, those left out count as 0. With fourteen
        // arguments, for instance, corner 0 has its pair and the other three corners map to pixel
        // 0, 0.
        if (n >= 13)
            for (int i = 13; i <= std::min(n, 21); ++i)
                q[i - 1] = c.number(i);
        if (!hasPixels(run.objectImage))
            return 0;
        const float w = static_cast<float>(run.objectImage->getWidth());
        const float h = static_cast<float>(run.objectImage->getHeight());
        run.getObjectVariables();
        // This quad is shared, so it may still hold another call's corners. Every field is
        // therefore written below, also those with fixed values.
        const auto& quad = Media::VertexListQuadPosUvCommon::getSharedQuad(w, h);
        // Default texture corners, covering the whole image in the order of the positions: left
        // top, right top, right bottom, left bottom.
        static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            Media::XYZ_UV& v = quad->vertices[k];
            v.x = static_cast<float>(q[3 * k]);
            v.y = static_cast<float>(q[3 * k + 1]);
            v.z = static_cast<float>(q[3 * k + 2]);
            v.u = kCorners[k][0];
            v.v = kCorners[k][1];
            if (n >= 13) {
                // Pixels become fractions held to the image: with a width of 200, 50 gives 0.25
                // and 250 gives 1. The clamp's comparisons are all false for NaN and let it
                // through, which is why a check follows.
                v.u = std::clamp(static_cast<float>(q[12 + 2 * k]) / w, 0.0f, 1.0f);
                v.v = std::clamp(static_cast<float>(q[13 + 2 * k]) / h, 0.0f, 1.0f);
                // NaN stays out of the texture lookup.
                if (std::isnan(v.u))
                    v.u = 0;
                if (std::isnan(v.v))
                    v.v = 0;
            }
            v.alpha = 1;
            v.unused = 0;
        }
        quad->markChanged();
        // Alpha is the twenty-first argument, so it can be given just together with all eight
        // texture values; otherwise the quad is drawn at full alpha.
        alpha = n >= 21 ? static_cast<float>(q[20]) : 1.0f;
        shared = quad;
        list = quad.get();
    } else {
        // Capped so that every entry number fits the int that lua_rawgeti takes.
        const auto count = static_cast<int64_t>(std::min<std::size_t>(c.lua.lua_objlen(c.L, 1), INT32_MAX));
        // The first entry sets the layout for the whole table; readEntries later holds the others
        // to the same count. An empty table yields nil here and ends in the error below.
        c.lua.lua_rawgeti(c.L, 1, 1);
        if (c.lua.lua_type(c.L, -1) != Lua::LUA_TTABLE)
            throw ScriptError("argument not table");
        const auto f = static_cast<int64_t>(c.lua.lua_objlen(c.L, -1));
        c.lua.lua_settop(c.L, -2);
        int64_t perPolygon = 4;
        // The second argument changes its meaning with the layout. Quad entries take alpha there;
        // single vertices take the number of vertices per polygon (4 when left out) and alpha
        // moves to third place.
        if (f >= 20) {
            alpha = n >= 2 ? static_cast<float>(c.number(2)) : 1.0f;
        } else {
            perPolygon = n >= 2 ? c.integer(2) : 4;
            alpha = n >= 3 ? static_cast<float>(c.number(3)) : 1.0f;
            // The entries must fill whole polygons: seven vertices at four each fail with "invalid
            // vertex num (7/4)".
            if ((perPolygon != 3 && perPolygon != 4) || count % perPolygon != 0)
                throw ScriptError("invalid vertex num (" + std::to_string(count) + "/" +
                                  std::to_string(perPolygon) + ")");
        }
        const Layout* layout = findLayout(f);
        // A textured list with no picture is skipped without an error, and before its entries are
        // read, so malformed entries go unreported in that case.
        if (layout != nullptr && layout->textured && !hasPixels(run.objectImage))
            return 0;
        // The order matters: a null layout stops the test before readEntries runs. The table is
        // read completely before the drawing context's list is touched.
        if (layout == nullptr || !readEntries(c, 1, count, f, values) || values.empty())
            throw ScriptError("invalid number of argument");
        run.getObjectVariables();
        const float w = run.objectImage ? static_cast<float>(run.objectImage->getWidth()) : 1.0f;
        const float h = run.objectImage ? static_cast<float>(run.objectImage->getHeight()) : 1.0f;
        // Quad entries keep four per polygon, so a triangle list is chosen just for single
        // vertices taken three at a time.
        Media::VertexList& target = polyList(layout->textured, layout->normal, perPolygon == 3);
        const auto entries = static_cast<std::size_t>(count);
        // The four branches must pair the same flags with the same vertex type as the makers in
        // polyList, because fillList casts without a check.
        if (layout->textured && layout->normal)
            fillList<Media::XYZ_UV_NORM>(target, *layout, values, entries, w, h);
        else if (layout->textured)
            fillList<Media::XYZ_UV>(target, *layout, values, entries, w, h);
        else if (layout->normal)
            fillList<Media::XYZ_COL_NORM>(target, *layout, values, entries, w, h);
        else
            fillList<Media::XYZ_COL>(target, *layout, values, entries, w, h);
        target.markChanged();
        list = &target;
        // The list is owned by the context; the copy of the target below needs a share in it.
        shared = sharedPolyList(target);
    }

    Render::RenderVideoTarget& effectTarget = run.getRenderVideoTarget();
    // As in draw, the buffer takes precedence over the frame and leaves drawState alone. Just
    // alpha is set; position, zoom and rotation stay neutral, so the vertices are not moved by the
    // object's placement.
    if (run.drawBuffer) {
        Render::DrawParam param = bufferParam(effectTarget);
        param.alpha = alpha;
        outputToResource(run, param, *run.drawBuffer, run.objectImage.get(), list);
        return 0;
    }
    Render::RenderVideoTarget copy(effectTarget);
    // Multiplies with the object's own alpha: 0.5 on an object at 0.5 draws at 0.25.
    copy.drawParam.alpha *= alpha;
    copy.vertexList = std::move(shared);
    drawIntoFrame(copy, run.objectImage);
    run.drawState = true;
    return 0;
}

// ---- load ----

void resetDrawParam(Render::RenderVideoTarget& target) {
    // Puts back what draw combines with, plus the cx, cy and cz fields. Blend, sampler, culling
    // and billboard are left alone, so options set before a load still hold after it.
    Render::DrawParam& p = target.drawParam;
    p.ox = p.oy = p.oz = 0;
    p.rx = p.ry = p.rz = 0;
    p.sx = p.sy = p.sz = 1;
    p.cx = p.cy = p.cz = 0;
    p.alpha = 1;
}

// Null in gives null out, so a picture that could not be had clears the object image in the
// loaders that assign this result.
std::shared_ptr<Media::ResourceBuffer> bufferOf(const std::shared_ptr<Media::ImageBuffer>& image) {
    if (!image)
        return nullptr;
    return Media::ResourceBuffer::createFromImageBuffer(image, Media::ConvertOptions{});
}

Cache::ImageCache* imageCache() {
    Cache::CacheService* caches = Cache::CacheService::Get();
    return caches != nullptr ? &caches->getImageCache() : nullptr;
}

// The object's own position in seconds, the time that movies and text use when the script names
// none. With time 90, start 30, delay 0, scale 1 and rate 30 it is 60 / 30 = 2. No object or no
// positive rate gives 0.
double objectSeconds(const Render::RenderVideoTarget& target) {
    const Edit::Object* object = target.object.get();
    const double rate = target.getSceneRate();
    if (object == nullptr || rate <= 0)
        return 0;
    return (target.time - object->start - target.delay) * target.getSceneScale() / rate;
}

// In every loader s is the stack index of the first argument after the kind: 2 when the script
// named a kind, 1 when load chose it. This one returns the movie's length in seconds.
int loadMovie(const Call& c, int s) {
    const int n = c.top();
    if (n < s)
        return 0;
    const std::string_view given = c.text(s);
    const std::optional<double> time = n >= s + 1 ? std::optional(c.number(s + 1)) : std::nullopt;
    // Read for its check alone: a third argument that is no number raises an error, and its value
    // is then dropped.
    if (n >= s + 2)
        c.integer(s + 2);
    if (given.empty())
        return 0;
    const std::string path = resolveScriptPath(c.run, given);
    Render::RenderVideoTarget& target = c.run.getRenderVideoTarget();
    const double at = time ? *time : objectSeconds(target);
    Cache::ImageCache* cache = imageCache();
    // A missing cache, a time that is not finite or a frame that cannot be had all leave the
    // object with no image, not with its former one.
    c.run.objectImage = cache != nullptr && std::isfinite(at) ? bufferOf(cache->getImage(path, 0, at)) : nullptr;
    double length = 0;
    // Worked out apart from the picture, so a length can be returned even when the frame failed.
    // 300 frames at rate 30000 and scale 1001 give 300 * 1001 / 30000 = 10.01 seconds; an unknown
    // file gives 0.
    if (InputService* input = InputService::Get())
        if (std::shared_ptr<InputFile> file = input->getFile(path, Cache::FileSource::Video); file && file->rate > 0)
            length = static_cast<double>(file->videoFrameNum) * file->scale / file->rate;
    return c.push(length);
}

int loadImage(const Call& c, int s) {
    if (c.top() < s)
        return 0;
    const std::string_view given = c.text(s);
    // An empty path leaves the image as it is, while a path that yields no picture clears it
    // below.
    if (given.empty())
        return 0;
    const std::string path = resolveScriptPath(c.run, given);
    Cache::ImageCache* cache = imageCache();
    c.run.objectImage = cache != nullptr ? bufferOf(cache->getStillImage(path)) : nullptr;
    return 0;
}

// Rounds up so that a partly covered last pixel is kept: 100.2 becomes 101. Negative extents
// become 0, which loadText takes as nothing to draw, and large ones stop at the buffer limit.
uint32_t textSide(float extent) {
    return static_cast<uint32_t>(std::ceil(std::clamp(extent, 0.0f, static_cast<float>(kMaxBufferSide))));
}

// The text, its speed and its time are all optional; missing text counts as empty. Font, colours
// and decoration come from the run's font record.
int loadText(const Call& c, int s) {
    const int n = c.top();
    const std::string_view text = n >= s ? c.text(s) : std::string_view();
    const double speed = n >= s + 1 ? c.number(s + 1) : 0;
    const std::optional<double> time = n >= s + 2 ? std::optional(c.number(s + 2)) : std::nullopt;
    const ScriptFont& font = c.run.font;
    // No size to draw at: nothing is measured, the image stays.
    if (!(font.size > 0) || !std::isfinite(font.size))
        return 0;
    // The type is clamped to 0..6 first, as it indexes the decoration table directly.
    const auto& decoration = Effect::TextInput::kDecorations[static_cast<std::size_t>(std::clamp(font.type, 0, 6))];
    Media::TextDraw::Input input;
    input.text = text;
    input.font = font.name.empty() ? Window::Style::DefaultFamily : font.name;
    input.size = static_cast<float>(font.size);
    input.outlineRatio = decoration.outline;
    input.shadowFactor = decoration.shadow;
    input.roundedJoins = decoration.rounded;
    input.color1 = {font.colour1[0], font.colour1[1], font.colour1[2], font.colour1[3]};
    input.color2 = {font.colour2[0], font.colour2[1], font.colour2[2], font.colour2[3]};
    input.speed = speed;
    input.time = time ? *time : objectSeconds(c.run.getRenderVideoTarget());
    Media::TextDraw drawer(input);
    // Must run before the margins and block sizes are read, since the buffer is sized from them.
    drawer.processText(nullptr);
    const uint32_t width = textSide(drawer.leftMargin + drawer.blockWidth + drawer.rightMargin);
    const uint32_t height = textSide(drawer.topMargin + drawer.blockHeight + drawer.bottomMargin);
    if (width == 0 || height == 0)
        return 0;
    // Built aside and cleared first, then handed to the object when the drawing is done, so an
    // exception on the way leaves the old image in place.
    auto image = std::make_shared<Media::ResourceBuffer>(width, height);
    const float transparent[4] = {0, 0, 0, 0};
    image->clear(transparent);
    drawer.drawToResourceBuffer(*image);
    c.run.objectImage = std::move(image);
    return 0;
}

// A linear search that returns the first entry with this exact name. The result is optional so
// that index 0 is not mistaken for no match.
std::optional<std::size_t> findFigure(std::string_view name) {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    const Resource::FigureList* list = resources != nullptr ? resources->figureList.get() : nullptr;
    if (list == nullptr || name.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < list->count(); ++i)
        if (list->entry(i).name == name)
            return i;
    return std::nullopt;
}

int loadFigure(const Call& c, int s) {
    const int n = c.top();
    if (n < s)
        return 0;
    const std::string_view name = c.text(s);
    // Arguments left out fall back to white, size 100, line width 4000 and flag off.
    const std::array<float, 4> colour = n >= s + 1 ? rgbColour(c.integer(s + 1)) : std::array<float, 4>{1, 1, 1, 1};
    const int64_t size = n >= s + 2 ? c.integer(s + 2) : 100;
    const double lineWidth = n >= s + 3 ? c.number(s + 3) : 4000;
    // Follows Lua's notion of truth: everything but nil and false counts, so 0 switches the flag
    // on.
    const bool flag = n >= s + 4 && c.lua.lua_toboolean(c.L, s + 4) != 0;
    if (name.empty())
        return 0;
    // Unlike an empty name, which keeps the image, a size of zero or less removes it.
    if (size <= 0) {
        c.run.objectImage.reset();
        return 0;
    }
    // Larger sizes are cut to the buffer limit rather than refused. The size is above 0 here, so
    // the narrowing is exact.
    const auto side = static_cast<int32_t>(std::min<int64_t>(size, kMaxBufferSide));
    const Media::Color::RGBA rgba{colour[0], colour[1], colour[2], colour[3]};
    // A registered figure wins over a file of the same name. The resource service can be used
    // unchecked inside, because findFigure returns an index just when the service and its list
    // exist.
    if (const std::optional<std::size_t> index = findFigure(name)) {
        const Render::RenderVideoTarget& target = c.run.getRenderVideoTarget();
        // Stays zero in both sides when there is no scene.
        Resource::FigureScene scene{};
        if (target.scene != nullptr)
            scene = {target.scene->videoWidth, target.scene->videoHeight};
        c.run.objectImage = Resource::ResourceService::Get()->figureList->createFigureImage(
            static_cast<int32_t>(*index), scene, side, side, rgba, static_cast<float>(lineWidth), flag);
        return 0;
    }
    const std::string path(name);
    std::error_code error;
    // The overload with an error code reports an unreadable path as false instead of throwing, so
    // the script gets the message below.
    if (!std::filesystem::is_regular_file(path, error))
        throw ScriptError("figure not exist");
    std::shared_ptr<Media::ResourceBuffer> image;
    // Swallowed on purpose: whether rendering throws or returns null, the script sees the one
    // ScriptError below, and entry records no host exception for it.
    try {
        image = Media::SvgDocument::renderToResourceBuffer(path, side, side, rgba);
    } catch (const std::exception&) {
    }
    if (!image)
        throw ScriptError("not supported figure file");
    c.run.objectImage = std::move(image);
    return 0;
}

int loadPlane(const Call& c, int s) {
    const int n = c.top();
    // Width and height are required. Sides outside 1 to the limit clear the image, whereas
    // loadFigure cuts an oversized figure down.
    const int64_t width = c.integer(s);
    const int64_t height = c.integer(s + 1);
    const std::optional<int64_t> rgb = n >= s + 2 ? std::optional(c.integer(s + 2)) : std::nullopt;
    if (width < 1 || height < 1 || width > kMaxBufferSide || height > kMaxBufferSide) {
        c.run.objectImage.reset();
        return 0;
    }
    auto image = std::make_shared<Media::ResourceBuffer>(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // A given colour fills opaquely; without one the plane is fully transparent.
    const std::array<float, 4> fill = rgb ? rgbColour(*rgb) : std::array<float, 4>{0, 0, 0, 0};
    image->clear(fill.data());
    c.run.objectImage = std::move(image);
    return 0;
}

// A range bounded by a W x H buffer: x, y within it, the sides no further than its edges.
struct Range {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
// Start and sides are bounded separately. On a 100 x 50 buffer, x -10, y 20, w 200, h 100 becomes
// x 0, y 20, w 100, h 30. A start moved up to 0 does not shorten the side: x -10 with w 50 gives 0
// and 50. A start at or past the edge gives a side of 0, which callers must refuse.
Range boundRange(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t W, uint32_t H) {
    Range r;
    const int64_t bx = std::clamp<int64_t>(x, 0, W), by = std::clamp<int64_t>(y, 0, H);
    r.x = static_cast<uint32_t>(bx);
    r.y = static_cast<uint32_t>(by);
    r.w = static_cast<uint32_t>(std::clamp<int64_t>(w, 0, W - bx));
    r.h = static_cast<uint32_t>(std::clamp<int64_t>(h, 0, H - by));
    return r;
}

// The range of `source` as the object image: the object's own buffer when its size fits (and nothing
// else holds it), else a new one.
void copyRangeIntoObject(LuaInstance& run, Media::ResourceBuffer& source, const Range& r) {
    // The range must not be empty, as its sides become those of the new buffer; both callers
    // return before that.
    std::shared_ptr<Media::ResourceBuffer>& image = run.objectImage;
    // Writing into a buffer that someone else also holds would change their picture, so a shared
    // one is replaced. This also covers an object image that is the source itself, which the
    // caller still holds.
    if (!image || image.use_count() > 1 || image->getWidth() != r.w || image->getHeight() != r.h)
        image = std::make_shared<Media::ResourceBuffer>(r.w, r.h);
    image->copyRegionFrom(source, r.x, r.y, r.w, r.h);
}

int loadFramebuffer(const Call& c, int s) {
    const int n = c.top();
    // The flag is the last argument in both forms, alone or after a range of four. With s = 2 that
    // means two or six arguments; any other count leaves it off.
    const bool direct = (n == s || n == s + 4) && c.lua.lua_toboolean(c.L, n) != 0;
    std::array<int64_t, 4> range{};
    const bool ranged = n >= s + 3;
    if (ranged)
        for (int i = 0; i < 4; ++i)
            range[i] = c.integer(s + i);
    Media::RenderBuffer* frame = c.run.getRenderVideoTarget().drawParam.frameBuffer;
    // No frame: the object image stays, as for the other absent sources.
    if (frame == nullptr || frame->getWidth() == 0 || frame->getHeight() == 0)
        return 0;
    const uint32_t W = frame->getWidth(), H = frame->getHeight();
    const Range r = ranged ? boundRange(range[0], range[1], range[2], range[3], W, H) : Range{0, 0, W, H};
    // An empty range is logged and the image stays; the script runs on.
    if (r.w == 0 || r.h == 0) {
        System::Log::script(c.run.scriptName.c_str(), "invalid framebuffer range");
        return 0;
    }
    std::shared_ptr<Media::ResourceBuffer> copy = frame->createResourceBuffer(direct);
    // The copy just made already has the right size, so it becomes the image without a second
    // copy.
    if (r.w == W && r.h == H) {
        c.run.objectImage = std::move(copy);
        return 0;
    }
    copyRangeIntoObject(c.run, *copy, r);
    return 0;
}

int loadTempbuffer(const Call& c, int s) {
    const int n = c.top();
    std::array<int64_t, 4> range{};
    const bool ranged = n >= s + 3;
    if (ranged)
        for (int i = 0; i < 4; ++i)
            range[i] = c.integer(s + i);
    Render::ResourceCache* cache = cacheOf(c.run);
    // Unlike a missing frame, a missing temporary buffer is an error for the script.
    std::shared_ptr<Media::ResourceBuffer> buffer = cache != nullptr ? cache->getBuffer("tempbuffer") : nullptr;
    if (!buffer)
        throw ScriptError("tempbuffer not exist");
    const uint32_t W = buffer->getWidth(), H = buffer->getHeight();
    const Range r = ranged ? boundRange(range[0], range[1], range[2], range[3], W, H) : Range{0, 0, W, H};
    if (r.w == 0 || r.h == 0) {
        System::Log::script(c.run.scriptName.c_str(), "invalid tempbuffer range");
        return 0;
    }
    // Copies even when the whole buffer is asked for, since the cached buffer can be drawn into
    // again and must not become the object image itself.
    copyRangeIntoObject(c.run, *buffer, r);
    return 0;
}

// A copy in the render pixel format: an upload in another format (8-bit pictures) is converted by a draw.
std::shared_ptr<Media::ResourceBuffer> copyOf(Media::ResourceBuffer& image) {
    // Same format: a plain clone is enough. Otherwise the shaders are needed, and without a
    // published set the result is null, which leaves the caller with no image.
    if (image.getFormat() == image.service()->pixelFormat())
        return image.clone();
    Shader::ShaderSet* set = Resource::publishedShaderSet();
    if (set == nullptr)
        return nullptr;
    auto copy = std::make_shared<Media::ResourceBuffer>(image.getWidth(), image.getHeight());
    set->copyTexel.drawResource(*copy, image, nullptr);
    return copy;
}

bool handlesVideo(const Effect::EffectBase& effect) {
    return effect.mediaType == Effect::EffectBase::kVideo || effect.mediaType == Effect::EffectBase::kVideoAudio;
}

// Draws the picture of another layer's object at the current frame, on request with its filters
// applied, and takes a copy of it as the object image.
int loadLayer(const Call& c, int s) {
    const int64_t number = c.integer(s);
    const bool withFilters = c.top() >= s + 1 && c.lua.lua_toboolean(c.L, s + 1) != 0;
    LuaInstance& run = c.run;
    Render::RenderVideoTarget& target = run.getRenderVideoTarget();
    const Render::RenderModel* model = Render::getRenderModel();
    // Cleared before the checks, so every early return below leaves the object without an image.
    // The arguments are read earlier, so a wrong one raises its error with the image untouched.
    run.objectImage.reset();
    // Scripts count layers from 1: number 1 is layer 0, and 0 falls out of range.
    if (number - 1 < 0 || number - 1 >= target.getLayerRange() || model == nullptr || target.scene == nullptr)
        return 0;
    const auto layer = static_cast<int32_t>(number - 1);
    if (target.isLayerHidden(layer))
        return 0;
    const std::shared_ptr<Edit::Object> object = model->findObject(*target.scene, layer, target.frame);
    if (!object || object->effects.empty())
        return 0;
    Effect::EffectBase& input = *object->effects.front();
    // The object's first effect has to be an enabled input that delivers video; sound-only inputs
    // and other kinds of object give no picture.
    if (input.effectType != Effect::EffectBase::kInput || input.disable || !handlesVideo(input))
        return 0;
    // setCurrentObject switches the copy to the other layer's object, so the running script's own
    // target keeps its object.
    Render::RenderVideoTarget copy(target);
    copy.setCurrentObject(layer, copy.frame);
    std::shared_ptr<Media::ResourceBuffer> image = input.inputVideo(copy);
    if (withFilters) {
        // Starts behind the input and feeds each filter the result of the one before. A filter
        // that returns no image ends the chain.
        for (std::size_t i = 1; i < object->effects.size() && image; ++i) {
            Effect::EffectBase& filter = *object->effects[i];
            if (filter.effectType == Effect::EffectBase::kFilter && !filter.disable && handlesVideo(filter))
                image = filter.filterVideo(copy, image);
        }
    }
    if (hasPixels(image))
        run.objectImage = copyOf(*image);
    return 0;
}

// Takes over whatever the target returns, null included. The unnamed parameter is there to match
// the Loader type.
int loadBefore(const Call& c, int) {
    c.run.objectImage = c.run.getRenderVideoTarget().takePreviousObjectImage();
    return 0;
}

using Loader = int (*)(const Call&, int);
struct LoadKind {
    std::string_view name;
    Loader loader;
};
// Kind names are compared exactly and before any guessing by chooseLoader, so a first argument
// such as "text" is taken as the kind and not as text to show.
constexpr LoadKind kLoadKinds[] = {
    {"movie", loadMovie},
    {"image", loadImage},
    {"text", loadText},
    {"figure", loadFigure},
    {"plane", loadPlane},
    {"framebuffer", loadFramebuffer},
    {"tempbuffer", loadTempbuffer},
    {"layer", loadLayer},
    {"before", loadBefore},
};

Loader findLoader(std::string_view name) {
    for (const LoadKind& kind : kLoadKinds)
        if (kind.name == name)
            return kind.loader;
    return nullptr;
}

// The kind a bare argument names by its extension or as a figure name; text otherwise.
Loader chooseLoader(std::string_view text) {
    // Tried in order: image file, video file, figure, text. The first two go by what the input
    // service makes of the name, and anything that matches nothing is shown as text.
    const std::string extension = System::FileName::getExtension(text);
    const InputService* input = InputService::Get();
    const std::string name(text);
    if (!extension.empty() && input != nullptr) {
        if (input->isImageFile(name))
            return loadImage;
        if (input->isVideoFile(name))
            return loadMovie;
    }
    // Tests whether an index was found, not its value, so the figure at index 0 counts.
    if (Media::SvgDocument::isSvgExtension(text) || findFigure(text))
        return loadFigure;
    return loadText;
}

// Loads a new object image by a named kind or by a guess from the bare argument. load("image",
// path) passes start 2, and load(path) passes start 1 so that the loader reads the same argument
// again as its own.
int load(const Call& c) {
    const std::string_view first = c.text(1);
    Loader loader = findLoader(first);
    int start = 2;
    if (loader == nullptr) {
        loader = chooseLoader(first);
        start = 1;
    }
    if (loader == nullptr)
        throw ScriptError("invalid load type");
    LuaInstance& run = c.run;
    // Comes before the loader and is not undone, so placement is neutral even when loading fails.
    resetDrawParam(run.getRenderVideoTarget());
    int results = 0;
    // A C++ exception from the loader must not skip the two closing steps, because the image may
    // have changed already. They run in both cases, and the exception then goes on to entry.
    try {
        results = loader(c, start);
    } catch (...) {
        run.setObjectVariables();
        releasePixelSnapshot(run);
        throw;
    }
    run.setObjectVariables();
    releasePixelSnapshot(run);
    return results;
}

// ---- options ----

struct BlendName {
    std::string_view name;
    int32_t value;
};
// Names cover 0 to 12 and 20 to 23; setoption also takes plain numbers, which do not go through
// this table.
constexpr BlendName kBlendNames[] = {
    {"none", 0},        {"add", 1},         {"sub", 2},         {"mul", 3},        {"screen", 4},
    {"overlay", 5},     {"light", 6},       {"dark", 7},        {"brightness", 8}, {"chroma", 9},
    {"shadow", 10},     {"light_dark", 11}, {"diff", 12},       {"alpha_add", 20}, {"alpha_add2", 21},
    {"alpha_max", 22},  {"alpha_sub", 23},
};

// Returns the first camera control among the effects of the target's camera object, or null when
// there is no such object or effect.
Effect::CameraControl* cameraOf(LuaInstance& run) {
    const std::shared_ptr<Edit::Object>& control = run.getRenderVideoTarget().drawParam.cameraControl;
    if (!control)
        return nullptr;
    for (const auto& effect : control->effects)
        if (auto* camera = dynamic_cast<Effect::CameraControl*>(effect.get()))
            return camera;
    return nullptr;
}

// The eleven camera fields in table order, each bound to its place in the record; the up vector is
// stored negated.
struct CameraField {
    const char* name;
    // Returns the field's place in a record, so that reading and writing share one table.
    float* (*at)(Effect::CameraControl::CameraRecord&);
    // Applied on both reading and writing. As -1 * -1 is 1, a script gets back the up vector it
    // set.
    float sign;
};
constexpr CameraField kCameraFields[] = {
    {"x", [](auto& r) { return &r.eye[0]; }, 1},     {"y", [](auto& r) { return &r.eye[1]; }, 1},
    {"z", [](auto& r) { return &r.eye[2]; }, 1},     {"tx", [](auto& r) { return &r.target[0]; }, 1},
    {"ty", [](auto& r) { return &r.target[1]; }, 1}, {"tz", [](auto& r) { return &r.target[2]; }, 1},
    {"rz", [](auto& r) { return &r.tilt; }, 1},      {"ux", [](auto& r) { return &r.up[0]; }, -1},
    {"uy", [](auto& r) { return &r.up[1]; }, -1},    {"uz", [](auto& r) { return &r.up[2]; }, -1},
    {"d", [](auto& r) { return &r.focalLength; }, 1},
};

// Without a size it selects the temporary buffer as it is; with one it gets a buffer of that size
// and clears it.
void selectTempBuffer(const Call& c) {
    LuaInstance& run = c.run;
    const int n = c.top();
    // A width without a height is an error, because argument 4 is then read as well.
    const std::optional<std::array<int64_t, 2>> size =
        n >= 3 ? std::optional(std::array<int64_t, 2>{c.integer(3), c.integer(4)}) : std::nullopt;
    run.getRenderVideoTarget();
    Render::ResourceCache* cache = cacheOf(run);
    if (!size) {
        // May become null when there is no such buffer yet; draw and drawpoly then go to the
        // frame.
        run.drawBuffer = cache != nullptr ? cache->getBuffer("tempbuffer") : nullptr;
        return;
    }
    const auto [width, height] = *size;
    if (width < 1 || height < 1 || width > kMaxBufferSide || height > kMaxBufferSide)
        throw ScriptError("invalid buffer size");
    if (cache == nullptr)
        return;
    run.drawBuffer =
        cache->getSizedBuffer("tempbuffer", static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // Clears what an earlier use may have left, so a script that gives a size starts from
    // transparent.
    const float transparent[4] = {0, 0, 0, 0};
    run.drawBuffer->clear(transparent);
}

// Dispatches on the option's name. Unusable values of several options raise errors, while an
// unknown name is just logged, so the script goes on.
int setoption(const Call& c) {
    const std::string_view name = c.text(1);
    LuaInstance& run = c.run;
    if (name == "focus_mode") {
        // Any other mode is accepted and changes nothing.
        if (c.text(2) == "fixed_size")
            run.getRenderVideoTarget().fixedSizeMark = 1;
    } else if (name == "drawtarget" || name == "dst") {
        const std::string_view type = c.text(2);
        if (type == "tempbuffer" || type == "tmp")
            selectTempBuffer(c);
        else if (type == "framebuffer" || type == "frm")
            run.drawBuffer.reset();
        else
            throw ScriptError("invalid drawtarget type");
    } else if (name == "sampler") {
        const std::string_view sampler = c.top() >= 2 ? c.text(2) : std::string_view();
        Render::RenderVideoTarget& target = run.getRenderVideoTarget();
        // A missing or empty name puts the sampler back to null.
        if (sampler.empty()) {
            target.drawParam.sampler = nullptr;
        } else {
            const std::size_t index = samplerIndex(sampler);
            Resource::ResourceService* resources = Resource::ResourceService::Get();
            if (resources == nullptr || !resources->samplerStates)
                throw System::Exception::fromMessage("Plugin::Script::setoption", "GPU device not available.");
            target.drawParam.sampler = (*resources->samplerStates)[index].createResource();
        }
    } else if (name == "blend") {
        int32_t blend = 0;
        // Strings that read as numbers count as numbers here, so "3" selects 3 and is not looked
        // up by name.
        if (c.lua.lua_isnumber(c.L, 2) != 0) {
            const double value = c.lua.lua_tonumber(c.L, 2);
            // Clamped before the cast, because converting a double beyond the int range is
            // undefined; NaN would pass the clamp and so becomes 0. Fractions are cut off: 2.9
            // gives 2.
            blend = std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp(value, -1.0, 24.0));
        } else {
            const std::string_view text = c.text(2);
            const auto found = std::find_if(std::begin(kBlendNames), std::end(kBlendNames),
                                            [&](const BlendName& entry) { return entry.name == text; });
            if (found == std::end(kBlendNames))
                throw ScriptError("invalid blend type");
            blend = found->value;
        }
        run.getRenderVideoTarget().drawParam.setBlend(blend);
    } else if (name == "culling") {
        // Any number other than 0 switches culling on.
        const int64_t value = c.integer(2);
        run.getRenderVideoTarget().drawParam.culling = value != 0 ? 1 : 0;
    } else if (name == "billboard") {
        const int64_t value = c.integer(2);
        run.getRenderVideoTarget().drawParam.billboard = toInt32(value);
    } else if (name == "draw_state") {
        run.drawState = c.lua.lua_toboolean(c.L, 2) != 0;
    } else if (name == "camera_param") {
        if (c.lua.lua_type(c.L, 2) != Lua::LUA_TTABLE)
            throw ScriptError("bad argument #2 to 'setoption' (table expected)");
        // All fields are read before the camera is looked up or written, so an error on the way
        // leaves it unchanged.
        std::array<float, std::size(kCameraFields)> values{};
        c.lua.luaL_checkstack(c.L, 2, "camera_param");
        for (std::size_t i = 0; i < values.size(); ++i) {
            c.lua.lua_getfield(c.L, 2, kCameraFields[i].name);
            // A field missing from the table reads as nil and so becomes 0; it does not keep the
            // camera's present value. Scripts that change one field need to pass all eleven.
            values[i] = static_cast<float>(c.lua.lua_tonumber(c.L, -1));
            c.lua.lua_settop(c.L, -2);
        }
        Effect::CameraControl* camera = cameraOf(run);
        if (camera == nullptr)
            throw ScriptError("no camera control");
        for (std::size_t i = 0; i < values.size(); ++i)
            *kCameraFields[i].at(camera->record) = values[i] * kCameraFields[i].sign + 0.0f; // no -0
    } else if (name == "antialias" || name == "shadow") {
    } else {
        // The empty branch above accepts its two names quietly, so they do not reach this message.
        System::Log::script(run.scriptName.c_str(), "invalid set option name=%s", std::string(name).c_str());
    }
    return 0;
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Returns the name of the script filter that lies offset places from the running effect. Anything
// else there, or a walk out of the list, gives an empty string and no error.
int scriptName(const Call& c) {
    const int n = c.top();
    const int64_t offset = n >= 2 ? c.integer(2) : 0;
    const bool skipDisabled = n >= 3 && c.lua.lua_toboolean(c.L, 3) != 0;
    LuaInstance& run = c.run;
    Effect::EffectBase& running = run.getEffect();
    static const char* const kEmpty = "";
    const Render::RenderVideoTarget& target = run.getRenderVideoTarget();
    if (!target.object) {
        c.lua.lua_pushstring(c.L, kEmpty);
        return 1;
    }
    const auto& effects = target.object->effects;
    // Looks for the running effect by address, so several effects of the same name are told apart.
    const int32_t start = target.object->findEffectIndex([&](const auto& e) { return e.get() == &running; });
    if (start < 0) {
        c.lua.lua_pushstring(c.L, kEmpty);
        return 1;
    }
    const int step = offset < 0 ? -1 : 1;
    // Steps never outnumber the effects: leaving the list ends the walk.
    uint64_t remaining = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
    int64_t at = start;
    while (remaining > 0) {
        at += step;
        if (at < 0 || at >= static_cast<int64_t>(effects.size())) {
            c.lua.lua_pushstring(c.L, kEmpty);
            return 1;
        }
        // A disabled effect is stepped over without using up the distance. For A, B (disabled), C
        // with A running, offset 1 gives C when skipping and B otherwise.
        if (skipDisabled && effects[static_cast<std::size_t>(at)]->disable)
            continue;
        --remaining;
    }
    const Effect::EffectBase* reached = effects[static_cast<std::size_t>(at)].get();
    // Both conditions are needed: other script effects and filters that are not scripts fall
    // through to the empty string. Offset 0 tests the running effect itself.
    if (dynamic_cast<const Effect::ScriptEffect*>(reached) != nullptr &&
        reached->effectType == Effect::EffectBase::kFilter) {
        c.lua.lua_pushstring(c.L, reached->name);
        return 1;
    }
    c.lua.lua_pushstring(c.L, kEmpty);
    return 1;
}

// Pushes one value for a known option. Unlike setoption, an unknown name is an error, since there
// is nothing sensible to return.
int getoption(const Call& c) {
    const std::string_view name = c.text(1);
    LuaInstance& run = c.run;
    if (name == "track_mode") {
        const std::string_view track = c.text(2);
        run.getEffect();
        Effect::ScriptEffect* script = run.getScriptEffect();
        Effect::EffectItem* item = nullptr;
        if (script != nullptr && !track.empty()) {
            thread_local std::string key;
            // A leading digit selects the numbered keys and anything else the local ones: "0"
            // looks for "track0" and "speed" for "@local speed".
            key.assign(isDigit(track.front()) ? "track" : "@local ");
            key.append(track);
            item = script->findItemByKey(key);
        }
        if (item == nullptr)
            throw ScriptError("invalid track name");
        const Effect::EffectItemNumber& number = item->to<Effect::EffectItemNumber>();
        // The result's type depends on the case: the number 0 for the default movement, otherwise
        // the movement's name as a string.
        if (Effect::EffectItemNumber::isDefaultMovement(number.movement))
            return c.pushInteger(0);
        c.lua.lua_pushstring(c.L, number.movement->name);
        return 1;
    }
    if (name == "section_num") {
        const Edit::Object* object = run.getRenderVideoTarget().object.get();
        // Boundaries divide the object, so two of them make three sections; without an object the
        // answer is 1.
        return c.pushInteger(object != nullptr ? static_cast<int64_t>(object->boundaries.size()) + 1 : 1);
    }
    if (name == "multi_object") {
        c.lua.lua_pushboolean(c.L, run.getRenderVideoTarget().num != 1);
        return 1;
    }
    if (name == "camera_mode") {
        c.lua.lua_pushboolean(c.L, cameraOf(run) != nullptr);
        return 1;
    }
    if (name == "camera_param") {
        Effect::CameraControl* camera = cameraOf(run);
        if (camera == nullptr)
            throw ScriptError("no camera control");
        c.lua.luaL_checkstack(c.L, 3, "camera_param");
        c.lua.lua_createtable(c.L, 0, static_cast<int>(std::size(kCameraFields)));
        for (const CameraField& field : kCameraFields) {
            // Undoes the sign under which the field is stored; adding 0 turns a -0 into 0.
            c.lua.lua_pushnumber(c.L, *field.at(camera->record) * field.sign + 0.0f);
            // Pops the value and leaves the table on top for the next field and, at the end, as
            // the result.
            c.lua.lua_setfield(c.L, -2, field.name);
        }
        return 1;
    }
    if (name == "gui") {
        const Render::RenderVideoTarget& target = run.getRenderVideoTarget();
        // True when there is an anchor list and the script's object is the one in focus in its
        // scene. The effect's lock is consulted just when all of that holds.
        bool shown = target.anchorList != nullptr && target.scene != nullptr && target.object &&
                     target.scene->focusObject == target.object;
        if (shown)
            shown = !run.getEffect().lock;
        c.lua.lua_pushboolean(c.L, shown);
        return 1;
    }
    if (name == "script_name")
        return scriptName(c);
    throw ScriptError("invalid get option name");
}

// ---- modules ----

int module(const Call& c) {
    const std::string_view name = c.text(1);
    return pushScriptModule(c.lua, c.L, name);
}

} // namespace

// Each function is wrapped by entry, so it can throw ScriptError freely. The null row marks the
// end of the list and must stay last.
const Lua::luaL_Reg kDrawFunctions[] = {
    {"draw", entry<draw>},
    {"drawpoly", entry<drawpoly>},
    {"load", entry<load>},
    {"setoption", entry<setoption>},
    {"getoption", entry<getoption>},
    {"module", entry<module>},
    {nullptr, nullptr},
};

} // namespace Plugin::Script
