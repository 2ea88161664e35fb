// The header directives of script effects: comment lines ("--track0:速さ,0,100,10") that become the
// prototype's items or set its language, label, information text and filter flag.

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/script/ScriptEffect.h"

#include <array>
#include <exception>

namespace Effect {
namespace {

// Scans a script's text line by line and turns its "--" directives into the effect's items, label,
// information text, language and filter flag. makeScriptParams runs a HeaderParser over the text;
// parse picks the directive by prefix, handle cuts the fields and builds the item, and add gives
// it to the effect and records its key. The effect's item list and its common resource are the
// state all of this writes to. A throw while parsing ends the header at that point and keeps what
// was added before. The language is settled last, as the text may name one itself.
constexpr const char* kPlace = "Effect::ScriptEffect::makeScriptParams";
// 0.1 in single precision, the step of a track without one.
constexpr double kDefaultStep = static_cast<double>(0.1f);

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and end
// a field in the middle of Japanese text. A tab is below 32, so it ends a field too.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Reads fields one by one: leading spaces skipped, ended by the separator or a control character
// (which is consumed), trailing spaces removed. Past the end every field is empty.
class Fields {
public:
    explicit Fields(std::string_view text) : rest_(text) {}

    // The result is a view into the script text, not a copy. " a b , 5" gives "a b", then "5",
    // then empty fields. With ';' as separator commas stay in the field, which table values such
    // as "{1,2}" need.
    std::string_view next(char separator = ',') {
        while (!rest_.empty() && rest_.front() == ' ')
            rest_.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest_.size() && rest_[end] != separator && !isControl(rest_[end]))
            ++end;
        std::string_view field = trimRight(rest_.substr(0, end));
        // The extra 1 swallows the separator; at the end of the text there is none, and
        // remove_prefix must not go past the size.
        rest_.remove_prefix(end < rest_.size() ? end + 1 : end);
        return field;
    }
    // Up to `stop` or a control character, as written; the stop character is consumed.
    std::string_view nextRaw(char stop, bool& stopped) {
        std::size_t end = 0;
        while (end < rest_.size() && rest_[end] != stop && !isControl(rest_[end]))
            ++end;
        std::string_view field = rest_.substr(0, end);
        // Tells "name=" with an empty value from a name that ran into a control character or the
        // end; both return the same field.
        stopped = end < rest_.size() && rest_[end] == stop;
        rest_.remove_prefix(end < rest_.size() ? end + 1 : end);
        return field;
    }

private:
    std::string_view rest_;
};

// The text after the line's first ":", or empty.
std::string_view afterColon(std::string_view line) {
    std::size_t colon = line.find(':');
    // Nothing is trimmed here, so callers that take the result whole keep its spaces.
    return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

double readReal(std::string_view text) {
    return text.empty() ? 0.0 : System::Std::stod(text);
}

int32_t readInteger(std::string_view text) {
    return text.empty() ? 0 : System::Std::stoi(text);
}

uint32_t readHex(std::string_view text) {
    return static_cast<uint32_t>(System::Std::stoul(text, nullptr, 16));
}

// The size test keeps a lone quote, which is both front and back, from making size() - 2 wrap
// around.
std::string_view unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Selects the case in handle. The order here has no effect on matching; that follows kDirectives
// alone.
enum class Directive {
    Track,
    Check,
    Color,
    File,
    Folder,
    Font,
    Figure,
    Value,
    Text,
    Select,
    Dialog,
    Param,
    Data,
    Group,
    Filter,
    Script,
    Label,
    Information,
};

// The length of `text` also tells keyName where the directive word ends, so the spelling must be
// the exact prefix of the line.
struct DirectiveName {
    std::string_view text;
    Directive directive;
};

// Tested in this order; the first prefix that matches wins.
constexpr std::array<DirectiveName, 18> kDirectives = {{
    {"--track", Directive::Track},
    {"--check", Directive::Check},
    {"--color", Directive::Color},
    {"--file", Directive::File},
    {"--folder", Directive::Folder},
    {"--font", Directive::Font},
    {"--figure", Directive::Figure},
    {"--value", Directive::Value},
    {"--text", Directive::Text},
    {"--select", Directive::Select},
    {"--dialog", Directive::Dialog},
    {"--param", Directive::Param},
    {"--data", Directive::Data},
    {"--group", Directive::Group},
    {"--filter", Directive::Filter},
    {"--script", Directive::Script},
    {"--label", Directive::Label},
    {"--information", Directive::Information},
}};

// Turns one section's directives into items of `effect`.
class HeaderParser {
public:
    HeaderParser(ScriptEffect& effect, std::string* label) : effect_(effect), label_(label) {}

    // Lines that start with neither a known directive nor "--[[" are passed over, so directives
    // may stand anywhere between lines of script code. The views handed on point into scriptText,
    // which must not change while this runs.
    void parse() {
        std::string_view text = effect_.commonResource->scriptText;
        ScriptFileParser::LineReader lines(text);
        std::string_view line;
        while (lines.next(line)) {
            if (!line.starts_with("--"))
                continue;
            const DirectiveName* match = nullptr;
            for (const DirectiveName& candidate : kDirectives) {
                // Only the prefix has to match: "--track0:" and "--track@size:" are both Track,
                // and keyName sorts out the rest.
                if (line.starts_with(candidate.text)) {
                    match = &candidate;
                    break;
                }
            }
            if (match != nullptr) {
                handle(*match, line);
            } else if (line.starts_with("--[[")) {
                // Turns the line's address into an offset in the whole text, which works because
                // the line is a view into it; 4 steps over "--[[".
                const std::size_t from = static_cast<std::size_t>(line.data() - text.data()) + 4;
                const std::size_t end = ScriptFileParser::findBlockEnd(text, from);
                // findBlockEnd returns its start both when no "]]" follows and when one stands
                // right there, and the second test tells these apart. A closed block is skipped
                // with the rest of its last line, so directives inside it have no effect; after an
                // unclosed one, reading simply goes on with the next line.
                if (end != from || text.substr(from).starts_with("]]"))
                    lines.skipToLineAfter(end);
            }
        }
    }

    // Set only once the lookup for "--script" has returned. If that lookup throws, this stays
    // false and makeScriptParams falls back to its caller's language.
    bool languageChosen = false;

private:
    // The directive's name: after "@" when it follows the directive word, else after "--"; `rest` gets
    // the fields.
    static std::string keyName(const DirectiveName& match, std::string_view line, std::string_view& rest) {
        // "--track@size:幅,0,100" gives the name "size", while "--track0:幅,0,100" gives "track0";
        // in both, `rest` starts at "幅".
        std::string_view after = line.substr(match.text.size());
        std::string_view source = after.starts_with('@') ? after.substr(1) : line.substr(2);
        return std::string(ScriptFileParser::readName(source, rest));
    }

    void add(std::unique_ptr<EffectItem> item, const std::string& key) {
        // Ownership passes to the effect here; the entry below keeps only a pointer, so the item
        // has to live as long as the entries do.
        EffectItem& added = effect_.addKeyedItem(std::move(item), key);
        // Every item has its own entry, so the instances' item lists match the prototype's one for one;
        // a repeated key still finds the first item.
        effect_.commonResource->entries.push_back({key, &added});
    }

    // "--value", "--param" and plain dialog entries.
    void addValue(const std::string& key, std::string label, std::string_view value) {
        // The delimiters decide the type and are cut off: "abc" in quotes becomes a String holding
        // abc, {1,2} a ScriptTable holding 1,2, and a bare 12 stays a ScriptValue.
        uint8_t code = EffectItem::ScriptValue;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            code = EffectItem::String;
            value = value.substr(1, value.size() - 2);
        } else if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
            code = EffectItem::ScriptTable;
            value = value.substr(1, value.size() - 2);
        }
        add(std::make_unique<EffectItemString>(effect_.itemList, std::move(label), std::string(value), code),
            key);
    }

