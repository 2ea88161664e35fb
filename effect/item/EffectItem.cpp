/*
 * Implements the setting items of an effect: small typed values that are loaded from text, written
 * back, compared, copied and shown as controls. An item adds itself to its owner's list when
 * constructed, under an interned name. Text comes in through fromString or fromFdoString, whose
 * base version simply forwards to fromString, and goes out through toString; assign and equals
 * convert the other item to their own type first. Controls are made by a factory installed at run
 * time, so no window class is named here beyond its pointer type. The factory, the setting window
 * pointer and the colour hook are process-wide and set without a lock, so install them before
 * other threads use items.
 */
#include "effect/item/EffectItem.h"

#include "core/HexDigit.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "media/image/YuvTable.h"
#include "media/text/FontManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>

namespace Effect {
namespace {

// A function-local static is built on first use, so the factory can be set or read even while
// other statics are still being initialized. It starts empty, and makeControl then gives no
// control.
ControlFactory& controlFactory() {
    static ControlFactory factory;
    return factory;
}

// "1"/"0" items read any decimal integer; non-zero is on.
bool readFlag(std::string_view text) {
    return System::Std::stoi(text) != 0;
}

// Byte offset of code point `index` (the end when the text is shorter).
std::size_t codePointOffset(std::string_view text, std::size_t index) {
    // The decoder moves `position` past one code point per round, so the result is a byte offset
    // on a code point boundary. For "aあb" and index 2 the steps are 1 and 3 bytes, giving 4.
    std::size_t position = 0;
    for (; index > 0 && position < text.size(); --index) {
        bool valid;
        System::String::decodeCodePoint(text, position, valid);
    }
    return position;
}

} // namespace

void setControlFactory(ControlFactory factory) {
    controlFactory() = std::move(factory);
}

namespace {
// Held as a bare pointer that nothing here deletes. It is null until setSettingWindowAccess is
// called, so users of getSettingWindowAccess must test it, and whoever installs the object should
// set null before destroying it.
SettingWindowAccess* installedSettingWindow = nullptr;
}

void setSettingWindowAccess(SettingWindowAccess* access) {
    installedSettingWindow = access;
}

SettingWindowAccess* getSettingWindowAccess() {
    return installedSettingWindow;
}

// ---- EffectItem ----

EffectItem::EffectItem(OwnerList& owner, uint8_t code, std::string_view itemName)
    : typeCode(code), name(internName(itemName)) {
    // The list order is the construction order, and this item is the last entry right after the
    // base constructor ends. EffectItemData relies on that to take itself out again when it
    // refuses its arguments.
    owner.push_back(this);
}

// Returns the one shared string for a name. The reference stays valid for the life of the process,
// because strings are added and never removed, and an unordered_set does not move its elements
// when it rehashes.
const std::string& EffectItem::internName(std::string_view text) {
    struct Hash {
        using is_transparent = void;
        // Hashing a string_view, together with the transparent equality, lets find() look up a
        // view without building a std::string. It has to agree with the hash of a stored string,
        // which the standard guarantees for std::string and its view.
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    // Never destroyed, so that items in static storage may outlive every other static.
    static auto* names = new std::unordered_set<std::string, Hash, std::equal_to<>>();
    static std::mutex lock;
    // Item names are mostly literals, named again for every effect made: a small table per thread by
    // the text's address (checked by content, as an address may come back with other text) spares the
    // shared table's lock and hash. Interned names live as long as the shared table, forever.
    struct Recent {
        const char* data = nullptr;
        const std::string* name = nullptr;
    };
    thread_local std::array<Recent, 256> recent{};
    // The multiplication spreads the address bits and the shift keeps the top 8 of 64, so the
    // index is 0 to 255 and fits the 256 slots. Two addresses that share a slot only overwrite
    // each other, which costs a trip to the shared table and not a wrong name.
    Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(text.data()) * 0x9E3779B97F4A7C15u) >> 56];
    if (slot.data == text.data() && slot.name != nullptr && *slot.name == text)
        return *slot.name;
    // Taken only after the per-thread slot missed. It covers both the lookup and the insertion, so
    // two threads naming the same new item end up with the same string.
    const std::lock_guard guard(lock);
    auto found = names->find(text);
    if (found == names->end())
        found = names->emplace(text).first;
    slot = {text.data(), &*found};
    return *found;
}

