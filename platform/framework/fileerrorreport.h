#pragma once

#include <functional>
#include <string>

class CFileException;

// The framework's report of a file error that no handler caught.
void ReportFileError(const CFileException& error);

// The file of the error by its absolute path: a program started from the
// menu has a current directory the user never chose.
std::string FileErrorPath(const CFileException& error);

// Runs a message handler; a file error escaping it is reported in the
// framework's box, and the window that received the message stays open.
void CallReportingFileErrors(const std::function<void()>& handler);
