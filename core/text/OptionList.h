#pragma once

// The option list of select parameters: value -> name, shared by every item made from one definition.
// It lives in core because lists below the effect layer fill it too (the figure and wipe lists of the
// shared drawing resources); effect items know it as Effect::EffectItemSelect::SharedList.
//
// Threads: filled on the main thread before items use it, then only read.
// Ownership: held by shared pointers; lives as long as its last holder.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Effect {

// Ordered by value: the first option has the smallest value.
class OptionList {
public:
    // `translationKey` (the owning effect's name, may be null) selects the table names translate by.
    static std::shared_ptr<OptionList> create(const char* translationKey);
    explicit OptionList(const char* translationKey) : translationKey_(translationKey) {}

    // Keeps a copy of the name, then setItem.
    void addItem(int32_t value, std::string_view optionName);
    // Adds value -> name unless the value is present (it keeps its first name). `optionName` must
    // outlive the list.
    void setItem(int32_t value, const char* optionName);
    // Throws "invalid unordered_map<K, T> key" for an unknown name.
    int32_t getValue(std::string_view optionName) const;
    // The display name, translated while a language is active. Throws "invalid map<K, T> key" for
    // an unknown value.
    std::string_view getName(int32_t value) const;
    // The name as files store it, never translated; throws as getName.
    const char* getOptionName(int32_t value) const;
    bool contains(int32_t value) const { return values_.contains(value); }
    bool empty() const { return values_.empty(); }
    // The smallest value; 0 for an empty list.
    int32_t firstValue() const { return values_.empty() ? 0 : values_.begin()->first; }
    const std::map<int32_t, const char*>& items() const { return values_; }
    const char* translationKey() const { return translationKey_; }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::map<int32_t, const char*> values_;
    // Name -> value as rebuilt from `values_` in value order: a name shared by several values maps
    // to the smallest of them.
    std::unordered_map<std::string_view, int32_t, StringHash, std::equal_to<>> names_;
    const char* translationKey_;
    std::list<std::string> ownedNames_; // addresses stay fixed
};

} // namespace Effect
