#include "archive/restore/resolveplan.h"

#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/tableswap.h"

#include <map>
#include <optional>
#include <set>
#include <string>

RestorePlan ResolvePlan(CScriptSession& session, const RestorePlan& plan, ScriptOutcome& outcome)
{
    RestorePlan resolved = plan;
    const bool bNoneLeft = DropLeftoverTables(session);
    // Not knowing is taken as tied, and as holding the table.
    const std::optional<std::set<std::string>> tied = session.TiedTables();
    const std::optional<std::set<std::string>> live = bNoneLeft ? session.BaseTables() : std::nullopt;
    // Each name as the server compares it, with the script's name of its
    // first block.
    std::map<std::string, std::string> seen;
    for (PlannedBlock& block : resolved.blocks) {
        const std::string name = session.Compared(block.strTable);
        const auto [first, bFirst] = seen.emplace(name, block.strTable);
        if (!bFirst && resolved.oneConnection == EOneConnection::None)
            resolved.oneConnection = EOneConnection::OneTable;
        if (first->second != block.strTable)
            outcome.OneTable(first->second, block.strTable);
        // An older writer's lone DROP TABLE works on the live table itself.
        if (block.mode == EBlockMode::DropOnly)
            continue;
        block.bFresh = bFirst && live;
        block.bLive = block.bFresh && live->contains(name);
        const bool bHeld = !live || live->contains(name);
        if (block.BuiltBeside() && bHeld && (block.bTied || !tied || tied->contains(name))) {
            block.mode = EBlockMode::Refused;
            block.nRefusedLine = block.nFirstLine;
            block.strRefusal = "таблицу с другой связывает внешний ключ, а заменить её целиком, пока она есть в базе "
                               "данных, нельзя";
            block.bSplittable = false;
        }
    }
    return resolved;
}
