#pragma once

// Effect items: the typed, named parameters of an effect. Each item appends itself to its effect's
// item list when built; the list does not own it. The type code, not the class, is what outside code
// switches on; `to` casts to the class a code promises.
//
// Every kind has a text form for effect sections (toString / fromString, UTF-8). A text a kind rejects
// throws; the section reader logs it and keeps the old value.
//
// Threads: items change on the main thread inside an edit scope and are read by render threads under
// the shared edit lock; const operations change nothing. The font list is built on the main thread.
// Ownership: clone returns a new item that belongs to the caller and is in no owner list.

#include "core/text/OptionList.h"
#include "effect/output/VideoContext.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Effect {

class EffectItem {
public:
    using OwnerList = std::vector<EffectItem*>;

    // Type codes; several classes serve more than one.
    enum Code : uint8_t {
        Integer = 0,
        Number = 1,
        Check = 2,
        CheckButton = 3,
        Text = 4,
        String = 5,
        File = 6,
        Color = 7,
        Select = 8,
        SelectButton = 9,
        TimeRangeNumber = 10,
        Scene = 11,
        LayerRange = 12,
        FigureSelect = 13,
        ColorOrNone = 14,
        MaskSelect = 15,
        FontSelect = 16,
        ScriptFigureSelect = 17,
        YUV = 18,
        Data = 19,
        MediaFile = 20,
        Folder = 21,
        ScriptValue = 100,
        ScriptTable = 101,
        CheckInteger = 102,
        IntegerNoControl = 200,
        NumberGroup = 201,
        Button = 202,
        GroupLabel = 203,
    };

    // Appends the item to `owner`.
    EffectItem(OwnerList& owner, uint8_t code, std::string_view itemName);
    virtual ~EffectItem() = default;
    EffectItem& operator=(const EffectItem&) = delete;

    // Copies the value of an item of the same class; the base members stay.
    virtual void assign(const EffectItem& other) = 0;
    virtual bool equals(const EffectItem& other) const = 0;
    virtual std::unique_ptr<EffectItem> clone() const = 0;
    virtual std::string toString() const = 0;
    virtual void fromString(std::string_view text) = 0;
    // A number a script or plug-in passes as text.
    virtual void fromNumberString(std::string_view text) { fromString(text); }
    // A value of a legacy object file; `flag` is false from the legacy section reader.
    virtual void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                               bool flag);
    // The setting window's control for the item, or empty when it has none.
    virtual std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                            Window::WindowControl* parent);
    virtual const std::string* getFilePath() const { return nullptr; }
    // Throws "not implement." for kinds without a path.
    virtual void setFilePath(std::string_view path);

    // Throws "invalid effect item type." when the item is not a T.
    template <class T> T& to() {
        if (T* item = dynamic_cast<T*>(this))
            return *item;
        throwWrongType();
    }
    template <class T> const T& to() const { return const_cast<EffectItem*>(this)->to<T>(); }

    const uint8_t typeCode;
    uint8_t notifyChange = 0;
    uint8_t notSaved = 0;
    uint8_t hidden = 0;
    // Every instance of an effect repeats its item names, so each distinct name is kept once for the
    // whole process (internName) and items refer to it.
    const std::string& name;

    // The process-wide copy of a name; it is never freed. Any thread.
    static const std::string& internName(std::string_view text);

protected:
    // For clone: copies code, name and flags; appends to nothing.
    EffectItem(const EffectItem& other) = default;
    // The installed factory's control of that kind, or empty.
    std::shared_ptr<Component::EffectItemBaseControl>
    makeControl(ControlKind kind, Component::EffectSetting& block, Window::WindowControl* parent);

private:
    [[noreturn]] static void throwWrongType();
};

// Check (2), check integer (102), check button (3).
class EffectItemCheck : public EffectItem {
public:
    EffectItemCheck(OwnerList& owner, std::string itemName, bool initial = false, uint8_t code = Check);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    bool value;
    uint8_t hasControl = 1;

protected:
    EffectItemCheck(const EffectItemCheck&) = default;
};

