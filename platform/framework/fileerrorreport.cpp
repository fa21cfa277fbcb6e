#include "platform/framework/fileerrorreport.h"

#include "platform/fileexception.h"
#include "platform/framework/messagebox.h"

#include <cstring>

void ReportFileError(const CFileException& error)
{
    AfxMessageBox("An error occurred while accessing " + error.GetFileName() + ".\r\n" +
                      std::strerror(error.GetErrno()) + ".",
                  MB_OK | MB_ICONSTOP);
}

void CallReportingFileErrors(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const CFileException& error) {
        ReportFileError(error);
    }
}
