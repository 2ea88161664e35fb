/*
 * Turns a camera object into the frame's view and finishes the frame in a later call. controlVideo
 * works in two calls: the first reads the items into a record, lets the camera's chain change it
 * and builds the view and projection; the second lights the frame, draws the guides, merges the
 * transparent layer, then blurs and filters. The second call reads the record and matrices the
 * first left in the members, so the order matters. Guides are built on the CPU as device-space
 * triangles and drawn with a shader that instances share with their prototype.
 */
#include "effect/control/CameraControl.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"
#include "media/gpu/VertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>

namespace Effect {

struct CameraControl::Shaders {
    std::once_flag once;
    Media::PixelShader guide;

    // Loaded on the first render thread that draws guides: the prototype is built before any device.
    Media::PixelShader& load() {
        // An exception from the load leaves the flag unset, so the next frame with guides tries
        // again; secondControl catches and logs it.
        std::call_once(once,
                       [this] { guide.loadOrderedFromMemory(Media::requireBuiltInShader("cameraGuide")); });
        return guide;
    }
};

namespace {

using Media::Matrix4;
using ObjectDrawing::multiply;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Colour = std::array<float, 4>;

constexpr float kDegree = 0.0174533f;
constexpr float kAxisReach = 1000000.0f;

// Guide colours (straight alpha) and widths in pixels.
constexpr Colour kGridColour{0.4f, 0.4f, 0.4f, 0.8f};
// drawGuides picks these by index, so the order here and its three axis begin calls must change
// together.
constexpr Colour kAxisColours[3] = {{0.4f, 0.15f, 0.15f, 0.4f}, // x
                                    {0.15f, 0.15f, 0.4f, 0.4f}, // z
                                    {0.1f, 0.2f, 0.1f, 0.4f}};  // y
constexpr Colour kModelLine{1, 1, 1, 0.8f};
constexpr Colour kModelDark{0, 0, 0, 0.3f};
constexpr Colour kModelLight{1, 1, 1, 0.3f};
// More grid lines than this per direction add nothing a preview can show.
constexpr int32_t kMaxGridLines = 4001;

Vec3 xyz(const Vec4& v) {
    return {v[0], v[1], v[2]};
}

// A view-space vector in world space: through the transpose of the view's rotation.
Vec3 viewToWorld(const Vec3& v, const Matrix4& view) {
    Vec3 r{};
    // Vectors are rows, so row j of the view tells where world axis j goes, and the dot product
    // with it gives component j. Row 3, the translation, is left out: viewCorners adds the eye
    // instead.
    for (int j = 0; j < 3; ++j)
        r[j] = v[0] * view[j * 4] + v[1] * view[j * 4 + 1] + v[2] * view[j * 4 + 2];
    return r;
}

// The view-plane corners at the focal distance, world space, in the order (-W/2, -H/2), (W/2, -H/2),
// (W/2, H/2), (-W/2, H/2).
std::array<Vec3, 4> viewCorners(const Vec4& eye, const Matrix4& view, float focal, float width,
                                float height) {
    const float w = width * 0.5f, h = height * 0.5f;
    const Vec3 corners[4] = {{-w, -h, focal}, {w, -h, focal}, {w, h, focal}, {-w, h, focal}};
    std::array<Vec3, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const Vec3 d = viewToWorld(corners[i], view);
        out[i] = {eye[0] + d[0], eye[1] + d[1], eye[2] + d[2]};
    }
    return out;
}

// The guide geometry of a frame: triangles in device coordinates (w = 1) in draws of one colour.
struct GuideBatch {
    Colour colour;
    std::size_t first;
    std::size_t count;
};

// Appends clipped triangles to the caller's two vectors, which must outlive it. begin has to come
// before the first line or triangle, because triangleDevice counts into the last batch.
class GuideBuilder {
public:
    GuideBuilder(std::vector<Media::XYZ_COL>& vertices, std::vector<GuideBatch>& batches,
                 const Matrix4& viewProjection, float width, float height)
        : vertices_(vertices), batches_(batches), vp_(viewProjection), width_(width), height_(height) {
        vertices_.clear();
        batches_.clear();
    }

