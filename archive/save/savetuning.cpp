/*
 * One changeable set of values for the whole process, made on first use.
 */
#include "archive/save/savetuning.h"

SaveTuning& GetSaveTuning()
{
    static SaveTuning tuning;
    return tuning;
}
