// Read faults on the directory, on the recording double: a failed or short
// read at any probe of a lookup, or at the listing's read, or a file that
// shrinks after it was counted. The double leaves a poisoned record (the
// sought call's key under the name POISON) in every byte a read did not
// deliver, so a search that compared those bytes, or a listing that showed
// them, would give itself away.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "request/function_name.h"
#include "request/output_buffer.h"
#include "request/qth.h"
#include "request/run.h"
#include "testing/arg_list.h"
#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

// K1AA ... K1AM: thirteen records in key order.
std::vector<std::string> listed_calls() {
  std::vector<std::string> calls;
  for (char c = 'A'; c <= 'M'; c++) calls.push_back(std::string("K1A") + c);
  return calls;
}

std::string directory_bytes() {
  std::string bytes;
  for (const std::string &call : listed_calls()) bytes += record_for_call(call);
  return bytes;
}

std::string poison_for(const std::string &call) {
  return record_for_call(call, {{FIELD_LAST_NAME, "POISON"}, {FIELD_CITY, "POISONVILLE"}, {FIELD_FIRST_NAME, "X"}});
}

struct lookup_outcome {
  int found;
  std::string answer;
  int reads;
};

class ReadFaults : public testing::Test {
 protected:
  void TearDown() override {
    if (directory.file >= 0) end_lookup(&directory);
  }

  // One lookup on `bytes`, with the fault the double is set up for.
  lookup_outcome lookup_of(const std::string &bytes, const std::string &call) {
    dir.write("calls.dat", bytes);
    if (directory.file >= 0) end_lookup(&directory);
    read_guard guard = {&fake, 0, {0}};
    start_lookup(&directory, &guard, fake.file_open_read("calls.dat"), (int64_t)bytes.size());
    fake.read_at_count = 0;
    char out[OUTPUT_BUFFER_SIZE];
    memset(out, '#', sizeof out);
    int found = lookup_call(&directory, call.c_str(), out, sizeof out);
    return {found, std::string(out, strnlen(out, sizeof out)), fake.read_at_count};
  }

  // The listing of `record` read whole, on a platform of its own.
  std::string listing_of(const std::string &record) {
    FakePlatform plain;
    dir.write("one.dat", record);
    read_guard guard = {&plain, 0, {0}};
    lookup one;
    start_lookup(&one, &guard, plain.file_open_read("one.dat"), (int64_t)record.size());
    char out[OUTPUT_BUFFER_SIZE];
    format_listing(&one, 0, out, sizeof out);
    end_lookup(&one);
    return out;
  }

  void clear_faults() {
    fake.fail_read_at = 0;
    fake.short_read_at = 0;
    fake.short_read_bytes = 0;
  }

  ScratchDir dir;
  FakePlatform fake;
  lookup directory = {-1, 0, 0, 0, {&fake, 0, {0}}, 0, {0, 0, {0}}};
};

TEST_F(ReadFaults, AFaultAtAnyReadOfALookupNeverComparesOrShowsUnreadBytes) {
  const struct {
    const char *name;
    bool fail;
    long deliver;  // bytes a short read delivers
  } faults[] = {
      {"failed", true, 0},      {"nothing", false, 0},     {"one byte", false, 1},  {"no whole key", false, 5},
      {"just the key", false, 6}, {"half", false, 60},     {"all but the line end", false, 127},
  };
  // Listed at the first midpoint, listed elsewhere, first, last; unlisted between and beyond.
  const std::vector<std::string> calls = {"K1AG", "K1AH", "K1AA", "K1AM", "K1AHX", "K1A@", "K1AZ"};
  for (const std::string &call : calls) {
    clear_faults();
    fake.unread_fill.clear();
    lookup_outcome clean = lookup_of(directory_bytes(), call);
    // The listing takes the bytes of the probe that found the call: no
    // read of its own.
    int probes = clean.reads;
    ASSERT_LE(probes, 3 + 2);  // floor(log2 13) + 2
    fake.unread_fill = poison_for(call);

    for (const auto &fault : faults) {
      for (int k = 1; k <= clean.reads + 1; k++) {
        SCOPED_TRACE(call + ", read " + std::to_string(k) + " " + fault.name);
        clear_faults();
        if (fault.fail) fake.fail_read_at = k;
        else fake.short_read_at = k, fake.short_read_bytes = fault.deliver;
        lookup_outcome got = lookup_of(directory_bytes(), call);

        EXPECT_EQ(got.answer.find("POISON"), std::string::npos) << got.answer;
        EXPECT_LE(got.reads, clean.reads);
        long delivered = fault.fail ? 0 : fault.deliver;
        if (k <= probes && delivered < RECORD_KEY_BYTES) {
          // The probe had no key to compare: the search ends there.
          EXPECT_EQ(got.found, 0);
          EXPECT_EQ(got.reads, k);
          EXPECT_EQ(got.answer, call + " not found\n");
        } else if (k == clean.reads && clean.found) {
          // The probe that found it: what arrived, then blanks.
          std::string record = record_for_call(call).substr(0, (size_t)delivered);
          record.resize(RECORD_SIZE, ' ');
          EXPECT_EQ(got.found, 1);
          EXPECT_EQ(got.answer, listing_of(record));
        } else {
          // A probe whose key arrived, or a fault past the last read: as without it.
          EXPECT_EQ(got.found, clean.found);
          EXPECT_EQ(got.answer, clean.answer);
        }
      }
    }
  }
}

TEST_F(ReadFaults, DirectoryThatShrinksAfterItWasCounted) {
  const struct {
    long keep;
    std::vector<std::string> port;  // each call's answer after its line end
  } cases[] = {
      {0, {"K1AG not found\r", "K1AH not found\r"}},
      {100, {"K1AG not found\r", "K1AH not found\r"}},
      // The first probe (record 6, K1AG) gets 50 bytes: its key, not all its listing.
      {6 * RECORD_SIZE + 50, {"JOHN Q. PUBLIC JR - K1AG  (  ) 1/0/0\r12 ELM S\r,  \r", "K1AH not found\r"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keep);
    FakePlatform run;
    run.unread_fill = poison_for("K1AH");
    run.shrink_after_length = c.keep;
    dir.write("calls.dat", directory_bytes());
    dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
    ArgList args({"1", "N0CALL", "qth", "K1AG", "K1AH"});
    EXPECT_EQ(run_request(&run, args.argc(), args.argv()), 0);
    std::string expected = "\r" + c.port[0] + "\r" + c.port[1];
    if (c.port[0].find("JOHN") == 0) expected += "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";
    EXPECT_EQ(run.port_bytes, expected);
    EXPECT_EQ(run.open_handles, 0);
    EXPECT_EQ(run.calls_starting("shrink failed").size(), 0u);
  }
}

}  // namespace
