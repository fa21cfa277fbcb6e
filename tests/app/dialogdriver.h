#pragma once

#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDialog;
class CMySQLConnection;
class QDialog;
class QLabel;
class QPushButton;

// What a message box showed before it was answered.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool bWaitCursor;  // the wait cursor was still up while it showed
};

// Answers every message box that comes up with OK, and remembers it.
class CBoxAnswerer
{
public:
    CBoxAnswerer();
    const std::vector<SeenBox>& Seen() const { return m_seen; }

private:
    QTimer m_timer;
    std::vector<SeenBox> m_seen;
};

// Runs the dialog modally and, once its window is up, the script on it.
// The script must end the dialog before it returns; one that returns early
// (a failed assertion) or leaves it open fails the test, and the dialog is
// closed so that the run goes on. Returns what DoModal returned.
std::intptr_t RunModal(CDialog& dialog, const std::function<void(QDialog&)>& script);

// The dialog's push button of the given control id.
QPushButton* Button(QDialog& window, unsigned int nID);
// The line of text under the buttons.
QLabel* ProgressLine(QDialog& window);

// Clicks a command's button and turns the event loop until the command has
// ended; the message boxes it showed.
std::vector<SeenBox> Click(QDialog& window, unsigned int nID);

// Turns the event loop until the condition holds; false after a minute.
bool WaitFor(const std::function<bool()>& condition);

// Holds a write lock on a table from a session of its own on the test
// server, so that a command stops there until Release. A session rather
// than a client process: ThreadSanitizer loses track of this process's
// locks once Qt has started a child.
class CTableLock
{
public:
    CTableLock(const std::string& strDatabase, const std::string& strTable);
    ~CTableLock();
    void Release();

private:
    std::unique_ptr<CMySQLConnection> m_session;
};
