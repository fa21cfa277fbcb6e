/*
 * Drives the main dialog through its real Qt window against a test database server. RunModal opens
 * the dialog and runs a body in it that presses buttons or keys, looks at the window and the
 * message boxes, and ends by closing the window, whose result is then checked. Where a command
 * must be seen while it runs, a lock on one table holds it midway until the body releases it. An
 * ASSERT that fails in a body leaves only that body, so the lines after RunModal still run.
 */
#include "app/backupapp.h"
#include "app/backupdlg.h"
#include "app/commandprogress.h"
#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "db/connectionsettings.h"
#include "platform/framework/closeonstopsignals.h"
#include "tests/app/dialogdriver.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Left without its closing quote: the box is compared by its beginning, as the client library may
// put details of its own after the address.
const QString kSaveFailed =
    QString::fromUtf8("Ошибка сохранения данных:\n'Нет соединения с базой данных: Can't connect to server on '127.0.0.1'");

constexpr const char* kDatabase = "tolmarin_dialog";
// The tests that stop a save midway count on this table being the first of two and the large one
// the second.
constexpr const char* kSmallTable = "index_cam01_2024";
constexpr const char* kLargeTable = "index_cam02_2024";

// The tests' own database for the dialog's commands, with one
// archive-index table.
class CDialogDatabase : public CScratchDatabase
{
public:
    // One row has a path with backslashes and one has NULL, so that a save and restore must carry
    // both through. SQL reads each doubled backslash as one: the stored path is d:\arc\0001.rec.
    CDialogDatabase() : CScratchDatabase(kDatabase)
    {
        Exec(Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(100))");
        Exec(Admin(), R"(INSERT INTO index_cam01_2024 VALUES (1, 'd:\\arc\\0001.rec'), (2, NULL))");
    }

    // A second table, large enough for several INSERT lines.
    void AddLargeTable()
    {
        Exec(Admin(), "CREATE TABLE index_cam02_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(100))");
        // seq_1_to_60000 is a table of MariaDB's sequence engine and gives the rows 1 to 60000
        // without a loop. Four backslashes here are two in the SQL and one in the value, so row 7
        // holds d:\arc\7.rec.
        Exec(Admin(), "INSERT INTO index_cam02_2024 SELECT seq, CONCAT('d:\\\\arc\\\\', seq, '.rec') "
                      "FROM seq_1_to_60000");
    }

    // The table's row count, as hex like every value QueryRows gives.
    std::string Count(const char* pszTable)
    {
        // at() throws on an empty result instead of reading past its end, and the test then fails.
        return QueryRows(Admin(), std::string("SELECT COUNT(*) FROM ") + pszTable).at(0).at(0);
    }
};

// The connection settings are shared by all tests of the program, and a test may change them, as
// the one that sets port 1 does. They are therefore set again after each test as well as before
// it.
class BackupDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { UseTestServer(); }
    void TearDown() override { UseTestServer(); }
    CTempDir m_dir;
};

}  // namespace

TEST_F(BackupDlgTest, ButtonsTextsOrderAndGeometry)
{
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Tolmarin");
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
        auto* save = Button(window, IDC_SAVE_ARCHIVE);
        auto* restore = Button(window, IDC_RESTORE_ARCHIVE);
        auto* exit = Button(window, IDC_EXIT);
        ASSERT_TRUE(save && restore && exit);
        EXPECT_EQ(save->text(), QString::fromUtf8("Сохранить данные об архиве записей"));
        EXPECT_EQ(restore->text(), QString::fromUtf8("Восстановить данные об архиве записей"));
        EXPECT_EQ(exit->text(), QString::fromUtf8("Выход"));
        // No further button may turn up beside the three looked up by id.
        EXPECT_EQ(window.findChildren<QPushButton*>().size(), 3);

        EXPECT_LT(save->y(), restore->y());
        EXPECT_LT(restore->y(), exit->y());
        // In the template's units the buttons start at 4, 21 and 47 and are 14 high, so the gaps
        // are 3 and 12. QRect::bottom() is the last row inside the button, which makes both
        // differences one pixel larger than the empty space.
        int gapAfterSave = restore->y() - save->geometry().bottom();
        int gapBeforeExit = exit->y() - restore->geometry().bottom();
        EXPECT_GT(gapBeforeExit, 2 * gapAfterSave);
        for (auto* button : {save, restore, exit}) {
            EXPECT_EQ(button->x(), save->x());
            EXPECT_EQ(button->size(), save->size());
            EXPECT_TRUE(window.rect().contains(button->geometry()));
            EXPECT_FALSE(button->isDefault());
            // Qt makes a push button in a dialog autoDefault unless told otherwise, and Enter
            // could then press a button other than the one meant.
            EXPECT_FALSE(button->autoDefault());
            // The text fits on the button.
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width());
        }
        // Nothing has set the focus yet, so it is on the first control that takes it.
        EXPECT_EQ(window.focusWidget(), save);
        EXPECT_FALSE(window.windowIcon().isNull());

        // The progress bar and its line sit under the buttons, empty while idle.
        auto* bar = window.findChild<QProgressBar*>(QString::number(IDC_PROGRESS));
        // The controls are found by their object names, which are their ids written in decimal.
        ASSERT_TRUE(bar && ProgressLine(window));
        EXPECT_GT(bar->y(), exit->geometry().bottom());
        EXPECT_GT(ProgressLine(window)->y(), bar->geometry().bottom());
        EXPECT_TRUE(window.rect().contains(bar->geometry()));
        EXPECT_TRUE(window.rect().contains(ProgressLine(window)->geometry()));
        EXPECT_EQ(bar->value(), bar->minimum());
        EXPECT_EQ(ProgressLine(window)->text(), "");
        Button(window, IDC_EXIT)->click();
    });
}

