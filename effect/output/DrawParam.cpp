/*
 * Turns an object's placement and the controls over it into row-vector matrices: object to world,
 * world to clip space, world to a light's shadow map. Nothing is cached; each call computes from
 * the current fields and from what the control objects hold, so the controls must be up to date
 * first. World and view-projection are built separately and multiplied. A camera replaces the
 * group's view-projection and the layer matrix, while the group's world transform still applies. A
 * camera object without a transform throws; a group without one is passed over.
 */
#include "effect/output/DrawParam.h"

#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/ObjectDrawing.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/LayerMatrix.h"

#include <cmath>
#include <stdexcept>

namespace Render {

namespace {

using Media::Matrix4;

constexpr float kDegree = 0.017453292f;

constexpr Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using Effect::ObjectDrawing::multiply;

Matrix4 translation(float x, float y, float z) {
    Matrix4 m = kIdentity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// S x Rz x Ry x Rx, written out: the rows are the scaled rotated axes.
Matrix4 rotation(const DrawParam& p) {
    const float az = p.rz * kDegree, ay = p.ry * kDegree, ax = p.rx * kDegree;
    const float cz = std::cos(az), sz = std::sin(az);
    const float cy = std::cos(ay), sy = std::sin(ay);
    const float cx = std::cos(ax), sx = std::sin(ax);
    // With y down, a positive rz turns clockwise on screen: at 90 degrees the x axis (1, 0, 0)
    // becomes (0, 1, 0), pointing down.
    const Matrix4 rz = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix4 ry = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    const Matrix4 rx = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
    Matrix4 m = multiply(multiply(rz, ry), rx);
    const float scale[3] = {p.sx, p.sy, p.sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r * 4 + c] *= scale[r];
    return m;
}

using Vector3 = std::array<float, 3>;

// Dereferences the pointer, so callers test it for empty first. The result belongs to one of the
// object's effects and must not outlive it.
const Effect::ControlTransform& controlOf(const std::shared_ptr<Edit::Object>& object) {
    const Effect::ControlTransform* control = Effect::ControlTransform::find(*object);
    if (control == nullptr)
        throw std::logic_error("control object without a transform");
    return *control;
}

// A group control whose matrices are not there (its effect has no transform) leaves its objects as
// they would be without it.
const Effect::ControlTransform* groupOf(const std::shared_ptr<Edit::Object>& object) {
    return object ? Effect::ControlTransform::find(*object) : nullptr;
}

} // namespace

// The centre c always lands on the position o. With cx = 10, sx = 2, ox = 100 and no rotation,
// m[12] is -20 + 100 = 80, and x = 10 maps to 20 + 80 = 100.
Matrix4 DrawParam::getObjectMatrix() const {
    Matrix4 m = rotation(*this);
    // T(-c) first: the rotated and scaled centre moves to the origin, then the position is added.
    for (int c = 0; c < 3; ++c)
        m[12 + c] = -(cx * m[c] + cy * m[4 + c] + cz * m[8 + c]) + (c == 0 ? ox : c == 1 ? oy : oz);
    return m;
}

Matrix4 DrawParam::getRotationMatrix() const {
    return rotation(*this);
}

Matrix4 DrawParam::getScreenMatrix(uint32_t width, uint32_t height) const {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Clip w becomes z + 1024 and clip z the constant 51.2, so stored depth is 51.2 / (z + 1024):
    // 0.05 at z = 0 and larger nearer the eye. At z = 0 the factor 2048 / w over 1024 leaves 2 / w
    // per pixel, and the last translation, scaled by clip w, puts the position back after the
    // divide.
    const Matrix4 projection = {2048.0f / w, 0, 0, 0, 0, -2048.0f / h, 0, 0, 0, 0, 0, 1, 0, 0, 51.2f, 0};
    return multiply(multiply(translation(-ox, -oy, 1024), projection),
                    translation(2 * ox / w, -2 * oy / h, 0));
}

Matrix4 DrawParam::getWorldMatrix() const {
    if (const Effect::ControlTransform* group = groupOf(groupControl))
        return multiply(getObjectMatrix(), group->getControlWorldMatrix());
    return getObjectMatrix();
}

Matrix4 DrawParam::getViewProjectionMatrix() const {
    if (cameraControl)
        return controlOf(cameraControl).getControlViewProjectionMatrix();
    Matrix4 m;
    if (const Effect::ControlTransform* group = groupOf(groupControl))
        m = group->getControlViewProjectionMatrix();
    else if (frameBuffer != nullptr)
        m = getScreenMatrix(frameBuffer->getWidth(), frameBuffer->getHeight());
    else
        throw std::logic_error("draw parameters without a frame buffer");
    // As the right factor, the layer matrix acts on clip coordinates, after the projection.
    return layerMatrix ? multiply(m, layerMatrix->matrix) : m;
}

Matrix4 DrawParam::getWorldViewProjectionMatrix() const {
    return multiply(getWorldMatrix(), getViewProjectionMatrix());
}

Matrix4 DrawParam::getViewMatrix() const {
    if (cameraControl) {
        const Matrix4 viewProjection = controlOf(cameraControl).getControlViewProjectionMatrix();
        const Effect::ControlTransform* group = groupOf(groupControl);
        return group ? multiply(group->getControlWorldMatrix(), viewProjection) : viewProjection;
    }
    if (const Effect::ControlTransform* group = groupOf(groupControl))
        return multiply(group->getControlWorldMatrix(), getViewProjectionMatrix());
    // Taking out the object's own depth makes a handle at z = oz project as if at z = 0, where the
    // screen matrix is pixel-exact.
    return multiply(translation(0, 0, -oz), getViewProjectionMatrix());
}

Matrix4 DrawParam::getShadowMatrix(const Media::LightRecord& light) const {
    if (!cameraControl)
        throw std::logic_error("shadow matrix without a camera");
    // The light entry: direction at 0-2, its shadow range (size, depth) at 7-8.
    const std::array<float, 3> target = controlOf(cameraControl).getControlTarget();
    const Vector3 eye = {target[0] + light.values[0], target[1] + light.values[1],
                         target[2] + light.values[2]};
    const Vector3 direction = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float size = light.values[7], depth = light.values[8];
    // A range of 0 covers nothing: its axis collapses instead of dividing by zero.
    const float across = size != 0 ? 2 / size : 0;
    const float along = depth != 0 ? 1 / depth : 0;
    // View depth d maps to d / depth + 0.5, so a depth of 1000 covers -500 to 500 around the eye
    // point; a depth of 0 puts everything at 0.5.
    const Matrix4 orthographic = {across, 0, 0, 0, 0, -across, 0, 0, 0, 0, along, 0, 0, 0, 0.5f, 1};
    return multiply(Effect::ObjectDrawing::lookTo(eye, direction, {0, 1, 0}), orthographic);
}

// Checks the object's own numbers, not the control or layer matrices; a scale of 0 passes.
bool DrawParam::isFinite() const {
    const float values[] = {ox, oy, oz, rx, ry, rz, sx, sy, sz, cx, cy, cz, alpha, shine};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace Render

namespace Effect {

const ControlTransform* ControlTransform::find(const Edit::Object& object) {
    for (const auto& effect : object.effects)
        if (auto* control = dynamic_cast<const ControlTransform*>(effect.get()))
            return control;
    return nullptr;
}

} // namespace Effect
