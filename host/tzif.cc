#include "host/tzif.h"

#include <string.h>

#include "host/zone_rule.h"

enum { TZIF_HEADER_SIZE = 44, TZIF_TYPE_SIZE = 6 };

static uint32_t be32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static int64_t be_time(const unsigned char *p, int width) {
  if (width == 4) return (int32_t)be32(p);
  return (int64_t)((uint64_t)be32(p) << 32 | be32(p + 4));
}

struct tzif_header {
  unsigned char version;  // 0, '2', '3' or '4'
  uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

// The header at `p` if `available` bytes hold one.
static int read_header(const unsigned char *p, size_t available, struct tzif_header *h) {
  if (available < TZIF_HEADER_SIZE || memcmp(p, "TZif", 4) != 0) return 0;
  h->version = p[4];
  h->isutcnt = be32(p + 20);
  h->isstdcnt = be32(p + 24);
  h->leapcnt = be32(p + 28);
  h->timecnt = be32(p + 32);
  h->typecnt = be32(p + 36);
  h->charcnt = be32(p + 40);
  return 1;
}

// Bytes of the data block after a header, in 64 bits: no count can overflow it.
static uint64_t block_size(const struct tzif_header *h, int width) {
  return (uint64_t)h->timecnt * (uint64_t)(width + 1) + (uint64_t)h->typecnt * TZIF_TYPE_SIZE +
         h->charcnt + (uint64_t)h->leapcnt * (uint64_t)(width + 4) + h->isstdcnt + h->isutcnt;
}

// The parts of a file that a look-up needs, every one inside the data.
struct tzif_view {
  int width;  // bytes per time: 4 in version 1 data, 8 after
  uint32_t timecnt, typecnt, leapcnt;
  const unsigned char *times;
  const unsigned char *type_indexes;
  const unsigned char *types;
  const unsigned char *leaps;
  const char *footer;  // the TZ rule text, not zero-terminated; null when none
  size_t footer_size;
};

static int make_view(const unsigned char *data, size_t size, struct tzif_view *v) {
  struct tzif_header h;
  if (!read_header(data, size, &h)) return 0;
  uint64_t start = TZIF_HEADER_SIZE;
  int width = 4;
  if (h.version != 0) {
    // Version 2 and later repeat everything with 64-bit times after the
    // version 1 data; that second part is the one read.
    start += block_size(&h, 4);
    if (start > size || !read_header(data + start, size - (size_t)start, &h)) return 0;
    start += TZIF_HEADER_SIZE;
    width = 8;
  }
  uint64_t end = start + block_size(&h, width);
  if (end > size) return 0;
  if (h.typecnt == 0 || h.isstdcnt > h.typecnt || h.isutcnt > h.typecnt) return 0;

  const unsigned char *p = data + start;
  v->width = width;
  v->timecnt = h.timecnt;
  v->typecnt = h.typecnt;
  v->leapcnt = h.leapcnt;
  v->times = p;
  v->type_indexes = p + (size_t)h.timecnt * (size_t)width;
  v->types = v->type_indexes + h.timecnt;
  v->leaps = v->types + (size_t)h.typecnt * TZIF_TYPE_SIZE + h.charcnt;

  for (uint32_t i = 0; i < h.timecnt; i++)
    if (v->type_indexes[i] >= h.typecnt) return 0;
  for (uint32_t i = 0; i < h.typecnt; i++) {
    const unsigned char *type = v->types + (size_t)i * TZIF_TYPE_SIZE;
    if (type[4] > 1 || type[5] > h.charcnt) return 0;
  }

  // The footer: a line feed, the rule, a line feed. Without the first line
  // feed, or with an empty rule, the last transition holds for ever after.
  v->footer = nullptr;
  v->footer_size = 0;
  if (h.version != 0 && end < size && data[end] == '\n') {
    const char *rule = (const char *)data + end + 1;
    size_t left = size - (size_t)end - 1;
    const char *line_end = (const char *)memchr(rule, '\n', left);
    size_t length = line_end != nullptr ? (size_t)(line_end - rule) : left;
    if (length > 0) {
      v->footer = rule;
      v->footer_size = length;
    }
  }
  return 1;
}

static int64_t transition(const struct tzif_view *v, uint32_t i) {
  return be_time(v->times + (size_t)i * (size_t)v->width, v->width);
}

static int32_t type_offset(const struct tzif_view *v, uint32_t type) {
  return (int32_t)be32(v->types + (size_t)type * TZIF_TYPE_SIZE);
}

static int type_is_daylight(const struct tzif_view *v, uint32_t type) {
  return v->types[(size_t)type * TZIF_TYPE_SIZE + 4];
}

// The leap-second records: the correction of the last one at or before
// `t`, and how many inserted seconds `t` falls on.
static void apply_leaps(const struct tzif_view *v, int64_t t, struct zone_offset *out) {
  out->leap_correction = 0;
  out->leap_hit = 0;
  size_t record = (size_t)v->width + 4;
  uint32_t i = v->leapcnt;
  while (i > 0 && t < be_time(v->leaps + (size_t)(i - 1) * record, v->width)) i--;
  if (i == 0) return;
  i--;
  const unsigned char *leap = v->leaps + (size_t)i * record;
  int32_t change = (int32_t)be32(leap + v->width);
  out->leap_correction = change;
  int32_t before = i == 0 ? 0 : (int32_t)be32(leap - record + v->width);
  if (t != be_time(leap, v->width) || change <= before) return;
  out->leap_hit = 1;
  while (i > 0) {
    const unsigned char *prior = v->leaps + (size_t)(i - 1) * record;
    if (be_time(leap, v->width) != be_time(prior, v->width) + 1 ||
        (int32_t)be32(leap + v->width) != (int32_t)be32(prior + v->width) + 1)
      break;
    out->leap_hit++;
    leap = prior;
    i--;
  }
}

int tzif_offset(const unsigned char *data, size_t size, int64_t t, struct zone_offset *out) {
  struct tzif_view v;
  if (!make_view(data, size, &v)) return 0;
  struct zone_rule rule;
  if (v.footer != nullptr && !parse_zone_rule(v.footer, v.footer_size, &rule)) return 0;

  if (v.timecnt == 0 || t < transition(&v, 0)) {
    // Before every transition: the first standard-time type (the first
    // type when all are daylight time).
    uint32_t type = 0;
    while (type < v.typecnt && type_is_daylight(&v, type)) type++;
    if (type == v.typecnt) type = 0;
    out->utc_offset = type_offset(&v, type);
  } else if (t >= transition(&v, v.timecnt - 1)) {
    out->utc_offset = v.footer != nullptr ? zone_rule_offset(&rule, t)
                                          : type_offset(&v, v.type_indexes[v.timecnt - 1]);
  } else {
    // transition(lo) <= t < transition(hi): the type of transition lo.
    uint32_t lo = 0;
    uint32_t hi = v.timecnt - 1;
    while (lo + 1 < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (t < transition(&v, mid)) hi = mid;
      else lo = mid;
    }
    out->utc_offset = type_offset(&v, v.type_indexes[lo]);
  }
  apply_leaps(&v, t, out);
  return 1;
}

int tzif_wants_more(const unsigned char *data, size_t size) {
  if (size < TZIF_HEADER_SIZE) return memcmp(data, "TZif", size < 4 ? size : 4) == 0;
  struct tzif_header h;
  if (!read_header(data, size, &h)) return 0;
  uint64_t end = TZIF_HEADER_SIZE + block_size(&h, 4);
  if (h.version == 0) return size < end;
  if (size < end + TZIF_HEADER_SIZE) return 1;
  if (!read_header(data + end, size - (size_t)end, &h)) return 0;
  end += TZIF_HEADER_SIZE + block_size(&h, 8);
  // Then the footer, up to its second line feed.
  if (size <= end) return 1;
  if (data[end] != '\n') return 0;
  return memchr(data + end + 1, '\n', size - (size_t)end - 1) == nullptr;
}
