#pragma once

class CFileException;

// The framework's report of a file error that no handler caught.
void ReportFileError(const CFileException& error);
