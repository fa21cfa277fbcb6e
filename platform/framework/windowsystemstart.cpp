/*
 * Swaps in a Qt message handler while the window system starts, holding messages back until the
 * outcome is known. A fatal message ends the process at once; otherwise the destructor replays the
 * held ones in order.
 */
#include "platform/framework/windowsystemstart.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QString text;
};

std::string s_strNoDisplayText;
std::vector<HeldMessage> s_held;
QtMessageHandler s_previous = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(s_strNoDisplayText.empty() ? qPrintable(text + QLatin1Char('\n')) : s_strNoDisplayText.c_str(), stderr);
        std::fflush(stderr);
        // Qt's state is half built: no destructor may run.
        std::_Exit(1);
    }
    s_held.push_back({type, text});
}

}  // namespace

CWindowSystemStart::CWindowSystemStart(std::string strNoDisplayText)
{
    // The text must be in place before the handler that reads it is installed.
    s_strNoDisplayText = std::move(strNoDisplayText);
    s_previous = qInstallMessageHandler(HoldMessage);
}

CWindowSystemStart::~CWindowSystemStart()
{
    // The earlier handler returns first; otherwise the replayed messages would be held again.
    qInstallMessageHandler(s_previous);
    for (const HeldMessage& message : std::exchange(s_held, {})) {
        QMessageLogContext context;
        qt_message_output(message.type, context, message.text);
    }
}