    // A repeat of the current colour goes on in the same batch and saves a draw. A batch that gets
    // no triangles stays at count 0, and drawGuides skips it.
    void begin(const Colour& colour) {
        if (!batches_.empty() && batches_.back().colour == colour)
            return;
        batches_.push_back({colour, vertices_.size(), 0});
    }

    // A screen-facing quad `pixels` wide along the segment, cut at the near plane.
    void line(const Vec3& a, const Vec3& b, float pixels) {
        Vec4 ca = Anchor::AnchorList::transform(a, vp_), cb = Anchor::AnchorList::transform(b, vp_);
        const float da = nearDistance(ca), db = nearDistance(cb);
        // Written as a negated >= so that a NaN distance counts as outside.
        if (!(da >= 0) && !(db >= 0))
            return;
        if (!(da >= 0))
            ca = cut(ca, cb, da, db);
        else if (!(db >= 0))
            cb = cut(cb, ca, db, da);
        const Vec3 pa = device(ca), pb = device(cb);
        // Across the line in pixels, then back to device units.
        const float dx = (pb[0] - pa[0]) * width_ * 0.5f, dy = (pb[1] - pa[1]) * height_ * 0.5f;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A segment seen end on has no direction to widen across, and its length is about to be a
        // divisor.
        if (!(length > 1e-6f) || !std::isfinite(length))
            return;
        const float half = pixels * 0.5f / length;
        const float nx = -dy * half * 2 / width_, ny = dx * half * 2 / height_;
        const Vec3 a0{pa[0] + nx, pa[1] + ny, pa[2]}, a1{pa[0] - nx, pa[1] - ny, pa[2]};
        const Vec3 b0{pb[0] + nx, pb[1] + ny, pb[2]}, b1{pb[0] - nx, pb[1] - ny, pb[2]};
        triangleDevice(a0, a1, b0);
        triangleDevice(b0, a1, b1);
    }

    // A filled triangle, cut at the near plane.
    void triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
        const Vec4 in[3] = {Anchor::AnchorList::transform(a, vp_), Anchor::AnchorList::transform(b, vp_),
                            Anchor::AnchorList::transform(c, vp_)};
        Vec4 out[4];
        int count = 0;
        // Walks the edges in order, keeping each inside corner and adding a point where an edge
        // crosses the plane, so the corners come out in winding order for the fan below. One
        // corner outside leaves two corners and two cut points, the four that out has room for. An
        // edge with a non-finite end adds no point.
        for (int i = 0; i < 3; ++i) {
            const Vec4& p = in[i];
            const Vec4& q = in[(i + 1) % 3];
            const float dp = nearDistance(p), dq = nearDistance(q);
            if (dp >= 0)
                out[count++] = p;
            if ((dp >= 0) != (dq >= 0) && std::isfinite(dp) && std::isfinite(dq))
                out[count++] = dp >= 0 ? cut(q, p, dq, dp) : cut(p, q, dp, dq);
        }
        for (int i = 1; i + 1 < count; ++i)
            triangleDevice(device(out[0]), device(out[i]), device(out[i + 1]));
    }

private:
    // Positive in front of the near plane (device z at most 1, a hair inside so the cut survives).
    static float nearDistance(const Vec4& c) { return c[3] - c[2] * 1.0001f; }
    // The point where the segment from `outside` to `inside` meets the plane.
    static Vec4 cut(const Vec4& outside, const Vec4& inside, float dOut, float dIn) {
        // Finite distances have opposite signs here or the inner one is 0, so the divisor isn't
        // zero: -1 outside and 3 inside give t = 0.25. All four components are blended before the
        // divide by w, while the segment is still linear.
        const float t = dOut / (dOut - dIn);
        Vec4 r{};
        for (int c = 0; c < 4; ++c)
            r[c] = outside[c] + (inside[c] - outside[c]) * t;
        return r;
    }
    // Meant for points already cut at the near plane: a negative w would mirror a point from
    // behind the eye into the picture.
    static Vec3 device(const Vec4& c) { return {c[0] / c[3], c[1] / c[3], c[2] / c[3]}; }

