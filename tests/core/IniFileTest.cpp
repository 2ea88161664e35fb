/*
 * Checks the ini reader and writer by comparing text: a test builds ini bytes in memory or in a
 * temporary folder, loads them, and compares a dump of sections, keys and line numbers, the
 * captured log, or the bytes a save writes. Parsing, look-up, conversion and saving are tested in
 * groups that share the small helpers at the top. Failures are compared as whole message texts, so
 * wording, note and place are part of the tested behaviour. A log capture has to exist before the
 * call it watches, and savers that write on destruction sit in inner blocks so that the file can
 * be read afterwards.
 */
#include "core/file/IniFile.h"

#include "core/app/Application.h"
#include "core/text/String.h"

#include "LogCapture.h"
#include "SaveProbeText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using System::IniFile;
// gtest's own Test class hides the namespace inside test bodies.
using LogCapture = ::Test::LogCapture;

// ---- helpers ------------------------------------------------------------------------------------

using ::Test::readBytes;
using ::Test::TempFolder;
using ::Test::writeBytes;

// "[name]" then "key=text@line" per value, one per line, in the file's order.
std::string dump(const IniFile& ini) {
    // Joins order, text and line numbers into one string, so one comparison checks all three. A
    // section without keys still shows its header, and a value made by getValue shows as "@0"
    // because no line was read for it.
    std::string text;
    for (const auto& section : ini.sections()) {
        text += "[" + section.name() + "]\n";
        section.forEachValue([&](const std::string& key, const IniFile::VALUE& value) {
            text += key + "=" + value.text + "@" + std::to_string(value.line) + "\n";
        });
    }
    return text;
}

// Keeps the log's order, so expected lists also fix the order in which messages came. The level
// has to match exactly.
std::vector<std::string> texts(const LogCapture& log, const char* level) {
    std::vector<std::string> list;
    for (const auto& entry : log.entries) {
        if (entry.level == level)
            list.push_back(entry.text);
    }
    return list;
}

// The message a failure shows: message, note and place.
std::string failureText(const std::string& message, const std::string& note, const std::string& place) {
    // Adds the "()" itself, so callers pass the place without it. It fits only failures that have
    // a note: one without a note drops the whole [Note] part and has to be spelled out by the
    // test.
    return message + "\n\n[Note]\n" + note + "\n\n[Place]\n" + place + "()";
}

// ---- parsing ------------------------------------------------------------------------------------

struct GrammarCase {
    // Shown by SCOPED_TRACE when a check fails, since all the cases run inside one test.
    const char* name;
    const char* text;
    const char* content;               // dump() of the result
    // The wording holds for loadMemory only. The file run compares just the number of warnings,
    // because loadFile words them differently.
    std::vector<std::string> warnings; // loadMemory's texts
};

const GrammarCase kGrammarCases[] = {
    {"blanks around equals stay", "[S]\nkey = value\n", "[S]\nkey = value@2\n", {}},
    {"split at the first equals", "[S]\na=b=c\n", "[S]\na=b=c@2\n", {}},
    {"empty key and empty value", "[S]\n=v\nk=\n", "[S]\n=v@2\nk=@3\n", {}},
    {"value before any section", "a=1\n[S]\nb=2\n", "[S]\nb=2@3\n", {"illegal format. line=1"}},
    {"value after an unnamed section", "[]\na=1\n[S]\nb=2\n", "[]\n[S]\nb=2@4\n", {"illegal format. line=2"}},
    {"blank before bracket is no header", "[S]\n [x]\n", "[S]\n", {"illegal format. line=2"}},
    {"text after bracket is no header", "[S]\n[T]x\n", "[S]\n", {"illegal format. line=2"}},
    {"brackets around an equals make a header", "[a=b]\nk=1\n", "[a=b]\nk=1@2\n", {}},
    {"CR LF and runs of CR end lines", "[S]\r\na=1\r\r\r\nb=2\r\n", "[S]\na=1@2\nb=2@3\n", {}},
    {"a CR inside a line stays", "[S]\na=1\r2\n", "[S]\na=1\r2@2\n", {}},
    {"last line without line end", "[S]\na=1", "[S]\na=1@2\n", {}},
    {"comments and blank lines are counted", "; note\n\n[S]\n;x=1\n\r\na=1\n", "[S]\na=1@6\n", {}},
    {"byte-order mark is skipped", "\xEF\xBB\xBF[S]\na=1\n", "[S]\na=1@2\n", {}},
    {"byte-order mark before a comment", "\xEF\xBB\xBF;c\n[S]\na=1\n", "[S]\na=1@3\n", {}},
    {"duplicate key keeps the first", "[S]\na=1\na=2\n", "[S]\na=1@2\n", {"parameter duplicate key? line=3"}},
    {"a section header again continues it",
     "[S]\na=1\n[T]\nb=2\n[S]\nc=3\na=4\n",
     "[S]\na=1@2\nc=3@6\n[T]\nb=2@4\n",
     {"parameter duplicate key? line=7"}},
    {"names are case-sensitive", "[S]\na=1\nA=2\n[s]\na=3\n", "[S]\na=1@2\nA=2@3\n[s]\na=3@5\n", {}},
};

// Runs each text through both entry points, which have to agree on the content. Each run has its
// own capture and its own IniFile, so neither keys nor warnings of one can leak into the other.
TEST(IniFileParse, GrammarFromMemoryAndFile) {
    TempFolder folder;
    for (const auto& c : kGrammarCases) {
        SCOPED_TRACE(c.name);
        {
            LogCapture log;
            IniFile ini;
            ini.loadMemory(c.text);
            EXPECT_EQ(dump(ini), c.content);
            EXPECT_EQ(texts(log, "WARN"), c.warnings);
            for (const auto& entry : log.entries)
                EXPECT_EQ(entry.place, "System::IniFile::loadMemory");
        }
        {
            std::string path = folder / "grammar.ini";
            writeBytes(path, c.text);
            LogCapture log;
            IniFile ini;
            ini.loadFile(path);
            EXPECT_EQ(dump(ini), c.content);
            // Only the count is compared: loadFile's warnings name the file and, for a repeated
            // key, the section and key as well. The exact wording is checked in the next test.
            EXPECT_EQ(texts(log, "WARN").size(), c.warnings.size());
        }
    }
}

