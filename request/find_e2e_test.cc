// "find" on the real binary, as a host runs it: the port driver on a pipe
// at fd 3, a directory, its name index and a configuration in a directory
// of their own.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

// The program sends '\r' as its line end, so the leading one sets the credit off with an empty
// line. It is expected only after answers that show a record: send_matches sets found_any, and the
// searches below that find nothing end without it.
const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

// A person's record under `call`.
std::string person(const std::string &call, const std::string &first, const std::string &last,
                   const std::string &city = "BOSTON") {
  // The initial and the name suffix are blanked so that a match line reads "MARY SMITH" and not
  // with the default person's "Q." and "JR". Fields not overridden keep record_for_call's values,
  // which is why the answers below say MA for a city given here.
  return record_for_call(call, {{FIELD_FIRST_NAME, first}, {FIELD_INITIAL, ""}, {FIELD_LAST_NAME, last},
                                {FIELD_NAME_SUFFIX, ""}, {FIELD_CITY, city}});
}

// A directory in key order: thirteen calls of key 1ABC (W1ABC, then
// KA1ABC to KL1ABC), two more of suffix AB?, a club, a licensee without a
// first name, KZ1XYZ and an accented surname.
std::string directory_bytes() {
  // Records must be appended in key order, the digit and suffix before the prefix, because the
  // searches rely on it: 1ABC, 1ABD, 1ABE, 1AW, 1NF, 1XYZ, then 2QC. A record added out of place
  // would break lookups that have nothing to do with it.
  std::string bytes = record_for_call("W1ABC");  // JOHN Q. PUBLIC JR, SPRINGFIELD, MA
  const char *firsts[] = {"MARY", "JOHN", "JOHNNY", "ANN", "BOB", "CAL", "DEE", "ED", "FAY", "GUS", "HAL", "IDA"};
  // i = 0 gives KA1ABC MARY SMITH, i = 2 KC1ABC JOHNNY SMITH, i = 3 KD1ABC ANN JONES and i = 11
  // KL1ABC IDA JONES. That makes three SMITHs and nine JONESes, and thirteen calls in 1ABC with
  // W1ABC; the counts in the expected answers and logs depend on these numbers.
  for (int i = 0; i < 12; i++) {
    std::string call = std::string("K") + (char)('A' + i) + "1ABC";
    bytes += person(call, firsts[i], i < 3 ? "SMITH" : "JONES");
  }
  bytes += person("W1ABD", "AL", "BROWN") + person("W1ABE", "BO", "GREEN");
  // A club keeps its whole name in the last name field with no first name, so the name searches
  // for CLUB, RADIO and the like depend on this one record.
  bytes += person("W1AW", "", "NEWINGTON RADIO CLUB", "NEWINGTON");
  bytes += person("K1NF", "", "MADONNA");
  bytes += record_for_call("KZ1XYZ");
  // The surname is stored without its accent while the tests ask for it with one, so a match shows
  // that the request's letters are folded. Key 2QC also makes this the last record, which the
  // index test replaces.
  bytes += person("W2QC", "RENE", "LEFEVRE", "QUEBEC");
  return bytes;
}

struct find_case {
  const char *name;
  std::vector<std::string> words;
  // 0 when anything matched; 1 for no match, a refusal or an index that cannot be used. The port
  // text and the log line tell those apart.
  int status;
  std::string port;  // what the user receives
  // The request line is left out because it holds the time of the run; check_all checks its fixed
  // beginning separately.
  std::string log;   // the log after the request line
};

struct outcome {
  program_result result;
  std::string log;
};

// One request on a directory in a folder of its own; `index` is what
// calls.dat.names holds ("-" for no index at all).
// `calls` what calls.dat.calls holds ("-" for none).
outcome run_in(const std::string &function, const std::vector<std::string> &words, const std::string &index,
               const std::string &directory, const std::string &calls = "-") {
  // A folder for each request lets many run at the same time: every one of them logs to
  // port1vx.log, and the log must hold the lines of one run alone.
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("calls.dat", directory);
  // "-" leaves the file out altogether, so a missing index can be tested apart from one that is
  // there with the wrong bytes.
  if (index != "-") dir.write("calls.dat.names", index);
  if (calls != "-") dir.write("calls.dat.calls", calls);
  // The port, the user's call and the function come first, so the words land at argv[4], where
  // run_find starts reading them. With no words the list ends after the function.
  std::vector<std::string> args = {"1", "N0CALL", function};
  args.insert(args.end(), words.begin(), words.end());
  outcome o;
  o.result = run_program(VXQTH_BINARY, args, dir.path());
  o.log = dir.read("port1vx.log");
  return o;
}