void EffectItem::fromFdoString(std::string_view text, std::string_view, std::string_view, bool) {
    fromString(text);
}

std::shared_ptr<Component::EffectItemBaseControl> EffectItem::createControl(Component::EffectSetting&,
                                                                            Window::WindowControl*) {
    return {};
}

// The base refuses by throwing, so a caller must know that the item takes a path before it calls
// this.
void EffectItem::setFilePath(std::string_view) {
    throw System::Exception::fromMessage("Effect::EffectItem::setFilePath", "not implement.");
}

// The common way from an item to its control: the item hands itself to the installed factory with
// the wanted kind. The result is null when no factory is installed, so callers of createControl
// must accept null.
std::shared_ptr<Component::EffectItemBaseControl>
EffectItem::makeControl(ControlKind kind, Component::EffectSetting& block, Window::WindowControl* parent) {
    const ControlFactory& factory = controlFactory();
    return factory ? factory(kind, block, parent, *this) : nullptr;
}

void EffectItem::throwWrongType() {
    throw System::Exception::fromMessage("Effect::EffectItem::to", "invalid effect item type.");
}

// ---- check ----

EffectItemCheck::EffectItemCheck(OwnerList& owner, std::string itemName, bool initial, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), value(initial) {}

void EffectItemCheck::assign(const EffectItem& other) {
    value = other.to<EffectItemCheck>().value;
}

bool EffectItemCheck::equals(const EffectItem& other) const {
    return value == other.to<EffectItemCheck>().value;
}

// The copy is built from the object's own class, so a derived item must override clone as well;
// with an inherited one, a check button would come back as a plain check and make the wrong
// control. The copy constructor gets no owner list, so the caller alone holds the result.
std::unique_ptr<EffectItem> EffectItemCheck::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemCheck::toString() const {
    return value ? "1" : "0";
}

void EffectItemCheck::fromString(std::string_view text) {
    value = readFlag(text);
}

// The hasControl test belongs to this version only. EffectItemCheckButton overrides it and asks
// for its control without looking at the flag.
std::shared_ptr<Component::EffectItemBaseControl>
EffectItemCheck::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return hasControl ? makeControl(ControlKind::Check, block, parent) : nullptr;
}

std::unique_ptr<EffectItem> EffectItemCheckInteger::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::unique_ptr<EffectItem> EffectItemCheckButton::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemCheckButton::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::CheckButton, block, parent);
}

// ---- integer ----

EffectItemInteger::EffectItemInteger(OwnerList& owner, std::string itemName, int32_t initial,
                                     int32_t minimumValue, int32_t maximumValue, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), value(initial), defaultValue(initial),
      minimum(minimumValue), maximum(maximumValue) {}

// The default and the bounds travel with the value, so a range changed on one item reaches the
// other. equals looks at the value alone: two items both at 5 are equal even if one allows 0 to 10
// and the other 0 to 100.
void EffectItemInteger::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemInteger>();
    value = source.value;
    defaultValue = source.defaultValue;
    minimum = source.minimum;
    maximum = source.maximum;
}

bool EffectItemInteger::equals(const EffectItem& other) const {
    return value == other.to<EffectItemInteger>().value;
}

std::unique_ptr<EffectItem> EffectItemInteger::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemInteger::toString() const {
    return std::to_string(value);
}

void EffectItemInteger::fromString(std::string_view text) {
    // The number is stored as parsed; minimum and maximum are not applied here. Text that does not
    // parse makes stoi throw and leaves the old value in place.
    value = System::Std::stoi(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemInteger::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    // IntegerNoControl is a type code whose items hold a value but show nothing, whatever
    // hasControl says. The remaining codes get the plain integer control except LayerRange, which
    // has its own.
    if (!hasControl || typeCode == IntegerNoControl)
        return nullptr;
    return makeControl(typeCode == LayerRange ? ControlKind::LayerRange : ControlKind::Integer, block,
                       parent);
}

std::unique_ptr<EffectItem> EffectItemScene::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemScene::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Scene, block, parent);
}

std::unique_ptr<EffectItem> EffectItemLayerRange::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

// ---- text ----