// The longest lines a command shows: the widest figures, with the rate and
// the time left.
TEST_F(BackupDlgTest, ProgressLineShowsTheLongestLinesWhole)
{
    CommandProgress save;
    save.strTable = "index_cam01_2024";
    save.nIndex = 288;
    save.nCount = 300;
    save.nRows = 5000000000;
    save.nRowsExpected = 99999999999;
    // 5000000000 rows in 1000 seconds are 5 million a second, and the 95 billion left would take
    // about 19000 seconds, over five hours, so the time left is a long text too.
    save.nElapsedMs = 1000000;
    CommandProgress restore;
    restore.command = EArchiveCommand::Restore;
    restore.nBytesRead = std::int64_t{20} << 30;
    restore.nBytesTotal = std::int64_t{200} << 30;
    restore.nStatements = 99999999;
    restore.nFailed = 99999999;
    // 20 GiB of 200 in 1000 seconds leave 180 GiB, or 9000 seconds at the same rate: two and a
    // half hours.
    restore.nElapsedMs = 1000000;
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        QLabel* line = ProgressLine(window);
        for (const CommandProgress& progress : {save, restore}) {
            line->setText(QString::fromStdString(ProgressText(progress)));
            int flags = Qt::TextWordWrap | static_cast<int>(line->alignment());
            // Given the label's width, boundingRect wraps the text and returns the space it needs,
            // which may be higher than the label; contains() then fails. The label must wrap as
            // well, or the measure would not be that of the text shown.
            QRect needed = line->fontMetrics().boundingRect(line->contentsRect(), flags, line->text());
            EXPECT_TRUE(line->wordWrap() && line->contentsRect().contains(needed))
                << line->text().toStdString() << ": needs " << needed.width() << " x " << needed.height();
            EXPECT_TRUE(window.rect().contains(line->geometry()));
        }
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, SaveWithoutServerShowsTheSameReasonEveryTime)
{
    GetConnectionSettings().port = 1;  // nothing listens there
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [](QDialog& window) {
        // The second press would show an error text left over from the first one. The dialog has
        // to stay usable after a failure, too.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto boxes = Click(window, IDC_SAVE_ARCHIVE);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.startsWith(kSaveFailed)) << boxes[0].text.toStdString() << ", attempt " << attempt;
            EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(boxes[0].title, QString::fromStdString(AfxGetApp()->GetAppName()));
            // The wait cursor must be gone by the time the box is up, not only after it is
            // answered.
            EXPECT_FALSE(boxes[0].bWaitCursor);
        }
        EXPECT_EQ(g_strLastError, "");
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, RestoreWithoutScriptSaysTheFileCannotBeOpened)
{
    // With the database in place the connection succeeds, and the missing script is all that can
    // fail.
    CDialogDatabase db;
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [](QDialog& window) {
        auto boxes = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(boxes.size(), 1u);
        // The message names the script by its absolute path, though the command looks for it in
        // the current folder.
        const std::string path = std::filesystem::current_path() / "morkhal_recs.sqb";
        // The reason is taken from strerror, as CTextInputFile::Open does, so the test holds in
        // whatever language the C library gives it.
        EXPECT_EQ(boxes[0].text.toStdString(), "Ошибка восстановления данных:\n'Не удалось открыть файл " + path + ": " +
                                                   std::strerror(ENOENT) + "'");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, SaveThenRestoreReportSuccess)
{
    CDialogDatabase db;
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        auto saved = Click(window, IDC_SAVE_ARCHIVE);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].text, QString::fromUtf8("Сохранение прошло успешно"));
        EXPECT_EQ(saved[0].icon, QMessageBox::Information);
        EXPECT_TRUE(FileExists(m_dir.File("morkhal_recs.sqb")));

        auto admin = AdminConnection();
        // With the table gone, the rows read back below can come only from the script.
        Exec(*admin, "DROP TABLE tolmarin_dialog.index_cam01_2024");
        auto restored = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(restored[0].text, QString::fromUtf8("Восстановление прошло успешно"));
        EXPECT_EQ(restored[0].icon, QMessageBox::Information);
        EXPECT_EQ(window.focusWidget(), Button(window, IDC_RESTORE_ARCHIVE)) << "the focus is back on the button";
        // QueryRows gives values in hex and a null as the bare word NULL, so a null restored as
        // the text "NULL" would come out as hex and differ.
        EXPECT_EQ(QueryRows(*admin, "SELECT path FROM tolmarin_dialog.index_cam01_2024 ORDER BY id"),
                  (std::vector<std::vector<std::string>>{{Hex(R"(d:\arc\0001.rec)")}, {"NULL"}}));
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, FileErrorShowsTheFrameworksBoxAndTheDialogStaysOpen)
{
    CDialogDatabase db;
    ::symlink("/proc/self/mem", "morkhal_recs.sqb");  // opens, but every read fails
    CBackupDlg dlg(nullptr, kDatabase);
    // A script that cannot be opened gives a reason that the program puts in its own words. A
    // failed read raises CFileException instead, and its box has the framework's text.
    INT_PTR result = RunModal(dlg, [](QDialog& window) {
        auto boxes = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        // By its absolute path: the folder the program was started in is not the user's choice.
        const std::string path = (std::filesystem::current_path() / "morkhal_recs.sqb").string();
        EXPECT_TRUE(boxes[0].text.startsWith(QString::fromStdString("An error occurred while accessing " + path + ".\n")))
            << boxes[0].text.toStdString();
        // The error must not be told in the wording of a failed restore as well.
        EXPECT_FALSE(boxes[0].text.contains(QString::fromUtf8("Ошибка восстановления")));
        EXPECT_TRUE(window.isVisible());
        Button(window, IDC_EXIT)->click();
    });
    // The 0 comes from the exit button pressed in the body, so the error itself did not end the
    // dialog with another result.
    EXPECT_EQ(result, 0);
}

