/*
 * Runs the file layer against a real file system: path variables, name splitting, dialog filters,
 * opening and temporary files, text decoding, listings and natural ordering. Tests that need files
 * build them in a TempFolder, call the function and compare contents, names or the full failure
 * text. Path variables cannot be tested in this process, because their table is built once; a
 * probe program is copied and started anew for each environment, and its output lines are
 * compared. Many tests walk a table whose rows pair an input with its expected result, and
 * SCOPED_TRACE or the parameter's name tells which row failed.
 */
#include "core/file/File.h"
#include "core/file/TempFile.h"

#include "FailureText.h"
#include "LogCapture.h"
#include "RunProgram.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using System::File;
using System::FileFilter;
using System::FileName;

// ---- helpers ------------------------------------------------------------------------------------

// A fresh folder of our own, removed with its contents at the end of the test.
using ::Test::readBytes;
using ::Test::TempFolder;
using ::Test::writeBytes;

// Replaces every "{R}" by the root folder.
std::string withRoot(std::string text, const std::string& root) {
    // The search goes on behind the inserted root, so a root that itself contained "{R}" would not
    // be expanded again and the loop ends. 3 is the length of "{R}".
    for (std::size_t at = 0; (at = text.find("{R}", at)) != std::string::npos; at += root.size())
        text.replace(at, 3, root);
    return text;
}

using ::Test::failureOf;

// ---- path variables (each expansion runs in a fresh process) -------------------------------------

struct ProbeRun {
    // Stays -1 until a run has set it, so a result that was never filled in cannot pass for a
    // successful exit.
    int status = -1;
    std::vector<std::string> lines;
};

// Runs `program` with only `environment` set and returns its output lines.
ProbeRun runProbe(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    // The options carry the complete environment of the child, so HOME or XDG_DATA_HOME of whoever
    // runs the tests cannot influence the result.
    System::Process::SpawnOptions options;
    options.environment = environment;
    Test::ProgramRun ran = Test::runProgram(program, arguments, options);
    ProbeRun run;
    run.status = ran.status;
    std::istringstream stream(ran.output);
    // getline gives no extra line after the final line break but does give an empty one for an
    // empty expansion, so the number of lines equals the number of arguments.
    for (std::string line; std::getline(stream, line);)
        run.lines.push_back(line);
    return run;
}

// A copy of the probe in "{R}/app", so that the folder beside the executable is ours to arrange.
class ProbeFolder {
public:
    ProbeFolder() {
        fs::create_directory(root / "app");
        // Copied after its folder exists, since copy_file does not create one. A real copy is
        // needed because the program takes "beside the executable" from where it lies, which makes
        // "{R}/app" its install folder.
        fs::copy_file(TAVRIN2_FILE_PROBE, probe());
    }
    std::string probe() const { return root / "app/file_probe"; }

    // Expands `inputs` and expects `expected` (both with "{R}"), line by line.
    void expectExpansions(const std::vector<std::string>& environment,
                          const std::vector<std::pair<std::string, std::string>>& cases) const {
        // Inputs, variables and expected texts are all written with "{R}", because the root is
        // known only once the folder has been made.
        std::vector<std::string> inputs;
        std::vector<std::string> variables;
        for (const auto& [input, expected] : cases)
            inputs.push_back(withRoot(input, root.path()));
        for (const std::string& variable : environment)
            variables.push_back(withRoot(variable, root.path()));
        // One process handles all inputs of the call, in order, so they share a single variable
        // table and an earlier input can affect a later one.
        ProbeRun run = runProbe(probe(), inputs, variables);
        // These ASSERTs leave only this helper, and the calling test goes on. The size check keeps
        // the loop from reading past the printed lines.
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.lines.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].first);
            EXPECT_EQ(run.lines[i], withRoot(cases[i].second, root.path()));
        }
    }

    // Removed together with its contents when the ProbeFolder is destroyed, so checks on the disk
    // have to come while it is still alive.
    TempFolder root;
};

// The folders expected below the data folder. The first use of the table creates all ten,
// including those that no input mentions, such as "Default".
constexpr std::array kDataFolders = {"Plugin", "Script",     "Default",  "Alias",  "Preset",
                                     "Figure", "Transition", "Language", "Backup", "Log"};

TEST(PathVariableTest, ExpandsOnlyALeadingKnownVariable) {
    ProbeFolder probe;
    // One folder is given with a trailing slash and the other without, and both expand with a
    // single one. A variable counts at the start of the text or of a part after ";", its name is
    // case-sensitive, and a second variable inside the same part stays as written. The separator
    // right after the variable comes out as "/" even when it was a backslash.
    probe.expectExpansions({"TAVRIN2_APPDATA={R}/data/", "TAVRIN2_APPINSTALL={R}/install"},
                           {
                               {"%AppData%/style.conf", "{R}/data/style.conf"},
                               {"%AppData%\\style.conf", "{R}/data/style.conf"},
                               {"%AppInstall%/x.conf", "{R}/install/x.conf"},
                               {"%Plugin%/*.tvf2", "{R}/data/Plugin/*.tvf2"},
                               {"%Log%", "{R}/data/Log"},
                               {"%Script%/a;%Script%\\b", "{R}/data/Script/a;{R}/data/Script/b"},
                               {"%AppData%/%Plugin%/x", "{R}/data/%Plugin%/x"},
                               {"x/%Plugin%/y", "x/%Plugin%/y"},
                               {"%plugin%/y", "%plugin%/y"},
                               {"%PLUGIN%/y", "%PLUGIN%/y"},
                               {"%Unknown%/y", "%Unknown%/y"},
                               {"%%Plugin%", "%%Plugin%"},
                               {"%Plugin", "%Plugin"},
                               {"", ""},
                           });
    EXPECT_TRUE(fs::is_directory(probe.root / "data"));
    for (const char* name : kDataFolders) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_directory(probe.root / "data/" + name));
    }
}

