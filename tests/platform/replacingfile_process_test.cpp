/*
 * Checks saves that involve another process or another user: a writer killed midway, one still at
 * work, and files whose owner or group differs from the saver's. CChildProcess forks a body and
 * uses two pipes to stop it at a known point, after which the parent inspects the directory and
 * lets it go or kills it. The tests that switch users need root and are skipped without it.
 */
#include "platform/replacingfile.h"
#include "tests/support/tempdir.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child process. The hold that body is given tells the parent
// the child is ready and waits, with whatever body holds open, until the
// child is let go or killed.
class CChildProcess
{
public:
    using Hold = std::function<void()>;

    explicit CChildProcess(const std::function<bool(const Hold&)>& body)
    {
        // The first pipe carries one byte from child to parent; the second carries none, since
        // closing it is the signal.
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            Hold hold = [&] {
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1)
                    ::_exit(3);
                // The read returns 0 once every write end is closed. That is why the child closes
                // its own copy of release[1] first; with it open the loop would never end.
                while (::read(release[0], &byte, 1) > 0) {
                }
            };
            bool ok = false;
            try {
                // An exception leaves ok false and gives exit code 2. The body's objects are
                // destroyed by then, but _exit skips the exit handlers and stream buffers
                // inherited from the parent.
                ok = body(hold);
            } catch (...) {
            }
            ::_exit(ok ? 0 : 2);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // With the parent's copy of ready[1] closed, WaitReady reads end of file instead of
        // blocking when the child ends early.
        m_nReady = ready[0];
        m_nRelease = release[1];
    }
    ~CChildProcess() { Kill(); }

    // False when the child ended without holding.
    bool WaitReady()
    {
        char byte;
        return m_pid > 0 && ::read(m_nReady, &byte, 1) == 1;
    }

    // The child's exit status once it is let go: 0 when body succeeded.
    int Release()
    {
        ::close(m_nRelease);
        return Reap();
    }

    void Kill()
    {
        // The guard is essential: kill with pid -1 would signal every process the caller may
        // signal.
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Reap();
    }

private:
    int Reap()
    {
        // This value is returned when no child was started, so a comparison with 0 fails.
        // Otherwise it is the raw waitpid status, where exit code 2 reads as 512.
        int status = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        // Makes a later Kill, such as the destructor's after Release, find no child.
        m_pid = -1;
        ::close(m_nReady);
        ::close(m_nRelease);
        m_nReady = m_nRelease = -1;
        return status;
    }

    pid_t m_pid = -1;
    int m_nReady = -1;
    int m_nRelease = -1;
};

bool WriteMegabytes(CReplacingFile& file, const std::string& strTarget, int nMegabytes)
{
    if (!file.Open(strTarget))
        return false;
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < nMegabytes; ++i)
        file.Write(chunk);
    return true;
}

// A child's body that holds a save open, unfinished, with bytes written.
auto UnfinishedSave(const std::string& strTarget, int nMegabytes)
{
    // Captured by value because the lambda is used after this function has returned.
    return [strTarget, nMegabytes](const CChildProcess::Hold& hold) {
        CReplacingFile file;
        if (!WriteMegabytes(file, strTarget, nMegabytes))
            return false;
        // The file is still open here; once let go, the child destroys it without Commit.
        hold();
        return true;
    };
}

int CountEntries(const std::string& strDirectory)
{
    std::string listing = ListDirectory(strDirectory);
    // The listing ends each name with a line feed, so their number is the number of entries.
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
}

void Save(const std::string& strTarget, const std::string& bytes)
{
    CReplacingFile file;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.Open(strTarget)) << file.GetFailureReason();
    file.Write(bytes);
    file.Commit();
}

}  // namespace

TEST(ReplacingFileProcess, ASaveKilledWhileWritingLeavesNothingThatHarmsTheNext)
{
    for (bool bExisting : {true, false}) {
        SCOPED_TRACE(bExisting ? "over an existing script" : "a new script");
        CTempDir dir;
        if (bExisting)
            WriteFileBytes("script.sqb", "previous good script");
        {
            CChildProcess child(UnfinishedSave("script.sqb", 4));
            ASSERT_TRUE(child.WaitReady());
            // Kill waits for the child's end, so the process is gone before the next save starts.
            child.Kill();
        }
        // The old script, if there was one, plus the temporary.
        ASSERT_EQ(CountEntries(dir.Path()), bExisting ? 2 : 1) << "the dead save's temporary is there";
        if (bExisting) {
            EXPECT_EQ(ReadFileBytes("script.sqb"), "previous good script");
        }

        Save("other.sqb", "a save of another file");
        EXPECT_EQ(CountEntries(dir.Path()), bExisting ? 3 : 2) << "only its own temporaries are a save's to remove";

        Save("script.sqb", "next");
        EXPECT_EQ(ReadFileBytes("script.sqb"), "next");
        EXPECT_EQ(ListDirectory(dir.Path()), "other.sqb\nscript.sqb\n");
    }
}

