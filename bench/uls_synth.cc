/*
 * Writes the synthetic archives the build is timed on, works out what a right build must hold of
 * them, and hashes the record files that come out. Random choices are drawn from small streams
 * seeded by a call's index and a number for the aspect, so a later step derives a call's plan,
 * status or last name again instead of storing it. Rows grow in memory as one text per archive
 * member and are zipped at the end; totals and probe calls are gathered along the way. One roll
 * more or less in a stream changes the rows after it, and with them the digest.
 */
#include "bench/uls_synth.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory/record.h"
#include "testing/uls_archive.h"
#include "tools/vxdir/fcc/uls_fields.h"

// Fixed seeds: every run writes the same database.
static uint64_t mix(uint64_t x) {
  // The SplitMix64 step: add a constant, then two rounds of xor-shift and multiply. Inputs that
  // differ by one, as neighbouring calls do, come out unrelated.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A stream of numbers for one thing (a call, one of its licences).
struct dice {
  uint64_t state;
  // Steps the state before using it, so a seed is never handed out itself. `sides` must not be 0;
  // the result lies in 0 to sides - 1.
  unsigned roll(unsigned sides) {
    state = mix(state);
    return (unsigned)(state % sides);
  }
};

// Aspects in use: 1 for the plan, 100 + g for the status, 200 + g for the rows, 300 + g for the
// last name, 7 and 11 for the Canadian list. Seeds of neighbouring things lie 0x100000001B3 apart,
// far more than the largest aspect, so streams do not meet. A new kind of choice with an aspect of
// its own leaves the existing streams as they are.
static dice dice_for(uint64_t thing, uint64_t aspect) {
  dice d = {mix(thing * 0x100000001B3ull + aspect)};
  return d;
}

// Entries are picked by a roll modulo the table's length, so adding, removing or moving one
// changes the rows and the digest. The same holds for the tables below.
static const char *const first_names[] = {
    "JAMES", "MARY", "ROBERT", "PATRICIA", "JOHN", "JENNIFER", "MICHAEL", "LINDA", "DAVID", "ELIZABETH",
    "WILLIAM", "BARBARA", "RICHARD", "SUSAN", "JOSEPH", "JESSICA", "THOMAS", "KAREN", "CHARLES", "SARAH",
    "DANIEL", "NANCY", "MATTHEW", "BETTY", "ANTHONY", "MARGARET", "MARK", "SANDRA", "DONALD", "ASHLEY",
    "STEVEN", "DOROTHY", "PAUL", "KIMBERLY", "ANDREW", "EMILY", "KENNETH", "DONNA", "GEORGE", "MICHELLE",
    "MAXIMILIANUS", "CHRISTOPHER", "ALEXANDRA", "BARTHOLOMEW",
};
static const char *const last_names[] = {
    "SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS", "RODRIGUEZ", "MARTINEZ",
    "HERNANDEZ", "LOPEZ", "GONZALEZ", "WILSON", "ANDERSON", "THOMAS", "TAYLOR", "MOORE", "JACKSON", "MARTIN",
    "LEE", "PEREZ", "THOMPSON", "WHITE", "HARRIS", "SANCHEZ", "CLARK", "RAMIREZ", "LEWIS", "ROBINSON",
    "WALKER", "YOUNG", "ALLEN", "KING", "WRIGHT", "SCOTT", "TORRES", "NGUYEN", "HILL", "FLORES",
    "GREEN", "ADAMS", "NELSON", "BAKER", "HALL", "RIVERA", "CAMPBELL", "MITCHELL", "CARTER", "ROBERTS",
    "VANDENBERGHE-MACALLISTER", "OSTROWSKI", "FITZGERALD", "KOWALCZYK",
};
// Windows-1252 spellings, as some rows of the real files have them.
static const char *const accented_last_names[] = {"MU\xD1OZ", "PE\xD1" "A", "GONZ\xC1LEZ", "M\xDCLLER", "B\xC9LANGER"};
static const char *const street_names[] = {
    "MAIN ST", "OAK AVE", "MAPLE DR", "CEDAR LN", "PINE ST", "ELM ST", "WASHINGTON BLVD", "LAKE RD",
    "HILL ST", "PARK AVE", "RIDGE RD", "CHURCH ST", "HIGHLAND AVE", "SUNSET BLVD", "MILL RD", "RIVER RD",
    "COUNTY ROAD 1234 NORTHWEST FRONTAGE",
};
static const char *const cities[][2] = {
    {"SPRINGFIELD", "MA"}, {"RIVERSIDE", "CA"}, {"FRANKLIN", "TN"}, {"GREENVILLE", "SC"}, {"BRISTOL", "CT"},
    {"CLINTON", "IA"},     {"FAIRVIEW", "OR"},  {"SALEM", "OR"},    {"MADISON", "WI"},   {"GEORGETOWN", "TX"},
    {"ARLINGTON", "VA"},   {"ASHLAND", "OH"},   {"DOVER", "DE"},    {"MILTON", "FL"},    {"NEWPORT", "RI"},
    {"AUBURN", "AL"},      {"DAYTON", "OH"},    {"LEXINGTON", "KY"}, {"MONROE", "LA"},   {"ANCHORAGE", "AK"},
    {"SAN JUAN", "PR"},    {"HONOLULU", "HI"},  {"SOUTH LAKE TAHOE CITY", "CA"},
};
// Takes the array by reference, so a plain pointer, which has lost its length, does not compile.
template <class T, size_t N>
static size_t count_of(T (&)[N]) {
  return N;
}

// A row in the making: fields by their number from 1, empty ones between.
struct row_text {
  // Borrowed: the text must outlive the row being written.
  std::string *out;
  // The number of the field the text now ends in.
  int field;
};

// The record type is itself field 1, so counting starts there.
static row_text start_row(std::string *out, const char *type) {
  out->append(type);
  row_text r = {out, 1};
  return r;
}

// Writes the separators up to `field`, then the text, unescaped. Fields must be put in rising
// order: a lower number writes no separator, and its text would be glued to the current field.
// After a start with HD, putting X in field 4 leaves HD|||X. An empty text still moves on to the
// field.
static void put(row_text *r, int field, const char *text) {
  while (r->field < field) {
    r->out->push_back('|');
    r->field++;
  }
  r->out->append(text);
}

static void put_number(row_text *r, int field, unsigned long value) {
  char text[24];
  snprintf(text, sizeof text, "%lu", value);
  put(r, field, text);
}

// Pads the row to `fields` fields, one separator fewer than that in all: a bare type ended at 5
// gets four bars. A row already that long only gets its line end.
static void end_row(row_text *r, int fields) {
  while (r->field < fields) {
    r->out->push_back('|');
    r->field++;
  }
  r->out->append("\r\n");
}

// An HD row's fields up to its cancellation date (none when empty).
static row_text start_hd(std::string *out, unsigned long usi, const char *call, char status, const char *service,
                         const char *grant, const char *expiry, const char *cancelled) {
  row_text r = start_row(out, "HD");
  put_number(&r, HD_USI, usi);
  put(&r, HD_CALL, call);
  char status_text[2] = {status, 0};
  put(&r, HD_STATUS, status_text);
  put(&r, HD_SERVICE, service);
  put(&r, HD_GRANT, grant);
  put(&r, HD_EXPIRY, expiry);
  // When this is skipped the field still comes out empty, since the next put or end_row writes its
  // separator.
  if (cancelled[0]) put(&r, HD_CANCELLATION, cancelled);
  return r;
}

static void date_text(char *out, size_t size, int year, int month, int day) {
  snprintf(out, size, "%02d/%02d/%04d", month, day, year);
}

// Call shapes, out of 100 calls: 70 2x3, 20 1x3, 8 2x2, 1 1x2, 1 2x1.
static void call_text(long index, char *out) {
  // The 1x2 calls run out first: 3 letters, 10 digits and 676 suffixes make 20280 of them, used up
  // at one per hundred indexes. Calls are therefore distinct below index 2028000 and start to
  // repeat after it.
  static const char one_letter[] = "KNW";
  unsigned shape = (unsigned)(index % 100);
  long n = index / 100;
  // n becomes the call's number among the calls of its shape.
  int prefix_letters, suffix_letters;
  // The shape's share of each hundred is the multiplier, so no two indexes of a shape get the same
  // n. Index 175 has shape 75 and n = 1, which becomes 1 * 20 + 75 - 70 = 25: suffix AAZ, digit 0,
  // prefix K, so K0AAZ.
  if (shape < 70) prefix_letters = 2, suffix_letters = 3, n = n * 70 + shape;
  else if (shape < 90) prefix_letters = 1, suffix_letters = 3, n = n * 20 + shape - 70;
  else if (shape < 98) prefix_letters = 2, suffix_letters = 2, n = n * 8 + shape - 90;
  else if (shape < 99) prefix_letters = 1, suffix_letters = 2;
  else prefix_letters = 2, suffix_letters = 1;
  // n is taken apart from its lowest place up: base 26 for each suffix letter from the right, base
  // 10 for the digit, and what is left picks the prefix.
  char suffix[4] = {0, 0, 0, 0};
  for (int i = suffix_letters - 1; i >= 0; i--) {
    suffix[i] = (char)('A' + n % 26);
    n /= 26;
  }
  int digit = (int)(n % 10);
  n /= 10;
  char prefix[3] = {0, 0, 0};
  if (prefix_letters == 1) {
    prefix[0] = one_letter[n % 3];
  } else {
    // KA-KZ, NA-NZ, WA-WZ and AA-AL: 90 prefixes.
    long p = n % 90;
    // The first 78 are three runs of 26, with p / 26 choosing the first letter: 27 gives NB. From
    // 78 on the first letter is A: 79 gives AB.
    if (p < 78) {
      prefix[0] = one_letter[p / 26];
      prefix[1] = (char)('A' + p % 26);
    } else {
      prefix[0] = 'A';
      prefix[1] = (char)('A' + p - 78);
    }
  }
  // `out` must hold 8 bytes; the longest calls, such as KA0AAA, take 7 with the terminator.
  snprintf(out, 8, "%s%d%s", prefix, digit, suffix);
}

struct call_plan {
  int licences;        // USIs of the call, 1 to 3
  int newest_active;   // whether the newest licence is active
  int missing;         // 0, or 'E' / 'A' for a single licence without EN or AM
};

// Depends on the index alone, so the planning loop, the three passes and the daily cancellations
// all see the same plan for a call.
static call_plan plan_for(long call) {
  dice d = dice_for((uint64_t)call, 1);
  call_plan p;
  unsigned r = d.roll(100);
  // 90 calls in 100 have one licence, 9 have two and 1 has three, about 1.11 a call.
  p.licences = r < 90 ? 1 : r < 99 ? 2 : 3;
  unsigned s = d.roll(1000);
  p.newest_active = s < 880;
  p.missing = 0;
  // Only a call whose single licence is active can lack a row, two in a thousand of them. It has
  // no older licence to fall back on, so it counts as a call with no active one.
  if (p.licences == 1 && p.newest_active) {
    unsigned m = d.roll(1000);
    p.missing = m == 0 ? 'E' : m == 1 ? 'A' : 0;
  }
  return p;
}

// The status of generation g (0 oldest) of a call with `total` licences.
static char status_for(long call, int g, const call_plan &plan) {
  dice d = dice_for((uint64_t)call, 100 + (uint64_t)g);
  if (g == plan.licences - 1) {
    // The plan has settled this case. The letters below leave out A, so a newest licence planned
    // as not active cannot come out active.
    if (plan.newest_active) return 'A';
    unsigned r = d.roll(100);
    return r < 55 ? 'E' : r < 90 ? 'C' : "LPTX"[r % 4];
  }
  // Older licences: mostly gone; some still active beside the newest one.
  unsigned r = d.roll(100);
  return r < 30 ? 'A' : r < 70 ? 'E' : 'C';
}

// Text of the three members that hold rows; the other members of an archive stay empty.
struct synth_writer {
  std::string hd, en, am;
};

// Uses a stream of its own, so the name expected of a probe is found without repeating the other
// rolls of write_licence.
static const char *last_name_for(long call, int g) {
  dice d = dice_for((uint64_t)call, 300 + (uint64_t)g);
  unsigned r = d.roll(1000);
  // r is both the chance, 5 in 1000, and the index, so this limit must not exceed the number of
  // accented names.
  if (r < 5) return accented_last_names[r];
  return last_names[d.roll((unsigned)count_of(last_names))];
}

// Appends the HD row of one licence and, unless `missing` names one of them, its EN and AM rows
// under the same USI. g runs from 0, the oldest, to generations - 1.
static void write_licence(synth_writer *w, unsigned long usi, long call_index, const char *call, int g,
                          int generations, char status, int missing) {
  dice d = dice_for((uint64_t)call_index, 200 + (uint64_t)g);
  // Generations lie ten years apart. Of three, the oldest is granted in 1996 to 2005, the next in
  // 2006 to 2015, the newest in 2016 to 2025.
  int grant_year = 2026 - 10 * (generations - g) + (int)d.roll(10);
  // Days stop at 27 because the effective date may be a day later: the 28th exists in every month.
  int month = 1 + (int)d.roll(12), day = 1 + (int)d.roll(27);
  // An expired licence must have run out before the archive's date: granted in 2005 to 2014, it
  // expires in 2015 to 2024.
  if (status == 'E') grant_year = 2005 + (int)d.roll(10);
  char grant[40], expiry[40], effective[40], cancelled[40];
  date_text(grant, sizeof grant, grant_year, month, day);
  date_text(expiry, sizeof expiry, grant_year + 10, month, day);
  date_text(effective, sizeof effective, grant_year, month, day + (d.roll(3) == 0));
  date_text(cancelled, sizeof cancelled, grant_year + 3, month, day);
  int vanity = d.roll(20) == 0;

  row_text r = start_hd(&w->hd, usi, call, status, vanity ? "HV" : "HA", grant, expiry,
                        status == 'C' ? cancelled : "");
  put(&r, HD_ANSWERS, "N");
  if (d.roll(5) != 0) put(&r, HD_EFFECTIVE, effective);
  put(&r, HD_LAST_ACTION, effective);
  end_row(&r, HD_FIELDS);

  // Rolled outside the EN part because the AM row depends on it too: a club has no operator class.
  int club = d.roll(50) == 0;
  if (missing != 'E') {
    // A club leaves the personal name fields empty and is named in the entity name alone.
    const char *first = club ? "" : first_names[d.roll((unsigned)count_of(first_names))];
    const char *last = club ? "" : last_name_for(call_index, g);
    char initial[2] = {club || d.roll(3) == 0 ? '\0' : (char)('A' + d.roll(26)), 0};
    const char *suffix = d.roll(30) == 0 ? (d.roll(2) ? "JR" : "III") : "";
    char entity[64], street[80], zip[16], box[16] = "";
    if (club)
      snprintf(entity, sizeof entity, "%s AMATEUR RADIO CLUB", cities[d.roll((unsigned)count_of(cities))][0]);
    else
      snprintf(entity, sizeof entity, "%s, %s %s", last, first, initial);
    unsigned house = 1 + d.roll(9999);
    const char *street_name = street_names[d.roll((unsigned)count_of(street_names))];
    snprintf(street, sizeof street, "%u %s", house, street_name);
    // Of 10000 rows, on average, 200 get a box number and no street, 3 a line break in the street,
    // 7 quotation marks, 3 a bar, and 1 bars in the name unless it is a club's. The others keep
    // the street written above.
    unsigned kind = d.roll(10000);
    if (kind < 200) {
      street[0] = '\0';
      snprintf(box, sizeof box, "%u", 1 + d.roll(9000));
    } else if (kind < 203) {
      // A street broken over two lines, as some rows of the real files are.
      snprintf(street, sizeof street, "%u %s\r\nAPT %u", house, street_name, 1 + d.roll(40));
    } else if (kind < 210) {
      // Quotation marks go into the row as they are, since put escapes nothing.
      snprintf(street, sizeof street, "%u \"THE %s\"", house, street_name);
    } else if (kind < 213) {
      // A '|' typed into the street: the row has a field too many.
      snprintf(street, sizeof street, "%u %s | APT %u", house, street_name, 1 + house % 40);
    } else if (kind < 214 && !club) {
      // And into the entity name, twice.
      snprintf(entity, sizeof entity, "%s ||, %s %s", last, first, initial);
    }
    unsigned zip5 = d.roll(100000);
    // Half the codes have nine digits, run together without a hyphen.
    if (d.roll(2))
      snprintf(zip, sizeof zip, "%05u%04u", zip5, d.roll(10000));
    else
      snprintf(zip, sizeof zip, "%05u", zip5);
    const char *const *place = cities[d.roll((unsigned)count_of(cities))];
    char licensee_id[16], frn[16];
    snprintf(licensee_id, sizeof licensee_id, "L%08lu", usi % 100000000ul);
    // Spreads the USIs over ten digits: 7000000 gives 55433000000, cut to 5433000000. This needs
    // an unsigned long wider than 32 bits.
    snprintf(frn, sizeof frn, "%010lu", (usi * 7919ul) % 10000000000ul);

    r = start_row(&w->en, "EN");
    put_number(&r, EN_USI, usi);
    put(&r, EN_CALL, call);
    put(&r, EN_ENTITY_TYPE, "L");
    put(&r, EN_LICENSEE_ID, licensee_id);
    put(&r, EN_ENTITY_NAME, entity);
    put(&r, EN_FIRST_NAME, first);
    put(&r, EN_INITIAL, initial);
    put(&r, EN_LAST_NAME, last);
    put(&r, EN_NAME_SUFFIX, suffix);
    put(&r, EN_STREET, street);
    put(&r, EN_CITY, place[0]);
    put(&r, EN_STATE, place[1]);
    put(&r, EN_ZIP, zip);
    put(&r, EN_PO_BOX, box);
    put(&r, EN_FRN, frn);
    put(&r, EN_APPLICANT_TYPE, club ? "B" : "I");
    end_row(&r, EN_FIELDS);
    // Some licences also name a contact, under the same USI.
    if (d.roll(20) == 0) {
      // Same USI and call as the licensee's row, told apart by the entity type. The name CONTACT
      // is in none of the tables, so a record made from this row by mistake stands out.
      r = start_row(&w->en, "EN");
      put_number(&r, EN_USI, usi);
      put(&r, EN_CALL, call);
      put(&r, EN_ENTITY_TYPE, "CE");
      put(&r, EN_ENTITY_NAME, "CONTACT PERSON");
      put(&r, EN_FIRST_NAME, "PAT");
      put(&r, EN_LAST_NAME, "CONTACT");
      put(&r, EN_STREET, "PO BOX 1");
      put(&r, EN_CITY, "DOVER");
      put(&r, EN_STATE, "DE");
      put(&r, EN_ZIP, "19901");
      end_row(&r, EN_FIELDS);
    }
  }
  if (missing != 'A') {
    // Repeated letters are weights: E comes up 4 times in 20 and G 5 times. The roll must match
    // the string's length.
    static const char classes[] = "EEEEAGGGGGTTTTTTTTTP";
    char operator_class[2] = {club ? '\0' : classes[d.roll(20)], 0};
    r = start_row(&w->am, "AM");
    put_number(&r, AM_USI, usi);
    put(&r, AM_CALL, call);
    put(&r, AM_CLASS, operator_class);
    put(&r, AM_GROUP, "D");
    put(&r, AM_REGION, "1");
    // Now and then a field more at the end, as a newer format would add.
    end_row(&r, usi % 10007 == 0 ? AM_FIELDS + 1 : AM_FIELDS);
  }
}

// Returns 1 when the archive was written, 0 after printing the error. The members only point at
// the texts of `w` and the strings here, which must live until the archive is written.
static int write_archive(const char *path, const synth_writer &w) {
  const std::string counts = "File Creation Date: Sun Jan 04 2026\r\n";
  const std::string empty;
  const std::vector<archive_member> members = {
      {"AM.dat", &w.am},   {"CO.dat", &empty}, {"EN.dat", &w.en}, {"HD.dat", &w.hd},        {"HS.dat", &empty},
      {"LA.dat", &empty}, {"SC.dat", &empty}, {"SF.dat", &empty}, {"counts", &counts}};
  std::string error;
  // 2026-01-04, the date in "counts".
  if (write_uls_archive(path, members, 1767484800, &error)) return 1;
  fprintf(stderr, "uls_synth: %s: %s\n", path, error.c_str());
  return 0;
}

// A name with other letters makes no probe, because probes are compared byte for byte with the
// answer.
static int plain_ascii(const char *text) {
  for (; *text; text++)
    if ((unsigned char)*text >= 0x80) return 0;
  return 1;
}

// Copies the call and the name but keeps `why` as a pointer, so that must be a literal or outlive
// the totals. An empty last name marks a call that must not be found. Once the table is full,
// further probes are dropped silently.
static void add_probe(synth_totals *t, const char *call, const char *last_name, const char *why) {
  if (t->probe_count >= SYNTH_PROBES_MAX) return;
  synth_probe *p = &t->probes[t->probe_count++];
  snprintf(p->call, sizeof p->call, "%s", call);
  snprintf(p->last_name, sizeof p->last_name, "%s", last_name);
  p->why = why;
}

// Returns 1 when both archives were written, else 0. Clears `t` first, so nothing a caller put
// there survives.
int write_synthetic_database(const char *weekly_path, const char *daily_path, long licences, synth_totals *t) {
  memset(t, 0, sizeof *t);
  // The calls that make up exactly `licences`: near the end, a call whose
  // licences would overshoot is left out.
  std::vector<long> call_list;
  // `calls` steps over left-out calls too, so afterwards no index from it on has been used. With 9
  // of 10 licences planned, a call with two is passed over and the search goes on to one with a
  // single licence.
  long planned = 0, calls = 0;
  for (; planned < licences; calls++) {
    int k = plan_for(calls).licences;
    if (planned + k > licences) continue;
    call_list.push_back(calls);
    planned += k;
  }
  t->calls = (long)call_list.size();

  synth_writer w;
  // Room by rough row sizes, about 465 MB for 1.5 million licences, to spare copying the texts as
  // they grow.
  w.hd.reserve((size_t)licences * 120);
  w.en.reserve((size_t)licences * 150);
  w.am.reserve((size_t)licences * 40);
  // Older licences got smaller USIs, so the weekly files, in USI order,
  // hold all oldest licences first, then the next, then the newest.
  long written = 0;
  int probes_multi = 0, probes_single = 0, probes_gone = 0;
  for (int pass = 0; pass < 3; pass++) {
    for (long c : call_list) {
      call_plan plan = plan_for(c);
      // Lines the calls up by their newest licence, which falls in pass 2 for all of them. A call
      // with two licences gets -1, 0 and 1 over the three passes; one with a single licence gets
      // -2, -1 and 0.
      int g = pass - (3 - plan.licences);  // the generation this pass writes, if any
      if (g < 0) continue;
      char call[8];
      call_text(c, call);
      char status = status_for(c, g, plan);
      // Each pass has its own range, from 1000000, 4000000 and 7000000. Indexes must stay below
      // 2000000, or the last range runs into the daily archive's USIs, which start at 9000000.
      unsigned long usi = 1000000ul + (unsigned long)pass * 3000000ul + (unsigned long)c;
      write_licence(&w, usi, c, call, g, plan.licences, status, plan.missing);
      written++;
      // Past this point a call is seen once, so it is counted once.
      if (g != plan.licences - 1) continue;
      // The newest licence decides; an older active one counts only when it
      // is all there is (newest not active).
      int active = 0;
      const char *winner = nullptr;
      for (int h = plan.licences - 1; h >= 0 && !active; h--) {
        // The search runs from the newest licence down and stops at the first active one. A
        // licence without its EN or AM row does not count, although its status is A.
        if (status_for(c, h, plan) == 'A' && !(h == g && plan.missing)) {
          active = 1;
          winner = last_name_for(c, h);
        }
      }
      t->active_calls += active;
      if (active && !plain_ascii(winner)) continue;  // the record holds it folded
      // The oldest licence must be active beside the newest, or the probe could not show that the
      // newest one wins.
      if (plan.licences > 1 && active && probes_multi < 3 && status_for(c, 0, plan) == 'A' && plan.newest_active) {
        add_probe(t, call, winner, "several active licences: the newest");
        probes_multi++;
      } else if (plan.licences == 1 && active && probes_single < 3) {
        add_probe(t, call, winner, "one active licence");
        probes_single++;
      } else if (!active && probes_gone < 2) {
        add_probe(t, call, "", "no active licence");
        probes_gone++;
      }
    }
  }
  t->licences = written;
  if (!write_archive(weekly_path, w)) return 0;

  // A day of changes: new calls, and cancellations of single licences.
  synth_writer daily;
  long new_calls = 0, cancelled = 0;
  for (long k = 0; k < 3000; k++) {
    // Indexes from `calls` on were not used above, so these calls are not in the weekly archive.
    long c = calls + k;
    char call[8];
    call_text(c, call);
    write_licence(&daily, 9000000ul + (unsigned long)k, c, call, 0, 1, 'A', 0);
    new_calls++;
    if (k == 0) add_probe(t, call, last_name_for(c, 0), "new in the daily archive");
  }
  int cancel_probe = 0;
  // Well after the calls the probes above took.
  for (long c = 1001; c < calls / 2 && cancelled < 2000; c += 97) {
    call_plan plan = plan_for(c);
    // Each cancellation must take away exactly one active call, for the total below to hold, so
    // only calls resting on one complete active licence qualify. Such a call is surely in the
    // weekly archive: the planning loop leaves out only calls with two or three licences.
    if (plan.licences != 1 || !plan.newest_active || plan.missing) continue;
    char call[8];
    call_text(c, call);
    // Must equal the USI that pass 2 gave the call, since the row cancels that very licence.
    unsigned long usi = 1000000ul + 2ul * 3000000ul + (unsigned long)c;
    row_text r = start_hd(&daily.hd, usi, call, 'C', "HA", "01/02/2016", "01/02/2026", "01/03/2026");
    end_row(&r, HD_FIELDS);
    cancelled++;
    if (!cancel_probe++) add_probe(t, call, "", "cancelled by the daily archive");
  }
  t->active_calls += new_calls - cancelled;
  t->daily_rows = new_calls * 3 + cancelled;
  return write_archive(daily_path, daily);
}

// Returns 0, or -1 when the file cannot be opened or read, leaving both results untouched. Bytes
// at the end that do not fill a record are neither hashed nor counted.
static int digest_of(const std::string &path, int us_only, uint64_t *digest, long *records) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return -1;
  uint64_t h = 14695981039346656037ull;
  unsigned char record[RECORD_SIZE];
  long count = 0;
  while (fread(record, 1, RECORD_SIZE, file) == RECORD_SIZE) {
    // Skipped before hashing, so the remaining records give the digest of a file that never held
    // the others, provided their order is the same. Whatever has neither of these two country
    // codes counts as US.
    if (us_only && (record[FIELD_COUNTRY.offset] == COUNTRY_CANADA || record[FIELD_COUNTRY.offset] == COUNTRY_WHITE_PAGES))
      continue;
    // A 64-bit FNV-1a hash, xor before multiply, carried from record to record: the same records
    // in another order give another digest.
    for (unsigned char byte : record) h = (h ^ byte) * 1099511628211ull;
    count++;
  }
  // Asked before the stream is closed, to tell a read error from the end of the file.
  int failed = ferror(file);
  fclose(file);
  if (failed) return -1;
  *digest = h;
  *records = count;
  return 0;
}

