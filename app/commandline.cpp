/*
 * Turns the argument list into a CommandLine and holds the texts shown for usage, help and a
 * missing display. ParseCommandLine walks the arguments once, passing most options through one of
 * three lambdas that read a value, a count or a command, and stops at the first error. Rules about
 * which options go together are checked after the loop, so the order of arguments doesn't matter.
 * Help and version skip those rules, but not the errors found inside the loop.
 */
#include "app/commandline.h"

#include <charconv>
#include <string_view>

// The same three lines open kHelpText, so an option added here must be added there too.
const char kUsageText[] =
    "Использование: Tolmarin [--save [--keep N] [--compress] | --restore] [--database ИМЯ] [--file ПУТЬ]\n"
    "                        [--connections N] [--defaults-file=ПУТЬ]\n"
    "               Tolmarin --check [--file ПУТЬ]\n";

const char kHelpText[] =
    "Использование: Tolmarin [--save [--keep N] [--compress] | --restore] [--database ИМЯ] [--file ПУТЬ]\n"
    "                        [--connections N] [--defaults-file=ПУТЬ]\n"
    "               Tolmarin --check [--file ПУТЬ]\n"
    "\n"
    "Без команды открывает окно программы.\n"
    "\n"
    "  --save                сохранить таблицы архива записей в скрипт, без окна\n"
    "  --restore             восстановить таблицы архива записей из скрипта, без окна\n"
    "  --check               проверить скрипт без сервера: по каждой таблице число\n"
    "                        записей, байты, контрольную сумму; код 0 - скрипт цел\n"
    "  --database ИМЯ        база данных (по умолчанию morkhal)\n"
    "  --file ПУТЬ           скрипт (по умолчанию morkhal_recs.sqb в текущем каталоге)\n"
    "  --keep N              после успешного сохранения хранить N прежних скриптов:\n"
    "                        ПУТЬ.1 (последний) ... ПУТЬ.N\n"
    "  --compress            сохранить скрипт сжатым (zstd), как и при ПУТИ на .zst;\n"
    "                        восстановление читает и сжатый, и обычный скрипт\n"
    "  --connections N       сколько соединений с сервером использовать (от 1 до 64;\n"
    "                        по умолчанию по числу ядер)\n"
    "  --defaults-file=ПУТЬ  читать параметры соединения только из этого файла\n"
    "  --help                показать эту справку\n"
    "  --version             показать версию\n"
    "\n"
    "Восстановление из прежнего скрипта: Tolmarin --restore --file morkhal_recs.sqb.2\n"
    "\n"
    "Код выхода: 0 - успешно, 1 - ошибка, 2 - неверные аргументы.\n";

const char kNoDisplayText[] =
    "Tolmarin: нет дисплея, окно открыть нельзя.\n"
    "Без окна: Tolmarin --save или Tolmarin --restore; подробнее: Tolmarin --help\n";

