#include "archive/restore/scriptlinerunner.h"

#include "archive/restore/linebudget.h"
#include "archive/restore/restoreplan.h"
#include "archive/restore/restoreprogress.h"
#include "archive/script/scriptformat.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/tableswap.h"
#include "archive/script/scriptstatement.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/textrangeinput.h"
#include "platform/trace.h"

#include <cstring>
#include <memory>
#include <optional>

namespace {

std::string Rows(std::string_view count)
{
    unsigned last = count.empty() ? 0 : static_cast<unsigned>(count.back() - '0');
    unsigned tens = count.size() > 1 ? static_cast<unsigned>(count[count.size() - 2] - '0') : 0;
    const char* word = "строк";
    if (tens != 1 && last == 1)
        word = "строка";
    else if (tens != 1 && last >= 2 && last <= 4)
        word = "строки";
    return std::string(count) + " " + word;
}

// A row-count line that returns a row: the table holds another number of
// rows than were saved.
void CheckRowCount(ScriptOutcome& outcome, const ScriptStatement& statement, CMySQLResult* pResult, long nLine)
{
    if (!pResult || !pResult->Fetch())
        return;
    auto row = pResult->GetRow();
    const char* value = row ? row->GetValue(0) : nullptr;
    std::string_view found = value ? std::string_view(value, static_cast<std::size_t>(row->GetLength(0))) : "?";
    outcome.Incomplete(NamedStatement("в таблице ", statement.table, " ") + Rows(found) + " из " +
                       std::to_string(statement.nCount) + " (строка " + std::to_string(nLine) + ")");
}

// So many refused lines of a part tell their reason each; of the rest, only
// their number is told, so that a file of refused lines does not flood the
// diagnostics.
constexpr long kRefusalsTold = 10;

// A line that is not sent, with the one diagnostic of its failure while
// nRefused stays within kRefusalsTold.
void Refuse(ScriptOutcome& outcome, long& nRefused, long nLine, std::string strReason)
{
    if (++nRefused <= kRefusalsTold)
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", strReason.c_str());
    outcome.Failed(nLine, std::move(strReason));
}

// Runs one checked line, or refuses it; false when the connection is lost
// for good.
bool RunStatement(CScriptSession& session, CScriptLineCheck& check, ScriptOutcome& outcome, long& nRefused,
                  ScriptStatement& statement, const std::string& strSent, long nLine)
{
    if (!check.MaySend(statement, strSent.size())) {
        Refuse(outcome, nRefused, nLine, std::string(statement.reason));
        return true;
    }
    std::unique_ptr<CMySQLResult> result;
    std::string error;
    CScriptSession::ERun run = session.Run(statement, strSent, result, error);
    if (run != CScriptSession::ERun::Done)
        outcome.Failed(nLine, error);
    else if (statement.kind == EScriptStatement::RowCount)
        CheckRowCount(outcome, statement, result.get(), nLine);
    return run != CScriptSession::ERun::Lost;
}

}  // namespace

CScriptLineRunner::CScriptLineRunner(CScriptSession& session, ScriptOutcome& outcome)
    : m_session(session), m_outcome(outcome),
      m_check([&session](const std::string& strName) { return session.OtherKindOf(strName); },
              session.GetMaxPacket())
{
}

void CScriptLineRunner::BuildAs(const PlannedBlock& block)
{
    m_check.BuildAs(block.strTable);
    m_strBuildName.clear();
    AppendName(m_strBuildName, BuildName(block.strTable));
    m_pKeys = block.keys.strCreate.empty() ? nullptr : &block.keys;
}

bool CScriptLineRunner::Run(const std::string& strLine, long nLine)
{
    if (strLine.empty())
        return true;
    ++m_outcome.nStatements;
    // Rows that may go bound need no text, unless they do not go so after
    // all. A long line goes as text, its memory shared out as such
    // (CLineBudget): its few rows cost the server little to read.
    const bool bUnsent = m_session.MayTakeArrays() && strLine.size() < static_cast<std::size_t>(CLineBudget::kLongLine);
    m_check.Check(strLine, nLine, m_statement, m_strSent, bUnsent ? EScriptCheck::Unsent : EScriptCheck::Whole);
    const bool bArray = bUnsent && m_statement.kind == EScriptStatement::Insert && !m_statement.bNamesColumns;
    m_outcome.Saw(m_statement, nLine);
    if (!m_strBusyTable.empty() && m_statement.table == m_strBusyTable) {
        Refuse(m_outcome, m_nRefused, nLine,
               NamedStatement("таблица ", m_strBusyTable, " занята другим клиентом, команда не выполнялась"));
        return true;
    }
    if (m_bFresh && m_statement.kind == EScriptStatement::DropTable) {
        m_bFresh = false;
        // Refused all the same on a view or a sequence.
        if (!m_session.OtherKindOf(m_statement.table))
            return true;
    }
    if (m_bBulk && !RunInBulk(nLine))
        return true;
    if (m_bUnlocked &&
        (m_statement.kind == EScriptStatement::LockTable || m_statement.kind == EScriptStatement::Unlock))
        return true;
    // The plan checked them; the server has nothing to do with them. Sent,
    // the end line would fail a restore that put every table in place when
    // the first connection, waiting for the others, was lost meanwhile.
    if (m_statement.kind == EScriptStatement::Digest || m_statement.kind == EScriptStatement::Marker ||
        m_statement.kind == EScriptStatement::End)
        return true;
    const long nFailed = m_outcome.nFailed;
    if (!bArray || m_statement.kind != EScriptStatement::Insert || !RunAsArray(strLine, nLine)) {
        if (!BuildWithoutKeys(strLine, nLine) && bUnsent)
            BuildText(strLine, nLine);
        if (!m_check.BuiltTable().empty() && !m_statement.table.empty() &&
            m_statement.kind != EScriptStatement::Refused)
            m_strSent.replace(m_statement.nTableAt, m_statement.nTableSize, m_strBuildName);
        m_bConnected = RunStatement(m_session, m_check, m_outcome, m_nRefused, m_statement, m_strSent, nLine);
    }
    if (m_statement.kind == EScriptStatement::CreateTable && m_outcome.nFailed > nFailed)
        m_bNotCreated = true;
    if (m_session.TimedOutOnLock() && !m_statement.table.empty())
        m_strBusyTable = m_statement.table;
    return m_bConnected;
}

