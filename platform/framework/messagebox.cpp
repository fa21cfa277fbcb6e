/*
 * Maps the platform's message box call onto a modal Qt box, blocking until the user closes it.
 */
#include "platform/framework/messagebox.h"

#include "platform/framework/winapp.h"

#include <QApplication>
#include <QMessageBox>

int AfxMessageBox(const std::string& strText, UINT nType)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The mask keeps only the icon bits, so MB_OK | MB_ICONSTOP compares as 0x10.
    if ((nType & 0xF0) == MB_ICONERROR)
        icon = QMessageBox::Critical;
    else if ((nType & 0xF0) == MB_ICONINFORMATION)
        icon = QMessageBox::Information;

    QString title = AfxGetApp() ? QString::fromStdString(AfxGetApp()->GetAppName()) : QString();
    // CR LF is the platform's line break in texts; the box breaks at LF.
    QString text = QString::fromStdString(strText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An open modal dialog comes first as parent, so that the box belongs to it.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
    return IDOK;
}