class EffectItemCheckInteger : public EffectItemCheck {
public:
    EffectItemCheckInteger(OwnerList& owner, std::string itemName, bool initial = false)
        : EffectItemCheck(owner, std::move(itemName), initial, CheckInteger) {}
    std::unique_ptr<EffectItem> clone() const override;

private:
    EffectItemCheckInteger(const EffectItemCheckInteger&) = default;
};

class EffectItemCheckButton : public EffectItemCheck {
public:
    EffectItemCheckButton(OwnerList& owner, std::string itemName, bool initial = false,
                          float leftFraction = 0, float rightFraction = 1)
        : EffectItemCheck(owner, std::move(itemName), initial, CheckButton), left(leftFraction),
          right(rightFraction) {}
    std::unique_ptr<EffectItem> clone() const override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    float left; // the button's span of its row, as fractions of the row's width
    float right;

private:
    EffectItemCheckButton(const EffectItemCheckButton&) = default;
};

// Integer (0, 200), scene (11), layer range (12). Values are not clamped to the range.
class EffectItemInteger : public EffectItem {
public:
    EffectItemInteger(OwnerList& owner, std::string itemName, int32_t initial, int32_t minimumValue,
                      int32_t maximumValue, uint8_t code = Integer);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    int32_t value;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
    const char* text = nullptr; // a caption the effect gives the control; may be null
    uint8_t hasControl = 1;

protected:
    EffectItemInteger(const EffectItemInteger&) = default;
};

class EffectItemScene : public EffectItemInteger {
public:
    EffectItemScene(OwnerList& owner, std::string itemName, int32_t initial = 0)
        : EffectItemInteger(owner, std::move(itemName), initial, 0, INT32_MAX, Scene) {}
    std::unique_ptr<EffectItem> clone() const override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

private:
    EffectItemScene(const EffectItemScene&) = default;
};

class EffectItemLayerRange : public EffectItemInteger {
public:
    EffectItemLayerRange(OwnerList& owner, std::string itemName, int32_t initial, int32_t minimumValue,
                         int32_t maximumValue)
        : EffectItemInteger(owner, std::move(itemName), initial, minimumValue, maximumValue, LayerRange) {}
    std::unique_ptr<EffectItem> clone() const override;

private:
    EffectItemLayerRange(const EffectItemLayerRange&) = default;
};

// Multi-line text (4). The text form escapes "\" and line breaks.
class EffectItemText : public EffectItem {
public:
    EffectItemText(OwnerList& owner, std::string itemName, std::string initial = {});

    // Copies the text when the other's two counts are 0; otherwise the other's text replaces the
    // middle of this one, keeping this text's first `keepFirst` and last `keepLast` characters.
    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    void fromString(std::string_view text) override;
    // Key "text" of a legacy file: a hex dump of UTF-16 units, four digits each with the low byte first,
    // up to the first zero unit; a digit that is not hexadecimal throws "invalid hex format" and changes
    // nothing. Other keys: as fromString.
    void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                       bool flag) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    // Cuts two states of one text down to the part where they differ: both get the common prefix and
    // suffix lengths (the suffix not overlapping the prefix) and keep only their middle, so that
    // assigning either state to the live text rebuilds that state.
    static void reduceToDifference(EffectItemText& before, EffectItemText& after);

    std::string text;
    int32_t keepFirst = 0; // characters (code points)
    int32_t keepLast = 0;

private:
    EffectItemText(const EffectItemText&) = default;
};

// String (5), script expression (100), script table (101).
class EffectItemString : public EffectItem {
public:
    EffectItemString(OwnerList& owner, std::string itemName, std::string initial = {}, uint8_t code = String);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    void fromString(std::string_view text) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    std::string text;

private:
    EffectItemString(const EffectItemString&) = default;
};

