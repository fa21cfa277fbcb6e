#pragma once

#include "app/archivecommand.h"

#include <optional>
#include <string>

// What the program was asked to do on its command line.
struct CommandLine
{
    enum EAction { Window, Save, Restore, Check, Help, Version };
    EAction action = Window;
    std::string strDatabase = kDefaultDatabase;
    std::string strFileName = kDefaultScriptFile;
    // The one MySQL option file to read, when given.
    std::optional<std::string> strOptionFile;
    // How many earlier scripts a save keeps (--keep); 0 keeps none.
    unsigned int nKeep = 0;
    // Whether a save writes its script compressed (--compress).
    bool bCompress = false;
    // How many connections the command reads or runs on; 0 lets it choose.
    unsigned int nConnections = 0;
};

// The most connections --connections may ask for.
constexpr unsigned int kMaxConnections = 64;

// False, with the reason in strError, for a usage error.
bool ParseCommandLine(int argc, const char* const argv[], CommandLine& commandLine, std::string& strError);

// The exit codes of a run from the command line.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Runs a save or a restore without any window and reports on the standard
// streams; returns the exit code.
int RunCommandLine(const CommandLine& commandLine);
// Checks the script with no server: a line per table on standard output, the
// verdict after them (on standard error when the script is damaged or no
// script); returns the exit code.
int RunCheck(const CommandLine& commandLine);

// The full help for --help, the one-line usage for a usage error, and what
// the window says when there is no display for it.
extern const char kUsageText[];
extern const char kHelpText[];
extern const char kNoDisplayText[];
