/*
 * Lists the usable fonts that fontconfig knows, groups them into families and finds a Font by
 * name, bold and italic. registerFont fills a FontTable from listFamilies; getFont looks in that
 * table and, on a miss, goes through resolveMissing to matchThroughFontconfig and fontOfFace,
 * which rebuilds the family around the matched face. Fonts hold shared families and families hold
 * counted fontconfig patterns, so a Font can outlive the table or cache it came from. The attached
 * table pointer and the cache of resolved names are shared state: the first is atomic, the second
 * is guarded by a mutex.
 */
#include "media/text/FontManager.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>

namespace Media {

namespace {

constexpr const char* kRegisterPlace = "Media::FontManager::registerFont";
constexpr const char* kGetFontPlace = "Media::FontManager::getFont";
constexpr const char* kDefaultFamily = "Yu Gothic UI";
// fontconfig gives no reason when a call fails.
constexpr uint32_t kUnspecifiedFailure = 0x80004005;
// Resolutions of missing names kept at most; a project names only a handful.
constexpr std::size_t kResolvedLimit = 256;

using Configuration = std::unique_ptr<FcConfig, ReleaseWith<FcConfigDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, ReleaseWith<FcFontSetDestroy>>;

// Well-known families that fontconfig cannot place in a script when they are not installed, so that
// their stand-in covers the same text. Matched as case-insensitive prefixes.
struct KnownFamily {
    std::string_view prefix;
    const char* language;
};
// scriptLanguage takes the first entry whose prefix fits. A prefix is compared from the first
// character, so "NSimSun" and "PMingLiU" need entries of their own beside "SimSun" and "MingLiU",
// while "Yu Gothic" already covers "Yu Gothic UI".
constexpr KnownFamily kKnownFamilies[] = {
    {"Yu Gothic", "ja"},
    {"Yu Mincho", "ja"},
    {"YuGothic", "ja"},
    {"YuMincho", "ja"},
    {"Meiryo", "ja"},
    {"MS Gothic", "ja"},
    {"MS PGothic", "ja"},
    {"MS UI Gothic", "ja"},
    {"MS Mincho", "ja"},
    {"MS PMincho", "ja"},
    {"BIZ UD", "ja"},
    {"UD Digi Kyokasho", "ja"},
    {"Hiragino", "ja"},
    {"Microsoft YaHei", "zh-cn"},
    {"SimSun", "zh-cn"},
    {"NSimSun", "zh-cn"},
    {"SimHei", "zh-cn"},
    {"DengXian", "zh-cn"},
    {"KaiTi", "zh-cn"},
    {"FangSong", "zh-cn"},
    {"Microsoft JhengHei", "zh-tw"},
    {"PMingLiU", "zh-tw"},
    {"MingLiU", "zh-tw"},
    {"DFKai-SB", "zh-tw"},
    {"Malgun Gothic", "ko"},
    {"Gulim", "ko"},
    {"Dotum", "ko"},
    {"Batang", "ko"},
    {"Gungsuh", "ko"},
};

// Being noreturn, it lets functions with a result end in a call to it without a return statement.
[[noreturn]] void fail(const char* call, const char* place, uint32_t code) {
    throw System::Exception::fromHResult(call, place, code);
}

// Folds A to Z only, whatever the C locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    return true;
}

// "zh-cn" gives "zh"; without a hyphen find returns npos and the whole text comes back. The result
// points into the argument's characters and must not outlive them.
std::string_view primaryLanguage(std::string_view language) {
    return language.substr(0, language.find('-'));
}

// findFamilyName uses these values as array indexes, so None must stay 0, Loose 1 and Exact 2.
enum class LanguageMatch { None, Loose, Exact };

// "ja" names suit a "ja-jp" user and the reverse; "zh-cn" names do not suit a "zh-tw" user.
LanguageMatch matchLanguage(std::string_view nameLanguage, std::string_view userLanguage) {
    if (nameLanguage == userLanguage)
        return LanguageMatch::Exact;
    if (primaryLanguage(nameLanguage) != primaryLanguage(userLanguage))
        return LanguageMatch::None;
    bool bothHaveTerritory =
        nameLanguage.find('-') != std::string_view::npos && userLanguage.find('-') != std::string_view::npos;
    return bothHaveTerritory ? LanguageMatch::None : LanguageMatch::Loose;
}

// The first or last family name of a face in `language`, an exact language match winning over a loose
// one; null when the face has none.
const char* findFamilyName(FcPattern* pattern, std::string_view language, bool last) {
    // Slot 1 keeps the loose match and slot 2 the exact one; slot 0 is never filled. With `last` a
    // later name overwrites the slot, otherwise the first one stays. The pointers belong to the
    // pattern.
    const char* names[3] = {};
    for (int i = 0;; ++i) {
        FcChar8* name = nullptr;
        FcChar8* nameLanguage = nullptr;
        if (FcPatternGetString(pattern, FC_FAMILY, i, &name) != FcResultMatch)
            break;
        // A name without a language entry at the same position cannot be matched to a language, so
        // it is passed over and the search goes on.
        if (FcPatternGetString(pattern, FC_FAMILYLANG, i, &nameLanguage) != FcResultMatch)
            continue;
        auto match = static_cast<int>(matchLanguage(reinterpret_cast<const char*>(nameLanguage), language));
        if (match != 0 && (last || names[match] == nullptr))
            names[match] = reinterpret_cast<const char*>(name);
    }
    return names[2] != nullptr ? names[2] : names[1];
}

// The family name in the user's language, else in English. `localized` tells which one it was.
std::string chooseFamilyName(FcPattern* pattern, std::string_view language, bool last, bool* localized) {
    // `localized` is only ever set to true here, never to false, so the caller must initialize it.
    // An "en-us" user gets an "en" name through this first lookup, as a loose match, and it counts
    // as localized.
    if (const char* name = findFamilyName(pattern, language, last)) {
        if (localized != nullptr)
            *localized = true;
        return name;
    }
    if (const char* name = findFamilyName(pattern, "en", last))
        return name;
    fail("FcPatternGetString", kRegisterPlace, FcResultNoMatch);
}

// Fonts on Linux seldom carry names in the user's language; a family that writes it counts as well.
bool coversLanguage(FcPattern* pattern, const std::string& language) {
    // The language set stays owned by the pattern, so it is not destroyed here.
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &languages) != FcResultMatch)
        return false;
    // A set that has the language only for another territory also counts: only a wholly different
    // language is refused.
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language.c_str())) !=
           FcLangDifferentLang;
}

