#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr const char* kDatabase = "tolmarin_cli";

struct ProcessRun
{
    int nExitCode;
    std::string strOut;
    std::string strErr;
};

// The program as a child process with no display at all, in the test's
// directory, reading only an option file of the test's own.
class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { UsePort(std::getenv("TOLMARIN_TEST_PORT")); }

    // The port the option file names: the test server's unless told.
    void UsePort(const char* pszPort)
    {
        ASSERT_NE(pszPort, nullptr) << "run the tests through scripts/test, which starts their server";
        std::string options = std::string("[client]\nport=") + pszPort + "\nuser=root\npassword=\n";
        WriteFileBytes(m_optionFile, options);
        // A home of the test's own whose option file names another server:
        // only the file the command line names may count.
        WriteFileBytes(m_home.File(".my.cnf"), "[client]\nport=1\nuser=tolmarin_hostile\n");
    }

    ProcessRun Tolmarin(QStringList args)
    {
        args.prepend(QString::fromStdString("--defaults-file=" + m_optionFile));
        return Bare(args);
    }

    ProcessRun Bare(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MYSQL_HOME", "MARIADB_HOME"})
            env.remove(name);
        env.insert("HOME", QString::fromStdString(m_home.Path()));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(m_dir.Path()));
        process.start(TOLMARIN_EXECUTABLE, args);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    CTempDir m_home;
    CTempDir m_dir;
    std::string m_optionFile = m_home.File("test.cnf");
};

}  // namespace

TEST_F(CommandLineTest, UsageHelpAndVersionNeedNoServer)
{
    struct Case
    {
        QStringList args;
        int nExitCode;
        std::string strOutStart;
        std::string strErrStart;
    };
    const std::string usage = "Использование: Tolmarin [--save | --restore]";
    for (const Case& c : std::vector<Case>{
             {{"--bogus"}, 2, "", "Tolmarin: неизвестный аргумент --bogus\n" + usage},
             {{"--save", "--restore"}, 2, "", "Tolmarin: можно указать только одну команду"},
             {{"--save", "--file"}, 2, "", "Tolmarin: после --file нужно значение\n" + usage},
             {{"--database", "x"}, 2, "", "Tolmarin: --database и --file действуют только вместе"},
             {{"--save", "--connections", "0"}, 2, "", "Tolmarin: --connections: нужно число от 1 до 64\n" + usage},
             {{"--help"}, 0, usage, ""},
             {{"--version"}, 0, "Tolmarin 1.0.0.1\n", ""},
         }) {
        ProcessRun run = Bare(c.args);
        std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.nExitCode, c.nExitCode) << what;
        EXPECT_EQ(run.strOut.substr(0, c.strOutStart.size()), c.strOutStart) << what;
        EXPECT_EQ(run.strErr.substr(0, c.strErrStart.size()), c.strErrStart) << what;
        EXPECT_EQ(run.strOut.empty(), c.strOutStart.empty()) << what;
        EXPECT_EQ(run.strErr.empty(), c.strErrStart.empty()) << what;
    }
    EXPECT_EQ(ListDirectory(m_dir.Path()), "") << "nothing written";
}

TEST_F(CommandLineTest, SaveThenRestoreReportSuccessOnStandardOutput)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL, path VARCHAR(100))");
    Exec(db.Admin(), R"(INSERT INTO index_cam01_2024 VALUES (1, 'd:\\arc\\0001.rec'), (2, NULL))");

    ProcessRun saved = Tolmarin({"--save", "--database", kDatabase});
    EXPECT_EQ(saved.nExitCode, 0) << saved.strErr;
    EXPECT_EQ(saved.strOut, "Сохранение прошло успешно\n");
    EXPECT_EQ(saved.strErr, "") << "no progress when standard error is not a terminal";
    std::string script = ReadFileBytes(m_dir.File("morkhal_recs.sqb"));
    EXPECT_NE(script.find("INSERT INTO `index_cam01_2024` VALUES (1, 'd:\\arc\\0001.rec'),(2, NULL);"),
              std::string::npos)
        << script;

    Exec(db.Admin(), "DROP TABLE index_cam01_2024");
    ProcessRun restored = Tolmarin({"--restore", "--database=" + QString(kDatabase), "--file", "morkhal_recs.sqb"});
    EXPECT_EQ(restored.nExitCode, 0) << restored.strErr;
    EXPECT_EQ(restored.strOut, "Восстановление прошло успешно\n");
    EXPECT_EQ(restored.strErr, "");
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, path FROM index_cam01_2024 ORDER BY id"),
              (std::vector<std::vector<std::string>>{{Hex("1"), Hex(R"(d:\arc\0001.rec)")}, {Hex("2"), "NULL"}}));
}

TEST_F(CommandLineTest, FailuresGiveTheReasonOnStandardErrorAndExitOne)
{
    CScratchDatabase db(kDatabase);
    ::mkdir(m_dir.File("folder").c_str(), 0755);  // opens, but every read fails
    struct Case
    {
        QStringList args;
        std::string strErr;
    };
    for (const Case& c : std::vector<Case>{
             {{"--restore", "--database", kDatabase},
              "Ошибка восстановления данных:\n'Не удалось открыть файл'\n"},
             {{"--restore", "--database", kDatabase, "--file", "folder"}, "folder: Is a directory\n"},
             {{"--save", "--database", kDatabase, "--file", "missing/morkhal_recs.sqb"},
              "Ошибка сохранения данных:\n'Не удалось создать файл'\n"},
         }) {
        ProcessRun run = Tolmarin(c.args);
        EXPECT_EQ(run.nExitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.strOut, "");
        EXPECT_EQ(run.strErr, c.strErr);
    }

    UsePort("1");  // nothing listens there
    for (const char* command : {"--save", "--restore"}) {
        ProcessRun run = Tolmarin({command, "--database", kDatabase});
        EXPECT_EQ(run.nExitCode, 1) << command;
        EXPECT_EQ(run.strOut, "");
        EXPECT_NE(run.strErr.find("'Нет соединения с базой данных'\n"), std::string::npos) << run.strErr;
    }
}
