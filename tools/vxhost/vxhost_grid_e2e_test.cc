// grid through vxhost in each of its modes and at both of a session's
// prompts: the function and the node's locator (VXQTH_LOCATOR, as the
// socket units hand vxhost /etc/default/vxqth) reach vxqth, the calls lose
// their SSIDs, and the status is the answer's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/place_data.h"
#include "testing/e2e_checks.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/output.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

// Place data for the records of set_up, all of them at ZIP 01101,
// Springfield, MA.
std::string springfield_places() {
  // The coordinates are in millionths of a degree, west negative: 42.1064, -72.5936, which falls
  // in square FN32, the locator the answers expect. The ZIP is five bare digits with no
  // terminating zero.
  place_entry entry = {{'0', '1', '1', '0', '1'}, PLACE_ZCTA, {42106400, -72593600}};
  unsigned char bytes[PLACE_ENTRY_SIZE];
  encode_place_entry(&entry, bytes);
  // The checksum is taken over the encoded bytes, so the entry has to be encoded before the header
  // is filled in.
  place_header header = {1, PLACES_FROM_CENSUS, credit_crc32(bytes, sizeof bytes)};
  unsigned char head[PLACE_HEADER_SIZE];
  encode_place_header(&header, head);
  // Both lengths are given because the encoded bytes may hold zeros, at which a plain C string
  // would end.
  return std::string((const char *)head, sizeof head) + std::string((const char *)bytes, sizeof bytes);
}

TEST(VxhostGrid, EveryModeAndBothPromptsHandGridOn) {
  // Distance and bearing run from the middle of FN31pr, about 41.73, -72.71: some 42 km north and
  // 9.5 km east make 43 km at 13 degrees.
  const std::string located = "\rKZ1XYZ FN32 ZIP 01101, 43 km, bearing 13\r";
  // Both credit lines belong to an answer that located something; the case with only W1XZ expects
  // neither.
  const std::string answers = located + "\rW1XZ not found\r" + credit + "Places: the US Census Bureau's gazetteer\r";
  const std::string staying = STAYING_PROMPT;
  const std::string logged = "KZ1XYZ grid found FN32\nW1XZ grid not found\n";
  // A leading GRID after qth picks the function, so that row's log opens with grid, not qth.
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    int status;
    std::string out, log;
  } cases[] = {
      {"a node's command", {VXQTH_BINARY, "1", "n0call", "grid", "kz1xyz-7", "w1xz"}, "", 0, answers,
       request_line("grid", "N0CALL", "1") + logged},
      {"a node's QTH command", {VXQTH_BINARY, "1", "n0call", "qth", "GRID", "kz1xyz-7", "w1xz"}, "", 0, answers,
       request_line("grid", "N0CALL", "1") + logged},
      {"no call got a locator", {VXQTH_BINARY, "1", "n0call", "grid", "w1xz"}, "", 1,
       "\rW1XZ not found\r", request_line("grid", "N0CALL", "1") + "W1XZ grid not found\n"},
      {"a session", {"--session", VXQTH_BINARY, "1"}, "n0call-7\rgrid kz1xyz-7 w1xz\r", 0, prompt + answers,
       request_line("grid", "N0CALL", "1") + logged},
      {"a session without a call sign first", {"--session", VXQTH_BINARY, "1"}, "Grid kz1xyz-7 w1xz\r", 0, answers,
       request_line("grid", "UNKNOWN", "1") + logged},
      {"a session that stays", {"--until-bye", "--session", VXQTH_BINARY, "1"}, "n0call\rgrid kz1xyz w1xz\rb\r", 0,
       staying + answers + staying, request_line("grid", "N0CALL", "1") + logged},
      {"FBB's words", {"--fbb", VXQTH_BINARY, "1", "G4ABC-3", "0", "0", "0", "grid kz1xyz-7", "w1xz"}, "", 0, answers,
       request_line("grid", "G4ABC", "1") + logged},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    // The places file is found by its name, that of the calls file with .places added, so it must
    // lie beside calls.dat.
    dir.write("calls.dat.places", springfield_places());
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    o.before_exec = [] { setenv("VXQTH_LOCATOR", "FN31pr", 1); };
    program_result r = run_vxhost(args, dir.path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Comparing the whole log also shows that the closing b of the staying session logs nothing.
    EXPECT_EQ(mask_times(dir.read("port1vx.log")), c.log);
  }
}

}  // namespace
