#pragma once

#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

class CDialog;
class QDialog;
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
// The script must end the dialog. Returns what DoModal returned.
std::intptr_t RunModal(CDialog& dialog, const std::function<void(QDialog&)>& script);

// The dialog's push button of the given control id.
QPushButton* Button(QDialog& window, unsigned int nID);