    void handle(const DirectiveName& match, std::string_view line);
    void handleDialog(std::string_view line);
    void handleParam(std::string_view line);

    ScriptEffect& effect_;
    std::string* label_;
};

// Each case reads all its fields before it calls add, so a field that fails to convert leaves no
// entry for its directive. Fields are read in separate statements because each read consumes text
// and the order of function arguments is not fixed.
void HeaderParser::handle(const DirectiveName& match, std::string_view line) {
    EffectItem::OwnerList& owner = effect_.itemList;
    std::string_view rest;
    // Track and Check use this to choose the key: "@local size" for "--track@size", plain "track0"
    // for "--track0". The other item directives with the "@" form do not look at it and put a
    // fixed prefix before the name.
    const bool atForm = line.substr(match.text.size()).starts_with('@');
    switch (match.directive) {
    case Directive::Track: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        // The text gives minimum, maximum, initial, but the item takes the initial value first.
        // "速さ,0,100,10" is a range of 0 to 100 starting at 10, with the default step.
        const double minimum = readReal(fields.next());
        const double maximum = readReal(fields.next());
        const double initial = readReal(fields.next());
        std::string_view stepText = fields.next();
        // A missing step gets the default, but a written "0" reaches the test below and throws.
        // That test is phrased as !(step > 0) so that NaN fails it as well. A step of 0.01 gives a
        // scale of 100; a step of 4 gives 0.25, which rounds to 0 and is refused.
        const double step = stepText.empty() ? kDefaultStep : System::Std::stod(stepText);
        // A step that gives no scale would make every value divide by zero.
        if (!(step > 0) || EffectItemNumber::roundToInt(1.0 / step) == 0)
            throw System::Exception::fromMessage(kPlace, "invalid track step");
        add(std::make_unique<EffectItemNumber>(owner, std::move(label), initial, minimum, maximum, step),
            atForm ? "@local " + name : name);
        break;
    }
    case Directive::Check: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        std::string_view initial = fields.next();
        // With "@", the words true and false make a plain check, and a number makes the integer
        // kind. Without "@" the initial value is read as a number. An empty field counts as 0, so
        // the check starts off.
        std::unique_ptr<EffectItemCheck> check;
        if (atForm && (initial == "true" || initial == "false"))
            check = std::make_unique<EffectItemCheck>(owner, std::move(label), initial == "true");
        else if (atForm)
            check =
                std::make_unique<EffectItemCheckInteger>(owner, std::move(label), readInteger(initial) != 0);
        else
            check = std::make_unique<EffectItemCheck>(owner, std::move(label), readInteger(initial) != 0);
        check->hasControl = 1;
        add(std::move(check), atForm ? "@local " + name : name);
        break;
    }
    case Directive::Color: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        std::string initial(fields.next());
        // A single field is the colour, not the label: "--color@c:ff0000" first reads "ff0000" as
        // the label, then moves it over and uses the default label.
        if (initial.empty()) {
            initial = std::move(label);
            label = "色";
        }
        // An empty colour or "nil" makes an item that can hold no colour. Otherwise the mask keeps
        // the low 24 bits, so "80ff0000" becomes ff0000.
        std::unique_ptr<EffectItemColor> color;
        if (initial.empty() || initial == "nil")
            color =
                std::make_unique<EffectItemColor>(owner, std::move(label), 0, true, EffectItem::ColorOrNone);
        else
            color = std::make_unique<EffectItemColor>(owner, std::move(label), readHex(initial) & 0xFFFFFF,
                                                      false);
        add(std::move(color), "@local " + name);
        break;
    }
    case Directive::File: {
        std::string name = keyName(match, line, rest);
        std::string label(Fields(rest).next());
        if (label.empty())
            label = "ファイル";
        add(std::make_unique<EffectItemFile>(owner, std::move(label), EffectItemFile::kAllFileFilter),
            "@local " + name);
        break;
    }
    case Directive::Folder: {
        std::string name = keyName(match, line, rest);
        add(std::make_unique<EffectItemFolder>(owner, std::string(Fields(rest).next())), "@local " + name);
        break;
    }
    case Directive::Font:
    case Directive::Figure: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        // Kept in a local string because the constructors take a C string, which a view into the
        // script text cannot supply.
        std::string value(fields.next());
        if (match.directive == Directive::Font)
            add(std::make_unique<EffectItemFontSelect>(owner, std::move(label), value.c_str()),
                "@local " + name);
        else
            add(std::make_unique<EffectItemFigureSelect>(owner, std::move(label), value.c_str(),
                                                         EffectItem::ScriptFigureSelect),
                "@local " + name);
        break;
    }
    case Directive::Value: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        // Read up to ';' so that "表,{1,2,3}" keeps its commas and reaches addValue as one table.
        addValue("@local " + name, std::move(label), fields.next(';'));
        break;
    }
    case Directive::Text: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string label(fields.next());
        std::string value(fields.next(';'));
        // A directive is one line, so a line break in the initial text can only be written as a
        // backslash and an n.
        System::String::replaceAll(value, "\\n", "\n");
        add(std::make_unique<EffectItemText>(owner, std::move(label), std::move(value)), "@local " + name);
        break;
    }
    case Directive::Select: {
        std::string name = keyName(match, line, rest);
        Fields fields(rest);
        std::string_view first = fields.next();
        std::string label(first);
        int32_t initial = 0;
        const std::size_t equals = first.find('=');
        // Exactly one "=" splits the field: "種類=2" is the label 種類 with initial value 2. With none
        // or several, the whole field stays the label and the initial value is 0.
        if (equals != std::string_view::npos && equals == first.rfind('=')) {
            label.assign(first.substr(0, equals));
            initial = readInteger(first.substr(equals + 1));
        }
        auto options = EffectItemSelect::SharedList::create(effect_.name);
        for (;;) {
            std::string_view option = fields.next();
            const std::size_t equals = option.find('=');
            // The first field without exactly one "=" ends the list. Past the end of the line
            // fields are empty, so the loop always finishes.
            if (option.empty() || equals == std::string_view::npos || equals != option.rfind('='))
                break;
            options->addItem(readInteger(option.substr(equals + 1)), option.substr(0, equals));
        }
        // Covers a missing initial value too: with A=1 and B=2 the default 0 is no option, so
        // firstValue replaces it.
        if (!options->contains(initial))
            initial = options->firstValue();
        add(std::make_unique<EffectItemSelect>(owner, std::move(label), initial, options), "@local " + name);
        break;
    }
    case Directive::Dialog:
        handleDialog(line);
        break;
    case Directive::Param:
        handleParam(line);
        break;
    case Directive::Data: {
        std::string name = keyName(match, line, rest);
        // The view outlives the temporary reader because it points into the script text. A missing
        // size, or one below 1, drops the directive without an error.
        std::string_view sizeText = Fields(rest).next();
        if (sizeText.empty())
            break;
        const int32_t size = System::Std::stoi(sizeText);
        if (size < 1)
            break;
        std::string key = "data." + name;
        add(std::make_unique<EffectItemData>(owner, key, static_cast<std::size_t>(size)), key);
        break;
    }
    case Directive::Group: {
        Fields fields(afterColon(line));
        std::string label(fields.next());
        // Only the exact word "false" closes the group; a missing second field leaves it open.
        const bool closed = fields.next() == "false";
        auto group = std::make_unique<EffectItemGroupLabel>(owner, std::move(label));
        group->notSaved = 1;
        group->hidden = closed;
        // Groups have no name of their own, so the number of entries so far serves as one: after
        // three entries the key is "group.3". Each add appends an entry, so no two groups get the
        // same number.
        add(std::move(group), "group." + std::to_string(effect_.commonResource->entries.size()));
        break;
    }
    case Directive::Filter:
        // The directive only marks an effect that is already a filter; on other types it does
        // nothing.
        if (effect_.effectType == EffectBase::kFilter)
            effect_.filterObject = true;
        break;
    case Directive::Script: {
        ScriptEffect::CommonResource& resource = *effect_.commonResource;
        // Stored before the lookup, so the name is there even when no service is installed.
        resource.scriptPluginName.assign(afterColon(line));
        if (Plugin::ScriptService* service = Plugin::ScriptService::Get())
            resource.scriptPlugin = service->findScriptPlugin(resource.scriptPluginName.c_str());
        languageChosen = true;
        break;
    }
    case Directive::Label:
        if (label_ != nullptr)
            label_->assign(afterColon(line));
        break;
    case Directive::Information:
        effect_.commonResource->information.assign(afterColon(line));
        break;
    }
}

