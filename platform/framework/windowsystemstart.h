#pragma once

#include <string>

// Held while the window system starts (the QApplication is constructed).
// Qt ends the process with abort() when it finds no display; while this is
// held, that ends it with exit code 1 and strNoDisplayText on standard error
// instead, and Qt's own messages of the start are shown only if it succeeds.
class CWindowSystemStart
{
public:
    explicit CWindowSystemStart(std::string strNoDisplayText);
    ~CWindowSystemStart();
    CWindowSystemStart(const CWindowSystemStart&) = delete;
    CWindowSystemStart& operator=(const CWindowSystemStart&) = delete;
};
