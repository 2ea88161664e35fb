/*
 * Stands in for the user in command tests. A test fills the answer queues, runs a command, then
 * reads the call list to see which dialogs opened, with what text and in what order. The double
 * and its fixture live together: the fixture owns the double and registers its address for the
 * length of one test, so scripts and notes start empty each time.
 */
#pragma once

// The command dialogs answered from scripts: each call is noted in order; an empty script answers
// Cancel. DialogCommandTest installs them around a command test, with an alias folder to save into.

#include "CommandKit.h"
#include "core/file/File.h"
#include "edit/command/CommandDialogs.h"
#include "media/cache/CacheService.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Test {

using Edit::Object;
using Strings = std::vector<std::string>;

// Answers from scripts and notes what it was asked, in order.
class ScriptedDialogs : public Edit::CommandDialogs {
public:
    std::optional<std::string> inputString(const std::string& title, const std::string& text) override {
        calls.push_back("input " + title + " [" + text + "]");
        std::optional<std::string> answer = strings.empty() ? std::nullopt : strings.front();
        // A queued nullopt is used up like any answer, so a test can script Cancel between two
        // texts.
        if (!strings.empty())
            strings.pop_front();
        return answer;
    }
    bool movementSetting(const std::string& title, const std::vector<std::string>& labels,
                         std::vector<std::int32_t>& values) override {
        std::string fields;
        // Stops at the shorter list; labels X, Y with values 3, 4 give "X=3 Y=4".
        for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i)
            fields += (i == 0 ? "" : " ") + labels[i] + "=" + std::to_string(values[i]);
        calls.push_back("movement " + title + " [" + fields + "]");
        if (movementValues.empty())
            return false;
        // Replaces the whole list and keeps the script, so later calls get the same answer, unlike
        // the queued ones.
        values = movementValues;
        return true;
    }
    bool aliasDialog(const std::string& subject, const std::vector<std::string>&, std::string& name,
                     std::string& label) override {
        // Noted before the answer overwrites name, so the entry shows the name the command
        // proposed.
        calls.push_back("alias " + subject + " [" + name + "]");
        if (aliases.empty())
            return false;
        std::tie(name, label) = aliases.front();
        aliases.pop_front();
        return true;
    }
    bool confirm(const std::string& text) override {
        calls.push_back("confirm " + text);
        // An empty queue must be tested first, since front() on an empty deque is undefined.
        const bool answer = !confirms.empty() && confirms.front();
        if (!confirms.empty())
            confirms.pop_front();
        return answer;
    }
    void showError(const std::string& text) override { calls.push_back("error " + text); }
    // Leaves no entry in calls.
    bool isControlDown() override { return control; }
    void startTextEdit(Object&) override { calls.push_back("text edit"); }
    void setView(View view, bool on) override {
        calls.push_back("view " + std::to_string(static_cast<int>(view)) + " " + std::to_string(on));
    }
    void runClearCacheHandlers(Edit::EditScope&) override {
        Cache::CacheService* cache = Cache::CacheService::Get();
        // Records the generation at the moment of the call, which shows whether it changed before
        // or after the handlers ran; -1 means no cache service.
        calls.push_back("handlers generation=" + std::to_string(cache ? cache->getMediaGeneration() : -1));
    }

    std::deque<std::optional<std::string>> strings;
    std::vector<std::int32_t> movementValues;
    // Name and label per alias dialog; none left: Cancel.
    std::deque<std::pair<std::string, std::string>> aliases;
    std::deque<bool> confirms;
    bool control = false;
    Strings calls;
};

class DialogCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Returning from the base SetUp does not end this one, so a skip there has to be checked
        // here.
        if (IsSkipped())
            return;
        Edit::setCommandDialogs(&dialogs);
        aliasFolder = System::FileName("%Alias%").str();
        std::filesystem::create_directories(aliasFolder);
    }
    void TearDown() override {
        // Unregisters the double before the fixture, and dialogs with it, is destroyed; otherwise
        // the pointer would dangle.
        Edit::setCommandDialogs(nullptr);
        CommandTest::TearDown();
    }

    ScriptedDialogs dialogs;
    std::string aliasFolder;
};

} // namespace Test