TEST_F(BackupDlgTest, ExitEndsWithZeroAndCancelCommandsWithTwo)
{
    CBackupDlg dlg(nullptr, kDatabase);
    // One dialog object is run three times in a row, so each run has to open a new window and give
    // a result of its own. Escape and the window's close button both count as Cancel.
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { Button(window, IDC_EXIT)->click(); }), 0);
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { QTest::keyClick(&window, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { window.close(); }), IDCANCEL);
}

TEST_F(BackupDlgTest, EnterPressesTheFocusedButton)
{
    CBackupDlg dlg(nullptr, kDatabase);
    EXPECT_EQ(RunModal(dlg,
                       [](QDialog& window) {
                           // The focus starts on the save button, so it is moved first. Only the
                           // exit button ends the dialog with 0 here; Escape or closing would give
                           // IDCANCEL.
                           Button(window, IDC_EXIT)->setFocus();
                           QTest::keyClick(&window, Qt::Key_Return);
                       }),
              0);
}

// The only xdg-open the program finds while it lives: it notes the page it
// was given.
class CFakeOpener
{
public:
    // The old PATH is kept before the body replaces it, for the destructor to put back.
    CFakeOpener() : m_strPath(qEnvironmentVariable("PATH").toStdString())
    {
        // The script writes its arguments, joined by spaces and without a line end, to the file
        // Opened(). That file exists only once the opener has been run, which is what the tests
        // look for.
        WriteFileBytes(m_dir.File("xdg-open"), "#!/bin/sh\nprintf %s \"$*\" > " + Opened() + "\n");
        ::chmod(m_dir.File("xdg-open").c_str(), 0755);
        // PATH is replaced, not extended, so that no other program of the desktop is found. The
        // script still runs: its shell is named by its full path, and printf is built into the
        // shell.
        qputenv("PATH", QByteArray::fromStdString(m_dir.Path()));
    }
    // Runs before m_dir is destroyed, so PATH does not name a removed folder. Later tests start
    // programs and need the old value.
    ~CFakeOpener() { qputenv("PATH", QByteArray::fromStdString(m_strPath)); }

