/*
 * Holds the edit settings as plain public fields and ties each to a key of one parameter set, so
 * callers read and write fields without touching the file. Construction runs in declaration order:
 * the fields are zeroed, the set is made, the entries join it, and only then does the binding
 * load, so the loaded values are not overwritten by the initialisers. Changes stay in memory until
 * destruction, when the binding, declared last, goes first and saves. A new setting needs both a
 * field and an entry, each placed above the binding.
 */
#pragma once

// The edit service's "Edit" settings: a parameter set of its own on the section the settings service
// also keeps its keys in, each set loading and saving only its own keys. Loaded from the state file
// when made, written back when destroyed. Booleans are 0 or 1.
//
// Threads: main thread.

#include "core/app/Config.h"
#include "core/file/IniFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Edit {

class EditSettings {
public:
    // The settings service's state file; none: a file of its own, never saved.
    EditSettings();
    explicit EditSettings(std::shared_ptr<System::IniFile> stateFile);
    // The entries are given the addresses of this object's fields, so a copied entry would point
    // into the source object, and two bindings would save the same keys.
    EditSettings(const EditSettings&) = delete;
    EditSettings& operator=(const EditSettings&) = delete;

    // A list maximum as start-up applies it.
    static std::int32_t clampFileMax(std::int32_t count) { return count < 0 ? 0 : count > 100 ? 100 : count; }

    // Non-zero makes applicationEnd save the project as the resume copy, unless the exception flag
    // is set. Start-up loads that copy only when no recovered project, restart option or project
    // argument comes first.
    std::int32_t editResume = 0;
    std::int32_t autoBackup = 0;
    std::int32_t autoBackupInterval = 0; // minutes
    // Kept as read, even out of range: applicationBegin passes both list maxima through
    // clampFileMax, so 250 counts as 100 and -3 as 0 while the field keeps its number.
    std::int32_t autoBackupFileMax = 0;
    std::int32_t historyFileMax = 0;
    std::int32_t cursorFrameMoveSnap = 0;
    std::int32_t layerObjectMoveSnap = 0;
    std::int32_t anchorObjectMoveSnap = 0;
    std::int32_t singleClickFocusLayerObject = 0;
    std::int32_t singleClickFocusAnchorObject = 0;
    std::int32_t clickLayerObjectSelectGroup = 0;
    std::int32_t clickAnchorObjectSelectGroup = 0;
    std::int32_t displayObjectMovePoint = 0;
    std::int32_t displayObjectCenterAnchor = 0;
    std::int32_t mouseHoverHideOtherAnchor = 0;
    std::int32_t moveStartEndWithRelatedObject = 0;
    std::int32_t addSectionSplitByCursorFrame = 0;
    std::int32_t fixedMovieTimeRange = 0;
    std::int32_t moveFrameSelectRangeMode = 0;
    std::int32_t moveFrameFollowFocusObject = 0;
    std::string customMoveFrameA;
    std::string customMoveFrameB;
    std::string customMoveFrameC;
    std::string customMoveFrameD;
    std::string outputCompleteSoundFile;
    std::int32_t altLeftClickToRightClick = 0;
    std::int32_t adjustSceneByDropFile = 0;
    std::int32_t mediaMoveDelta = 0;
    std::int32_t mediaZoomDelta = 0;
    std::int32_t mediaRotateDelta = 0;

private:
    using Int = System::Config::Int;
    using String = System::Config::String;

    // Declared before the entries because each takes it in its initialiser; members are built in
    // declaration order and destroyed in reverse.
    System::Config::ParameterSet set_{"Edit"};
    // The last argument is the entry's own default, separate from the 0 of the field:
    // autoBackupInterval, for one, is initialised to 0 but has 5 here.
    Int editResume_{set_, "EditResume", &editResume, 0};
    Int autoBackup_{set_, "AutoBackup", &autoBackup, 1};
    Int autoBackupInterval_{set_, "AutoBackupInterval", &autoBackupInterval, 5};
    Int autoBackupFileMax_{set_, "AutoBackupFileMax", &autoBackupFileMax, 20};
    Int historyFileMax_{set_, "HistoryFileMax", &historyFileMax, 10};
    Int cursorFrameMoveSnap_{set_, "CursorFrameMoveSnap", &cursorFrameMoveSnap, 0};
    Int layerObjectMoveSnap_{set_, "LayerObjectMoveSnap", &layerObjectMoveSnap, 1};
    Int anchorObjectMoveSnap_{set_, "AnchorObjectMoveSnap", &anchorObjectMoveSnap, 1};
    Int singleClickFocusLayerObject_{set_, "SingleClickFocusLayerObject", &singleClickFocusLayerObject, 1};
    Int singleClickFocusAnchorObject_{set_, "SingleClickFocusAnchorObject", &singleClickFocusAnchorObject, 0};
    Int clickLayerObjectSelectGroup_{set_, "ClickLayerObjectSelectGroup", &clickLayerObjectSelectGroup, 1};
    Int clickAnchorObjectSelectGroup_{set_, "ClickAnchorObjectSelectGroup", &clickAnchorObjectSelectGroup, 1};
    Int displayObjectMovePoint_{set_, "DisplayObjectMovePoint", &displayObjectMovePoint, 1};
    Int displayObjectCenterAnchor_{set_, "DisplayObjectCenterAnchor", &displayObjectCenterAnchor, 0};
    Int mouseHoverHideOtherAnchor_{set_, "MouseHoverHideOtherAnchor", &mouseHoverHideOtherAnchor, 0};
    Int moveStartEndWithRelatedObject_{set_, "MoveStartEndWithRelatedObject", &moveStartEndWithRelatedObject, 1};
    Int addSectionSplitByCursorFrame_{set_, "AddSectionSplitByCursorFrame", &addSectionSplitByCursorFrame, 0};
    Int fixedMovieTimeRange_{set_, "FixedMovieTimeRange", &fixedMovieTimeRange, 0};
    Int moveFrameSelectRangeMode_{set_, "MoveFrameSelectRangeMode", &moveFrameSelectRangeMode, 1};
    Int moveFrameFollowFocusObject_{set_, "MoveFrameFollowFocusObject", &moveFrameFollowFocusObject, 1};
    // Text rather than Int, since a value such as "5f" carries a letter.
    String customMoveFrameA_{set_, "CustomMoveFrameA", &customMoveFrameA, "5f"};
    String customMoveFrameB_{set_, "CustomMoveFrameB", &customMoveFrameB, "1"};
    String customMoveFrameC_{set_, "CustomMoveFrameC", &customMoveFrameC, "30"};
    String customMoveFrameD_{set_, "CustomMoveFrameD", &customMoveFrameD, "60"};
    String outputCompleteSoundFile_{set_, "OutputCompleteSoundFile", &outputCompleteSoundFile, ""};
    Int altLeftClickToRightClick_{set_, "AltLeftClickToRightClick", &altLeftClickToRightClick, 0};
    Int adjustSceneByDropFile_{set_, "AdjustSceneByDropFile", &adjustSceneByDropFile, 0};
    Int mediaMoveDelta_{set_, "MediaMoveDelta", &mediaMoveDelta, 1};
    Int mediaZoomDelta_{set_, "MediaZoomDelta", &mediaZoomDelta, 1};
    Int mediaRotateDelta_{set_, "MediaRotateDelta", &mediaRotateDelta, 1};
    // Last: loads now, saves before the members above go.
    System::Config::Binding binding_;
};

} // namespace Edit
