#include "app/commandprogress.h"

#include <gtest/gtest.h>

// The line and the bar: a save by the rows of all tables (more rows than
// expected never fill the bar), a restore by the script read; the rate and
// the time left once the command has run a second.
TEST(CommandProgress, LineAndBarFollowTheWorkDoneWithRateAndTimeLeft)
{
    struct Case
    {
        CommandProgress progress;
        std::string strText;
        int nPermille;
    };
    auto save = [](int nIndex, std::int64_t nRows, std::int64_t nExpected, std::int64_t nMs) {
        CommandProgress p;
        p.strTable = "index_cam01_2024";
        p.nIndex = nIndex;
        p.nCount = 3;
        p.nRows = nRows;
        p.nRowsExpected = nExpected;
        p.nElapsedMs = nMs;
        return p;
    };
    auto restore = [](std::int64_t nRead, std::int64_t nMs) {
        CommandProgress p;
        p.command = EArchiveCommand::Restore;
        p.nBytesRead = nRead;
        p.nBytesTotal = 100 << 20;
        p.nStatements = 12;
        p.nElapsedMs = nMs;
        return p;
    };
    for (const Case& c : {
             Case{CommandProgress{}, "Сохранение: подключение к базе данных", 0},
             Case{save(1, 1000, 4000, 500), "index_cam01_2024: 1 из 3, строк 1000 из 4000", 250},
             Case{save(1, 1000, 4000, 2000), "index_cam01_2024: 1 из 3, строк 1000 из 4000, 500 строк/с, осталось 0:06",
                  250},
             Case{save(3, 5000, 4000, 2000), "index_cam01_2024: 3 из 3, строк 5000 из 5000, 2500 строк/с", 999},
             Case{save(2, 1000, 0, 2000), "index_cam01_2024: 2 из 3, строк 1000 из 1000, 500 строк/с", 333},
             Case{save(2, 1, 7201, 1000), "index_cam01_2024: 2 из 3, строк 1 из 7201, 1 строк/с, осталось 2:00:00", 0},
             Case{restore(25 << 20, 5000), "Прочитано 25%, команд 12, ошибок 0, 5 МБ/с, осталось 0:15", 250},
         }) {
        EXPECT_EQ(ProgressText(c.progress), c.strText);
        EXPECT_EQ(ProgressPermille(c.progress), c.nPermille) << c.strText;
    }
}
