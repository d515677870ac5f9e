#include "host/local_zone.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "host/linux_platform.h"
#include "host/tzif.h"
#include "testing/scratch_dir.h"

namespace {

// The zone files the system keeps (Debian's tzdata).
std::string zone_path(const std::string &name) { return std::string(ZONE_DIRECTORY) + "/" + name; }

void set_env(const char *name, const char *value) {
  if (value == nullptr) unsetenv(name);
  else setenv(name, value, 1);
}

// TZ (and TZDIR) for one test, put back afterwards.
class ZoneEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    const char *tz = getenv("TZ");
    const char *tzdir = getenv("TZDIR");
    had_tz = tz != nullptr;
    had_tzdir = tzdir != nullptr;
    if (had_tz) saved_tz = tz;
    if (had_tzdir) saved_tzdir = tzdir;
  }
  void TearDown() override {
    set_env("TZ", had_tz ? saved_tz.c_str() : nullptr);
    set_env("TZDIR", had_tzdir ? saved_tzdir.c_str() : nullptr);
    tzset();
  }

  // Sets TZ and TZDIR for glibc and for us: the zone file that TZ names
  // is read once, as the platform reads it for every conversion.
  void use_zone(const char *tz, const char *tzdir = nullptr) {
    set_env("TZ", tz);
    set_env("TZDIR", tzdir);
    tzset();
    zone_tz = tz != nullptr ? tz : "";
    zone_tz_set = tz != nullptr;
    char path[ZONE_PATH_SIZE];
    zone_found = zone_file_path(tz, tzdir, path) && access(path, R_OK) == 0;
    zone_bytes = zone_found ? read_file(path) : std::string();
  }

  // glibc's local time of `t` under the TZ and TZDIR now set.
  static bool glibc_local(int64_t t, struct local_time *out, long *utc_offset) {
    time_t value = (time_t)t;
    struct tm tm;
    if (localtime_r(&value, &tm) == nullptr) return false;
    local_time_from_tm(&tm, out);
    *utc_offset = tm.tm_gmtoff;
    return true;
  }

  static std::string text(const struct local_time &t) {
    char buffer[80];
    snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d wd%d", t.year, t.month, t.day,
             t.hour, t.minute, t.second, t.weekday);
    return buffer;
  }

  // Ours against glibc at one instant; through the real platform when
  // `whole` is set, else on the zone bytes read by use_zone.
  void expect_same(int64_t t, bool whole = false) {
    struct local_time theirs, ours;
    long offset;
    ASSERT_TRUE(glibc_local(t, &theirs, &offset)) << t;
    if (whole) {
      ASSERT_TRUE(platform.to_local_time(t, &ours)) << t;
    } else {
      ASSERT_TRUE(zone_local_time(t, zone_tz_set ? zone_tz.c_str() : nullptr,
                                  (const unsigned char *)zone_bytes.data(),
                                  zone_found ? (long)zone_bytes.size() : -1, &ours))
          << t;
    }
    ASSERT_EQ(text(ours), text(theirs)) << "TZ=" << (zone_tz_set ? zone_tz : "(unset)") << " t=" << t;
  }

  // Instants across the whole range the zone data covers: a sweep in steps
  // a little over a day (so every hour of the day comes round), each change
  // of offset found to the second with the seconds around it, and a few
  // instants far out on both sides.
  void sweep(const char *tz, int64_t from, int64_t to) {
    use_zone(tz);
    const int64_t step = 3 * 86400 + 3607;
    struct local_time ignored;
    long previous_offset = 0;
    long offset = 0, mid_offset = 0;
    for (int64_t t = from; t <= to; t += step) {
      expect_same(t);
      if (HasFatalFailure()) return;
      glibc_local(t, &ignored, &offset);
      if (t != from && offset != previous_offset) {
        int64_t lo = t - step, hi = t;  // the change lies in (lo, hi]
        while (hi - lo > 1) {
          int64_t mid = lo + (hi - lo) / 2;
          glibc_local(mid, &ignored, &mid_offset);
          if (mid_offset == previous_offset) lo = mid;
          else hi = mid;
        }
        for (int64_t d = -2; d <= 2; d++) expect_same(hi + d);
        if (HasFatalFailure()) return;
      }
      previous_offset = offset;
    }
    for (int64_t t : {(int64_t)-4000000000000LL, (int64_t)-1, (int64_t)0, (int64_t)253402300799LL,
                      (int64_t)4102444800LL * 3})
      if (t >= from) expect_same(t);
  }

  LinuxPlatform platform;
  bool had_tz = false, had_tzdir = false;
  std::string saved_tz, saved_tzdir;
  std::string zone_tz;
  bool zone_tz_set = false;
  bool zone_found = false;
  std::string zone_bytes;
};

