#pragma once

#include "platform/plainbytes.h"
#include "platform/textrangeinput.h"
#include "platform/uniquefd.h"

#include <cstdint>
#include <optional>
#include <string>

// Reads a text file line by line without loading it whole, the file's plain
// bytes or those of its zstd frames, as its content says (CPlainBytes). A
// line is the bytes up to the next LF; the LF and a CR right before it are dropped, and
// the last line need not end with LF. Every other byte, 0x1A and zero bytes
// among them, is kept. The file carries the advisory lock that other
// Tolmarin processes respect while it is open.
class CTextInputFile
{
public:
    CTextInputFile() = default;
    CTextInputFile(const CTextInputFile&) = delete;
    CTextInputFile& operator=(const CTextInputFile&) = delete;

    // False when the file cannot be opened, is a directory, another
    // Tolmarin holds it, or it is compressed in frames too large to read in
    // pieces.
    bool Open(const std::string& strFileName);
    // Why Open failed.
    const std::string& GetFailureReason() const { return m_strFailureReason; }

    // False at the end of the file, and before a successful Open; a failed
    // read raises CFileException.
    bool ReadLine(std::string& strLine);

    // The size of the file's plain bytes when it was opened, and the bytes
    // read up to the end of the last line returned.
    std::int64_t GetSize() const { return m_nSize; }
    std::int64_t GetPosition() const { return m_input ? m_input->GetPosition() : 0; }

    // The open file, locked, and its name; its plain bytes, for readers of
    // parts of it (CTextRangeInput, CPlainReader). Both stay this object's.
    int GetFd() const { return m_fd.Get(); }
    const std::string& GetFileName() const { return m_strFileName; }
    const CPlainBytes& GetBytes() const { return *m_bytes; }

private:
    std::string m_strFileName;
    std::string m_strFailureReason;
    CUniqueFd m_fd;
    std::optional<CPlainBytes> m_bytes;
    std::optional<CTextRangeInput> m_input;
    std::int64_t m_nSize = 0;
};
