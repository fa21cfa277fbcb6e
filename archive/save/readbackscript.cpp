/*
 * Reads a written script back through its descriptor and compares it with the list of blocks the
 * save recorded. ReadBackScript cuts the plain bytes into lines and hands each to CReadBack, a
 * small state machine that opens a block at its DROP line, digests the lines after it and closes
 * it at its digest line. Blocks must come in the order saved, and the end line must follow the
 * last one. The first difference stops the reading and leaves its text in g_strLastError.
 */
#include "archive/save/readbackscript.h"

#include "archive/common/failuretext.h"
#include "archive/common/lasterror.h"
#include "archive/script/blockdigest.h"
#include "archive/script/scriptlines.h"
#include "archive/script/scriptstatement.h"
#include "platform/plainbytes.h"
#include "platform/plainreader.h"

#include <memory>
#include <optional>
#include <string_view>

std::function<void(int fd)> g_beforeReadBack;

namespace {

constexpr std::size_t kReadSize = 4 << 20;

// The script's lines in turn against the blocks the save wrote.
class CReadBack
{
public:
    CReadBack(const std::string& strFileName, const std::vector<SavedBlock>& saved)
        : m_strFileName(strFileName), m_saved(saved)
    {
    }

    // One line with its line end; false once it differs.
    bool Line(std::string_view line)
    {
        // The number goes up only after the check, so the first-line test and the error text both
        // see the number of the line being checked.
        bool bOk = Check(line);
        ++m_nLine;
        return bOk;
    }

    // False when the script ends before its end line, or in a line cut short.
    bool End(std::string_view rest)
    {
        // Bytes left over are a last line without its line feed, which fails even after a good end
        // line.
        return (rest.empty() && m_bEnded) || Differs("скрипт обрывается до строки конца");
    }

private:
    bool Check(std::string_view line)
    {
        if (m_bEnded)
            return Differs("после строки конца скрипта есть ещё строки");
        if (!line.ends_with(ScriptLines::kLineEnd))
            return Differs("строка не кончается CR LF");
        std::string_view text = line.substr(0, line.size() - ScriptLines::kLineEnd.size());
        // An empty line counts towards the digest inside a block and is passed over between
        // blocks.
        if (text.empty()) {
            if (m_digest)
                m_digest->Add(line);
            return true;
        }
        CheckScriptStatement(text, m_nLine, m_statement, m_strUnsent, EScriptCheck::Head);
        if ((m_nLine == 1) != (m_statement.kind == EScriptStatement::Marker))
            return Differs("первая строка не та");
        switch (m_statement.kind) {
        case EScriptStatement::DropTable:
            if (m_digest)
                return Differs("блок без строки своей контрольной суммы");
            if (m_nBlock >= m_saved.size() || m_statement.table != m_saved[m_nBlock].strTable)
                return Differs("не тот блок");
            m_nBlockLine = m_nLine;
            m_nRows.reset();
            // Started before the Add below, so the DROP line is part of its block's digest; the
            // digest line returns earlier and is not.
            m_digest.emplace();
            break;
        case EScriptStatement::RowCount:
            m_nRows = m_statement.nCount;
            break;
        case EScriptStatement::Digest:
            return BlockEnd();
        case EScriptStatement::End:
            if (m_digest || m_statement.nCount != static_cast<std::int64_t>(m_saved.size()) ||
                m_nBlock != m_saved.size())
                return Differs("строка конца скрипта не та");
            m_bEnded = true;
            return true;
        case EScriptStatement::Refused:
            return Differs(std::string(m_statement.reason));
        default:
            break;
        }
        if (m_digest)
            m_digest->Add(line);
        return true;
    }

    bool BlockEnd()
    {
        const SavedBlock& block = m_saved[m_nBlock];
        // Three values must agree: the digest of the bytes read, the one the line states and the
        // one the save recorded. A block altered together with its digest line still fails on the
        // third.
        if (!m_digest || m_digest->Value() != m_statement.nDigest || m_statement.nDigest != block.nDigest)
            return Differs("контрольная сумма не сходится");
        if (m_nRows != block.nRows)
            return Differs("число строк не то");
        // Reset only after both checks, because Differs names the table only while a digest is
        // open.
        m_digest.reset();
        ++m_nBlock;
        return true;
    }

    bool Differs(const std::string& strWhat)
    {
        g_strLastError = ReadBackDiffersText(m_strFileName, m_nBlock < m_saved.size() && m_digest
                                                                ? m_saved[m_nBlock].strTable
                                                                : std::string(),
                                             m_digest ? m_nBlockLine : m_nLine, m_nLine, strWhat);
        return false;
    }

    const std::string& m_strFileName;
    const std::vector<SavedBlock>& m_saved;
    ScriptStatement m_statement;
    std::string m_strUnsent;
    long m_nLine = 1;
    long m_nBlockLine = 0;
    // The block being read or, between blocks, the next one expected.
    std::size_t m_nBlock = 0;
    // Holds a value only from a block's DROP line to its digest line.
    std::optional<CBlockDigest> m_digest;
    std::optional<std::int64_t> m_nRows;
    bool m_bEnded = false;
};

}  // namespace

bool ReadBackScript(int fd, const std::string& strFileName, const std::vector<SavedBlock>& saved)
{
    if (g_beforeReadBack)
        g_beforeReadBack(fd);
    CReadBack readBack(strFileName, saved);
    // A compressed script is read back as its plain bytes; frames a save
    // never writes give none, and the read-back fails.
    CPlainBytes plain(fd, strFileName);
    std::string strUnreadable;
    plain.FindFrames(strUnreadable);
    CPlainReader reader(plain, true);
    auto buffer = std::make_unique<char[]>(kReadSize);
    std::string carry;
    for (std::int64_t nOffset = 0;;) {
        std::size_t n = reader.ReadAt(buffer.get(), kReadSize, nOffset);
        if (n == 0)
            break;
        nOffset += static_cast<std::int64_t>(n);
        std::string_view bytes(buffer.get(), n);
        // With "ab\ncd" and then "ef\n" read, the first pass checks "ab\n" and carries "cd"; the
        // second checks "cdef\n".
        for (std::size_t nEnd; (nEnd = bytes.find('\n')) != std::string_view::npos;) {
            std::string_view line = bytes.substr(0, nEnd + 1);
            bytes.remove_prefix(nEnd + 1);
            if (!carry.empty()) {
                carry += line;
                line = carry;
            }
            if (!readBack.Line(line))
                return false;
            // The line may be a view into carry, so this must wait until the line is checked.
            carry.clear();
        }
        carry += bytes;
    }
    return readBack.End(carry);
}
