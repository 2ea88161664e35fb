/*
 * Checks font registration, look-up and fallback against the fonts that fontconfig really finds on
 * the machine. A typical test fills a table through registerAll, asks FontManager for a font, and
 * compares its file, weight and style; several also lay out text with Pango, which confirms the
 * choice independently. Locale variables, fontconfig's current configuration and the settings
 * singleton are process-wide, so tests set them up before registering, because entry names,
 * visibility and stored settings are settled during that walk. Tests that need settings run in a
 * child process with folders of their own.
 */
#include "media/text/FontManager.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/text/String.h"
#include "media/draw/Direct2DService.h"
#include "tests/core/LogCapture.h"

#include "tests/core/ChildProcess.h"
#include "tests/core/TempFolder.h"
#include <gtest/gtest-spi.h>

#include <gtest/gtest.h>

#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Media::Font;
using Media::FontDefine;
using Media::FontManager;
using Media::FontStyle;
using Media::FontTable;

// Three hiragana and two kanji, so a font has to contain both scripts to cover the text.
constexpr const char* kJapaneseText = "あいう漢字";

// Expected values name the file alone, because the folder that holds the fonts differs between
// systems.
std::string baseName(std::string_view path) {
    return fs::path(path).filename().string();
}

// Returns how many indices the walk handed out. That can be more than the number of entries, since
// a face whose name is already taken uses up an index without adding an entry.
int32_t registerAll(FontTable& table) {
    int32_t counter = 0;
    FontManager::registerFont(table, counter);
    return counter;
}

// Sets one environment variable for a scope and puts the old value back.
class ScopedVariable {
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the object; the callers
    // pass literals. A null value removes the variable for the scope.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because getenv returns a pointer into the
        // environment that setenv or unsetenv may invalidate.
        if (const char* old = std::getenv(name))
            old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // Tests the optional, not the string, so a variable that was set but empty comes back as empty
    // rather than being removed.
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // A copy would restore the variable a second time, possibly after a later scope had changed
    // it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What Pango made of a text in the font's description with fallback to other fonts switched off.
struct Shaped {
    // The -1 here and in index means that nothing was found; neither can be mistaken for a real
    // count or face number.
    int unknownGlyphs = -1;
    std::string file; // of the face Pango used for the first run
    int index = -1;
    int width = 0; // logical, in Pango units
};

// Lays out the text with the font's own description, then reads back which file and face the first
// run was given. With fallback off, a character the font lacks counts as an unknown glyph instead
// of being borrowed from another font, so a count of 0 proves coverage.
Shaped shape(const Font& font, const char* text) {
    Media::GObjectPtr<PangoContext> context(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    Media::GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
    Media::FontDescription description = font.createDescription();
    // An absolute size is in device units, so the measured width doesn't depend on the resolution
    // of the font map.
    pango_font_description_set_absolute_size(description.get(), 32 * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes ownership of the attribute, and the layout takes its own reference to the
    // list, so only the list is released here.
    pango_attr_list_insert(attributes, pango_attr_fallback_new(FALSE));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(layout.get(), text, -1);

    Shaped shaped;
    shaped.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout.get());
    pango_layout_get_size(layout.get(), &shaped.width, nullptr);
    // The line belongs to the layout and must not be freed; it is valid while the layout is
    // unchanged.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    // An empty text has a line without runs; file and index then keep their defaults.
    if (line != nullptr && line->runs != nullptr) {
        PangoFont* used = static_cast<PangoLayoutRun*>(line->runs->data)->item->analysis.font;
        if (PANGO_IS_FC_FONT(used)) {
            FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(used));
            FcChar8* file = nullptr;
            // The string belongs to the pattern, which belongs to the font, so it is copied into
            // the result before the layout goes away.
            FcPatternGetString(pattern, FC_FILE, 0, &file);
            FcPatternGetInteger(pattern, FC_INDEX, 0, &shaped.index);
            shaped.file = file != nullptr ? reinterpret_cast<const char*>(file) : "";
        }
    }
    return shaped;
}

// ---- the installed families -----------------------------------------------------------------------

TEST(FontList, HoldsTheInstalledFamiliesJapaneseOnesIncluded) {
    FontTable table;
    registerAll(table);
    // Legacy names ("Light", "Condensed") are entries of their own.
    for (const char* name : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans Light",
                             "DejaVu Sans Condensed", "Noto Sans CJK JP", "Noto Serif CJK JP"}) {
        SCOPED_TRACE(name);
        auto entry = table.find(name);
        ASSERT_NE(entry, table.end());
        EXPECT_EQ(entry->second.getName(), name);
        EXPECT_EQ(entry->second.section, std::string("Font.") + name);
        EXPECT_TRUE(fs::exists(std::string(entry->second.font.file())));
    }
    EXPECT_TRUE(table.at("Noto Sans CJK JP").font.covers(kJapaneseText));
    EXPECT_FALSE(table.at("DejaVu Sans").font.covers(kJapaneseText));
    // Italic and oblique faces must not become entries, whichever families are installed.
    for (const auto& [name, entry] : table) {
        SCOPED_TRACE(name);
        EXPECT_EQ(entry.font.style(), FontStyle::Normal);
    }
}

