#pragma once

#include "archive/save/savedblock.h"

#include <functional>
#include <string>
#include <vector>

// Reads the script just written back from the file fd (named strFileName)
// and checks it is what the save wrote: its first line, every block in turn
// with its table, its row count and the digest of its bytes, and its end line
// last, with nothing after it. False, with g_strLastError naming the first
// block that differs and its lines. A failed read raises CFileException.
bool ReadBackScript(int fd, const std::string& strFileName, const std::vector<SavedBlock>& saved);

// Called with the script's descriptor just before it is read back; the tests
// change a byte there as a failing disk would.
extern std::function<void(int fd)> g_beforeReadBack;