// Starts every case at once, then checks the results in the order of the cases. A failed ASSERT
// leaves this function but not the calling test; the futures still held then wait for their runs
// as they are destroyed.
void check_all(const std::vector<find_case> &cases, const std::string &index,
               const std::string &directory = directory_bytes(), const std::string &calls = "-") {
  std::vector<std::future<outcome>> running;
  // std::async takes run_in as a function pointer, which carries no default arguments, so `calls`
  // has to be passed even when it is "-". The arguments are copied for the new thread.
  for (const find_case &c : cases)
    running.push_back(std::async(std::launch::async, run_in, "find", c.words, index, directory, calls));
  for (size_t i = 0; i < cases.size(); i++) {
    const find_case &c = cases[i];
    outcome o = running[i].get();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.result.signal, 0);
    EXPECT_EQ(o.result.status, c.status);
    EXPECT_EQ(o.result.transmitted(), c.port);
    size_t line_end = o.log.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    // The 36 characters are the request line up to its time: "find request by N0CALL on port 1 on
    // ". What follows changes from run to run and is not compared.
    EXPECT_EQ(o.log.compare(0, 36, "find request by N0CALL on port 1 on "), 0) << o.log;
    // Comparing the whole rest of the log, not searching in it, also catches a second or
    // unexpected line.
    EXPECT_EQ(o.log.substr(line_end + 1), c.log);
  }
}

const std::string w1abc_line = "W1ABC  JOHN Q. PUBLIC JR, SPRINGFIELD, MA\r";

// The same answers with the call index beside the directory, without it,
// and with one of another directory.
TEST(FindRun, CallPatternsInEveryAnswerShape) {
  // An index of the first three records alone, W1ABC, KA1ABC and KB1ABC. If it were believed,
  // KZ1X* would find nothing; the right answer shows that it is turned down and the directory
  // searched instead.
  const std::string other = directory_bytes().substr(0, 3 * RECORD_SIZE);
  for (const std::string &calls : {std::string("-"), call_index_for(directory_bytes()), call_index_for(other)}) {
  // The trace names the round by the length of its index text; 1 is the round without an index.
  SCOPED_TRACE(calls.size());
  // Ten lines are the most an answer shows: W1ABC and KA1ABC to KI1ABC. *1ABC matches thirteen,
  // hence "3 more". K?1AB* needs a prefix of two characters, so it drops W1ABC, matches twelve,
  // shows KA1ABC to KJ1ABC and leaves "2 more".
  std::string first_ten = w1abc_line + "KA1ABC  MARY SMITH, BOSTON, MA\r" + "KB1ABC  JOHN SMITH, BOSTON, MA\r" +
                          "KC1ABC  JOHNNY SMITH, BOSTON, MA\r" + "KD1ABC  ANN JONES, BOSTON, MA\r" +
                          "KE1ABC  BOB JONES, BOSTON, MA\r" + "KF1ABC  CAL JONES, BOSTON, MA\r" +
                          "KG1ABC  DEE JONES, BOSTON, MA\r" + "KH1ABC  ED JONES, BOSTON, MA\r" +
                          "KI1ABC  FAY JONES, BOSTON, MA\r";
  // w1ab? and KZ1X* have a whole prefix and an open suffix, the shape the call index can answer;
  // *1ABC and K?1AB* are searched by key in every round. Answers and log quote the pattern as
  // typed, lower case included.
  check_all(
      {
          {"more than ten", {"*1ABC"}, 0, "\r" + first_ten + "3 more: add letters to narrow the search\r" + credit,
           "*1ABC find 13 matched\n"},
          {"several, one character open", {"w1ab?"}, 0,
           "\r" + w1abc_line + "W1ABD  AL BROWN, BOSTON, MA\rW1ABE  BO GREEN, BOSTON, MA\r" + credit,
           "w1ab? find 3 matched\n"},
          {"a run at the end", {"K?1AB*"}, 0,
           "\r" + first_ten.substr(w1abc_line.size()) + "KJ1ABC  GUS JONES, BOSTON, MA\r" +
               "2 more: add letters to narrow the search\r" + credit,
           "K?1AB* find 12 matched\n"},
          {"none", {"N1AB?"}, 1, "\rno call matches N1AB?\r", "N1AB? find 0 matched\n"},
          {"none, past every key", {"W9ZZ?"}, 1, "\rno call matches W9ZZ?\r", "W9ZZ? find 0 matched\n"},
          {"one, in the call index's order", {"KZ1X*"}, 0,
           "\r" + std::string("JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r") + credit,
           "KZ1X* find 1 matched\n"},
      },
      name_index_for(directory_bytes()), directory_bytes(), calls);
  }
}

