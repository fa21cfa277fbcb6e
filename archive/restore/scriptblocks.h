#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CTextInputFile;

// Whole lines of a script: the bytes [nBegin, nEnd); nFirstLine numbers the
// first of them, from 1.
struct ScriptRange
{
    std::int64_t nBegin = 0;
    std::int64_t nEnd = 0;
    long nFirstLine = 1;
};

// Where a line starts: its byte offset and its number.
struct ScriptLineStart
{
    std::int64_t nOffset = 0;
    long nLine = 0;
};

// A table block, and where its rows may be cut apart: its INSERT lines, when
// they follow one another with no other line between, from rowCuts.front()
// up to rowsEnd. rowCuts holds the starts of INSERT lines at least
// kRowCutSpacing bytes apart, the first INSERT line first; it is empty when
// the block has no INSERT line, or another line comes between two of them.
struct ScriptBlock : ScriptRange
{
    static constexpr std::int64_t kRowCutSpacing = 1 << 20;

    std::vector<ScriptLineStart> rowCuts;
    ScriptLineStart rowsEnd;
};

// A script cut into parts that can be read apart (CTextRangeInput). The
// parts follow one another without gap: header, blocks, end line, trailer.
struct ScriptBlocks
{
    // From a first line "DO 'tolmarin script', N;"; 0 for a script that
    // does not start with one, as older scripts do not.
    long nVersion = 0;
    // The lines before the first table block; none in an older script.
    ScriptRange header;
    // One per table block: from its line "DROP TABLE IF EXISTS ..." up to
    // the next such line, the end line or the end of the file.
    std::vector<ScriptBlock> blocks;
    // The first line "DO 'tolmarin script end', N;" of a script with the
    // first line above, and its N. Only a whole line counts: one cut short
    // leaves the script without an end.
    std::optional<ScriptRange> endLine;
    long long nEndCount = 0;
    // What follows the end line, unexamined; empty in a sound script.
    ScriptRange trailer;
    std::int64_t nSize = 0;
    // Every line up to the end line is as a save writes it (CSaveShape).
    bool bSaveShaped = false;
};

// Reads the whole file, from its start, without moving the descriptor's
// offset. A failed read raises CFileException naming strFileName.
ScriptBlocks ScanScriptBlocks(int fd, const std::string& strFileName);
ScriptBlocks ScanScriptBlocks(const CTextInputFile& file);
