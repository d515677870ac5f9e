#include "tools/vxdir/usi_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The verdicts on `usis`, in their order: 'I' in the stream, 'O' to sort.
static std::string verdicts(usi_order *order, const std::vector<uint64_t> &usis) {
  std::string said;
  auto add = [&said](int v) {
    if (v != ORDER_NONE) said += v == ORDER_IN ? 'I' : 'O';
  };
  for (uint64_t usi : usis) add(order_next(order, usi));
  add(order_end(order));
  return said;
}

TEST(UsiOrder, SendsOnlyTheRowsOutOfOrderToSorting) {
  struct {
    const char *what;
    std::vector<uint64_t> usis;
    const char *said;
  } cases[] = {
      {"as published", {10, 20, 30, 40}, "IIII"},
      {"later rows of one licence", {10, 10, 20, 20, 20, 30}, "IIIIII"},
      {"one row too low in the middle", {10, 20, 30, 5, 40, 50}, "IIIOII"},
      {"one row too high in the middle", {10, 20, 900, 30, 40}, "IIOII"},
      {"two rows too low together", {10, 20, 30, 1, 2, 40}, "IIIOOI"},
      {"too high at the start", {900, 10, 20, 30}, "OIII"},
      {"too low at the end", {10, 20, 30, 5}, "IIIO"},
      {"a file reversed", {50, 40, 30, 20, 10}, "OOOOI"},
      {"one row", {7}, "I"},
      {"none", {}, ""},
  };
  for (const auto &c : cases) {
    usi_order order;
    order_start(&order);
    EXPECT_EQ(verdicts(&order, c.usis), c.said) << c.what;
  }
}

TEST(UsiOrder, ADailysRowsAfterTheWeeklyAreSortedExceptNewLicences) {
  usi_order order;
  order_start(&order);
  EXPECT_EQ(verdicts(&order, {10, 20, 30, 40}), "IIII");
  // Changes to licences the weekly holds fall inside it; licences granted
  // since come after its last one and continue the stream.
  EXPECT_EQ(verdicts(&order, {15, 25, 40, 50, 60}), "OOIII");
  EXPECT_EQ(verdicts(&order, {45, 70}), "OI");
}
