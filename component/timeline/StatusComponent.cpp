/*
 * Keeps the footer texts and the window title in step with the current scene. Events drive it: a
 * scene change refreshes everything, while cursor and object events pass through checkTimeChange,
 * which filters out those that alter no time value. The update methods first store each variable
 * as text in a member; updateFooter then expands the two formats from these members and hands them
 * to the footer. The variables must therefore be refreshed before updateFooter, or it shows the
 * old values.
 */
#include "component/timeline/StatusComponent.h"

#include "core/app/Application.h"
#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "edit/model/Scene.h"
#include "window/WindowFooter.h"
#include "window/WindowHandle.h"
#include "window/WindowService.h"

#include <cstdio>

namespace Component {

namespace {

// The part of a path after its last separator, either "/" or "\".
std::string_view fileNameOf(std::string_view path) {
    // A path that ends in a separator gives an empty name, which titleOf replaces with the
    // product's name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The frame rate is videoRate / videoScale, so the time is frames * scale / rate: 300 frames at
// 30000/1001 are 10.01 seconds. The product is taken in double and cannot overflow an integer; a
// rate or scale of zero or less gives 0.
double secondsOf(const Edit::Scene& scene, std::int64_t frames) {
    if (scene.videoRate <= 0 || scene.videoScale <= 0)
        return 0.0;
    return static_cast<double>(frames) * scene.videoScale / scene.videoRate;
}

// Assigns a formatted number without a temporary string.
void assignInt(std::string& out, std::int64_t value) {
    // The longest 64-bit value has 20 characters with its sign, so 24 bytes hold it and the
    // terminator.
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    out.assign(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

} // namespace

// The formats are read once, here, and stay empty without the setting service. No variable is
// computed yet; the first events fill them.
StatusComponent::StatusComponent() {
    if (const Setting::SettingService* settings = Setting::SettingService::Get()) {
        formatLeft = settings->format.findValue("FooterLeft").text;
        formatRight = settings->format.findValue("FooterRight").text;
    }
    if (Event::EventService* events = eventService()) {
        addListener(events->changeScene, [this](int) {
            updateSceneText();
            updateTimeText();
            updateFooter();
            updateWindowTitle();
        });
        addListener(events->cursorFrame, [this](int frame) { checkTimeChange(frame); });
        // An object edit can move the scene's last frame while the cursor stays, so the current
        // cursor frame is passed and the length decides.
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) {
            if (Edit::EditService* edit = editService())
                checkTimeChange(edit->getCurrentScene()->cursorFrame);
        });
    }
}

std::string StatusComponent::projectNameOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    // Just the last extension is cut: "demo.v2.ext" gives "demo.v2". A name without a dot is kept
    // whole.
    const std::size_t dot = name.find_last_of('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string StatusComponent::titleOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    return name.empty() ? std::string(System::Application::kName) : std::string(name);
}

void StatusComponent::appendStatusVariable(std::string_view name, std::string& out) const {
    const std::string* value = name == "ProjectName"    ? &projectName
                               : name == "SceneName"    ? &sceneName
                               : name == "Resolution"   ? &resolution
                               : name == "FrameRate"    ? &frameRate
                               : name == "SamplingRate" ? &samplingRate
                               : name == "CurrentTime"  ? &currentTime
                               : name == "TotalTime"    ? &totalTime
                               : name == "CurrentFrame" ? &currentFrame
                               : name == "TotalFrame"   ? &totalFrame
                                                        : nullptr;
    if (value != nullptr) {
        out += *value;
        return;
    }
    // A string_view need not end in a zero, which %s requires, so the name is copied first. `out`
    // is left as it was.
    const std::string shown(name);
    System::Log::warn(kPlace, "invalid footer text variable. {%s}", shown.c_str());
}

std::string StatusComponent::expandStatusVariable(std::string_view name) const {
    std::string value;
    appendStatusVariable(name, value);
    return value;
}

void StatusComponent::updateSceneText() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    const Edit::Scene& scene = *edit->getCurrentScene();
    projectName = projectNameOf(edit->getProject().filePath.str());
    sceneName = scene.name;
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d", scene.videoWidth, scene.videoHeight);
    resolution = text;
    // Without the setting service the rate is the plain quotient; a scale of zero then leaves it
    // at 0 and avoids the division.
    double rate = 0.0;
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        rate = settings->getFrameRate(scene.videoRate, scene.videoScale);
    else if (scene.videoScale != 0)
        rate = static_cast<double>(scene.videoRate) / scene.videoScale;
    frameRate = System::String::formatNumber(rate) + "fps";
    // Dividing by 1000.0 keeps the fraction: 44100 becomes 44.1, where an integer division would
    // give 44.
    samplingRate = System::String::formatNumber(scene.audioRate / 1000.0) + "khz";
}

void StatusComponent::updateTimeText() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    const Edit::Scene& scene = *edit->getCurrentScene();
    // Records what the texts are about to show, so that checkTimeChange can compare later events
    // with it.
    seenCursorFrame = scene.cursorFrame;
    seenLastFrame = scene.lastFrame;
    // Short enough for the strings' own storage: assigning them allocates nothing.
    currentTime = System::String::formatTimeFraction(secondsOf(scene, scene.cursorFrame));
    // Frames count from 0, so the length is lastFrame + 1: a last frame of 299 at 30 frames a
    // second is 10 seconds. The cursor's time takes no such step, so frame 0 shows as time 0 but
    // as number 1. Widening before the addition keeps the largest 32-bit frame from overflowing.
    totalTime = System::String::formatTimeFraction(secondsOf(scene, std::int64_t{scene.lastFrame} + 1));
    assignInt(currentFrame, std::int64_t{scene.cursorFrame} + 1);
    assignInt(totalFrame, std::int64_t{scene.lastFrame} + 1);
}

void StatusComponent::expandFooter() {
    const auto write = [this](std::string_view name, std::string& out) { appendStatusVariable(name, out); };
    System::String::replaceVariables(formatLeft, leftText, write);
    System::String::replaceVariables(formatRight, rightText, write);
}

void StatusComponent::updateFooter() {
    expandFooter();
    // Both texts are expanded even when there is no window service to show them.
    if (Window::WindowService* windows = Window::WindowService::Get())
        windows->getFooter().setStatusText(leftText.c_str(), rightText.c_str());
}

void StatusComponent::updateWindowTitle() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    std::string next = titleOf(edit->getProject().filePath.str());
    // Scene changes arrive far more often than the file name changes, so an equal title does not
    // reach the native window.
    if (next == title)
        return;
    title = std::move(next);
    if (Window::WindowService* windows = Window::WindowService::Get())
        if (Window::WindowHandle* main = windows->getWindowHandle())
            main->native().setTitle(title);
}

void StatusComponent::checkTimeChange(std::int32_t cursorFrame) {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    const std::int32_t lastFrame = edit->getCurrentScene()->lastFrame;
    // Both values start at -1, so a first event for frame 0 gets through.
    if (cursorFrame == seenCursorFrame && lastFrame == seenLastFrame)
        return;
    updateTimeText();
    // updateTimeText has stored the scene's own cursor frame; the event's frame replaces it, so a
    // repeat of the same event is recognised even if the two differ.
    seenCursorFrame = cursorFrame;
    updateFooter();
}

} // namespace Component
