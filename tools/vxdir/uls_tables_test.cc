// The tables of rows: the latest row of each USI, in USI order, whatever
// order the rows came in and however many went to disk; a later row that
// was not read still stands for its licence.
#include "tools/vxdir/uls_tables.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/fake_disk.h"

// A row taken: its table, USI, and a mark to tell it by (the status of an
// HD entry, the class of an AM entry); "" for a row not read.
struct taken {
  int kind;
  uint64_t usi;
  char mark;
};

// What the latest cursor of one table gives: "usi:mark" each, '!' for
// an entry standing for a row not read.
static std::string latest_of(run_store *table, int kind) {
  latest_cursor cursor;
  EXPECT_EQ(latest_start(&cursor, table), 1);
  std::string seen;
  hd_entry hd;
  am_entry am;
  for (;;) {
    int more = kind == KIND_HD ? latest_next(&cursor, &hd, sizeof hd) : latest_next(&cursor, &am, sizeof am);
    if (!more) break;
    uint64_t usi = kind == KIND_HD ? hd.usi : am.usi;
    char mark = kind == KIND_HD ? (hd.unreadable ? '!' : hd.status) : (am.unreadable ? '!' : am.operator_class);
    seen += std::to_string(usi) + ":" + mark + " ";
  }
  EXPECT_EQ(cursor.merge.failed, 0);
  return seen;
}

static void add(row_tables *tables, const taken &t) {
  if (t.mark == 0) {
    ASSERT_EQ(tables_add_unreadable(tables, t.kind, t.usi), 1);
  } else if (t.kind == KIND_HD) {
    hd_entry hd;
    memset(&hd, 0, sizeof hd);
    hd.usi = t.usi;
    hd.status = t.mark;
    ASSERT_EQ(tables_add_hd(tables, &hd), 1);
  } else {
    am_entry am;
    memset(&am, 0, sizeof am);
    am.usi = t.usi;
    am.operator_class = t.mark;
    ASSERT_EQ(tables_add_am(tables, &am), 1);
  }
}

TEST(UlsTables, LatestRowOfEachUsiInUsiOrder) {
  ScratchDir folder(false);
  // A weekly source's HD and AM members, then a daily one's.
  const std::vector<taken> rows = {
      {KIND_HD, 30, 'A'}, {KIND_HD, 10, 'A'}, {KIND_HD, 20, 'A'}, {KIND_HD, 10, 'C'},
      {KIND_AM, 20, 'E'}, {KIND_AM, 10, 'G'},
      {KIND_HD, 20, 'E'}, {KIND_HD, 30, 0},  {KIND_HD, 40, 'A'},
      {KIND_AM, 10, 0},   {KIND_AM, 10, 'T'}, {KIND_AM, 20, 0},
  };
  const std::string hd_expected = "10:C 20:E 30:! 40:A ";
  const std::string am_expected = "10:T 20:! ";
  // The tables keep the output's path while they live.
  const std::string output = folder.file("out.dir");
  for (size_t memory : {(size_t)1 << 20, (size_t)1, sizeof(hd_entry) * 2}) {
    FakeDisk disk;
    row_tables tables;
    tables_start(&tables, &disk, output.c_str(), memory);
    for (const taken &t : rows) add(&tables, t);
    EXPECT_EQ(latest_of(&tables.hd, KIND_HD), hd_expected) << memory;
    EXPECT_EQ(latest_of(&tables.am, KIND_AM), am_expected) << memory;
    tables_close(&tables);
    EXPECT_EQ(disk.open_count(), 0);
  }
}

TEST(UlsTables, FindPassesOverUsisBelowAndKeepsItsPlace) {
  FakeDisk disk;
  row_tables tables;
  tables_start(&tables, &disk, nullptr, 1 << 20);
  for (uint64_t usi : {5, 3, 9, 7, 3}) add(&tables, {KIND_AM, usi, (char)('0' + usi)});
  latest_cursor cursor;
  ASSERT_EQ(latest_start(&cursor, &tables.am), 1);
  am_entry am;
  struct find_case {
    uint64_t usi;
    int found;
  } cases[] = {{1, 0}, {3, 1}, {4, 0}, {5, 1}, {9, 1}, {9, 0}, {11, 0}};
  for (const find_case &c : cases) {
    EXPECT_EQ(latest_find(&cursor, c.usi, &am, sizeof am), c.found) << c.usi;
    if (c.found) {
      EXPECT_EQ(am.usi, c.usi);
    }
  }
  tables_close(&tables);
  EXPECT_EQ(disk.calls, std::vector<std::string>{});  // small enough to stay in memory
}
