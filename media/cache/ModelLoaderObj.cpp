/*
 * Parses an OBJ text file and the MTL files it names, and turns the result into one triangle list
 * per group, ready to draw. The parse first collects raw coordinates, face indices and materials
 * in the loader's members. Only when the whole file is read does loadFromFile resolve indices and
 * material names into objects. Failures travel as exceptions up to load, which turns them into an
 * empty model. When the finished model is drawn, it builds its vertex lists on demand under a
 * mutex and borrows the caller's context, putting back the scale and alpha it changed.
 */
#include "media/cache/ModelLoaderObj.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "media/cache/CacheService.h"
#include "media/cache/InputFile.h"
#include "media/cache/VramCache.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/VertexList.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace Media {

namespace {

constexpr const char* kLoadPlace = "Media::ModelLoaderObj::loadFromFile";

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// Reads the lines of a byte stream: a line ends at a line feed, and a carriage return before it goes.
template <class F> void forEachLine(std::istream& stream, F&& onLine) {
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // The views handed to onLine point into this line's buffer and are overwritten by the next
        // getline, so a handler must copy what it keeps.
        std::string_view text(line);
        std::size_t start = 0;
        while (start < text.size() && isBlank(static_cast<unsigned char>(text[start])))
            ++start;
        std::size_t end = start;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 33)
            ++end;
        std::string_view keyword = text.substr(start, end - start);
        std::string_view rest = text.substr(end);
        // Only one space goes: "v 1 2 3" gives the keyword "v" and the rest "1 2 3". File names
        // keep their inner spaces, because the rest is not split here.
        if (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        onLine(keyword, rest);
    }
}

// Tokens separated by single spaces; the list ends at the first empty token, so two spaces in a row,
// a tab or another control character end it.
const std::vector<std::string_view>& tokens(std::string_view rest) {
    // Kept per thread: a model has millions of lines, and each would allocate a list of its own.
    thread_local std::vector<std::string_view> list;
    // Each call on the same thread reuses this list, so a caller must be done with the earlier
    // result before anything it calls asks for tokens again.
    list.clear();
    std::size_t position = 0;
    for (;;) {
        std::size_t end = position;
        while (end < rest.size() && static_cast<unsigned char>(rest[end]) > 32)
            ++end;
        if (end == position)
            break;
        list.push_back(rest.substr(position, end - position));
        // A token at the end of the text or before a control character is still kept, but nothing
        // after it is read.
        if (end >= rest.size() || rest[end] != ' ')
            break;
        position = end + 1;
    }
    return list;
}

// A face index from its 1-based text; 0 and negative numbers stay negative and fail later, without
// overflowing at the smallest 32-bit value.
int32_t faceIndex(std::string_view text) {
    // The subtraction is done in 64 bits: the text "1" gives 0, and -2147483648 gives -2147483649,
    // which the next line clamps back into range.
    const int64_t value = static_cast<int64_t>(System::Std::stoi(text)) - 1;
    return static_cast<int32_t>(std::max<int64_t>(value, INT32_MIN));
}

// A name written in the file as a path below the model's folder: UTF-8 when valid, else the legacy
// code page, with "\" read as "/".
std::string fileNameText(std::string_view bytes) {
    std::string text = System::String::isUtf8(bytes) ? std::string(bytes) : System::String::ansiToUtf8(bytes);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

uint64_t ModelBuffer::getSize() const {
    uint64_t size = 0;
    for (const ModelObject& object : objects)
        size += static_cast<uint64_t>(object.vertices.size()) * sizeof(ModelVertex);
    return size;
}

// The mutex is held while a list is built, so a second thread asking for the same list waits and
// then shares it. The objects must not change once this has run, since a finished list is not
// rebuilt.
std::shared_ptr<VertexList> ModelBuffer::vertexList(std::size_t index, bool textured) const {
    std::lock_guard lock(listsMutex_);
    // Sized in one go on the first call, so later calls do not move the slots.
    if (lists_.size() != objects.size())
        lists_.resize(objects.size());
    std::shared_ptr<VertexList>& list = textured ? lists_[index].textured : lists_[index].colored;
    if (list)
        return list;
    const ModelObject& object = objects[index];
    if (textured) {
        auto made = std::make_shared<VertexListTrianglePosUvNorm>();
        made->vertices.reserve(object.vertices.size());
        for (const ModelVertex& v : object.vertices)
            made->vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v, 1.0f, 0.0f});
        list = std::move(made);
    } else {
        auto made = std::make_shared<VertexListTrianglePosColorNorm>();
        made->vertices.reserve(object.vertices.size());
        const float* c = object.color;
        // The object has a single colour, repeated in each vertex because this list type carries
        // no texture coordinates.
        for (const ModelVertex& v : object.vertices)
            made->vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz, c[0], c[1], c[2], c[3]});
        list = std::move(made);
    }
    return list;
}