TEST(FontList, AnEntryHoldsTheFirstUprightFaceOfItsNameAndIndicesLeaveGaps) {
    FontTable table;
    int32_t counter = registerAll(table);
    const FontDefine& sans = table.at("DejaVu Sans");
    // Regular and bold share the name: one entry, holding the regular face.
    EXPECT_EQ(baseName(sans.font.file()), "DejaVuSans.ttf");
    EXPECT_EQ(baseName(table.at("DejaVu Serif").font.file()), "DejaVuSerif.ttf");
    // Family order: regular, extra-light, bold (which took an index without an entry), then condensed.
    EXPECT_EQ(table.at("DejaVu Sans Light").order, sans.order + 1);
    // With the regular face at index n, extra-light has n + 1, bold uses up n + 2, and condensed
    // gets n + 3.
    EXPECT_EQ(table.at("DejaVu Sans Condensed").order, sans.order + 3);
    EXPECT_GT(table.at("DejaVu Sans Mono").order, table.at("DejaVu Sans Condensed").order);

    // A second walk hands out new indices but leaves the entries as they are.
    std::size_t size = table.size();
    // The counter is passed by reference and continues from its value, so a second walk over the
    // same fonts ends at twice the first total.
    int32_t again = counter;
    FontManager::registerFont(table, again);
    EXPECT_EQ(again, 2 * counter);
    EXPECT_EQ(table.size(), size);
    // Comparing addresses shows that the entry itself survived and wasn't replaced by an equal
    // one.
    EXPECT_EQ(&table.at("DejaVu Sans"), &sans);
    EXPECT_EQ(table.at("DejaVu Sans Light").order, sans.order + 1);
}

TEST(FontList, ByOrderFollowsTheCurrentOrderSetting) {
    FontTable table;
    registerAll(table);
    // Indices start at 0, so -1 sorts before every entry that still has the order it was
    // registered with.
    table.at("Noto Serif CJK JP").order = -1;
    // The list holds pointers to the table's own entries, so it must not be used after the table
    // is gone.
    std::vector<FontDefine*> list = FontManager::getFontList(table);
    ASSERT_EQ(list.size(), table.size());
    EXPECT_EQ(list.front()->getName(), "Noto Serif CJK JP");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const FontDefine* a, const FontDefine* b) { return a->order < b->order; }));
}

