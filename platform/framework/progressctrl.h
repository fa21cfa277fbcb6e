#pragma once

#include "platform/framework/wnd.h"

// A progress bar control of a dialog, attached with SubclassDlgItem.
class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int nLower, int nUpper);
    int SetPos(int nPos);
};