// Works on the context in place. Each object's values are computed from the copies taken here, not
// from what the previous object left, so the factors do not pile up from one object to the next.
void ModelBuffer::render(ModelRenderContext& context) const {
    const float scale[3] = {context.scale[0], context.scale[1], context.scale[2]};
    const float alpha = context.alpha;
    Cache::CacheService* cache = Cache::CacheService::Get();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ModelObject& object = objects[i];
        std::shared_ptr<ResourceBuffer> image;
        if (!object.texture.empty() && cache != nullptr)
            image = cache->getVramCache().getSharedResourceBuffer(object.texture);
        // The list follows what the cache really gave: an object whose texture cannot be had is
        // drawn from its coloured list with an empty image.
        context.vertexList = vertexList(i, image != nullptr);
        if (context.vertexList->empty())
            continue;
        // Cleared for each object, so one whose sampler index is out of range does not draw with
        // the sampler of the object before it.
        context.sampler = nullptr;
        if (resources != nullptr && resources->samplerStates &&
            object.sampler < Shader::SamplerStateList::kCount)
            context.sampler = (*resources->samplerStates)[object.sampler].createResource();
        // With the default object scale of 100, a drawing scale of 0.5 gives 50.
        for (int c = 0; c < 3; ++c)
            context.scale[c] = scale[c] * object.scale[c];
        // The material's opacity applies to textured objects as well: a drawing alpha of 0.5 and
        // an opacity of 0.5 give 0.25.
        context.alpha = alpha * object.color[3];
        context.drawOutput(image);
    }
    context.vertexList.reset();
    context.sampler = nullptr;
    std::copy(scale, scale + 3, context.scale);
    context.alpha = alpha;
}

bool ModelLoaderObj::isObjExtension(std::string_view path) {
    return System::FileName::getExtension(path) == "obj";
}