TEST(FontList, ByNameIsNaturalOrder) {
    FontTable table;
    registerAll(table);
    std::vector<FontDefine*> list = FontManager::getFontListByName(table);
    ASSERT_EQ(list.size(), table.size());
    // A name that isn't in the list gets the list's size, a position after every entry.
    auto position = [&list](const char* name) {
        return std::find_if(list.begin(), list.end(),
                            [name](const FontDefine* d) { return d->getName() == name; }) -
               list.begin();
    };
    const std::pair<const char*, const char*> before[] = {
        {"DejaVu Sans", "DejaVu Sans Condensed"},      {"DejaVu Sans Light", "DejaVu Sans Mono"},
        {"DejaVu Sans Mono", "DejaVu Serif"},          {"Noto Sans CJK JP", "Noto Sans CJK KR"},
        {"Noto Sans CJK TC", "Noto Sans Mono CJK HK"},
    };
    for (const auto& [first, second] : before)
        EXPECT_LT(position(first), position(second)) << first << " before " << second;
}

// Test names from a case's text: letters and digits kept, everything else dropped.
std::string caseName(std::string text) {
    // GoogleTest accepts only letters, digits and underscores in parameter names, so "ja_JP.UTF-8"
    // becomes "jaJPUTF8". The cast is needed because isalnum is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    std::erase_if(text, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return text;
}

// ---- look-ups -----------------------------------------------------------------------------------

struct LookupCase {
    // The first three fields are the request, the other three the face expected for it.
    const char* name;
    bool bold;
    bool italic;
    const char* file;
    int32_t weight;
    FontStyle style;
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of
// LookupCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name << (c.bold ? " bold" : "") << (c.italic ? " italic" : "");
}

// Walks the installed fonts once for the whole suite, and its cases share the resulting table. It
// is created before the first case and deleted after the last.
class FontLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    static void SetUpTestSuite() {
        table_ = new FontTable;
        registerAll(*table_);
    }
    static void TearDownTestSuite() {
        delete table_;
        table_ = nullptr;
    }
    static FontTable* table_;
};
FontTable* FontLookup::table_ = nullptr;

// Checks the answer twice: first by what the Font reports about itself, then by the face Pango
// picks from its description.
TEST_P(FontLookup, FindsTheFaceAndPangoDrawsWithIt) {
    const LookupCase& c = GetParam();
    Font font = FontManager::getFont(*table_, c.name, c.bold, c.italic);
    ASSERT_TRUE(font);
    EXPECT_EQ(baseName(font.file()), c.file);
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_EQ(font.style(), c.style);
    Shaped shaped = shape(font, "Tavrin 123");
    EXPECT_EQ(shaped.unknownGlyphs, 0);
    EXPECT_EQ(shaped.file, font.file());
    // The file alone isn't enough: a .ttc collection holds several faces, and only the index tells
    // them apart.
    EXPECT_EQ(shaped.index, font.faceIndex());
}

// The bold rows follow from the weights. DejaVu Sans is registered at 400, so bold asks for 600,
// and 700 is nearer than 400. DejaVu Sans Light is registered at 200, so bold asks for 400 and
// gets the regular face exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontLookup,
    ::testing::Values(
        LookupCase{"DejaVu Sans", false, false, "DejaVuSans.ttf", 400, FontStyle::Normal},
        // Bold asks for the registered weight + 200 in the same family.
        LookupCase{"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf", 700, FontStyle::Normal},
        LookupCase{"DejaVu Sans Light", true, false, "DejaVuSans.ttf", 400, FontStyle::Normal},
        // Italic takes the oblique face when the family has no italic one.
        LookupCase{"DejaVu Sans", false, true, "DejaVuSans-Oblique.ttf", 400, FontStyle::Oblique},
        LookupCase{"DejaVu Serif", false, true, "DejaVuSerif-Italic.ttf", 400, FontStyle::Italic},
        // The registered stretch is kept.
        LookupCase{"DejaVu Sans Condensed", true, true, "DejaVuSansCondensed-BoldOblique.ttf", 700,
                   FontStyle::Oblique},
        LookupCase{"Noto Sans CJK JP", true, false, "NotoSansCJK-Bold.ttc", 700, FontStyle::Normal},
        // The table is case-sensitive; fontconfig, which resolves what the table lacks, is not.
        LookupCase{"dejavu sans light", false, false, "DejaVuSans-ExtraLight.ttf", 200, FontStyle::Normal}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
        // Names within a suite must be unique, and families repeat, so the index comes first: the
        // first two cases become "0DejaVuSans" and "1DejaVuSansBold".
        return caseName(std::to_string(info.index) + info.param.name + (info.param.bold ? "Bold" : "") +
                        (info.param.italic ? "Italic" : ""));
    });