void CScriptLineRunner::BuildText(const std::string& strLine, long nLine)
{
    CheckScriptStatement(strLine, nLine, m_textChecked, m_strSent);
}

bool CScriptLineRunner::BuildWithoutKeys(const std::string& strLine, long nLine)
{
    if (!m_pKeys || m_statement.kind != EScriptStatement::CreateTable)
        return false;
    // Read again: a line other than the one planned is created as it says.
    DefinitionKeys read;
    if (!SplitDefinitionKeys(strLine, read) || read.strCreate != m_pKeys->strCreate)
        return false;
    // The same statement up to its definition's list, its table named at
    // the same place.
    CheckScriptStatement(m_pKeys->strCreate, nLine, m_textChecked, m_strSent);
    return true;
}

bool CScriptLineRunner::RunAsArray(const std::string& strLine, long nLine)
{
    // A view's rows are refused as text.
    if (m_session.OtherKindOf(m_statement.table))
        return false;
    const std::string_view line(strLine);
    const std::string_view table =
        m_check.BuiltTable().empty() ? line.substr(m_statement.nTableAt, m_statement.nTableSize) : m_strBuildName;
    std::string error;
    switch (m_session.RunAsArray(table, line.substr(m_statement.nRowsAt), error)) {
    case CScriptSession::EArray::Done:
        return true;
    case CScriptSession::EArray::NotTaken:
        return false;
    case CScriptSession::EArray::Failed:
        // The text tells the failure, unless the bulk load's transaction
        // ended with it, or another client held the table for a whole lock
        // wait, which the text would only wait out again.
        if (!m_bInBulk && !m_session.TimedOutOnLock())
            return false;
        m_outcome.Failed(nLine, error);
        return true;
    }
    return false;
}

bool CScriptLineRunner::RunInBulk(long nLine)
{
    std::string error;
    if (m_statement.kind == EScriptStatement::LockTable) {
        // A key declared without USING HASH may still be kept as one; the
        // block then runs again with a commit per statement.
        if (!m_session.EngineChecksKeys(m_strBuildName)) {
            m_bBulkFailed = true;
            return false;
        }
        // Before the lock, which would commit what a transaction holds.
        if (m_session.BeginBulk(error))
            m_bInBulk = true;
        else
            m_outcome.Failed(nLine, error);
        return m_bInBulk;
    }
    if (m_bInBulk && (m_statement.kind == EScriptStatement::RowCount || m_statement.kind == EScriptStatement::Unlock)) {
        m_bInBulk = false;
        if (!m_session.EndBulk(true, error)) {
            m_outcome.Failed(nLine, error);
            return false;
        }
    }
    return true;
}

long CScriptLineRunner::RunRange(CTextRangeInput& input, long nFirstLine, CRestoreProgress& progress,
                                 const std::atomic<bool>* pStop)
{
    long nLine = nFirstLine - 1;
    std::int64_t nPosition = input.GetPosition();
    // No line the server cannot take is held whole in memory.
    input.SetLineLimit(m_session.GetMaxPacket());
    std::optional<CLongLineShare> share;
    if (m_pBudget)
        share.emplace(*m_pBudget, *m_pBlock);
    auto readLine = [&] {
        if (share)
            share->At(nPosition);
        return input.ReadLine(m_strLine);
    };
    while (m_bConnected && !m_bBulkFailed && !(m_bStopped = pStop && *pStop) && readLine()) {
        // The last line of a file may end in a CR of its line end.
        if (m_strLine.ends_with('\r'))
            m_strLine.pop_back();
        long nStatements = m_outcome.nStatements;
        long nFailed = m_outcome.nFailed;
        ++nLine;
        if (input.WasCut()) {
            ++m_outcome.nStatements;
            Refuse(m_outcome, m_nRefused, nLine,
                   CScriptLineCheck::TooLarge(input.GetLineLength(), m_session.GetMaxPacket()));
        } else {
            Run(m_strLine, nLine);
        }
        // Beside other sessions, a long line's room goes back once it ran,
        // rather than stay with this one for the rest of its lines.
        if (m_pBudget && m_strLine.capacity() > static_cast<std::size_t>(CLineBudget::kLongLine)) {
            std::string().swap(m_strLine);
            std::string().swap(m_strSent);
        }
        if (m_bBulk && m_outcome.nFailed > nFailed)
            m_bBulkFailed = true;
        std::int64_t nRead = input.GetPosition();
        progress.Add(nRead - nPosition, m_outcome.nStatements - nStatements, m_outcome.nFailed - nFailed);
        nPosition = nRead;
    }
    if (m_bInBulk) {
        // Cut short: whatever loaded is rolled back, and the block runs again.
        std::string error;
        m_session.EndBulk(false, error);
        m_bInBulk = false;
        m_bBulkFailed = true;
    }
    if (m_nRefused > kRefusalsTold)
        TRACE_DIAGNOSTIC("MySQL Error: ещё не допущено строк: %ld\n", m_nRefused - kRefusalsTold);
    return nLine;
}