// Pins which spelling of the path each message uses: the illegal-line warning keeps the path as
// the caller gave it, while the duplicate warning, the summary and path() use the expanded one.
TEST(IniFileParse, FileLogLinesNameCallerPathAndExpandedPath) {
    // ctest gives every test process a data folder of its own; without it, make one before the first
    // expansion builds the variable table.
    TempFolder scratch;
    if (std::getenv("TAVRIN2_APPDATA") == nullptr)
        setenv("TAVRIN2_APPDATA", (scratch / "data").c_str(), 1);
    const std::string path = "%AppData%/ini-lines/lines.ini";
    // expandVariable changes its argument in place, so it works on a copy and path keeps the
    // unexpanded spelling that the first warning is compared with.
    std::string expanded = path;
    System::FileName::expandVariable(expanded);
    fs::create_directories(fs::path(expanded).parent_path());
    writeBytes(expanded, "x\n[S]\na=1\na=2\n[T]\n");

    LogCapture log;
    IniFile ini;
    ini.loadFile(path);
    // Asserted rather than expected, because the checks below index the entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].level, "WARN");
    EXPECT_EQ(log.entries[0].text, "ini file line illegal format. file=" + path + "(line 1)");
    EXPECT_EQ(log.entries[1].level, "WARN");
    EXPECT_EQ(log.entries[1].text,
              "ini file parameter duplicate key? file=" + expanded + "(line 4) section=S key=a");
    EXPECT_EQ(log.entries[2].level, "VERBOSE");
    EXPECT_EQ(log.entries[2].text, "load ini file : " + expanded + " (section=2)");
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.place, "System::IniFile::loadFile");
    EXPECT_EQ(ini.path(), expanded);
    // The data folder may be the one given to the whole process instead of the scratch folder, so
    // the test removes what it made there itself.
    fs::remove_all(fs::path(expanded).parent_path());
}

// The order of loading sets the priority: what is loaded first wins, and the merged file only
// fills gaps. Within the merged file the first of two equal keys wins too, so b is 2 and not 3,
// here without the warning that a plain load gives.
TEST(IniFileParse, MergeFillsOnlyMissingKeysSilently) {
    TempFolder folder;
    writeBytes(folder / "user.ini", "[S]\na=user\n");
    writeBytes(folder / "install.ini", "[S]\na=install\nb=2\nb=3\n[T]\nc=3\n");
    IniFile ini;
    ini.loadFile(folder / "user.ini");
    // Started after the first load, so that only messages of the merge are seen. Just the WARN
    // level is checked; other levels may still be logged.
    LogCapture log;
    ini.loadFile(folder / "install.ini", true);
    EXPECT_EQ(dump(ini), "[S]\na=user@2\nb=2@3\n[T]\nc=3@6\n");
    // A merge leaves the remembered path alone, so a later save still goes to the user's file.
    EXPECT_EQ(ini.path(), folder / "user.ini");
    EXPECT_TRUE(texts(log, "WARN").empty());
}

// A folder stands in for a path that exists but cannot be read as a file. The merging load comes
// first because it has to keep a=1; the plain load after it empties the object even though nothing
// could be read, and still remembers the path.
TEST(IniFileParse, UnreadableFileAddsNothingAndSaysNothing) {
    TempFolder folder;
    fs::create_directory(folder / "dir.ini");
    for (const char* name : {"missing.ini", "dir.ini"}) {
        SCOPED_TRACE(name);
        IniFile ini;
        ini.loadMemory("[S]\na=1\n");
        LogCapture log;
        ini.loadFile(folder / name, true);
        EXPECT_EQ(dump(ini), "[S]\na=1@2\n");
        ini.loadFile(folder / name);
        EXPECT_EQ(dump(ini), "");
        EXPECT_EQ(ini.path(), folder / name);
        EXPECT_TRUE(log.entries.empty());
    }
}

TEST(IniFileParse, AnsiLinesComeFromTheLegacyCodePage) {
    TempFolder folder;
    // "テスト" and the section name "設定" in CP932.
    writeBytes(folder / "legacy.ini", "[\x90\xdd\x92\xe8]\r\na=\x83\x65\x83\x58\x83\x67\r\n");
    IniFile ini;
    // The third argument turns on the conversion from the legacy code page. It covers section
    // names as well as values, and the line numbers are unaffected.
    ini.loadFile(folder / "legacy.ini", false, true);
    EXPECT_EQ(dump(ini), "[設定]\na=テスト@2\n");
}

// ---- look-ups -----------------------------------------------------------------------------------

TEST(IniFileLookup, MissesGiveSharedEmptiesAndGetValueCreates) {
    // findSection and findValue never add anything and answer a miss with empties, while
    // IniFile::getValue creates the section and the key. The checks for the first kind come before
    // the creating call, so that nothing created can hide a change made by a look-up.
    IniFile ini;
    ini.loadMemory("[S]\na=1\n[Object.12]\nk=v\n");
    EXPECT_TRUE(ini.hasSection("S"));
    EXPECT_FALSE(ini.hasSection("s"));

    IniFile::SectionRef missing = ini.findSection("none");
    EXPECT_EQ(missing.name(), "");
    EXPECT_TRUE(missing.empty());
    const IniFile::VALUE& empty = missing.findValue("a");
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.owner, nullptr);
    // A missing key in an existing section gives the very same object as a key in a missing
    // section. Its address is therefore no sign of where the look-up failed; the null owner tells
    // that nothing was found.
    EXPECT_EQ(&empty, &ini.findSection("S").findValue("b"));
    EXPECT_FALSE(ini.hasSection("none"));

    // The number is joined to the name with a point, so "Object" and 12 find [Object.12].
    EXPECT_EQ(ini.findSection("Object", 12).findValue("k").text, "v");
    EXPECT_TRUE(ini.findSection("Object", 13).empty());

    IniFile::VALUE& created = ini.getValue("New", "key");
    EXPECT_EQ(created.owner, &ini);
    EXPECT_EQ(created.line, 0);
    created.text = "x";
    EXPECT_EQ(&ini.getValue("New", "key"), &created);
    EXPECT_EQ(ini.findSection("New").findValue("key").text, "x");
}