TEST(PathVariableTest, ExistingFoldersAndTheirFilesAreKept) {
    ProbeFolder probe;
    // With the folder already there, creation has to accept it as it is instead of reporting a
    // failure or starting with an empty one.
    fs::create_directories(probe.root / "data/Log");
    writeBytes(probe.root / "data/Log/old.log", "kept");
    probe.expectExpansions({"TAVRIN2_APPDATA={R}/data", "TAVRIN2_APPINSTALL={R}/install"},
                           {{"%Log%/old.log", "{R}/data/Log/old.log"}});
    EXPECT_EQ(readBytes(probe.root / "data/Log/old.log"), "kept");
}

struct EnvironmentCase {
    const char* name;
    const char* beside; // "" nothing, "folder" or "file": what "{R}/app/data" is before the run
    std::vector<std::string> environment;
    // Expanded in this order by a single process, which the row with the failing folder depends
    // on.
    std::vector<std::pair<std::string, std::string>> expansions;
    const char* absent; // a path that must not exist afterwards ("" for none)
};

// Found by gtest through argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    *out << c.name;
}

class PathVariableFolderTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(PathVariableFolderTest, ChoosesTheDataFolder) {
    const EnvironmentCase& c = GetParam();
    ProbeFolder probe;
    // The string_view makes this a comparison of text; two const char pointers compared with ==
    // would compare addresses.
    if (std::string_view(c.beside) == "folder")
        fs::create_directory(probe.root / "app/data");
    if (std::string_view(c.beside) == "file")
        writeBytes(probe.root / "app/data", "");
    // Made for every row, but only rows whose environment points there notice them. "blocker" is a
    // plain file, so no folder can be created below it.
    fs::create_directories(probe.root / "inst/data");
    writeBytes(probe.root / "blocker", "");

    // The disk must be arranged before this call, as the probe chooses its data folder on the
    // first expansion.
    probe.expectExpansions(c.environment, c.expansions);
    // Shows that the place that lost the choice was not created on the side.
    if (*c.absent != '\0') {
        EXPECT_FALSE(fs::exists(withRoot(c.absent, probe.root.path())));
    }
}

// Together the rows fix an order of precedence: TAVRIN2_APPDATA, then a folder "data" in the
// install folder, then an absolute XDG_DATA_HOME, then ".local/share" under HOME. The last two get
// "tavrin2" appended. In the failing row, 0x80070014 carries 20, which is ENOTDIR. Afterwards
// %AppInstall% still expands, but %AppData% has no value and stays as written.
const EnvironmentCase kEnvironmentCases[] = {
    {"PortableFolderBesideTheProgram",
     "folder",
     {"XDG_DATA_HOME={R}/xdg", "HOME={R}/home"},
     {{"%AppData%", "{R}/app/data"}, {"%Backup%/x", "{R}/app/data/Backup/x"}, {"%AppInstall%", "{R}/app"}},
     "{R}/xdg"},
    {"FileNamedDataIsNotPortable",
     "file",
     {"XDG_DATA_HOME={R}/xdg"},
     {{"%AppData%", "{R}/xdg/tavrin2"}, {"%Language%", "{R}/xdg/tavrin2/Language"}},
     ""},
    {"XdgDataHome",
     "",
     {"XDG_DATA_HOME={R}/xdg/", "HOME={R}/home"},
     {{"%Alias%", "{R}/xdg/tavrin2/Alias"}},
     "{R}/home"},
    {"RelativeXdgDataHomeIsIgnored",
     "",
     {"XDG_DATA_HOME=relative", "HOME={R}/home"},
     {{"%AppData%", "{R}/home/.local/share/tavrin2"}},
     ""},
    {"HomeWithoutXdg", "", {"HOME={R}/home"}, {{"%Preset%", "{R}/home/.local/share/tavrin2/Preset"}}, ""},
    {"OverrideBeatsPortable",
     "folder",
     {"TAVRIN2_APPDATA={R}/own"},
     {{"%AppData%", "{R}/own"}, {"%Figure%", "{R}/own/Figure"}},
     "{R}/app/data/Figure"},
    {"InstallOverrideFindsItsPortableFolder",
     "",
     {"TAVRIN2_APPINSTALL={R}/inst/", "HOME={R}/home"},
     {{"%AppInstall%", "{R}/inst"}, {"%AppData%", "{R}/inst/data"}},
     "{R}/home"},
    // The table keeps what was made before the failure and is not built a second time.
    {"FolderCreationFails",
     "",
     {"TAVRIN2_APPDATA={R}/blocker/data"},
     {{"%AppData%/a", "throw:mkdir() failed.||[Note]|HRESULT: 0x80070014|Not a directory||[Place]|"
                      "System::File::createDirectory()"},
      {"%AppInstall%/x", "{R}/app/x"},
      {"%AppData%/a", "%AppData%/a"}},
     ""},
};

// gtest builds the test names from these, so each row's name must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Environments, PathVariableFolderTest, testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- name helpers -------------------------------------------------------------------------------