int records_digest(const std::string &path, uint64_t *digest, long *records) {
  return digest_of(path, 0, digest, records);
}

int us_records_digest(const std::string &path, uint64_t *digest, long *records) {
  return digest_of(path, 1, digest, records);
}

// ISED's list: UTF-8, as published.
static const char *const ised_first_names[] = {
    "Jean", "Marie", "Pierre", "Louise", "Robert", "Sylvie", "Michel", "Nathalie", "David", "Linda",
    "Fran\xC3\xA7ois", "G\xC3\xA9rard", "Ren\xC3\xA9", "H\xC3\xA9l\xC3\xA8ne", "Andr\xC3\xA9",
    "John", "Susan", "William", "Karen", "James", "Jean-Fran\xC3\xA7ois", "Marie-\xC3\x88ve",
};
static const char *const ised_surnames[] = {
    "Tremblay", "Gagnon", "Roy", "C\xC3\xB4t\xC3\xA9", "Bouchard", "Gauthier", "Morin", "Lavoie",
    "Fortin", "Gagn\xC3\xA9", "Smith", "Brown", "MacDonald", "Wilson", "Campbell", "O'Neil", "Leblanc",
    "B\xC3\xA9langer", "Thibodeau-Desjardins", "Nguyen",
};
static const char *const ised_streets[] = {
    "Main St", "Rue Principale", "King St W", "Rue Saint-Jean", "Yonge St", "Portage Ave", "Jasper Ave",
    "Rue de l'\xC3\x89glise", "Water St", "Robson St", "Chemin du Lac-des-\xC3\x8Eles",
};
// City, province and first letter of the postal code, kept together so that they agree. Some
// literals are cut in two after an escape, because a following letter such as a or b would be read
// as another hex digit of it.
static const char *const ised_places[][3] = {
    {"Ottawa", "ON", "K"}, {"Toronto", "ON", "M"}, {"Montr\xC3\xA9" "al", "QC", "H"},
    {"Qu\xC3\xA9" "bec", "QC", "G"}, {"Halifax", "NS", "B"}, {"Winnipeg", "MB", "R"},
    {"Regina", "SK", "S"}, {"Edmonton", "AB", "T"}, {"Vancouver", "BC", "V"},
    {"St. John's", "NL", "A"}, {"Saint-Jean-sur-Richelieu", "QC", "J"}, {"Whitehorse", "YT", "Y"},
};
static const char *const ised_clubs[] = {
    "Ottawa Amateur Radio Club", "Radio Amateurs of Canada", "Club radioamateur de Qu\xC3\xA9" "bec",
    "Amateur Radio Emergency Service Ottawa", "Halifax Amateur Radio Club",
};