// The script a family name implies, as a fontconfig language; empty when the name tells none.
std::string scriptLanguage(std::string_view name, const std::string& userLanguage) {
    for (const KnownFamily& known : kKnownFamilies)
        if (startsWithIgnoringCase(name, known.prefix))
            return known.language;
    // Kana or hangul settles the script at once, while a Han character is only remembered, because
    // kana may still follow: in "游ゴシック" the first character sets `han` and the second returns
    // "ja".
    bool han = false;
    for (std::size_t position = 0; position < name.size();) {
        bool valid = true;
        // decodeCodePoint moves `position` forward; the loop has no other step.
        char32_t c = System::String::decodeCodePoint(name, position, valid);
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F))
            return "ja";
        if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
            return "ko";
        han = han || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
              (c >= 0xF900 && c <= 0xFAFF);
    }
    if (!han)
        return {};
    // Han alone does not tell Chinese from Japanese: the user's own CJK language decides.
    std::string_view primary = primaryLanguage(userLanguage);
    if (primary == "ko")
        return "ko";
    // A plain "zh" names no territory, so "zh-cn" stands in for it; "zh-tw" is passed on as it is.
    if (primary == "zh")
        return userLanguage.find('-') != std::string::npos ? userLanguage : "zh-cn";
    // Reached by a Han-only name for a user whose language is neither Korean nor Chinese, "en-us"
    // included.
    return "ja";
}