// Sections past a dozen keys are looked up through a hash index; the order stays the file's.
TEST(IniFileLookup, LongSectionsKeepOrderAndFindEveryKey) {
    // Enough keys for the key table to be built and then to grow.
    std::string text = "[S]\n";
    std::string expected = "[S]\n";
    for (int i = 0; i < 100; ++i) {
        text += System::String::format("k%d=%d\n", i, i);
        expected += System::String::format("k%d=%d@%d\n", i, i, i + 2);
    }
    text += "k5=again\n";
    LogCapture log;
    IniFile ini;
    ini.loadMemory(text);
    EXPECT_EQ(texts(log, "WARN"), std::vector<std::string>{"parameter duplicate key? line=102"});
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ini.findSection("S").findValue(System::String::format("k%d", i)).line, i + 2);
    // The creating look-up has to find an existing key through the index too, otherwise it would
    // add a second k29.
    EXPECT_EQ(&ini.getValue("S", "k29"), &ini.findSection("S").findValue("k29"));
    ini.getValue("S", "new").text = "n";
    EXPECT_EQ(dump(ini), expected + "new=n@0\n");
    EXPECT_EQ(ini.findSection("S").size(), 101u);
}

// The full name would be 62 + 1 + 2 = 65 bytes, so the cut to 63 loses both digits and leaves the
// name with its point. For a name this long, different numbers therefore lead to the same section.
TEST(IniFileLookup, NumberedSectionNameIsCutTo63Bytes) {
    const std::string name(62, 'n');
    IniFile ini;
    ini.getValue(name + ".", "k").text = "cut"; // "<62 bytes>.12" keeps 63 bytes: the point stays
    EXPECT_EQ(ini.findSection(name, 12).findValue("k").text, "cut");
}

// SectionRef::getValue demands that the key exists, unlike IniFile::getValue, which creates it.
// The expected note starts with a blank because a text loaded from memory has no file part before
// " section=".
TEST(IniFileLookup, SectionGetValueFailsForMissingKey) {
    IniFile ini;
    ini.loadMemory("[S]\na=1\n");
    EXPECT_EQ(&ini.findSection("S").getValue("a"), &ini.findSection("S").findValue("a"));
    try {
        ini.findSection("S").getValue("zz");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), failureText("ini file parameter undefined.", " section=S key=zz",
                                        "System::IniFile::SectionRef::getValue"));
    }
}

// References to values of other sections have to survive an erase, so c is compared by address as
// well as by content. Erasing an unknown name does nothing, and a section created again under an
// erased name goes to the end, not to its old place.
TEST(IniFileLookup, EraseSectionKeepsTheOthersAndTheirValues) {
    IniFile ini;
    ini.loadMemory("[A]\na=1\n[B]\nb=2\n[C]\nc=3\n");
    const IniFile::VALUE& c = ini.findSection("C").findValue("c");
    ini.eraseSection("B");
    ini.eraseSection("missing");
    EXPECT_EQ(dump(ini), "[A]\na=1@2\n[C]\nc=3@6\n");
    EXPECT_EQ(&ini.findSection("C").findValue("c"), &c);
    ini.getValue("B", "n").text = "back";
    EXPECT_EQ(dump(ini), "[A]\na=1@2\n[C]\nc=3@6\n[B]\nn=back@0\n");
}

// Erased entries go back to their chunk, and a chunk whose entries are all erased is freed: what stays
// keeps its values and addresses, and what is written after reuses or adds entries.
TEST(IniFileLookup, ErasingManySectionsInOrderKeepsTheRest) {
    IniFile ini;
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "[" + std::to_string(i) + "]\na=" + std::to_string(i) + "\nb=" + std::string(40, 'x') + "\n";
    ini.loadMemory(text);
    const IniFile::VALUE& kept = ini.findSection("1200").findValue("a");
    // The first chunks empty whole; later ones keep a few entries.
    for (int i = 0; i < 1000; ++i) {
        // Sections 0 to 599 all go. From 600 to 999 those with i % 7 == 4 stay: 606, 613 and so on
        // up to 998, which is (998 - 606) / 7 + 1 = 57 sections.
        if (i < 600 || i % 7 != 4)
            ini.eraseSection(std::to_string(i));
    }
    // Written only after the erasing, so that these entries can take freed room. A mix-up there
    // would show in the values checked below.
    for (int i = 0; i < 1000; ++i)
        ini.getValue("new" + std::to_string(i), "k").text = std::to_string(i);
    EXPECT_EQ(&ini.findSection("1200").findValue("a"), &kept);
    EXPECT_EQ(kept.text, "1200");
    EXPECT_EQ(ini.findSection("606").findValue("b").text, std::string(40, 'x'));
    EXPECT_FALSE(ini.hasSection("4"));
    EXPECT_FALSE(ini.hasSection("607"));
    EXPECT_EQ(ini.findSection("1499").findValue("a").line, 1499 * 3 + 2);
    EXPECT_EQ(ini.findSection("new999").findValue("k").text, "999");
    // 1500 loaded, 1000 in the erased range, 57 of those kept and 1000 new ones give 1557.
    EXPECT_EQ(ini.sections().size(), 1500u - 1000u + 57u + 1000u);
}

// ---- conversions --------------------------------------------------------------------------------

struct ConversionCase {
    // Written into a file as the text behind "k<i>=", so it must not contain a line end. The
    // operation has to match a name in kOperations exactly.
    const char* text;
    const char* operation;
    // The result as text, or the failure message when `fails`.
    const char* expected;
    bool fails = false;
};

// Returns the result as text; the place is the operation's.
struct Operation {
    // The name is the key that cases use to pick the conversion. The place carries no "()", since
    // failureText appends it.
    const char* name;
    const char* place;
    std::function<std::string(const IniFile::VALUE&)> run;
};

// %g keeps six significant digits, so a channel byte of 80 hex, 128 / 255, prints as 0.501961 and
// the expected texts can stay short.
std::string rgbaText(const Media::Color::RGBA& c) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%g %g %g %g", c.r, c.g, c.b, c.a);
    return buffer;
}