EffectItemText::EffectItemText(OwnerList& owner, std::string itemName, std::string initial)
    : EffectItem(owner, Text, std::move(itemName)), text(std::move(initial)) {}

// Copies a whole text or applies a difference made by reduceToDifference. With both keep counts 0
// the source replaces everything; otherwise it replaces only the middle of the current text. On
// "abcXde", a source holding "YY" with keepFirst 3 and keepLast 2 gives "abcYYde". The keep counts
// themselves are not copied, so this item goes on holding a full text.
void EffectItemText::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemText>();
    if (source.keepFirst == 0 && source.keepLast == 0) {
        text = source.text;
        return;
    }
    const std::size_t length = System::String::countCodePoints(text);
    // The counts are clamped to the current text, which may be shorter than the one the difference
    // was made from. The tail is limited to what the head leaves, so no code point is kept twice:
    // with 4 code points, keepFirst 3 and keepLast 2, the tail shrinks to 1.
    const std::size_t first = std::min<std::size_t>(std::max(source.keepFirst, 0), length);
    const std::size_t last = std::min<std::size_t>(std::max(source.keepLast, 0), length - first);
    const std::size_t headEnd = codePointOffset(text, first);
    const std::size_t tailStart = codePointOffset(text, length - last);
    text = text.substr(0, headEnd) + source.text + text.substr(tailStart);
}

bool EffectItemText::equals(const EffectItem& other) const {
    return text == other.to<EffectItemText>().text;
}

std::unique_ptr<EffectItem> EffectItemText::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

// Puts the text on a single line: a backslash is doubled and a line break becomes a backslash and
// the letter n. CRLF, a lone CR and a lone LF are written alike, so after a round trip every break
// is a plain LF.
std::string EffectItemText::toString() const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes toString's escapes. A backslash before another character, or at the very end, is kept as
// it stands. Pairs are consumed from the left, so two backslashes followed by n give one backslash
// and the letter n, not a line break.
void EffectItemText::fromString(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
            if (source[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (source[i + 1] == 'n') {
                out += '\n';
                ++i;
                continue;
            }
        }
        out += source[i];
    }
    text = std::move(out);
}

// Under the key "text" the source is a hex dump of UTF-16 units; other keys carry ordinary escaped
// text. The units are collected first and converted together, so surrogate pairs stay whole, and a
// bad digit throws before the item's text is touched.
void EffectItemText::fromFdoString(std::string_view source, std::string_view key, std::string_view, bool) {
    if (key != "text") {
        fromString(source);
        return;
    }
    std::u16string units;
    units.reserve(source.size() / 4);
    // Takes four digits per unit and ignores a shorter rest at the end.
    for (std::size_t i = 0; i + 4 <= source.size(); i += 4) {
        int digits[4];
        for (int d = 0; d < 4; ++d) {
            digits[d] = System::String::hexDigitValue(source[i + d]);
            if (digits[d] < 0)
                throw std::runtime_error("invalid hex format");
        }
        // The low byte comes first in the dump: "4230" holds the bytes 42 and 30, which make
        // 0x3042, the letter あ.
        const auto unit =
            static_cast<char16_t>((digits[2] * 16 + digits[3]) << 8 | (digits[0] * 16 + digits[1]));
        // Legacy files dump the whole zero-padded buffer.
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    text = System::String::utf16ToUtf8(units);
}

// Shrinks two full texts to the part in which they differ, so that assigning either one to an item
// holding the other restores the full text. "abcXde" and "abcYYde" become "X" and "YY", both with
// keepFirst 3 and keepLast 2. Texts with nothing in common keep both counts at 0, which assign
// reads as a full replacement, and that is then correct.
void EffectItemText::reduceToDifference(EffectItemText& before, EffectItemText& after) {
    const std::string& a = before.text;
    const std::string& b = after.text;
    // Common prefix and suffix in whole code points: compare bytes, then step back to a boundary.
    const std::size_t shorter = std::min(a.size(), b.size());
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx, so an offset at such a
    // byte lies inside a character. The end of the text counts as a boundary.
    auto continues = [](const std::string& text, std::size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::size_t head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    // Both texts must be tested, as the bytes at `head` may differ. あ (E3 81 82) and い (E3 81 84)
    // share two bytes, but cutting there would split both letters, so head goes back to 0.
    while (head > 0 && (continues(a, head) || continues(b, head)))
        --head;
    std::size_t tail = 0;
    // The bound keeps the suffix from reaching into the prefix. For "aa" and "aaa" the prefix
    // already takes 2 bytes, so the tail stays 0 and the differences are an empty text and "a".
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // Testing `a` is enough here because the bytes of the suffix are the same in both texts. é (C3
    // A9) and © (C2 A9) share only their last byte, so tail goes back to 0.
    while (tail > 0 && continues(a, a.size() - tail))
        --tail;
    const auto prefix =
        static_cast<int32_t>(System::String::countCodePoints(std::string_view(a).substr(0, head)));
    const auto suffix =
        static_cast<int32_t>(System::String::countCodePoints(std::string_view(a).substr(a.size() - tail)));
    // `a` and `b` refer to the very texts cut here, so the counts above have to be taken first.
    // Head and tail are bytes for the cutting, while keepFirst and keepLast are code points, the
    // unit assign works in.
    for (EffectItemText* state : {&before, &after}) {
        state->keepFirst = prefix;
        state->keepLast = suffix;
        state->text = state->text.substr(head, state->text.size() - head - tail);
    }
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemText::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Text, block, parent);
}

// ---- string ----

EffectItemString::EffectItemString(OwnerList& owner, std::string itemName, std::string initial, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), text(std::move(initial)) {}

void EffectItemString::assign(const EffectItem& other) {
    text = other.to<EffectItemString>().text;
}

bool EffectItemString::equals(const EffectItem& other) const {
    return text == other.to<EffectItemString>().text;
}

std::unique_ptr<EffectItem> EffectItemString::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

// Written raw, with none of the escaping that EffectItemText does, so a line break in the value
// would go into the output as it is.
std::string EffectItemString::toString() const {
    return text;
}

void EffectItemString::fromString(std::string_view source) {
    text.assign(source);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemString::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::String, block, parent);
}