TEST(FontNames, TheTableMatchesNamesExactly) {
    FontTable table;
    registerAll(table);
    EXPECT_EQ(table.count("DejaVu Sans"), 1u);
    // Neither a difference in case nor a trailing space is forgiven. Such a name misses the table
    // and is left to fontconfig, as the lower-case look-up case above shows.
    EXPECT_EQ(table.count("dejavu sans"), 0u);
    EXPECT_EQ(table.count("DejaVu Sans "), 0u);
}

// A family the machine lacks, or a name that no font carries, gets an installed family that covers the
// same script: the default family of style.conf is Japanese.
TEST(FontFallback, MissingFamiliesResolveToAFamilyCoveringTheirScript) {
    FontTable table;
    registerAll(table);
    const struct {
        const char* name;
        bool bold;
        int32_t weight;
    } cases[] = {
        {"Yu Gothic UI", false, 400},
        {"Meiryo", false, 400},
        {"游ゴシック", false, 400},
        {"No Such Family", false, 400},
        // Closest to 600 in the default family.
        {"No Such Family", true, 700},
        {"", false, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.bold ? " bold" : ""));
        Font font = FontManager::getFont(table, c.name, c.bold, false);
        ASSERT_TRUE(font);
        EXPECT_TRUE(font.covers(kJapaneseText));
        EXPECT_EQ(font.weight(), c.weight);
        // Drawing the text confirms what covers() claims, and the file comparison shows that the
        // same face was used.
        Shaped shaped = shape(font, kJapaneseText);
        EXPECT_EQ(shaped.unknownGlyphs, 0);
        EXPECT_EQ(shaped.file, font.file());
    }
}

TEST(FontFamily, AFontKeepsItsFamilyAfterTheTableIsGone) {
    Font font;
    {
        FontTable table;
        registerAll(table);
        font = FontManager::getFont(table, "DejaVu Serif", false, false);
    }
    // The table and its entries are destroyed by now, so the bold face can be reached only through
    // what the font itself keeps hold of.
    Font bold = font.getFontFamily().getFirstMatchingFont(700, font.stretch(), FontStyle::Normal);
    EXPECT_EQ(baseName(bold.file()), "DejaVuSerif-Bold.ttf");
}

TEST(FontService, TheDrawingServiceRegistersAtConstructionAndLookUpsUseIt) {
    {
        // The service exists only while the holder does. The end of this block removes it, and the
        // reference to its table with it, before the checks below run without one.
        System::Singleton<Media::Direct2DService>::Holder service;
        const FontTable& table = Media::Direct2DService::Get()->fontTable;
        ASSERT_TRUE(table.contains("Noto Sans CJK JP"));
        EXPECT_EQ(FontManager::getFontList().size(), table.size());
        EXPECT_EQ(FontManager::getFontListByName().size(), table.size());
        // Not an equality, because faces that share a name each take an index but only one entry.
        EXPECT_GE(Media::Direct2DService::Get()->registrationCounter, static_cast<int32_t>(table.size()));
        // The overload without a table argument must give the same font as the entry in the
        // service's table.
        EXPECT_EQ(FontManager::getFont("DejaVu Sans Light", false, false),
                  table.at("DejaVu Sans Light").font);
    }
    // Without the service there are no entries, and names still resolve through fontconfig.
    EXPECT_TRUE(FontManager::getFontList().empty());
    EXPECT_EQ(baseName(FontManager::getFont("DejaVu Sans Light", false, false).file()),
              "DejaVuSans-ExtraLight.ttf");
}