// Pango shapes TrueType and CFF fonts only: outlines, or colour bitmaps scaled to any size (emoji).
bool isUsable(FcPattern* pattern) {
    // A missing outline, scalable or variable property does not rule a font out, since each test
    // needs the property to be present. A missing format does.
    FcBool flag = FcFalse;
    FcBool color = FcFalse;
    if (FcPatternGetBool(pattern, FC_OUTLINE, 0, &flag) == FcResultMatch && !flag &&
        !(FcPatternGetBool(pattern, FC_COLOR, 0, &color) == FcResultMatch && color))
        return false;
    if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag)
        return false;
    if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &flag) == FcResultMatch && flag)
        return false;
    FcChar8* format = nullptr;
    if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return false;
    std::string_view text = reinterpret_cast<const char*>(format);
    return text == "TrueType" || text == "CFF";
}

// Returns the 1-based position of the nearest width in the table. A width of 80 lies 5 from 75 and
// 7.5 from 87.5, so index 2 wins and the result is 3; 100 gives 5, the normal stretch. The strict
// comparison leaves a tie with the narrower width.
int32_t stretchFromWidth(double width) {
    static constexpr double kWidths[] = {50.0, 62.5, 75.0, 87.5, 100.0, 112.5, 125.0, 150.0, 200.0};
    int32_t best = 0;
    for (int32_t i = 1; i < static_cast<int32_t>(std::size(kWidths)); ++i)
        if (std::abs(kWidths[i] - width) < std::abs(kWidths[best] - width))
            best = i;
    return best + 1;
}

// Gives nothing when weight, width or slant cannot be read as a single number; listFamilies then
// leaves the face out, and fontOfFace throws.
std::optional<FontFamily::Face> readFace(FcPattern* pattern) {
    double weight = 0;
    double width = 0;
    int slant = 0;
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) != FcResultMatch ||
        FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) != FcResultMatch ||
        FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) != FcResultMatch)
        return std::nullopt;
    // Fontconfig has its own weight scale, on which regular is 80; the conversion turns that into
    // 400. The clamp keeps the 1 to 1000 range that the ranks in getFirstMatchingFont depend on.
    auto openTypeWeight = static_cast<int32_t>(std::lround(FcWeightToOpenTypeDouble(weight)));
    FontStyle style = slant == FC_SLANT_ROMAN     ? FontStyle::Normal
                      : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique
                                                  : FontStyle::Italic;
    // share adds a reference of its own, so the face keeps its pattern after the configuration or
    // match that supplied it is released.
    return FontFamily::Face{FontPattern::share(pattern), std::clamp(openTypeWeight, 1, 1000),
                            stretchFromWidth(width), style};
}

// The view points into the pattern and is valid only while someone holds a reference to it. A
// missing property reads as an empty view.
std::string_view stringOf(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch)
        return {};
    return reinterpret_cast<const char*>(value);
}

// A missing property reads as 0, because `value` keeps its initial value when the call fails.
int integerOf(FcPattern* pattern, const char* object) {
    int value = 0;
    FcPatternGetInteger(pattern, object, 0, &value);
    return value;
}

// Compares file and index rather than pointers, because FcFontMatch returns a newly built pattern,
// not the one in the font set.
bool isSameFace(FcPattern* a, FcPattern* b) {
    return stringOf(a, FC_FILE) == stringOf(b, FC_FILE) && integerOf(a, FC_INDEX) == integerOf(b, FC_INDEX);
}

// Looks through the localized and legacy names as well as the first one, so a family can be found
// by a name that only some of its faces carry.
bool hasFamily(FcPattern* pattern, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0)
            return true;
    return false;
}