    std::string Opened() const { return m_dir.File("opened"); }

private:
    CTempDir m_dir;
    std::string m_strPath;
};

// The page in a window of the program's own, with no program of the
// desktop, which might have been a terminal showing its source.
TEST_F(BackupDlgTest, HelpKeyShowsTheHelpPageInAWindowOfTheProgramsOwn)
{
    const std::string page = AfxGetApp()->GetHelpFilePath();
    ASSERT_TRUE(FileExists(page)) << page;
    CFakeOpener opener;
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        // Notes each box that comes up, so that the test can say below that there was none.
        CBoxAnswerer answerer;
        // The second press has to bring up the same window and not add another.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(&window, Qt::Key_F1);
        // The help window is a child object of the dialog, which is how it is found, and yet a
        // window of its own, which isWindow() checks.
        const QList<QTextBrowser*> shown = window.findChildren<QTextBrowser*>();
        ASSERT_EQ(shown.size(), 1) << "one window, reused";
        QTextBrowser& help = *shown.front();
        EXPECT_TRUE(help.isWindow());
        EXPECT_TRUE(help.isVisible());
        EXPECT_EQ(help.source(), QUrl::fromLocalFile(QString::fromStdString(page)));
        EXPECT_TRUE(help.toPlainText().contains("Tolmarin --save"));
        EXPECT_TRUE(help.openExternalLinks());
        // Time for a box or a program that should not come.
        QTest::qWait(200);
        EXPECT_TRUE(answerer.Seen().empty());
        EXPECT_FALSE(FileExists(opener.Opened()));
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, HelpPageThatCannotBeFoundGetsTheFrameworksBox)
{
    // The path belongs to the application object that all tests share, so it is put back at the
    // end; the installation test compares its file with the one at this path. A failed ASSERT in
    // the body does not skip that step.
    const std::string page = AfxGetApp()->GetHelpFilePath();
    AfxGetApp()->SetHelpFilePath(m_dir.File("none.html"));
    CFakeOpener opener;
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        CBoxAnswerer answerer;
        QTest::keyClick(&window, Qt::Key_F1);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_TRUE(answerer.Seen()[0].text.contains(QString::fromStdString(m_dir.File("none.html"))));
        EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Critical);
        // An opener started in spite of the box would need a moment to leave its file, so the
        // check waits first.
        QTest::qWait(200);
        EXPECT_FALSE(FileExists(opener.Opened()));
        Button(window, IDC_EXIT)->click();
    });
    AfxGetApp()->SetHelpFilePath(page);
}

TEST(QtTexts, AreRussian)
{
    // The text of a standard button comes from Qt and not from the program, so it is Russian only
    // if a translation of Qt's own texts is loaded. The box is never shown.
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("Отмена"));
}

TEST(HelpPage, IsInstalledWhereTheInstalledProgramLooksAndBesideTheTimer)
{
    // An empty folder as the prefix means that whatever is found in it was put there by this
    // installation.
    CTempDir prefix;
    QProcess install;
    install.start(TOLMARIN_CMAKE_COMMAND, {"--install", TOLMARIN_BUILD_DIR, "--prefix", QString::fromStdString(prefix.Path())});
    // Two minutes instead of the 30 seconds QProcess waits by default.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    EXPECT_TRUE(FileExists(prefix.File("bin/Tolmarin")));
    // The program looks for its page at ../share/doc/tolmarin from its folder.
    EXPECT_EQ(ReadFileBytes(prefix.File("bin/../share/doc/tolmarin/tolmarin.html")),
              ReadFileBytes(AfxGetApp()->GetHelpFilePath()));
    EXPECT_TRUE(FileExists(prefix.File("share/applications/tolmarin.desktop")));
    EXPECT_TRUE(FileExists(prefix.File("share/systemd/user/tolmarin-save.timer")));
    std::string service = ReadFileBytes(prefix.File("share/systemd/user/tolmarin-save.service"));
    // The prefix is chosen only when installing, so the program's path in the service must be
    // filled in at that point. The line end in the text looked for makes sure that no further
    // option follows.
    EXPECT_NE(service.find("ExecStart=" + prefix.File("bin/Tolmarin") + " --save --keep 7 --file morkhal_recs.sqb.zst\n"), std::string::npos) << service;
}

