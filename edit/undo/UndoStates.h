#pragma once

// The recorded states of objects, layers and the colour window (see UndoItem.h for the contract). Each
// restore raises on the scope the refreshes and events its change needs; the scope's scene is the one
// the target lives in.
//
// Threads: main thread only, inside an edit scope.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Effect {
class EffectBase;
} // namespace Effect

namespace Edit {

class EditScope;
class Group;
class Layer;
class Object;

// Layer, range and name, with the mid-points only when the object has any.
class ObjectUndoUpdate {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    // Both mid-point lists stay only when they differ in a value at equal length; otherwise both go and
    // layer, range and name decide.
    static bool commit(ObjectUndoUpdate& before, ObjectUndoUpdate& after);
    // Asks the cache for the fields store reads (a hint for walks over many objects).
    static void prefetch(const Object& object);

    std::int32_t layer = -1;
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::string name;
    std::optional<std::vector<std::int32_t>> boundaries;
};

// Whether the object is in the scene: its layer, -1 when it is not.
class ObjectUndoCreateDelete {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoCreateDelete& before, ObjectUndoCreateDelete& after);

    std::int32_t layer = -1;
};

class ObjectUndoSection {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoSection& before, ObjectUndoSection& after);

    std::vector<std::int32_t> boundaries;
};

class ObjectUndoGroup {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoGroup& before, ObjectUndoGroup& after);

    std::shared_ptr<Group> group;
};

// The effect instances themselves, so undo brings back the same effects with their values. Most
// objects hold a few effects: those stay in the record, so recording a long selection allocates
// nothing per object; a longer list takes an array of its own.
class ObjectUndoEffect {
public:
    using EffectRef = std::shared_ptr<Effect::EffectBase>;
    static constexpr std::size_t kInline = 4;

    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoEffect& before, ObjectUndoEffect& after);

private:
    const EffectRef* begin() const { return count_ <= kInline ? inline_.data() : more_.get(); }

    std::array<EffectRef, kInline> inline_;
    std::unique_ptr<EffectRef[]> more_;
    std::size_t count_ = 0;
};

class ObjectUndoFlag {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoFlag& before, ObjectUndoFlag& after);

    bool clipping = false;
    bool camera = false;
};

// The layer-range value of the object's first effect (0 for an object without effects).
class ObjectUndoLayerRange {
public:
    void store(const Object& object);
    void restore(const std::shared_ptr<Object>& object, EditScope& scope) const;
    static bool commit(ObjectUndoLayerRange& before, ObjectUndoLayerRange& after);

    std::int32_t value = 0;
};

class LayerUndoUpdate {
public:
    void store(const Layer& layer);
    void restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const;
    // Floats differ when unequal or unordered.
    static bool commit(LayerUndoUpdate& before, LayerUndoUpdate& after);

    std::int32_t x = 0;
    std::int32_t y = 0;
    float volume = 0.0f;
    float balance = 0.0f;
    bool hide = false;
    bool lock = false;
    std::string name;
};

class LayerUndoMove {
public:
    void store(const Layer& layer);
    void restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const;
    static bool commit(LayerUndoMove& before, LayerUndoMove& after);

    std::int32_t index = -1;
};

// The layer's index, -1 while it is not in the scene.
class LayerUndoCreateDelete {
public:
    void store(const Layer& layer);
    void restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const;
    static bool commit(LayerUndoCreateDelete& before, LayerUndoCreateDelete& after);

    std::int32_t index = -1;
};

} // namespace Edit

namespace Component {

// What the colour setting window's undo records hold: a shared object that points at the window, so a
// record never keeps the window alive. The window sets `window` when it is made and clears it when it
// goes; a record whose window is gone records and restores nothing. Colours are red, green, blue, alpha.
class ColorSetting {
public:
    using Color = std::array<float, 4>;

    // The window's two colours.
    class Window {
    public:
        virtual Color getCurrentColor() const = 0;
        virtual Color getPreviousColor() const = 0;
        virtual void setColors(const Color& current, const Color& previous) = 0;

    protected:
        ~Window() = default;
    };

    explicit ColorSetting(Window* shown = nullptr) : window(shown) {}

    Window* window;
};

class ColorSettingUndoUpdate {
public:
    void store(const ColorSetting& setting);
    void restore(const std::shared_ptr<ColorSetting>& setting, Edit::EditScope& scope) const;
    // A change needs the window at both ends.
    static bool commit(ColorSettingUndoUpdate& before, ColorSettingUndoUpdate& after);

    ColorSetting::Color current{};
    ColorSetting::Color previous{};
    // Read from a window (false: it was gone).
    bool stored = false;
};

} // namespace Component