// ---- the user's language ------------------------------------------------------------------------

TEST(FontUserLanguage, ComesFromTheFirstLocaleVariableSet) {
    // The columns are LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The first item of a LANGUAGE list
    // wins, even over a LANG of "C.UTF-8". Encoding and modifier are cut, and the rest is
    // lower-cased with a hyphen: "zh_TW.UTF-8@radical" gives "zh-tw". "C", "POSIX" and no variable
    // at all give "en".
    const struct {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja-jp"},
        {"pt_BR:pt", nullptr, nullptr, "C.UTF-8", "pt-br"},
        {nullptr, "C", nullptr, "ja_JP.UTF-8", "en"},
        {nullptr, nullptr, "zh_TW.UTF-8@radical", "en_US.UTF-8", "zh-tw"},
        {"", "", nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
    };
    for (const auto& c : cases) {
        // All four variables are set or removed for every row, so the environment the tests were
        // started in can't affect the result.
        ScopedVariable language("LANGUAGE", c.language);
        ScopedVariable all("LC_ALL", c.all);
        ScopedVariable messages("LC_MESSAGES", c.messages);
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(FontManager::getUserLanguage(), c.expected) << (c.lang != nullptr ? c.lang : "-");
    }
}

// A copy of DejaVu Sans whose name table calls it "Tavrin Test Sans" in English and "タヴリン テスト" in
// Japanese, added to fontconfig for this process: the installed fonts carry English names only.
class LocalizedTestFont {
public:
    static constexpr const char* kEnglish = "Tavrin Test Sans";
    static constexpr const char* kJapanese = "タヴリン テスト";

    // Copies the installed font into a temporary folder, swaps its names and registers the copy. A
    // failure on the way returns early and leaves added() false, which the test asserts on.
    LocalizedTestFont() {
        std::string pattern = (fs::temp_directory_path() / "tavrin2-font-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer. The folder is recorded
        // only on success, so the destructor removes nothing it didn't create.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder_ = pattern;
        std::ifstream in(sourceFile(), std::ios::binary);
        std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!replaceNameTable(font))
            return;
        fs::path path = folder_ / "TavrinTestSans.ttf";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before fontconfig reads it on the next one.
        std::ofstream(path, std::ios::binary) << font;
        added_ = FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~LocalizedTestFont() {
        std::error_code ignored;
        if (!folder_.empty())
            fs::remove_all(folder_, ignored);
    }

    bool added() const { return added_; }

private:
    // Returns an empty path if nothing matches. The constructor then reads no bytes,
    // replaceNameTable rejects the short input, and added() stays false.
    static std::string sourceFile() {
        FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
        // Fontconfig expects both substitutions to be applied to a request before it is matched.
        FcConfigSubstitute(nullptr, request, FcMatchPattern);
        FcDefaultSubstitute(request);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, request, &result);
        FcChar8* file = nullptr;
        std::string path;
        // The file name belongs to the match, so it is copied before the pattern is destroyed.
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        if (match != nullptr)
            FcPatternDestroy(match);
        FcPatternDestroy(request);
        return path;
    }

    // Font files are big-endian: 0x0409 is appended as the bytes 04 09. Bits above the lower 16
    // are dropped.
    static void put16(std::string& out, unsigned value) {
        out += static_cast<char>(value >> 8 & 0xFF);
        out += static_cast<char>(value & 0xFF);
    }
    // Overwrites four existing bytes, highest first, with shifts of 24, 16, 8 and 0. The string
    // must already reach to at + 3.
    static void set32(std::string& out, std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(value >> (24 - 8 * i) & 0xFF);
    }

    // Appends a new "name" table (platform 3, encoding 1: UTF-16) and points the directory at it.
    static bool replaceNameTable(std::string& font) {
        struct Record {
            unsigned language;
            unsigned id;
            const char* text;
        };
        // Sorted by language, then name id, as the format requires.
        const Record records[] = {
            {0x0409, 1, kEnglish},         {0x0409, 2, "Regular"}, {0x0409, 4, kEnglish},
            {0x0409, 6, "TavrinTestSans"}, {0x0411, 1, kJapanese}, {0x0411, 2, "標準"},
            {0x0411, 4, kJapanese},
        };
        // The two parts grow together: the directory gets a 12-byte entry per record, and the
        // strings are pooled behind it.
        std::string directory;
        std::string strings;
        for (const Record& record : records) {
            std::u16string text = System::String::utf8ToUtf16(record.text);
            put16(directory, 3);
            put16(directory, 1);
            put16(directory, record.language);
            put16(directory, record.id);
            // The length is in bytes: the 16 characters of "Tavrin Test Sans" make 32.
            put16(directory, static_cast<unsigned>(text.size() * 2));
            // The offset is the pool's size before this text is added, so it has to be written
            // before the loop below. The first text starts at 0, "Regular" at 32 and the next one
            // at 46.
            put16(directory, static_cast<unsigned>(strings.size()));
            for (char16_t unit : text)
                put16(strings, unit);
        }
        std::string table;
        put16(table, 0);
        put16(table, static_cast<unsigned>(std::size(records)));
        // Where the string pool starts: 6 bytes of header plus 7 records of 12 bytes, which is 90.
        put16(table, static_cast<unsigned>(6 + directory.size()));
        table += directory + strings;

        // The file header takes 12 bytes, and the table count is read from it at bytes 4 and 5.
        if (font.size() < 12)
            return false;
        unsigned tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
        for (unsigned i = 0; i < tables; ++i) {
            // Directory entries follow the header, 16 bytes each: tag, checksum, offset, length.
            // Offset and length are therefore at 8 and 12 within the entry.
            std::size_t entry = 12 + 16 * i;
            if (font.compare(entry, 4, "name") != 0)
                continue;
            // Tables start on a multiple of 4, so a file of 1001 bytes grows to 1004. The padding
            // comes first because the padded size is the new table's offset, and the table is
            // appended only after that has been stored. The old table's bytes remain, but nothing
            // points to them.
            font.resize((font.size() + 3) / 4 * 4, '\0');
            set32(font, entry + 8, static_cast<uint32_t>(font.size()));
            set32(font, entry + 12, static_cast<uint32_t>(table.size()));
            font += table;
            return true;
        }
        return false;
    }

    fs::path folder_;
    bool added_ = false;
};

struct LanguageCase {
    const char* locale;
    const char* testFontName; // the name its entry is registered under
    const char* absentName;   // its name in the other language, not registered
    // For this and the two fields below, 0 means the entry starts visible and 1 that it starts
    // hidden.
    int32_t testFontHide;
    int32_t dejaVuHide;
    int32_t notoJapaneseHide;
};

void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.locale;
}