TEST_F(BackupDlgTest, MinimisedWindowPaintsTheIconCentred)
{
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        // The answer to WM_QUERYDRAGICON is an icon handle passed as a plain number. It has to be
        // the dialog's large icon, the one GetIcon(TRUE) returns.
        HICON icon = reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon, dlg.GetIcon(TRUE));

        window.showMinimized();
        ASSERT_TRUE(dlg.IsIconic());
        QImage image(window.size(), QImage::Format_ARGB32);
        // Black shows where nothing was painted: the corner checked at the end must have turned to
        // the window's colour.
        image.fill(Qt::black);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // a minimised window shows no controls
        window.showNormal();

        // The added 1 rounds an odd remainder up: for a width of 239, 207 pixels are left over,
        // and x is 104, with 103 to the right of the icon.
        int x = (window.width() - 32 + 1) / 2;
        int y = (window.height() - 32 + 1) / 2;
        // The icon may have transparent pixels, so the expected picture is the icon drawn over the
        // window's colour. The two are then compared pixel by pixel.
        QImage expected(32, 32, QImage::Format_ARGB32);
        expected.fill(window.palette().window().color());
        {
            // The block ends the painter, and with it the drawing, before the image is compared.
            QPainter painter(&expected);
            painter.drawPixmap(0, 0, icon->pixmap(32, 32));
        }
        EXPECT_EQ(image.copy(x, y, 32, 32), expected);
        EXPECT_EQ(image.pixelColor(0, 0), window.palette().window().color()) << "background erased";
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, InitInstanceShowsTheDialogAndEndsTheProgram)
{
    CWnd* mainWindow = nullptr;
    // InitInstance does not return while the dialog is open, so the button is pressed from a
    // timer. It fires once an event loop turns, which is the dialog's own, run inside
    // InitInstance.
    QTimer::singleShot(0, [&] {
        // Noted while the dialog is open and afterwards only compared with null, as the window may
        // be gone by then.
        mainWindow = theApp.m_pMainWnd;
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            Button(*window, IDC_EXIT)->click();
    });
    // FALSE tells the framework not to go on to the main message loop, since the program is over
    // when its dialog closes.
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_EQ(QCoreApplication::organizationName(), "Local AppWizard-Generated Applications");
}

namespace {

bool AllButtonsEnabled(QDialog& window)
{
    for (unsigned int nID : {IDC_SAVE_ARCHIVE, IDC_RESTORE_ARCHIVE, IDC_EXIT}) {
        if (!Button(window, nID)->isEnabled())
            return false;
    }
    return true;
}

// Not the opposite of AllButtonsEnabled: with one button of three enabled both are false, so a
// state in between passes neither check.
bool NoButtonEnabled(QDialog& window)
{
    for (unsigned int nID : {IDC_SAVE_ARCHIVE, IDC_RESTORE_ARCHIVE, IDC_EXIT}) {
        if (Button(window, nID)->isEnabled())
            return false;
    }
    return true;
}

// Counts turns of the event loop and the texts of the progress line.
class CLoopWatch
{
public:
    // The timer ticks on the window's thread, so its count stands still if a command blocks that
    // thread. Empty texts and repeats are skipped: a, a, empty, b, a is noted as a, b, a. A text
    // shown for less than the 10 ms between ticks may be missed. The window must outlive this
    // object, whose timer reads it.
    explicit CLoopWatch(QDialog& window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &window] {
            ++m_nTurns;
            QString text = ProgressLine(window)->text();
            if (!text.isEmpty() && (m_texts.isEmpty() || m_texts.back() != text))
                m_texts.push_back(text);
        });
        m_timer.start(10);
    }
    int m_nTurns = 0;
    QStringList m_texts;

private:
    QTimer m_timer;
};

}  // namespace

