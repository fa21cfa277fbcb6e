#pragma once

#include <string>
#include <string_view>

// Writes all of bytes at fd's offset, however many calls it takes. A failure
// raises CFileException naming strFileName.
void WriteAll(int fd, std::string_view bytes, const std::string& strFileName);