// A directory whose trailer says records mark their country: a US entry
// and two Canadian ones, a person and a club, under keys 3ABC and 3ABD.
std::string canadian_directory() {
  // W3ABC and VE3ABC share the key 3ABC and differ only in prefix, so a search that stops at the
  // key would return the wrong country's record. The trailer must come last, after the records
  // whose reading it decides.
  return record_for_call("W3ABC") +
         canadian_record({"VE3ABC", "Marie-Eve Tremblay", "12 Rue Sainte-Anne", "Gatineau", "QC", "J8X2A1", "A"}) +
         canadian_record({"VE3ABD", "Ottawa Amateur Radio Club", "PO Box 1", "Ottawa", "ON", "K1A0B1", "AD"}) +
         credit_trailer_for("Listings from two licence lists", TRAILER_COUNTRY_MARKS);
}

// One match is answered with the listing qth gives for it, byte for byte.
TEST(FindRun, OneMatchIsQthsListing) {
  // Every request here must match exactly one entry, since two or more would get match lines
  // instead of a listing. For that reason the VE3AB? case cuts the Canadian directory to its first
  // two records and adds a new trailer: VE3ABD would otherwise match as well.
  const std::string us = directory_bytes(), canadian = canadian_directory();
  const struct {
    std::vector<std::string> find;
    std::string call;
    std::string directory;
  } pairs[] = {
      {{"K?1XYZ"}, "KZ1XYZ", us},           {{"*1AW"}, "W1AW", us},
      {{"smith", "mary"}, "KA1ABC", us},    {{"CLUB"}, "W1AW", us},
      {{"Radio"}, "W1AW", us},              {{"MADONNA"}, "K1NF", us},
      {{"Lef\xc3\xa8vre"}, "W2QC", us},       {{"GREEN", "b"}, "W1ABE", us},
      {{"VE3ABC"}, "VE3ABC", canadian},     {{"tremblay", "MARIE"}, "VE3ABC", canadian},
      {{"Marie-\xc3\x89ve"}, "VE3ABC", canadian}, {{"OTTAWA"}, "VE3ABD", canadian},
      {{"club", "ottawa"}, "VE3ABD", canadian},
      // Through the call index: a Canadian record in its own shape too.
      {{"VE3AB?"}, "VE3ABC", canadian.substr(0, 2 * RECORD_SIZE) + credit_trailer_for("Listings", TRAILER_COUNTRY_MARKS)},
      {{"KZ1X*"}, "KZ1XYZ", us},
  };
  // Entry i of both vectors belongs to pair i: the find and the qth for the same call, run on
  // equal directories and indexes in separate folders.
  std::vector<std::future<outcome>> finds, qths;
  for (const auto &p : pairs) {
    // Both indexes are built from the pair's own directory; one built from another would be out of
    // date, and a name search would be answered with a complaint.
    const std::string index = name_index_for(p.directory);
    const std::string calls = call_index_for(p.directory);
    finds.push_back(std::async(std::launch::async, run_in, "find", p.find, index, p.directory, calls));
    qths.push_back(std::async(std::launch::async, run_in, "qth", std::vector<std::string>{p.call}, index, p.directory,
                              calls));
  }
  for (size_t i = 0; i < finds.size(); i++) {
    SCOPED_TRACE(pairs[i].call);
    outcome f = finds[i].get(), q = qths[i].get();
    EXPECT_EQ(f.result.status, 0);
    // The expected text is whatever qth answers, so this test holds no copy of the listing's
    // layout and stays right if that layout changes.
    EXPECT_EQ(f.result.transmitted(), q.result.transmitted());
    // Equality alone would pass if find and qth both took W3ABC for VE3ABC, so the US record's
    // listing is ruled out by itself.
    EXPECT_EQ(f.result.transmitted().find("\rJOHN Q. PUBLIC JR - W3ABC"), std::string::npos);
    EXPECT_NE(f.log.find(" find 1 matched\n"), std::string::npos) << f.log;
  }
}