// The forms with and without a default share one place, because the failure names the method and
// not its arguments. The form with a default gives it only for an empty text; a text that is there
// but malformed still fails.
const Operation kOperations[] = {
    {"toInt()", "System::IniFile::VALUE::toInt", [](auto& v) { return std::to_string(v.toInt()); }},
    {"toInt(5)", "System::IniFile::VALUE::toInt", [](auto& v) { return std::to_string(v.toInt(5)); }},
    {"toFloat()", "System::IniFile::VALUE::toFloat", [](auto& v) { return std::to_string(v.toFloat()); }},
    {"toFloat(2)", "System::IniFile::VALUE::toFloat",
     [](auto& v) { return std::to_string(v.toFloat(2.0f)); }},
    {"toDouble()", "System::IniFile::VALUE::toDouble", [](auto& v) { return std::to_string(v.toDouble()); }},
    {"toString()", "System::IniFile::VALUE::toString", [](auto& v) { return v.toString(); }},
    {"toString(d)", "System::IniFile::VALUE::toString", [](auto& v) { return v.toString("d"); }},
    {"toRGBA()", "System::IniFile::VALUE::toRGBA", [](auto& v) { return rgbaText(v.toRGBA()); }},
    {"toRGBA(d)", "System::IniFile::VALUE::toRGBA",
     [](auto& v) {
         return rgbaText(v.toRGBA({0.5f, 0.5f, 0.5f, 0.25f}));
     }},
};

// Numbers are read from the front and the rest is ignored, so "12abc" gives 12, while 4294967296
// (2^32) does not fit an int and fails instead of wrapping to 0. The failure says "or undefined"
// only in the forms without a default, where an empty text is an error as well. Colours take six
// digits with alpha 1 or eight with alpha last, and blanks around them are dropped; toString keeps
// blanks.
const ConversionCase kConversionCases[] = {
    {"12abc", "toInt()", "12"},
    {" -7", "toInt()", "-7"},
    {"abc", "toInt()", "ini file parameter invalid format(int) or undefined.", true},
    {"", "toInt()", "ini file parameter invalid format(int) or undefined.", true},
    {"4294967296", "toInt()", "ini file parameter invalid format(int) or undefined.", true},
    {"", "toInt(5)", "5"},
    {"8", "toInt(5)", "8"},
    {"abc", "toInt(5)", "ini file parameter invalid format(int).", true},
    {"1.5x", "toFloat()", "1.500000"},
    {"x", "toFloat()", "ini file parameter invalid format(float) or undefined.", true},
    {"", "toFloat()", "ini file parameter invalid format(float) or undefined.", true},
    {"", "toFloat(2)", "2.000000"},
    {"x", "toFloat(2)", "ini file parameter invalid format(float).", true},
    {"2.25", "toDouble()", "2.250000"},
    {"", "toDouble()", "ini file parameter invalid format(double) or undefined.", true},
    {"-", "toDouble()", "ini file parameter invalid format(double) or undefined.", true},
    {"テキスト", "toString()", "テキスト"},
    {"", "toString()", "ini file parameter invalid format(UTF8) or undefined.", true},
    {"", "toString(d)", "d"},
    {" a ", "toString(d)", " a "},
    {"ff8000", "toRGBA()", "1 0.501961 0 1"},
    {" 00ff0080 ", "toRGBA()", "0 1 0 0.501961"},
    {"", "toRGBA()", "ini file parameter invalid format(RGB) or undefined.", true},
    {"zz0000", "toRGBA()", "ini file parameter invalid format(RGB) or undefined.", true},
    {"", "toRGBA(d)", "0.5 0.5 0.5 0.25"},
    {"12345", "toRGBA(d)", "ini file parameter invalid format(RGB).", true},
};

// Compares the characters, not the pointers, since equal literals need not share an address. A
// misspelt operation throws and so fails the test instead of silently skipping its case.
const Operation& operationNamed(const char* name) {
    for (const auto& operation : kOperations) {
        if (std::string_view(operation.name) == name)
            return operation;
    }
    throw std::logic_error(name);
}

// All cases share one file: case i becomes key k<i> on line i + 2, after the header. That lets
// each failure note be worked out from the index alone.
TEST(IniFileValue, ConversionsAndTheirFailuresNameFileLineSectionKey) {
    TempFolder folder;
    const std::string path = folder / "values.ini";
    std::string text = "[Values]\n";
    for (std::size_t i = 0; i < std::size(kConversionCases); ++i)
        text += System::String::format("k%zu=%s\n", i, kConversionCases[i].text);
    writeBytes(path, text);
    IniFile ini;
    ini.loadFile(path);
    auto section = ini.findSection("Values");

    for (std::size_t i = 0; i < std::size(kConversionCases); ++i) {
        const auto& c = kConversionCases[i];
        const Operation& operation = operationNamed(c.operation);
        const std::string key = System::String::format("k%zu", i);
        SCOPED_TRACE(std::string(c.operation) + " of \"" + c.text + "\"");
        // Section getValue is used because it throws for a key that did not load; findValue would
        // give the shared empty and let the cases with an empty text pass for the wrong reason.
        const IniFile::VALUE& value = section.getValue(key);
        if (!c.fails) {
            EXPECT_EQ(operation.run(value), c.expected);
            continue;
        }
        const std::string note =
            "file=" + path + "(line " + std::to_string(i + 2) + ") section=Values key=" + key;
        try {
            operation.run(value);
            // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), failureText(c.expected, note, operation.place));
        }
    }
}

