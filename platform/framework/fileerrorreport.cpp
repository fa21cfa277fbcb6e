/*
 * Turns a file exception that escapes a handler into a message box naming the absolute path and
 * the system's error text.
 */
#include "platform/framework/fileerrorreport.h"

#include "platform/fileexception.h"
#include "platform/framework/messagebox.h"

#include <cstring>
#include <filesystem>

void ReportFileError(const CFileException& error)
{
    AfxMessageBox("An error occurred while accessing " + FileErrorPath(error) + ".\r\n" +
                      std::strerror(error.GetErrno()) + ".",
                  MB_OK | MB_ICONSTOP);
}

std::string FileErrorPath(const CFileException& error)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(error.GetFileName(), ec);
    // If the path can't be made absolute, the name stored in the error is shown instead.
    return ec ? error.GetFileName() : path.string();
}

void CallReportingFileErrors(const std::function<void()>& handler)
{
    // Other exception types pass through to the caller.
    try {
        handler();
    } catch (const CFileException& error) {
        ReportFileError(error);
    }
}
