#pragma once

// An object's draw parameters: its placement, opacity, gloss, blend mode and draw options, the frame
// buffer it is drawn into, and the camera control, group control and layer matrix that apply to it.
// Output effects add their items to a copy; the drawing code, the anchors, scripts and the depth sort
// turn them into matrices with the operations below.
//
// Coordinates are pixels of the frame, origin at its centre, x right, y down, z away from the viewer.
// Matrices are rows applied to row vectors (p' = p x M), so in A x B the left factor applies first.
//
// Threads: a value of the render thread that holds it. Copies share the camera, group and layer
// matrix, so a copy kept for later drawing keeps them alive after the context it came from is gone.

#include "media/gpu/Matrix4.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Edit {
class Object;
} // namespace Edit

namespace Media {
class RenderBuffer;
class SamplerState;
struct LayerMatrix;
struct LightRecord;
} // namespace Media

namespace Render {

struct DrawParam {
    static constexpr int32_t kMaxBlend = 23;

    float ox = 0, oy = 0, oz = 0; // position
    float rx = 0, ry = 0, rz = 0; // rotation, degrees
    float sx = 1, sy = 1, sz = 1; // scale, 1 = 100 %
    float cx = 0, cy = 0, cz = 0; // rotation and scaling centre, relative to the image centre
    float alpha = 1;              // nothing is drawn at 0 or below
    float shine = 0.7f;           // gloss of lit drawing
    // 0 normal, 1 to 12 the colour blends, 20 to 23 the alpha modes of buffer drawing; set it through
    // setBlend, which clamps.
    int32_t blend = 0;
    // An entry of the shared sampler list (not owned), or null for the default of the drawing path.
    const Media::SamplerState* sampler = nullptr;
    uint8_t culling = 0; // front faces only
    int32_t billboard = 0;
    // The frame the object is drawn into (not owned); its size sets the screen projection.
    Media::RenderBuffer* frameBuffer = nullptr;
    // The objects of the "カメラ制御" and "グループ制御" effects that apply, or empty.
    std::shared_ptr<Edit::Object> cameraControl;
    std::shared_ptr<Edit::Object> groupControl;
    // Applied after the view-projection when no camera applies, or empty.
    std::shared_ptr<const Media::LayerMatrix> layerMatrix;

    void setBlend(int32_t value) { blend = value < 0 ? 0 : value > kMaxBlend ? kMaxBlend : value; }
    // Position, rotation and centre 0, scale 1: for an image already drawn in frame space.
    void resetPlacement() {
        ox = oy = oz = 0;
        rx = ry = rz = 0;
        sx = sy = sz = 1;
        cx = cy = cz = 0;
    }

    // T(-c) x S(s) x Rz x Ry x Rx x T(o).
    Media::Matrix4 getObjectMatrix() const;
    // S(s) x Rz x Ry x Rx.
    Media::Matrix4 getRotationMatrix() const;
    // The projection into a buffer of that size without a camera: the eye 1024 pixels in front of the
    // object's position; a point at z = 0 lands pixel-exact on the buffer.
    Media::Matrix4 getScreenMatrix(uint32_t width, uint32_t height) const;
    // The object matrix, times the group control's world matrix when one applies.
    Media::Matrix4 getWorldMatrix() const;
    // The camera's view-projection; else the group's, or the screen matrix of the frame buffer, times
    // the layer matrix when there is one.
    Media::Matrix4 getViewProjectionMatrix() const;
    Media::Matrix4 getWorldViewProjectionMatrix() const;
    // The matrix the anchors project handle positions with.
    Media::Matrix4 getViewMatrix() const;
    // The orthographic view of a shadow-casting light around the camera's target. Throws
    // std::logic_error without a camera control.
    Media::Matrix4 getShadowMatrix(const Media::LightRecord& light) const;
    // All parameters are finite: the drawing code skips an object whose placement is not.
    bool isFinite() const;
};

} // namespace Render

namespace Effect {

// What the group and camera control effects keep for the objects they apply to; the matrix operations
// find it on the control object's first effect that implements it. The values are those of the frame
// being rendered: the control writes them in its control slot, before the objects under it draw.
class ControlTransform {
public:
    virtual ~ControlTransform() = default;
    // The group's transform of the objects under it (identity for a camera).
    virtual Media::Matrix4 getControlWorldMatrix() const = 0;
    virtual Media::Matrix4 getControlViewProjectionMatrix() const = 0;
    // The camera's target point (tx, ty, tz).
    virtual std::array<float, 3> getControlTarget() const = 0;

    // The first effect of `object` that implements this, or null.
    static const ControlTransform* find(const Edit::Object& object);
};

} // namespace Effect