// Matches come by last name, then first name: JOHN, JOHNNY, MARY, although MARY's KA1ABC is first
// in the directory. The last name must match whole (SMIT finds nothing), the first name only begin
// (JOHN finds JOHNNY). For RADIO CLUB each word alone finds one entry; find_by_name replaces its
// hint only for a smaller count, so the first word, RADIO, stays. The 21-letter name is under the
// 40-byte word limit, so it is searched for and not refused.
TEST(FindRun, NamesInNameOrder) {
  check_all(
      {
          {"a first name begun", {"Smith", "JOHN"}, 0,
           "\rKB1ABC  JOHN SMITH, BOSTON, MA\rKC1ABC  JOHNNY SMITH, BOSTON, MA\r" + credit,
           "Smith JOHN find 2 matched\n"},
          {"a last name alone", {"SMITH"}, 0,
           "\rKB1ABC  JOHN SMITH, BOSTON, MA\rKC1ABC  JOHNNY SMITH, BOSTON, MA\rKA1ABC  MARY SMITH, BOSTON, MA\r" +
               credit,
           "SMITH find 3 matched\n"},
          {"the last name matched whole", {"SMIT"}, 1, "\rno entry for SMIT\r", "SMIT find 0 matched\n"},
          {"no such first name", {"SMITH", "JOHNS"}, 1,
           "\rno entry for SMITH JOHNS\r3 found by one word alone: find SMITH\r", "SMITH JOHNS find 0 matched\n"},
          {"a club's words, not its name's start", {"RADIO", "CLUB"}, 1,
           "\rno entry for RADIO CLUB\r1 found by one word alone: find RADIO\r", "RADIO CLUB find 0 matched\n"},
          {"neither word alone", {"SMYTH", "JOHN"}, 1, "\rno entry for SMYTH JOHN\r", "SMYTH JOHN find 0 matched\n"},
          {"more than ten", {"jones"}, 0,
           "\rKD1ABC  ANN JONES, BOSTON, MA\rKE1ABC  BOB JONES, BOSTON, MA\rKF1ABC  CAL JONES, BOSTON, MA\r"
           "KG1ABC  DEE JONES, BOSTON, MA\rKH1ABC  ED JONES, BOSTON, MA\rKI1ABC  FAY JONES, BOSTON, MA\r"
           "KJ1ABC  GUS JONES, BOSTON, MA\rKK1ABC  HAL JONES, BOSTON, MA\rKL1ABC  IDA JONES, BOSTON, MA\r" +
               credit,
           "jones find 9 matched\n"},
          {"a name longer than any field", {"ABCDEFGHIJKLMNOPQRSTU"}, 1, "\rno entry for ABCDEFGHIJKLMNOPQRSTU\r",
           "ABCDEFGHIJKLMNOPQRSTU find 0 matched\n"},
      },
      name_index_for(directory_bytes()));
}

TEST(FindRun, CanadianEntriesInTheirOwnShape) {
  // The directory's trailer supplies this credit in place of the usual one, so seeing it shows
  // that the trailer was read before the answer ended.
  const std::string trailer_credit = "\rListings from two licence lists\r";
  check_all(
      {
          {"a pattern over both countries", {"*3AB?"}, 0,
           "\rW3ABC  JOHN Q. PUBLIC JR, SPRINGFIELD, MA\rVE3ABC  Marie-Eve Tremblay, Gatineau, QC\r"
           "VE3ABD  Ottawa Amateur Radio Club, Ottawa, ON\r" + trailer_credit,
           "*3AB? find 3 matched\n"},
          {"no Canadian entry", {"VA3ZZ?"}, 1, "\rno call matches VA3ZZ?\r", "VA3ZZ? find 0 matched\n"},
      },
      name_index_for(canadian_directory()), canadian_directory());
}

