// `vxdir check` of the place data beside a directory (directory/place_data.h).
#ifndef VX_TOOLS_VXDIR_PLACES_PLACE_CHECK_H
#define VX_TOOLS_VXDIR_PLACES_PLACE_CHECK_H

#include <stdio.h>

// Checks `directory_path`.places: its header and length, its entries' CRC,
// each entry (a known kind, a key of its shape, a point on the map) and
// their order (keys ascending, none twice), the first faults, then a
// closing line, to `report`; nothing when it is not there (which is no
// fault). Returns its faults, or -1 when it cannot be read.
long check_place_data(const char *directory_path, FILE *report);

#endif
