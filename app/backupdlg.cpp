#include "app/backupdlg.h"

#include "archive/backup.h"
#include "archive/lasterror.h"
#include "archive/restore.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/paintdc.h"
#include "platform/framework/waitcursor.h"
#include "platform/framework/winapp.h"

namespace {

constexpr const char* kDatabase = "morkhal";
constexpr const char* kScriptFile = "morkhal_recs.sqb";

}  // namespace

CBackupDlg::CBackupDlg(CWnd* pParent)
    : CDialog(*FindDialogTemplate(IDD), pParent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME))
{
}

void CBackupDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

const MessageMap& CBackupDlg::GetMessageMap() const
{
    static const MessageMap map{
        &CDialog::GetMessageMap(),
        {
            OnMessage<CBackupDlg>(WM_PAINT, &CBackupDlg::OnPaint),
            OnMessage<CBackupDlg>(WM_QUERYDRAGICON, &CBackupDlg::OnQueryDragIcon),
            OnCommand<CBackupDlg>(BN_CLICKED, IDC_SAVE_ARCHIVE, &CBackupDlg::OnBnClickedSave),
            OnCommand<CBackupDlg>(BN_CLICKED, IDC_RESTORE_ARCHIVE, &CBackupDlg::OnBnClickedRestore),
            OnCommand<CBackupDlg>(BN_CLICKED, IDC_EXIT, &CBackupDlg::OnBnClickedExit),
        },
    };
    return map;
}

BOOL CBackupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CBackupDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc());

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CBackupDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CBackupDlg::OnBnClickedSave()
{
    RunCommand(&BackupArchiveIndex, "Сохранение прошло успешно", "Ошибка сохранения данных:\r\n'");
}

void CBackupDlg::OnBnClickedRestore()
{
    RunCommand(&RestoreArchiveIndex, "Восстановление прошло успешно", "Ошибка восстановления данных:\r\n'");
}

void CBackupDlg::OnBnClickedExit()
{
    EndDialog(0);
}

void CBackupDlg::RunCommand(bool (*pfnProcedure)(const std::string&, const std::string&), const char* pszSuccess,
                            const char* pszErrorHeading)
{
    bool ok;
    {
        // The command runs on this thread; the window does not respond meanwhile.
        CWaitCursor wait;
        ok = pfnProcedure(kDatabase, kScriptFile);
    }
    if (ok)
        AfxMessageBox(pszSuccess, MB_ICONINFORMATION | MB_OK);
    else
        AfxMessageBox(pszErrorHeading + TakeLastError() + "'", MB_ICONERROR | MB_OK);
}
