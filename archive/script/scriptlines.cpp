/*
 * Builds the fixed lines of a script from the shared head and tail constants, so that their
 * wording has one source. Names go through NamedStatement, which quotes them, and counts through
 * Counted. Most results are whole lines with their line end, but CreateStart and InsertHead return
 * only a beginning that the caller completes.
 */
#include "archive/script/scriptlines.h"

#include "archive/script/scriptformat.h"

namespace ScriptLines {

namespace {

std::string Line(std::string_view text)
{
    std::string line(text);
    line.append(kLineEnd);
    return line;
}

std::string Counted(std::string_view head, std::int64_t nCount)
{
    std::string line(head);
    line += std::to_string(nCount);
    line.append(kStatementLineEnd);
    return line;
}

}  // namespace

std::string Head()
{
    return Marker() + Line(kTimeZone);
}

std::string Marker(std::int64_t nFormat)
{
    return Counted(kMarkerHead, nFormat);
}

std::string End(std::size_t nBlocks)
{
    return Counted(kEndHead, static_cast<std::int64_t>(nBlocks));
}

std::string Drop(std::string_view table)
{
    return NamedStatement(kDropHead, table, kStatementLineEnd);
}

std::string TextNames()
{
    return Line(kTextNames);
}

std::string BinaryNames()
{
    return Line(kBinaryNames);
}

std::string CreateStart(std::string_view table)
{
    return NamedStatement(kCreateHead, table, " (");
}

std::string Lock(std::string_view table)
{
    std::string line = NamedStatement(kLockHead, table, kLockTail);
    line.append(kStatementLineEnd);
    return line;
}

std::string InsertHead(std::string_view table)
{
    return NamedStatement(kInsertHead, table, " ");
}

std::string RowCount(std::string_view table, std::int64_t nRows)
{
    std::string head = NamedStatement(kCountHead, table, kCountTail);
    return Counted(head, nRows);
}

std::string Unlock()
{
    return Line(kUnlock);
}

std::string Digest(std::uint64_t nDigest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line(kDigestHead);
    // Takes four bits at a time from the top, giving 16 digits with leading zeros kept: 0x2a ends
    // in 2a after fourteen zeros.
    for (int shift = 60; shift >= 0; shift -= 4)
        line.push_back(kDigits[(nDigest >> shift) & 15]);
    line.append(kDigestTail);
    line.append(kLineEnd);
    return line;
}

std::string_view BlockGap()
{
    // Static, so that the returned view still points at live text after the call.
    static const std::string gap = std::string(kLineEnd) + std::string(kLineEnd);
    return gap;
}

bool HoldsATable(std::string_view scriptStart)
{
    // Matches the head anywhere in the text, so the part passed in must reach past the first DROP
    // line's head to give true.
    return scriptStart.find(kDropHead) != std::string_view::npos;
}

}  // namespace ScriptLines