static const char *ised_pick(dice *d, const char *const *list, size_t count) { return list[d->roll((unsigned)count)]; }

// Every call of the list's blocks in their order, each kept with the
// chance `wanted` in `of`: the list comes out sorted by call, as ISED's.
struct ised_call_walk {
  const char *prefix;
  // Each character is one digit to walk, in this order.
  const char *digits;
};
static const ised_call_walk ised_blocks[] = {
    {"VA", "1234567"}, {"VE", "123456789"}, {"VO", "12"}, {"VY", "0129"},
};

// Appends one certificate and offers it as a probe. The bits of `probes` mark the kinds already
// taken, 1 a person with an address, 2 a club, 4 a person without an address, so the first fitting
// row of each kind is used.
static void ised_row(std::string *out, long index, const char *call, synth_totals *t, int *probes) {
  dice d = dice_for((uint64_t)index, 7);
  const char *first = ised_pick(&d, ised_first_names, count_of(ised_first_names));
  const char *surname = ised_pick(&d, ised_surnames, count_of(ised_surnames));
  const char *const *place = ised_places[d.roll((unsigned)count_of(ised_places))];
  char street[64], postal[8];
  snprintf(street, sizeof street, "%u %s", 1 + d.roll(9999), ised_pick(&d, ised_streets, count_of(ised_streets)));
  snprintf(postal, sizeof postal, "%s%u%c%u%c%u", place[2], d.roll(10), 'A' + d.roll(26), d.roll(10),
           'A' + d.roll(26), d.roll(10));
  // Blanks the street, city and postal code; the province stays unless its own roll blanks it.
  int no_address = d.roll(100) < 23;
  int blank_province = d.roll(100) < 2;
  int club = d.roll(1000) < 35;
  // Decides between two columns: a certificate has E with honours and A without, never both.
  int honours = d.roll(100) < 52;
  // The second Morse column is rolled only where the first is set, so 12 implies 5: about 30 rows
  // in 100 have the first and 15 have both.
  int morse_5 = d.roll(100) < 30, morse_12 = morse_5 && d.roll(100) < 50, advanced = d.roll(100) < 35;
  // Five separators make six empty club fields, which with the twelve before them fill the
  // header's 18 columns.
  std::string club_fields = ";;;;;";
  const char *club_name = "";
  if (club) {
    club_name = ised_pick(&d, ised_clubs, count_of(ised_clubs));
    char fields[256];
    snprintf(fields, sizeof fields, "%s;%s%s;%u %s;%s;%s;%s", club_name, d.roll(5) == 0 ? "c/o " : "",
             d.roll(5) == 0 ? surname : "", 1 + d.roll(999), ised_pick(&d, ised_streets, count_of(ised_streets)),
             place[0], place[1], postal);
    club_fields = fields;
  }
  char line[1024];
  snprintf(line, sizeof line, "%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s\r\n", call, first, surname,
           no_address ? "" : street, no_address ? "" : place[0], blank_province ? "" : place[1],
           no_address ? "" : postal, honours ? "" : "A", morse_5 ? "B" : "", morse_12 ? "C" : "", advanced ? "D" : "",
           honours ? "E" : "", club_fields.c_str());
  *out += line;
  // A person, a club and a certificate with no address, looked up after.
  if (club && !(*probes & 2) && plain_ascii(club_name)) {
    add_probe(t, call, club_name, "Canadian club, under its own name");
    *probes |= 2;
  } else if (!club && no_address && !(*probes & 4) && plain_ascii(surname)) {
    add_probe(t, call, surname, "Canadian certificate, no address");
    *probes |= 4;
  } else if (!club && !no_address && !(*probes & 1) && plain_ascii(surname)) {
    add_probe(t, call, surname, "Canadian certificate");
    *probes |= 1;
  }
}

