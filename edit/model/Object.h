#pragma once

// An object of the timeline, the group it may belong to, and the numbering of groups in a file.
//
// An object is a stack of effects placed over an inclusive frame range on one layer. Its points are the
// start, start + each boundary and the end; section i runs from point i to point i + 1, and a frame on a
// boundary belongs to the later section.
//
// Threads: no locking of its own. Changes happen on the main thread under the exclusive edit lock;
// render threads read under the shared lock. The id counter is a plain counter: objects are made on the
// main thread only.
// Ownership: objects are held by shared pointers (scene layers, selection, undo records, clipboards).
// A group is owned by its members' shared pointers and lists its members by raw pointer; an object
// leaves its group when it is destroyed.

#include "core/file/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Effect {
class EffectBase;
class EffectItemNumber;
class EffectService;
struct PointValue;
} // namespace Effect

namespace Render {
struct SectionTime;
} // namespace Render

namespace Edit {

class Group;
class Scene;

class Object {
public:
    // Takes the next id of the process-wide counter (the first object gets 1).
    explicit Object(Effect::EffectService* effectService);
    // Leaves its group.
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Number of boundaries <= frame - start.
    std::int32_t findSectionIndex(std::int32_t frame) const;
    // The frame lies strictly between the two points of its section; false on every point, before the
    // start and after the end.
    bool isInsideSection(std::int32_t frame) const;
    // The section holding the frame, or a later one, is at least two frames long.
    bool hasLongSectionFrom(std::int32_t frame) const;

    std::int32_t getPointCount() const { return static_cast<std::int32_t>(boundaries.size()) + 2; }
    // Point 0 is the start, point n + 1 the end. `point` must be in 0 .. n + 1.
    std::int32_t getPointFrame(std::int32_t point) const;
    // Frames from point `section` to the next one; `section` must be in 0 .. n.
    std::int64_t getSectionLength(std::int32_t section) const;
    // The section holding `frame`, with `time` (frames) measured from that section's start and from the
    // object's start; the length is at least 1.
    void getSectionTime(Render::SectionTime& out, std::int32_t frame, double time) const;

    // Index of the first effect the predicate accepts (called with the effect's shared pointer), -1 when
    // none does.
    template <class Predicate> std::int32_t findEffectIndex(Predicate predicate) const {
        for (std::size_t i = 0; i < effects.size(); ++i) {
            if (predicate(effects[i]))
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    // ---- structural edits that read or change number items: defined in the edit library
    // (edit/ObjectEdit.cpp), which links the effect framework.
    // Inserts a mid-point at `frame`, moved into the first section from there that is at least two
    // frames long (nothing when there is none), and a key after the section's first key in every number
    // item: its value from `values` when given, else the item's default. True when it inserted.
    bool addSection(
        std::int32_t frame,
        const std::unordered_map<const Effect::EffectItemNumber*, Effect::PointValue>* values = nullptr);
    // Removes mid-point `point` (1 .. mid-points; others do nothing) and the matching key of the
    // number items that keep one key per point. An item without keys fails with "item value index out of
    // range." before anything changes.
    void removeSection(std::int32_t point);
    // Splits at frame `at` (start < at <= end) into `left` (start .. at - 1) and `right` (at .. end),
    // both already made by the caller: each gets this object's flags, layer, points and fresh effects,
    // the value at the cut as its end (start) key, and only its own mid-points. Name and group are the
    // caller's. False, changing nothing, outside that range.
    bool split(std::int32_t at, Object& left, Object& right, const Scene& scene);
    // Appends this object to `previous`, which ends the frame before it on the same layer: its end, a
    // mid-point at this start with the previous end values, and this object's end values. False when
    // they do not chain; the caller then detaches this object.
    bool joinChain(Object& previous);

    // ---- file sections (edit/ObjectFile.cpp)
    // "frame=" the points as absolute frames joined by ",": start, each mid-point, end.
    void saveFrameKey(System::IniFile::Save& writer) const;
    // "camera=0" when off, "clipping=1" when on, "name=" when not empty (line breaks become spaces).
    void saveFlagKeys(System::IniFile::Save& writer) const;
    // The effects as sections "<prefix>.0", "<prefix>.1", ...
    void saveEffectIniFile(System::IniFile::Save& writer, std::string_view prefix) const;
    // Appends the effects of the sections "<objectSection>.0", "<objectSection>.1", ..., each placed by
    // the effect manager, read, and given one key per point. Without "<objectSection>.0" it fails with
    // "no effect defined."; a missing "effect.name" or an unknown effect fails too.
    void loadEffectIniFile(const System::IniFile& ini, std::string_view objectSection);
    // The same with those sections found already, in order; none fails with "no effect defined.".
    void loadEffectSections(std::span<const System::IniFile::SectionRef> sections);
    // The same for "Effect.0", "Effect.1", ...; each new effect is moved before `before` when given.
    void loadEffectAliasFile(const System::IniFile& ini, const Effect::EffectBase* before);
    // The camera flag and the effects of a legacy object section (edit/ProjectConvert.cpp): the
    // sections "<section>.0", "<section>.1", ... by legacy name, read in their legacy forms. A first
    // effect that is a filter (not a camera one) fails with "filter object not support" unless the
    // section sets "overlay"; no effect section fails with "no effect defined.".
    void loadEffectFdoFile(const System::IniFile& ini, const System::IniFile::SectionRef& section);

    const std::shared_ptr<Group>& getGroup() const { return group_; }
    // Leaves the current group (if any), then joins `group` (empty: stays ungrouped).
    void setGroup(std::shared_ptr<Group> group);

    // The registry its effects are looked up in.
    Effect::EffectService* effectService;
    // The object's control effect acts on the following layers.
    bool layerRange = false;
    // In stack order.
    std::vector<std::shared_ptr<Effect::EffectBase>> effects;
    const std::uint64_t id;
    std::int32_t start = 0;
    std::int32_t end = 0; // inclusive
    // Offsets of the mid-points from the start: strictly increasing, each > 0 and < end - start.
    std::vector<std::int32_t> boundaries;
    // -1 while the object is on no layer.
    std::int32_t layerIndex = -1;
    // Cuts out the objects of the layers below it.
    bool clipping = false;
    // Subject to the camera control.
    bool camera = true;
    std::string name;
    // In the scene's selection.
    bool selected = false;
    // Transient mark of multi-object moves on the timeline; never saved.
    bool moveMark = false;

private:
    std::shared_ptr<Group> group_;
};

// The members of one group. An object is in at most one group; join and leave through Object::setGroup.
class Group {
public:
    // The members that are on a layer, each as its layer holds it (found by its start frame), in the
    // order they joined; members their layer does not hold are skipped.
    std::vector<std::shared_ptr<Object>> getObjectList(const Scene& scene) const;

    // In the order they joined, so that selections and clipboards built from a group repeat run to run.
    const std::vector<Object*>& members() const { return members_; }

private:
    friend class Object;
    std::vector<Object*> members_;
};

// Group numbers while one file (project, scene, alias) or one paste is written or read: numbers are
// handed out from 1 in order of first use, and a number read for the first time makes a new group.
class GroupIndexMap {
public:
    // The group's number, taking the next one on first use. The map keeps the group alive, so a number
    // never passes on to another group.
    std::int32_t getGroupIndex(const std::shared_ptr<Group>& group);
    // The group of a number, made on first use.
    std::shared_ptr<Group> getGroup(std::int32_t index);

private:
    std::unordered_map<std::shared_ptr<Group>, std::int32_t> indices_;
    std::map<std::int32_t, std::shared_ptr<Group>> groups_;
};

} // namespace Edit
