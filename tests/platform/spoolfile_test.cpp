/*
 * Drives CSpoolFile with small memory limits and checks where its bytes end up: the first ones in
 * memory, the rest in a file that has no name in its directory. SpoolBytes joins the two parts
 * again, so that each case can compare the whole with what was written. The last test feeds spools
 * that spilled, stayed in memory or stayed empty into a CReplacingFile and compares the committed
 * file with the expected bytes.
 */
#include "platform/fileexception.h"
#include "platform/replacingfile.h"
#include "platform/spoolfile.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the spool holds, read back from memory and file.
std::string SpoolBytes(const CSpoolFile& spool)
{
    std::string bytes(spool.GetMemory());
    std::string file(static_cast<std::size_t>(spool.GetFileSize()), '\0');
    // A spool that never spilled has no descriptor to read from, so pread runs only when there is
    // a file part.
    if (!file.empty()) {
        EXPECT_EQ(::pread(spool.GetFileFd(), file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
    }
    return bytes + file;
}

// Bytes that differ from position to position, so that a misplaced part shows.
std::string Pattern(std::size_t nSize, unsigned nSeed)
{
    std::string bytes(nSize, '\0');
    // 251 is prime, so the pattern does not repeat at any power-of-two block size, and swapped
    // blocks would show. Seed 7 starts with 7, 138, 18.
    for (std::size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<char>((i * 131 + nSeed) % 251);
    return bytes;
}

struct BoundaryCase
{
    const char* name;
    std::vector<std::string> writes;
    std::size_t nInMemory;
};

}  // namespace

TEST(SpoolFile, KeepsTheFirstBytesInMemoryAndTheRestInAFile)
{
    CTempDir dir;
    // With a limit of 8, "abcdef" then "ghij" puts "gh" in memory and "ij" in the file.
    const std::vector<BoundaryCase> cases = {
        {"below the limit", {"abc", "de"}, 5},
        {"exactly the limit", {"abc", "defgh"}, 8},
        {"a write across the limit is split", {"abcdef", "ghij"}, 8},
        {"later writes follow in the file", {"abcdefghi", "j", ""}, 8},
        {"one write far past the limit", {Pattern(100000, 1)}, 8},
    };
    for (const auto& c : cases) {
        CSpoolFile spool(dir.Path(), 8);
        std::string written;
        for (const auto& bytes : c.writes) {
            spool.Write(bytes);
            written += bytes;
        }
        EXPECT_EQ(spool.GetMemory().size(), c.nInMemory) << c.name;
        // Exactly 8 bytes must not create the file yet; the ninth does.
        EXPECT_EQ(spool.GetFileFd() >= 0, written.size() > 8) << c.name;
        EXPECT_EQ(spool.GetSize(), static_cast<std::int64_t>(written.size())) << c.name;
        EXPECT_EQ(SpoolBytes(spool), written) << c.name;
        EXPECT_EQ(ListDirectory(dir.Path()), "") << c.name << ": the spool's file has no name";
    }
}

TEST(SpoolFile, AMissingDirectoryRaisesTheFileErrorNamingIt)
{
    CTempDir dir;
    CSpoolFile spool(dir.File("missing"), 4);
    // Four bytes just fill the memory, so the missing directory is not noticed until the fifth
    // byte needs a file.
    spool.Write("abcd");
    try {
        spool.Write("e");
        FAIL() << "a spool cannot grow into a missing directory";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetFileName(), dir.File("missing"));
        EXPECT_EQ(error.GetErrno(), ENOENT);
    }
}

TEST(SpoolFile, CopiedIntoAReplacingFileByteForByte)
{
    CTempDir dir;
    // More than one write-back step of the replacing file in the spool's file.
    const std::string large = Pattern(20 << 20, 7);
    // A spool on another file system is copied by other means.
    std::vector<std::string> directories = {dir.Path()};
    if (::access("/dev/shm", W_OK) == 0)
        directories.push_back("/dev/shm");
    for (const auto& directory : directories) {
        CSpoolFile spilled(directory, 1000);
        spilled.Write(large.substr(0, 10));
        // The first 10 bytes left room for 990 more; this write fills it and sends the rest to the
        // file.
        spilled.Write(large.substr(10));
        CSpoolFile inMemory(directory, 1000);
        inMemory.Write("UNLOCK TABLES;\r\n");
        CSpoolFile empty(directory, 1000);

        CReplacingFile file;
        ASSERT_TRUE(file.Open("script.sqb"));
        file.Write("DO 'tolmarin script', 2;\r\n");
        file.WriteFrom(spilled);
        file.WriteFrom(empty);
        file.Write("between\r\n");
        file.WriteFrom(inMemory);
        // The same spool a second time: copying it must not use it up, and must start again from
        // its first byte.
        file.WriteFrom(spilled);
        file.Write("end\r\n");
        file.Commit();

        std::string expected =
            "DO 'tolmarin script', 2;\r\n" + large + "between\r\nUNLOCK TABLES;\r\n" + large + "end\r\n";
        std::string got = ReadFileBytes("script.sqb");
        ASSERT_EQ(got.size(), expected.size()) << directory;
        // Compared as a bool, since EXPECT_EQ would print both strings of over 40 MiB on a
        // failure.
        EXPECT_TRUE(got == expected) << directory;
        EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\n") << directory;
    }
}
