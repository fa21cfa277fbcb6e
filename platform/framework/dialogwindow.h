#pragma once

#include "platform/framework/dialogtemplate.h"

#include <QDialog>

class CDialog;

// The widget of a CDialog: lays out the template's controls and turns the
// widget's events into the dialog's messages and commands.
class CDialogWindow : public QDialog
{
public:
    CDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* pParent);

    void FocusFirstTabStop();
    void PaintDefault(QPaintEvent* pEvent) { QDialog::paintEvent(pEvent); }
    void reject() override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    QWidget* AddButton(const DialogItemTemplate& item);
    QWidget* AddStatic(const DialogItemTemplate& item);
    QWidget* AddProgressBar();

    CDialog& m_dialog;
    QWidget* m_pFirstTabStop = nullptr;
};
