#include "tests/app/dialogdriver.h"

#include "platform/framework/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

CBoxAnswerer::CBoxAnswerer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_seen.push_back({box->windowTitle(), box->text(), box->icon(), QApplication::overrideCursor() != nullptr});
        box->button(QMessageBox::Ok)->click();
    });
    m_timer.start(5);
}

std::intptr_t RunModal(CDialog& dialog, const std::function<void(QDialog&)>& script)
{
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (window)
            script(*window);
    });
    return dialog.DoModal();
}

QPushButton* Button(QDialog& window, unsigned int nID)
{
    return window.findChild<QPushButton*>(QString::number(nID));
}
