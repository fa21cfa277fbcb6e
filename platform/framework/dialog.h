#pragma once

#include "platform/framework/dialogtemplate.h"
#include "platform/framework/wnd.h"

class CDialog;
class CDialogWindow;

// Passed to DoDataExchange: the direction of the exchange.
struct CDataExchange
{
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// A modal dialog built from a dialog template.
class CDialog : public CWnd
{
public:
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);

    // Shows the dialog and runs its modal loop; the result of EndDialog.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

private:
    friend class CDialogWindow;

    // Routes a command: the message map, then the OK, Cancel and help
    // commands of the framework. A file error that escapes the handler is
    // reported in the framework's own box; the dialog stays open.
    void HandleCommand(UINT nID, UINT nCode);
    void HandlePaint(QPaintEvent* pEvent) { DispatchPaint(pEvent); }

    const DialogTemplate& m_template;
    CWnd* m_pParentWnd;
    CDialogWindow* m_pWindow = nullptr;
    int m_nModalResult = -1;
    bool m_bEnded = false;
};
