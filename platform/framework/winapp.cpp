#include "platform/framework/winapp.h"

#include "platform/framework/closeonstopsignals.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/helpwindow.h"
#include "platform/framework/qttranslations.h"
#include "platform/framework/windowsystemstart.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <filesystem>
#include <optional>

namespace {

CWinApp* s_pApp = nullptr;

std::filesystem::path ExecutablePath()
{
    // With an error_code, a failed read gives an empty path instead of an exception.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace

CWinApp* AfxGetApp()
{
    return s_pApp;
}

CWinApp::CWinApp(const char* pszAppName)
{
    s_pApp = this;
    std::filesystem::path exe = ExecutablePath();
    m_strAppName = pszAppName ? pszAppName : exe.stem().string();
    // /opt/tool.bin gives /opt/tool.html, whatever name the caller passed.
    m_strHelpFilePath = std::filesystem::path(exe).replace_extension(".html").string();
}

CWinApp::~CWinApp()
{
    // A later object may have taken the slot; it must stay registered.
    if (s_pApp == this)
        s_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

std::string CWinApp::GetModuleDirectory()
{
    return ExecutablePath().parent_path().string();
}

int CWinApp::ExitInstance()
{
    return 0;
}

void CWinApp::SetRegistryKey(const char* pszRegistryKey)
{
    // QSettings keeps profile settings under organisation and application.
    QCoreApplication::setOrganizationName(QString::fromUtf8(pszRegistryKey));
    QCoreApplication::setApplicationName(QString::fromStdString(m_strAppName));
}

HICON CWinApp::LoadIcon(UINT nID)
{
    // The map owns the icon: later calls share it, and the returned pointer is valid only while
    // the application object lives.
    std::unique_ptr<QIcon>& icon = m_icons[nID];
    if (!icon) {
        icon = std::make_unique<QIcon>();
        for (int size : {16, 32, 48})
            icon->addFile(QStringLiteral(":/icons/%1/%2.png").arg(nID).arg(size), QSize(size, size));
    }
    return icon.get();
}

void CWinApp::OnHelp()
{
    QString path = QString::fromStdString(m_strHelpFilePath);
    if (!QFileInfo::exists(path)) {
        AfxMessageBox("Unable to open the help file " + m_strHelpFilePath + ".", MB_OK | MB_ICONSTOP);
        return;
    }
    ShowHelpWindow(m_strHelpFilePath);
}

int AfxWinMain(int argc, char* argv[])
{
    CWinApp* app = AfxGetApp();
    CCloseOnStopSignals stopSignals;
    std::optional<CWindowSystemStart> start(std::in_place, app ? app->GetNoDisplayText() : std::string());
    QApplication application(argc, argv);
    // Qt is up: this puts back the earlier message handler and shows what was held during
    // construction.
    start.reset();
    stopSignals.Listen();
    InstallQtTranslations();
    if (!app)
        return 1;
    // On FALSE the event loop never runs, and ExitInstance supplies the exit code.
    if (!app->InitInstance())
        return app->ExitInstance();
    int result = application.exec();
    app->ExitInstance();
    return result;
}