// The installed families, or those with a face named `family`, in a fixed order: families by name,
// naturally, and inside each the upright regular face of every width first, so that an entry holds the
// face people mean by the name.
std::vector<std::shared_ptr<const FontFamily>> listFamilies(const char* family, const char* place) {
    // fontconfig's own font sets rather than a listing, which would copy every value it returns; the
    // faces keep the cached patterns referenced.
    Configuration configuration(FcConfigReference(nullptr));
    // `place` serves only as the location in this error, which tells registration and lookup
    // apart.
    if (!configuration)
        fail("FcConfigReference", place, kUnspecifiedFailure);
    // These pointers are borrowed from the configuration's font sets; `configuration` keeps them
    // valid until the function returns.
    std::vector<FcPattern*> patterns;
    for (FcSetName name : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* set = FcConfigGetFonts(configuration.get(), name);
        if (set == nullptr)
            continue;
        for (int i = 0; i < set->nfont; ++i)
            if (family == nullptr || hasFamily(set->fonts[i], family))
                patterns.push_back(set->fonts[i]);
    }

    // The views point into the face's own pattern. They serve as the last sort keys, so that faces
    // alike in width, weight and style still come out in a fixed order.
    struct Listed {
        FontFamily::Face face;
        std::string_view style;
        std::string_view file;
        int index;
    };
    std::unordered_map<std::string_view, std::vector<Listed>> groups;
    for (FcPattern* pattern : patterns) {
        // Faces are grouped by their first family name, even when `family` matched another of
        // their names. Such a search can therefore return a group that holds only part of its
        // family.
        std::string_view key = stringOf(pattern, FC_FAMILY);
        if (key.empty() || !isUsable(pattern))
            continue;
        std::optional<FontFamily::Face> face = readFace(pattern);
        if (!face)
            continue;
        groups[key].push_back({std::move(*face), stringOf(pattern, FC_STYLE), stringOf(pattern, FC_FILE),
                               integerOf(pattern, FC_INDEX)});
    }

    // The map's iteration order is unspecified, so the names are sorted separately. Where
    // compareNatural calls two different names equal, the plain comparison decides.
    std::vector<std::string_view> keys;
    keys.reserve(groups.size());
    for (const auto& group : groups)
        keys.push_back(group.first);
    std::sort(keys.begin(), keys.end(), [](std::string_view a, std::string_view b) {
        int order = System::compareNatural(a, b);
        return order != 0 ? order < 0 : a < b;
    });

    // Distance from normal stretch counts first, then distance from weight 400, then the lighter
    // weight: 300 and 500 are both 100 away, and 300 goes first. This order decides which face
    // gets a menu name in registerFont and which of equal faces wins in getFirstMatchingFont.
    auto rank = [](const Listed& listed) {
        const FontFamily::Face& face = listed.face;
        return std::tuple(std::abs(face.stretch - 5), std::abs(face.weight - 400), face.weight,
                          static_cast<int>(face.style), listed.style, listed.file, listed.index);
    };
    std::vector<std::shared_ptr<const FontFamily>> families;
    families.reserve(keys.size());
    for (std::string_view key : keys) {
        std::vector<Listed>& listed = groups[key];
        std::sort(listed.begin(), listed.end(),
                  [&rank](const Listed& a, const Listed& b) { return rank(a) < rank(b); });
        std::vector<FontFamily::Face> faces;
        faces.reserve(listed.size());
        for (Listed& entry : listed)
            faces.push_back(std::move(entry.face));
        // Families must be created through a shared_ptr, because getFirstMatchingFont calls
        // shared_from_this.
        families.push_back(std::make_shared<const FontFamily>(std::move(faces)));
    }
    return families;
}

// The face with its whole family, so that bold and italic variants can be found from it later.
Font fontOfFace(FcPattern* pattern) {
    // Returns an empty Font when no listed face has the file and index of `pattern`.
    auto find = [pattern](const std::string& family) {
        for (const std::shared_ptr<const FontFamily>& listed : listFamilies(family.c_str(), kGetFontPlace))
            for (std::size_t i = 0; i < listed->faces().size(); ++i)
                if (isSameFace(listed->faces()[i].pattern.get(), pattern))
                    return Font(listed, i);
        return Font();
    };
    std::string name(stringOf(pattern, FC_FAMILY));
    Font font = name.empty() ? Font() : find(name);
    // A match lists the name in the requested language first; a face found under another name than its
    // family's own first one was listed with only part of its family.
    if (font && font.familyName() != name)
        font = find(std::string(font.familyName()));
    if (font)
        return font;
    // When no listing contains the face, it becomes a family of its own. Bold or italic requests
    // on that family can then only give this one face back.
    std::optional<FontFamily::Face> face = readFace(pattern);
    if (!face)
        fail("FcPatternGetDouble", kGetFontPlace, FcResultNoMatch);
    std::vector<FontFamily::Face> faces;
    faces.push_back(std::move(*face));
    return Font(std::make_shared<const FontFamily>(std::move(faces)), 0);
}

