#pragma once

#include "platform/framework/dialog.h"
#include "res/resource.h"

#include <string>

// The main window: save, restore and exit.
class CBackupDlg : public CDialog
{
public:
    enum { IDD = IDD_MAIN_DIALOG };

    explicit CBackupDlg(CWnd* pParent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    const MessageMap& GetMessageMap() const override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedSave();
    void OnBnClickedRestore();
    void OnBnClickedExit();

    HICON m_hIcon;

private:
    // Runs one of the two commands and reports its outcome.
    void RunCommand(bool (*pfnProcedure)(const std::string&, const std::string&), const char* pszSuccess,
                    const char* pszErrorHeading);
};