// The extension is tested before anything is opened. Each call has a loader of its own, so loads
// on different threads share no parse state.
std::shared_ptr<ModelBuffer> ModelLoaderObj::load(const std::string& path, bool adjust,
                                                  const Cache::FileSource* input) {
    if (!isObjExtension(path))
        return nullptr;
    try {
        ModelLoaderObj loader(input);
        return loader.loadFromFile(path, adjust);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<ModelBuffer> ModelLoaderObj::loadFromFile(const std::string& path, bool adjust) {
    adjust_ = adjust;
    System::FileName fileName(path);
    std::ifstream stream(fileName.str(), std::ios::binary);
    if (!stream)
        throw System::Exception::fromMessage(kLoadPlace, "obj file read failed");
    // Must be set before the lines are read, because an mtllib line opens its file relative to
    // this folder during the parse.
    baseDirectory_ = System::FileName::getDirectory(fileName.str()) + "/";
    // Everything from an earlier parse is dropped, so the same loader can read another file.
    positions_.clear();
    textureCoordinates_.clear();
    normals_.clear();
    groups_.clear();
    materials_.clear();
    currentGroup_ = 0;
    currentMaterial_ = nullptr;

    forEachLine(stream,
                [this](std::string_view keyword, std::string_view rest) { parseLine(keyword, rest); });

    auto model = std::make_shared<ModelBuffer>();
    model->objects.reserve(groups_.size());
    // Each group becomes one object, even when it has no faces; render skips those. A group
    // without a material keeps the defaults of ModelObject, an opaque mid grey.
    for (const Group& group : groups_) {
        ModelObject& object = model->objects.emplace_back();
        if (!group.material.empty()) {
            // Looked up only after the whole file is parsed, so an mtllib line may come after the
            // usemtl that needs it. A name no material file defined fails the load.
            auto found = materials_.find(group.material);
            if (found == materials_.end())
                System::Std::throwInvalidUnorderedMapKey();
            const Material& material = found->second;
            std::copy(std::begin(material.color), std::end(material.color), object.color);
            if (!material.texture.empty()) {
                object.texture = textureFile(material);
                // A texture that cannot be used is only a warning: the path stays empty and the
                // object is drawn in its material's colour.
                if (object.texture.empty())
                    System::Log::warn(kLoadPlace, "map file not available : %s",
                                      (baseDirectory_ + fileNameText(material.texture)).c_str());
            }
        }
        object.vertices.reserve(group.faces.size());
        const std::size_t count = group.faces.size();
        for (std::size_t k = 0; k < count; ++k) {
            // Reading the corners backwards reverses the winding but keeps the triangles whole,
            // since the count is a multiple of three: 0 1 2, 3 4 5 becomes 5 4 3, 2 1 0. The order
            // of the triangles is reversed too.
            const FaceIndex& face = group.faces[adjust_ ? count - 1 - k : k];
            // Three floats make one position, so six floats allow the indices 0 and 1, and 2
            // throws. The check has to wait until here because a face may come before the
            // positions it names.
            if (face.position < 0 || static_cast<std::size_t>(face.position) >= positions_.size() / 3)
                throw System::Exception::fromMessageFormat(kLoadPlace, "invalid vertex index", "%d",
                                                           face.position);
            // Only indices from 0 up are checked; a negative one means no texture coordinate and
            // leaves u and v at 0.
            if (face.texture >= 0 && static_cast<std::size_t>(face.texture) >= textureCoordinates_.size() / 2)
                throw System::Exception::fromMessageFormat(kLoadPlace, "invalid texture index", "%d",
                                                           face.texture);
            if (face.normal < 0 || static_cast<std::size_t>(face.normal) >= normals_.size() / 3)
                throw System::Exception::fromMessageFormat(kLoadPlace, "invalid normal index", "%d",
                                                           face.normal);
            const float* p = &positions_[static_cast<std::size_t>(face.position) * 3];
            const float* n = &normals_[static_cast<std::size_t>(face.normal) * 3];
            float u = 0.0f, v = 0.0f;
            if (face.texture >= 0) {
                u = textureCoordinates_[static_cast<std::size_t>(face.texture) * 2];
                v = textureCoordinates_[static_cast<std::size_t>(face.texture) * 2 + 1];
            }
            // For example z = 2 and v = 0.25 become z = -2 and v = 0.75. The normal's z flips
            // along with the position's, so that it keeps facing the same side of the surface.
            if (adjust_)
                object.vertices.push_back({p[0], p[1], -p[2], u, 1.0f - v, n[0], n[1], -n[2]});
            else
                object.vertices.push_back({p[0], p[1], p[2], u, v, n[0], n[1], n[2]});
        }
    }
    // Reached when the file had no line that opens a group, that is no usable g or usemtl and no
    // f.
    if (model->objects.empty())
        throw System::Exception::fromMessage(kLoadPlace, "no model object");
    return model;
}

// Handles one OBJ statement. Keywords it does not know, comment lines included, fall through
// without effect, and lines with too few values are ignored rather than failing the load.
void ModelLoaderObj::parseLine(std::string_view keyword, std::string_view rest) {
    using System::Std::stof;
    if (keyword == "v" || keyword == "vn") {
        const std::vector<std::string_view>& list = tokens(rest);
        if (list.size() < 3)
            return;
        std::vector<float>& target = keyword == "v" ? positions_ : normals_;
        const float x = stof(list[0]), y = stof(list[1]), z = stof(list[2]);
        // The y axis is turned over for positions and normals alike, whether or not adjust is set:
        // "v 1 2 3" is stored as 1, -2, 3.
        target.insert(target.end(), {x, -y, z});
    } else if (keyword == "vt") {
        const std::vector<std::string_view>& list = tokens(rest);
        if (list.size() < 2)
            return;
        const float u = stof(list[0]), v = stof(list[1]);
        textureCoordinates_.insert(textureCoordinates_.end(), {u, v});
    } else if (keyword == "f") {
        parseFace(rest);
    } else if (keyword == "g") {
        if (tokens(rest).empty())
            return;
        // A group without faces is reused instead of leaving an empty one behind: "usemtl a"
        // followed by "g b" stays one group and keeps the material a.
        if (currentGroup_ == 0 || !groups_[currentGroup_ - 1].faces.empty())
            newGroup();
    } else if (keyword == "usemtl") {
        const std::vector<std::string_view>& list = tokens(rest);
        if (list.empty())
            return;
        // A material change after faces needs a new group, because a group has just one material
        // and the faces already read must keep theirs.
        if (currentGroup_ == 0 || !groups_[currentGroup_ - 1].faces.empty())
            newGroup();
        groups_[currentGroup_ - 1].material = std::string(list[0]);
    } else if (keyword == "mtllib") {
        parseMaterial(rest);
    }
}

// The current group is kept as an index plus one, not as a pointer, because groups_ moves its
// elements when it grows. The returned reference is good only until the next call.
ModelLoaderObj::Group& ModelLoaderObj::newGroup() {
    groups_.emplace_back();
    currentGroup_ = groups_.size();
    return groups_.back();
}

// Cuts a polygon into triangles and appends them to the current group, opening a group when the
// face comes before any g or usemtl.
void ModelLoaderObj::parseFace(std::string_view rest) {
    Group& group = currentGroup_ == 0 ? newGroup() : groups_[currentGroup_ - 1];
    const std::vector<std::string_view>& list = tokens(rest);
    if (list.size() < 3)
        return;
    std::vector<FaceIndex>& corners = corners_;
    corners.clear();
    for (std::string_view token : list) {
        // position "/" texture "/" normal; the texture may be empty, the normal may not.
        std::size_t slash = token.find('/');
        // "3/4/5" becomes position 2, texture 3, normal 4, and "3//5" becomes 2, -1, 4. Without a
        // slash, find gives npos and substr takes the whole token.
        FaceIndex index{faceIndex(token.substr(0, slash)), -1, 0};
        std::string_view normal;
        if (slash != std::string_view::npos) {
            std::string_view after = token.substr(slash + 1);
            std::size_t second = after.find('/');
            std::string_view texture = after.substr(0, second);
            if (!texture.empty())
                index.texture = faceIndex(texture);
            if (second != std::string_view::npos)
                normal = after.substr(second + 1);
        }
        index.normal = faceIndex(normal);
        corners.push_back(index);
    }
    // A fan around the first corner: a b c d gives a b c and a c d, so n corners make n - 2
    // triangles. This suits convex polygons.
    for (std::size_t i = 0; i + 2 < corners.size(); ++i)
        group.faces.insert(group.faces.end(), {corners[0], corners[i + 1], corners[i + 2]});
}

// Gives the full path of a material's texture, or an empty string when there is no input, its
// extension does not open as video, or no regular file is there.
std::string ModelLoaderObj::textureFile(const Material& material) const {
    std::string path = baseDirectory_ + fileNameText(material.texture);
    if (input_ == nullptr || !input_->isVideoFile(path))
        return {};
    std::error_code error;
    // With the error code, a path the file system cannot examine counts as missing instead of
    // throwing and failing the load.
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

// The whole rest of the line is the file name, so it may contain spaces. A material file that
// cannot be opened fails the load. Several mtllib lines add to the same set of materials.
void ModelLoaderObj::parseMaterial(std::string_view fileName) {
    System::FileName path(baseDirectory_ + fileNameText(fileName));
    std::ifstream stream(path.str(), std::ios::binary);
    if (!stream)
        throw System::Exception::fromMessage("Media::ModelLoaderObj::parseMaterial",
                                             "mtllib file read failed");
    forEachLine(stream, [this](std::string_view keyword, std::string_view rest) {
        parseMaterialLine(keyword, rest);
    });
}

void ModelLoaderObj::parseMaterialLine(std::string_view keyword, std::string_view rest) {
    // Statements starting with "d" or "T" are read as a number first, whatever they are.
    float number = 0.0f;
    // The test looks at the first letter only, so a statement such as "Tf" has its text converted
    // too, although no branch below uses the number.
    if (!keyword.empty() && (keyword.front() == 'd' || keyword.front() == 'T'))
        number = System::Std::stof(rest);
    if (keyword == "newmtl") {
        parseMaterialNew(rest);
    } else if (keyword == "Kd") {
        parseMaterialK(rest);
    } else if (keyword == "d") {
        getCurrentMaterial().color[3] = number;
    } else if (keyword == "Tr") {
        // Tr is the opposite of d: "Tr 0.25" stores an opacity of 0.75. When a material has both,
        // the later line wins.
        getCurrentMaterial().color[3] = 1.0f - number;
    } else if (keyword == "map_Kd") {
        Material& material = getCurrentMaterial();
        // Each pass removes one option with its numbers, until the text no longer starts with "-";
        // what remains is the file name, spaces included.
        while (!rest.empty() && rest.front() == '-')
            rest = parseMaterialMapOption(rest);
        material.texture = std::string(rest);
    }
}

void ModelLoaderObj::parseMaterialNew(std::string_view rest) {
    const std::vector<std::string_view>& list = tokens(rest);
    if (list.empty())
        throw System::Exception::fromMessage("Media::ModelLoaderObj::parseMaterialNew",
                                             "invalid newmtl params");
    // The pointer stays valid as more materials are added, since an unordered_map does not move
    // its elements when it rehashes. A repeated name selects the existing material, whose values
    // stay until later lines replace them.
    currentMaterial_ = &materials_.try_emplace(std::string(list[0])).first->second;
}

// Sets red, green and blue only; the opacity in the fourth place is left alone, so Kd and d may
// come in either order.
void ModelLoaderObj::parseMaterialK(std::string_view rest) {
    Material& material = getCurrentMaterial();
    const std::vector<std::string_view>& list = tokens(rest);
    if (list.size() < 3)
        throw System::Exception::fromMessage("Media::ModelLoaderObj::parseMaterialK", "invalid Kd params");
    for (int i = 0; i < 3; ++i)
        material.color[i] = System::Std::stof(list[i]);
}

// Takes text that starts with "-" and returns what follows the option: "-s 1 1 1 wood.png" gives
// "wood.png".
std::string_view ModelLoaderObj::parseMaterialMapOption(std::string_view rest) {
    auto skipSpaces = [&rest] {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    };
    rest.remove_prefix(1); // "-"
    skipSpaces();
    std::size_t end = 0;
    while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 33)
        ++end;
    std::string_view name = rest.substr(0, end);
    // Other options fail the load, as their arguments would otherwise be taken for part of the
    // file name.
    if (name != "o" && name != "s" && name != "t")
        throw System::Exception::fromMessage("Media::ModelLoaderObj::parseMaterialMapOption",
                                             "invalid map option");
    rest.remove_prefix(end);
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // Up to three numbers; the values are not used.
    for (int i = 0; i < 3; ++i) {
        skipSpaces();
        std::size_t length = 0;
        while (length < rest.size() && static_cast<unsigned char>(rest[length]) > 32)
            ++length;
        try {
            System::Std::stof(rest.substr(0, length));
        } catch (const std::exception&) {
            // A token that is no number ends the option early and is left in place: in "-o 0.5
            // wood.png" the second pass stops at the file name.
            break;
        }
        rest.remove_prefix(length);
        if (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
    return rest;
}

// Statements that change a material before the first newmtl have nothing to change, so they fail
// the load here.
ModelLoaderObj::Material& ModelLoaderObj::getCurrentMaterial() {
    if (currentMaterial_ == nullptr)
        throw System::Exception::fromMessage("Media::ModelLoaderObj::getCurrentMaterial", "invalid material");
    return *currentMaterial_;
}

} // namespace Media