    // One non-finite corner drops the whole triangle before a vertex is stored, so the vertex
    // count stays a multiple of three.
    void triangleDevice(const Vec3& a, const Vec3& b, const Vec3& c) {
        for (const Vec3* p : {&a, &b, &c})
            if (!std::isfinite((*p)[0]) || !std::isfinite((*p)[1]) || !std::isfinite((*p)[2]))
                return;
        for (const Vec3* p : {&a, &b, &c})
            vertices_.push_back({(*p)[0], (*p)[1], (*p)[2], 1, 1, 1, 1});
        batches_.back().count += 3;
    }

    std::vector<Media::XYZ_COL>& vertices_;
    std::vector<GuideBatch>& batches_;
    Matrix4 vp_;
    float width_, height_;
};

} // namespace

CameraControl::CameraControl() : MoveEffect(kName, kControl, kVideo) {
    objectType = kCamera;
    category = "オブジェクト制御";
    positionGroup = &group;
    rotationItem = &tilt;
}

std::shared_ptr<EffectBase> CameraControl::newInstance() {
    auto instance = std::make_shared<CameraControl>();
    instance->shareResource(*this);
    return instance;
}

// Makes only the holder that newInstance passes on; the shader itself is loaded at the first draw.
// An instance without a holder draws no guides.
void CameraControl::createResource() {
    shaders = std::make_shared<Shaders>();
}

void CameraControl::shareResource(EffectBase& prototype) {
    if (auto* own = dynamic_cast<CameraControl*>(&prototype))
        shaders = own->shaders;
}

// The tilt is a roll about the view axis, applied after the look-at matrix, so it turns the
// picture without moving eye or target. The two must differ, or there is no direction to look in;
// firstControl moves them apart when they are equal.
Matrix4 CameraControl::viewOf(const CameraRecord& r) {
    const Vec3 eye = xyz(r.eye);
    const Vec3 direction{r.target[0] - r.eye[0], r.target[1] - r.eye[1], r.target[2] - r.eye[2]};
    const float a = r.tilt * kDegree;
    const float c = std::cos(a), s = std::sin(a);
    const Matrix4 rotZ{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return multiply(ObjectDrawing::lookTo(eye, direction, xyz(r.up)), rotZ);
}

// Depth runs backwards: device z is f / 20 divided by the view depth, 1 at the near plane and
// towards 0 far away. With f = 1024 the near plane lies at 51.2 and a point at depth 1024 gets
// 0.05. At depth f one unit covers one pixel, and the minus on y makes view y grow down the
// screen.
Matrix4 CameraControl::projectionOf(float f, float width, float height) {
    return {2 * f / width, 0, 0, 0, 0, -2 * f / height, 0, 0, 0, 0, 0, 1, 0, 0, f / 20, 0};
}

// Gives the unit vectors from each view corner back to the eye, in viewCorners' order, for
// drawLighting. A corner that falls on the eye, or a length that isn't finite, yields zeros
// instead of a bad division.
std::array<std::array<float, 3>, 4> CameraControl::cornerVectors(const CameraRecord& r, const Matrix4& view,
                                                                 float width, float height) {
    const std::array<Vec3, 4> corners = viewCorners(r.eye, view, r.focalLength, width, height);
    std::array<std::array<float, 3>, 4> toEye{};
    for (int i = 0; i < 4; ++i) {
        Vec3 d{r.eye[0] - corners[i][0], r.eye[1] - corners[i][1], r.eye[2] - corners[i][2]};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d)
            c = n > 0 && std::isfinite(n) ? c / n : 0;
        toEye[i] = d;
    }
    return toEye;
}

// The draw parameters tell the calls apart: firstControl stores the camera's object there, so a
// later call that carries the same parameters takes the second path.
void CameraControl::controlVideo(Render::RenderVideoTarget& target) {
    if (target.drawParam.cameraControl == nullptr)
        firstControl(target);
    else
        secondControl(target);
}

