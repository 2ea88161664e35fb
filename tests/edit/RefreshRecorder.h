#pragma once

// Stands in for the setting windows while a test lives: every refresh a closing edit scope runs is
// recorded by name, marked " (locked)" when it ran with the edit lock held.

#include "edit/EditService.h"

#include <memory>
#include <string>
#include <vector>

namespace Test {

class RefreshRecorder : public Edit::EditRefreshAccess {
public:
    RefreshRecorder() { Edit::setEditRefreshAccess(this); }
    ~RefreshRecorder() override { Edit::setEditRefreshAccess(nullptr); }
    RefreshRecorder(const RefreshRecorder&) = delete;
    RefreshRecorder& operator=(const RefreshRecorder&) = delete;

    void resetSection() override { record("resetSection"); }
    void rebuildSetting() override { record("rebuildSetting"); }
    void refreshSetting() override { record("refreshSetting"); }
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>&) override { record("refreshTimeSetting"); }
    void refreshColorSetting() override { record("refreshColorSetting"); }
    void refreshTextSetting() override { record("refreshTextSetting"); }

    void record(const std::string& step) {
        Edit::EditService* edit = Edit::EditService::Get();
        steps.push_back(edit != nullptr && edit->getLock().holdsExclusive() ? step + " (locked)" : step);
    }

    std::vector<std::string> steps;
};

} // namespace Test
