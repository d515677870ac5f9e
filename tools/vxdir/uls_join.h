// Joining the tables into records and writing them in call key order. The
// tables are read in USI order, a licence at a time: its latest HD, EN and
// AM rows. Each active licence becomes a record, which goes with its call
// key and dates into sorted runs beside the output; the runs, merged, give
// the records in key order, the licence to keep first within one call.
#ifndef VX_TOOLS_VXDIR_ULS_JOIN_H
#define VX_TOOLS_VXDIR_ULS_JOIN_H

#include <stddef.h>

#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/uls_tables.h"

// Writes the records to `output`, already open, sorting them in the
// tables' memory pool (the runs go beside the output, on its disk); closes
// the tables. Returns 1, or 0 after a message.
int join_and_write(row_tables *tables, uls_join_counts *counts, directory_output *output);

#endif