void CameraControl::firstControl(Render::RenderVideoTarget& target) {
    target.drawParam.groupControl.reset();
    target.drawParam.cameraControl = target.object;
    // The free view needs an anchor list, so it stays out of renders that carry none, and a scene,
    // whose displayCamera is read below without another check.
    freeView = target.cameraFreeView != 0 && target.anchorList != nullptr && target.scene != nullptr;

    const auto at = [&target](const EffectItemNumber& item) {
        return static_cast<float>(item.getValue(target));
    };
    record = CameraRecord{};
    record.eye = {at(x), at(y), at(z), 1};
    const Vec3 offset{at(targetX), at(targetY), at(targetZ)};
    const int32_t ownLayer = target.object != nullptr ? target.object->layerIndex : target.layer;
    // The target rides with the eye when the target layer item has the default movement and names
    // the camera's own layer. Stored layers count from 1: a value that comes to 4 after dividing
    // by the scale means layer index 3.
    relativeTarget = EffectItemNumber::isDefaultMovement(targetLayer.movement) &&
                     !targetLayer.keyValues.empty() && targetLayer.scale != 0 &&
                     targetLayer.keyValues[0] / targetLayer.scale - 1 == ownLayer;
    if (relativeTarget) {
        record.target = {record.eye[0] + offset[0], record.eye[1] + offset[1], record.eye[2] + offset[2], 1};
    } else {
        const Vec3 on = targetLayer.updateTargetPosition(target, 0, 0, 0);
        record.target = {on[0] + offset[0], on[1] + offset[1], on[2] + offset[2], 1};
    }

    const Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    // An empty frame projects as a one-pixel one rather than dividing by zero.
    const float width = frame != nullptr ? static_cast<float>(std::max(frame->getWidth(), 1u)) : 1.0f;
    const float height = frame != nullptr ? static_cast<float>(std::max(frame->getHeight(), 1u)) : 1.0f;
    const float fov = at(fieldOfView);
    // The distance in pixels at which the frame's height fills the angle: 1080 high at 90 degrees
    // gives 540 / tan 45° = 540. An angle of 0 or less falls back on 1024.
    record.focalLength = fov <= 0 ? 1024.0f : height * 0.5f / std::tan(fov * 0.5f * kDegree);
    record.tilt = at(tilt);
    record.up = {0, 1, 0, 0};

    // Lights register in the frame's list; camera scripts may rewrite the record.
    {
        const OwnChain chain(*this, target);
        // Must run after the record is filled and before the matrices are built, or a script's
        // changes would not reach the view.
        target.preInputPass();
    }

    if (freeView) {
        const Edit::DisplayCamera& display = target.scene->displayCamera;
        freeViewRecord = CameraRecord{};
        freeViewRecord.eye = {display.position[0], display.position[1], display.position[2], 1};
        freeViewRecord.target = {display.target[0], display.target[1], display.target[2], 1};
        freeViewRecord.focalLength = record.focalLength;
    }
    // Equal eye and target give no direction to look in, so the target moves one unit along z:
    // with both at the origin it becomes (0, 0, 1).
    for (CameraRecord* r : {&record, &freeViewRecord}) {
        if (r->target[0] == r->eye[0] && r->target[1] == r->eye[1] && r->target[2] == r->eye[2])
            r->target[2] += 1;
    }
    // Kept apart from view because drawGuides needs the real camera's pyramid while the free view
    // films.
    ownView = viewOf(record);
    const CameraRecord& used = recordInUse();
    view = freeView ? viewOf(used) : ownView;
    viewProjection = multiply(view, projectionOf(used.focalLength, width, height));
    if (!ObjectDrawing::allFinite(viewProjection)) {
        // A record a script filled with no numbers: the default camera films instead.
        CameraRecord& broken = freeView ? freeViewRecord : record;
        broken = CameraRecord{};
        if (!freeView)
            ownView = viewOf(record);
        view = viewOf(broken);
        viewProjection = multiply(view, projectionOf(broken.focalLength, width, height));
    }
    direction = {used.target[0] - used.eye[0], used.target[1] - used.eye[1], used.target[2] - used.eye[2], 0};
    // A w of 0 means no axes; secondControl sets it to 1 when the camera is the focus object.
    axisTarget = {0, 0, 0, 0};
}