TEST(ReplacingFileProcess, TheTemporaryOfALiveWriterIsLeftAlone)
{
    CTempDir dir;
    {
        CChildProcess child(UnfinishedSave("new.sqb", 1));
        ASSERT_TRUE(child.WaitReady());
        // The child still has its save of the same name open at this moment.
        Save("new.sqb", "from this process");
        EXPECT_EQ(CountEntries(dir.Path()), 2) << "the other process's temporary stays";
        EXPECT_EQ(child.Release(), 0);
    }

    // The same situation within one process: a second save starts and commits while the first is
    // still open.
    CReplacingFile first;
    ASSERT_TRUE(WriteMegabytes(first, "second.sqb", 1));
    Save("second.sqb", "the later save");
    EXPECT_NO_THROW(first.Commit()) << "its temporary survived the other save's Open";
    // The first save commits last, so its 1 MiB replaces the shorter text.
    EXPECT_EQ(ReadFileBytes("second.sqb").size(), 1u << 20);
}

TEST(ReplacingFileProcess, RootSavingAnotherUsersScriptKeepsItTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file another user's owner";
    CTempDir dir;
    WriteFileBytes("script.sqb", "theirs");
    ASSERT_EQ(::chown("script.sqb", 65534, 65534), 0);
    ASSERT_EQ(::chmod("script.sqb", 0640), 0);
    Save("script.sqb", "saved by root");
    struct stat st {};
    ASSERT_EQ(::stat("script.sqb", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask includes the set-id and sticky bits, so gaining one of them would show as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes("script.sqb"), "saved by root");
}

TEST(ReplacingFileProcess, AUserKeepsTheGroupOfTheScriptOnlyIfTheyBelongToIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the save as another user";
    constexpr gid_t kMember = 4242;
    constexpr gid_t kOther = 4343;
    for (gid_t group : {kMember, kOther}) {
        SCOPED_TRACE(group);
        CTempDir dir;
        // The child runs as another user and must be able to create and rename files here.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        WriteFileBytes("script.sqb", "old");
        ASSERT_EQ(::chown("script.sqb", 0, group), 0);
        ASSERT_EQ(::chmod("script.sqb", 0666), 0);

        CChildProcess child([](const CChildProcess::Hold&) {
            gid_t groups[] = {kMember};
            // The user id goes last: after setuid the process no longer has the right to change
            // its groups.
            if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                return false;
            CReplacingFile file;
            if (!file.Open("script.sqb"))
                return false;
            file.Write("new");
            file.Commit();
            return true;
        });
        // The body does not call hold, so Release simply waits for it to finish.
        ASSERT_EQ(child.Release(), 0) << "a group it cannot keep does not stop the save";

        struct stat st {};
        ASSERT_EQ(::stat("script.sqb", &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        // Group 4242 is one of the child's groups and is kept; 4343 is not, so the new file has
        // the child's own group, 65534.
        EXPECT_EQ(st.st_gid, group == kMember ? kMember : 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(ReadFileBytes("script.sqb"), "new");
    }
}

TEST(ReplacingFileProcess, ThePreviousGenerationIsCopiedWhereTheTargetCannotBeLinked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the save as another user";
    if (ReadFileBytes("/proc/sys/fs/protected_hardlinks") != "1\n")
        GTEST_SKIP() << "the kernel lets anyone link any file";
    // The kernel refuses a link to another user's set-user-id file; such a
    // file the user may still read and replace.
    CTempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    WriteFileBytes("script.sqb", "old");
    // The leading 4 is the set-user-id bit; the file belongs to root, because the test runs as
    // root.
    ASSERT_EQ(::chmod("script.sqb", 04666), 0);
    struct stat old {};
    ASSERT_EQ(::stat("script.sqb", &old), 0);

    CChildProcess child([](const CChildProcess::Hold&) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return false;
        CReplacingFile file;
        // Requested before Open, as in the other tests that keep a previous generation.
        file.KeepPreviousOnCommit();
        if (!file.Open("script.sqb"))
            return false;
        file.Write("new");
        file.Commit();
        return file.GetPreviousPath() == "script.sqb.prev";
    });
    ASSERT_EQ(child.Release(), 0);

    struct stat previous {};
    ASSERT_EQ(::stat("script.sqb.prev", &previous), 0);
    // A hard link would have the same inode number as the old file.
    EXPECT_NE(previous.st_ino, old.st_ino) << "a copy, not a link";
    EXPECT_EQ(ReadFileBytes("script.sqb.prev"), "old");
    EXPECT_EQ(ReadFileBytes("script.sqb"), "new");
    EXPECT_EQ(ListDirectory(dir.Path()), "script.sqb\nscript.sqb.prev\n");
}