class FontLocalizedNames : public ::testing::TestWithParam<LanguageCase> {};

// Entries take the family name in the user's language, else the English one; a family starts visible
// when it has a name in the user's language or writes it.
TEST_P(FontLocalizedNames, EntriesUseTheUsersLanguage) {
    const LanguageCase& c = GetParam();
    // Static, so the cases share one font. An object per case would add another copy to fontconfig
    // each time and delete its file while fontconfig still listed it.
    static LocalizedTestFont testFont;
    ASSERT_TRUE(testFont.added());
    // Removed so that a value from outside can't decide the language in place of the case's
    // locale.
    ScopedVariable language("LANGUAGE", nullptr);
    ScopedVariable all("LC_ALL", c.locale);

    ::Test::LogCapture log;
    FontTable table;
    // Has to come after the locale and the log capture are in place: names, visibility and the log
    // lines checked below all come from this call.
    registerAll(table);
    EXPECT_EQ(table.count(c.absentName), 0u);
    const struct {
        const char* name;
        int32_t hide;
    } expected[] = {
        {c.testFontName, c.testFontHide},
        {"DejaVu Sans", c.dejaVuHide},
        {"Noto Sans CJK JP", c.notoJapaneseHide},
    };
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.name);
        ASSERT_EQ(table.count(entry.name), 1u);
        EXPECT_EQ(table.at(entry.name).hide, entry.hide);
        // A visible entry's line ends in an asterisk, as in "register font [DejaVu Sans]*", and a
        // hidden one's in a space.
        std::string line = std::string("register font [") + entry.name + "]" + (entry.hide == 0 ? '*' : ' ');
        EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [&line](const ::Test::LogEntry& e) {
            return e.level == "INFO" && e.place == "Media::FontManager::registerFont" && e.text == line;
        }));
    }

    // The other language's name is not in the table, yet fontconfig knows it.
    Font font = FontManager::getFont(table, c.absentName, false, false);
    // The family name is the English one even where the entry is registered under the Japanese
    // name.
    EXPECT_EQ(font.familyName(), LocalizedTestFont::kEnglish);
    EXPECT_EQ(font, table.at(c.testFontName).font);
}

