#include "platform/framework/dialogwindow.h"

#include "platform/framework/dialog.h"
#include "platform/framework/dialogunits.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstring>

CDialogWindow::CDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* pParent)
    : QDialog(pParent), m_dialog(dialog)
{
    // A fixed frame with caption and close button; an application window
    // gets a task bar entry of its own.
    Qt::WindowFlags flags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    flags |= (dialogTemplate.dwExStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    setWindowFlags(flags);
    setWindowTitle(QString::fromUtf8(dialogTemplate.pszCaption));

    QFont font(QString::fromUtf8(dialogTemplate.pszFontName), dialogTemplate.nPointSize);
    setFont(font);
    DialogBaseUnits units = BaseUnitsOf(font);
    QRect client = MapDialogRect(dialogTemplate.x, dialogTemplate.y, dialogTemplate.cx, dialogTemplate.cy, units);
    setFixedSize(client.size());

    for (const DialogItemTemplate& item : dialogTemplate.items) {
        QWidget* control = nullptr;
        if (std::strcmp(item.pszClass, "Button") == 0)
            control = AddButton(item);
        else if (std::strcmp(item.pszClass, "Static") == 0)
            control = AddStatic(item);
        else if (std::strcmp(item.pszClass, "msctls_progress32") == 0)
            control = AddProgressBar();
        if (!control)
            continue;
        control->setObjectName(QString::number(item.nID));
        control->setGeometry(MapDialogRect(item.x, item.y, item.cx, item.cy, units));
    }
}

QWidget* CDialogWindow::AddButton(const DialogItemTemplate& item)
{
    auto* button = new QPushButton(QString::fromUtf8(item.pszText), this);
    button->setAutoDefault(false);
    button->setDefault((item.dwStyle & BS_DEFPUSHBUTTON) != 0);
    button->setFocusPolicy((item.dwStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    if ((item.dwStyle & WS_TABSTOP) && !m_pFirstTabStop)
        m_pFirstTabStop = button;
    UINT nID = item.nID;
    connect(button, &QPushButton::clicked, this, [this, nID] { m_dialog.HandleCommand(nID, BN_CLICKED); });
    return button;
}

QWidget* CDialogWindow::AddStatic(const DialogItemTemplate& item)
{
    // The platform's static text starts at the top of its control and
    // breaks between words onto further lines where one is too long.
    auto* label = new QLabel(QString::fromUtf8(item.pszText), this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QWidget* CDialogWindow::AddProgressBar()
{
    // The platform's bar shows no figure of its own; a range of 0 to 100
    // until the program sets one.
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

void CDialogWindow::FocusFirstTabStop()
{
    if (m_pFirstTabStop)
        m_pFirstTabStop->setFocus(Qt::OtherFocusReason);
}

void CDialogWindow::reject()
{
    m_dialog.HandleCommand(IDCANCEL, BN_CLICKED);
}

void CDialogWindow::paintEvent(QPaintEvent* pEvent)
{
    m_dialog.HandlePaint(pEvent);
}

void CDialogWindow::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_F1:
        m_dialog.HandleCommand(ID_HELP, BN_CLICKED);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // No button is the default: Enter presses the button that has the focus.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CDialogWindow::closeEvent(QCloseEvent* pEvent)
{
    // The window's close command is the Cancel command; it decides.
    pEvent->ignore();
    if (isVisible())
        m_dialog.HandleCommand(IDCANCEL, BN_CLICKED);
}
