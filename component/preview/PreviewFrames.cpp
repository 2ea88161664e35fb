/*
 * Turns grid positions into guide anchors and one frame's sound into meter levels. The scene
 * overload of appendGridLines only fills a GridLineSpec and passes it to the other overload, which
 * lets forEachGridLine work out the coordinates and appends one two-point anchor per line.
 * measureFrameLevels stands apart and keeps no state between frames.
 */
#include "component/preview/PreviewFrames.h"

#include "edit/model/Scene.h"
#include "effect/anchor/AnchorList.h"
#include "media/audio/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace Component {

void appendGridLines(Anchor::AnchorList& list, const GridLineSpec& spec) {
    static const std::shared_ptr<Edit::Object> noObject;
    static const std::shared_ptr<Effect::EffectBase> noEffect;
    forEachGridLine(spec, [&list](float x0, float y0, float x1, float y1) {
        Anchor::AnchorItem& item =
            list.addItem(Anchor::AnchorItem::Guide, Anchor::AnchorItem::SnapTargets, noObject, noEffect, 0);
        // The list reuses its items' storage, so an item may still hold the points of an earlier
        // use.
        item.points.clear();
        item.points.push_back({x0, y0});
        item.points.push_back({x1, y1});
    });
}

void appendGridLines(Anchor::AnchorList& list, const Edit::Scene& scene) {
    GridLineSpec spec;
    spec.frameWidth = scene.videoWidth;
    spec.frameHeight = scene.videoHeight;
    spec.gridWidth = scene.gridWidth;
    spec.gridHeight = scene.gridHeight;
    // The spans view the scene's own guide lists, which must stay unchanged until the call
    // returns.
    spec.guidesX = scene.gridX;
    spec.guidesY = scene.gridY;
    appendGridLines(list, spec);
}

Render::MoviePlayer::LevelMeterValue measureFrameLevels(int32_t frame, const Media::AudioBuffer& buffer) {
    using Player = Render::MoviePlayer;
    Player::LevelMeterValue value;
    value.frame = frame;
    const std::size_t count = buffer.getLength();
    const auto channel = [count, &buffer](int32_t index, std::array<float, 4>& out) {
        const float* samples = buffer.getBuffer(index);
        const Player::BlockLevel level =
            samples != nullptr && count > 0 ? Player::measureBlock(samples, count) : Player::BlockLevel{};
        // A silent or missing channel skips the division. Four samples of 0.5 sum to 1.0 in
        // squares, so the RMS is sqrt(1.0 / 4) = 0.5.
        const double rms =
            level.sumSquares > 0.0
                ? std::sqrt(level.sumSquares / static_cast<double>(std::max<std::size_t>(1, count)))
                : 0.0;
        const float peakDb = Player::toDecibel(level.peak);
        const float rmsDb = Player::toDecibel(rms);
        out = {peakDb, rmsDb, peakDb, rmsDb};
    };
    channel(0, value.left);
    channel(1, value.right);
    return value;
}

} // namespace Component
