#include "platform/framework/openinbrowser.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>

namespace {

// It hands the page to the desktop in use, and without one tries the
// browsers it knows; its exit status tells whether any could show it.
constexpr const char* kOpener = "xdg-open";

}  // namespace

void OpenInBrowser(const std::string& strPath, std::function<void()> onFailure)
{
    // QDesktopServices starts the opener detached and never learns that it
    // found nothing. Without a desktop xdg-open waits for the browser it
    // started, so the process may outlive the window.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    // The window holds back the stop signals for itself; the browser must
    // stop on them as any program does.
    opener->setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, onFailure](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        onFailure();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, onFailure](int nExitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || nExitCode != 0)
                             onFailure();
                         opener->deleteLater();
                     });
    opener->start(QString::fromLatin1(kOpener), {QString::fromStdString(strPath)});
}