TEST_F(BackupDlgTest, WhileASaveWaitsTheWindowLivesWithItsButtonsDisabled)
{
    CDialogDatabase db;
    db.AddLargeTable();
    CBackupDlg dlg(nullptr, kDatabase);
    RunModal(dlg, [&](QDialog& window) {
        ASSERT_TRUE(AllButtonsEnabled(window));
        // The save has to read this table and cannot while the lock is held, which keeps the
        // command running for as long as the checks need.
        CTableLock lock(kDatabase, kLargeTable);
        CBoxAnswerer answerer;
        CLoopWatch watch(window);
        Button(window, IDC_SAVE_ARCHIVE)->click();
        // The save has written the first table and waits for the second.
        ASSERT_TRUE(WaitFor([&] { return ProgressLine(window)->text().contains(QString::fromUtf8("2 из 2")); }));
        int nTurns = watch.m_nTurns;
        // In 300 ms a timer of 10 ms ticks about 30 times; asking for more than 5 leaves room for
        // a slow machine.
        QTest::qWait(300);
        EXPECT_GT(watch.m_nTurns, nTurns + 5) << "the event loop turns while the command runs";
        EXPECT_TRUE(NoButtonEnabled(window));
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the wait cursor";
        EXPECT_TRUE(answerer.Seen().empty());
        EXPECT_TRUE(ProgressLine(window)->text().startsWith(kLargeTable)) << ProgressLine(window)->text().toStdString();

        lock.Release();
        // The buttons come back only after the box has been answered, so by now the box is among
        // those seen.
        ASSERT_TRUE(WaitFor([&] { return AllButtonsEnabled(window); }));
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].text, QString::fromUtf8("Сохранение прошло успешно"));
        EXPECT_FALSE(answerer.Seen()[0].bWaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Two different texts at least: the line moved on while the command ran.
        EXPECT_GE(watch.m_texts.size(), 2) << watch.m_texts.join(" | ").toStdString();
        EXPECT_EQ(ProgressLine(window)->text(), "") << "the line is cleared once the command ended";
        Button(window, IDC_EXIT)->click();
    });
    // Success in the box is not enough: the table the save had to wait for must be in the script.
    EXPECT_NE(ReadFileBytes(m_dir.File("morkhal_recs.sqb")).find("INSERT INTO `index_cam02_2024`"), std::string::npos);
}

