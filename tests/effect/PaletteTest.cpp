/*
 * Checks how palettes turn into text and back, and how the palette manager keeps files, loaded
 * entries and named preset colours in step. The text tests call the parser, writer and name
 * helpers directly. The fixture tests write palette files into a fresh data folder first and then
 * construct the effect service, because its constructor is what reads them. They then rename, name
 * or reload through the manager and compare memory, files on disk and captured error boxes. The
 * last tests add the edit lock, edit scopes and drawn text, which depend on the service's
 * lifetime.
 */
#include "effect/Palette.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/UserFile.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/text/TextDraw.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/TestEditCommands.h"
#include "tests/effect/TestEditLock.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Effect;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> presetNames(const PaletteManager& manager) {
    std::vector<std::string> names;
    for (const PresetColorDefine* define : manager.getPresetColorList())
        names.push_back(define->name);
    return names;
}

TEST(PaletteText, LinesAndTheirFaults) {
    // Expected value of every entry the line under test does not set. An index of -1 matches no
    // position, so such a case demands that all 64 entries stay black.
    const PaletteColor black;
    const struct {
        // Rules behind the cases: the index runs from 0 to 63 with nothing before it, the colour
        // is exactly six hex digits of either case, and a second '=' voids the line. A second '|'
        // ends the name and drops the rest, and one CR at the end of the line is not part of the
        // value.
        const char* line;
        int index; // -1: the line changes nothing
        PaletteColor expected;
    } cases[] = {
        {"3=ff0000|Red", 3, {1, 0, 0, 1, "Red"}},
        {"3=FF8000", 3, {1, 128 / 255.0f, 0, 1, ""}},
        {"0=00ff00|名前|rest", 0, {0, 1, 0, 1, "名前"}},
        {"63=0000ff|", 63, {0, 0, 1, 1, ""}},
        {"5=112233\r", 5, {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1, ""}},
        {"70=ff0000", -1, {}},
        {"64=ff0000", -1, {}},
        {"-1=ff0000", -1, {}},
        {"3=zzzzzz", -1, {}},
        {"3=fff", -1, {}},
        {"3=ff00001", -1, {}},
        {"3=ff0000=x", -1, {}},
        {" 3=ff0000", -1, {}},
        {"x=ff0000", -1, {}},
        {";3=ff0000", -1, {}},
        {"=", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<PaletteColor> entries = PaletteDefine::parsePaletteText(c.line);
        // Stops the case here on a wrong size, since the loop below indexes up to 63.
        ASSERT_EQ(entries.size(), 64u);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(entries[static_cast<std::size_t>(i)], i == c.index ? c.expected : black) << i;
    }
    // Later lines win; LF and CR LF both end lines.
    std::vector<PaletteColor> entries =
        PaletteDefine::parsePaletteText("1=ffffff\n\n1=000080|Navy\r\n2=ff0000");
    // The second line for entry 1 replaces both colour and name, and the CR before its LF does not
    // end up in "Navy". 0x80 is 128, hence 128 / 255.
    EXPECT_EQ(entries[1], (PaletteColor{0, 0, 128 / 255.0f, 1, "Navy"}));
    EXPECT_EQ(entries[2], (PaletteColor{1, 0, 0, 1, ""}));
}

TEST(PaletteText, WritesEveryEntryRoundedAndClamped) {
    std::vector<PaletteColor> entries(64);
    // Out-of-range channels clamp: 1.2 becomes ff and -0.1 becomes 00. 0.5 * 255 is 127.5, which
    // rounds up to 128, or 80 in hex; truncating would give 7f.
    entries[0] = {1.2f, -0.1f, 0.5f, 1, ""};
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, which are 33, 66 and 99 in hex.
    entries[1] = {0.2f, 0.4f, 0.6f, 1, "淡い"};
    std::string text = PaletteDefine::formatPaletteText(entries);
    EXPECT_TRUE(text.starts_with("0=ff0080\r\n1=336699|淡い\r\n2=000000\r\n")) << text;
    // Unnamed black entries are written too, so the line count is fixed at 64, the last line
    // included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
    // "63=000000" plus CR LF is 11 characters, and with no name there is no '|'.
    EXPECT_EQ(text.substr(text.size() - 11), "63=000000\r\n");
    // Compares text, not entries: the clamped 1.2 cannot come back as 1.2, but once channels are
    // whole bytes another pass must change nothing.
    EXPECT_EQ(PaletteDefine::formatPaletteText(PaletteDefine::parsePaletteText(text)), text);
}

// Names that a hand-edited file can hold are written so that they read back exactly; a name ending
// in CR (cut at a second '|') keeps its CR.
TEST(PaletteText, NamesReadBackExactly) {
    // Awkward names: a CR at the start, in the middle or doubled at the end, spaces at both ends,
    // and a ';' that must not act as anything but a character of the name.
    const char* texts[] = {
        "1=ff0000|white\r|\r\n8=ff0000|\r\n",
        "1=ff0000|a\rb\n2=00ff00|\rx\n3=0000ff|x\r\r|y\n",
        "4=ffffff| spaced ;name \n5=000000|;\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::vector<PaletteColor> entries = PaletteDefine::parsePaletteText(text);
        // Entries are compared because the written text has 64 lines while these inputs have two
        // or three.
        EXPECT_EQ(PaletteDefine::parsePaletteText(PaletteDefine::formatPaletteText(entries)), entries);
    }
    // Pins the parsed names themselves. The round trip alone would also pass if the parser dropped
    // the CR both times.
    EXPECT_EQ(PaletteDefine::parsePaletteText(texts[0])[1].name, "white\r");
    EXPECT_EQ(PaletteDefine::parsePaletteText(texts[1])[3].name, "x\r\r");
}

TEST(PaletteText, GroupNames) {
    const struct {
        const char* text;
        const char* name;
        const char* group;
    } cases[] = {
        {"warm.sunset", "sunset", "warm"},
        {"a.b.c", "a.b.c", ""},
        {".x", ".x", ""},
        {"x.", "x.", ""},
        {"plain", "plain", ""},
        {"", "", ""},
        {"暖色.夕焼け", "夕焼け", "暖色"},
    };
    for (const auto& c : cases) {
        // The pair holds the name first, the reverse of the text's "group.name" order. The text
        // splits only at a single dot with something on both sides; otherwise it stays whole as
        // the name with an empty group.
        auto [name, group] = splitGroupName(c.text);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(group, c.group) << c.text;
    }
}

TEST(PaletteText, SafeNames) {
    // Single dots are allowed, even in front, as are spaces and non-ASCII characters.
    for (const char* name : {"default", "warm.sunset", "色 1", ".hidden"})
        EXPECT_TRUE(isSafeFileStem(name)) << name;
    // Two dots in a row are refused anywhere, so "a..b" fails although it contains no separator.
    for (const char* name : {"", "..", "../x", "a/b", "a\\b", "a..b", "\n"})
        EXPECT_FALSE(isSafeFileStem(name)) << name;
}

// Each test: a data folder of its own, the real settings service and the real registry.
class Palettes : public ::Test::FreshSettings {
protected:
    // The name goes in unchanged, so a grouped palette such as "warm.sunset" lives in
    // "warm.sunset.palette", not in a subfolder.
    std::string paletteFile(const std::string& name) const {
        return appData() + "/Default/" + name + ".palette";
    }
};

TEST_F(Palettes, FirstStartWritesTheDefaultPalette) {
    // The folder holds no palette yet, so constructing the service has to create the default file.
    EffectService registry;
    const PaletteManager& manager = registry.paletteManager;

    std::string text = ::Test::readBytes(paletteFile("default"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
    // The greys match 255 * (8 - i) / 8 rounded: entry 1 is 223.1, or df, and entry 7 is 31.9, or
    // 20. The red row starting at entry 8 falls by the same steps.
    EXPECT_TRUE(text.starts_with("0=ffffff|white\r\n1=dfdfdf\r\n2=bfbfbf\r\n3=9f9f9f\r\n")) << text;
    EXPECT_NE(text.find("\r\n7=202020\r\n8=ff0000|red\r\n9=df0000\r\n"), std::string::npos);
    // Only named entries become preset colours, so 64 entries give 8 presets.
    EXPECT_EQ(presetNames(manager), (std::vector<std::string>{"white", "red", "yellow", "green", "aqua",
                                                              "blue", "magenta", "black"}));
    EXPECT_EQ(registry.findPresetColor("aqua"), (Media::Color::RGBA{0, 1, 1, 1}));
    // Lookup needs the whole name in the same case; neither a case variant nor a prefix matches.
    EXPECT_EQ(registry.findPresetColor("Aqua"), std::nullopt);
    EXPECT_EQ(registry.findPresetColor("aqu"), std::nullopt);
    ASSERT_EQ(manager.getPaletteList().size(), 1u);
    EXPECT_EQ(manager.findPalette("default")->entries, PaletteDefine::defaultEntries());
}

TEST_F(Palettes, FilesInNameOrderFirstNameWins) {
    ::Test::writeBytes(paletteFile("warm.sunset"), "3=ff0000|Red\r\n4=ff8000|Orange\r\n");
    ::Test::writeBytes(paletteFile("cool"), "0=0000ff|Blue\n1=ff0000|Red\n70=ffffff|Far\n2=zzzzzz|Bad\n");
    ::Test::writeBytes(paletteFile("cool.sea"), "");
    ::Test::writeBytes(appData() + "/Default/notes.txt", "0=ffffff|Text");
    // UTF-16 order: a surrogate pair sorts before U+FF21 although its UTF-8 bytes sort after.
    ::Test::writeBytes(paletteFile("\U0001F600"), "");
    ::Test::writeBytes(paletteFile("\uFF21"), "");
    ::Test::LogCapture log;
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;

    // Palettes already exist, so no default file is added beside them.
    EXPECT_FALSE(fs::exists(paletteFile("default")));
    std::vector<std::string> listed;
    for (const auto& entry : manager.getPaletteList())
        listed.push_back(entry.group + "|" + entry.name);
    // Shown as group|name but sorted by file name, so "cool" precedes "cool.sea". The empty files
    // are listed as palettes, while notes.txt is left out.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"|cool", "cool|sea", "warm|sunset", "|\U0001F600", "|\uFF21"}));
    // Palettes without a group add nothing here, not even an empty string.
    EXPECT_EQ(manager.getColorGroupList(), (std::vector<std::string>{"cool", "warm"}));

    // "cool" comes first, so its Red is the preset colour; the counter advanced for the lost one.
    EXPECT_EQ(presetNames(manager), (std::vector<std::string>{"Blue", "Red", "Orange"}));
    EXPECT_EQ(registry.findPresetColor("Red"), (Media::Color::RGBA{1, 0, 0, 1}));
    std::vector<const PresetColorDefine*> defines = std::as_const(manager).getPresetColorList();
    // Blue, Red, the lost Red and Orange count 0, 1, 2, 3, so Orange has index 3 at list position
    // 2. The out-of-range and malformed lines of "cool" do not advance the counter.
    EXPECT_EQ(defines[2]->index, 3);
    EXPECT_EQ(defines[2]->order, 3);
    EXPECT_EQ(defines[2]->section, "Color.Orange");
    EXPECT_EQ(manager.findPalette("cool")->entries[2], PaletteColor{});
    EXPECT_EQ(manager.findPalette("nothing"), nullptr);

    // A second registration of one file keeps the first.
    manager.registerPalette("%Default%/cool.palette");
    // This is the only box since before the service was built, so loading neither complained about
    // the duplicate Red nor about the bad lines.
    EXPECT_EQ(log.errorBoxes(),
              (std::vector<std::string>{"Failed to register palette. [cool]\n\n"
                                        "A palette with the same name is already registered."}));
    // The count stays at 1: registering a file that does not exist shows no box.
    manager.registerPalette("%Default%/missing.palette");
    EXPECT_EQ(log.errorBoxes().size(), 1u);
}

TEST_F(Palettes, NamingAColourTakesItFromOtherPalettes) {
    ::Test::writeBytes(paletteFile("a"), "1=ff0000|Red\r\n");
    ::Test::writeBytes(paletteFile("b"), "5=00ff00\r\n");
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;
    Palette& b = *manager.findPalette("b");

    // A preset name belongs to one palette entry at a time, so this call changes two files: "a"
    // loses the name and "b" gains it.
    manager.setColorName(b, 5, "Red");
    EXPECT_EQ(manager.findPalette("a")->entries[1].name, "");
    // Each line is 10 bytes, so 20 bytes cover entries 0 and 1. Entry 1 keeps its red and loses
    // only the name, and the one-line file is now written out from entry 0.
    EXPECT_EQ(::Test::readBytes(paletteFile("a")).substr(0, 20), "0=000000\r\n1=ff0000\r\n");
    EXPECT_NE(::Test::readBytes(paletteFile("b")).find("\r\n5=00ff00|Red\r\n"), std::string::npos);
    EXPECT_EQ(registry.findPresetColor("Red"), (Media::Color::RGBA{0, 1, 0, 1}));

    // Clearing the name does not hand it back to palette "a".
    manager.setColorName(b, 5, std::nullopt);
    EXPECT_EQ(registry.findPresetColor("Red"), std::nullopt);
    EXPECT_EQ(::Test::readBytes(paletteFile("b")).find('|'), std::string::npos);
    manager.setColorName(b, 64, "Out"); // outside the palette: nothing happens
    EXPECT_EQ(presetNames(manager), std::vector<std::string>{});
}

// A line break, '=' or '|' in a colour name would end or split its line: such a name is refused with
// the message of other invalid names, and nothing changes.
TEST_F(Palettes, ColourNamesThatWouldBreakTheLineAreRefused) {
    ::Test::writeBytes(paletteFile("p"), "1=ff0000|Red\r\n");
    ::Test::LogCapture log;
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;
    Palette& palette = *manager.findPalette("p");
    // This text has a single line, so even a save with unchanged entries would show up as a
    // difference in the later comparison.
    const std::string before = ::Test::readBytes(paletteFile("p"));

    for (const char* bad : {"a\rb", "line\n", "\r", "a=b", "x|y", "|"}) {
        SCOPED_TRACE(bad);
        // Tried on a named and an unnamed entry, so that neither replacing nor adding a name slips
        // through.
        manager.setColorName(palette, 1, bad);
        manager.setColorName(palette, 2, bad);
        EXPECT_EQ(palette.entries[1].name, "Red");
        EXPECT_EQ(palette.entries[2].name, "");
        // Must stop the test when empty, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.errorBoxes().empty());
        EXPECT_NE(log.errorBoxes().back().find("invalid palette name."), std::string::npos)
            << log.errorBoxes().back();
    }
    // Six names, each tried on two entries, with one box per refusal.
    EXPECT_EQ(log.errorBoxes().size(), 12u);
    EXPECT_EQ(::Test::readBytes(paletteFile("p")), before);
    EXPECT_EQ(presetNames(manager), std::vector<std::string>{"Red"});
}

TEST_F(Palettes, RenameAndUnsafeNames) {
    ::Test::writeBytes(paletteFile("old"), "0=ffffff|W\r\n");
    ::Test::writeBytes(paletteFile("taken"), "0=000000|K\r\n");
    ::Test::writeBytes(appData() + "/outside.palette", "kept");
    ::Test::LogCapture log;
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;

    manager.renamePalette("old", "warm.new");
    EXPECT_FALSE(fs::exists(paletteFile("old")));
    // A palette is found by its full name with the group, not by "new" alone.
    ASSERT_NE(manager.findPalette("warm.new"), nullptr);
    EXPECT_EQ(registry.findPresetColor("W"), (Media::Color::RGBA{1, 1, 1, 1}));

    // Onto an existing name: replaced.
    manager.renamePalette("warm.new", "taken");
    // The moved file takes the place of the old "taken", so its colour K is gone, and no error is
    // shown.
    EXPECT_EQ(manager.getPaletteList().size(), 1u);
    EXPECT_EQ(registry.findPresetColor("K"), std::nullopt);
    EXPECT_TRUE(log.errorBoxes().empty());

    // Refused before any file is touched; the registry is reloaded all the same.
    for (const char* bad : {"../outside", "a/b", ".."}) {
        // The unsafe name is tried as target, as source and as a save name. From the Default
        // folder "../outside" would reach the file written above, which must stay untouched.
        manager.renamePalette("taken", bad);
        manager.renamePalette(bad, "x");
        EXPECT_FALSE(manager.savePalette(Palette{bad, PaletteDefine::defaultEntries()}));
    }
    EXPECT_EQ(::Test::readBytes(appData() + "/outside.palette"), "kept");
    EXPECT_TRUE(fs::exists(paletteFile("taken")));
    // Three names times three calls, one box each; the last box comes from the save.
    EXPECT_EQ(log.errorBoxes().size(), 9u);
    EXPECT_EQ(log.errorBoxes().back(), "パレットの保存に失敗しました");

    // A missing file: the rename failure is shown and the palettes reloaded.
    manager.renamePalette("missing", "y");
    EXPECT_NE(log.errorBoxes().back().find("rename"), std::string::npos);
    EXPECT_NE(manager.findPalette("taken"), nullptr);
}

TEST_F(Palettes, ReloadHoldsTheLockAndKeepsMenuSettings) {
    ::Test::writeBytes(paletteFile("p"), "0=ff0000|Red\r\n");
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;
    ::Test::CountingEditLock lock;
    // Set after construction, so the initial load is not in the count.
    registry.setEditLock(&lock);

    // The label is changed in memory only and the palette file does not hold it, so it survives
    // only if the reload carries it over.
    const_cast<PresetColorDefine*>(manager.getPresetColorList()[0])->label = "暖色";
    manager.loadPalettes();
    EXPECT_EQ(lock.exclusiveCount, 1); // once for the whole reload
    EXPECT_EQ(manager.getPresetColorFolderList(), std::vector<std::string>{"暖色"});
    // The lock is declared after the registry and so is destroyed first; detaching it keeps the
    // registry from holding a dangling pointer.
    registry.setEditLock(nullptr);
}

TEST_F(Palettes, RenameAndNamingReloadInsideOneEditScope) {
    ::Test::writeBytes(paletteFile("p"), "0=ff0000|Red\r\n");
    EffectService registry;
    PaletteManager& manager = registry.paletteManager;
    System::Singleton<Undo::UndoService>::Holder undo(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::Holder edit;
    // The count is shared by the process, so the test measures the difference from here.
    const std::uint64_t editsBefore = Edit::EditService::getEditCount();
    // The edit service's lock, counted where the registry takes it.
    ::Test::CountingEditLock lock(Edit::EditService::Get()->getLock());
    registry.setEditLock(&lock);
    ::Test::RecordingCommands commands;
    ::Test::InstalledCommands installed(commands);

    // The scope holds the lock, so the reload inside it takes none (the lock is not recursive: a second
    // take would fail the rename).
    manager.renamePalette("p", "q");
    manager.setColorName(*manager.findPalette("q"), 1, "Black");
    EXPECT_EQ(lock.exclusiveCount, 0);
    // One edit for the rename and one for the naming.
    EXPECT_EQ(Edit::EditService::getEditCount() - editsBefore, 2u);
    EXPECT_FALSE(lock.holdsExclusive());
    ASSERT_EQ(commands.closed.size(), 2u);
    for (const auto& scope : commands.closed) {
        // Both scopes ask for a refresh of the colour settings but commit no commands.
        EXPECT_TRUE(scope.flags & EditScopeAccess::RefreshColorSetting);
        EXPECT_TRUE(scope.committed.empty());
    }
    EXPECT_EQ(presetNames(manager), (std::vector<std::string>{"Red", "Black"}));
    registry.setEditLock(nullptr);
}

// Text colour tags name preset colours while the registry lives: drawn in the palette's colour.
TEST_F(Palettes, TextColourTagsNamePresetColoursWhileTheRegistryLives) {
    ::Test::writeBytes(paletteFile("warm"), "4=ff8000|Orange\r\n");
    EXPECT_EQ(Media::findPresetColor("Orange"), std::nullopt);
    {
        // The inner block ends the registry's life before the final lookup, which must then find
        // nothing.
        EffectService registry;
        EXPECT_EQ(Media::findPresetColor("Orange"), (Media::Color::RGBA{1, 128 / 255.0f, 0, 1}));
        EXPECT_EQ(Media::findPresetColor("orange"), std::nullopt);

        System::Singleton<Media::Direct2DService>::Holder direct2D;
        System::Singleton<Media::Direct3DService>::Holder direct3D;
        System::Singleton<Resource::ResourceService>::Holder resources;
        Media::TextDraw::Input in;
        // U+2588 is the full block, which fills its cell, so a sample in its middle gets solid
        // text colour rather than an antialiased edge.
        in.text = "<#Orange>\u2588";
        in.font = "DejaVu Sans";
        in.size = 40;
        in.time = 1000;
        // The base colour is blue, so an ignored tag could not pass for orange.
        in.color1 = {0, 0, 1, 1};
        Media::TextDraw draw(in);
        // Must run before the margins and block size are read, since the buffer is sized from
        // them.
        draw.processText(nullptr);
        const auto width = uint32_t(std::ceil(draw.leftMargin + draw.blockWidth + draw.rightMargin));
        const auto height = uint32_t(std::ceil(draw.topMargin + draw.blockHeight + draw.bottomMargin));
        Media::ResourceBuffer buffer(width, height);
        const float clear[4] = {0, 0, 0, 0};
        buffer.clear(clear);
        draw.drawToResourceBuffer(buffer);
        auto pixels = Stack::readTexture(buffer.texture(), width, height);
        Resource::FontGlyph glyph;
        glyph.setGlyph(draw.face, 0x2588);
        // Five pixels above the baseline lies inside the block glyph.
        const auto y = uint32_t(draw.topMargin + draw.face.baseline - 5);
        auto at = [&](float x) { return pixels[y * width + uint32_t(draw.leftMargin + x)]; };
        // Half the advance width is the horizontal middle of the glyph.
        const auto orange = at(glyph.advanceX * 0.5f);
        EXPECT_NEAR(orange[0], 1.0f, 0.01f);
        EXPECT_NEAR(orange[1], 128 / 255.0f, 0.01f);
        EXPECT_NEAR(orange[2], 0.0f, 0.01f);
    }
    EXPECT_EQ(Media::findPresetColor("Orange"), std::nullopt);
}

} // namespace
