#pragma once

#include "platform/framework/winapp.h"

// The application: shows the main dialog and ends when it closes.
class CBackupApp : public CWinApp
{
public:
    CBackupApp();
    BOOL InitInstance() override;

protected:
    const MessageMap& GetMessageMap() const override;
};

extern CBackupApp theApp;