// Colour (7), colour that may be unset (14). Text: "rrggbb", or empty for no colour.
class EffectItemColor : public EffectItem {
public:
    EffectItemColor(OwnerList& owner, std::string itemName, uint32_t rgb, bool noColor = false,
                    uint8_t code = Color);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    // Empty: black with `none` on; else six hexadecimal digits, blanks trimmed, with `none` off.
    // Throws "RGB argument is invalid." for anything else.
    void fromString(std::string_view text) override;
    // A decimal 0xRRGGBB; a text that is not a number reads as fromString.
    void fromNumberString(std::string_view text) override;
    // A legacy value by its key: "no_..." switches the colour off (black) for an integer above 0 and
    // otherwise changes nothing; "color_yc..." reads exactly twelve hex digits as Y, Cb, Cr (signed 16-bit,
    // low byte first), any other length or digit changing nothing; other keys read the number form
    // when `flag` allows it and that reads, else six hex digits as fromString.
    void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                       bool flag) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    // Resolves the colour of an item from the colour-expansion effects that follow its effect at the
    // context's time; false when none applies. Installed by those effects.
    using ExpandedColorHook =
        std::function<bool(const VideoContext& context, const EffectItemColor& item, uint8_t rgb[3])>;
    // Main thread, before rendering starts; an empty function removes it.
    static void setExpandedColorHook(ExpandedColorHook hook);
    // Red, green and blue as byte / 255 and alpha 1: through the hook when a context is given, its
    // expanded-colour flag is set and the hook resolves it, else the item's bytes. `none` does not change the result.
    std::array<float, 4> getValue(const VideoContext* context = nullptr) const;

    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t none;

private:
    EffectItemColor(const EffectItemColor&) = default;
};

// Select (8), font select (16), select button (9): one value of an option list.
class EffectItemSelect : public EffectItem {
public:
    // Option lists are shared by every item made from one definition and live as long as their last
    // holder (core/text/OptionList.h).
    using SharedList = OptionList;

    EffectItemSelect(OwnerList& owner, std::string itemName, int32_t initial,
                     std::shared_ptr<SharedList> options, uint8_t code = Select);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    // The option name of the value; throws "invalid map<K, T> key" when the value is no option.
    std::string toString() const override;
    // A known name sets its value; an unknown name changes nothing.
    void fromString(std::string_view text) override;
    // At most two characters: a decimal value (one not in the list selects the smallest); else as
    // fromString.
    void fromFdoString(std::string_view text, std::string_view key, std::string_view effectName,
                       bool flag) override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    std::shared_ptr<SharedList> list;
    int32_t value;

protected:
    EffectItemSelect(const EffectItemSelect&) = default;
    // Sets the value, or the smallest one when the list lacks it.
    void setListedValue(int32_t candidate);
};

class EffectItemSelectButton : public EffectItemSelect {
public:
    EffectItemSelectButton(OwnerList& owner, std::string itemName, int32_t initial,
                           std::shared_ptr<SharedList> options, float leftFraction = 0,
                           float rightFraction = 1)
        : EffectItemSelect(owner, std::move(itemName), initial, std::move(options), SelectButton),
          left(leftFraction), right(rightFraction) {}
    std::unique_ptr<EffectItem> clone() const override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    float left; // the button's span of its row, as fractions of the row's width
    float right;

private:
    EffectItemSelectButton(const EffectItemSelectButton&) = default;
};

// An installed font family; the value is its position in the font manager's list.
class EffectItemFontSelect : public EffectItemSelect {
public:
    // Null takes the style's default family (or the first family when it is not installed); an unknown
    // name throws "invalid unordered_map<K, T> key".
    EffectItemFontSelect(OwnerList& owner, std::string itemName, const char* fontName = nullptr);
    std::unique_ptr<EffectItem> clone() const override;
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    // The process-wide list of installed families, built on first use from the font manager (empty
    // when no 2D drawing service exists then).
    static const std::shared_ptr<SharedList>& getFontList();
    // Position of the style's default family.
    static int32_t getDefaultFontValue();

private:
    EffectItemFontSelect(const EffectItemFontSelect&) = default;
};

