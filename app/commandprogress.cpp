#include "app/commandprogress.h"

#include <algorithm>
#include <cstdio>

namespace {

// A rate and a time left are guesses until the command has run this long.
constexpr std::int64_t kSettleMs = 1000;

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(std::int64_t nSeconds)
{
    char text[32];
    if (nSeconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                      static_cast<long long>(nSeconds / 60 % 60), static_cast<long long>(nSeconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(nSeconds / 60),
                      static_cast<long long>(nSeconds % 60));
    return text;
}

// ", <rate> <unit>/с, осталось m:ss" for nDone of nTotal; empty while the
// command has just started or has nothing done yet.
std::string RateAndTimeLeft(std::int64_t nDone, std::int64_t nTotal, std::int64_t nElapsedMs, std::int64_t nUnit,
                            const char* pszUnit)
{
    if (nElapsedMs < kSettleMs || nDone <= 0)
        return {};
    std::int64_t nRate = nDone * 1000 / nElapsedMs;
    std::string text = ", " + std::to_string(nRate / nUnit) + " " + pszUnit + "/с";
    if (nTotal > nDone)
        text += ", осталось " + Duration((nTotal - nDone) * nElapsedMs / nDone / 1000);
    return text;
}

}  // namespace

std::string ProgressText(const CommandProgress& progress)
{
    if (progress.command == EArchiveCommand::Save) {
        if (progress.nCount == 0)
            return "Сохранение: подключение к базе данных";
        std::int64_t nExpected = std::max(progress.nRowsExpected, progress.nRows);
        return progress.strTable + ": " + std::to_string(progress.nIndex) + " из " +
               std::to_string(progress.nCount) + ", строк " + std::to_string(progress.nRows) + " из " +
               std::to_string(nExpected) +
               RateAndTimeLeft(progress.nRows, nExpected, progress.nElapsedMs, 1, "строк");
    }
    if (progress.nBytesTotal == 0)
        return "Восстановление: подключение к базе данных";
    return "Прочитано " + std::to_string(ProgressPermille(progress) / 10) + "%, команд " +
           std::to_string(progress.nStatements) + ", ошибок " + std::to_string(progress.nFailed) +
           RateAndTimeLeft(progress.nBytesRead, progress.nBytesTotal, progress.nElapsedMs, 1 << 20, "МБ");
}

int ProgressPermille(const CommandProgress& progress)
{
    if (progress.command == EArchiveCommand::Save) {
        // A table larger than its estimate must not fill the bar early.
        if (progress.nRowsExpected > 0)
            return static_cast<int>(std::min<std::int64_t>(999, progress.nRows * 1000 / progress.nRowsExpected));
        return progress.nCount > 0 ? (progress.nIndex - 1) * 1000 / progress.nCount : 0;
    }
    return progress.nBytesTotal > 0 ? static_cast<int>(progress.nBytesRead * 1000 / progress.nBytesTotal) : 0;
}
