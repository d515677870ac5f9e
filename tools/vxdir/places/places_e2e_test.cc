// The place data end to end: vxdir build-uls with --places from the
// sources as published, then `grid` on the real vxqth, as a host runs it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/ised_rows.h"
#include "testing/licence_rows.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

static program_result run_vxdir(const std::vector<std::string> &arguments) {
  program_options options;
  options.port_pipe = false;
  return run_program(VXDIR_BINARY, arguments, "", options);
}

// The 2025 form: '|' between the fields, spaces after the last header's
// name and after values.
static const std::string gazetteer_2025 =
    "GEOID|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG                                    \r\n"
    "06111|34180349|293727|13.197|0.113|41.686567|-72.730998           \r\n"
    "02134|2437587|110183|0.941|0.043|42.357703|-71.128964 \r\n"
    "02135|5315733|205614|2.052|0.079|42.348436|-71.156988\r\n"
    "0213X|1|1|1|1|42.3|-71.1\r\n"
    "02136|1|1|1|1|forty-two|-71.1\r\n";

// Tab-separated rows with no header: the postal area is the second field, latitude and longitude
// the tenth and eleventh. VE3ABC is answered from the K1M row; H2X serves only the counts.
static const std::string geonames_ca =
    "CA\tK1M\tOttawa (Rockcliffe Park)\tOntario\tON\tOttawa\t\t\t\t45.4502\t-75.6792\t6\n"
    "CA\tH2X\tMontreal Plateau Mont-Royal Southeast\tQuebec\tQC\tMontreal\t\t\t\t45.5127\t-73.5688\t6\n";

struct grid_folder {
  ScratchDir folder{false};
  std::string weekly, canada, gazetteer, geonames;
};