// The note of the same bad value, depending on where the value came from.
TEST(IniFileValue, FailureNoteDependsOnTheValuesOrigin) {
    TempFolder folder;
    const std::string path = folder / "origin.ini";
    writeBytes(path, "[S]\n\nbad=x\nlist=1,x\n");
    IniFile fromFile;
    fromFile.loadFile(path);
    IniFile fromMemory;
    fromMemory.loadMemory("[S]\nbad=x\n");
    // Created in an object that was loaded from a file, so its note names the file but has no line
    // part, because its line is 0.
    fromFile.getValue("S", "created").text = "x";
    // A copy keeps the owner and the line, but it is not stored in a section, so its note ends
    // after the line and names neither section nor key.
    const IniFile::VALUE copy = fromFile.findSection("S").findValue("bad");
    // The pieces point back to the stored list value, which is how a bad piece can name the key it
    // came from. That value has to stay in place while they are used.
    const auto pieces = fromFile.findSection("S").findValue("list").split(",");

    const struct {
        const char* name;
        // Held by reference, because copying a value here would turn each case into the one about
        // a copy.
        const IniFile::VALUE& value;
        std::string note;
    } cases[] = {
        {"loaded from a file", fromFile.findSection("S").findValue("bad"),
         "file=" + path + "(line 3) section=S key=bad"},
        {"created by getValue", fromFile.findSection("S").findValue("created"),
         "file=" + path + " section=S key=created"},
        {"loaded from memory", fromMemory.findSection("S").findValue("bad"), " section=S key=bad"},
        {"a copy is in no section", copy, "file=" + path + "(line 3)"},
        {"a split piece names its parent", pieces[1], "file=" + path + "(line 4) section=S key=list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0 means the value's own line; the 9 given further down replaces it.
        EXPECT_EQ(IniFile::getPlaceText(c.value, 0), c.note);
        try {
            c.value.toInt();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), failureText("ini file parameter invalid format(int) or undefined.", c.note,
                                            "System::IniFile::VALUE::toInt"));
        }
    }
    EXPECT_EQ(IniFile::getPlaceText(fromFile.findSection("S").findValue("bad"), 9),
              "file=" + path + "(line 9) section=S key=bad");
    // The shared empty has no owner, so no place can be told, not even with a line given.
    EXPECT_EQ(IniFile::getPlaceText(fromFile.findSection("S").findValue("none"), 9), "");
    try {
        fromFile.findSection("S").findValue("none").toInt();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        // With an empty note the [Note] part is left out altogether, so failureText cannot build
        // this text.
        EXPECT_STREQ(e.what(), "ini file parameter invalid format(int) or undefined.\n\n[Place]\n"
                               "System::IniFile::VALUE::toInt()");
    }
}

// n separators give n + 1 pieces: ",," gives three empty ones, and an empty text gives one. Each
// character of the second argument separates by itself, so "1;2,3" with ",;" gives three pieces.
TEST(IniFileValue, SplitKeepsEmptyPiecesAndTheSource) {
    const struct {
        const char* text;
        const char* separators;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}}, {"a,b,", ",", {"a", "b", ""}},
        {",,", ",", {"", "", ""}},       {"", ",", {""}},
        {"abc", ",", {"abc"}},           {"1;2,3", ",;", {"1", "2", "3"}},
    };
    IniFile ini;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same stored value serves all the cases, as getValue finds it again after the first
        // one. Text and line are set directly, and each piece has to take over the line and point
        // to this value as its parent.
        IniFile::VALUE& value = ini.getValue("S", "k");
        value.text = c.text;
        value.line = 7;
        std::vector<std::string> got;
        for (const auto& piece : value.split(c.separators)) {
            got.push_back(piece.text);
            EXPECT_EQ(piece.owner, &ini);
            EXPECT_EQ(piece.parent, &value);
            EXPECT_EQ(piece.line, 7);
        }
        EXPECT_EQ(got, c.pieces);
    }
}

// ---- writing ------------------------------------------------------------------------------------

TEST(IniFileSave, WritesInFirstSeenOrderWithCrLfAndSameBytesEveryTime) {
    TempFolder folder;
    IniFile ini;
    // Blanks around the 2 have to survive the save. The keys are not in alphabetical order, so
    // sorting them on the way out would show.
    ini.loadMemory("[B]\nz=1\na= 2 \n[A]\nk=値\n");
    // Appended to a section that already exists, so m comes after B's own keys and before [A],
    // while the new section C goes to the end.
    ini.getValue("B", "m").text = "3";
    ini.getValue("C", "x").text = "y";
    ini.findSection("none").findValue("x"); // the shared empties are never written

    LogCapture log;
    ini.saveFile(folder / "first.ini");
    // A second save of the unchanged object has to give identical bytes, which shows that saving
    // alters nothing it writes.
    ini.saveFile(folder / "second.ini");
    const std::string expected = "[B]\r\nz=1\r\na= 2 \r\nm=3\r\n[A]\r\nk=値\r\n[C]\r\nx=y\r\n";
    EXPECT_EQ(readBytes(folder / "first.ini"), expected);
    EXPECT_EQ(readBytes(folder / "second.ini"), expected);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries[0].level, "VERBOSE");
    EXPECT_EQ(log.entries[0].place, "System::IniFile::Save::Save");
    EXPECT_EQ(log.entries[0].text, "saveFile : " + folder / "first.ini");

    // What is written has to read back and save again as the same bytes, with CR LF ends not
    // becoming part of the values.
    IniFile reread;
    reread.loadFile(folder / "first.ini");
    reread.saveFile(folder / "third.ini");
    EXPECT_EQ(readBytes(folder / "third.ini"), expected);

    // Saves over an existing file with less content. The shorter text has to replace the old one
    // completely, with no rest of it left behind.
    ini.eraseSection("B");
    ini.saveFile(folder / "first.ini");
    EXPECT_EQ(readBytes(folder / "first.ini"), "[A]\r\nk=値\r\n[C]\r\nx=y\r\n");
    // Sorted because the order of a folder listing is not fixed. The exact list also proves that
    // no temporary file stayed behind after four saves.
    auto names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first.ini", "second.ini", "third.ini"}));
}

// The message names the temporary file, which is the one that could not be opened: the target
// path, a point, something not fixed here, and ".tmp". Only the fixed parts are looked for.
TEST(IniFileSave, AFolderWithoutATemporaryFileRefusesTheSaveNamingIt) {
    TempFolder folder;
    IniFile ini;
    ini.loadMemory("[S]\na=1\n");
    const std::string missing = folder / "missing/x.ini";
    try {
        ini.saveFile(missing);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("failed to open file.")) << text;
        EXPECT_NE(text.find(missing + "."), std::string::npos) << text;
        EXPECT_NE(text.find(".tmp"), std::string::npos) << text;
    }
}