TEST(FileNameTest, SplitsPaths) {
    struct Case {
        const char* path;
        const char* directory;
        const char* baseName;
        const char* extension;
    };
    // Both kinds of slash separate. The folder comes without its trailing slash, except for the
    // root "/". The extension is what follows the last dot of the final part, in lower case, so
    // "/a/archive.tar.GZ" gives "archive.tar" and "gz", while the dot in "/a.d/file" does not
    // count.
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b", "c", "txt"},
        {"c.TXT", "", "c", "txt"},
        {"a\\b\\c.Png", "a\\b", "c", "png"},
        {"/a.d/file", "/a.d", "file", ""},
        {"a.d\\file", "a.d", "file", ""},
        {"/file", "/", "file", ""},
        {"/a/archive.tar.GZ", "/a", "archive.tar", "gz"},
        {"noext", "", "noext", ""},
        {"/a/b/", "/a/b", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileName::getDirectory(c.path), c.directory);
        EXPECT_EQ(FileName::getBaseName(c.path), c.baseName);
        EXPECT_EQ(FileName::getExtension(c.path), c.extension);
    }
}

// "YYYY-MM-DD_hh-mm-ss-mmm" of the local time now.
std::string localStamp() {
    timespec now{};
    // Seconds and nanoseconds come from one reading; taken separately, the milliseconds could
    // belong to the next second.
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    // strftime returns the length without the terminator, so this continues right at the end of
    // the text. The padding keeps the field three digits wide: 7 ms is written "-007".
    std::snprintf(text + length, sizeof text - length, "-%03d", static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

TEST(FileNameTest, TimeStampNameHasFixedWidthFieldsOfTheLocalTime) {
    TempFolder folder;
    // The folder is passed with either separator, yet the name must contain "/" both times.
    for (std::string separator : {"/", "\\"}) {
        SCOPED_TRACE(separator);
        // The name is created between two readings of the clock, so its stamp has to lie between
        // them, ends included.
        std::string before = localStamp();
        std::string name = FileName::createTimeStampName(folder.path() + separator, "tavrin2", "log");
        std::string after = localStamp();

        std::string prefix = folder.path() + "/tavrin2_";
        ASSERT_EQ(name.substr(0, prefix.size()), prefix);
        std::string stamp = name.substr(prefix.size());
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.log)")))
            << stamp;
        // Fixed-width fields sort like the times they stand for.
        stamp.resize(stamp.size() - 4);
        // The four bytes of ".log" are cut off by now, so both sides have the same width and
        // comparing them as strings compares the times.
        EXPECT_LE(before, stamp);
        EXPECT_GE(after, stamp);
    }
}

TEST(FileNameTest, TimeStampNameIsCutAt259BytesOnACharacterBoundary) {
    struct Case {
        std::string name;
        std::string kept;
    };
    std::string accents;
    for (int i = 0; i < 130; ++i)
        accents += "\xC3\xA9"; // 260 bytes: the cut would split the last character
    // The limit covers name and time stamp together but not the folder or the extension. With
    // names this long the stamp is cut away completely. 260 bytes of accents shrink to 258, not
    // 259, because the last character takes two bytes.
    const Case cases[] = {
        {std::string(300, 'a'), std::string(259, 'a')},
        {accents, accents.substr(0, 258)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileName::createTimeStampName("/x/", c.name, "log"), "/x/" + c.kept + ".log");
    }
}

// ---- file-dialog filters ------------------------------------------------------------------------

const FileFilter kFilter = {
    {"Image (*.png;*.JPG)", "*.png;*.JPG;*."},
    {"Movie (*.mp4;*.avi)", "*.mp4;*.avi"},
    {"All (*.*)", "*.*;*.*x"},
};

TEST(FileFilterTest, ListsConcreteExtensionsInOrder) {
    // "*." names no extension, and "*.*" and "*.*x" contain a wildcard, so none of them is listed.
    // "*.JPG" is listed in lower case.
    EXPECT_EQ(FileName::getFilterExtensionList(kFilter),
              (std::vector<std::string>{"png", "jpg", "mp4", "avi"}));
    // An extension that occurs in two entries is listed twice, once in lower case for "*.PNG";
    // "x.gif" has no leading "*." and is passed over.
    EXPECT_EQ(FileName::getFilterExtensionList({{"A", "*.png"}, {"B", "*.PNG;x.gif"}}),
              (std::vector<std::string>{"png", "png"}));
}

TEST(FileFilterTest, FindsTheEntryOfAPath) {
    struct Case {
        const char* path;
        int index;
    };
    // The index counts from 1, and 0 means that no entry fits. "sound.wav" gives 0 although the
    // last entry holds "*.*", so that pattern is not taken as a match. In "/a.png/noext" the
    // folder's dot does not count.
    const Case cases[] = {
        {"/a/photo.jpg", 1}, {"/a/photo.PNG", 1}, {"C:\\clip.AVI", 2},
        {"/a/sound.wav", 0}, {"/a.png/noext", 1}, // no extension matches the "*." pattern
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileName::findFilterIndex(kFilter, c.path), c.index);
    }
    // An empty filter is no special case and also gives 0.
    EXPECT_EQ(FileName::findFilterIndex({}, "a.png"), 0);
}

TEST(FileFilterTest, GivesTheFirstExtensionOfAnEntry) {
    // Here the index counts from 0, unlike the result of findFilterIndex, so index 0 is the image
    // entry. Beyond either end the answer is an empty string, and "*.*" gives "*".
    const std::pair<int, const char*> cases[] = {{0, "png"}, {1, "mp4"}, {2, "*"}, {3, ""}, {-1, ""}};
    for (const auto& [index, extension] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(FileName::getFilterExtension(kFilter, index), extension);
    }
    // A pattern without an extension is skipped and the next one in the same entry is used; if
    // none is left, the result is empty.
    EXPECT_EQ(FileName::getFilterExtension({{"Text", "readme;*.txt"}}, 0), "txt");
    EXPECT_EQ(FileName::getFilterExtension({{"Text", "readme"}}, 0), "");
}

