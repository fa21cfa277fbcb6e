#include "app/commandline.h"

#include "app/commandprogresssink.h"
#include "app/journalstream.h"
#include "platform/fileexception.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Progress on a terminal: one line, rewritten in place a few times a second.
class CTerminalProgress : public CCommandProgressSink
{
public:
    using CCommandProgressSink::CCommandProgressSink;
    ~CTerminalProgress() override { Clear(); }

    void Clear()
    {
        if (m_bShown)
            std::fputs("\r\033[K", stderr);
        m_bShown = false;
    }

protected:
    void Report(const CommandProgress& progress) override
    {
        auto now = std::chrono::steady_clock::now();
        if (m_bShown && now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        m_bShown = true;
        std::fprintf(stderr, "\r%s\033[K", ProgressText(progress).c_str());
        std::fflush(stderr);
    }

private:
    std::chrono::steady_clock::time_point m_last;
    bool m_bShown = false;
};

// The box's line break is CR LF; a terminal's and the journal's is LF.
std::string WithLineFeeds(std::string strText)
{
    for (std::size_t pos; (pos = strText.find("\r\n")) != std::string::npos;)
        strText.erase(pos, 1);
    return strText;
}

// A failure, on standard error; in the journal at error priority, each of its
// lines, so that it shows among the errors of the night.
void PrintFailure(const std::string& strText)
{
    const char* pszPrefix = IsJournalStream(STDERR_FILENO) ? "<3>" : "";
    std::size_t start = 0;
    for (std::size_t end; (end = strText.find('\n', start)) != std::string::npos; start = end + 1)
        std::fprintf(stderr, "%s%.*s\n", pszPrefix, static_cast<int>(end - start), strText.data() + start);
    std::fprintf(stderr, "%s%s\n", pszPrefix, strText.c_str() + start);
}

}  // namespace

int RunCommandLine(const CommandLine& commandLine)
{
    EArchiveCommand command =
        commandLine.action == CommandLine::Save ? EArchiveCommand::Save : EArchiveCommand::Restore;
    std::optional<CTerminalProgress> progress;
    if (isatty(STDERR_FILENO))
        progress.emplace(command);
    try {
        CommandOutcome outcome = RunArchiveCommand(command, commandLine.strDatabase, commandLine.strFileName,
                                                   progress ? &*progress : nullptr);
        progress.reset();
        if (!outcome.bOk) {
            PrintFailure(WithLineFeeds(outcome.strText));
            return kExitFailure;
        }
        std::printf("%s\n", WithLineFeeds(outcome.strText).c_str());
        return kExitSuccess;
    } catch (const CFileException& error) {
        progress.reset();
        PrintFailure(error.GetFileName() + ": " + std::strerror(error.GetErrno()));
        return kExitFailure;
    }
}