// The index beside the directory must be the one built from it; qth reads
// none of it.
TEST(FindRun, AnIndexMissingDamagedOrOutOfDate) {
  std::string current = name_index_for(directory_bytes());
  std::string other = name_index_for(directory_bytes() + record_for_call("W9ZZZ"));
  // The last record is replaced by one with another first name, so the directory has as many
  // records as before. The index must be found out of date by what the directory holds, not by its
  // size.
  std::string same_length = name_index_for(directory_bytes().substr(0, directory_bytes().size() - 129) +
                                           person("W2QC", "RENEE", "LEFEVRE", "QUEBEC"));
  const std::string missing = "\rthere is no name index: ask the sysop to rebuild the directory\r";
  const std::string out_of_date = "\rthe name index is out of date: ask the sysop to rebuild the directory\r";
  const std::string unusable = "\rthe name index cannot be read: ask the sysop to rebuild the directory\r";
  std::string damaged = current;
  // Flipping one bit without renewing the CRC makes the index damaged, which is answered as
  // unreadable and not as out of date.
  damaged[21] ^= 1;  // the entry count, under the header's CRC
  std::string earlier = current;  // as an earlier vxdir wrote it, its names folded another way
  // Only the first eight bytes change. An index in an earlier form counts as out of date, since a
  // rebuild is all it needs, while one a single byte short counts as unreadable.
  earlier.replace(0, 8, "VXNAMES1");
  const struct {
    std::string index, port, log;
  } cases[] = {
      {"-", missing, "SMITH find no index\n"},
      {other, out_of_date, "SMITH find index out of date\n"},
      {same_length, out_of_date, "SMITH find index out of date\n"},
      {earlier, out_of_date, "SMITH find index out of date\n"},
      {current.substr(0, current.size() - 1), unusable, "SMITH find index unusable\n"},
      {damaged, unusable, "SMITH find index unusable\n"},
      {"", unusable, "SMITH find index unusable\n"},
  };
  // Each case runs three requests on the same files: a name search, which needs the index, and a
  // call pattern and a qth, which must succeed whatever state it is in.
  std::vector<std::future<outcome>> finds, patterns, qths;
  for (const auto &c : cases) {
    const std::string directory = directory_bytes();
    finds.push_back(
        std::async(std::launch::async, run_in, "find", std::vector<std::string>{"SMITH"}, c.index, directory,
                   std::string("-")));
    // The ? in the prefix keeps this pattern away from the call index too, so it is answered from
    // the directory alone.
    patterns.push_back(
        std::async(std::launch::async, run_in, "find", std::vector<std::string>{"K?1XYZ"}, c.index, directory,
                   std::string("-")));
    qths.push_back(
        std::async(std::launch::async, run_in, "qth", std::vector<std::string>{"KZ1XYZ"}, c.index, directory,
                   std::string("-")));
  }
  for (size_t i = 0; i < finds.size(); i++) {
    SCOPED_TRACE(i);
    outcome f = finds[i].get();
    // The status is the same as for a name that was not found; only the answer and the log line
    // say that the index was the reason.
    EXPECT_EQ(f.result.status, 1);
    EXPECT_EQ(f.result.transmitted(), cases[i].port);
    EXPECT_EQ(f.log.substr(f.log.find('\n') + 1), cases[i].log);
    // A call pattern and qth never look at the index.
    EXPECT_EQ(patterns[i].get().result.status, 0);
    outcome q = qths[i].get();
    EXPECT_EQ(q.result.status, 0);
    EXPECT_EQ(q.log.substr(q.log.find('\n') + 1), "KZ1XYZ qth found\n");
  }
}