// ---- colour ----

EffectItemColor::EffectItemColor(OwnerList& owner, std::string itemName, uint32_t rgb, bool noColor,
                                 uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), red(static_cast<uint8_t>(rgb >> 16)),
      green(static_cast<uint8_t>(rgb >> 8)), blue(static_cast<uint8_t>(rgb)), none(noColor ? 1 : 0) {}

void EffectItemColor::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemColor>();
    red = source.red;
    green = source.green;
    blue = source.blue;
    none = source.none;
}

// The none flag takes part, so "no colour" and black differ although both have zero channels.
bool EffectItemColor::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemColor>();
    return red == source.red && green == source.green && blue == source.blue && none == source.none;
}

std::unique_ptr<EffectItem> EffectItemColor::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemColor::toString() const {
    if (none)
        return {};
    return System::String::format("%02x%02x%02x", red, green, blue);
}

// Empty text means no colour, the form toString writes for it. Otherwise exactly six hex digits
// must remain after trimming; text of blanks only is not empty and therefore throws. The digits go
// through a local array, so a failure leaves the item unchanged.
void EffectItemColor::fromString(std::string_view source) {
    if (source.empty()) {
        // equals compares the channels as well, so they are cleared to make items read from empty
        // text equal to each other.
        red = green = blue = 0;
        none = 1;
        return;
    }
    std::string text(source);
    System::String::trim(text);
    uint8_t channels[3];
    bool valid = text.size() == 6;
    for (int i = 0; valid && i < 3; ++i) {
        const int high = System::String::hexDigitValue(text[i * 2]);
        const int low = System::String::hexDigitValue(text[i * 2 + 1]);
        valid = high >= 0 && low >= 0;
        channels[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (!valid)
        throw std::runtime_error("RGB argument is invalid.");
    red = channels[0];
    green = channels[1];
    blue = channels[2];
    none = 0;
}

// Tries a decimal number first and falls back to hex digits. "16711680" is 0xff0000 and gives pure
// red, while "123456" is also taken as decimal, 0x01e240, and gives 1, 226, 64 rather than the hex
// reading.
void EffectItemColor::fromNumberString(std::string_view text) {
    int rgb;
    try {
        rgb = System::Std::stoi(text);
    } catch (const std::exception&) {
        fromString(text);
        return;
    }
    red = static_cast<uint8_t>(rgb >> 16);
    green = static_cast<uint8_t>(rgb >> 8);
    blue = static_cast<uint8_t>(rgb);
    none = 0;
}

namespace {

EffectItemColor::ExpandedColorHook& expandedColorHook() {
    static EffectItemColor::ExpandedColorHook hook;
    return hook;
}

// A decimal integer as the standard parse reads it, or nothing.
std::optional<int> readInteger(std::string_view text) {
    try {
        return System::Std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Clamping comes before the cast because converting an out-of-range float to uint8_t is undefined,
// and strongly coloured YCbCr input does leave 0 to 255.
uint8_t roundChannel(float value) {
    return static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0f, 255.0f));
}

} // namespace

// The key picks the format: a "no_" flag, a "color_yc" dump, or an ordinary colour. For the
// ordinary one, `flag` allows a decimal number to be tried before hex. Unusable text under the
// first two kinds of key leaves the colour alone, while the hex path throws.
void EffectItemColor::fromFdoString(std::string_view source, std::string_view key, std::string_view,
                                    bool flag) {
    if (key.starts_with("no_")) {
        // Only a positive number clears the colour. Zero or unreadable text keeps what an earlier
        // key set.
        if (std::optional<int> number = readInteger(source); number && *number > 0) {
            red = green = blue = 0;
            none = 1;
        }
        return;
    }
    if (key.starts_with("color_yc")) {
        if (source.size() != 12)
            return;
        float channels[3];
        for (int c = 0; c < 3; ++c) {
            int digits[4];
            for (int d = 0; d < 4; ++d) {
                digits[d] = System::String::hexDigitValue(source[static_cast<std::size_t>(c * 4 + d)]);
                if (digits[d] < 0)
                    return;
            }
            // Low byte first, as in the text dump, and signed because the two colour differences
            // can be negative.
            const auto value = static_cast<int16_t>(
                static_cast<uint16_t>((digits[2] * 16 + digits[3]) << 8 | (digits[0] * 16 + digits[1])));
            channels[c] = static_cast<float>(value);
        }
        const float y = channels[0];
        const float cb = channels[1];
        const float cr = channels[2];
        // Luma 4096 stands for full brightness. "001000000000" gives y 0x1000 = 4096 with cb and
        // cr 0, so each channel is 4096 * 255 / 4096 = 255, which is white.
        constexpr float kScale = 255.0f / 4096.0f;
        red = roundChannel((y + 1.402f * cr) * kScale);
        green = roundChannel((y - 0.344f * cb - 0.714f * cr) * kScale);
        blue = roundChannel((y + 1.772f * cb) * kScale);
        none = 0;
        return;
    }
    if (flag && readInteger(source)) {
        fromNumberString(source);
        return;
    }
    fromString(source);
}

void EffectItemColor::setExpandedColorHook(ExpandedColorHook hook) {
    expandedColorHook() = std::move(hook);
}

// Gives the channels as fractions of 255 with alpha fixed at 1; the none flag is not visible in
// the result, so callers that care must check it. The hook gets a local copy of the channels to
// change, so the stored colour stays as it is. A null context skips the hook.
std::array<float, 4> EffectItemColor::getValue(const VideoContext* context) const {
    uint8_t rgb[3] = {red, green, blue};
    if (context != nullptr && context->isExpandedColor() && expandedColorHook())
        expandedColorHook()(*context, *this, rgb);
    return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f};
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemColor::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Color, block, parent);
}