std::string readDefaultFamily() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // Without a settings service the built-in name is used, so a lookup does not depend on the
    // service being there.
    if (settings == nullptr)
        return kDefaultFamily;
    return settings->font.findValue("DefaultFamily").toString(kDefaultFamily);
}

// fontconfig's choice for `name`, then the default family: its aliases (generic names such as
// "Monospace", metric-compatible substitutes) apply, and the script that the names imply keeps a
// Japanese family Japanese.
Font matchThroughFontconfig(const std::string& name, const std::string& defaultFamily,
                            const std::string& userLanguage, bool bold, bool italic) {
    FontPattern request(FcPatternCreate());
    if (!request)
        fail("FcPatternCreate", kGetFontPlace, kUnspecifiedFailure);
    // Fontconfig prefers families in the order they were added, so the requested name must come
    // before the default family. Empty names are left out.
    for (const std::string* family : {&name, &defaultFamily})
        if (!family->empty())
            FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    // The requested name decides the script if it can; otherwise the default family does. With
    // "Foo" and "Yu Gothic UI" the first gives nothing and the second gives "ja".
    std::string script = scriptLanguage(name, userLanguage);
    if (script.empty())
        script = scriptLanguage(defaultFamily, userLanguage);
    if (!script.empty())
        FcPatternAddString(request.get(), FC_LANG, reinterpret_cast<const FcChar8*>(script.c_str()));
    FcPatternAddDouble(request.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(bold ? 600.0 : 400.0));
    FcPatternAddInteger(request.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(request.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddBool(request.get(), FC_OUTLINE, FcTrue);
    FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch and FcFontSort expect a request that went through both substitutions. The
    // configuration's rules run first, so that the defaults fill in only what is still unset.
    if (!FcConfigSubstitute(nullptr, request.get(), FcMatchPattern))
        fail("FcConfigSubstitute", kGetFontPlace, kUnspecifiedFailure);
    FcDefaultSubstitute(request.get());

    FcResult result = FcResultNoMatch;
    // The match is a new pattern whose reference `match` owns; fontOfFace takes its own references
    // before it is released.
    FontPattern match(FcFontMatch(nullptr, request.get(), &result));
    if (match && isUsable(match.get()))
        return fontOfFace(match.get());
    // The best match is a font Pango cannot shape (a bitmap or Type 1 font): take the best usable one.
    FontSet sorted(FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result));
    if (sorted)
        for (int i = 0; i < sorted->nfont; ++i)
            if (isUsable(sorted->fonts[i]))
                return fontOfFace(sorted->fonts[i]);
    // If candidates came back but none was usable, `result` may still say FcResultMatch, which is
    // 0 and would make a meaningless error code, so the unspecified one replaces it.
    fail("FcFontMatch", kGetFontPlace,
         result != FcResultMatch ? static_cast<uint32_t>(result) : kUnspecifiedFailure);
}

// Missing names resolve the same way until the program ends (fonts are not rescanned), and text
// drawing asks again for every text object.
Font resolveMissing(const std::string& name, bool bold, bool italic) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Font> resolved;
    // Default family and language are read on every call and are part of the key, so a changed
    // setting leads to a new match instead of an old cached one.
    std::string defaultFamily = readDefaultFamily();
    std::string userLanguage = FontManager::getUserLanguage();
    std::string key = name;
    // The zero characters keep the parts apart: without them "A" with "BC" and "AB" with "C" would
    // give the same key.
    key.append(1, '\0').append(defaultFamily).append(1, '\0').append(userLanguage);
    key.append(1, bold ? '1' : '0').append(1, italic ? '1' : '0');
    {
        // The lock is released before the match, so a slow fontconfig search does not hold up
        // other lookups. Two threads may then resolve the same name; emplace keeps the first
        // result, and each thread returns its own. A failed match throws before anything is
        // stored.
        std::lock_guard lock(mutex);
        auto found = resolved.find(key);
        if (found != resolved.end())
            return found->second;
    }
    Font font = matchThroughFontconfig(name, defaultFamily, userLanguage, bold, italic);
    std::lock_guard lock(mutex);
    // The whole cache is dropped at the limit instead of single entries. Fonts already handed out
    // are copies that share their family, so they stay valid.
    if (resolved.size() >= kResolvedLimit)
        resolved.clear();
    resolved.emplace(std::move(key), font);
    return font;
}

} // namespace

