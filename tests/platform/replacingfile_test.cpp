/*
 * Checks the life of one save: Open refuses or prepares, Write and Pass collect bytes, and only
 * Commit changes the target. The tests compare the directory listing as well as the contents, so a
 * leftover temporary is noticed. Further cases cover symbolic and hard links, the previous
 * generation kept under a .prev name, and names close to the length limit.
 */
#include "platform/fileexception.h"
#include "platform/replacingfile.h"
#include "platform/textinputfile.h"
#include "tests/support/tempdir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The caller owns the file object, so it can choose options before the save and ask for the
// previous path afterwards.
void Save(CReplacingFile& file, const std::string& strTarget, const std::string& bytes)
{
    ASSERT_TRUE(file.Open(strTarget)) << file.GetFailureReason();
    file.Write(bytes);
    file.Commit();
}

// Returns the path of the kept generation, or an empty string when none was kept.
std::string SaveKeepingPrevious(const std::string& strTarget, const std::string& bytes)
{
    CReplacingFile file;
    file.KeepPreviousOnCommit();
    Save(file, strTarget, bytes);
    return file.GetPreviousPath();
}

struct LinkCase
{
    const char* name;
    // Each link as its path and what it holds; "$DIR" stands for the
    // directory of the test.
    std::vector<std::pair<std::string, std::string>> links;
    // The file at the end of the links, relative to the test directory.
    std::string real;
    // False for a dangling link, whose target the save has to create.
    bool bExisting;
};

struct LongNameCase
{
    const char* name;
    std::string target;
    // The expected name of the kept generation, shortened where target plus ".prev" would be too
    // long.
    std::string previous;
};

std::string Repeat(const std::string& piece, int nTimes)
{
    std::string out;
    for (int i = 0; i < nTimes; ++i)
        out += piece;
    return out;
}

}  // namespace

TEST(ReplacingFile, WritesBytesUnchangedAndReplacesTheTargetOnCommit)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "old");
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open("script.sqb"));
        file.Write("DROP;\r\n");
        // The length is given because a plain literal would end at the zero byte.
        file.Write(std::string("a\0b\n", 4));
        EXPECT_EQ(ReadFileBytes("script.sqb"), "old") << "the target changes only on commit";
        file.Commit();
    }
    // 7 bytes from the first write and 4 from the second; the line ends must not be translated.
    EXPECT_EQ(ReadFileBytes("script.sqb"), std::string("DROP;\r\na\0b\n", 11));
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\n");
}

// Large buffers passed whole and small writes gathered around them reach the
// file in the order given, also once the writing thread gives buffers back.
TEST(ReplacingFile, PassedBuffersKeepTheirPlaceAmongWrittenBytes)
{
    CTempDir dir;
    CReplacingFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        std::string head = "head " + std::to_string(i) + "\n";
        file.Write(head);
        // Length and letter differ in each round, so a lost, repeated or swapped buffer changes
        // the result.
        std::string line(700000 + i, static_cast<char>('a' + i));
        // Must come before Pass, which takes the contents and leaves the string empty.
        expected += head + line;
        file.Pass(line);
        EXPECT_TRUE(line.empty()) << i;
    }
    std::string small = "tail";
    file.Pass(small);
    expected += "tail";
    file.Commit();
    // Compared inside EXPECT_TRUE so that a failure does not print over four million characters.
    EXPECT_TRUE(ReadFileBytes("script.sqb") == expected);
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndNoTemporaryRemains)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "previous good script\r\n");
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open("script.sqb"));
        file.Write("half");
    }
    EXPECT_EQ(ReadFileBytes("script.sqb"), "previous good script\r\n");
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\n");

    {
        CReplacingFile file;
        // Opened and dropped without a write: a target that did not exist must not appear.
        ASSERT_TRUE(file.Open("new.sqb"));
    }
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\n");
}