// ---- option lists and select items ----

EffectItemSelect::EffectItemSelect(OwnerList& owner, std::string itemName, int32_t initial,
                                   std::shared_ptr<SharedList> options, uint8_t code)
    : EffectItem(owner, code, std::move(itemName)), list(std::move(options)), value(initial) {}

// Only the value is copied, so the number is shown through this item's own option list.
void EffectItemSelect::assign(const EffectItem& other) {
    value = other.to<EffectItemSelect>().value;
}

bool EffectItemSelect::equals(const EffectItem& other) const {
    return value == other.to<EffectItemSelect>().value;
}

std::unique_ptr<EffectItem> EffectItemSelect::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemSelect::toString() const {
    if (!list)
        System::Std::throwInvalidMapKey();
    return list->getOptionName(value);
}

// Keeps the value inside the list: a number that is not an option becomes the list's first value.
// The list must not be null, which both callers check.
void EffectItemSelect::setListedValue(int32_t candidate) {
    value = list->contains(candidate) ? candidate : list->firstValue();
}

// An unknown option name is ignored and the present value stays, so a missing name does not stop
// the loading.
void EffectItemSelect::fromString(std::string_view text) {
    if (!list)
        return;
    int32_t found;
    try {
        found = list->getValue(text);
    } catch (const std::out_of_range&) {
        return;
    }
    setListedValue(found);
}

