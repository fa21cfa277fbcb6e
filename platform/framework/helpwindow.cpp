#include "platform/framework/helpwindow.h"

#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace {

QPointer<QTextBrowser> s_window;

}  // namespace

void ShowHelpWindow(const std::string& strPath)
{
    if (!s_window) {
        // A window of the modal dialog, if one is open, is not blocked by it;
        // it goes with it.
        s_window = new QTextBrowser(QApplication::activeModalWidget());
        s_window->setWindowFlag(Qt::Window);
        s_window->setAttribute(Qt::WA_DeleteOnClose);
        s_window->setOpenExternalLinks(true);
        s_window->setWindowTitle(QString::fromUtf8("Справка Tolmarin"));
        s_window->resize(800, 600);
    }
    s_window->setSource(QUrl::fromLocalFile(QString::fromStdString(strPath)));
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
}