// Reads label, name and value in turn until a label or name is empty. "幅,w=10;表示/chk,local s=1;"
// gives a value item 幅 with key "w" and initial 10, then a check 表示 with key "@s", switched on.
void HeaderParser::handleDialog(std::string_view line) {
    EffectItem::OwnerList& owner = effect_.itemList;
    Fields fields(afterColon(line));
    for (;;) {
        std::string label(fields.next(','));
        if (label.empty())
            return;
        bool stopped = false;
        std::string name(fields.nextRaw('=', stopped));
        if (name.empty())
            return;
        if (name.starts_with("local "))
            name.erase(0, 6);
        std::string value(stopped ? fields.next(';') : std::string_view());
        // The endings are four ASCII bytes, so cutting 4 from the size never splits a UTF-8
        // character. A label that is nothing but the ending also matches and becomes empty.
        auto suffix = [&](std::string_view ending) {
            return System::String::countCodePoints(label) > 3 && std::string_view(label).ends_with(ending);
        };
        if (suffix("/chk")) {
            label.resize(label.size() - 4);
            auto check =
                std::make_unique<EffectItemCheckInteger>(owner, std::move(label), readInteger(value) != 0);
            check->hasControl = 1;
            add(std::move(check), "@" + name);
        } else if (suffix("/col")) {
            label.resize(label.size() - 4);
            const uint32_t rgb = readHex(unquote(value)) & 0xFFFFFF;
            add(std::make_unique<EffectItemColor>(owner, std::move(label), rgb, false), "@" + name);
        } else if (suffix("/fig")) {
            label.resize(label.size() - 4);
            std::string figure(unquote(value));
            add(std::make_unique<EffectItemFigureSelect>(owner, std::move(label), figure.c_str(),
                                                         EffectItem::ScriptFigureSelect),
                "@" + name);
        } else {
            // Plain entries keep the bare name as key, without the "@" that the three typed forms
            // put before it.
            addValue(name, std::move(label), value);
        }
    }
}

