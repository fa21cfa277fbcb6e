#include "platform/fileexception.h"
#include "platform/replacingfile.h"
#include "platform/textinputfile.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(ReplacingFile, WritesBytesUnchangedAndReplacesTheTargetOnCommit)
{
    CTempDir dir;
    WriteFileBytes("script.sqb", "old");
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open("script.sqb"));
        file.Write("DROP;\r\n");
        file.Write(std::string("a\0b\n", 4));
        EXPECT_EQ(ReadFileBytes("script.sqb"), "old") << "the target changes only on commit";
        file.Commit();
    }
    EXPECT_EQ(ReadFileBytes("script.sqb"), std::string("DROP;\r\na\0b\n", 11));
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\n");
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
    ASSERT_TRUE(reader.Open("script.sqb"));
    CReplacingFile writer;
    EXPECT_FALSE(writer.Open("script.sqb"));

    CReplacingFile first;
    WriteFileBytes("s.sqb", "");
    ASSERT_TRUE(first.Open("s.sqb"));
    CReplacingFile second;
    EXPECT_FALSE(second.Open("s.sqb"));
    CTextInputFile readerWhileSaving;
    EXPECT_FALSE(readerWhileSaving.Open("s.sqb"));
}

TEST(ReplacingFile, FileErrorNamesTheTargetAndTheReason)
{
    CFileException error("morkhal_recs.sqb", ENOSPC);
    EXPECT_EQ(error.GetFileName(), "morkhal_recs.sqb");
    EXPECT_STREQ(error.what(), "morkhal_recs.sqb: No space left on device");
}
