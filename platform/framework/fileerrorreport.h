#pragma once

#include <functional>

class CFileException;

// The framework's report of a file error that no handler caught.
void ReportFileError(const CFileException& error);

// Runs a message handler; a file error escaping it is reported in the
// framework's box, and the window that received the message stays open.
void CallReportingFileErrors(const std::function<void()>& handler);