// ---- FontPattern

FontPattern::FontPattern(const FontPattern& other) noexcept : pattern_(other.pattern_) {
    if (pattern_ != nullptr)
        FcPatternReference(pattern_);
}

// `other` is taken by value, so the reference was already copied or moved when the swap runs. The
// old pattern is released as `other` is destroyed, which also covers self-assignment.
FontPattern& FontPattern::operator=(FontPattern other) noexcept {
    std::swap(pattern_, other.pattern_);
    return *this;
}

FontPattern::~FontPattern() {
    if (pattern_ != nullptr)
        FcPatternDestroy(pattern_);
}

FontPattern FontPattern::share(FcPattern* pattern) noexcept {
    // The constructor takes over a reference without adding one, so it must be added here first,
    // or the destructor would release the owner's.
    if (pattern != nullptr)
        FcPatternReference(pattern);
    return FontPattern(pattern);
}

// ---- FontFamily

FontFamily::FontFamily(std::vector<Face> faces) : faces_(std::move(faces)) {}

// Needs at least one face; front() on an empty vector is undefined.
std::string_view FontFamily::name() const {
    return stringOf(faces_.front().pattern.get(), FC_FAMILY);
}

// Ranks the faces by stretch, style and weight, compared as a tuple, so a later rank counts only
// when the earlier ones are equal. Some face is returned however far it is from the request.
Font FontFamily::getFirstMatchingFont(int32_t weight, int32_t stretch, FontStyle style) const {
    // Narrower widths are tried first for a normal or narrow request, wider ones for a wide request.
    auto stretchRank = [stretch](int32_t candidate) {
        bool preferNarrower = stretch <= 5;
        bool onPreferredSide = preferNarrower ? candidate <= stretch : candidate >= stretch;
        // Stretches are at most 8 apart, so 100 puts the other side behind the whole preferred
        // side. For a request of 5, stretch 4 ranks 1, 3 ranks 2 and 6 ranks 101.
        return (onPreferredSide ? 0 : 100) + std::abs(candidate - stretch);
    };
    auto styleRank = [style](FontStyle candidate) {
        // The row is picked by the numeric value of `style`, so the rows must follow the values of
        // FontStyle.
        static constexpr FontStyle kOrder[3][3] = {
            {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic},
            {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal},
            {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal},
        };
        const FontStyle* order = kOrder[static_cast<int>(style)];
        return static_cast<int>(std::find(order, order + 3, candidate) - order);
    };
    auto weightRank = [weight](int32_t candidate) {
        // For 400, a face of 500 ranks 100, 300 ranks 1100 and 600 ranks 2200: up to 500 first,
        // then lighter, then heavier. Weights from 1 to 1000 differ by at most 999, so the steps
        // of 1000 keep the groups apart.
        if (weight >= 400 && weight <= 500) {
            if (candidate >= weight && candidate <= 500)
                return candidate - weight;
            if (candidate < weight)
                return 1000 + weight - candidate;
            return 2000 + candidate - weight;
        }
        // Outside 400 to 500 a light request looks lighter first and a bold one heavier first. For
        // 600, a face of 700 ranks 100 and one of 400 ranks 1200.
        bool preferLighter = weight < 400;
        bool onPreferredSide = preferLighter ? candidate <= weight : candidate >= weight;
        return (onPreferredSide ? 0 : 1000) + std::abs(candidate - weight);
    };
    std::size_t best = 0;
    constexpr int kWorst = std::numeric_limits<int>::max();
    std::tuple<int, int, int> bestRank{kWorst, kWorst, kWorst};
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const Face& face = faces_[i];
        std::tuple<int, int, int> rank{stretchRank(face.stretch), styleRank(face.style),
                                       weightRank(face.weight)};
        // The strict comparison keeps the earlier of equal faces, which ties the result to the
        // family order.
        if (rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    // The Font shares ownership of this family, so the family must already belong to a shared_ptr;
    // otherwise shared_from_this throws.
    return Font(shared_from_this(), best);
}

// ---- Font

Font::Font(std::shared_ptr<const FontFamily> family, std::size_t face)
    : family_(std::move(family)), face_(face) {}

bool Font::operator==(const Font& other) const {
    // An empty Font has no family to read a pattern from, so this case must be settled first. Two
    // empty fonts are equal; an empty and a set one are not.
    if (!*this || !other)
        return !*this && !other;
    return isSameFace(pattern(), other.pattern());
}

std::string_view Font::file() const {
    return stringOf(pattern(), FC_FILE);
}

int32_t Font::faceIndex() const {
    return integerOf(pattern(), FC_INDEX);
}

// Stops at the first character without a glyph. Empty text is covered, but a face without a
// character set covers nothing, not even empty text.
bool Font::covers(std::string_view text) const {
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(pattern(), FC_CHARSET, 0, &characters) != FcResultMatch)
        return false;
    for (std::size_t position = 0; position < text.size();) {
        bool valid = true;
        char32_t c = System::String::decodeCodePoint(text, position, valid);
        // Code points below 0x20 and 0x7F, such as line breaks and tabs, are skipped because fonts
        // need no glyph for them.
        if (c >= 0x20 && c != 0x7F && !FcCharSetHasChar(characters, c))
            return false;
    }
    return true;
}

