#include "app/commandline.h"

#include "app/checkscript.h"
#include "app/commandprogresssink.h"
#include "app/diagnosticsasked.h"
#include "app/journalstream.h"
#include "app/standardoutput.h"
#include "app/stopsignals.h"
#include "platform/fileexception.h"
#include "platform/framework/fileerrorreport.h"
#include "platform/trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <unistd.h>

namespace {

// Progress on a terminal: one line, rewritten in place a few times a second.
// A stop asked by a signal ends a save at its next INSERT line.
class CCommandLineSink : public CCommandProgressSink
{
public:
    explicit CCommandLineSink(EArchiveCommand command)
        : CCommandProgressSink(command),
          m_bTerminal(isatty(STDERR_FILENO) != 0),
          m_bJournal(IsJournalStream(STDERR_FILENO))
    {
    }
    ~CCommandLineSink() override { Clear(); }

    void Clear()
    {
        if (m_bShown)
            std::fputs("\r\033[K", stderr);
        m_bShown = false;
    }

    void Stop() { m_bStop.store(true, std::memory_order_relaxed); }
    bool IsCancelled() override { return m_bStop.load(std::memory_order_relaxed); }

    // A diagnostic, on a terminal on a line of its own rather than run on
    // into the progress line; in the journal each of its lines at debug
    // priority.
    void Trace(std::string_view text) const
    {
        if (text.empty())
            return;
        std::string lines = m_bTerminal ? "\r\033[K" : "";
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
            if (m_bJournal)
                lines += "<7>";
            lines.append(text.substr(start, end - start));
            start = end;
        }
        std::fputs(lines.c_str(), stderr);
        std::fflush(stderr);
    }

    // A line of its own between the progress lines; in the journal a notice.
    void Tell(const char* pszText) const
    {
        std::fprintf(stderr, "%s%s%s\n", m_bTerminal ? "\r\033[K" : "", m_bJournal ? "<5>" : "", pszText);
        std::fflush(stderr);
    }

protected:
    void Report(const CommandProgress& progress) override
    {
        if (!m_bTerminal)
            return;
        auto now = std::chrono::steady_clock::now();
        if (m_bShown && now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        m_bShown = true;
        std::fprintf(stderr, "\r%s\033[K", ProgressText(progress).c_str());
        std::fflush(stderr);
    }

private:
    const bool m_bTerminal;
    const bool m_bJournal;
    std::atomic<bool> m_bStop{false};
    std::chrono::steady_clock::time_point m_last;
    bool m_bShown = false;
};

// Diagnostics go to the sink given while it lives.
class CTraceSinkScope
{
public:
    explicit CTraceSinkScope(TraceSink sink) : m_previous(SetTraceSink(std::move(sink))) {}
    ~CTraceSinkScope() { SetTraceSink(std::move(m_previous)); }
    CTraceSinkScope(const CTraceSinkScope&) = delete;
    CTraceSinkScope& operator=(const CTraceSinkScope&) = delete;

private:
    TraceSink m_previous;
};

// The box's line break is CR LF; a terminal's and the journal's is LF.
std::string WithLineFeeds(std::string strText)
{
    for (std::size_t pos; (pos = strText.find("\r\n")) != std::string::npos;)
        strText.erase(pos, 1);
    return strText;
}

// The text's lines, each ended by LF, those from the nPlain-th on with the
// prefix.
std::string PrefixedLines(const std::string& strText, std::size_t nPlain, const char* pszPrefix)
{
    std::string lines;
    std::size_t start = 0;
    for (std::size_t nLine = 0; start <= strText.size(); ++nLine) {
        std::size_t end = std::min(strText.find('\n', start), strText.size());
        if (nLine >= nPlain)
            lines += pszPrefix;
        lines.append(strText, start, end - start);
        lines += '\n';
        start = end + 1;
    }
    return lines;
}

std::size_t LineCount(const std::string& strText)
{
    return static_cast<std::size_t>(std::count(strText.begin(), strText.end(), '\n')) + 1;
}

// A failure, on standard error; in the journal at error priority, each of its
// lines, so that it shows among the errors of the night.
void PrintFailure(const std::string& strText)
{
    std::fputs(PrefixedLines(strText, 0, IsJournalStream(STDERR_FILENO) ? "<3>" : "").c_str(), stderr);
}

// The success text, on standard output; in the journal its warnings (an
// earlier script not kept) at warning priority, where the operator looks for
// what went wrong in the night. False when it could not be written.
bool PrintSuccess(const CommandOutcome& outcome)
{
    const std::string text = WithLineFeeds(outcome.strText);
    const std::size_t nLines = LineCount(text);
    const std::size_t nPlain = nLines - std::min(outcome.nWarningLines, nLines);
    return WriteStandardOutput(PrefixedLines(text, nPlain, IsJournalStream(STDOUT_FILENO) ? "<4>" : ""));
}

}  // namespace

int RunCommandLine(const CommandLine& commandLine)
{
    EArchiveCommand command =
        commandLine.action == CommandLine::Save ? EArchiveCommand::Save : EArchiveCommand::Restore;
    CCommandLineSink sink(command);
    std::optional<CTraceSinkScope> trace;
    if (DiagnosticsAsked())
        trace.emplace([&sink](std::string_view text) { sink.Trace(text); });
    // Ctrl-C, or systemd stopping the service: as when the window is closed,
    // a save stops and leaves the previous script, a restore runs to its end.
    std::atomic<bool> bTold{false};
    CStopSignals signals([&] {
        if (bTold.exchange(true))
            return;
        sink.Stop();
        sink.Tell(command == EArchiveCommand::Save ? kSaveStoppingText : kRestoreFinishesText);
    });
    try {
        CommandOutcome outcome = RunArchiveCommand(command, commandLine.strDatabase, commandLine.strFileName, &sink);
        sink.Clear();
        if (!outcome.bOk) {
            PrintFailure(WithLineFeeds(outcome.strText + "\n" + outcome.strReason));
            return kExitFailure;
        }
        return PrintSuccess(outcome) ? kExitSuccess : kExitFailure;
    } catch (const CFileException& error) {
        sink.Clear();
        std::string text = std::string(FailureHead(command)) + "\n" + FileErrorPath(error) + ": " +
                           std::strerror(error.GetErrno());
        if (command == EArchiveCommand::Save)
            text += std::string("\n") + kPreviousScriptKeptText;
        PrintFailure(text);
        return kExitFailure;
    }
}

int RunCheck(const CommandLine& commandLine)
{
    try {
        ScriptCheck check = CheckScript(commandLine.strFileName);
        if (!check.bWhole) {
            if (!check.strTables.empty() && !WriteStandardOutput(check.strTables))
                return kExitFailure;
            PrintFailure(check.strVerdict);
            return kExitFailure;
        }
        return WriteStandardOutput(check.strTables + check.strVerdict + "\n") ? kExitSuccess : kExitFailure;
    } catch (const CFileException& error) {
        PrintFailure(FileErrorPath(error) + ": " + std::strerror(error.GetErrno()));
        return kExitFailure;
    }
}