TEST(FileFilterTest, ParsesNulSeparatedText) {
    using namespace std::string_view_literals;
    // Names and patterns alternate, each ended by a NUL, and an empty name ends the list, which is
    // why a leading NUL gives no entries. Missing final NULs are accepted, and a name without a
    // pattern gets an empty one. The sv suffix is needed because a plain literal would end at its
    // first NUL.
    const std::pair<std::string_view, FileFilter> cases[] = {
        {"Image\0*.png;*.jpg\0All\0*.*\0\0"sv, {{"Image", "*.png;*.jpg"}, {"All", "*.*"}}},
        {"Image\0*.png\0"sv, {{"Image", "*.png"}}},
        {"Image\0*.png"sv, {{"Image", "*.png"}}},
        {"Image\0"sv, {{"Image", ""}}},
        {"\0Image\0*.png\0\0"sv, {}},
        {""sv, {}},
    };
    for (const auto& [text, filter] : cases) {
        // PrintToString writes the NULs as escapes, so the trace shows the whole input.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(FileName::parseFilter(text), filter);
    }
}

// ---- File ---------------------------------------------------------------------------------------

TEST(FileTest, ModesTruncateCreateOrKeep) {
    struct Case {
        int mode;
        const char* before; // nullptr: no file
        const char* after;
    };
    // Writing "XY" over "hello" leaves "XY" in the truncating modes. kWriteKeep overwrites from
    // the start and keeps the rest, hence "XYllo". All three create a file that is not there.
    const Case cases[] = {
        {File::kWrite, "hello", "XY"},        {File::kWrite, nullptr, "XY"},
        {File::kWriteShared, "hello", "XY"},  {File::kWriteShared, nullptr, "XY"},
        {File::kWriteKeep, "hello", "XYllo"}, {File::kWriteKeep, nullptr, "XY"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.before ? " over a file" : " new"));
        std::string path = folder / "f.bin";
        // The rows share one path, so the previous row's file has to go for the "no file" rows to
        // mean anything. Removing a missing file is no error.
        fs::remove(path);
        if (c.before)
            writeBytes(path, c.before);
        File file;
        file.open(path, c.mode);
        file.write("XY", 2);
        // Closed before reading back, so the check does not depend on when written data leaves the
        // handle.
        file.close();
        EXPECT_EQ(readBytes(path), c.after);
    }
}

TEST(FileTest, ReadsWhatWasWrittenAndReopens) {
    TempFolder folder;
    std::string path = folder / "f.bin";
    writeBytes(path, "first");
    File file;
    file.open(path, File::kRead);
    // No room for a terminator, so the strings below are built with an explicit length.
    char buffer[5];
    file.readBlock(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "first");
    // Without an argument, seek goes back to the start, so the next two bytes are "fi" again.
    file.seek();
    file.readBlock(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "fi");
    // A second open replaces the first handle.
    writeBytes(folder / "g.bin", "other");
    // The file is deliberately not closed first: open must let go of the old handle itself and
    // start at the beginning of the new file.
    file.open(folder / "g.bin", File::kRead);
    file.readBlock(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "other");
}

TEST(FileTest, FailuresSayWhatFailedWhere) {
    TempFolder folder;
    std::string existing = folder / "data.bin";
    writeBytes(existing, "abc");
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string expected;
    };
    // A refused open reports only the path, while a failing system call reports its errno: 9,
    // EBADF, gives 0x80070009, and 29, ESPIPE, gives 0x8007001D. The expected texts are complete,
    // so any change of wording or place shows up here.
    const Case cases[] = {
        {"OpenMissing", [&] { File().open(folder / "missing.bin", File::kRead); },
         "failed to open file.\n\n[Note]\n" + (folder / "missing.bin") + "\n\n[Place]\nSystem::File::open()"},
        {"OpenInMissingFolder", [&] { File().open(folder / "no/new.bin", File::kWrite); },
         "failed to open file.\n\n[Note]\n" + (folder / "no/new.bin") + "\n\n[Place]\nSystem::File::open()"},
        {"OpenFolder", [&] { File().open(folder.path(), File::kRead); },
         "failed to open file.\n\n[Note]\n" + folder.path() + "\n\n[Place]\nSystem::File::open()"},
        {"OpenUnknownMode", [&] { File().open(existing, 5); },
         "failed to open file.\n\n[Note]\n" + existing + "\n\n[Place]\nSystem::File::open()"},
        {"ShortRead",
         [&] {
             // Five bytes are asked of a file that holds three. The system call itself does not
             // fail, so there is no errno to report and the fixed text for a short read is used.
             File file;
             file.open(existing, File::kRead);
             char buffer[5];
             file.readBlock(buffer, 5);
         },
         "The system cannot read from the specified device.\n\n[Place]\nSystem::File::readBlock()"},
        {"ReadWriteOnly",
         [&] {
             File file;
             file.open(folder / "w.bin", File::kWrite);
             char buffer[1];
             file.readBlock(buffer, 1);
         },
         "read() failed.\n\n[Note]\nHRESULT: 0x80070009\nBad file "
         "descriptor\n\n[Place]\nSystem::File::readBlock()"},
        {"WriteReadOnly",
         [&] {
             File file;
             file.open(existing, File::kRead);
             file.write("x", 1);
         },
         "write() failed.\n\n[Note]\nHRESULT: 0x80070009\nBad file "
         "descriptor\n\n[Place]\nSystem::File::write()"},
        {"SeekPipe",
         [&] {
             int ends[2];
             ASSERT_EQ(pipe(ends), 0);
             File file;
             // Opening the /proc entry gives a descriptor of its own on the same pipe, so both
             // original ends can be closed afterwards. The read end must still be open at this
             // point, because opening a pipe for writing waits for a reader.
             file.open("/proc/self/fd/" + std::to_string(ends[1]), File::kWriteKeep);
             close(ends[0]);
             close(ends[1]);
             file.seek();
         },
         "lseek() failed.\n\n[Note]\nHRESULT: 0x8007001D\nIllegal seek\n\n[Place]\nSystem::File::seek()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // failureOf returns an empty string when nothing is thrown, so an action that wrongly
        // succeeds fails the comparison too.
        EXPECT_EQ(failureOf(c.action), c.expected);
    }
    // No failed action may have damaged the file, in particular not the open with the unknown mode
    // or the write through a read-only handle.
    EXPECT_EQ(readBytes(existing), "abc");
}