FontDescription Font::createDescription() const {
    FontDescription description(pango_font_description_new());
    // Pango needs a zero-terminated string, which a string_view does not promise, hence the
    // temporary copy; Pango makes its own copy of the name.
    pango_font_description_set_family(description.get(), std::string(familyName()).c_str());
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(weight()));
    pango_font_description_set_style(description.get(), style() == FontStyle::Italic    ? PANGO_STYLE_ITALIC
                                                        : style() == FontStyle::Oblique ? PANGO_STYLE_OBLIQUE
                                                                                        : PANGO_STYLE_NORMAL);
    // Pango counts stretches from 0.
    pango_font_description_set_stretch(description.get(), static_cast<PangoStretch>(stretch() - 1));
    return description;
}

// ---- FontDefine

FontDefine::FontDefine(const std::string& name, int32_t index, bool localized, Font registered)
    : MenuDefineBase(kKind, name, index, "", localized), fontName(name), font(std::move(registered)) {}

// ---- FontManager

namespace {
// Written on the main thread while no other thread looks fonts up; read from any thread afterwards.
std::atomic<FontTable*> attachedTable{nullptr};
} // namespace

// The release store pairs with the acquire loads in the lookups: a thread that sees the pointer
// also sees the entries written before it was attached.
void FontManager::attachTable(FontTable* table) {
    attachedTable.store(table, std::memory_order_release);
}

