#include "tools/vxdir/usi_order.h"

void order_start(usi_order *order) {
  order->last = 0;
  order->any_in = 0;
  order->held = 0;
  order->holding = 0;
}

// The held row is out of order when it is below the stream, or when the
// row after it is below it but not below the stream: then it is the one
// that is too high.
int held_out_of_order(int has_stream, int held_below_stream, int has_next, int next_below_held,
                      int next_below_stream) {
  return (has_stream && held_below_stream) || (has_next && next_below_held && (!has_stream || !next_below_stream));
}

static int verdict(usi_order *order, int has_next, uint64_t next) {
  uint64_t held = order->held;
  if (held_out_of_order(order->any_in, held < order->last, has_next, next < held, next < order->last))
    return ORDER_OUT;
  order->last = held;
  order->any_in = 1;
  return ORDER_IN;
}

int order_next(usi_order *order, uint64_t usi) {
  int said = order->holding ? verdict(order, 1, usi) : ORDER_NONE;
  order->held = usi;
  order->holding = 1;
  return said;
}

int order_end(usi_order *order) {
  if (!order->holding) return ORDER_NONE;
  order->holding = 0;
  return verdict(order, 0, 0);
}
