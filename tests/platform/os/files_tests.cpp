#include "platform/os/files.h"
#include "platform/testing/files.h"
#include "tests/support/links.h"
#include "tests/support/temp_folder.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

std::string readBack(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Whole reads return every byte, whatever the size against the read's own buffer; a missing file and a
// folder are errors with nothing read.
TEST(OsFilesTest, AWholeReadReturnsEveryByteOrTheCause) {
    const TempFolder dir("skyloom-os-files");
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{4097}, std::size_t{300'001}}) {
        SCOPED_TRACE(size);
        const std::string text = pattern(size);
        put(dir / "f", text);
        std::string got = "stale";
        EXPECT_FALSE(os::readWholeFile(dir / "f", got));
        EXPECT_EQ(got, text);
    }
    std::string got = "stale";
    EXPECT_EQ(os::readWholeFile(dir / "missing", got), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(os::readWholeFile(dir.path(), got), std::errc::is_a_directory);
}

// A new file is never written over an existing one; it takes the permissions of the file it stands in
// for; a failure leaves nothing behind.
TEST(OsFilesTest, ANewFileTakesTheOldOnesPermissionsAndNeverReplacesOne) {
    const TempFolder dir("skyloom-os-files");
    put(dir / "old", "old");
    fs::permissions(dir / "old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto durability : {os::Durability::handedToDisk, os::Durability::synced}) {
        const fs::path fresh = dir / (durability == os::Durability::synced ? "synced" : "handed");
        EXPECT_FALSE(os::writeNewFile(fresh, "new", durability, dir / "old"));
        EXPECT_EQ(readBack(fresh), "new");
        EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    EXPECT_EQ(os::writeNewFile(dir / "old", "x", os::Durability::synced), std::errc::file_exists);
    EXPECT_EQ(readBack(dir / "old"), "old");
    // The permissions of a file not there yet: the usual ones.
    EXPECT_FALSE(os::writeNewFile(dir / "plain", "p", os::Durability::synced, dir / "none"));
    EXPECT_EQ(readBack(dir / "plain"), "p");
    // Standing in for a folder, or in a folder that does not exist: nothing made.
    fs::create_directories(dir / "sub");
    EXPECT_TRUE(os::writeNewFile(dir / "for-folder", "x", os::Durability::synced, dir / "sub"));
    EXPECT_FALSE(fs::exists(dir / "for-folder"));
    EXPECT_EQ(os::writeNewFile(dir / "gone" / "f", "x", os::Durability::synced),
              std::errc::no_such_file_or_directory);
}

// A replace puts the new file in the old one's place; a failed one changes nothing. A removal of what
// is not there is no error, of a folder with something in it is.
TEST(OsFilesTest, ReplaceAndRemoveChangeOnlyWhatTheySay) {
    const TempFolder dir("skyloom-os-files");
    put(dir / "target", "old");
    put(dir / "new", "new");
    EXPECT_FALSE(os::replaceFile(dir / "new", dir / "target"));
    EXPECT_EQ(readBack(dir / "target"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(os::replaceFile(dir / "new", dir / "target"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(readBack(dir / "target"), "new");
    EXPECT_FALSE(os::syncFolder(dir.path()));
    EXPECT_FALSE(os::syncFile(dir / "target"));
    EXPECT_FALSE(os::syncFolderContents(dir.path()));
    EXPECT_TRUE(os::syncFile(dir / "none"));

    EXPECT_FALSE(os::removeFile(dir / "target"));
    EXPECT_FALSE(fs::exists(dir / "target"));
    EXPECT_FALSE(os::removeFile(dir / "target"));
    fs::create_directories(dir / "full" / "inside");
    EXPECT_EQ(os::removeFile(dir / "full"), std::errc::directory_not_empty);
    EXPECT_TRUE(fs::exists(dir / "full" / "inside"));
}

// Whole writes create or cut the file.
TEST(OsFilesTest, AWholeWriteCreatesOrCutsTheFile) {
    const TempFolder dir("skyloom-os-files");
    EXPECT_FALSE(os::writeWholeFile(dir / "f", pattern(70'000)));
    EXPECT_EQ(readBack(dir / "f"), pattern(70'000));
    EXPECT_FALSE(os::writeWholeFile(dir / "f", "short"));
    EXPECT_EQ(readBack(dir / "f"), "short");
    EXPECT_EQ(os::writeWholeFile(dir / "none" / "f", "x"), std::errc::no_such_file_or_directory);
}

// The identity follows links: a hard link and a symbolic link are the file itself, a copy is not.
TEST(OsFilesTest, AFilesIdentityIsTheSameThroughEveryLink) {
    const TempFolder dir("skyloom-os-files");
    put(dir / "a", "a");
    put(dir / "copy", "a");
    fs::create_hard_link(dir / "a", dir / "hard");
    testing_support::makeLink(dir / "a", dir / "soft");
    testing_support::makeLink(dir.path(), dir / "loop");
    const auto a = os::fileIdentity(dir / "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(os::fileIdentity(dir / "hard"), a);
    EXPECT_EQ(os::fileIdentity(dir / "soft"), a);
    EXPECT_EQ(os::fileIdentity(dir / "loop" / "a"), a);
    EXPECT_NE(os::fileIdentity(dir / "copy"), a);
    EXPECT_EQ(os::fileIdentity(dir / "loop"), os::fileIdentity(dir.path()));
    std::error_code error;
    EXPECT_FALSE(os::fileIdentity(dir / "missing", &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Reads in pieces put the file together again; a reader moved from is closed.
TEST(OsFilesTest, AReaderReadsAFileInPieces) {
    const TempFolder dir("skyloom-os-files");
    const std::string text = pattern(10'000);
    put(dir / "f", text);
    os::FileReader first;
    ASSERT_FALSE(first.open(dir / "f"));
    os::FileReader reader = std::move(first);
    EXPECT_FALSE(first.isOpen());
    std::string back;
    std::vector<char> piece(777);
    std::size_t got = 0;
    do {
        ASSERT_FALSE(reader.read(piece, got));
        back.append(piece.data(), got);
    } while (got > 0);
    EXPECT_EQ(back, text);
    EXPECT_EQ(reader.open(dir / "missing"), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(reader.read(piece, got));
}

} // namespace
