/*
 * Moves values between an ini section and the plain variables of an owner. Each parameter
 * registers itself in its ParameterSet on construction, and the set then walks those pointers to
 * load or save through the virtual text conversions. Binding ties both walks to a lifetime,
 * loading when built and saving when destroyed, so parameters and targets must exist before it and
 * outlast it.
 */
#include "core/app/Config.h"

#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"

#include <exception>

namespace System::Config {

// Only the address is stored, as the derived part is not built yet and its virtual functions can't
// be called here. Construction order becomes load and save order.
Parameter::Parameter(ParameterSet& set, const char* key) : key_(key) {
    set.parameters_.push_back(this);
}

// ---- Int ----------------------------------------------------------------------------------------

Int::Int(ParameterSet& set, const char* key, std::int32_t* target, std::int32_t defaultValue)
    : Parameter(set, key), Value(target, defaultValue) {}

// A failed conversion writes the default, so the target never keeps its earlier value.
void Int::fromString(std::string_view text) {
    try {
        *target_ = Std::stoi(text);
    } catch (const std::exception&) {
        *target_ = default_;
    }
}

void Int::toString(std::string& text) const {
    text = std::to_string(*target_);
}

void Int::resetToDefault() {
    *target_ = default_;
}

// ---- Float --------------------------------------------------------------------------------------

Float::Float(ParameterSet& set, const char* key, float* target, float defaultValue)
    : Parameter(set, key), Value(target, defaultValue) {}

void Float::fromString(std::string_view text) {
    try {
        *target_ = Std::stof(text);
    } catch (const std::exception&) {
        *target_ = default_;
    }
}

// "%f" keeps six decimals: 0.5 becomes "0.500000", while 0.0000001 becomes "0.000000" and loads
// back as 0.
void Float::toString(std::string& text) const {
    text = System::String::format("%f", static_cast<double>(*target_));
}

void Float::resetToDefault() {
    *target_ = default_;
}

// ---- String -------------------------------------------------------------------------------------

String::String(ParameterSet& set, const char* key, std::string* target, std::string defaultValue)
    : Parameter(set, key), Value(target, std::move(defaultValue)) {}

void String::fromString(std::string_view text) {
    target_->assign(text);
}

void String::toString(std::string& text) const {
    text = *target_;
}

void String::resetToDefault() {
    *target_ = default_;
}

// ---- ParameterSet -------------------------------------------------------------------------------

void ParameterSet::load(const IniFile& file) {
    if (section_ == nullptr)
        return;
    // An absent section is the shared empty one, so every key is missing and takes its default.
    IniFile::SectionRef section = file.findSection(section_);
    for (Parameter* parameter : parameters_) {
        // The try sits inside the loop so that one failing parameter takes its default and the
        // rest still load.
        try {
            // Testing for the key separates a missing one, which takes the default, from one with
            // empty text, which a String keeps as empty.
            if (section.contains(parameter->key()))
                parameter->fromString(section.findValue(parameter->key()).text);
            else
                parameter->resetToDefault();
        } catch (const std::exception&) {
            parameter->resetToDefault();
        }
    }
}

void ParameterSet::save(IniFile& file) const {
    if (section_ == nullptr)
        return;
    // Values equal to their default are written too, so a later change of a default in code won't
    // affect keys already saved.
    for (const Parameter* parameter : parameters_)
        parameter->toString(file.getValue(section_, parameter->key()).text);
}

// ---- Binding ------------------------------------------------------------------------------------

Binding::Binding(ParameterSet& set, IniFile& file) : set_(set), file_(&file) {
    set_.load(*file_);
}

// hold_ is declared before file_ and so is initialised first; file_ must read it, since the
// parameter has been moved from by then.
Binding::Binding(ParameterSet& set, std::shared_ptr<IniFile> file)
    : set_(set), hold_(std::move(file)), file_(hold_.get()) {
    set_.load(*file_);
}

Binding::~Binding() {
    // An exception leaving a destructor would terminate the program. Parameters written before a
    // failure stay changed in the file object.
    try {
        set_.save(*file_);
    } catch (const std::exception& e) {
        Log::error("System::Config::Binding::~Binding", "failed to save parameters. [%s] (%s)",
                   set_.section() != nullptr ? set_.section() : "", e.what());
    }
}

} // namespace System::Config