// In Japanese, DejaVu Sans is hidden, since it neither has a Japanese name nor writes the
// language. In German the test font has only its English name to offer, but it stays visible
// because it can write German. For an unknown language nothing qualifies, so all three are hidden.
INSTANTIATE_TEST_SUITE_P(
    Languages, FontLocalizedNames,
    ::testing::Values(
        LanguageCase{"ja_JP.UTF-8", LocalizedTestFont::kJapanese, LocalizedTestFont::kEnglish, 0, 1, 0},
        LanguageCase{"en_US.UTF-8", LocalizedTestFont::kEnglish, LocalizedTestFont::kJapanese, 0, 0, 0},
        LanguageCase{"de_DE.UTF-8", LocalizedTestFont::kEnglish, LocalizedTestFont::kJapanese, 0, 0, 0},
        LanguageCase{"xx_XX.UTF-8", LocalizedTestFont::kEnglish, LocalizedTestFont::kJapanese, 1, 1, 1}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return caseName(info.param.locale); });

TEST(FontHiddenEntries, AnUnknownLanguageHidesEveryEntryAndMarksNoLine) {
    ScopedVariable language("LANGUAGE", "xx");
    ::Test::LogCapture log;
    FontTable table;
    registerAll(table);
    // The loops below would pass without checking anything if the table were empty.
    ASSERT_FALSE(table.empty());
    for (const auto& [name, entry] : table)
        EXPECT_EQ(entry.hide, 1) << name;
    for (const ::Test::LogEntry& entry : log.entries)
        EXPECT_EQ(entry.text.back(), ' ') << entry.text;
}

// ---- with the settings service ------------------------------------------------------------------

// Runs `scenario` in a new process with an empty %AppData% of its own; %AppInstall% holds the shipped
// style.conf.
void inFreshProcess(const std::function<void(const fs::path&)>& scenario) {
    ::Test::inChildProcess([&] {
        ::Test::TempFolder appData;
        // Set before the scenario runs, because it creates the settings service. The variables
        // change only in the child, so they needn't be put back.
        setenv("TAVRIN2_APPDATA", appData.path().c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 1);
        scenario(appData.path());
    });
}

using SettingHolder = System::Singleton<Setting::SettingService>::Holder;