// Not written in place, where a failure part-way would tear the old file.
TEST(IniFileSave, AFolderWithoutWriteAccessKeepsTheOldFile) {
    TempFolder folder;
    IniFile ini;
    ini.loadMemory("[S]\na=1\n");
    const std::string locked = folder / "locked";
    fs::create_directory(locked);
    const std::string path = locked + "/project.ini";
    writeBytes(path, "[old]\r\nk=1\r\n");
    // The folder can still be listed and entered, but no entry can be created or replaced in it.
    // The file itself stays writable, so a save written in place would succeed and be caught by
    // the checks below.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, may write despite the permission bits, and then the save would not
    // fail. Access is given back before skipping, since removing the file later needs it.
    if (::access(locked.c_str(), W_OK) == 0) {
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "the folder stays writable for this user";
    }
    EXPECT_THROW(ini.saveFile(path), std::runtime_error);
    // Write access to the folder is needed again to delete what is in it, so it comes back before
    // any check that follows.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(readBytes(path), "[old]\r\nk=1\r\n");
}

// loadFile answers an unreadable path with false and stays silent, while readFile throws for the
// same path. The note of that failure is the bare path, without the "file=" that value failures
// use.
TEST(IniFileParse, ReadFileReportsWhatLoadFileReadsAsEmpty) {
    TempFolder folder;
    fs::create_directory(folder / "dir.ini");
    for (const char* name : {"missing.ini", "dir.ini"}) {
        SCOPED_TRACE(name);
        IniFile ini;
        EXPECT_FALSE(ini.loadFile(folder / name));
        try {
            ini.readFile(folder / name);
            FAIL() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(),
                      failureText("failed to read file.", folder / name, "System::IniFile::readFile"));
        }
    }
    writeBytes(folder / "a.ini", "[S]\r\na=1\r\n");
    IniFile ini;
    EXPECT_TRUE(ini.loadFile(folder / "a.ini"));
    ini.readFile(folder / "a.ini");
    EXPECT_EQ(ini.findSection("S").findValue("a").text, "1");
}

