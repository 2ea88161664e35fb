/*
 * Checks which names System::Zip lists from an archive, using real files in a temporary folder.
 * writeArchive builds an archive with libzip, and listArchive reads it back through openFile and
 * listItems. Names come in archive order, without folders and with "." parts and doubled slashes
 * removed. Refused entries and files that do not open must each leave a WARN line, so a LogCapture
 * is set up after the files are written and before they are read.
 */
#include "core/file/Zip.h"

#include "core/text/String.h"

#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace {

using ::Test::LogCapture;
using ::Test::TempFolder;

// Decides how writeArchive stores an entry: Link is a file entry marked as a symbolic link,
// DosFolder a file entry whose attributes alone say folder, and RawName a name stored without the
// UTF-8 flag.
enum class Kind { File, Folder, Link, DosFolder, RawName };

struct Entry {
    std::string name;
    Kind kind = Kind::File;
};

// Writes a real archive with libzip, which stores whatever names it is given.
void writeArchive(const std::string& path, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        throw std::runtime_error("zip_open failed");
    // Static because libzip keeps the pointer and reads the bytes only in zip_close. The last
    // argument of zip_source_buffer is 0, so libzip does not try to free them.
    static const char kContent[] = "content";
    for (const Entry& entry : entries) {
        if (entry.kind == Kind::Folder) {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error("zip_dir_add failed");
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, kContent, sizeof kContent - 1, 0);
        // A raw name goes in as bytes without the UTF-8 flag, as older tools store it.
        zip_flags_t flags = entry.kind == Kind::RawName ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8;
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, flags);
        // A successful zip_file_add hands the source over to the archive; after a failure it still
        // belongs to the caller.
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed");
        }
        auto at = static_cast<zip_uint64_t>(index);
        // For Unix entries the file mode sits in the upper 16 bits of the attributes.
        if (entry.kind == Kind::Link)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        if (entry.kind == Kind::DosFolder)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0x10);
    }
    // The archive reaches the disk only here, so a write error shows up at this call and not at
    // the adds.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
}

std::vector<std::string> listArchive(const std::string& path) {
    auto zip = System::Zip::openFile(path);
    if (zip == nullptr) {
        // ASSERT macros return void and cannot be used in a function with a result, so the failure
        // is recorded and an empty list returned.
        ADD_FAILURE() << "archive not opened: " << path;
        return {};
    }
    return zip->listItems();
}

TEST(Zip, ListsFilesWithTheirFolderPaths) {
    TempFolder folder;
    std::string path = folder / "package.zip";
    writeArchive(path, {
                           {"Plugin/", Kind::Folder},
                           {"Plugin/filter.tvf2"},
                           {"Plugin/sub/", Kind::Folder},
                           {"Plugin/sub/deep/data.bin"},
                           {"Script/日本語/効果.anm2"},
                           {"./Script/./dot.lua"},
                           {"Script//double.lua"},
                           {"Script/folder-without-slash", Kind::DosFolder},
                           {"top.txt"},
                       });
    LogCapture log;
    std::vector<std::string> expected{"Plugin/filter.tvf2",      "Plugin/sub/deep/data.bin",
                                      "Script/日本語/効果.anm2", "Script/dot.lua",
                                      "Script/double.lua",       "top.txt"};
    EXPECT_EQ(listArchive(path), expected);
    EXPECT_TRUE(log.entries.empty());
}

TEST(Zip, LegacyCodePageNamesAreDecoded) {
    TempFolder folder;
    std::string path = folder / "legacy.zip";
    // "表" is 0x95 0x5C in the legacy code page: its second byte is a backslash, which must not count.
    std::string legacy = System::String::utf8ToAnsi("Script/表示/ソフト.lua");
    // Makes sure the case is a real one: without a backslash byte in the encoded name the test
    // would prove nothing.
    ASSERT_NE(legacy.find('\\'), std::string::npos);
    writeArchive(path, {{legacy, Kind::RawName}});
    EXPECT_EQ(listArchive(path), std::vector<std::string>{"Script/表示/ソフト.lua"});
}

TEST(Zip, RefusesNamesThatLeaveTheTargetFolder) {
    const std::vector<Entry> hostile = {
        {"../x"},
        {"/abs"},
        {"C:/x"},
        {"c:x"},
        // Drive letters once the "." parts are dropped.
        {"./C:/x"},
        {".//c:"},
        {"././Z:evil"},
        {"a\\b"},
        {"..\\evil.txt"},
        {"dir/../../escape.txt"},
        {"Plugin/.."},
        {"Plugin/link", Kind::Link},
    };
    TempFolder folder;
    std::string path = folder / "hostile.zip";
    std::vector<Entry> entries = hostile;
    // A good entry after the refused ones shows that a refusal skips one entry and does not end
    // the listing.
    entries.push_back({"Plugin/good.tvf2"});
    writeArchive(path, entries);

    LogCapture log;
    EXPECT_EQ(listArchive(path), std::vector<std::string>{"Plugin/good.tvf2"});
    ASSERT_EQ(log.entries.size(), hostile.size());
    // One warning per refused entry, in archive order, so log line i belongs to hostile[i].
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const auto& line = log.entries[i];
        EXPECT_EQ(line.level, "WARN");
        EXPECT_EQ(line.place, "System::Zip::listItems");
        const std::string& name = hostile[i].name;
        EXPECT_EQ(line.text.compare(line.text.size() - name.size(), name.size(), name), 0)
            << line.text << " should end with " << name;
    }
}

TEST(Zip, OpenFileGivesNothingForWhatIsNotAnArchive) {
    TempFolder folder;
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // openFile runs.
    std::ofstream(folder / "text.zip") << "this is not a zip archive, only some text";
    std::ofstream(folder / "empty.zip");
    for (const char* name : {"missing.zip", "text.zip", "empty.zip"}) {
        LogCapture log;
        EXPECT_EQ(System::Zip::openFile(folder / name), nullptr) << name;
        ASSERT_EQ(log.entries.size(), 1u) << name;
        EXPECT_EQ(log.entries[0].level, "WARN");
        EXPECT_EQ(log.entries[0].place, "System::Zip::openFile");
    }
    // An archive without entries opens and lists nothing.
    writeArchive(folder / "none.zip", {{"only/", Kind::Folder}});
    // The archive holds one folder entry because libzip leaves no file behind for an archive with
    // no entries. An archive that failed to open would also be reported by listArchive.
    EXPECT_TRUE(listArchive(folder / "none.zip").empty());
}

} // namespace