namespace {

// More would fill the folder rather than guard against a bad night.
constexpr unsigned int kMaxKeep = 99;

// A whole number from 1 to nMax, and nothing else.
bool ParseCount(const std::string& strCount, unsigned int nMax, unsigned int& nCount)
{
    unsigned int n = 0;
    auto [end, error] = std::from_chars(strCount.data(), strCount.data() + strCount.size(), n);
    // Parsing must use up the whole text: "5x" stops at the x and fails, as do "", "-1" and "0". A
    // number too large for the type comes back as an error. nCount is written only on success.
    if (error != std::errc() || end != strCount.data() + strCount.size() || n < 1 || n > nMax)
        return false;
    nCount = n;
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const argv[], CommandLine& commandLine, std::string& strError)
{
    bool bDatabaseOrFile = false;
    bool bDatabase = false;
    bool bHelp = false;
    bool bVersion = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Splits at the first '=' only, so "--file=a=b" gives the name "--file" and the value
        // "a=b". Without '=' find returns npos and the name is the whole argument.
        std::string_view name = arg.substr(0, arg.find('='));
        bool bInlineValue = name.size() < arg.size();
        auto value = [&](std::string& strValue) {
            // Keeps the ++i below from stepping past the last argument.
            if (!bInlineValue && i + 1 >= argc) {
                strError = "после " + std::string(name) + " нужно значение";
                return false;
            }
            // Taking the next argument advances the loop's own index, so the value is not parsed
            // again as an option.
            strValue = bInlineValue ? arg.substr(name.size() + 1) : argv[++i];
            // Catches both "--file=" and an empty argument after "--file".
            if (strValue.empty()) {
                strError = "пустое значение " + std::string(name);
                return false;
            }
            return true;
        };
        auto count = [&](unsigned int nMax, unsigned int& nCount) {
            std::string strCount;
            if (!value(strCount))
                return false;
            if (!ParseCount(strCount, nMax, nCount)) {
                strError = std::string(name) + ": нужно число от 1 до " + std::to_string(nMax);
                return false;
            }
            return true;
        };
        auto command = [&](CommandLine::EAction action) {
            if (bInlineValue) {
                strError = std::string(name) + " не принимает значения";
                return false;
            }
            // Window means that no command has been given yet. Repeating the same command is
            // accepted; "--save --restore" is not.
            if (commandLine.action != CommandLine::Window && commandLine.action != action) {
                strError = "можно указать только одну команду: --save, --restore или --check";
                return false;
            }
            commandLine.action = action;
            return true;
        };
        bool ok;
        if (name == "--save") {
            ok = command(CommandLine::Save);
        } else if (name == "--restore") {
            ok = command(CommandLine::Restore);
        } else if (name == "--check") {
            ok = command(CommandLine::Check);
        } else if (name == "--database") {
            ok = value(commandLine.strDatabase);
            // Remembered in flags because both strings start with defaults, and a value equal to
            // the default would look as if it had not been given.
            bDatabaseOrFile = bDatabase = true;
        } else if (name == "--file") {
            ok = value(commandLine.strFileName);
            bDatabaseOrFile = true;
        } else if (name == "--keep") {
            ok = count(kMaxKeep, commandLine.nKeep);
        } else if (arg == "--compress") {
            // Matched on the whole argument rather than the name, so "--compress=1" ends up as an
            // unknown argument. The chained assignment also sets ok to true.
            ok = commandLine.bCompress = true;
        } else if (name == "--connections") {
            ok = count(kMaxConnections, commandLine.nConnections);
        } else if (name == "--defaults-file") {
            // emplace makes an empty string for value to fill; if the option is repeated, the last
            // one wins.
            ok = value(commandLine.strOptionFile.emplace());
        } else if (arg == "--help" || arg == "-h") {
            ok = bHelp = true;
        } else if (arg == "--version") {
            ok = bVersion = true;
        } else {
            strError = "неизвестный аргумент " + std::string(arg);
            ok = false;
        }
        if (!ok)
            return false;
    }
    // With no command the window opens, and it takes neither option, so they are refused rather
    // than silently ignored.
    if (bDatabaseOrFile && commandLine.action == CommandLine::Window && !bHelp && !bVersion) {
        strError = "--database и --file действуют только вместе с --save или --restore";
        return false;
    }
    if (bDatabase && commandLine.action == CommandLine::Check && !bHelp && !bVersion) {
        strError = "--check обходится без базы данных: --database не нужен";
        return false;
    }
    // Above zero means the option was given, since ParseCount refuses 0.
    if (commandLine.nKeep > 0 && commandLine.action != CommandLine::Save && !bHelp && !bVersion) {
        strError = "--keep действует только вместе с --save";
        return false;
    }
    if (commandLine.bCompress && commandLine.action != CommandLine::Save && !bHelp && !bVersion) {
        strError = "--compress действует только вместе с --save";
        return false;
    }
    // Applied last, so "--save --help" shows the help and saves nothing. Help wins over version
    // when both are given.
    if (bHelp)
        commandLine.action = CommandLine::Help;
    else if (bVersion)
        commandLine.action = CommandLine::Version;
    return true;
}