// Every bad request is one line, status 1, and nothing is searched.
TEST(FindRun, BadRequestsAreOneLineEach) {
  // 64 letters are over FIND_WORD_MAX, 40, yet fit the 82-byte query buffer, so the refusal is
  // logged with the word uncut.
  const std::string long_word(64, 'A');
  // read_find_request refuses these before the directory is opened, so no credit follows. The
  // first word decides how the rest is read: after W1AB? a second word is one pattern too many,
  // after SMITH the word J0HN is a name with a digit. The control byte is left out of the answer
  // and escaped in the log. Its literal is split in two because a hex escape would otherwise take
  // in the A and B after it.
  check_all(
      {
          {"no word", {}, 1, "\rfind takes a call pattern or a name: find W1AB? or find SMITH JOHN\r",
           "(nothing) find refused\n"},
          {"stars alone", {"***"}, 1, "\r*** is too broad: add the district digit and the letter after it\r",
           "*** find refused\n"},
          {"two stars", {"*1A*"}, 1, "\r*1A*: a call pattern holds at most one *\r", "*1A* find refused\n"},
          {"a digit alone", {"1"}, 1, "\r1 is too broad: add the letter after the district digit\r",
           "1 find refused\n"},
          {"no prefix", {"1ABC"}, 1,
           "\r1ABC cannot match a call: one or two characters, a digit, one to three after it\r",
           "1ABC find refused\n"},
          {"a long word", {long_word}, 1, "\r" + long_word + " is too long to search for\r",
           long_word + " find refused\n"},
          {"a control byte", {"W1\x01" "AB"}, 1, "\rfind cannot search for a control character\r",
           "W1\\x01AB find refused\n"},
          {"only ?", {"????"}, 1, "\r???? is too broad: add the district digit and the letter after it\r",
           "???? find refused\n"},
          {"no letter after the digit", {"W1*"}, 1, "\rW1* is too broad: add the letter after the district digit\r",
           "W1* find refused\n"},
          {"a star after the digit", {"*1*"}, 1, "\r*1* is too broad: add the letter after the district digit\r",
           "*1* find refused\n"},
          {"a suffix too long", {"W1ABCD"}, 1,
           "\rW1ABCD cannot match a call: one or two characters, a digit, one to three after it\r",
           "W1ABCD find refused\n"},
          {"punctuation", {"W1A/B"}, 1, "\rW1A/B: a call pattern holds only letters, digits, ? and *\r",
           "W1A/B find refused\n"},
          {"two patterns", {"W1AB?", "K1AB?"}, 1, "\rfind takes one call pattern at a time\r",
           "W1AB? K1AB? find refused\n"},
          {"a digit in a name", {"SMITH", "J0HN"}, 1, "\rJ0HN: a name holds no digit, ? or *\r",
           "SMITH J0HN find refused\n"},
          {"three words", {"SMITH", "JOHN", "Q"}, 1,
           "\rfind takes a last name and the start of a first name, no more\r", "SMITH JOHN Q find refused\n"},
          {"no letter", {"..."}, 1, "\r... holds no letter to search for\r", "... find refused\n"},
      },
      name_index_for(directory_bytes()));
}