TEST(ReplacingFile, KeepsTheModeOfTheFileItReplaces)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "x");
    ::chmod("script.sqb", 0640);
    CReplacingFile file;
    ASSERT_TRUE(file.Open("script.sqb"));
    // Committing without a write is allowed; only the mode matters here.
    file.Commit();
    struct stat st {};
    ASSERT_EQ(::stat("script.sqb", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplacingFile, CannotOpenWhatIsNoFileOrIsLockedByAnotherTolmarin)
{
    CTempDir dir;
    ::mkdir("adir", 0755);
    CReplacingFile onDirectory;
    EXPECT_FALSE(onDirectory.Open("adir"));
    CReplacingFile inMissingDirectory;
    EXPECT_FALSE(inMissingDirectory.Open("missing/script.sqb"));

    WriteFileBytes("script.sqb", "held");
    CTextInputFile reader;
    // The reader stays open to the end of the test, which is why the next part uses another file
    // name.
    ASSERT_TRUE(reader.Open("script.sqb"));
    CReplacingFile writer;
    EXPECT_FALSE(writer.Open("script.sqb"));

    CReplacingFile first;
    WriteFileBytes("s.sqb", "");
    ASSERT_TRUE(first.Open("s.sqb"));
    CReplacingFile second;
    EXPECT_FALSE(second.Open("s.sqb"));
    CTextInputFile readerWhileSaving;
    // An open save keeps readers out as well as other writers.
    EXPECT_FALSE(readerWhileSaving.Open("s.sqb"));

    // A link to itself; Open must give up rather than follow it without end.
    ASSERT_EQ(::symlink("loop.sqb", "loop.sqb"), 0);
    CReplacingFile onLinkLoop;
    EXPECT_FALSE(onLinkLoop.Open("loop.sqb"));
}

TEST(ReplacingFile, RefusesATargetWithOtherHardLinksAndLeavesItUntouched)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "old");
    // Two names for one file: putting a new file under one name would leave the other with the old
    // contents.
    ASSERT_EQ(::link("script.sqb", "elsewhere.sqb"), 0);
    {
        CReplacingFile file;
        EXPECT_FALSE(file.Open("script.sqb"));
        // The reason says that the file has other hard links and that replacing it would break
        // them.
        EXPECT_EQ(file.GetFailureReason(), "у файла есть другие жёсткие ссылки, замена разорвала бы их");
    }
    struct stat st {};
    ASSERT_EQ(::stat("script.sqb", &st), 0);
    // Still 2, so both names continue to share one file.
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(ReadFileBytes("script.sqb"), "old");
    EXPECT_EQ(ListDirectory(dir.Path()), "elsewhere.sqb\nscript.sqb\n");
}