// Clears the pointer only if it still refers to `table`, so detaching an old table late does not
// remove a newer one. The cast only makes the pointer types agree; nothing is written through it.
void FontManager::detachTable(const FontTable* table) {
    FontTable* expected = const_cast<FontTable*>(table);
    attachedTable.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void FontManager::registerFont(FontTable& table, int32_t& registrationCounter) {
    const std::string language = getUserLanguage();
    const std::vector<std::shared_ptr<const FontFamily>> families = listFamilies(nullptr, kRegisterPlace);
    // Only a first estimate of the size, since one family can add several menu names.
    table.reserve(table.size() + families.size());
    for (const std::shared_ptr<const FontFamily>& family : families) {
        std::string familyName;
        // The try block stands inside the loop so that one unreadable family does not end the
        // registration of the rest. Entries made before the exception stay in the table.
        try {
            FcPattern* first = family->faces().front().pattern.get();
            bool localized = false;
            familyName = chooseFamilyName(first, language, false, &localized);
            // The first face decides for the whole family; its entries share this flag.
            localized = localized || coversLanguage(first, language);
            for (std::size_t i = 0; i < family->faces().size(); ++i) {
                const FontFamily::Face& face = family->faces()[i];
                // Slanted faces get no entry and take no index; getFont reaches them through the
                // family of an upright face.
                if (face.style != FontStyle::Normal)
                    continue;
                std::string name = chooseFamilyName(face.pattern.get(), language, true, nullptr);
                int32_t index = registrationCounter++;
                // The first face with a name keeps it. If the 400 and 700 faces share a legacy
                // name, the family order brings 400 first, and the 700 face is later found by
                // asking for bold. The second try_emplace adds nothing, though its index is used
                // up, so indexes can have gaps.
                auto [entry, inserted] = table.try_emplace(name, name, index, localized, Font(family, i));
                if (inserted)
                    System::Log::info(kRegisterPlace, "register font [%s]%c", name.c_str(),
                                      localized ? '*' : ' ');
            }
        } catch (const std::exception&) {
            // `familyName` is still empty if choosing it was what failed; the family is then
            // skipped without a log line.
            if (!familyName.empty())
                System::Log::warn(kRegisterPlace, "register font failed family=%s", familyName.c_str());
        }
    }
}

Font FontManager::getFont(const std::string& name, bool bold, bool italic) {
    // With no table attached, the lookup runs against an empty one, so the name takes the
    // fontconfig route of resolveMissing.
    static const FontTable empty;
    const FontTable* table = attachedTable.load(std::memory_order_acquire);
    return getFont(table != nullptr ? *table : empty, name, bold, italic);
}

Font FontManager::getFont(const FontTable& table, const std::string& name, bool bold, bool italic) {
    auto found = table.find(name);
    if (found == table.end())
        return resolveMissing(name, bold, italic);
    const Font& font = found->second.font;
    if (!bold && !italic)
        return font;
    // A regular 400 asks for 600, and in a family of 400 and 700 the 700 face wins. A 900 would
    // ask for 1100 and is held at 999. Without bold the registered weight is kept, so an italic
    // request stays near it.
    int32_t weight = bold ? std::clamp(font.weight() + 200, 1, 999) : font.weight();
    return font.getFontFamily().getFirstMatchingFont(weight, font.stretch(),
                                                     italic ? FontStyle::Italic : font.style());
}

std::vector<FontDefine*> FontManager::getFontList() {
    FontTable* table = attachedTable.load(std::memory_order_acquire);
    return table != nullptr ? getFontList(*table) : std::vector<FontDefine*>();
}

// The pointers refer to entries inside the table. Growth of an unordered_map does not move them,
// but they end with the table or with the removal of their entry.
std::vector<FontDefine*> FontManager::getFontList(FontTable& table) {
    std::vector<FontDefine*> list;
    list.reserve(table.size());
    for (auto& entry : table)
        list.push_back(&entry.second);
    std::sort(list.begin(), list.end(), [](const FontDefine* a, const FontDefine* b) {
        // Entries can share an order value; their names differ, so the second comparison makes the
        // sequence independent of the map's iteration order.
        return a->order != b->order ? a->order < b->order : a->fontName < b->fontName;
    });
    return list;
}

std::vector<FontDefine*> FontManager::getFontListByName() {
    FontTable* table = attachedTable.load(std::memory_order_acquire);
    return table != nullptr ? getFontListByName(*table) : std::vector<FontDefine*>();
}

std::vector<FontDefine*> FontManager::getFontListByName(FontTable& table) {
    std::vector<FontDefine*> list;
    list.reserve(table.size());
    for (auto& entry : table)
        list.push_back(&entry.second);
    std::sort(list.begin(), list.end(), [](const FontDefine* a, const FontDefine* b) {
        int order = System::compareNatural(a->fontName, b->fontName);
        // Names that compareNatural treats as equal are told apart by plain comparison, which
        // keeps the list order fixed.
        return order != 0 ? order < 0 : a->fontName < b->fontName;
    });
    return list;
}

std::string FontManager::getUserLanguage() {
    // Kept in a named string because `text` is only a view into it.
    const std::string locale = System::Process::userLocale();
    std::string_view text = locale;
    // Cuts off the encoding and modifier: "ja_JP.UTF-8" becomes "ja_JP" and in the end "ja-jp".
    // "C.UTF-8" becomes "C", so the cut must come before the test for "C" and "POSIX".
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX")
        return "en";
    std::string language;
    // matchLanguage compares languages byte by byte, so the lower case and the hyphen are needed
    // for a match with fontconfig's names.
    for (char c : text)
        language += c == '_' ? '-' : lowerAscii(c);
    return language;
}

} // namespace Media
