#pragma once

// Objects in ini sections: the object sections of project and scene files and the object and effect
// alias files ("%Alias%/<name>.object", "%Alias%/<name>.effect").
//
// An object section holds "layer", "scene" (not 0), "focus" (1), "frame" (start, mid-points, end as
// absolute frames), "camera" (0), "clipping" (1), "name" and "group" (the file's group number), followed
// by its effects in the sections "<section>.0", "<section>.1", ... An object alias holds either one
// object in the section "Object" (frames, flags and the effects "Object.0", ...; no layer, scene, focus
// or group) or several objects in the sections "0", "1", ... laid out as in a project file without
// "scene" and "focus". An effect alias holds "Effect.0", "Effect.1", ...
//
// Failures are exceptions: the program's for bad lists, sections and effects, a plain
// std::runtime_error "object overlap" for a place that is taken. A reader that fails takes the object it
// made off its layer again.
//
// Threads: main thread, inside an edit scope when a scene is changed.

#include "core/file/IniFile.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace Effect {
class EffectBase;
} // namespace Effect

namespace Edit {

class GroupIndexMap;
class Object;
class ObjectList;
class Scene;

class LayerObjectManager {
public:
    // ---- writers
    static void saveObjectSection(System::IniFile::Save& writer, std::int32_t sceneIndex,
                                  std::string_view sectionName, const Object& object, GroupIndexMap& groups,
                                  const Object* focusObject);
    // The one-object alias; `withFrame` false leaves out "frame" (the object setting window's alias).
    static void saveObjectAlias(System::IniFile::Save& writer, const Object& object, bool withFrame);
    // The several-objects alias, in the given order, with group numbers from a fresh map.
    static void saveObjectListAlias(System::IniFile::Save& writer,
                                    const std::vector<std::shared_ptr<Object>>& objects);
    static void saveEffectAlias(System::IniFile::Save& writer, const Effect::EffectBase& effect);

    // ---- readers
    // The object of a project or scene section, already on its layer of `scene`. A layer below 0 or
    // at the layer limit, a negative frame, or a range meeting an object already on the layer fails.
    static std::shared_ptr<Object> loadObjectIniFile(Scene& scene, const System::IniFile& ini,
                                                     const System::IniFile::SectionRef& section,
                                                     GroupIndexMap& groups);
    // The same with the object's effect sections found already (a project load finds them once).
    static std::shared_ptr<Object> loadObjectIniFile(Scene& scene, const System::IniFile::SectionRef& section,
                                                     std::span<const System::IniFile::SectionRef> effects,
                                                     GroupIndexMap& groups);
    // One object from the "Object" layout on layer `layer` from `start`; the alias's own length (when it
    // has frames) decides the end. Without `fit` a taken place fails with "object overlap"; with it the
    // range moves after the objects in the way (and an alias without mid-points may be shortened to the
    // next object).
    static std::shared_ptr<Object> loadObjectAliasFile(Scene& scene, const System::IniFile& ini,
                                                       std::int32_t layer, std::int32_t start,
                                                       std::int32_t end, bool fit);
    // One object holding the effects of an effect alias, fitted like an alias without mid-points.
    static std::shared_ptr<Object> loadObjectAliasFileEffect(Scene& scene, const System::IniFile& ini,
                                                             std::int32_t layer, std::int32_t start,
                                                             std::int32_t end);
    // The several-objects layout as a new list of free objects.
    static std::unique_ptr<ObjectList> loadObjectListFromAliasFile(const System::IniFile& ini);
    static void pushObjectAliasFileToObjectList(const System::IniFile& ini,
                                                const System::IniFile::SectionRef& section,
                                                GroupIndexMap& groups, ObjectList& list);
    // The object of a legacy object section (edit/ProjectConvert.cpp), already on its layer: 1-based
    // "layer", "start" and "end", "group" through `groups`, then its effects. A layer outside 1 .. the
    // layer limit, a start below 1, an end before the start or a range meeting an object already on the
    // layer fails before anything is placed; a later failure takes the object off its layer again.
    static std::shared_ptr<Object> loadObjectFdoFile(Scene& scene, const System::IniFile& ini,
                                                     const System::IniFile::SectionRef& section,
                                                     GroupIndexMap& groups);
};

} // namespace Edit
