#include "app/backupapp.h"
#include "app/backupdlg.h"
#include "archive/lasterror.h"
#include "db/connectionsettings.h"
#include "tests/app/dialogdriver.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString kSaveFailed = QString::fromUtf8("Ошибка сохранения данных:\n'Нет соединения с базой данных'");

// The morkhal database the dialog's commands work on, with one
// archive-index table.
class MorkhalDatabase
{
public:
    MorkhalDatabase()
    {
        auto admin = AdminConnection();
        Exec(*admin, "DROP DATABASE IF EXISTS morkhal");
        Exec(*admin, "CREATE DATABASE morkhal");
        Exec(*admin, "CREATE TABLE morkhal.index_cam01_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(100))");
        Exec(*admin, R"(INSERT INTO morkhal.index_cam01_2024 VALUES (1, 'd:\\arc\\0001.rec'), (2, NULL))");
    }
    ~MorkhalDatabase()
    {
        auto admin = AdminConnection();
        Exec(*admin, "DROP DATABASE IF EXISTS morkhal");
    }
};

// Clicks the button and returns the message boxes its command showed.
std::vector<SeenBox> Click(QDialog& window, unsigned int nID)
{
    CBoxAnswerer answerer;
    Button(window, nID)->click();
    return answerer.Seen();
}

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
    CBackupDlg dlg;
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
        EXPECT_EQ(window.findChildren<QPushButton*>().size(), 3);

        EXPECT_LT(save->y(), restore->y());
        EXPECT_LT(restore->y(), exit->y());
        int gapAfterSave = restore->y() - save->geometry().bottom();
        int gapBeforeExit = exit->y() - restore->geometry().bottom();
        EXPECT_GT(gapBeforeExit, 2 * gapAfterSave);
        for (auto* button : {save, restore, exit}) {
            EXPECT_EQ(button->x(), save->x());
            EXPECT_EQ(button->size(), save->size());
            EXPECT_TRUE(window.rect().contains(button->geometry()));
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
            // The text fits on the button.
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width());
        }
        EXPECT_EQ(window.focusWidget(), save);
        EXPECT_FALSE(window.windowIcon().isNull());
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, SaveWithoutServerShowsTheSameReasonEveryTime)
{
    GetConnectionSettings().port = 1;  // nothing listens there
    CBackupDlg dlg;
    RunModal(dlg, [](QDialog& window) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto boxes = Click(window, IDC_SAVE_ARCHIVE);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, kSaveFailed) << "attempt " << attempt;
            EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(boxes[0].title, QString::fromStdString(AfxGetApp()->GetAppName()));
            EXPECT_FALSE(boxes[0].bWaitCursor);
        }
        EXPECT_EQ(g_strLastError, "");
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, RestoreWithoutScriptSaysTheFileCannotBeOpened)
{
    MorkhalDatabase db;
    CBackupDlg dlg;
    RunModal(dlg, [](QDialog& window) {
        auto boxes = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8("Ошибка восстановления данных:\n'Не удалось открыть файл'"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, SaveThenRestoreReportSuccess)
{
    MorkhalDatabase db;
    CBackupDlg dlg;
    RunModal(dlg, [&](QDialog& window) {
        auto saved = Click(window, IDC_SAVE_ARCHIVE);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].text, QString::fromUtf8("Сохранение прошло успешно"));
        EXPECT_EQ(saved[0].icon, QMessageBox::Information);
        EXPECT_TRUE(FileExists(m_dir.File("morkhal_recs.sqb")));

        auto admin = AdminConnection();
        Exec(*admin, "DROP TABLE morkhal.index_cam01_2024");
        auto restored = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(restored[0].text, QString::fromUtf8("Восстановление прошло успешно"));
        EXPECT_EQ(restored[0].icon, QMessageBox::Information);
        EXPECT_EQ(QueryRows(*admin, "SELECT path FROM morkhal.index_cam01_2024 ORDER BY id"),
                  (std::vector<std::vector<std::string>>{{Hex(R"(d:\arc\0001.rec)")}, {"NULL"}}));
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, FileErrorShowsTheFrameworksBoxAndTheDialogStaysOpen)
{
    MorkhalDatabase db;
    ::mkdir("morkhal_recs.sqb", 0755);  // opens, but every read fails
    CBackupDlg dlg;
    INT_PTR result = RunModal(dlg, [](QDialog& window) {
        auto boxes = Click(window, IDC_RESTORE_ARCHIVE);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(boxes[0].text.contains("morkhal_recs.sqb")) << boxes[0].text.toStdString();
        EXPECT_FALSE(boxes[0].text.contains(QString::fromUtf8("Ошибка восстановления")));
        EXPECT_TRUE(window.isVisible());
        Button(window, IDC_EXIT)->click();
    });
    EXPECT_EQ(result, 0);
}

TEST_F(BackupDlgTest, ExitEndsWithZeroAndCancelCommandsWithTwo)
{
    CBackupDlg dlg;
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { Button(window, IDC_EXIT)->click(); }), 0);
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { QTest::keyClick(&window, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(RunModal(dlg, [](QDialog& window) { window.close(); }), IDCANCEL);
}

TEST_F(BackupDlgTest, EnterPressesTheFocusedButton)
{
    CBackupDlg dlg;
    EXPECT_EQ(RunModal(dlg,
                       [](QDialog& window) {
                           Button(window, IDC_EXIT)->setFocus();
                           QTest::keyClick(&window, Qt::Key_Return);
                       }),
              0);
}

TEST_F(BackupDlgTest, HelpKeyAsksForTheHelpFileNamedAfterTheProgram)
{
    CBackupDlg dlg;
    RunModal(dlg, [](QDialog& window) {
        CBoxAnswerer answerer;
        QTest::keyClick(&window, Qt::Key_F1);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_TRUE(answerer.Seen()[0].text.contains(QString::fromStdString(AfxGetApp()->GetHelpFilePath())));
        Button(window, IDC_EXIT)->click();
    });
}

TEST_F(BackupDlgTest, MinimisedWindowPaintsTheIconCentred)
{
    CBackupDlg dlg;
    RunModal(dlg, [&](QDialog& window) {
        HICON icon = reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon, dlg.GetIcon(TRUE));

        window.showMinimized();
        ASSERT_TRUE(dlg.IsIconic());
        QImage image(window.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // a minimised window shows no controls
        window.showNormal();

        int x = (window.width() - 32 + 1) / 2;
        int y = (window.height() - 32 + 1) / 2;
        QImage expected(32, 32, QImage::Format_ARGB32);
        expected.fill(window.palette().window().color());
        {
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
    QTimer::singleShot(0, [&] {
        mainWindow = theApp.m_pMainWnd;
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            Button(*window, IDC_EXIT)->click();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_EQ(QCoreApplication::organizationName(), "Local AppWizard-Generated Applications");
}