void CameraControl::secondControl(Render::RenderVideoTarget& target) {
    target.drawParam.groupControl.reset();
    // The flush hands over the context of the walk's position: the chain starts at the camera's layer.
    if (target.object != nullptr)
        target.layer = target.object->layerIndex;
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    if (frame == nullptr)
        return;
    const CameraRecord& used = recordInUse();
    const auto width = static_cast<float>(std::max(frame->getWidth(), 1u));
    const auto height = static_cast<float>(std::max(frame->getHeight(), 1u));

    if (!frame->lights().empty())
        drawLighting(target, *frame, cornerVectors(used, view, width, height));
    if (target.anchorList != nullptr) {
        if (isFocusObject(target))
            axisTarget = {used.target[0], used.target[1], used.target[2], 1};
        // The guides only help the preview: a failure to draw them leaves the frame to finish.
        try {
            drawGuides(target, *frame);
        } catch (const std::exception& e) {
            System::Log::warn("Effect::CameraControl::controlVideo", "%s", e.what());
        }
    }
    // Has to follow the guides, which are drawn with the transparent buffers bound for writing,
    // and precede the blur and the filters, which work on the merged picture.
    composeTransparent(*frame);
    const auto blur = static_cast<float>(depthBlur.getValue(target));
    if (blur > 0)
        drawDepthBlur(
            target, blur,
            focusLayer.updateTargetPosition(target, used.target[0], used.target[1], used.target[2]));

    const OwnChain chain(*this, target);
    target.cameraFilterPass();
}

// Gives the target a camera chain for as long as the guard lives. A target with its own storage
// uses that; otherwise the camera lends a list it reuses between frames, and own_ is set as the
// sign that the destructor must empty it.
CameraControl::OwnChain::OwnChain(CameraControl& camera, Render::RenderVideoTarget& target)
    : target_(target) {
    if (target.chainStorage == nullptr) {
        if (camera.chain_ == nullptr)
            camera.chain_ = std::make_shared<Render::ObjectChain>();
        own_ = camera.chain_.get();
    }
    target.buildChain(kCamera, target.chainStorage != nullptr ? target.chainStorage : camera.chain_);
}

CameraControl::OwnChain::~OwnChain() {
    if (own_ == nullptr)
        return;
    // The target lets go first, so it isn't left holding an emptied list. Clearing then drops the
    // shared pointers, which would otherwise keep the chain's objects alive through the camera.
    target_.objectChain.reset();
    own_->clear();
}