// Names as users type them, on a directory and index vxdir builds: a last
// name of two words or with punctuation matched with its words joined, a
// request from a Windows-1252 terminal, Vietnamese letters, the last name
// before a club's word, a call with its SSID; when nothing matches, a word
// alone that finds entries.
TEST(FindRun, AsUsersTypeThemOnWhatVxdirBuilds) {
  // All runs of this test share one folder, and so one directory, one index and one log, unlike
  // those made by run_in.
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("t.table",
            "K1ABC|ZOE||MICHEL||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KA1ABC|MARIA||DE SOUZA||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KB1ABC|JOSE||SOUZA||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KC1ABC|ANNE||ST. PIERRE||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KD1ABC|SEAN||O'BRIEN||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KE1ABC|VAN||NGUYEN||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KF1ABC|RENE||LEFEVRE||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "W1AW|||SALEM RADIO AMATEURS||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "W1ZZ|||MICHEL RADIO CLUB||1 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n");
  // Nothing after this means anything without the built directory, so a failed build ends the test
  // here.
  ASSERT_EQ(run_program(VXDIR_BINARY, {"build", "t.table", "-o", "calls.dat"}, dir.path()).status, 0);
  auto run = [&](const std::string &function, const std::vector<std::string> &words) {
    std::vector<std::string> args = {"1", "N0CALL", function};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(VXQTH_BINARY, args, dir.path());
  };
  // One match: qth's listing of the call.
  const struct {
    // Two words are first searched joined as one last name: De Souza becomes DESOUZA and O Brien
    // OBRIEN. Souza alone finds only KB1ABC, because the last name must match whole. Accented
    // letters come both as UTF-8 and as single Windows-1252 bytes, and an SSID from -0 to -15 is
    // dropped before the pattern is read.
    std::vector<std::string> find;
    const char *call;
  } ones[] = {
      {{"De", "Souza"}, "KA1ABC"},     {{"desouza"}, "KA1ABC"},      {{"Souza"}, "KB1ABC"},
      {{"ST.", "PIERRE"}, "KC1ABC"},   {{"St-Pierre"}, "KC1ABC"},    {{"StPierre", "an"}, "KC1ABC"},
      {{"OBRIEN"}, "KD1ABC"},          {{"O'Brien"}, "KD1ABC"},      {{"O\xe2\x80\x99" "Brien"}, "KD1ABC"},
      {{"O", "Brien"}, "KD1ABC"},      {{"Nguy\xe1\xbb\x85n"}, "KE1ABC"}, {{"Lef\xe8vre"}, "KF1ABC"},
      {{"LEF\xc8VRE", "Ren\xe9"}, "KF1ABC"}, {{"K1ABC-7"}, "K1ABC"}, {{"k1ab?-15"}, "K1ABC"},
      {{"*1AW-0"}, "W1AW"},
  };
  // Each run ends with vxqth's two-second closing wait: they run together.
  std::vector<program_call> calls;
  // Two calls are added for each entry, so the find of entry i has its result at 2 * i and the
  // matching qth at 2 * i + 1. Anything pushed in between would pair the wrong results.
  for (const auto &one : ones) {
    std::vector<std::string> find = {"1", "N0CALL", "find"};
    find.insert(find.end(), one.find.begin(), one.find.end());
    calls.push_back({find, dir.path(), {}});
    calls.push_back({{"1", "N0CALL", "qth", one.call}, dir.path(), {}});
  }
  std::vector<program_result> results = run_programs(VXQTH_BINARY, calls);
  for (size_t i = 0; i < sizeof ones / sizeof ones[0]; i++) {
    SCOPED_TRACE(ones[i].find[0]);
    const program_result &f = results[2 * i], &q = results[2 * i + 1];
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.transmitted(), q.transmitted());
  }
  // MICHEL matches this club by one of its words and K1ABC by surname; the surname has to come
  // first.
  const std::string w1zz = "W1ZZ  MICHEL RADIO CLUB, SALEM, MA\r";
  const struct {
    // Radio alone finds two clubs, W1AW and W1ZZ, and Amateurs only W1AW, so the hint names
    // Amateurs, the word with fewer entries. -16 is past the last SSID and -07 has a leading zero,
    // so neither is cut off, and the dash is then refused as a character no pattern holds.
    std::vector<std::string> find;
    int status;
    std::string port;
  } others[] = {
      {{"Michel"}, 0, "\rK1ABC  ZOE MICHEL, SALEM, MA\r" + w1zz + credit},
      {{"Radio", "Amateurs"}, 1, "\rno entry for Radio Amateurs\r1 found by one word alone: find Amateurs\r"},
      {{"K1ABC-16"}, 1, "\rK1ABC-16: a call pattern holds only letters, digits, ? and *\r"},
      {{"K1ABC-07"}, 1, "\rK1ABC-07: a call pattern holds only letters, digits, ? and *\r"},
  };
  for (const auto &other : others) {
    SCOPED_TRACE(other.find[0]);
    program_result f = run("find", other.find);
    EXPECT_EQ(f.status, other.status);
    EXPECT_EQ(f.transmitted(), other.port);
  }
  std::string log = dir.read("port1vx.log");
  // The runs above went at the same time and share this log, so the order of its lines is not
  // fixed. The test looks for whole lines, a line end on both sides, and not for the full text.
  EXPECT_NE(log.find("\nRadio Amateurs find 0 matched\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nK1ABC-7 find 1 matched\n"), std::string::npos) << log;
}

