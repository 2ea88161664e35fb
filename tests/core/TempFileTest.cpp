/*
 * Runs System::TempFile guards over real files and checks on disk what they leave behind. Each
 * test works in a TempFolder of its own and lets guards die at the end of an inner block, so the
 * check after that block sees what the destructor did.
 */
#include "core/file/TempFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace {

using ::Test::TempFolder;

namespace fs = std::filesystem;

std::string makeFile(const TempFolder& folder, const char* name) {
    std::string path = folder / name;
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before a guard takes it over.
    std::ofstream(path) << "partly written";
    return path;
}

TEST(TempFile, RemovesItsFileWhenDestroyed) {
    TempFolder folder;
    std::string path = makeFile(folder, "out.tmp");
    {
        System::TempFile guard(path);
        EXPECT_EQ(guard.path(), path);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFile, ReleaseKeepsTheFile) {
    TempFolder folder;
    std::string path = makeFile(folder, "done.avi");
    {
        System::TempFile guard(path);
        // The path goes back to the caller and the guard is left empty, so its destructor has
        // nothing to delete.
        EXPECT_EQ(guard.release(), path);
        EXPECT_TRUE(guard.path().empty());
    }
    EXPECT_TRUE(fs::exists(path));
}

TEST(TempFile, NothingToRemoveIsNoFailure) {
    TempFolder folder;
    { System::TempFile empty; }
    { System::TempFile missing(folder / "never-written.tmp"); }
    // A folder is not a file: it stays.
    { System::TempFile folderPath(folder.path()); }
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

TEST(TempFile, MovingHandsTheFileOver) {
    TempFolder folder;
    std::string first = makeFile(folder, "first.tmp");
    std::string second = makeFile(folder, "second.tmp");
    {
        System::TempFile a(first);
        System::TempFile b(second);
        // b's own file goes at once; a's file now belongs to b alone.
        b = std::move(a);
        EXPECT_FALSE(fs::exists(second));
        EXPECT_TRUE(a.path().empty());
        System::TempFile c(std::move(b));
        EXPECT_EQ(c.path(), first);
        EXPECT_TRUE(fs::exists(first));
    }
    EXPECT_FALSE(fs::exists(first));
}

} // namespace
