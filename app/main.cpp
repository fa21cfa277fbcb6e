/*
 * Turns the command line into process-wide settings, then runs one action and returns its exit
 * status. The settings are stored before the switch, so that the action chosen there finds them in
 * place.
 */
#include "app/commandline.h"
#include "app/diagnosticsasked.h"
#include "app/standardoutput.h"
#include "archive/save/savepolicy.h"
#include "db/connectionsettings.h"
#include "platform/framework/winapp.h"
#include "platform/trace.h"
#include "res/version.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    CommandLine commandLine;
    std::string strError;
    if (!ParseCommandLine(argc, argv, commandLine, strError)) {
        std::fprintf(stderr, "Tolmarin: %s\n%sПодробнее: Tolmarin --help\n", strError.c_str(), kUsageText);
        return kExitUsage;
    }
    // The empty sink drops trace text. It stays in force through a save or a restore, as
    // RunCommandLine sets a sink of its own only when diagnostics were asked for.
    if (!DiagnosticsAsked())
        SetTraceSink([](std::string_view) {});
    if (commandLine.strOptionFile)
        GetConnectionSettings().optionFile = *commandLine.strOptionFile;
    GetSavePolicy().keepGenerations = commandLine.nKeep;
    GetSavePolicy().compressScript = commandLine.bCompress;
    // 0 leaves the number to ConnectionCount and SaveConnectionCount, which then go by the cores.
    GetConnectionSettings().maxConnections = commandLine.nConnections;

    switch (commandLine.action) {
    case CommandLine::Help:
        return WriteStandardOutput(kHelpText) ? kExitSuccess : kExitFailure;
    case CommandLine::Version:
        return WriteStandardOutput("Tolmarin " TOLMARIN_VERSION "\n") ? kExitSuccess : kExitFailure;
    case CommandLine::Save:
    case CommandLine::Restore:
        // No window and no display: for servers and scheduled saves.
        return RunCommandLine(commandLine);
    case CommandLine::Check:
        return RunCheck(commandLine);
    case CommandLine::Window:
        break;
    }
    // Only the program's name: every argument has been taken.
    return AfxWinMain(1, argv);
}
