#pragma once

// The edit side's commands with a record of what the effect framework asked: the menu commands that do
// not exist yet are recorded as text; edit scopes are the edit service's real scopes (with its lock and
// undo step) when the service exists, with the flags and undo records noted as they close; the effect
// manager's operations are recorded and run on the real manager.

#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Test {

class RecordingCommands : public Effect::EditCommandAccess {
public:
    using EffectBase = Effect::EffectBase;

    // One closed scope: its flags and the undo records it kept ("object", "effect <name>"); commit
    // then drops those that changed nothing.
    struct ClosedScope {
        uint32_t flags = 0;
        std::vector<std::string> committed;
    };

    // Notes what passes through to the real scope, which closes first (commit, unlock, refreshes).
    class Scope : public Effect::EditScopeAccess {
    public:
        Scope(RecordingCommands& owner, uint32_t flags) : owner_(owner), flags_(flags) {
            if (Edit::EditService* edit = Edit::EditService::Get()) {
                real_ = edit->beginEditScope();
                real_->addFlags(flags);
            }
            ++owner_.openScopes;
        }
        ~Scope() override {
            real_.reset();
            --owner_.openScopes;
            owner_.closed.push_back({flags_, records_});
        }
        void addObjectEffect(const std::shared_ptr<Edit::Object>& object) override {
            records_.push_back("object");
            if (real_)
                real_->addObjectEffect(object);
        }
        void addEffectUpdate(const std::shared_ptr<EffectBase>& effect) override {
            records_.push_back(std::string("effect ") + effect->name);
            if (real_)
                real_->addEffectUpdate(effect);
        }
        void discardUndo() override {
            records_.clear();
            if (real_)
                real_->discardUndo();
        }
        void addFlags(uint32_t flags) override {
            flags_ |= flags;
            if (real_)
                real_->addFlags(flags);
        }
        void setObject(const std::shared_ptr<Edit::Object>& object) override {
            if (real_)
                real_->setObject(object);
        }

    private:
        RecordingCommands& owner_;
        uint32_t flags_;
        std::vector<std::string> records_;
        std::unique_ptr<Edit::EditScope> real_;
    };

    void createObject(const std::string& effectName, int32_t layer, int32_t frame,
                      const SetUp& setUp) override {
        calls.push_back("create " + effectName + " " + std::to_string(layer) + " " + std::to_string(frame));
        if (setUp) {
            Edit::Object object(nullptr);
            Edit::EditScope scope(nullptr, nullptr);
            setUp(object, scope);
        }
    }
    void setEffectByName(Edit::Object&, const std::string& effectName) override {
        calls.push_back("set-up " + effectName);
    }
    void setEffect(Edit::Object&, const std::string& effectName, EffectBase*, int32_t flag) override {
        calls.push_back("set " + effectName + " " + std::to_string(flag));
    }
    void loadObjectAlias(const std::string& path, int32_t layer, int32_t frame) override {
        calls.push_back("object alias " + path + " " + std::to_string(layer) + " " + std::to_string(frame));
    }
    void loadEffectAlias(Edit::Object&, const std::string& path, EffectBase*, int32_t flag) override {
        calls.push_back("effect alias " + path + " " + std::to_string(flag));
    }

    std::unique_ptr<Effect::EditScopeAccess> beginEdit(uint32_t flags) override {
        return std::make_unique<Scope>(*this, flags);
    }

    int32_t setEffectByDefine(Edit::Object& object, Effect::EffectDefine& define) override {
        calls.push_back("place " + define.getName());
        if (placementsBeforeFailure == 0)
            throw std::runtime_error("different effect type.");
        if (placementsBeforeFailure > 0)
            --placementsBeforeFailure;
        return Edit::EffectManager(object).setEffectByDefine(define);
    }
    void removeEffect(Edit::Object& object, EffectBase& effect) override {
        calls.push_back(std::string("remove ") + effect.name);
        Edit::EffectManager(object).removeEffect(effect);
    }
    void updateItemValueCount(EffectBase& effect, int32_t sectionCount) override {
        calls.push_back(std::string("fit ") + effect.name + " " + std::to_string(sectionCount));
        Edit::EffectManager::updateItemValueCount(effect, sectionCount);
    }
    void updateEffectList(Edit::Object& object) override {
        calls.push_back("update list");
        Edit::EffectManager(object).updateEffectList();
    }

    ObjectEffectList getSameEffectObjectsOfSelectedObjects(Edit::Object& object,
                                                           EffectBase& effect) override {
        ObjectEffectList list;
        const int32_t index =
            object.findEffectIndex([&effect](const auto& entry) { return entry.get() == &effect; });
        if (index < 0)
            return list;
        for (const std::shared_ptr<Edit::Object>& other : selection) {
            if (other.get() == &object || static_cast<std::size_t>(index) >= other->effects.size())
                continue;
            const std::shared_ptr<EffectBase>& candidate = other->effects[static_cast<std::size_t>(index)];
            if (candidate->name == effect.name)
                list.emplace_back(other, candidate);
        }
        return list;
    }

    std::shared_ptr<Edit::Object> getFocusObject() override { return focus; }

    std::vector<std::string> calls;
    std::vector<ClosedScope> closed;
    std::shared_ptr<Edit::Object> focus;
    std::vector<std::shared_ptr<Edit::Object>> selection;
    int openScopes = 0;
    // After this many placements setEffectByDefine throws, as the effect manager does for a placement
    // the stack refuses; negative: never.
    int placementsBeforeFailure = -1;
};

// Installs the commands for one scope.
class InstalledCommands {
public:
    explicit InstalledCommands(Effect::EditCommandAccess& commands) {
        Effect::setEditCommandAccess(&commands);
    }
    ~InstalledCommands() { Effect::setEditCommandAccess(nullptr); }
    InstalledCommands(const InstalledCommands&) = delete;
    InstalledCommands& operator=(const InstalledCommands&) = delete;
};

} // namespace Test
