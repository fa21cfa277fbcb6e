/*
 * Runs a modal dialog on a window that lives only as long as DoModal. Commands arrive in
 * HandleCommand, and OnOK or OnCancel ends the dialog through EndDialog, whose result DoModal
 * returns.
 */
#include "platform/framework/dialog.h"

#include "platform/framework/dialogwindow.h"
#include "platform/framework/fileerrorreport.h"
#include "platform/framework/winapp.h"

#include <utility>

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    CDialogWindow window(*this, m_template, m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr);
    m_pWindow = &window;
    m_pWidget = &window;
    m_nModalResult = -1;
    m_bEnded = false;
    // Declared after the window, so it clears both pointers before the window is destroyed, also
    // when an exception leaves.
    struct Detach
    {
        CDialog& dialog;
        ~Detach()
        {
            dialog.m_pWindow = nullptr;
            dialog.m_pWidget = nullptr;
        }
    } detach{*this};

    if (OnInitDialog())
        window.FocusFirstTabStop();
    // OnInitDialog may already have called EndDialog; exec would then show a dialog that has
    // finished.
    if (!m_bEnded)
        window.exec();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_pWindow)
        m_pWindow->done(nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange{bSaveAndValidate, this};
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::HandleCommand(UINT nID, UINT nCode)
{
    CallReportingFileErrors([&] {
        // The dialog's own map comes first, so it can override OK and Cancel; the application gets
        // other commands left unhandled.
        if (OnCmdMsg(nID, nCode))
            return;
        if (nID == IDOK)
            OnOK();
        else if (nID == IDCANCEL)
            OnCancel();
        else if (CWinApp* app = AfxGetApp())
            app->OnCmdMsg(nID, nCode);
    });
}
