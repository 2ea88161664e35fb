#pragma once

// The edit commands that effect menu entries run (make an object, add an effect or an alias). They
// belong to the edit side, which depends on the effect framework; it installs them here when its
// service starts. Until then, and after it ends, an entry's create and add operations do nothing.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {

class EffectBase;

class EditCommandAccess {
public:
    virtual ~EditCommandAccess() = default;

    // A new object headed by the effect of that display name at the first free place from layer and
    // frame; `setUp`, when given, runs on the new object inside the same edit.
    virtual void createObject(const std::string& effectName, int32_t layer, int32_t frame,
                              const std::function<void(Edit::Object&)>& setUp) = 0;
    // Adds the named effect to an object inside a running edit (the effect manager's set-by-name).
    virtual void setEffectByName(Edit::Object& object, const std::string& effectName) = 0;
    // Adds the named effect to the object (and the other selected objects) before `position`, as one
    // edit.
    virtual void setEffect(Edit::Object& object, const std::string& effectName, EffectBase* position,
                           int32_t flag) = 0;
    // Inserts the object(s) of an alias file at layer and frame.
    virtual void loadObjectAlias(const std::string& path, int32_t layer, int32_t frame) = 0;
    // Adds the effects of an ".effect" alias file to the object.
    virtual void loadEffectAlias(Edit::Object& object, const std::string& path, int32_t flag) = 0;
};

// Installs the commands (null removes them); the caller keeps them alive while installed.
void setEditCommandAccess(EditCommandAccess* commands);
// The installed commands, or null.
EditCommandAccess* getEditCommandAccess();

} // namespace Effect