TEST_F(BackupDlgTest, ClosingDuringASaveCancelsItAndKeepsThePreviousScript)
{
    CDialogDatabase db;
    db.AddLargeTable();
    // Names a table the database does not have, so a script written by this save could not be
    // taken for the old one.
    const std::string previous = "DROP TABLE IF EXISTS `index_old_0000000`;\r\n";
    WriteFileBytes(m_dir.File("morkhal_recs.sqb"), previous);
    CBackupDlg dlg(nullptr, kDatabase);
    // Declared outside the body, because the boxes are looked at after the window has closed.
    CBoxAnswerer answerer;
    INT_PTR result = RunModal(dlg, [&](QDialog& window) {
        CTableLock lock(kDatabase, kLargeTable);
        Button(window, IDC_SAVE_ARCHIVE)->click();
        ASSERT_TRUE(WaitFor([&] { return ProgressLine(window)->text().contains(QString::fromUtf8("2 из 2")); }));
        QTest::keyClick(&window, Qt::Key_Escape);
        // Checked without waiting: the line has to change while the key press is being handled.
        EXPECT_EQ(ProgressLine(window)->text(), QString::fromUtf8("Сохранение отменяется, окно закроется"));
        QTest::qWait(100);
        EXPECT_TRUE(window.isVisible()) << "the dialog waits for the save to stop";
        // The save can only come to its stop once the server answers it, and the window closes
        // after that.
        lock.Release();
        EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(answerer.Seen().empty()) << "no box for a cancel the user asked for";
    EXPECT_EQ(ReadFileBytes(m_dir.File("morkhal_recs.sqb")), previous);
    // The whole listing is compared, so any second file in the folder fails the test.
    EXPECT_EQ(ListDirectory(m_dir.Path()), "morkhal_recs.sqb\n") << "no temporary file left";
}

TEST_F(BackupDlgTest, ClosingDuringARestoreLetsItFinishAndShowsItsOutcome)
{
    CDialogDatabase db;
    db.AddLargeTable();
    const char* pszLastTable = "index_cam03_2024";
    // A small table behind the large one. Nearly all of the script is restored before the lock on
    // this table stops the command, so the bar stands above nine tenths of its range and still
    // short of the end.
    Exec(db.Admin(), "CREATE TABLE index_cam03_2024 LIKE index_cam01_2024");
    Exec(db.Admin(), "INSERT INTO index_cam03_2024 VALUES (3, 'c')");
    // Writes the script directly, without the dialog, so that the restore is the only command the
    // window runs.
    ASSERT_TRUE(BackupArchiveIndex(kDatabase, m_dir.File("morkhal_recs.sqb")));
    CBackupDlg dlg(nullptr, kDatabase);
    CBoxAnswerer answerer;
    INT_PTR result = RunModal(dlg, [&](QDialog& window) {
        auto* bar = window.findChild<QProgressBar*>(QString::number(IDC_PROGRESS));
        ASSERT_NE(bar, nullptr);
        CTableLock lock(kDatabase, pszLastTable);
        CLoopWatch watch(window);
        Button(window, IDC_RESTORE_ARCHIVE)->click();
        // The large table is restored; the last one's DROP waits for the lock.
        ASSERT_TRUE(WaitFor([&] { return bar->value() > (bar->maximum() * 9) / 10; }))
            << watch.m_texts.join(" | ").toStdString();
        QTest::qWait(100);
        EXPECT_LT(bar->value(), bar->maximum());
        EXPECT_TRUE(NoButtonEnabled(window));
        EXPECT_GE(watch.m_texts.size(), 2) << watch.m_texts.join(" | ").toStdString();
        // A slow run (a loaded machine, a sanitizer) adds the rate and the time left.
        EXPECT_TRUE(watch.m_texts.back().contains(QString::fromUtf8(", ошибок 0")))
            << watch.m_texts.back().toStdString();

        // Closing cancels a save but not a restore, which has already dropped and refilled tables
        // in the database. The window notes the wish to close and waits.
        window.close();
        EXPECT_EQ(ProgressLine(window)->text(), QString::fromUtf8("Восстановление будет доведено до конца"));
        QTest::qWait(100);
        EXPECT_TRUE(window.isVisible()) << "the dialog waits for the restore";
        EXPECT_TRUE(answerer.Seen().empty());
        lock.Release();
        EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    });
    // The result is that of the close asked for, even though the restore succeeded and said so in
    // its box.
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QString::fromUtf8("Восстановление прошло успешно"));
    // The full counts show that the restore ran to its end, the locked table included.
    EXPECT_EQ(db.Count(kLargeTable), Hex("60000"));
    EXPECT_EQ(db.Count(kSmallTable), Hex("2"));
    EXPECT_EQ(db.Count(pszLastTable), Hex("1"));
}

// The user or the ending session stopping the program (INT, TERM, HUP) is
// the window's close button: the restore still runs to its end and tells
// its outcome.
TEST_F(BackupDlgTest, StopSignalLetsARestoreFinishAndThenClosesTheWindow)
{
    CDialogDatabase db;
    ASSERT_TRUE(BackupArchiveIndex(kDatabase, m_dir.File("morkhal_recs.sqb")));
    CCloseOnStopSignals stopSignals;
    stopSignals.Listen();
    CBackupDlg dlg(nullptr, kDatabase);
    // The framework's main window is the one a stop signal closes. In the program InitInstance
    // sets it; here the test has to.
    theApp.m_pMainWnd = &dlg;
    CBoxAnswerer answerer;
    INT_PTR result = RunModal(dlg, [&](QDialog& window) {
        // The restore must drop and create this table anew, so it waits here until the lock is
        // released.
        CTableLock lock(kDatabase, kSmallTable);
        Button(window, IDC_RESTORE_ARCHIVE)->click();
        ASSERT_TRUE(WaitFor([&] { return !ProgressLine(window)->text().isEmpty(); }));
        for (int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
            // Sent to this thread rather than to the process, so that no other thread receives it.
            // Unhandled, each of the three signals would end the test program.
            pthread_kill(pthread_self(), nSignal);
            ASSERT_TRUE(WaitFor([&] {
                return ProgressLine(window)->text() == QString::fromUtf8("Восстановление будет доведено до конца");
            })) << nSignal;
        }
        QTest::qWait(100);
        EXPECT_TRUE(window.isVisible()) << "the dialog waits for the restore";
        EXPECT_TRUE(answerer.Seen().empty());
        lock.Release();
        EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    });
    // Cleared while the dialog still exists, so that the application is not left with a pointer to
    // a destroyed window.
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QString::fromUtf8("Восстановление прошло успешно"));
}
