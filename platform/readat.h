#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads up to nCount bytes at nOffset of fd without moving its offset;
// fewer only at the end of the file. A failure raises CFileException naming
// strFileName.
std::size_t ReadAt(int fd, char* pBuffer, std::size_t nCount, std::int64_t nOffset, const std::string& strFileName);
