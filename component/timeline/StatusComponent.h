#pragma once

// The main window's footer texts and title. The two footer formats ("FooterLeft" and "FooterRight" of
// the style settings' [Format]) hold {variables} that are expanded from the current scene and the
// project; the title is the project file's name, or the product's name while the project has none.
//
// The scene variables are recomputed on a scene change, the time variables when the cursor frame or
// the scene's length changed; a cursor event that changes neither does nothing, and the texts are
// written into kept buffers, so a repeated update allocates nothing.
//
// Threads: main thread only. Ownership: one instance made by start-up after the timeline window; it
// writes into the window service's footer and main window, which outlive it.

#include "core/app/EventService.h"
#include "edit/EditService.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Component {

class StatusComponent : public Edit::EditInstance, public Event::EventInstance {
public:
    static constexpr const char* kPlace = "Component::StatusComponent::expandStatusVariable";

    // Reads both formats and listens to the scene, cursor and object events.
    StatusComponent();

    // The value of a variable; any other name logs a warning and gives an empty text.
    std::string expandStatusVariable(std::string_view name) const;
    // The same, appended to `out`.
    void appendStatusVariable(std::string_view name, std::string& out) const;

    void updateSceneText();
    void updateTimeText();
    // Expands both formats into leftText and rightText.
    void expandFooter();
    // expandFooter, then hands both texts to the main window's footer.
    void updateFooter();
    void updateWindowTitle();

    // The cursor or object event: the time texts and the footer when the cursor frame or the
    // scene's last frame moved since the last time.
    void checkTimeChange(std::int32_t cursorFrame);

    // The project file's name without folder and extension; the title for a path.
    static std::string projectNameOf(std::string_view path);
    static std::string titleOf(std::string_view path);

    std::string formatLeft;
    std::string formatRight;
    std::string leftText;
    std::string rightText;
    std::string title;

    std::string projectName;
    std::string sceneName;
    std::string resolution;
    std::string frameRate;
    std::string samplingRate;
    std::string currentTime;
    std::string totalTime;
    std::string currentFrame;
    std::string totalFrame;

    std::int32_t seenCursorFrame = -1;
    std::int32_t seenLastFrame = -1;
};

} // namespace Component
