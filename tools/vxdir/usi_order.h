// The FCC publishes HD.dat, EN.dat and AM.dat each in ascending USI order,
// so nearly every row continues the stream of rows before it and needs no
// sorting: only the few that come out of order do. This tells them apart
// as the rows come, with one row's delay: a row too high for its place
// ("1, 2, 900, 3") is told from one too low ("1, 2, 3, 0, 4") by the row
// after it, so that one stray row costs one row sorted, not every row
// after it.
#ifndef VX_TOOLS_VXDIR_USI_ORDER_H
#define VX_TOOLS_VXDIR_USI_ORDER_H

#include <stdint.h>

enum { ORDER_NONE = -1, ORDER_OUT = 0, ORDER_IN = 1 };

// The rule on its own, from comparisons: whether the row held is out of
// order, given whether the stream has a row yet and the held row is below
// its last, and whether a next row has come, below the held one, below
// the stream's last. The sorted runs (uls_runs.h) apply it to entries.
int held_out_of_order(int has_stream, int held_below_stream, int has_next, int next_below_held,
                      int next_below_stream);

struct usi_order {
  uint64_t last;  // the highest USI let into the stream
  int any_in;     // whether one has been
  uint64_t held;  // the row waiting for its verdict
  int holding;
};

void order_start(usi_order *order);

// The next row's USI: holds it, and returns the verdict on the row held
// before it (ORDER_IN: it continues the stream; ORDER_OUT: it is to be
// sorted), or ORDER_NONE when no row was held.
int order_next(usi_order *order, uint64_t usi);

// The end of the rows, or a pause: the verdict on the row held, or
// ORDER_NONE. The rows after it go on the same stream.
int order_end(usi_order *order);

#endif
