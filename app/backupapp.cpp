#include "app/backupapp.h"

#include "app/backupdlg.h"
#include "app/commandline.h"
#include "platform/framework/commoncontrols.h"

#include <filesystem>

// Dynamically initialised, so after the constant-initialised last-error
// text, and destroyed before it.
CBackupApp theApp;

CBackupApp::CBackupApp()
{
    // Installed as share/doc/tolmarin beside bin/; the build tree has the
    // same layout above the folders of the executables.
    std::filesystem::path page = std::filesystem::path(GetModuleDirectory()) / ".." / "share" / "doc" / "tolmarin" /
                                 "tolmarin.html";
    SetHelpFilePath(page.lexically_normal().string());
    SetNoDisplayText(kNoDisplayText);
}

const MessageMap& CBackupApp::GetMessageMap() const
{
    static const MessageMap map{
        &CWinApp::GetMessageMap(),
        {OnCommand<CWinApp>(BN_CLICKED, ID_HELP, &CWinApp::OnHelp)},
    };
    return map;
}

BOOL CBackupApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CBackupDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has closed: no message loop of our own, the program ends.
    return FALSE;
}