TEST(FileTest, OpenFailureLogsTheSystemReasonFirst) {
    TempFolder folder;
    ::Test::LogCapture log;
    EXPECT_ANY_THROW(File().open(folder / "missing.bin", File::kRead));
    // First the errno record with the cause, then the record of the exception that is thrown. The
    // cause appears only in the log, since the exception's text names just the path.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].text,
              "open() failed in System::File::open() [No such file or directory] (HRESULT: 0x80070002)");
    EXPECT_EQ(log.entries[1].text,
              "failed to open file. in System::File::open() [" + (folder / "missing.bin") + "]");
}

// Each call makes a file of its own beside the target, with the permissions the umask leaves (as the
// target's own open would give it, so that renaming it over the target changes no one's access).
TEST(FileTest, TemporaryFilesBesideATargetAreEachNew) {
    TempFolder folder;
    const std::string target = folder / "project.ini";
    // Both stay open while the second name is chosen, so the names have to differ between writers
    // that are active at once.
    File first, second;
    const std::string a = first.openTemporaryBeside(target);
    const std::string b = second.openTemporaryBeside(target);
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        EXPECT_TRUE(path.starts_with(target + ".") && path.ends_with(".tmp")) << path;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // The umask can be read only by setting it, so it is set to 0 and put back at once. It
        // belongs to the whole process: another thread creating a file in between would do so
        // without a mask. With a mask of 022 the expected mode is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << path;
    }
    first.write("A", 1);
    first.close();
    EXPECT_EQ(readBytes(a), "A");
    // Nothing touches the target before the caller renames the finished file over it.
    EXPECT_FALSE(fs::exists(target));
    // The sweep of abandoned temporaries knows the writer's names.
    const std::string name = fs::path(b).filename().string();
    std::string_view named;
    EXPECT_TRUE(System::isTemporaryName(name, named)) << name;
    EXPECT_EQ(named, "project.ini");

    ::Test::LogCapture log;
    const std::string missing = folder / "missing/x.ini";
    EXPECT_ANY_THROW(File().openTemporaryBeside(missing));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_NE(log.entries[1].text.find("failed to open file."), std::string::npos);
    // The generated part of the name is unknown, so only the target and the dot after it can be
    // looked for.
    EXPECT_NE(log.entries[1].text.find(missing + "."), std::string::npos);
}

// A temporary's name is a non-empty target, a dot, exactly eight letters or digits, and ".tmp" in
// lower case at the very end. The refused rows break one of these each: no target, seven or nine
// characters, a "-" among them, "_" for the dot, upper case, or something after the ending.
TEST(FileTest, TemporaryNames) {
    const struct {
        const char* name;
        const char* target; // nullptr: not a temporary's name
    } cases[] = {
        {"a.tvp2.Ab3dEf9Z.tmp", "a.tvp2"},    {"x.Ab3dEf9Z.tmp", "x"},
        {".Ab3dEf9Z.tmp", nullptr},           {"a.tvp2.Ab3dEf9.tmp", nullptr},
        {"a.tvp2.Ab3dEf9Zx.tmp", nullptr},    {"a.tvp2.Ab3d-f9Z.tmp", nullptr},
        {"a.tvp2_Ab3dEf9Z.tmp", nullptr},     {"a.tvp2.Ab3dEf9Z.TMP", nullptr},
        {"a.tvp2.Ab3dEf9Z.tmp.bak", nullptr},
    };
    for (const auto& c : cases) {
        std::string_view target;
        EXPECT_EQ(System::isTemporaryName(c.name, target), c.target != nullptr) << c.name;
        // The output view is looked at only after a match; a refused name promises nothing about
        // it.
        if (c.target != nullptr)
            EXPECT_EQ(target, c.target) << c.name;
    }
}