// The licences lead `grid` to different answers: 7 has a ZCTA of its own, 8 only the shared prefix
// 021, 9 and 10 no place at all. The cases in the test below depend on these calls.
static void write_sources(grid_folder *f) {
  std::string h, e, a;
  person newington;
  newington.zip = "061111234";  // ZIP+4: the record keeps the ZCTA's five digits
  licence(&h, &e, &a, "7", "W1AW", newington);
  person box;
  box.zip = "02199";  // a ZIP of PO boxes: no ZCTA, but others share 021
  licence(&h, &e, &a, "8", "K1ABC", box);
  person nowhere;
  nowhere.zip = "99999";  // neither a ZCTA nor a prefix of one
  licence(&h, &e, &a, "9", "N1XYZ", nowhere);
  person none;
  none.zip = "";
  licence(&h, &e, &a, "10", "N1NZ", none);
  f->weekly = f->folder.file("l_amat.zip");
  write_zip(f->weekly, {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  ised_values canadian;
  canadian.call = "VE3ABC";
  canadian.postal = "K1M 1A1";
  f->canada = f->folder.file("amateur_delim.zip");
  write_zip(f->canada, {{"amateur_delim.txt", ised_header_line() + ised_line(canadian)}});
  f->gazetteer = f->folder.file("2025_Gaz_zcta_national.zip");
  write_zip(f->gazetteer, {{"2025_Gaz_zcta_national.txt", gazetteer_2025}});
  f->geonames = f->folder.file("CA.zip");
  // readme.txt goes in first, so a build that simply took the archive's first member would find no
  // postal codes.
  write_zip(f->geonames, {{"readme.txt", "postal codes\n"}, {"CA.txt", geonames_ca}});
}

// vxqth in `dir` (its calls.dat), the node's locator in its environment
// unless empty.
static program_result run_vxqth(const std::string &dir, const std::vector<std::string> &words,
                                const std::string &locator) {
  program_options options;
  // The runs go side by side with different locators, so each sets the variable through its own
  // options, from a copy of the string. Unsetting matters too: a VXQTH_LOCATOR in the tester's
  // environment would add a distance to the case that expects none.
  options.before_exec = [locator] {
    if (locator.empty())
      unsetenv("VXQTH_LOCATOR");
    else
      setenv("VXQTH_LOCATOR", locator.c_str(), 1);
  };
  std::vector<std::string> args = {"1", "N0CALL"};
  args.insert(args.end(), words.begin(), words.end());
  return run_program(VXQTH_BINARY, args, dir, options);
}

// The first line holds text after "on port 1 on " that the cases do not fix, so it is cut off
// before comparing. A log with no line end comes back whole.
static std::string log_after_request_line(const std::string &log) {
  size_t end = log.find('\n');
  return end == std::string::npos ? log : log.substr(end + 1);
}

TEST(GridRun, AnswersFromThePlacesTheBuildWasGiven) {
  grid_folder f;
  write_sources(&f);
  ScratchDir with(false), without(false);
  program_result built = run_vxdir({"build-uls", f.weekly, "--canada", f.canada, "-o", with.file("calls.dat"),
                                    "--places", f.gazetteer, "--places", f.geonames});
  ASSERT_EQ(built.status, 0) << built.err;
  // 06111, 02134 and 02135 are kept; 0213X fails on its code and 02136 on its latitude
  // "forty-two", which makes the 2 left out.
  EXPECT_NE(built.out.find("places: 3 ZCTAs from " + f.gazetteer +
                           "; 2 rows left out, their code or point not a number\n"),
            std::string::npos)
      << built.out;
  EXPECT_NE(built.out.find("places: 2 postal codes of Canada from " + f.geonames + "\n"), std::string::npos)
      << built.out;
  ASSERT_EQ(run_vxdir({"build-uls", f.weekly, "--canada", f.canada, "-o", without.file("calls.dat")}).status, 0);
  // The directory and its index are the same bytes with places or without.
  EXPECT_EQ(read_file(with.file("calls.dat")), read_file(without.file("calls.dat")));
  EXPECT_EQ(read_file(with.file("calls.dat.names")), read_file(without.file("calls.dat.names")));
  EXPECT_EQ(access(without.file("calls.dat.places").c_str(), F_OK), -1);
  program_result check = run_vxdir({"check", with.file("calls.dat")});
  EXPECT_EQ(check.status, 0) << check.out;
  // The two prefixes are 061, from 06111 alone, and 021, from 02134 and 02135. Both of these lie
  // in FN42, the square K1ABC gets for 02199.
  EXPECT_NE(check.out.find("calls.dat.places: 3 ZCTAs, 2 ZIP prefixes, 2 postal areas of Canada, no faults"),
            std::string::npos)
      << check.out;
  for (ScratchDir *dir : {&with, &without}) dir->write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));

  const std::string credit = "\rListings from the FCC and ISED's amateur list\r";
  struct grid_case {
    const char *name;
    const ScratchDir *dir;
    std::vector<std::string> words;
    std::string locator;
    int status;
    // An empty `port` has the loop check the exit status alone; the two qth rows use it and are
    // compared with each other at the end.
    std::string port, log;
  };
  // For grid the status is 0 once one call gets a locator, 1 when none does. The Places line
  // credits just the sources that gave an answer: GeoNames alone for VE3ABC, no line when no place
  // was found. The overlong word is cut to 52 characters on the port, which with the 27 of its
  // message make 79, while the log keeps all 100. The qth rows must stay at indexes 6 and 7.
  const grid_case cases[] = {
      {"every kind of place, from FN31pr", &with,
       {"grid", "W1AW", "K1ABC", "N1XYZ", "N1NZ", "VE3ABC", "W9NONE"}, "FN31pr", 0,
       "\rW1AW FN31 ZIP 06111, 5 km, bearing 202\r"
       "\rK1ABC FN42 ZIPs 021xx (approximate), 147 km, bearing 61\r"
       "\rN1XYZ: no place is known for its address\r"
       "\rN1NZ: no place is known for its address\r"
       "\rVE3ABC FN25 postal area K1M, 478 km, bearing 331\r"
       "\rW9NONE not found\r" +
           credit + "Places: the US Census Bureau's gazetteer; GeoNames (geonames.org, CC BY 4.0)\r",
       "W1AW grid found FN31\nK1ABC grid found FN42\nN1XYZ grid no place\nN1NZ grid no place\n"
       "VE3ABC grid found FN25\nW9NONE grid not found\n"},
      {"no node locator: the places alone", &with, {"grid", "VE3ABC"}, "", 0,
       "\rVE3ABC FN25 postal area K1M\r" + credit + "Places: GeoNames (geonames.org, CC BY 4.0)\r",
       "VE3ABC grid found FN25\n"},
      {"a bad locator is logged and left out", &with, {"grid", "W1AW"}, "FN3", 0,
       "\rW1AW FN31 ZIP 06111\r" + credit + "Places: the US Census Bureau's gazetteer\r",
       "VXQTH_LOCATOR FN3 is not a locator: left out\nW1AW grid found FN31\n"},
      {"no call got a locator; a word too long to be a call, cut to the line", &with,
       {"grid", "N1XYZ", "W9NONE", std::string(100, 'X')}, "FN31", 1,
       "\rN1XYZ: no place is known for its address\r\rW9NONE not found\r\r" + std::string(52, 'X') +
           " is not a valid call format\r" + credit,
       "N1XYZ grid no place\nW9NONE grid not found\n" + std::string(100, 'X') + " grid not found\n"},
      {"no place data", &without, {"grid", "W1AW", "VE3ABC"}, "FN31", 1,
       "\rthere is no place data: ask the sysop to rebuild the directory\r",
       "W1AW grid no place data\nVE3ABC grid no place data\n"},
      {"no call sign", &with, {"grid"}, "FN31", 1, "\rgrid takes call signs: grid W1AW VE3ABC\r",
       "Too few parameters\n"},
      {"qth with places", &with, {"qth", "W1AW", "VE3ABC"}, "FN31", 0, "", ""},
      {"qth without", &without, {"qth", "W1AW", "VE3ABC"}, "FN31", 0, "", ""},
  };
  // Each run waits two seconds at its end: side by side, each in a folder
  // of its own, so that each has its own log.
  std::vector<std::unique_ptr<ScratchDir>> runs;
  // Destroyed ahead of `runs`, being declared after it: a future from std::async waits in its
  // destructor, so even if the test leaves early the programs end before their folders' objects
  // go.
  std::vector<std::future<program_result>> running;
  for (const grid_case &c : cases) {
    runs.push_back(std::make_unique<ScratchDir>(false));
    const ScratchDir &run = *runs.back();
    // A missing calls.dat.places is passed over, not made empty, so the runs from `without` have
    // no such file.
    for (const char *name : {"vxcfg.bin", "calls.dat", "calls.dat.names", "calls.dat.places"})
      if (access(c.dir->file(name).c_str(), F_OK) == 0) run.write(name, c.dir->read(name));
    // std::launch::async is needed: under the default policy the library may put a run off until
    // get(), and the waits would add up. The arguments are copied into the task.
    running.push_back(std::async(std::launch::async, run_vxqth, run.path(), c.words, c.locator));
  }
  std::vector<program_result> results;
  for (auto &r : running) results.push_back(r.get());
  for (size_t i = 0; i < results.size(); i++) {
    const grid_case &c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(results[i].status, c.status);
    if (c.port.empty()) continue;
    EXPECT_EQ(results[i].transmitted(), c.port);
    std::string log = runs[i]->read("port1vx.log");
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(log.rfind("grid request by N0CALL on port 1 on ", 0), 0u) << log;
    EXPECT_EQ(log_after_request_line(log), c.log);
  }
  // qth is byte for byte the same with the place data beside it or not.
  EXPECT_EQ(results[6].transmitted(), results[7].transmitted());
  // Two empty outputs would also be equal; this shows that qth did answer.
  EXPECT_NE(results[6].transmitted().find("W1AW"), std::string::npos);
}