// Returns 1 on success, else 0. Unlike write_synthetic_database it does not clear `t`, so the
// caller must zero it first: probes are added after those already counted.
int write_synthetic_ised_list(const char *path, long rows, synth_totals *t) {
  std::string list =
      "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;qual_d;qual_e;"
      "club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code\r\n";
  list.reserve((size_t)rows * 90);
  long all = 0;  // the calls of the blocks: two- and three-letter suffixes
  // 22 digits over the four blocks, each with 676 + 17576 suffixes: 401544 calls. Asking for more
  // rows than that gives a list of just these.
  for (const ised_call_walk &b : ised_blocks) all += (long)strlen(b.digits) * (26 * 26 + 26 * 26 * 26);
  long written = 0, seen = 0;
  int probes = 0;
  for (const ised_call_walk &b : ised_blocks) {
    for (const char *digit = b.digits; *digit; digit++) {
      for (int length = 2; length <= 3; length++) {
        long suffixes = length == 2 ? 26 * 26 : 26 * 26 * 26;
        for (long s = 0; s < suffixes; s++, seen++) {
          // Kept so that the rows left come to `rows` by the end.
          long left = rows - written, calls_left = all - seen;
          // Leaves only the innermost loop, but `left` stays 0, so the outer loops add nothing
          // more.
          if (left <= 0) break;
          dice d = dice_for((uint64_t)seen, 11);
          // Keeps a call with the chance left / calls_left, starting at 92000 in 401544 for the
          // bench's list. If as many rows are wanted as calls remain, each roll falls below `left`
          // and all are kept, so the count comes out exact. `seen` must therefore count the calls
          // passed over as well.
          if ((long)d.roll((unsigned)calls_left) >= left) continue;
          char call[8];
          // s is the suffix in base 26: for three letters 677 gives 1, 0 and 1, hence BAB.
          if (length == 2)
            snprintf(call, sizeof call, "%s%c%c%c", b.prefix, *digit, (char)('A' + s / 26), (char)('A' + s % 26));
          else
            snprintf(call, sizeof call, "%s%c%c%c%c", b.prefix, *digit, (char)('A' + s / 676),
                     (char)('A' + s / 26 % 26), (char)('A' + s % 26));
          ised_row(&list, written, call, t, &probes);
          written++;
        }
      }
    }
  }
  const std::string readme = "callsign: the call sign\r\n";
  const std::vector<archive_member> members = {
      {"amateur_delim.txt", &list}, {"readme_amat_delim.txt", &readme}, {"lisezmoi_amat_delim.txt", &readme}};
  std::string error;
  // 2026-01-03, the day before the FCC's synthetic archives.
  if (write_uls_archive(path, members, 1767398400, &error)) {
    // Every certificate counts as an active call. These totals are set only once the archive is
    // written.
    t->active_calls = written;
    t->calls = written;
    return 1;
  }
  fprintf(stderr, "uls_synth: %s: %s\n", path, error.c_str());
  return 0;
}