// Canadian names: the surname comes before those whose given name is
// the word asked, and a surname of two words is found by both.
TEST(FindRun, CanadianSurnamesFirstAndOfTwoWords) {
  // Michel Tremblay stands before Jean Michel in the directory, so an answer in directory order
  // would fail the first case: the entry with MICHEL as surname must be listed first.
  const std::string directory =
      canadian_record({"VE3ABC", "Michel Tremblay", "1 Rue Principale", "Gatineau", "QC", "J8X2A1", "A"}) +
      canadian_record({"VE3ABD", "Maria De Souza", "2 Rue Principale", "Gatineau", "QC", "J8X2A1", "A"}) +
      canadian_record({"VE3ABE", "Jean Michel", "3 Rue Principale", "Gatineau", "QC", "J8X2A1", "A"}) +
      credit_trailer_for("Listings from two licence lists", TRAILER_COUNTRY_MARKS);
  const std::string trailer_credit = "\rListings from two licence lists\r";
  check_all(
      {
          {"the surname first", {"MICHEL"}, 0,
           "\rVE3ABE  Jean Michel, Gatineau, QC\rVE3ABC  Michel Tremblay, Gatineau, QC\r" + trailer_credit,
           "MICHEL find 2 matched\n"},
      },
      name_index_for(directory), directory);
  const std::string index = name_index_for(directory);
  // The two words are found as the joined surname DESOUZA. A single match is answered with a
  // listing, so qth's answer for the same call is the expected text.
  outcome f = run_in("find", {"de", "souza"}, index, directory), q = run_in("qth", {"VE3ABD"}, index, directory);
  EXPECT_EQ(f.result.status, 0);
  EXPECT_EQ(f.result.transmitted(), q.result.transmitted());
}

// The directory and index vxdir builds, as a sysop has them: a name is
// found through the index vxdir wrote; a directory replaced without its
// index (an update cut short between the two renames) leaves the index out
// of date, which qth and call patterns never notice; the next whole build
// mends it.
TEST(FindRun, OnTheIndexVxdirWrites) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("first.table",
            "KA1ABC|MARY||SMITH||2 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "KB1ABC|JOHN||SMITH||3 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n"
            "W1AW|||NEWINGTON RADIO CLUB||225 MAIN ST|NEWINGTON|CT|06111|A|NE|2020-01-01\n");
  // The second table is the first plus ANN SMITH, W1XYZ, a record that tells which directory a
  // later answer came from.
  dir.write("second.table", dir.read("first.table") + "W1XYZ|ANN||SMITH||4 ELM ST|SALEM|MA|01970|A|NE|2020-01-01\n");
  auto build = [&](const std::string &table, const std::string &out) {
    // A failed ASSERT here leaves only the lambda; the test itself goes on and fails at the checks
    // that follow.
    ASSERT_EQ(run_program(VXDIR_BINARY, {"build", table, "-o", out}, dir.path()).status, 0) << table;
  };
  auto find = [&](const std::vector<std::string> &words) {
    std::vector<std::string> args = {"1", "N0CALL", "find"};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(VXQTH_BINARY, args, dir.path());
  };
  build("first.table", "calls.dat");
  ASSERT_TRUE(dir.exists("calls.dat.names"));
  program_result smiths = find({"smith"});
  EXPECT_EQ(smiths.status, 0);
  // JOHN comes before MARY though KB1ABC follows KA1ABC, so the order is that of the index vxdir
  // wrote.
  EXPECT_EQ(smiths.transmitted(), "\rKB1ABC  JOHN SMITH, SALEM, MA\rKA1ABC  MARY SMITH, SALEM, MA\r" + credit);

  // Building under another name leaves calls.dat.names as the first build wrote it. Copying only
  // the directory's bytes over calls.dat then gives a new directory beside an old index.
  build("second.table", "second.dat");
  dir.write("calls.dat", dir.read("second.dat"));  // the directory replaced, its index not
  program_result stale = find({"SMITH"});
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.transmitted(), "\rthe name index is out of date: ask the sysop to rebuild the directory\r");
  // W1XYZ is only in the second table, so this success shows that the new directory is in use and
  // that the stale name index does not hold up a call pattern.
  EXPECT_EQ(find({"*1XYZ"}).status, 0);

  build("second.table", "calls.dat");
  // A begins only ANN among the SMITHs, so the answer is a listing and not match lines. The 17
  // characters compared are the '\r', the name, " - " and the call's first four characters.
  program_result mended = find({"SMITH", "A"});
  EXPECT_EQ(mended.status, 0);
  EXPECT_EQ(mended.transmitted().substr(0, 17), "\rANN SMITH - W1XY");
  // The log is added to from run to run, so the earlier failure is still there after the rebuild.
  EXPECT_EQ(dir.read("port1vx.log").find("index out of date") != std::string::npos, true);
}

}  // namespace

