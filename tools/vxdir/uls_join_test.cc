// Joining the tables: which licences become records, why the others do
// not, which licence of a call is kept, and the records in lookup order
// in the directory handed to the join.
#include "tools/vxdir/uls_join.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/fake_disk.h"
#include "tools/vxdir/record_fill.h"

// One licence as the tables hold it; `has_en`/`has_am` say whether it has
// those rows at all.
struct licence_entries {
  // Joins the HD, EN and AM rows of one licence; the test gives each licence its own, so no row
  // replaces another.
  uint64_t usi;
  const char *call;
  char status;
  int32_t date;  // effective, else grant
  int has_en, has_am;
  int unreadable_hd, unreadable_en;
  const char *last_name;
  // Bits 1u << CUT_x, carried by the EN row and counted only if the licence's record is written.
  uint16_t cut_mask;
};

// Fills one table per pass. A failed ASSERT returns from this helper only, so the test itself
// would carry on with part of the rows.
static void fill_tables(row_tables *tables, const std::vector<licence_entries> &licences) {
  for (const licence_entries &l : licences) {
    hd_entry hd;
    memset(&hd, 0, sizeof hd);
    hd.usi = l.usi;
    hd.status = l.status;
    hd.chosen_date = l.date;
    // The join splits this by division into year 2030, month 1 and day 15.
    hd.expiry = 20300115;
    hd.service[0] = 'H';
    hd.service[1] = 'A';
    hd.unreadable = (unsigned char)l.unreadable_hd;
    call_parts parts;
    int fault = CALL_OK;
    // When the split fails, the call stays zero bytes; the join never uses them, since a fault
    // other than CALL_OK rejects the licence first.
    if (split_call(l.call, strlen(l.call), &parts, &fault)) {
      unsigned char record[RECORD_SIZE];
      record_blank(record);
      put_call(record, &parts);
      // Taken from the start of a blank record, so the call keeps the padding and positions the
      // join copies back to the same place.
      memcpy(hd.call, record, sizeof hd.call);
    }
    hd.call_fault = (unsigned char)fault;
    ASSERT_EQ(tables_add_hd(tables, &hd), 1);
  }
  for (const licence_entries &l : licences) {
    // With no row at all the join counts no_entity, which is a different outcome from a row marked
    // unreadable.
    if (!l.has_en) continue;
    en_entry en;
    memset(&en, 0, sizeof en);
    en.usi = l.usi;
    en.unreadable = (unsigned char)l.unreadable_en;
    en.cut_mask = l.cut_mask;
    unsigned char record[RECORD_SIZE];
    record_blank(record);
    put_field(record, FIELD_LAST_NAME, l.last_name, strlen(l.last_name));
    // The EN row holds a slice of the record, so the name has to be placed at its record offset
    // before the slice is cut out.
    memcpy(en.fields, record + EN_BYTES_OFFSET, EN_BYTES);
    ASSERT_EQ(tables_add_en(tables, &en), 1);
  }
  for (const licence_entries &l : licences) {
    if (!l.has_am) continue;
    am_entry am;
    memset(&am, 0, sizeof am);
    am.usi = l.usi;
    am.operator_class = 'E';
    ASSERT_EQ(tables_add_am(tables, &am), 1);
  }
}

// "CALL LASTNAME" of each record written, in order.
static std::vector<std::string> written_calls(const std::string &bytes) {
  std::vector<std::string> calls;
  // Reads whole records from byte zero; a shorter tail would be dropped without notice.
  for (size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    // Names are compared by their first 8 characters at most, so longer test names must differ
    // within those.
    std::string call = bytes.substr(at, 6), name = bytes.substr(at + FIELD_LAST_NAME.offset, 8);
    call.erase(0, call.find_first_not_of(' '));
    call.erase(call.find_last_not_of(' ') + 1);
    name.erase(name.find_last_not_of(' ') + 1);
    calls.push_back(call + " " + name);
  }
  return calls;
}