void EffectItemSelect::fromFdoString(std::string_view text, std::string_view, std::string_view, bool) {
    // Up to two code points are read as the option's number, anything longer as its name. "12"
    // selects option 12, or the first option if 12 is not listed.
    if (list && System::String::countCodePoints(text) <= 2) {
        setListedValue(System::Std::stoi(text));
        return;
    }
    fromString(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemSelect::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Select, block, parent);
}

std::unique_ptr<EffectItem> EffectItemSelectButton::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemSelectButton::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::SelectButton, block, parent);
}

// ---- font select ----

const std::shared_ptr<EffectItemSelect::SharedList>& EffectItemFontSelect::getFontList() {
    static const std::shared_ptr<SharedList> list = [] {
        auto fonts = SharedList::create(nullptr);
        int32_t position = 0;
        for (const Media::FontDefine* define : Media::FontManager::getFontList())
            fonts->addItem(position++, define->getName());
        return fonts;
    }();
    return list;
}

// Resolved once per process, so a later change of the setting has no effect here. It tries the
// family's name in the list, then the listed family the font manager substitutes, then the first
// entry; a failed lookup just leads to the next attempt.
int32_t EffectItemFontSelect::getDefaultFontValue() {
    static const int32_t value = [] {
        const SharedList& fonts = *getFontList();
        std::string family = "Yu Gothic UI";
        if (const Setting::SettingService* settings = Setting::SettingService::Get())
            family = settings->font.findValue("DefaultFamily").toString(family);
        try {
            return fonts.getValue(family);
        } catch (const std::out_of_range&) {
        }
        // A family this machine lacks: the installed family the font manager resolves it to.
        try {
            const Media::Font font = Media::FontManager::getFont(family, false, false);
            for (const auto& [position, optionName] : fonts.items())
                if (font && font.familyName() == optionName)
                    return position;
        } catch (const std::exception&) {
        }
        return fonts.firstValue();
    }();
    return value;
}

EffectItemFontSelect::EffectItemFontSelect(OwnerList& owner, std::string itemName, const char* fontName)
    : EffectItemSelect(owner, std::move(itemName), 0, getFontList(), FontSelect) {
    // The 0 given to the base is a placeholder. A null font name asks for the default font; a
    // given name is looked up in the list.
    value = fontName != nullptr ? list->getValue(fontName) : getDefaultFontValue();
}

std::unique_ptr<EffectItem> EffectItemFontSelect::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemFontSelect::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::FontSelect, block, parent);
}

// ---- data ----

EffectItemData::EffectItemData(OwnerList& owner, std::string itemName, std::size_t size,
                               const uint8_t* initial)
    : EffectItem(owner, Data, std::move(itemName)) {
    if (size > kMaxSize) {
        // The base constructor has already put this item in the owner's list. When a constructor
        // throws, the object ceases to exist, so without this the list would keep a dangling
        // pointer.
        owner.pop_back();
        throw System::Exception::fromMessage("Effect::EffectItemData::EffectItemData", "invalid data size");
    }
    if (initial != nullptr)
        bytes.assign(initial, initial + size);
    else
        bytes.assign(size, 0);
}

// The size comes along with the contents, and with it the text length that fromString accepts from
// then on.
void EffectItemData::assign(const EffectItem& other) {
    bytes = other.to<EffectItemData>().bytes;
}

bool EffectItemData::equals(const EffectItem& other) const {
    return bytes == other.to<EffectItemData>().bytes;
}

