#include "tests/app/dialogdriver.h"

#include "platform/framework/dialog.h"
#include "res/resource.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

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
    bool bRan = false;
    QTimer::singleShot(0, [&] {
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
    QPointer<QPushButton> save = Button(window, IDC_SAVE_ARCHIVE);
    Button(window, nID)->click();
    EXPECT_TRUE(WaitFor([&] { return !save || save->isEnabled(); })) << "the command did not end";
    return answerer.Seen();
}

CTableLock::CTableLock(const std::string& strDatabase, const std::string& strTable)
{
    const char* port = std::getenv("TOLMARIN_TEST_PORT");
    QString client = QStandardPaths::findExecutable("mariadb");
    if (!port || client.isEmpty()) {
        ADD_FAILURE() << "no test server port or no mariadb client";
        return;
    }
    m_client.start(client, {"--no-defaults", "--protocol=tcp", "-h127.0.0.1", QString("-P") + port, "-uroot",
                            "--batch", "--skip-column-names", "--unbuffered"});
    std::string sql = "LOCK TABLES `" + strDatabase + "`.`" + strTable + "` WRITE; SELECT 'locked';\n";
    m_client.write(sql.c_str());
    QByteArray output;
    while (!(output += m_client.readAllStandardOutput()).contains("locked")) {
        if (!m_client.waitForReadyRead(30000)) {
            ADD_FAILURE() << "the lock was not taken: " << m_client.readAllStandardError().toStdString();
            return;
        }
    }
}

CTableLock::~CTableLock()
{
    Release();
}

void CTableLock::Release()
{
    if (m_client.state() == QProcess::NotRunning)
        return;
    // The client ends at the end of its input, and its locks go with it.
    m_client.closeWriteChannel();
    if (!m_client.waitForFinished(30000))
        m_client.kill();
}