// Only what interrupted saves left goes: a temporary of a wanted target that no writer holds open and
// that has not changed for the age. A live save's, a recent one, other targets and other names stay.
TEST(FileTest, AbandonedTemporariesGoLiveOnesStay) {
    TempFolder folder;
    const std::string target = folder / "copy.tvp2";
    // Stays open through the first sweep; the open handle alone protects its file, which is made
    // as old as the abandoned one.
    File live;
    const std::string held = live.openTemporaryBeside(target);
    live.write("A", 1);
    File closed;
    const std::string abandoned = closed.openTemporaryBeside(target);
    closed.close();
    File recent;
    const std::string young = recent.openTemporaryBeside(target);
    recent.close();
    // A well-formed temporary name, but of a target the sweep is not asked about. The next name
    // belongs to the wanted target but has a "-" among its eight characters, so it is no temporary
    // at all.
    const std::string other = folder / "other.tvp2.Ab3dEf9Z.tmp";
    const std::string odd = folder / "copy.tvp2.Ab3d-f9Z.tmp";
    writeBytes(other, "B");
    writeBytes(odd, "C");
    // last_write_time takes time points of the file clock, so the current time is read from that
    // clock.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Done after all writing, because a later write would make a file young again. `young` is left
    // out on purpose: only its age keeps it.
    for (const std::string& path : {held, abandoned, other, odd})
        fs::last_write_time(path, hourAgo);

    const auto wanted = [](std::string_view name) { return name == "copy.tvp2"; };
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer. The
    // result is the number of files removed, here just `abandoned`.
    EXPECT_EQ(System::removeAbandonedTemporaries(folder.path(), +wanted, std::chrono::minutes(10)), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    for (const std::string& path : {held, young, other, odd})
        EXPECT_TRUE(fs::exists(path)) << path;
    // Once its writer lets go without finishing, the old one is abandoned too.
    live.close();
    // Closing does not renew the write time, so the file is already old enough and the sweep takes
    // it at once.
    EXPECT_EQ(System::removeAbandonedTemporaries(folder.path(), +wanted, std::chrono::minutes(10)), 1);
    EXPECT_FALSE(fs::exists(held));
    // A folder that does not exist counts as nothing to remove, not as a failure.
    EXPECT_EQ(System::removeAbandonedTemporaries(folder / "missing", +wanted, std::chrono::minutes(10)), 0);
}

TEST(FileTest, ScratchFileVanishesWhenItsHandleCloses) {
    TempFolder folder;
    std::string path = folder / "alias.tmp";
    // Longer than what is written below, so leftovers of the old file would still be readable
    // behind "abc".
    writeBytes(path, "stale contents");
    File file;
    file.open(path, File::kScratch);
    file.write("abc", 3);
    EXPECT_TRUE(fs::exists(path));
    // Other users must not be able to read a scratch file, unlike the temporaries beside a target,
    // which take the usual permissions.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::none);
    file.seek();
    // Zeroed and one byte longer than the read, so it can be compared as a C string.
    char buffer[4] = {};
    file.readBlock(buffer, 3);
    EXPECT_STREQ(buffer, "abc");
    // Three bytes were written and read, so one more must fail; a file that had not been emptied
    // would deliver an old byte here.
    EXPECT_EQ(failureOf([&] { file.readBlock(buffer, 1); }),
              "The system cannot read from the specified device.\n\n[Place]\nSystem::File::readBlock()");
    file.close();
    EXPECT_FALSE(fs::exists(path));

    // Leaving the scope by an exception removes it as well.
    EXPECT_ANY_THROW({
        File scoped;
        scoped.open(path, File::kScratch);
        throw std::runtime_error("abandon");
    });
    // The exception destroys `scoped` without a call to close, so the destructor has to do the
    // removal.
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileTest, ScratchFileRemovalFollowsTheHandle) {
    TempFolder folder;
    std::string path = folder / "alias.tmp";
    File first;
    first.open(path, File::kScratch);
    // The duty to remove the file moves with the handle. Closing the emptied `first` must do
    // nothing, or the file would vanish while `second` still uses it.
    File second = std::move(first);
    first.close();
    EXPECT_TRUE(fs::exists(path));
    second.close();
    EXPECT_FALSE(fs::exists(path));

    // A file put in its place meanwhile belongs to someone else and stays.
    File replaced;
    replaced.open(path, File::kScratch);
    writeBytes(folder / "other", "theirs");
    // The rename puts a different file under the same name while the scratch handle is still open.
    // Removal therefore cannot go by the path alone; it has to notice that the name no longer
    // leads to its own file.
    fs::rename(folder / "other", path);
    replaced.close();
    EXPECT_EQ(readBytes(path), "theirs");
}

TEST(FileTest, SizeUsesAll64Bits) {
    TempFolder folder;
    std::string path = folder / "large.bin";
    constexpr uint64_t kSize = (uint64_t{1} << 32) + 5; // the low 32 bits alone would say 5
    writeBytes(path, "");
    // truncate extends the file without writing data, so it takes hardly any disk space. Where the
    // file system refuses, the test is skipped, not failed.
    if (truncate(path.c_str(), static_cast<off_t>(kSize)) != 0)
        GTEST_SKIP() << "no sparse file of 4 GiB here: " << std::strerror(errno);
    File file;
    file.open(path, File::kRead);
    EXPECT_EQ(file.size(), kSize);
    auto list = File::findFiles(folder / "*.bin");
    ASSERT_EQ(list.size(), 1u);
    // The listing gets its size by a separate path from File::size, so it is checked for the same
    // loss of the upper bits.
    EXPECT_EQ(list[0].size, kSize);
}

// ---- readText -----------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    // A string_view, so that a row can contain NUL bytes and still keep its full length.
    std::string_view bytes;
    std::string_view text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class FileReadTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(FileReadTextTest, DecodesUtf8ElseTheLegacyCodePage) {
    TempFolder folder;
    std::string path = folder / "text.txt";
    writeBytes(path, GetParam().bytes);
    // Filled beforehand to show that the result replaces the old text and is not appended to it.
    std::string text = "previous";
    ASSERT_TRUE(File::readText(path, text));
    EXPECT_EQ(text, GetParam().text);
}

using namespace std::string_view_literals;
// Bytes that are not valid UTF-8 are decoded as code page 932. There 0x83 0x5C is a single
// character, although 0x5C alone would be a backslash, and the overlong pair 0xC0 0xAF becomes two
// half-width ones. The text ends at the first NUL, and bytes behind it do not affect the choice:
// the stray 0x82 leaves the "é" before it as UTF-8. A byte order mark and CR LF are kept.
const TextCase kTextCases[] = {
    {"Utf8", "h\xC3\xA9llo \xE3\x81\x82", "h\xC3\xA9llo \xE3\x81\x82"},
    {"Ascii", "plain text", "plain text"},
    {"Cp932", "\x83\x5C\x82\xA0", "\xE3\x82\xBD\xE3\x81\x82"},         // "ソあ"
    {"OverlongFormIsNotUtf8", "\xC0\xAF", "\xEF\xBE\x80\xEF\xBD\xAF"}, // "ﾀｯ"
    {"EndsAtTheFirstNul", "ab\0cd"sv, "ab"},
    {"EncodingIsChosenBeforeTheNul", "\xC3\xA9\0\x82"sv, "\xC3\xA9"},
    {"LineEndsAndMarkAreKept", "\xEF\xBB\xBFx\r\ny", "\xEF\xBB\xBFx\r\ny"},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, FileReadTextTest, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileReadTextFailureTest, LeavesTheTextAloneWhenNothingCanBeRead) {
    TempFolder folder;
    // A missing file and a folder both give false without an exception, and the caller's text
    // keeps its value, so a default set beforehand survives.
    for (const std::string& path : {folder / "missing.txt", folder.path()}) {
        SCOPED_TRACE(path);
        std::string text = "previous";
        EXPECT_FALSE(File::readText(path, text));
        EXPECT_EQ(text, "previous");
    }
}

// ---- listings -----------------------------------------------------------------------------------

class FileListingTest : public testing::Test {
protected:
    void SetUp() override {
        // Each file contains its own name, so its size is the length of that name: "b.png" has 5
        // bytes, which a later test relies on.
        for (const char* name :
             {"b.png", "A.PNG", "[x].png", ".hidden.png", "c.pngx", "d.pn", "noext", "\xC3\xA9.png"})
            writeBytes(root / name, name);
        // "sub.png" is a folder that matches a file pattern; it must turn up only among the
        // folders.
        for (const char* name : {"sub.png", "Zeta", "alpha", ".git", "beta.d"})
            fs::create_directory(root / name);
        // Links count as what they lead to: "link.png" is listed as a file and "linkdir" as a
        // folder, while the dangling one appears in neither list.
        fs::create_symlink("b.png", root / "link.png");
        fs::create_symlink("missing", root / "dangling.png");
        fs::create_symlink("alpha", root / "linkdir");
    }

    std::vector<std::string> paths(const std::vector<File::FileInfo>& list) const {
        std::vector<std::string> result;
        for (const File::FileInfo& info : list)
            result.push_back(info.path);
        return result;
    }

    TempFolder root;
};

TEST_F(FileListingTest, FilesMatchCaseInsensitivelyAndComeSorted) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // "[x].png" stands before "A.PNG" because letters are ordered by their lower-case form, and
    // "[" comes before "a" though not before "A". Files with a leading dot are included, unlike
    // folders.
    const std::vector<std::string> allFiles = {".hidden.png", "[x].png",  "A.PNG", "b.png",       "c.pngx",
                                               "d.pn",        "link.png", "noext", "\xC3\xA9.png"};
    // "*.*" matches names without a dot too, so it equals "*". "?" stands for one character and
    // not one byte, so the two-byte "é" fits. Brackets are ordinary characters, not a set. A
    // folder that does not exist gives an empty list.
    const Case cases[] = {
        {"*.png", {".hidden.png", "[x].png", "A.PNG", "b.png", "link.png", "\xC3\xA9.png"}},
        {"*.PNG", {".hidden.png", "[x].png", "A.PNG", "b.png", "link.png", "\xC3\xA9.png"}},
        {"?.png", {"A.PNG", "b.png", "\xC3\xA9.png"}},
        {"[x]*", {"[x].png"}},
        {"*.pn", {"d.pn"}},
        {"*.pngx", {"c.pngx"}},
        {"*", allFiles},
        {"*.*", allFiles},
        {"*.tvf2", {}},
        {"missing/*.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // An explicit nullopt as second argument asks for bare names without any folder in front.
        EXPECT_EQ(paths(File::findFiles(root / c.pattern, std::nullopt)), c.names);
    }
}

TEST_F(FileListingTest, FilePathsStartWithThePrefix) {
    struct Case {
        std::string pattern;
        std::optional<std::string> prefix; // nullopt: the one-argument form
        std::vector<std::string> paths;
    };
    // The prefix replaces the folder in the results, with a slash added only if it lacks one: "x"
    // and "x/" both give "x/A.PNG". A backslash before the pattern separates the folder as well.
    const std::string r = root.path();
    const Case cases[] = {
        {r + "/?.png", std::nullopt, {r + "/A.PNG", r + "/b.png", r + "/\xC3\xA9.png"}},
        {r + "\\?.png", std::nullopt, {r + "/A.PNG", r + "/b.png", r + "/\xC3\xA9.png"}},
        {r + "/?.png", "x", {"x/A.PNG", "x/b.png", "x/\xC3\xA9.png"}},
        {r + "/?.png", "x/", {"x/A.PNG", "x/b.png", "x/\xC3\xA9.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.prefix.value_or("(own folder)"));
        // In this table nullopt selects the call without a prefix argument, which puts the
        // searched folder in front of the names; passing nullopt on would give bare names instead.
        auto list =
            c.prefix ? File::findFiles(c.pattern, std::string_view(*c.prefix)) : File::findFiles(c.pattern);
        EXPECT_EQ(paths(list), c.paths);
    }
}

TEST_F(FileListingTest, FoldersLeaveOutDotNames) {
    // Names with a leading dot are left out even when the pattern asks for them, so ".*" finds
    // nothing. Case is ignored in matching and in sorting, which puts "Zeta" last; by bytes it
    // would come first.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"*", {"alpha", "beta.d", "linkdir", "sub.png", "Zeta"}},
        {"*.D", {"beta.d"}},
        {"*.png", {"sub.png"}},
        {".*", {}},
        {"missing/*", {}},
    };
    for (const auto& [pattern, names] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(paths(File::findFolders(root / pattern)), names);
    }
}

TEST_F(FileListingTest, EntriesCarrySizeAndWriteTime) {
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the write
    // time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 5000000}}; // 2020-01-01 00:00:00.005 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "b.png").c_str(), times, 0), 0);
    auto list = File::findFiles(root / "b.png", std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 5u);
    // 1577836800 s plus the 11644473600 s between 1601 and 1970 make 13222310400 s, or
    // 132223104000000000 units; the 5 ms add another 50000.
    EXPECT_EQ(list[0].lastWriteTime, 132223104000050000); // 100 ns units since 1601
}

TEST(FileSortByPathTest, OrdersPointersByBytes) {
    // Bytes are compared as unsigned values: "B" is 0x42, "a" 0x61, "b" 0x62 and "é" starts with
    // 0xC3. Compared as signed char, "é" would come first. Case matters here, unlike in the
    // listings.
    const std::vector<File::FileInfo> list = {{"b", 0, 0}, {"B", 0, 0}, {"a", 0, 0}, {"\xC3\xA9", 0, 0}};
    auto sorted = File::sortByPath(list);
    ASSERT_EQ(sorted.size(), 4u);
    // The result points into `list`, which keeps its own order and has to outlive the pointers.
    EXPECT_EQ(sorted[0], &list[1]);
    EXPECT_EQ(sorted[1], &list[2]);
    EXPECT_EQ(sorted[2], &list[0]);
    EXPECT_EQ(sorted[3], &list[3]);
}

// ---- natural comparison -------------------------------------------------------------------------

struct NaturalCase {
    const char* name;
    const char* a;
    const char* b;
    // Compared exactly, so the function has to return -1, 0 or 1 and not just a value of the right
    // sign.
    int result;
};

void PrintTo(const NaturalCase& c, std::ostream* out) {
    *out << c.name;
}

class FileNaturalOrderTest : public testing::TestWithParam<NaturalCase> {};

TEST_P(FileNaturalOrderTest, ComparesBothWays) {
    const NaturalCase& c = GetParam();
    EXPECT_EQ(System::compareNatural(c.a, c.b), c.result);
    // A sort needs a comparison that gives the opposite answer when its arguments are swapped; a
    // row expecting 0 has to give 0 both ways.
    EXPECT_EQ(System::compareNatural(c.b, c.a), -c.result);
}

// Runs of digits compare as numbers: 2 comes before 10, and 007 equals 7. The 21-digit row is too
// large for a 64-bit integer, so converting the digits to one would not do. Case, character width,
// kind of kana and symbols are ignored, so 0 does not mean that the strings are identical. Some
// literals are split because a hex escape would otherwise swallow a following "d" or "a" as
// another digit.
const NaturalCase kNaturalCases[] = {
    {"TwoBeforeTen", "clip2", "clip10", -1},
    {"NumbersInTheMiddle", "a9b", "a10a", -1},
    {"LeadingZerosDoNotCount", "x007", "x7", 0},
    {"LongNumbers", "n123456789012345678901", "n123456789012345678902", -1},
    {"LetterCase", "Font Name", "font name", 0},
    {"Latin1Case", "\xC3\x84rger", "\xC3\xA4rger", 0}, // Ä, ä
    {"LatinExtendedCase",
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA",
     "\xC5\x82\xC3\xB3"
     "d\xC5\xBA",
     0},                                                                     // Łódź, łódź
    {"FullWidthLetters", "\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBD\x83", "abc", 0},  // Ａｂｃ
    {"FullWidthDigits", "track\xEF\xBC\x92", "track10", -1},                 // track２
    {"KanaType", "\xE3\x81\x8B\xE3\x81\xAA", "\xE3\x82\xAB\xE3\x83\x8A", 0}, // かな, カナ
    {"SymbolsIgnored", "a-b_c (1)", "abc1", 0},
    {"CjkPunctuationIgnored",
     "\xE3\x80\x8C"
     "a\xE3\x80\x8D",
     "a", 0}, // 「a」
    {"Prefix", "ab", "abc", -1},
    {"DigitsBeforeLetters", "a1", "aa", -1},
    {"DifferentLetters", "apple", "banana", -1},
    {"Empty", "", "", 0},
    {"OnlySymbols", "--", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Names, FileNaturalOrderTest, testing::ValuesIn(kNaturalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileNaturalOrderSortTest, SortsAListAsPeopleRead) {
    // Mixes what the comparison ignores: upper case, a full-width "s", a space and a leading zero.
    // "scene 02b" counts as "scene2b" and so has to land right after "Scene2".
    std::vector<std::string> names = {"scene10", "Scene2", "scene1",
                                      "\xEF\xBD\x93"
                                      "cene3",
                                      "scene 02b"};
    // Stable, because different names can compare as equal, and those then keep the order they
    // came in.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return System::compareNatural(a, b) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"scene1", "Scene2", "scene 02b",
                                               "\xEF\xBD\x93"
                                               "cene3",
                                               "scene10"}));
}

} // namespace