TEST(ReplacingFile, ReplacesTheFileASymlinkNamesAndKeepsTheLink)
{
    // A relative link counts from the directory the link is in, not from the current one, so
    // links/script.sqb with ../data/script.sqb leads to data/script.sqb.
    const std::vector<LinkCase> cases = {
        {"relative", {{"script.sqb", "data/script.sqb"}}, "data/script.sqb", true},
        {"relative to the link's directory", {{"links/script.sqb", "../data/script.sqb"}}, "data/script.sqb", true},
        {"absolute", {{"script.sqb", "$DIR/data/script.sqb"}}, "data/script.sqb", true},
        {"a chain", {{"script.sqb", "links/next.sqb"}, {"links/next.sqb", "../data/script.sqb"}}, "data/script.sqb",
         true},
        {"dangling", {{"script.sqb", "data/new.sqb"}}, "data/new.sqb", false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        ::mkdir("data", 0755);
        ::mkdir("links", 0755);
        std::vector<std::string> held;
        for (const auto& [path, text] : c.links) {
            // The placeholder is 4 characters long, so "$DIR/data/script.sqb" keeps
            // "/data/script.sqb" after the directory. The text is stored for the comparison after
            // the save.
            held.push_back(text.starts_with("$DIR") ? dir.Path() + text.substr(4) : text);
            ASSERT_EQ(::symlink(held.back().c_str(), path.c_str()), 0);
        }
        if (c.bExisting) {
            WriteFileBytes(c.real, "old");
            ::chmod(c.real.c_str(), 0640);
        }
        // The save is given the first link; in the chain it gets to the file through the second.
        const std::string& link = c.links.front().first;

        std::string previous = SaveKeepingPrevious(link, "new");

        for (std::size_t i = 0; i < c.links.size(); ++i) {
            std::error_code error;
            // Had the save replaced the link itself, there would be no link to read and the path
            // would be empty.
            EXPECT_EQ(std::filesystem::read_symlink(c.links[i].first, error).string(), held[i]) << error.message();
        }
        EXPECT_EQ(ReadFileBytes(link), "new");
        EXPECT_EQ(ReadFileBytes(c.real), "new");
        if (c.bExisting) {
            struct stat st {};
            ASSERT_EQ(::stat(c.real.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
            // The previous generation lies beside the real file, not beside the link. The two
            // paths may be spelled differently, so they are compared as files.
            EXPECT_TRUE(std::filesystem::equivalent(previous, c.real + ".prev")) << previous;
            EXPECT_EQ(ReadFileBytes(previous), "old");
            EXPECT_EQ(ListDirectory("data"), "script.sqb\nscript.sqb.prev\n");
        } else {
            EXPECT_EQ(previous, "");
            EXPECT_EQ(ListDirectory("data"), "new.sqb\n");
        }
    }
}

TEST(ReplacingFile, KeepsThePreviousGenerationAndReplacesItOnTheNextSave)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "first");
    EXPECT_EQ(SaveKeepingPrevious("script.sqb", "second"), "script.sqb.prev");
    // Only one generation is kept: "second" takes the place of "first".
    EXPECT_EQ(SaveKeepingPrevious("script.sqb", "third"), "script.sqb.prev");
    EXPECT_EQ(ReadFileBytes("script.sqb"), "third");
    EXPECT_EQ(ReadFileBytes("script.sqb.prev"), "second");
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\nscript.sqb.prev\n");

    {
        CReplacingFile withoutKeeping;
        // Leaves the target empty for the check below, and must not touch the kept generation.
        Save(withoutKeeping, "script.sqb", "");
        EXPECT_EQ(withoutKeeping.GetPreviousPath(), "");
    }
    EXPECT_EQ(ReadFileBytes("script.sqb.prev"), "second");
    EXPECT_EQ(SaveKeepingPrevious("script.sqb", "fourth"), "") << "an empty file is no generation worth keeping";
    EXPECT_EQ(ReadFileBytes("script.sqb.prev"), "second");
    // There is no old file here, so nothing can be kept.
    EXPECT_EQ(SaveKeepingPrevious("new.sqb", "x"), "");
    EXPECT_EQ(ListDirectory(dir.Path()), "new.sqb\nscript.sqb\nscript.sqb.prev\n");
}

TEST(ReplacingFile, ASaveThatDiedAfterKeepingThePreviousGenerationDoesNotBlockTheNext)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "old");
    // What is left when the previous generation has its name and the target
    // has not yet been replaced: one file under both names.
    ASSERT_EQ(::link("script.sqb", "script.sqb.prev"), 0);
    // The target has two links at this point, which Open otherwise refuses; the .prev name is the
    // exception.
    EXPECT_EQ(SaveKeepingPrevious("script.sqb", "new"), "script.sqb.prev");
    EXPECT_EQ(ReadFileBytes("script.sqb"), "new");
    EXPECT_EQ(ReadFileBytes("script.sqb.prev"), "old");
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\nscript.sqb.prev\n");
}

TEST(ReplacingFile, LongNamesKeepTheirTemporaryAndPreviousWithinTheNameLimit)
{
    // A name may have 255 bytes, and ".prev" takes 5. 246 + 4 + 5 is exactly 255, so the first
    // name stays whole; the second, already 255 long, is cut to 250. In the third a cut at 250
    // would split a character, so it falls at 1 + 2 * 124 = 249.
    const std::vector<LongNameCase> cases = {
        {"250 bytes", Repeat("a", 246) + ".sqb", Repeat("a", 246) + ".sqb.prev"},
        {"the limit", Repeat("b", 251) + ".sqb", Repeat("b", 250) + ".prev"},
        {"two-byte characters across the cut", "x" + Repeat("ж", 125) + ".sqb", "x" + Repeat("ж", 124) + ".prev"},
    };
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        WriteFileBytes(c.target, "old");
        EXPECT_EQ(SaveKeepingPrevious(c.target, "new"), c.previous);
        EXPECT_EQ(ReadFileBytes(c.target), "new");
        EXPECT_EQ(ReadFileBytes(c.previous), "old");
        std::string listing = ListDirectory(dir.Path());
        // The two entries are the target and its previous generation.
        EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2) << "no temporary left";
    }
}

TEST(ReplacingFile, FileErrorNamesTheTargetAndTheReason)
{
    CFileException error("morkhal_recs.sqb", ENOSPC);
    EXPECT_EQ(error.GetFileName(), "morkhal_recs.sqb");
    // The text is the file name, a colon and the system's message for the error number.
    EXPECT_STREQ(error.what(), "morkhal_recs.sqb: No space left on device");
}
