/*
 * Writes the tables one after another over one connection, in the order of the plans, announcing
 * each by its place counted from 1, and stops at the first that fails.
 */
#include "archive/save/backup.h"

#include "archive/common/progress.h"
#include "archive/save/tableplan.h"

bool DumpTablesInTurn(CMySQLConnection& connection, CByteSink& file, const std::vector<TablePlan>& plans,
                      DumpContext& context)
{
    for (std::size_t i = 0; i < plans.size(); ++i) {
        context.nIndex = static_cast<int>(i + 1);
        if (context.pProgress)
            context.pProgress->OnSaveProgress(plans[i].strName, context.nIndex, context.nCount, context.nRows);
        if (!DumpTable(connection, file, plans[i], context))
            return false;
    }
    return true;
}
