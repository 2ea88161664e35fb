/*
 * Answers and carries out the display commands by looking up the live preview windows, timeline
 * and movie player through their Get functions on each call, keeping no state of its own. Queries
 * fall back to a fixed answer when the target is missing, while commands then do nothing. Zoom and
 * timeline settings are read and written in the windows themselves; playback and the level meter
 * go through the player.
 */
#include "dialog/menu/ProgramDisplayAccess.h"

#include "component/preview/PreviewControl.h"
#include "component/preview/PreviewEditComponent.h"
#include "component/preview/ScenePreviewComponent.h"
#include "component/timeline/EditComponent.h"
#include "core/app/RenderTaskType.h"
#include "render/MoviePlayer.h"
#include "render/RenderService.h"

namespace Menu {
namespace {

using Component::EditComponent;
using Component::PreviewEditComponent;
using Component::ScenePreviewComponent;

// The player is part of the render service, so the pointer is good only as long as the service;
// callers fetch it anew and test it for null.
Render::MoviePlayer* player() {
    Render::RenderService* render = Render::RenderService::Get();
    return render != nullptr ? &render->player() : nullptr;
}

int32_t playType(DisplayAccess::Preview preview) {
    return preview == DisplayAccess::Preview::Scene ? Render::ScenePreviewPlayback : Render::Playback;
}

// Hands out a reference into the timeline's settings, so the getter and the setter share one
// mapping from option to field.
int32_t& option(EditComponent& timeline, DisplayAccess::TimelineOption which) {
    return which == DisplayAccess::TimelineOption::TempoGrid ? timeline.settings.tempoGrid
                                                             : timeline.settings.displayWaveform;
}

} // namespace

int32_t ProgramDisplayAccess::previewZoom() {
    const PreviewEditComponent* main = PreviewEditComponent::Get();
    return main != nullptr ? main->displayZoom : 0;
}

// The fit zoom can only come from the preview control, so 100 is the answer until both the window
// and its control exist.
int32_t ProgramDisplayAccess::previewFitZoom() {
    PreviewEditComponent* main = PreviewEditComponent::Get();
    return main != nullptr && main->preview ? main->previewControl().getFitZoom() : 100;
}

void ProgramDisplayAccess::setPreviewZoom(int32_t zoom) {
    PreviewEditComponent* main = PreviewEditComponent::Get();
    if (main == nullptr)
        return;
    // With a control the zoom goes through it; without one the value is left in displayZoom, the
    // field previewZoom reads.
    if (main->preview)
        main->previewControl().setZoom(zoom);
    else
        main->displayZoom = zoom;
}

bool ProgramDisplayAccess::previewShown(Preview preview) {
    if (preview == Preview::Scene) {
        const ScenePreviewComponent* scene = ScenePreviewComponent::Get();
        return scene != nullptr && !scene->isHidden();
    }
    const PreviewEditComponent* main = PreviewEditComponent::Get();
    return main != nullptr && !main->isHidden();
}

// The scene preview also has priority when there is no main preview; otherwise only the exact
// value 1 grants it.
bool ProgramDisplayAccess::scenePlaybackPriority() {
    const PreviewEditComponent* main = PreviewEditComponent::Get();
    return main == nullptr || main->shortcutScenePlaybackPriority == 1;
}

bool ProgramDisplayAccess::playing(Preview preview) {
    const Render::MoviePlayer* p = player();
    return p != nullptr && p->isPlaying(playType(preview));
}

void ProgramDisplayAccess::play(Preview preview, bool fill) {
    if (Render::MoviePlayer* p = player())
        p->play(playType(preview), fill);
}

void ProgramDisplayAccess::stop(bool backToStart) {
    if (Render::MoviePlayer* p = player())
        p->stop(backToStart);
}

// Without a player the meter counts as visible. Only the first of the player's two flags is read,
// which suffices as long as both are written together, as setLevelMeterVisible does.
bool ProgramDisplayAccess::levelMeterVisible() {
    const Render::MoviePlayer* p = player();
    return p == nullptr || p->getVisibleLevelMeter() == 1;
}

void ProgramDisplayAccess::setLevelMeterVisible(bool visible) {
    Render::MoviePlayer* p = player();
    if (p == nullptr)
        return;
    // Both flags are set before either window is laid out, so that the layout already works with
    // the new state.
    p->setVisibleLevelMeter(visible ? 1 : 0);
    p->setVisibleLevelMeterScene(visible ? 1 : 0);
    // Laid out again (the meter's width comes or goes), then painted.
    if (PreviewEditComponent* main = PreviewEditComponent::Get()) {
        main->procMove();
        main->procPaint();
    }
    if (ScenePreviewComponent* scene = ScenePreviewComponent::Get()) {
        scene->procMove();
        scene->procPaint();
    }
}

bool ProgramDisplayAccess::timelineOption(TimelineOption which) {
    EditComponent* timeline = EditComponent::Get();
    return timeline != nullptr && option(*timeline, which) != 0;
}

void ProgramDisplayAccess::setTimelineOption(TimelineOption which, bool on) {
    EditComponent* timeline = EditComponent::Get();
    if (timeline == nullptr)
        return;
    // Stored as exactly 1 or 0, though timelineOption takes any nonzero value as on.
    option(*timeline, which) = on ? 1 : 0;
    timeline->refreshAll();
}

// Only the sign matters, not the size: a step of 3 zooms in once, just as 1 does, and -2 zooms out
// once.
void ProgramDisplayAccess::stepTimelineZoom(int32_t step) {
    if (EditComponent* timeline = EditComponent::Get())
        step > 0 ? timeline->zoomIn() : timeline->zoomOut();
}

void ProgramDisplayAccess::changeLayerHeight(int32_t step) {
    if (EditComponent* timeline = EditComponent::Get())
        timeline->changeLayerHeight(step);
}

} // namespace Menu
