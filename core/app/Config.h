#pragma once

// Typed settings bound to keys of one ini section.
//
// An owner (a service or a window) keeps its options in plain members and declares, next to each, a
// parameter that binds it to a key. The parameters of one section form a ParameterSet; the owner loads
// the set once when it is built and saves it back when it is destroyed, usually through a Binding:
//
//     ParameterSet set_{"Player"};
//     int volume_ = 0;
//     Int volumeParameter_{set_, "Volume", &volume_, 100};
//     Binding binding_{set_, stateFile}; // last: loads now, saves before the members above go
//
// Loading never fails and never logs: a missing or bad text gives the default.
// Threads: a set and its parameters belong to their owner's thread.
// Ownership: the set only points at its parameters and they only point at their targets; the owner
// holds all of them as members, which is why none of these types copies or moves.

#include "core/file/IniFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace System::Config {

class ParameterSet;

class Parameter {
public:
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The ini key; a static text.
    const char* key() const { return key_; }

    virtual void fromString(std::string_view text) = 0;
    virtual void toString(std::string& text) const = 0;
    virtual void resetToDefault() = 0;

protected:
    // Appends the parameter to `set`. The target is left alone until the first load.
    Parameter(ParameterSet& set, const char* key);
    // Parameters are members of their owner, never deleted through this base.
    ~Parameter() = default;

private:
    const char* key_;
};

// The bound variable and its default.
template <class T> class Value {
public:
    Value(T* target, T defaultValue) : target_(target), default_(std::move(defaultValue)) {}

    T* target() const { return target_; }
    const T& defaultValue() const { return default_; }

protected:
    T* target_;
    T default_;
};

// Decimal as std::stoi reads it (white space and sign first, trailing text ignored).
class Int final : public Parameter, public Value<std::int32_t> {
public:
    Int(ParameterSet& set, const char* key, std::int32_t* target, std::int32_t defaultValue);
    void fromString(std::string_view text) override;
    void toString(std::string& text) const override;
    void resetToDefault() override;
};

// Read as std::stof reads it, written with "%f"; both in the C locale.
class Float final : public Parameter, public Value<float> {
public:
    Float(ParameterSet& set, const char* key, float* target, float defaultValue);
    void fromString(std::string_view text) override;
    void toString(std::string& text) const override;
    void resetToDefault() override;
};

// UTF-8 text as it stands; an empty value is the empty text, not the default.
class String final : public Parameter, public Value<std::string> {
public:
    String(ParameterSet& set, const char* key, std::string* target, std::string defaultValue);
    void fromString(std::string_view text) override;
    void toString(std::string& text) const override;
    void resetToDefault() override;
};

// The parameters of one section, in construction order. A null section makes the set inert.
class ParameterSet {
public:
    explicit ParameterSet(const char* section) : section_(section) {}
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    const char* section() const { return section_; }
    const std::vector<Parameter*>& parameters() const { return parameters_; }

    // Sets every parameter from the section: its text when the key is there and reads, else the
    // default. An absent section gives every parameter its default.
    void load(const IniFile& file);
    // Writes every parameter into the section, creating the section and keys as needed; other keys
    // of the section stay as they are.
    void save(IniFile& file) const;

private:
    friend class Parameter;

    const char* section_;
    std::vector<Parameter*> parameters_;
};

// Remembers the file a set was loaded from: loads at construction, saves at destruction. Declare it
// after the set, the parameters and their targets, so that it goes first. The shared_ptr form keeps a
// shared file alive until the save. Saving never throws out of the destructor; a failure is logged.
class Binding {
public:
    Binding(ParameterSet& set, IniFile& file);
    Binding(ParameterSet& set, std::shared_ptr<IniFile> file);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    IniFile& file() const { return *file_; }

private:
    ParameterSet& set_;
    std::shared_ptr<IniFile> hold_;
    IniFile* file_;
};

} // namespace System::Config
