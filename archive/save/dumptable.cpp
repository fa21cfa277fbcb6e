#include "archive/save/backup.h"

#include "archive/common/progress.h"
#include "archive/save/querysent.h"
#include "archive/save/readtablepiece.h"
#include "archive/save/rowstatements.h"
#include "archive/save/tableblockwriter.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"
#include "archive/script/scriptformat.h"
#include "db/mysqlconnection.h"

bool DumpTable(CMySQLConnection& connection, CByteSink& file, const TablePlan& plan, DumpContext& context)
{
    // The table's metadata lock comes before the snapshot: the empty read
    // waits until a client that holds the table locked lets go (or the
    // session's lock wait is over), and the first row read, after it,
    // opens the snapshot, so a table filled under such a lock is saved
    // whole. The lock is held until the commit, so no ALTER lands between
    // the CREATE line and the rows.
    if (!ExecuteSent(connection, "START TRANSACTION READ ONLY") ||
        !ExecuteSent(connection, NamedStatement("SELECT 1 FROM ", plan.strName, " LIMIT 0")))
        return TableFailure(connection, plan.strName);
    CTableBlockWriter writer(file, context, plan.strName, plan.nEstimatedRows);
    RowStatements statements;
    if (!ReadRowStatements(connection, plan.strName, statements))
        return false;
    // A table planned in ranges is read range after range, in key order, in
    // the one snapshot: the rows of all of them in the order of the key.
    for (std::size_t nRange = 0; nRange < plan.ranges.size(); ++nRange) {
        if (!ReadTablePiece(connection, plan, statements, nRange, nRange == 0, context.nPacketLimit, writer))
            return false;
    }
    if (!writer.End())
        return false;
    if (!ExecuteSent(connection, "COMMIT"))
        return TableFailure(connection, plan.strName);
    return true;
}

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
