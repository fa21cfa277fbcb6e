#pragma once

// Whether name, in the directory nDirFd, still names the file open as fd
// (names can be taken away or reused while the file is open).
bool NamesFile(int nDirFd, const char* name, int fd);