// A fixed-size block of at most 1024 bytes (19). Text: two lower-case hexadecimal digits per byte.
class EffectItemData : public EffectItem {
public:
    static constexpr std::size_t kMaxSize = 1024;

    // Throws "invalid data size" above kMaxSize; the bytes are zero unless `initial` is given.
    EffectItemData(OwnerList& owner, std::string itemName, std::size_t size,
                   const uint8_t* initial = nullptr);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    // A text of another length than twice the size changes nothing and logs a warning; a pair that
    // does not begin with a hexadecimal digit stops the reading with "invalid hex format".
    void fromString(std::string_view text) override;

    std::vector<uint8_t> bytes;

private:
    EffectItemData(const EffectItemData&) = default;
};

// Colour space and range of a media input (18). Text: "<decoding space name>[,<range>]".
class EffectItemYUV : public EffectItem {
public:
    EffectItemYUV(OwnerList& owner, std::string itemName);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    // Never throws: a malformed range leaves what was set so far.
    void fromString(std::string_view text) override;

    int32_t colorSpace = 0; // position + 1 in the decoding list; 0 automatic
    int32_t range = 0;      // 0 limited, 1 full

private:
    EffectItemYUV(const EffectItemYUV&) = default;
};

class EffectItemNumber;

// Number items that share a movement when linked (201). Text: "1" linked, "0" not.
class EffectItemNumberGroup : public EffectItem {
public:
    EffectItemNumberGroup(OwnerList& owner, std::string itemName,
                          std::vector<EffectItemNumber*> memberList = {}, bool isLinked = false);

    void assign(const EffectItem& other) override;
    bool equals(const EffectItem& other) const override;
    // Copies the member pointers, not the members.
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override;
    void fromString(std::string_view text) override;

    // "[" + the members' names joined by "," + "]", each translated for `effectName` while a language
    // is active.
    std::string getMemberLabel(std::string_view effectName) const;
    // The number items' anchor rule applied with the largest key count among the members; true without
    // members.
    bool canEditAtFrame(const VideoContext& context) const;

    std::vector<EffectItemNumber*> members; // not owned
    bool linked;

private:
    EffectItemNumberGroup(const EffectItemNumberGroup&) = default;
};

// A push button (202): no value; always equal; empty text.
class EffectItemButton : public EffectItem {
public:
    EffectItemButton(OwnerList& owner, std::string itemName, std::function<void()> click = {},
                     float leftFraction = 0, float rightFraction = 1);

    void assign(const EffectItem&) override {}
    bool equals(const EffectItem&) const override { return true; }
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override { return {}; }
    void fromString(std::string_view) override {}
    std::shared_ptr<Component::EffectItemBaseControl> createControl(Component::EffectSetting& block,
                                                                    Window::WindowControl* parent) override;

    std::function<void()> onClick;
    float left; // layout of the button in its row
    float right;

private:
    EffectItemButton(const EffectItemButton&) = default;
};

// A heading in the setting window (203); `hidden` means shown closed.
class EffectItemGroupLabel : public EffectItem {
public:
    EffectItemGroupLabel(OwnerList& owner, std::string itemName)
        : EffectItem(owner, GroupLabel, std::move(itemName)) {}

    void assign(const EffectItem&) override {}
    bool equals(const EffectItem&) const override { return true; }
    std::unique_ptr<EffectItem> clone() const override;
    std::string toString() const override { return {}; }
    void fromString(std::string_view) override {}

private:
    EffectItemGroupLabel(const EffectItemGroupLabel&) = default;
};

// Converts object time to source time; the media input effects implement it and their position item
// points back at it.
class EffectItemTimeRangeConverter {
public:
    virtual ~EffectItemTimeRangeConverter() = default;
    // Media seconds to a 1-based media frame number.
    virtual int32_t timeToFrame(double seconds) const = 0;
    // A media frame number to seconds.
    virtual double frameToTime(int32_t frame) const = 0;
};

} // namespace Effect