std::unique_ptr<EffectItem> EffectItemData::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemData::toString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i * 2] = kDigits[bytes[i] >> 4];
        out[i * 2 + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

void EffectItemData::fromString(std::string_view text) {
    constexpr const char* kPlace = "Effect::EffectItemData::fromString";
    // The size set at construction is the format: 4 bytes need exactly 8 characters, and no
    // padding or cutting is done.
    if (text.size() != bytes.size() * 2) {
        // The value is dropped; say so, or a lost setting goes unnoticed.
        System::Log::warn(kPlace, "invalid data length (%zu characters for %zu bytes)", text.size(),
                          bytes.size());
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = System::String::hexDigitValue(text[i * 2]);
        if (high < 0) {
            System::Log::warn(kPlace, "invalid hex format");
            return;
        }
        const int low = System::String::hexDigitValue(text[i * 2 + 1]);
        bytes[i] = static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
    }
}

// ---- YUV ----

EffectItemYUV::EffectItemYUV(OwnerList& owner, std::string itemName)
    : EffectItem(owner, YUV, std::move(itemName)) {}

void EffectItemYUV::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemYUV>();
    colorSpace = source.colorSpace;
    range = source.range;
}

bool EffectItemYUV::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemYUV>();
    return colorSpace == source.colorSpace && range == source.range;
}

std::unique_ptr<EffectItem> EffectItemYUV::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

// Both values 0 are written as empty text, which fromString reads back as 0 and 0. A range without
// a colour space keeps its comma, as in ",1", so the number cannot be taken for a name.
std::string EffectItemYUV::toString() const {
    if (colorSpace == 0 && range == 0)
        return {};
    std::string text;
    const auto& spaces = Media::YUVformat::getYUV2RGBTable();
    // colorSpace counts from 1, since 0 means none is chosen: value 1 is table entry 0. A value
    // beyond the table adds no name.
    if (colorSpace > 0 && static_cast<std::size_t>(colorSpace) <= spaces.size())
        text = spaces[colorSpace - 1].name;
    if (range != 0) {
        text += ',';
        text += std::to_string(range);
    }
    return text;
}

// Both fields are reset first, so a text without a range, or with one that does not parse, ends
// with range 0 instead of the former value.
void EffectItemYUV::fromString(std::string_view text) {
    colorSpace = 0;
    range = 0;
    if (text.empty())
        return;
    const std::size_t comma = text.find(',');
    // Without a comma, find returns npos and substr takes the whole text as the name.
    colorSpace = Media::YUVformat::getYUV2RGBIndex(text.substr(0, comma));
    if (comma == std::string_view::npos)
        return;
    try {
        range = System::Std::stoi(text.substr(comma + 1));
    } catch (const std::exception&) {
    }
}

// ---- number group, button, group label ----

EffectItemNumberGroup::EffectItemNumberGroup(OwnerList& owner, std::string itemName,
                                             std::vector<EffectItemNumber*> memberList, bool isLinked)
    : EffectItem(owner, NumberGroup, std::move(itemName)), members(std::move(memberList)), linked(isLinked) {}

// Only the link state is copied. The member pointers refer to number items of this group's own
// effect, and taking the other's would tie the group to a different object.
void EffectItemNumberGroup::assign(const EffectItem& other) {
    linked = other.to<EffectItemNumberGroup>().linked;
}

bool EffectItemNumberGroup::equals(const EffectItem& other) const {
    return linked == other.to<EffectItemNumberGroup>().linked;
}

std::unique_ptr<EffectItem> EffectItemNumberGroup::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::string EffectItemNumberGroup::toString() const {
    return linked ? "1" : "0";
}

void EffectItemNumberGroup::fromString(std::string_view text) {
    linked = readFlag(text);
}

EffectItemButton::EffectItemButton(OwnerList& owner, std::string itemName, std::function<void()> click,
                                   float leftFraction, float rightFraction)
    : EffectItem(owner, Button, std::move(itemName)), onClick(std::move(click)), left(leftFraction),
      right(rightFraction) {}

std::unique_ptr<EffectItem> EffectItemButton::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemButton::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Button, block, parent);
}

std::unique_ptr<EffectItem> EffectItemGroupLabel::clone() const {
    return std::unique_ptr<EffectItem>(new std::remove_cvref_t<decltype(*this)>(*this));
}

} // namespace Effect
