#pragma once

// The registry of installed fonts. Registration runs once, while the 2D drawing service is built: it
// walks the fonts that fontconfig knows and makes one menu entry (Media::FontDefine) per family name
// that people see in font menus. The font menus, the font lists of the text effects and the text drawing
// find fonts here by name; a name the machine lacks resolves through fontconfig, so text always gets a
// font.
//
// What stands for what:
// - A family is the set of faces that share their first fontconfig family name (the typographic family).
// - A face's menu name is its last family name in the chosen language: fontconfig lists the typographic
//   family names before the legacy ones, and the legacy name is the one that tells "DejaVu Sans Light"
//   or "DejaVu Sans Condensed" apart from "DejaVu Sans".
// - The chosen language is the user's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; "en" for C and POSIX),
//   else English. A family starts visible in the menus when it has a name in the user's language or
//   covers that language: fonts here seldom carry localized names.
// - Only faces that Pango can shape are listed: scalable TrueType or CFF outlines; the variable master
//   of a variable font is left out, its named instances are listed.
//
// Threads: registration, the entries' settings and the font lists belong to the main thread. getFont
// may run on any thread once registration is over (the table no longer changes then).
// Ownership: the table owns its entries; a Font shares its family, so it stays valid after the table
// is gone.

#include "core/app/MenuDefine.h"
#include "media/draw/DrawTypes.h"

#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Media {

// Owns one reference to a fontconfig pattern.
class FontPattern {
public:
    FontPattern() = default;
    // Takes over the caller's reference.
    explicit FontPattern(FcPattern* adopted) noexcept : pattern_(adopted) {}
    FontPattern(const FontPattern& other) noexcept;
    FontPattern(FontPattern&& other) noexcept : pattern_(other.pattern_) { other.pattern_ = nullptr; }
    FontPattern& operator=(FontPattern other) noexcept;
    ~FontPattern();

    // Adds a reference to a pattern someone else owns.
    static FontPattern share(FcPattern* pattern) noexcept;

    FcPattern* get() const noexcept { return pattern_; }
    explicit operator bool() const noexcept { return pattern_ != nullptr; }

private:
    FcPattern* pattern_ = nullptr;
};

class Font;

// The faces of one family, upright regular faces first. Immutable once built.
class FontFamily : public std::enable_shared_from_this<FontFamily> {
public:
    struct Face {
        FontPattern pattern;
        int32_t weight;  // 1 to 1000, 400 regular, 700 bold
        int32_t stretch; // 1 (ultra-condensed) to 9, 5 normal
        FontStyle style;
    };

    // `faces` is not empty and already in family order.
    explicit FontFamily(std::vector<Face> faces);

    const std::vector<Face>& faces() const { return faces_; }
    // The first family name of the faces; what a Pango font description asks for.
    std::string_view name() const;

    // The face closest to the request: the stretch first, then the style, then the weight, each
    // narrowed the way CSS font matching does (a weight of 400 tries 500 before lighter faces).
    // The first of equal faces wins.
    Font getFirstMatchingFont(int32_t weight, int32_t stretch, FontStyle style) const;

private:
    std::vector<Face> faces_;
};

// One face of an installed family; copies share it.
class Font {
public:
    Font() = default;
    Font(std::shared_ptr<const FontFamily> family, std::size_t face);

    explicit operator bool() const { return family_ != nullptr; }
    // The same face of the same file, whichever listing found it.
    bool operator==(const Font& other) const;

    const FontFamily& getFontFamily() const { return *family_; }
    // The face's pattern (file, index, names, coverage); owned by the family.
    FcPattern* pattern() const { return face().pattern.get(); }
    // The family name that brings Pango to this face together with the weight, style and stretch.
    std::string_view familyName() const { return family_->name(); }
    std::string_view file() const;
    // The face inside a collection file; a named instance of a variable font in the upper 16 bits.
    int32_t faceIndex() const;
    int32_t weight() const { return face().weight; }
    int32_t stretch() const { return face().stretch; }
    FontStyle style() const { return face().style; }

    // True when the face itself has a glyph for every character of the UTF-8 text (control characters
    // aside).
    bool covers(std::string_view text) const;
    // A Pango description of this face, without a size.
    FontDescription createDescription() const;

private:
    const FontFamily::Face& face() const { return family_->faces()[face_]; }

    std::shared_ptr<const FontFamily> family_;
    std::size_t face_ = 0;
};

// A font menu entry: a family name and the face registered under it; its menu settings live in the
// state file section "Font.<name>".
class FontDefine : public Menu::MenuDefineBase {
public:
    static constexpr const char* kKind = "Font";

    // "order" defaults to `index`, "hide" to 0 for a localized family, else 1.
    FontDefine(const std::string& name, int32_t index, bool localized, Font font);

    std::string getName() const override { return fontName; }

    const std::string fontName;
    const Font font;
};

// Exact, case-sensitive family names (UTF-8).
using FontTable = std::unordered_map<std::string, FontDefine>;

class FontManager {
public:
    // Fills a table: every upright face takes the next index from `registrationCounter`, whether or not
    // its name is new; a name already present keeps its entry. Only a failure to list the installed
    // fonts throws; a family that cannot be read is skipped with a warning. The drawing service calls
    // it once, while it is built.
    static void registerFont(FontTable& table, int32_t& registrationCounter);
    // The table the overloads without one read: the drawing service attaches its own after
    // registration and detaches it before it goes (null: none). Main thread.
    static void attachTable(FontTable* table);
    static void detachTable(const FontTable* table);

    // The registered face of `name`, or the face of its family closest to bold (registered weight
    // + 200, at most 999) and italic. A name missing from the table resolves through fontconfig,
    // asking for the name and then for the style's [Font] "DefaultFamily" ("Yu Gothic UI"), weight
    // 600 or 400, in the script that either name implies; a family the machine lacks thus gets an
    // installed family covering the same text. Throws only when no usable font is installed.
    static Font getFont(const std::string& name, bool bold, bool italic);
    static Font getFont(const FontTable& table, const std::string& name, bool bold, bool italic);

    // Every entry, hidden ones included, by ascending "order" (then by name).
    static std::vector<FontDefine*> getFontList();
    static std::vector<FontDefine*> getFontList(FontTable& table);
    // Every entry, hidden ones included, by name in System::compareNatural order.
    static std::vector<FontDefine*> getFontListByName();
    static std::vector<FontDefine*> getFontListByName(FontTable& table);

    // The user's language in fontconfig's spelling ("ja-jp", "en-us"); "en" when none is set.
    static std::string getUserLanguage();
};

} // namespace Media