// What a document reader needs to know of a damaged file: which sections lost lines, and where a
// header was lost (its keys are skipped rather than added to the section above).
TEST(IniFileParse, DamageIsMarkedWhereItHappened) {
    // Damage is recorded in two ways: a section that lost a line is marked itself, while a lost
    // header is listed with its neighbours, because the section it would have opened does not
    // exist.
    struct Case {
        const char* name;
        std::string text;
        const char* content;
        std::vector<std::string> damaged; // sections
        // Counts every line left out or doubtful, including the keys skipped under a lost header.
        std::size_t lines;
        std::vector<std::string> lost; // "line|before|after", "|cut" when the file stops in it
    };
    // In the first broken case {B] and its two keys make three damaged lines; A is not marked,
    // since none of them belonged to it, and [C] ends the skipping. A last line without its line
    // end is kept but marks its section, as its value may be cut short; a lone CR already counts
    // as the end. A repeated header marks its section too, although its keys are still added.
    const Case cases[] = {
        {"whole", "[A]\r\na=1\r\n[B]\r\nb=2\r\n", "[A]\na=1@2\n[B]\nb=2@4\n", {}, 0, {}},
        {"a broken header skips its keys",
         "[A]\na=1\n{B]\nb=2\nc=3\n[C]\nd=4\n",
         "[A]\na=1@2\n[C]\nd=4@7\n",
         {},
         3,
         {"{B]|A|C"}},
        {"a header without its bracket", "[A]\na=1\n[B\nb=2\n[C]\n", "[A]\na=1@2\n[C]\n", {}, 2, {"[B|A|C"}},
        {"a broken first header", "{A]\na=1\n[B]\n", "[B]\n", {}, 2, {"{A]||B"}},
        {"a stray line keeps the section", "[A]\na=1\nstray\nb=2\n", "[A]\na=1@2\nb=2@4\n", {"A"}, 1, {}},
        {"a repeated key", "[A]\na=1\na=2\n", "[A]\na=1@2\n", {"A"}, 1, {}},
        {"a repeated header", "[A]\na=1\n[B]\n[A]\nc=3\n", "[A]\na=1@2\nc=3@5\n[B]\n", {"A"}, 1, {}},
        {"cut inside a key", "[A]\na=1\n[B]\nb=2", "[A]\na=1@2\n[B]\nb=2@4\n", {"B"}, 1, {}},
        {"cut after the carriage return", "[A]\na=1\r", "[A]\na=1@2\n", {}, 0, {}},
        {"cut inside a header", "[A]\na=1\n[B", "[A]\na=1@2\n", {}, 1, {"[B|A||cut"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(folder / "damage.ini", c.text);
        LogCapture log;
        IniFile ini;
        ASSERT_TRUE(ini.loadFile(folder / "damage.ini"));
        EXPECT_EQ(dump(ini), c.content);
        std::vector<std::string> damaged;
        for (const auto& section : ini.sections()) {
            if (section.damaged())
                damaged.push_back(section.name());
        }
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(ini.damagedLines(), c.lines);
        // An empty field stands for a missing neighbour: "{A]||B" has no section before it, and
        // "[B|A||cut" has none after it because the text stops there.
        std::vector<std::string> lost;
        for (const IniFile::LostHeader& header : ini.lostHeaders())
            lost.push_back(header.line + "|" + header.before + "|" + header.after +
                           (header.cut ? "|cut" : ""));
        EXPECT_EQ(lost, c.lost);
    }
    // A broken header is logged, and so is every key it held: each line left out is told.
    LogCapture log;
    IniFile ini;
    ini.loadMemory("[A]\n{B]\nb=1\nc=2\n[C]\nd=3\n");
    EXPECT_EQ(texts(log, "WARN"),
              (std::vector<std::string>{"illegal format. line=2", "illegal format. line=3",
                                        "illegal format. line=4"}));
    EXPECT_EQ(ini.findSection("C").findValue("d").text, "3");
    // A text that is no ini at all fills the log with a few lines, then a count.
    std::string lines = "[A]\n";
    for (int i = 0; i < 30; ++i)
        lines += "no key\n";
    // The capture still holds the warnings of the load before, which would spoil the count.
    log.entries.clear();
    ini.loadMemory(lines);
    const std::vector<std::string> warnings = texts(log, "WARN");
    ASSERT_EQ(warnings.size(), 21u);
    EXPECT_EQ(warnings[19], "illegal format. line=21");
    EXPECT_EQ(warnings[20], "10 more illegal lines not shown.");
    // The keys under a broken header count towards the cap like any other line left out.
    lines = "[A]\n{B]\n";
    // The broken header and its 30 keys make 31 lines left out, so 20 are shown and the closing
    // message counts 11.
    for (int i = 0; i < 30; ++i)
        lines += "k" + std::to_string(i) + "=1\n";
    log.entries.clear();
    ini.loadMemory(lines);
    const std::vector<std::string> lost = texts(log, "WARN");
    ASSERT_EQ(lost.size(), 21u);
    EXPECT_EQ(lost[0], "illegal format. line=2");
    EXPECT_EQ(lost[19], "illegal format. line=21");
    EXPECT_EQ(lost[20], "11 more illegal lines not shown.");
}

// Each text either reads, and then the value of k and the damage mark are checked, or fails with a
// fault, a message and nothing loaded.
TEST(IniFileParse, ReadDocumentTellsWhyAFileIsNoDocument) {
    using Fault = IniFile::DocumentError::Fault;
    struct Case {
        const char* name;
        std::string text;
        std::optional<Fault> fault; // none: read
        // Empty for a document whose S has no k, because findValue then gives the shared empty
        // text.
        const char* message;        // the failure's, or the value of "k" once read
        bool damaged = false;       // the section "S" lost a line
    };
    using namespace std::string_literals;
    // "テキスト" in CP932, written out by hand.
    const std::string legacy = "\x83\x65\x83\x4C\x83\x58\x83\x67";
    // The same word in UTF-8, which is what the value has to be once the legacy bytes are
    // converted. It also serves in the case where a single bad byte must not push the whole text
    // into the legacy code page.
    const std::string utf8 = "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88";
    // Literals with a NUL inside carry the s suffix; without it the string would end at the first
    // NUL and the case would test a much shorter text. The last entry has to stay last, because
    // its file is read again after the loop.
    const Case cases[] = {
        {"a document", "[S]\r\nk=1\r\n", std::nullopt, "1"},
        {"empty", "", Fault::Empty, "empty file."},
        {"blank lines", "\r\n \t\n", Fault::Empty, "empty file."},
        {"a byte-order mark alone", "\xEF\xBB\xBF\r\n", Fault::Empty, "empty file."},
        {"UTF-16 LE with its mark", "\xFF\xFE[\0S\0]\0"s, Fault::Encoding, "unsupported text encoding."},
        {"UTF-16 BE with its mark", "\xFE\xFF\0[\0S\0]"s, Fault::Encoding, "unsupported text encoding."},
        {"UTF-16 LE without", "[\0S\0]\0\r\0\n\0k\0=\0"s, Fault::Encoding, "unsupported text encoding."},
        {"UTF-16 BE without", "\0[\0S\0]\0\r\0\n\0k\0="s, Fault::Encoding, "unsupported text encoding."},
        {"binary", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s, Fault::NotDocument, "no S."},
        {"another document", "[T]\r\nk=1\r\n", Fault::NotDocument, "no S."},
        {"the section without keys", "[S]\r\n[T]\r\nk=1\r\n", std::nullopt, ""},
        // NULs in a text are damaged bytes of their lines, a zeroed tail is where the text was cut.
        {"a NUL in a line", "[S]\r\nk=1\r\nj=\0\r\n[T]\r\n"s, std::nullopt, "1", true},
        {"a NUL after a long text", "[S]\r\nk=1\r\n" + std::string(300 * 1024, 'x') + "\0\r\n"s, std::nullopt,
         "1", true},
        {"a zeroed tail inside a line", "[S]\r\nk=1\r\nj=2" + std::string(4096, '\0'), std::nullopt, "1",
         true},
        {"a zeroed tail after a line end", "[S]\r\nk=1\r\n" + std::string(300 * 1024, '\0'), std::nullopt,
         "1", true},
        {"zeros alone", std::string(64, '\0'), Fault::Empty, "empty file."},
        // Text that is not UTF-8 is read in the legacy code page, or not at all.
        {"the legacy code page", "[S]\r\nk=" + legacy + "\r\n", std::nullopt, utf8.c_str()},
        {"UTF-8 with a damaged byte", "[S]\r\nk=" + utf8 + "\r\nj=\xFF" + utf8 + "\r\n", std::nullopt,
         utf8.c_str()},
        {"neither", "[S]\r\nk=\xFF\xFE\xFD\x80\r\n", Fault::Encoding, "unsupported text encoding."},
        {"long blank", std::string(300 * 1024, ' ') + "\r\n", Fault::Empty, "empty file."},
        {"a document after long blank lines", std::string(300 * 1024, '\n') + "[S]\r\nk=1\r\n", std::nullopt,
         "1"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(folder / "document.ini", c.text);
        IniFile ini;
        try {
            // The second argument is the section that makes the text a document of the wanted
            // kind, the third the place a failure names, and the fourth the message when that
            // section is missing.
            ini.readDocument(folder / "document.ini", "S", "Test::read", "no S.");
            // Reached only when the read succeeded, so a case that should have failed is reported
            // here.
            EXPECT_FALSE(c.fault);
            EXPECT_EQ(ini.findSection("S").findValue("k").text, c.message);
            EXPECT_EQ(ini.findSection("S").damaged(), c.damaged);
        } catch (const IniFile::DocumentError& e) {
            // An assertion, because the next line reads the optional, which must not be empty.
            ASSERT_TRUE(c.fault) << e.what();
            EXPECT_EQ(e.fault(), *c.fault);
            EXPECT_EQ(e.what(), failureText(c.message, folder / "document.ini", "Test::read"));
            // A refused text leaves no sections behind, so a caller cannot go on with half a
            // document.
            EXPECT_TRUE(ini.sections().empty());
        }
    }
    // The blank lines held back while nothing else came still count.
    IniFile late;
    late.readDocument(folder / "document.ini", "S", "Test::read", "no S.");
    EXPECT_EQ(late.findSection("S").findValue("k").line, 300 * 1024 + 2);
    IniFile ini;
    EXPECT_THROW(ini.readDocument(folder / "missing.ini", "S", "Test::read", "no S."), std::runtime_error);
}

// A document is read in blocks: lines across a block's end, a line longer than a block and a cut last
// line read as they do from the whole text.
TEST(IniFileParse, ReadDocumentInBlocksReadsAsTheWholeText) {
    // The byte-order mark and the section S come first, as readDocument needs S and the mark has
    // to be skipped only at the very start.
    std::string text = "\xEF\xBB\xBF[S]\r\nk=1\r\n";
    for (int i = 0; text.size() < 700 * 1024; ++i) {
        text += "[" + std::to_string(i) + "]\r\n";
        // The lengths run through 0 to 299 in a scattered order, so that block ends fall at many
        // different points of a line.
        text += "v=" + std::string(static_cast<std::size_t>(i * 37 % 300), 'a') + "\r\n";
        if (i == 500)
            text += "long=" + std::string(300 * 1024, 'b') + "\r\n";
        // Stray lines give both readers damage to count; without them the comparison of
        // damagedLines would rest on the cut last line alone.
        if (i % 97 == 0)
            text += "stray\r\n";
    }
    text += "[last]\r\nend=cut";
    TempFolder folder;
    writeBytes(folder / "big.ini", text);
    // loadFile's result is the reference here, so a change that alters both readers in the same
    // way goes unnoticed by this comparison and has to be caught by the parsing tests.
    IniFile whole;
    ASSERT_TRUE(whole.loadFile(folder / "big.ini"));
    IniFile blocks;
    blocks.readDocument(folder / "big.ini", "S", "Test::read", "no S.");
    EXPECT_EQ(dump(blocks), dump(whole));
    EXPECT_EQ(blocks.damagedLines(), whole.damagedLines());
    EXPECT_TRUE(blocks.findSection("last").damaged());
    EXPECT_EQ(blocks.findSection("500").findValue("long").text.size(), 300u * 1024u);
}

// The object writes itself when its block ends, so the file is read only after that. In the second
// half the folder is missing; a destructor must not let an exception out, so the failure becomes
// an ERROR line instead.
TEST(IniFileSave, SaveOnDestroyWritesAndAFailureIsLoggedNotThrown) {
    TempFolder folder;
    {
        IniFile ini;
        ini.loadFile(folder / "state.ini"); // missing: remembers the path only
        ini.getValue("S", "a").text = "1";
        ini.setSaveOnDestroy(true);
    }
    EXPECT_EQ(readBytes(folder / "state.ini"), "[S]\r\na=1\r\n");

    LogCapture log;
    const std::string path = folder / "missing/state.ini";
    {
        IniFile ini;
        ini.loadFile(path);
        ini.getValue("S", "a").text = "1";
        ini.setSaveOnDestroy(true);
    }
    ASSERT_FALSE(log.entries.empty());
    // The last entry is taken, because the attempt to save may log lines of its own before it.
    const auto& last = log.entries.back();
    EXPECT_EQ(last.level, "ERROR");
    EXPECT_EQ(last.place, "System::IniFile::~IniFile");
    // Only the first line of the failure's message goes into the brackets, without its note and
    // place.
    EXPECT_EQ(last.text, "failed to save ini file. " + path + " (failed to open file.)");
}

// The writer checks nothing and keeps no sections: calls appear in the file in the order they are
// made. writeSection and writeValue add CR LF, whereas write adds nothing, so the raw line brings
// its own. The file is complete only once the writer is destroyed, hence the inner block.
TEST(IniFileSave, StreamingWriterWritesBytesAsGiven) {
    TempFolder folder;
    const std::string path = folder / "stream.ini";
    LogCapture log;
    {
        IniFile::Save save(path);
        save.writeSection("Object.0");
        save.writeValue("name", "テキスト");
        save.write("raw=1\r\n");
        // Larger than the writer's buffer, so that it reaches the file in pieces.
        save.writeValue("long", std::string(100000, 'x'));
    }
    EXPECT_EQ(readBytes(path),
              "[Object.0]\r\nname=テキスト\r\nraw=1\r\nlong=" + std::string(100000, 'x') + "\r\n");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "saveFile : " + path);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"stream.ini"});
}

