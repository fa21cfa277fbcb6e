#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ScriptStatement;

// What a restore found: the statements that failed, the first of them, and
// whether a script of the format that proves itself whole turned out not to be.
struct ScriptOutcome
{
    long nStatements = 0;
    long nFailed = 0;
    long nFirstFailedLine = 0;
    std::string strFirstError;
    bool bMarked = false;  // the script's first line says it proves itself whole
    std::int64_t nBlocks = 0;
    bool bEndSeen = false;
    bool bFormatLines = false;  // lines that only the format that proves itself whole writes
    // The first sign that a marked script is not whole, with its line.
    std::string strIncomplete;
    long nLostAfter = 0;  // the line after which no line could run
    // Tables whose blocks did not finish clean: kept as they were, or, new
    // to the database, holding the rows that loaded, or still missing.
    std::vector<std::string> kept;
    std::vector<std::string> partial;
    std::vector<std::string> missing;
    // Names of the script that the server takes for one table
    // (lower_case_table_names): the first block's and a later one's.
    std::vector<std::pair<std::string, std::string>> oneTable;

    void Failed(long nLine, std::string strError)
    {
        if (nFailed++ == 0) {
            nFirstFailedLine = nLine;
            strFirstError = std::move(strError);
        }
    }

    void Kept(const std::string& strTable) { kept.push_back(strTable); }
    void Partial(const std::string& strTable) { partial.push_back(strTable); }
    void Missing(const std::string& strTable) { missing.push_back(strTable); }
    void OneTable(const std::string& strFirst, const std::string& strLater)
    {
        oneTable.emplace_back(strFirst, strLater);
    }

    void Incomplete(std::string strWhat)
    {
        if (strIncomplete.empty())
            strIncomplete = std::move(strWhat);
    }

    // No statement failed, nothing shows the script is not whole, and every
    // line could run.
    bool IsClean() const { return nFailed == 0 && strIncomplete.empty() && nLostAfter == 0; }

    // Only scripts of the format that proves itself whole hold these lines,
    // so a script holding one is checked as such even without its first line.
    bool ProvesItself() const { return bMarked || bFormatLines; }

    // Adds the outcome of the part of the script that follows this one.
    void Append(const ScriptOutcome& later);

    // Keeps count of what proves a script whole.
    void Saw(const ScriptStatement& statement, long nLine);

    std::string Reason() const;
};
