#pragma once

// The edit service with its real services for command tests: a recording media input that answers
// audio-track queries and logs the item events it gets, the records of the newest undo step by kind,
// the scene as saved text, the log and the windows' refreshes.

#include "EditEffects.h"
#include "RefreshRecorder.h"
#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoItem.h"
#include "edit/undo/UndoService.h"
#include "edit/undo/UndoStates.h"
#include "tests/core/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Test {

// A video-and-audio input with `tracks` audio tracks (0: no separable audio).
class RecordingInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験動画入力";
    RecordingInput() : EffectBase(kName, kInput, kVideoAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<RecordingInput>(); }
    int32_t getAudioTrackInfo(int32_t query) override { return query == 0 ? (tracks > 0 ? 1 : 0) : tracks; }
    bool itemEvent(const Effect::EffectEvent& event) override {
        std::string text = std::to_string(event.kind);
        if (const auto* track = std::get_if<int64_t>(&event.payload))
            text += ":" + std::to_string(*track);
        if (const auto* path = std::get_if<const std::string*>(&event.payload))
            text += ":" + **path;
        if (event.scope == nullptr)
            text += " (no scope)";
        events.push_back(text);
        return true;
    }
    Effect::EffectItemNumber x{itemList, "X", 0, -1000, 1000, 1};

    static inline int32_t tracks = 0;
    static inline std::vector<std::string> events;
};

// A popup menu being filled: its labels, " (greyed)" when disabled, and their actions.
class RecordingMenu : public Edit::EditMenuAccess {
public:
    void insertItem(std::string_view label, std::function<void()> action, bool enabled) override {
        items.push_back(std::string(label) + (enabled ? "" : " (greyed)"));
        actions.push_back(std::move(action));
    }
    std::vector<std::string> items;
    std::vector<std::function<void()>> actions;
};

// Listens while it lives.
class Listener : public Event::EventInstance {
public:
    template <class List, class F> void listen(List& list, F&& listener) { addListener(list, std::forward<F>(listener)); }
};

class CommandTest : public EditRegistry {
protected:
    void SetUp() override {
        EditRegistry::SetUp();
        if (IsSkipped())
            return;
        registry().registerEffect<RecordingInput>();
        RecordingInput::tracks = 0;
        RecordingInput::events.clear();
        loop.emplace();
        events.emplace();
        undoHolder.emplace(std::make_shared<System::IniFile>());
        editHolder.emplace();
        refresh.emplace();
        log.emplace();
    }
    void TearDown() override {
        log.reset();
        refresh.reset();
        editHolder.reset();
        undoHolder.reset();
        events.reset();
        loop.reset();
        EditRegistry::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    Edit::Scene& scene() { return *edit().getCurrentScene(); }
    Edit::ObjectList& clipboard() { return *edit().getProject().objectClipboard; }

    // Objects placed in one edit that records nothing (the starting state of a test).
    std::shared_ptr<Edit::Object> place(int layer, int start, int end, const char* effect = NumberSource::kName) {
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        return scope.scene->createObject(effect, layer, start, end);
    }

    // The records of the newest committed step: "create", "delete", "update", "group", "effect", "section",
    // "effect update", "other".
    std::vector<std::string> records() {
        std::vector<std::string> kinds;
        const Undo::UndoHistory* history = undo().getHistory();
        if (history == nullptr || history->steps.empty() || history->position != 0)
            return kinds;
        for (const auto& item : history->steps.front()) {
            using Object = Edit::Object;
            if (auto* made = dynamic_cast<const Undo::UndoItemTemplate<Object, Edit::ObjectUndoCreateDelete>*>(item.get()))
                kinds.push_back(made->getBefore().layer < 0 ? "create" : "delete");
            else if (dynamic_cast<const Undo::UndoItemTemplate<Object, Edit::ObjectUndoUpdate>*>(item.get()))
                kinds.push_back("update");
            else if (dynamic_cast<const Undo::UndoItemTemplate<Object, Edit::ObjectUndoGroup>*>(item.get()))
                kinds.push_back("group");
            else if (dynamic_cast<const Undo::UndoItemTemplate<Object, Edit::ObjectUndoEffect>*>(item.get()))
                kinds.push_back("effect");
            else if (dynamic_cast<const Undo::UndoItemTemplate<Object, Edit::ObjectUndoSection>*>(item.get()))
                kinds.push_back("section");
            else
                kinds.push_back("other");
        }
        return kinds;
    }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }

    // The current scene as its scene file reads, without the file's path, the focus and the cursor.
    std::string savedText() {
        const std::string path = appData() + "/scene-" + std::to_string(++saves) + ".tvs2";
        edit().getProject().saveSceneFile(path, scene());
        std::ifstream file(path, std::ios::binary);
        std::string text;
        // The file's own path differs from save to save; undo does not bring focus and cursor back.
        for (std::string line; std::getline(file, line);)
            if (line.rfind("file=", 0) != 0 && line.rfind("focus=", 0) != 0 && line.rfind("cursor.", 0) != 0)
                text += line.substr(0, line.find('\r')) + "\n";
        return text;
    }

    // Undo then redo of the newest step gives back the text saved after it.
    void expectUndoRedo(const std::string& before) {
        const std::string after = savedText();
        undo().undo();
        EXPECT_EQ(savedText(), before);
        undo().redo();
        EXPECT_EQ(savedText(), after);
    }

    // The INFO lines, "place: text".
    std::vector<std::string> infoLines() {
        std::vector<std::string> lines;
        for (const LogEntry& entry : log->entries)
            if (entry.level == "INFO" && entry.place.rfind("Edit::EditCommand::", 0) == 0)
                lines.push_back(entry.place + ": " + entry.text);
        return lines;
    }

    void select(const std::vector<std::shared_ptr<Edit::Object>>& objects) {
        edit().clearSelectObject(false);
        for (const auto& object : objects)
            edit().selectObject(object, false);
    }

    // "layer:start..end" of every object, by layer and start.
    std::string layout() {
        std::string text;
        Edit::Scene& current = scene();
        for (std::size_t layer = 0; layer < current.layers.size(); ++layer)
            for (const auto& object : current.layers[layer]->objects)
                text += std::to_string(layer) + ":" + std::to_string(object->start) + ".." +
                        std::to_string(object->end) + " ";
        return text;
    }

    std::optional<System::MainThread> loop;
    std::optional<System::Singleton<Event::EventService>::Holder> events;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undoHolder;
    std::optional<System::Singleton<Edit::EditService>::Holder> editHolder;
    std::optional<RefreshRecorder> refresh;
    std::optional<LogCapture> log;
    int saves = 0;
};

} // namespace Test
