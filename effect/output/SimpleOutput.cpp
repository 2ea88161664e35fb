/*
 * Computes the draw parameters of a flat, whole-pixel placement and draws the image by one of two
 * routes. getOutputView works on a copy, while outputVideo modifies the context's own parameters
 * before it hands them to the inherited drawing calls.
 */
#include "effect/output/SimpleOutput.h"

#include "effect/output/BlendModeList.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/LayerMatrix.h"

#include <cmath>

namespace Effect {

namespace {

// The finite check matters because floor leaves infinity unchanged, so it would otherwise pass as
// whole.
bool isWhole(float value) {
    return std::isfinite(value) && std::floor(value) == value;
}

// Halves away from zero; not a number adds nothing.
float wholePixels(double value) {
    const double rounded = std::round(value);
    return std::isfinite(rounded) ? static_cast<float>(rounded) : 0.0f;
}

} // namespace

SimpleOutput::SimpleOutput()
    : BuiltinEffect(kOutput, kVideo, kVideo, "", false),
      blend(itemList, "合成モード", 0, getBlendModeList()) {}

Render::DrawParam SimpleOutput::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view = target.drawParam;
    if (target.absolutePositionMark == 0) {
        view.ox += wholePixels(x.getValue(target));
        view.oy += wholePixels(y.getValue(target));
    }
    // The item is a percentage: 150 gives 1.5, multiplied into whatever scale the context already
    // carries.
    const float scale = static_cast<float>(zoom.getValue(target) * 0.01);
    if (scale != 1) {
        view.sx *= scale;
        view.sy *= scale;
        view.sz *= scale;
    }
    // Transparency 25 keeps 0.75 of the existing alpha, so 0.5 becomes 0.375.
    view.alpha *= 1 - static_cast<float>(transparency.getValue(target) * 0.01);
    // Mode 0 leaves the blend already set in the draw parameters.
    if (blend.value != 0)
        view.setBlend(blend.value);
    return view;
}

void SimpleOutput::outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                               const std::shared_ptr<Media::ResourceBuffer>& image) {
    Render::DrawParam& param = target.drawParam;
    // Tested before X and Y are added, which is enough because wholePixels keeps a whole position
    // whole. An ox of 12.5 or any non-zero rotation takes the drawObject route.
    const bool aligned = static_cast<float>(zoom.getValue(target) * 0.01) == 1 && param.sx == 1 &&
                         param.sy == 1 && param.sz == 1 && param.rx == 0 && param.ry == 0 && param.rz == 0 &&
                         isWhole(param.ox) && isWhole(param.oy) && isWhole(param.oz) && isWhole(param.cx) &&
                         isWhole(param.cy) && isWhole(param.cz);
    if (aligned) {
        if (target.absolutePositionMark == 0) {
            param.ox += wholePixels(x.getValue(target));
            param.oy += wholePixels(y.getValue(target));
        }
        if (param.layerMatrix) {
            param.ox += static_cast<float>(param.layerMatrix->offsetX);
            param.oy += static_cast<float>(param.layerMatrix->offsetY);
        }
        drawScreenSpaceImage(target, frame, image.get());
        return;
    }
    // Flat in the frame: neither the camera nor an enclosing group moves it.
    param.cameraControl.reset();
    param.groupControl.reset();
    // On this route the X, Y and zoom items have not been applied to param here.
    drawObject(target, frame, image.get());
}

} // namespace Effect
