/*
 * Lets a test work a modal dialog from the inside. RunModal queues the script with a zero timer,
 * so it runs in the event loop that DoModal starts, and the script then uses Click and WaitFor to
 * turn that loop further. Meanwhile a CBoxAnswerer polls for message boxes and closes them, and a
 * CTableLock can hold a command at a table.
 */
#include "tests/app/dialogdriver.h"

#include "platform/framework/dialog.h"
#include "res/resource.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

CBoxAnswerer::CBoxAnswerer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The box is read before the click, because the click ends it.
        m_seen.push_back({box->windowTitle(), box->text(), box->icon(), QApplication::overrideCursor() != nullptr});
        box->button(QMessageBox::Ok)->click();
    });
    m_timer.start(5);
}

std::intptr_t RunModal(CDialog& dialog, const std::function<void(QDialog&)>& script)
{
    bool bRan = false;
    QTimer::singleShot(0, [&] {
        // The script may destroy the window, and the QPointer then turns null instead of dangling.
        QPointer<QDialog> window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the dialog did not come up";
            return;
        }
        bRan = true;
        script(*window);
        if (window && window->isVisible()) {
            ADD_FAILURE() << "the script left the dialog open";
            window->done(-1);
        }
    });
    std::intptr_t result = dialog.DoModal();
    EXPECT_TRUE(bRan);
    return result;
}

QPushButton* Button(QDialog& window, unsigned int nID)
{
    return window.findChild<QPushButton*>(QString::number(nID));
}

QLabel* ProgressLine(QDialog& window)
{
    return window.findChild<QLabel*>(QString::number(IDC_PROGRESS_TEXT));
}

bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 60000);
}

std::vector<SeenBox> Click(QDialog& window, unsigned int nID)
{
    CBoxAnswerer answerer;
    // An enabled save button marks the end of a command, whichever button was clicked, and so does
    // a destroyed one. The clicked handler must therefore disable it before returning, or the wait
    // ends at once.
    QPointer<QPushButton> save = Button(window, IDC_SAVE_ARCHIVE);
    Button(window, nID)->click();
    EXPECT_TRUE(WaitFor([&] { return !save || save->isEnabled(); })) << "the command did not end";
    return answerer.Seen();
}

CTableLock::CTableLock(const std::string& strDatabase, const std::string& strTable)
    : m_session(AdminConnection(strDatabase))
{
    // The lock goes with the session.
    Exec(*m_session, "LOCK TABLES `" + strTable + "` WRITE");
}

CTableLock::~CTableLock() = default;

void CTableLock::Release()
{
    m_session.reset();
}