// Each name serves as both key and label. "a=1;b={2,3}" gives a value a of 1 and a table b of 2,3;
// the first empty name ends the list.
void HeaderParser::handleParam(std::string_view line) {
    Fields fields(afterColon(line));
    for (;;) {
        bool stopped = false;
        std::string name(fields.nextRaw('=', stopped));
        if (name.empty())
            return;
        std::string_view value = stopped ? fields.next(';') : std::string_view();
        addValue(name, name, value);
    }
}

} // namespace

void ScriptEffect::makeScriptParams(std::string* label, const char* language) {
    HeaderParser parser(*this, label);
    // Items list themselves while being constructed but are owned only once add has taken them. If
    // the fourth construction throws, itemList holds 4 and ownedItems_ 3; cutting it back to 3
    // drops the pointer to the destroyed item.
    try {
        parser.parse();
    } catch (const std::exception& exception) {
        // An item whose construction failed has listed itself already.
        itemList.resize(ownedItems_.size());
        // The log is the only sign of the failure; the caller gets the items read so far and no
        // exception from parsing.
        System::Log::warn(kPlace, "script params load faild [%s]\n%s", name, exception.what());
    }
    if (parser.languageChosen)
        return;
    CommonResource& resource = *commonResource;
    // A null language is stored as an empty name, but the lookup below gets the null itself,
    // because that is what asks for the default language.
    resource.scriptPluginName = language != nullptr ? language : "";
    // An unknown language is the registration's failure, not the header's.
    if (Plugin::ScriptService* service = Plugin::ScriptService::Get())
        resource.scriptPlugin = service->findScriptPlugin(language);
}

} // namespace Effect