void CameraControl::drawGuides(Render::RenderVideoTarget& target, Media::RenderBuffer& frame) {
    // A step of 0 would divide by zero below, and an infinite range would have no first line to
    // start from.
    const bool grid = target.cameraGrid != 0 && target.scene != nullptr && target.scene->gridStep > 0 &&
                      target.scene->gridRange > 0 && std::isfinite(target.scene->gridRange);
    const bool axes = axisTarget[3] != 0;
    if ((!grid && !axes && !freeView) || shaders == nullptr)
        return;
    const float width = static_cast<float>(std::max(frame.getWidth(), 1u));
    const float height = static_cast<float>(std::max(frame.getHeight(), 1u));

    // Kept per render thread: after the first frames of a size no guide allocates.
    thread_local std::vector<Media::XYZ_COL> vertices;
    thread_local std::vector<GuideBatch> batches;
    GuideBuilder build(vertices, batches, viewProjection, width, height);
    if (grid) {
        const float r = target.scene->gridRange, s = target.scene->gridStep;
        // A range of 1000 and a step of 100 give floor(20) + 1 = 21 lines each way, from -1000 to
        // 1000. The cap is applied as a double, since a tiny step could exceed what int32_t holds.
        const auto lines = static_cast<int32_t>(std::min<double>(std::floor(2.0 * r / s) + 1, kMaxGridLines));
        build.begin(kGridColour);
        for (int32_t i = 0; i < lines; ++i) {
            const float t = -r + static_cast<float>(i) * s;
            build.line({t, 0, -r}, {t, 0, r}, 1);
            build.line({-r, 0, t}, {r, 0, t}, 1);
        }
    }
    if (axes) {
        const float tx = axisTarget[0], ty = axisTarget[1], tz = axisTarget[2];
        build.begin(kAxisColours[0]);
        build.line({-kAxisReach, ty, tz}, {kAxisReach, ty, tz}, 1.5f);
        build.begin(kAxisColours[1]);
        build.line({tx, ty, -kAxisReach}, {tx, ty, kAxisReach}, 1.5f);
        build.begin(kAxisColours[2]);
        build.line({tx, -kAxisReach, tz}, {tx, kAxisReach, tz}, 1.5f);
    }
    if (freeView) {
        // The real camera: its eye, target and view pyramid at the focal distance.
        const Vec3 eye = xyz(record.eye);
        const std::array<Vec3, 4> c = viewCorners(record.eye, ownView, record.focalLength, width, height);
        build.begin(kModelLine);
        build.line(eye, xyz(record.target), 1.5f);
        for (int i = 0; i < 4; ++i)
            build.line(c[i], c[(i + 1) % 4], 1);
        for (int i = 0; i < 4; ++i)
            build.line(eye, c[i], 1.5f);
        build.begin(kModelDark);
        for (int i = 0; i < 3; ++i)
            build.triangle(eye, c[i], c[i + 1]);
        // The top face, the one towards the frame's upper edge, is the light one.
        build.begin(kModelLight);
        build.triangle(eye, c[3], c[0]);
    }
    // Every guide may have been cut away; the device state is then left alone.
    if (vertices.empty())
        return;

    Media::Direct3DService& device = *direct3DService();
    Shader::ShaderSet& set = *shaderSet();
    Media::PixelShader& guide = shaders->load();
    // The vertices are already in device space: the colour-depth vertex stage passes them through.
    ObjectDrawing::ObjectConstants constants;
    constants.projection = ObjectDrawing::identity();
    const Media::ConstantRange vertexRange =
        set.vertexColorDepth.streamConstants(0, std::as_bytes(std::span(&constants, 1)));
    device.setConstantBuffer(Media::ShaderStage::Vertex, 0, vertexRange);
    device.setBlendState((*blendStates())[0].createResource());
    device.setRasterizerState((*rasterizerStates())[0].createResource());
    const Media::UnorderedAccessView views[3] = {frame.getDepthBuffer().unorderedAccessView(),
                                                 frame.getTransparentBuffer().unorderedAccessView(),
                                                 frame.getTransparentDepthBuffer().unorderedAccessView()};
    device.setRenderTargetWithUnorderedAccessViews(frame.renderTargetView(), 3, views);
    set.vertexColorDepth.bind();
    guide.bind();
    for (const GuideBatch& batch : batches) {
        if (batch.count == 0)
            continue;
        const Media::ConstantRange range = guide.streamConstants(0, std::as_bytes(std::span(batch.colour)));
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
        device.drawVertices(vertices.data() + batch.first, sizeof(Media::XYZ_COL),
                            static_cast<uint32_t>(batch.count), Media::PrimitiveTopology::TriangleList);
    }
    frame.getTransparentBuffer().noteWrite();
    frame.getTransparentDepthBuffer().noteWrite();
}

Render::DrawParam CameraControl::getOutputView(Render::RenderVideoTarget& target) {
    return getControlOutputView(target);
}

Media::Matrix4 CameraControl::getControlWorldMatrix() const {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Follows the view in use, so the free view's target is returned while that view is on.
std::array<float, 3> CameraControl::getControlTarget() const {
    const CameraRecord& used = recordInUse();
    return {used.target[0], used.target[1], used.target[2]};
}

} // namespace Effect