// Leaving the block through an exception has to drop the new text, unlike a normal end, which puts
// it in place. The old bytes and the folder listing together show that the target was not touched
// and the temporary file is gone.
TEST(IniFileSave, StreamingWriterLeavesTheOldFileWhenUnwinding) {
    TempFolder folder;
    const std::string path = folder / "project.ini";
    writeBytes(path, "[old]\r\n");
    try {
        IniFile::Save save(path);
        save.writeSection("new");
        save.write(std::string(100000, 'x')); // part of it is already written
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readBytes(path), "[old]\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"project.ini"});
}

// Two editors on one data folder save one file again and again at once. Each save has a temporary file
// of its own, so the file always holds one whole saved text, every save succeeds, and none leaves its
// temporary file behind.
TEST(IniFileSave, TwoProcessesSavingOneFileNeverTearIt) {
    TempFolder folder;
    // The gate file has a folder of its own, so that the final listing of the shared folder can
    // demand exactly one name.
    TempFolder gateFolder;
    const std::string path = folder / "shared.ini";
    const std::string gate = gateFolder / "go";
    constexpr int kSaves = 150;
    std::vector<pid_t> writers;
    for (const char* tag : {"a", "b"})
        writers.push_back(
            System::Process::spawn(TAVRIN2_SAVE_PROBE, {path, tag, std::to_string(kSaves), gate}));
    // Created only after both processes were spawned. Its path was given to both of them, so
    // neither gets a head start from being spawned first.
    writeBytes(gate, "");

    // Reads the file while both write; an exit code of -1 means still running.
    int reads = 0, torn = 0;
    std::vector<int> codes(writers.size(), -1);
    while (std::count(codes.begin(), codes.end(), -1) > 0) {
        // Before the first save is done there is no file yet; such a try counts neither as a read
        // nor as a torn one.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ++reads;
            if (!::Test::isSaveProbeText(bytes, {"a", "b"}))
                ++torn;
        }
        for (std::size_t i = 0; i < writers.size(); ++i) {
            int status = 0;
            // With WNOHANG, waitpid gives 0 while the process runs and its id once it has ended. A
            // process with a code is not waited for again, as its id is used up. A death by signal
            // becomes 128 plus its number, for example 137 for signal 9, so it cannot pass for a
            // clean exit.
            if (codes[i] == -1 && waitpid(writers[i], &status, WNOHANG) == writers[i])
                codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "a save failed (its text is above)";
    // Without at least one read during the writing, finding no torn text would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(::Test::isSaveProbeText(readBytes(path), {"a", "b"}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"shared.ini"});
}

} // namespace
