#pragma once

#include "app/archivecommand.h"
#include "platform/framework/dialog.h"
#include "platform/framework/progressctrl.h"
#include "platform/framework/waitcursor.h"
#include "res/resource.h"

#include <memory>
#include <optional>
#include <string>

class CCommandWorker;

// The main window: save, restore and exit. A command runs on a thread of
// its own while the window shows how far it has come.
class CBackupDlg : public CDialog
{
public:
    enum { IDD = IDD_MAIN_DIALOG };

    // The database is morkhal but for the tests, which bring their own.
    explicit CBackupDlg(CWnd* pParent = nullptr, std::string strDatabase = kDefaultDatabase);
    ~CBackupDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    const MessageMap& GetMessageMap() const override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
    void OnBnClickedSave();
    void OnBnClickedRestore();
    void OnBnClickedExit();

    HICON m_hIcon;

private:
    void StartCommand(EArchiveCommand command);
    void ShowProgress();
    void EndCommand();
    // Closing while a command runs: a save is cancelled, a restore finishes;
    // the dialog closes once the command has ended.
    void CloseWhenDone();
    void EnableButtons(BOOL bEnable);

    std::string m_strDatabase;
    CProgressCtrl m_progress;
    std::unique_ptr<CCommandWorker> m_pWorker;
    std::optional<CWaitCursor> m_wait;
    UINT m_nCommandButton = IDC_SAVE_ARCHIVE;
    bool m_bCloseWhenDone = false;
};