TEST(UlsJoin, ActiveWholeLicencesBecomeRecordsTheLatestOfEachCall) {
  ScratchDir folder(false);
  const std::vector<licence_entries> licences = {
      {1, "W1AA", 'A', 20200101, 1, 1, 0, 0, "KEPT", 0},
      {2, "W1BB", 'C', 20200101, 1, 1, 0, 0, "CANCELLED", 0},
      {3, "W1CC", 'E', 20200101, 1, 1, 0, 0, "EXPIRED", 0},
      {4, "W1DD", 'X', 20200101, 1, 1, 0, 0, "OTHER", 0},
      {5, "W1EE", 'A', 20200101, 0, 1, 0, 0, "", 0},
      {6, "W1FF", 'A', 20200101, 1, 0, 0, 0, "NOAM", 0},
      {7, "W1GG", 'A', 20200101, 1, 1, 1, 0, "BADHD", 0},
      {8, "W1HH", 'A', 20200101, 1, 1, 0, 1, "BADEN", 0},
      {9, "W1I", 'A', 20200101, 1, 1, 0, 0, "SHORT", 0},
      // One call, three active licences: the latest date wins; on the
      // same date, the row read last.
      {10, "K2AB", 'A', 20190101, 1, 1, 0, 0, "OLDER", 0},
      {11, "K2AB", 'A', 20210101, 1, 1, 0, 0, "NEWER", 0},
      {12, "K2AB", 'A', 20210101, 1, 1, 0, 0, "NEWEST", (uint16_t)(1u << CUT_CITY | 1u << CUT_ZIP)},
      {13, "N3XYZ", 'A', 20200101, 1, 1, 0, 0, "THIRD", 0},
  };
  // The results must be the same whether the pool has 1 MiB or a single byte.
  for (size_t memory : {(size_t)1 << 20, (size_t)1}) {
    FakeDisk disk;
    row_tables tables;
    std::string path = folder.file("out.dir");
    tables_start(&tables, &disk, path.c_str(), memory);
    fill_tables(&tables, licences);
    directory_output output;
    ASSERT_EQ(output_open(&output, &disk, path.c_str()), 1);
    uls_join_counts counts = uls_join_counts();
    record_candidates candidates;
    // Comes after tables_start, because the candidates sort in the tables' pool and share their
    // tally.
    candidates_start(&candidates, &tables, &disk, path.c_str());
    // The null report and Canadian counts are never touched, as every candidate here is a licence.
    // The call also closes the tables and candidates.
    ASSERT_EQ(join_and_write(&tables, &candidates, &counts, nullptr, nullptr, &output), 1);
    ASSERT_EQ(output_commit(&output), 1);
    // Keys compare digit and suffix before prefix, so W1AA precedes K2AB.
    EXPECT_EQ(written_calls(read_file(path)),
              (std::vector<std::string>{"W1AA KEPT", "K2AB NEWEST", "N3XYZ THIRD"}))
        << memory;
    // Each licence ends in exactly one count: 3 written, 3 not active, 1 without EN, 1 without AM,
    // 2 unreadable, 1 bad call and 2 older make 13.
    EXPECT_EQ(counts.licences, 13);
    EXPECT_EQ(counts.written, 3);
    EXPECT_EQ(counts.not_active_cancelled, 1);
    EXPECT_EQ(counts.not_active_expired, 1);
    EXPECT_EQ(counts.not_active_other, 1);
    EXPECT_EQ(counts.no_entity, 1);
    EXPECT_EQ(counts.no_amateur, 1);
    EXPECT_EQ(counts.unreadable_licence, 2);
    EXPECT_EQ(counts.bad_call[CALL_SHORT], 1);
    // USI 10 loses to 12 by date, USI 11 by row order alone.
    EXPECT_EQ(counts.older_licence, 2);
    EXPECT_EQ(counts.cut[CUT_CITY], 1);
    EXPECT_EQ(counts.cut[CUT_ZIP], 1);
    EXPECT_EQ(counts.cut[CUT_STREET], 0);
    EXPECT_EQ(disk.open_count(), 0);
    // Only the directory and its two companions remain, so no sorting run is left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.dir", "out.dir.calls", "out.dir.names"}));
  }
}