// 1880 to 2300: before the first transitions, through them, and two and a
// half centuries past the last one in the files, where the footer's rule
// decides.
const int64_t SWEEP_FROM = -2840140800LL;
const int64_t SWEEP_TO = 10413792000LL;

TEST_F(ZoneEnvironment, ZoneFilesAgreeWithGlibcAtEveryInstant) {
  const char *const zones[] = {
      "America/New_York", "Europe/London", "Australia/Lord_Howe", "Asia/Kolkata", "UTC",
      "Europe/Dublin",     // daylight time with a negative save in the data
      "America/Sao_Paulo", "Pacific/Apia", "Antarctica/Troll", "Africa/Casablanca",
  };
  for (const char *zone : zones) {
    ASSERT_FALSE(read_file(zone_path(zone)).empty()) << "tzdata lacks " << zone;
    sweep(zone, SWEEP_FROM, SWEEP_TO);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ZoneEnvironment, LeapSecondZonesAgreeWithGlibc) {
  // right/ zones count leap seconds: 23:59:60 shows where one is inserted.
  if (read_file(zone_path("right/America/New_York")).empty()) GTEST_SKIP() << "no right/ zones";
  sweep("right/America/New_York", 0, 1800000000);
  if (HasFatalFailure()) return;
  use_zone("right/UTC");
  for (int64_t t = 78796790; t < 78796830; t++) expect_same(t);  // the end of June 1972
}

TEST_F(ZoneEnvironment, PosixRulesAgreeWithGlibc) {
  // glibc works out rule dates before 1971 from 1970's January 1st, so
  // the comparison starts there.
  const char *const rules[] = {
      "EST5EDT,M3.2.0,M11.1.0",
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "IST-5:30",
      "<-03>3",
      "AAA-14",
      "XXX3YYY,J60/2,J300/2",
      "XXX3YYY,59/1:30,299/-1",
      "XXX3YYY2,J1/0,J365/25",           // daylight time all year
      "EST5EDT4:30,M3.2.0/-1,M11.1.0/26",
      "AAA+3:15:20BBB+2,M2.5.6/167,M10.5.0/-167",
      "MST7MDT,M4.1.0,M10.5.0,junk after the rules",
      ":CST6CDT,M3.2.0/2:00:00,M11.1.0/2:00:00",
  };
  for (const char *rule : rules) {
    sweep(rule, 0, 4102444800LL);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ZoneEnvironment, TzSelectsTheZoneAsGlibcDoes) {
  // Removed with what it holds however the test ends.
  ScratchDir scratch(false);
  const std::string folder = scratch.path();
  ASSERT_EQ(mkdir(scratch.file("Test").c_str(), 0755), 0);
  scratch.write("Test/Zone", read_file(zone_path("Australia/Lord_Howe")));

  struct {
    const char *tz;
    const char *tzdir;
  } cases[] = {
      {nullptr, nullptr},                                      // the default file
      {"Europe/London", nullptr},
      {":America/New_York", nullptr},                          // a colon before a name
      {":/usr/share/zoneinfo/Asia/Kolkata", nullptr},          // an absolute path
      {"/usr/share/zoneinfo/Asia/Kolkata", nullptr},
      {"", nullptr},                                           // UTC
      {":", nullptr},
      {"Nowhere/Land", nullptr},                               // neither file nor rule: UTC
      {"EST5EDT", nullptr},                                    // a file of that name
      {"Test/Zone", folder.c_str()},                           // under TZDIR
      {"America/New_York", folder.c_str()},                    // not under TZDIR: UTC
      // An empty TZDIR is the default folder. (glibc reads the zone again
      // only when TZ changes, so TZ must differ from the case before.)
      {"Test/Zone", ""},
  };
  for (const auto &c : cases) {
    use_zone(c.tz, c.tzdir);
    for (int64_t t : {(int64_t)0, (int64_t)668182029, (int64_t)1719835200, (int64_t)1735689600,
                      (int64_t)2500000000LL}) {
      expect_same(t, true);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ZoneFilePath, NamesTheFileTzMeans) {
  struct {
    const char *tz;
    const char *tzdir;
    const char *path;  // null: no file
  } cases[] = {
      {nullptr, nullptr, "/etc/localtime"},
      {nullptr, "/srv/zones", "/etc/localtime"},
      {"Europe/London", nullptr, "/usr/share/zoneinfo/Europe/London"},
      {":Europe/London", nullptr, "/usr/share/zoneinfo/Europe/London"},
      {"Europe/London", "/srv/zones", "/srv/zones/Europe/London"},
      {"Europe/London", "", "/usr/share/zoneinfo/Europe/London"},
      {":/srv/my zone", "/srv/zones", "/srv/my zone"},
      {"", nullptr, nullptr},
      {":", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    char path[ZONE_PATH_SIZE];
    int found = zone_file_path(c.tz, c.tzdir, path);
    if (c.path == nullptr) {
      EXPECT_EQ(found, 0) << c.tz;
    } else {
      ASSERT_EQ(found, 1) << c.tz;
      EXPECT_STREQ(path, c.path);
    }
  }
  // A path that does not fit is no path, never a cut one.
  std::string long_name(ZONE_PATH_SIZE, 'x');
  char path[ZONE_PATH_SIZE];
  EXPECT_EQ(zone_file_path(long_name.c_str(), nullptr, path), 0);
  EXPECT_EQ(zone_file_path(("/" + long_name).c_str(), nullptr, path), 0);
}

// A zone file's bytes changed in one place.
std::string with_byte(std::string bytes, size_t at, unsigned char value) {
  bytes[at] = (char)value;
  return bytes;
}

std::string with_count(std::string bytes, size_t header, int which, uint32_t value) {
  size_t at = header + 20 + 4 * (size_t)which;
  for (int i = 0; i < 4; i++) bytes[at + i] = (char)(value >> (24 - 8 * i));
  return bytes;
}

uint32_t count_at(const std::string &bytes, size_t header, int which) {
  const unsigned char *p = (const unsigned char *)bytes.data() + header + 20 + 4 * which;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Where the version 2 header starts in a well-formed file.
size_t second_header(const std::string &bytes) {
  uint64_t counts[6];
  for (int i = 0; i < 6; i++) counts[i] = count_at(bytes, 0, i);
  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  return 44 + counts[3] * 5 + counts[4] * 6 + counts[5] + counts[2] * 8 + counts[1] + counts[0];
}

int64_t utc_offset_of(const std::string &bytes, int64_t t, const char *tz) {
  struct local_time local, utc;
  EXPECT_EQ(zone_local_time(t, tz, (const unsigned char *)bytes.data(), (long)bytes.size(), &local), 1);
  civil_time(t, &utc);
  int64_t days = (int64_t)(local.day - utc.day);
  if (days > 1) days = -1;
  if (days < -1) days = 1;
  return days * 86400 + (local.hour - utc.hour) * 3600 + (local.minute - utc.minute) * 60;
}

const int64_t SUMMER_2024 = 1719835200;  // 2024-07-01 12:00 UTC
const int64_t WINTER_1990 = 631152000;   // 1990-01-01 00:00 UTC

TEST(ZoneFile, AMalformedFileGivesUtc) {
  std::string good = read_file(zone_path("America/New_York"));
  ASSERT_FALSE(good.empty());
  ASSERT_EQ(utc_offset_of(good, SUMMER_2024, nullptr), -4 * 3600);
  ASSERT_EQ(utc_offset_of(good, WINTER_1990, nullptr), -5 * 3600);
  size_t h2 = second_header(good);
  ASSERT_EQ(good.compare(h2, 4, "TZif"), 0);
  uint32_t types = count_at(good, h2, 4);
  size_t data2 = h2 + 44;
  size_t first_type = data2 + count_at(good, h2, 3) * 9;

  const std::string broken[] = {
      with_byte(good, 0, 'X'),                                 // not TZif
      with_byte(good, h2 + 1, 'X'),                            // the second header neither
      with_count(good, 0, 3, 0xFFFFFFFFu),                     // counts past the end
      with_count(good, h2, 3, 0xFFFFFFFFu),
      with_count(good, h2, 4, 0x40000000u),
      with_count(good, h2, 5, 0xFFFFFFF0u),
      with_count(good, h2, 2, 0x20000000u),
      with_count(good, h2, 4, 0),                              // no types
      with_count(good, h2, 1, types + 1),                      // more std flags than types
      with_byte(good, data2 + count_at(good, h2, 3) * 8, (unsigned char)types),  // a type past the table
      with_byte(good, first_type + 4, 2),                      // a daylight flag of 2
      with_byte(good, first_type + 5, 0xFF),                   // a name past the names
      good.substr(0, good.size() - 8) + "BAD\n",               // a footer that is no rule
      std::string("TZif"),
      std::string(),
  };
  for (const std::string &bytes : broken) {
    EXPECT_EQ(utc_offset_of(bytes, SUMMER_2024, nullptr), 0);
    EXPECT_EQ(utc_offset_of(bytes, WINTER_1990, nullptr), 0);
    // TZ naming the zone is no rule either.
    EXPECT_EQ(utc_offset_of(bytes, SUMMER_2024, "America/New_York"), 0);
  }
  // But when TZ is a rule, the rule applies.
  EXPECT_EQ(utc_offset_of(broken[0], SUMMER_2024, "JST-9"), 9 * 3600);
  EXPECT_EQ(utc_offset_of(std::string(), SUMMER_2024, ":IST-5:30"), 11 * 1800);

  // Cut anywhere before its footer, the file is short of what its header
  // says: UTC. Cut inside the footer, it is read within its bounds.
  size_t footer = good.rfind('\n', good.size() - 2);
  for (size_t n = 0; n < footer; n++) {
    std::string cut = good.substr(0, n);
    ASSERT_EQ(utc_offset_of(cut, SUMMER_2024, nullptr), 0) << n;
  }
  for (size_t n = footer; n < good.size(); n++) {
    std::string cut = good.substr(0, n);
    int64_t offset = utc_offset_of(cut, 4102444800LL + 180 * 86400, nullptr);
    EXPECT_TRUE(offset == 0 || offset == -4 * 3600 || offset == -5 * 3600) << n;
  }
  // No footer at all: the last transition's type goes on.
  EXPECT_EQ(utc_offset_of(good.substr(0, footer), SUMMER_2024, nullptr), -4 * 3600);
}

TEST(ZoneFile, ScrambledFilesStayWithinTheirBytes) {
  // Random damage anywhere: every answer is some time of day, never a read
  // outside the file (the sanitizer build checks that).
  std::mt19937 random(1989);
  for (const char *zone : {"America/New_York", "Australia/Lord_Howe", "right/Europe/London"}) {
    std::string good = read_file(zone_path(zone));
    if (good.empty()) continue;
    for (int i = 0; i < 3000; i++) {
      std::string bytes = good;
      int changes = 1 + (int)(random() % 4);
      for (int c = 0; c < changes; c++) bytes[random() % bytes.size()] = (char)random();
      std::string copy(bytes.data(), bytes.size());  // exactly sized, for the sanitizer
      struct local_time t;
      for (int64_t at : {(int64_t)-5000000000LL, WINTER_1990, SUMMER_2024, (int64_t)9000000000LL}) {
        ASSERT_EQ(zone_local_time(at, nullptr, (const unsigned char *)copy.data(),
                                  (long)copy.size(), &t), 1);
        ASSERT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
      }
    }
  }
}

TEST(ZoneFile, WantsMoreUntilTheFooterEnds) {
  for (const char *zone : {"America/New_York", "Asia/Kolkata", "UTC"}) {
    std::string good = read_file(zone_path(zone));
    ASSERT_FALSE(good.empty());
    const unsigned char *p = (const unsigned char *)good.data();
    EXPECT_EQ(tzif_wants_more(p, good.size()), 0) << zone;
    for (size_t n = 0; n < good.size(); n++) ASSERT_EQ(tzif_wants_more(p, n), 1) << zone << " " << n;
  }
  EXPECT_EQ(tzif_wants_more((const unsigned char *)"TZiX", 4), 0);
  EXPECT_EQ(tzif_wants_more((const unsigned char *)"# not a zone file\n", 18), 0);
}

}  // namespace