TEST(FontSettings, TheFontsOfStyleConfResolve) {
    inFreshProcess([](const fs::path&) {
        SettingHolder settings;
        FontTable table;
        registerAll(table);
        const Setting::SettingService& service = *Setting::SettingService::Get();
        std::string defaultFamily = service.font.findValue("DefaultFamily").toString("Yu Gothic UI");
        int fonts = 0;
        service.font.section().forEachValue([&](const std::string& key, const System::IniFile::VALUE& value) {
            // This key holds a bare family name, not a font description, so it isn't parsed as
            // one.
            if (key == "DefaultFamily")
                return;
            SCOPED_TRACE(key + "=" + value.text);
            // The family is the second comma-separated part: "x,Monospace" gives "Monospace",
            // while a value without a comma uses the default family.
            std::vector<std::string> parts = System::String::split(value.text, ',');
            std::string family = parts.size() >= 2 ? parts[1] : defaultFamily;
            Font font = FontManager::getFont(table, family, false, false);
            // A failed assertion returns from this callback only, so the remaining keys are still
            // visited, but the font isn't counted.
            ASSERT_TRUE(font);
            EXPECT_TRUE(fs::exists(std::string(font.file())));
            EXPECT_EQ(shape(font, "Tavrin 0:00:12.34").unknownGlyphs, 0);
            if (parts.size() < 2) {
                EXPECT_EQ(shape(font, kJapaneseText).unknownGlyphs, 0);
            }
            if (family == "Monospace") {
                // Six of the narrowest letters as wide as six of the widest show that the face is
                // really fixed-width.
                EXPECT_EQ(shape(font, "iiiiii").width, shape(font, "WWWWWW").width);
            }
            ++fonts;
        });
        // Guards against a missing or nearly empty section, for which the callback would check
        // little or nothing.
        EXPECT_GE(fonts, 9);
    });
}

TEST(FontSettings, AMissingNameFallsBackToTheDefaultFamilyOfTheStyle) {
    inFreshProcess([](const fs::path& appData) {
        // Written and closed before the settings service is created, so that the service finds
        // this default family when it starts.
        std::ofstream(appData / "style.conf", std::ios::binary) << "[Font]\nDefaultFamily=DejaVu Serif\n";
        SettingHolder settings;
        FontTable table;
        registerAll(table);
        EXPECT_EQ(baseName(FontManager::getFont(table, "No Such Family", false, false).file()),
                  "DejaVuSerif.ttf");
        EXPECT_EQ(baseName(FontManager::getFont(table, "No Such Family", true, false).file()),
                  "DejaVuSerif-Bold.ttf");
        EXPECT_EQ(baseName(FontManager::getFont(table, "No Such Family", false, true).file()),
                  "DejaVuSerif-Italic.ttf");
    });
}

TEST(FontSettings, EntrySettingsLiveInTheStateFile) {
    inFreshProcess([](const fs::path&) {
        setenv("LANGUAGE", "en", 1); // so that the families start visible
        SettingHolder settings;
        std::shared_ptr<System::IniFile> state = Setting::SettingService::Get()->stateFile();
        {
            FontTable table;
            registerAll(table);
            FontDefine& sans = table.at("DejaVu Sans");
            EXPECT_EQ(sans.label, "");
            EXPECT_EQ(sans.hide, 0);
            // The label contains one backslash, which has to come back from the state file
            // unchanged.
            sans.label = "Latin\\Sans";
            sans.order = -5;
            sans.hide = 1;
        }
        // Read only after the block above has destroyed the table, when the entries' changed
        // fields have reached the state.
        System::IniFile::SectionRef section = state->findSection("Font.DejaVu Sans");
        EXPECT_EQ(section.findValue("label").text, "Latin\\Sans");
        EXPECT_EQ(section.findValue("order").text, "-5");
        EXPECT_EQ(section.findValue("hide").text, "1");
        // An entry that nobody changed is stored as well, with its initial value.
        EXPECT_EQ(state->findSection("Font.DejaVu Serif").findValue("hide").text, "0");

        // A fresh table must take its values from the state: the stored order of -5 replaces the
        // index from the walk and puts the entry at the front of the list.
        FontTable table;
        registerAll(table);
        const FontDefine& sans = table.at("DejaVu Sans");
        EXPECT_EQ(sans.label, "Latin\\Sans");
        EXPECT_EQ(sans.order, -5);
        EXPECT_EQ(sans.hide, 1);
        EXPECT_EQ(FontManager::getFontList(table).front(), &sans);
    });
}

} // namespace
