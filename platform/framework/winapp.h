#pragma once

#include "platform/framework/cmdtarget.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class CWnd;

// The application object: one per program, constructed during static
// initialisation. The framework runs InitInstance once the desktop session
// is up; when it returns FALSE the program ends.
class CWinApp : public CCmdTarget
{
public:
    // Without a name, the application's title is the executable's file
    // name without its extension.
    explicit CWinApp(const char* pszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // The key under which the application's profile settings would live.
    void SetRegistryKey(const char* pszRegistryKey);

    // The icon resource with the given id, at every size the resources hold.
    HICON LoadIcon(UINT nID);

    // The framework's help command: opens the help file named after the
    // executable.
    void OnHelp();

    const std::string& GetAppName() const { return m_strAppName; }
    const std::string& GetHelpFilePath() const { return m_strHelpFilePath; }
    void SetHelpFilePath(std::string strPath) { m_strHelpFilePath = std::move(strPath); }

    // What the program says on standard error, before it ends with exit
    // code 1, when it finds no display for its windows.
    const std::string& GetNoDisplayText() const { return m_strNoDisplayText; }
    void SetNoDisplayText(std::string strText) { m_strNoDisplayText = std::move(strText); }

    // The folder the running executable is in.
    static std::string GetModuleDirectory();

    CWnd* m_pMainWnd = nullptr;

private:
    std::string m_strAppName;
    std::string m_strHelpFilePath;
    std::string m_strNoDisplayText;
    std::map<UINT, std::unique_ptr<QIcon>> m_icons;
};

CWinApp* AfxGetApp();

// Runs the application object: the entry point's whole work.
int AfxWinMain(int argc, char* argv[]);
