/*
 * Drives the main dialog: a button starts a save or restore on a worker, a timer polls it, and the
 * tick that finds it finished reports the outcome. A non-null m_pWorker is the mark of a running
 * command, and the start, tick and close handlers all branch on it. Closing during a run only sets
 * m_bCloseWhenDone; EndCommand then ends the dialog.
 */
#include "app/backupdlg.h"

#include "app/commandworker.h"
#include "platform/framework/fileerrorreport.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/paintdc.h"
#include "platform/framework/winapp.h"

#include <utility>

namespace {

constexpr UINT_PTR kProgressTimer = 1;
// Often enough to look alive; the command itself never waits for it.
constexpr UINT kProgressInterval = 100;

}  // namespace

// The template must exist, since its pointer is dereferenced unchecked, and the application object
// must be there to load the icon.
CBackupDlg::CBackupDlg(CWnd* pParent, std::string strDatabase)
    : CDialog(*FindDialogTemplate(IDD), pParent),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_strDatabase(std::move(strDatabase))
{
}

// Defined here because the header only forward declares CCommandWorker, and unique_ptr needs the
// complete type to delete it.
CBackupDlg::~CBackupDlg() = default;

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
            OnMessage<CBackupDlg>(WM_TIMER, &CBackupDlg::OnTimer),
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
    m_progress.SubclassDlgItem(IDC_PROGRESS, this);
    // The range matches ProgressPermille, which counts in thousandths.
    m_progress.SetRange32(0, 1000);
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
        // Centres the icon, rounding an odd gap up: a width of 37 and an icon of 32 give (37 - 32
        // + 1) / 2 = 3.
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
    StartCommand(EArchiveCommand::Save);
}

void CBackupDlg::OnBnClickedRestore()
{
    StartCommand(EArchiveCommand::Restore);
}

void CBackupDlg::OnBnClickedExit()
{
    EndDialog(0);
}

void CBackupDlg::OnOK()
{
    // Ending the dialog now would leave the command running behind a closed window, so the close
    // is put off until EndCommand.
    if (m_pWorker)
        CloseWhenDone();
    else
        CDialog::OnOK();
}

void CBackupDlg::OnCancel()
{
    if (m_pWorker)
        CloseWhenDone();
    else
        CDialog::OnCancel();
}

void CBackupDlg::StartCommand(EArchiveCommand command)
{
    if (m_pWorker)
        return;
    // Kept so that EndCommand can give the focus back to the button that was pressed.
    m_nCommandButton = command == EArchiveCommand::Save ? IDC_SAVE_ARCHIVE : IDC_RESTORE_ARCHIVE;
    EnableButtons(FALSE);
    m_wait.emplace();
    // The worker must exist before ShowProgress, which dereferences it.
    m_pWorker = std::make_unique<CCommandWorker>(command, m_strDatabase, kDefaultScriptFile);
    ShowProgress();
    SetTimer(kProgressTimer, kProgressInterval);
}

void CBackupDlg::OnTimer(UINT_PTR nIDEvent)
{
    // A tick handled after EndCommand has taken the worker away finds no command and is ignored.
    if (nIDEvent != kProgressTimer || !m_pWorker)
        return;
    if (m_pWorker->IsFinished())
        EndCommand();
    else
        ShowProgress();
}

void CBackupDlg::ShowProgress()
{
    CommandProgress progress = m_pWorker->GetProgress();
    m_progress.SetPos(ProgressPermille(progress));
    // Once a close is pending, the text set by CloseWhenDone stays; only the bar goes on moving.
    if (!m_bCloseWhenDone)
        SetDlgItemText(IDC_PROGRESS_TEXT, ProgressText(progress));
}

void CBackupDlg::EndCommand()
{
    KillTimer(kProgressTimer);
    // Emptying m_pWorker before the message box appears means that a tick or close handled
    // meanwhile sees no running command. The local pointer keeps the worker alive for Finish and
    // WasCancelled below.
    std::unique_ptr<CCommandWorker> worker = std::move(m_pWorker);
    m_wait.reset();
    m_progress.SetPos(0);
    // Reads the pending close and clears it in one step.
    bool bClose = std::exchange(m_bCloseWhenDone, false);
    if (!bClose) {
        SetDlgItemText(IDC_PROGRESS_TEXT, "");
        EnableButtons(TRUE);
        // Disabling took the focus away from the button; it comes back.
        GetDlgItem(m_nCommandButton)->SetFocus();
    }
    // A file error of the command is raised again here and reported by the
    // framework, as if the command had run on this thread.
    CallReportingFileErrors([&] {
        CommandOutcome outcome = worker->Finish();
        // The user asked for the cancel and was told; no box for it.
        if (bClose && worker->WasCancelled())
            return;
        AfxMessageBox(MessageBoxText(outcome), (outcome.bOk ? MB_ICONINFORMATION : MB_ICONERROR) | MB_OK);
    });
    // Comes after the report, so the outcome of a restore is still shown before the window goes.
    if (bClose)
        EndDialog(IDCANCEL);
}

void CBackupDlg::CloseWhenDone()
{
    m_bCloseWhenDone = true;
    if (m_pWorker->GetCommand() == EArchiveCommand::Save) {
        m_pWorker->Cancel();
        SetDlgItemText(IDC_PROGRESS_TEXT, std::string(kSaveStoppingText) + ", окно закроется");
    } else {
        SetDlgItemText(IDC_PROGRESS_TEXT, kRestoreFinishesText);
    }
}

void CBackupDlg::EnableButtons(BOOL bEnable)
{
    for (UINT nID : {IDC_SAVE_ARCHIVE, IDC_RESTORE_ARCHIVE, IDC_EXIT})
        GetDlgItem(nID)->EnableWindow(bEnable);
}
