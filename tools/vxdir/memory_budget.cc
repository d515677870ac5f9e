/*
 * Works out a memory budget in three stages: parsers that take text and touch no files, a walk
 * over cgroup folders through the caller's reader, and arithmetic that turns a limit and
 * MemAvailable into bytes. find_budget runs them in order. A 0 from either search means unknown,
 * so a source that cannot be read drops out without stopping the rest. The number parsers write
 * their result only on success, and nothing is kept between calls.
 */
#include "tools/vxdir/memory_budget.h"

#include <stdio.h>
#include <string.h>

enum { CGROUP_TEXT_MAX = 4096, CGROUP_PATH_MAX = 1024, MEMINFO_TEXT_MAX = 8192 };

// Digits at `p` into `value`, with the end after them. Returns 0 when
// there are none or they overflow.
static int read_number(const char *p, uint64_t *value, const char **end) {
  uint64_t n = 0;
  const char *start = p;
  while (*p >= '0' && *p <= '9') {
    unsigned digit = (unsigned)(*p - '0');
    // Tested before multiplying, so n never wraps. With n at 1844674407370955161 a next digit of 5
    // gives exactly UINT64_MAX and passes, while a 6 lowers the bound by one and is refused.
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
    p++;
  }
  if (p == start) return 0;
  *value = n;
  *end = p;
  return 1;
}

static const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

int parse_mem_available(const char *meminfo, uint64_t *bytes) {
  static const char name[] = "MemAvailable:";
  // Steps past the next line end, or to the closing zero when there is none, so a last line
  // without a line end is still read and then ends the loop.
  for (const char *line = meminfo; *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : line + strlen(line)) {
    if (strncmp(line, name, sizeof name - 1) != 0) continue;
    uint64_t kib;
    const char *end;
    if (!read_number(skip_blanks(line + sizeof name - 1), &kib, &end)) return 0;
    end = skip_blanks(end);
    // The bound on kib keeps the multiplication by 1024 from wrapping.
    if (strncmp(end, "kB", 2) != 0 || kib > UINT64_MAX / 1024) return 0;
    *bytes = kib * 1024;
    return 1;
  }
  return 0;
}

int parse_cgroup_limit(const char *text, uint64_t *bytes) {
  uint64_t limit;
  const char *end;
  if (!read_number(text, &limit, &end)) return 0;  // "max", or nothing
  // The number must fill the line: "64M" is refused here, not taken as 64 bytes.
  if (*end != '\n' && *end != '\0') return 0;
  if (limit >= CGROUP_NO_LIMIT) return 0;
  *bytes = limit;
  return 1;
}

// Copies [from, to) into `out` when it fits.
static int copy_path(const char *from, const char *to, char *out, size_t size) {
  size_t n = (size_t)(to - from);
  // The 1 is for the closing zero. On refusal `out` is untouched, so the "" that
  // parse_cgroup_paths put there stays.
  if (n + 1 > size) return 0;
  memcpy(out, from, n);
  out[n] = '\0';
  return 1;
}

// Whether the controller list [from, to) ("cpu,memory") names memory.
static int names_memory(const char *from, const char *to) {
  static const char name[] = "memory";
  size_t n = sizeof name - 1;
  // Only a whole list entry counts: "memory_pressure" fails on the character after the word,
  // "nomemory" on the one before. The `||` order keeps p[-1] and p[n] from being read outside the
  // list.
  for (const char *p = from; p + n <= to; p++) {
    int starts = p == from || p[-1] == ',';
    int ends = p + n == to || p[n] == ',';
    if (starts && ends && memcmp(p, name, n) == 0) return 1;
  }
  return 0;
}

int parse_cgroup_paths(const char *self_cgroup, char *v1, size_t v1_size, char *v2, size_t v2_size) {
  // Both start as "", as find_cgroup_limit tells by the first byte which paths it got.
  if (v1_size) v1[0] = '\0';
  if (v2_size) v2[0] = '\0';
  int found = 0;
  const char *line = self_cgroup;
  while (*line) {
    const char *end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    // hierarchy-ID:controller-list:path
    const char *first = (const char *)memchr(line, ':', (size_t)(end - line));
    // Both searches stop at this line's end, so a colon of the next line cannot be taken for this
    // one's. Colons after the second belong to the path.
    const char *second = first ? (const char *)memchr(first + 1, ':', (size_t)(end - first - 1)) : nullptr;
    if (second && second[1] == '/') {
      // The v2 line has hierarchy 0 and an empty list, so its two colons touch, as in "0::/a".
      if (second == first + 1 && strncmp(line, "0:", 2) == 0)
        found |= copy_path(second + 1, end, v2, v2_size);
      else if (names_memory(first + 1, second))
        found |= copy_path(second + 1, end, v1, v1_size);
    }
    line = *end ? end + 1 : end;
  }
  return found;
}

int parse_memory_size(const char *text, uint64_t *bytes) {
  uint64_t n;
  const char *end;
  if (!read_number(text, &n, &end) || n == 0) return 0;
  int shift = 0;
  if (*end == 'K' || *end == 'k')
    shift = 10;
  else if (*end == 'M' || *end == 'm')
    shift = 20;
  else if (*end == 'G' || *end == 'g')
    shift = 30;
  if (shift) end++;
  // Refuses whatever follows the unit ("64MB" leaves a "B") and a number the shift would push out
  // of 64 bits: for G the largest is 17179869183.
  if (*end != '\0' || n > (UINT64_MAX >> shift)) return 0;
  *bytes = n << shift;
  return 1;
}

void choose_budget(uint64_t cgroup_limit, uint64_t available, memory_budget *budget) {
  if (cgroup_limit == 0 && available == 0) {
    *budget = {BUDGET_DEFAULT, BUDGET_FROM_DEFAULT, 0};
    return;
  }
  // A tie goes to the cgroup. A 0 is unknown, not small, so it must not win the comparison.
  int from_cgroup = cgroup_limit != 0 && (available == 0 || cgroup_limit <= available);
  uint64_t basis = from_cgroup ? cgroup_limit : available;
  // Unsigned, so a basis under the reserve would wrap to a huge number: 8 MiB gives 0 here and
  // ends at the floor.
  uint64_t left = basis > BUDGET_RESERVE ? basis - BUDGET_RESERVE : 0;
  // Dividing first keeps the product within `left`, at the cost of less than three bytes.
  uint64_t share = left / BUDGET_SHARE_DENOMINATOR * BUDGET_SHARE_NUMERATOR;
  if (share < BUDGET_FLOOR) share = BUDGET_FLOOR;
  if (share > BUDGET_CAP) share = BUDGET_CAP;
  *budget = {share, from_cgroup ? BUDGET_FROM_CGROUP : BUDGET_FROM_AVAILABLE, basis};
}

// The limit in the file `name` of the cgroup folder `folder` and each of
// its parents up to `root`, the lowest; 0 for none.
static uint64_t lowest_limit(text_reader reader, void *context, const char *root, const char *path, const char *name) {
  char folder[CGROUP_PATH_MAX];
  if (snprintf(folder, sizeof folder, "%s", path) >= (int)sizeof folder) return 0;
  uint64_t lowest = 0;
  // For "/a/b" the rounds read the file in "/a/b", "/a" and "/", the last being `root` itself.
  for (;;) {
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = '\0';
    char file[CGROUP_PATH_MAX * 2];
    char text[64];
    uint64_t limit;
    snprintf(file, sizeof file, "%s%s/%s", root, strcmp(folder, "/") == 0 ? "" : folder, name);
    // A file that is absent or says "max" is passed over and the walk goes on, as a parent may
    // still set a limit. While `lowest` is 0, the first limit found is taken.
    if (reader(context, file, text, sizeof text) && parse_cgroup_limit(text, &limit) && (lowest == 0 || limit < lowest))
      lowest = limit;
    char *slash = strrchr(folder, '/');
    if (!slash || strcmp(folder, "/") == 0) break;
    // A top-level folder keeps its slash, so one more round runs on "/".
    if (slash == folder)
      folder[1] = '\0';
    else
      *slash = '\0';
  }
  return lowest;
}

uint64_t find_cgroup_limit(text_reader reader, void *context, const char *cgroup_root) {
  char self[CGROUP_TEXT_MAX];
  char v1[CGROUP_PATH_MAX], v2[CGROUP_PATH_MAX];
  if (!reader(context, "/proc/self/cgroup", self, sizeof self) || !parse_cgroup_paths(self, v1, sizeof v1, v2, sizeof v2))
    return 0;
  char root[CGROUP_PATH_MAX];
  uint64_t limit = 0;
  // /proc/self/cgroup can list v1 and v2 side by side. v1 is asked first, in its controller's own
  // "memory" folder, and v2 only when that gave no limit.
  if (v1[0]) {
    snprintf(root, sizeof root, "%s/memory", cgroup_root);
    limit = lowest_limit(reader, context, root, v1, "memory.limit_in_bytes");
  }
  if (limit == 0 && v2[0]) limit = lowest_limit(reader, context, cgroup_root, v2, "memory.max");
  return limit;
}

void find_budget(text_reader reader, void *context, const char *cgroup_root, const char *meminfo_path,
                 memory_budget *budget) {
  uint64_t limit = find_cgroup_limit(reader, context, cgroup_root);
  char meminfo[MEMINFO_TEXT_MAX];
  uint64_t available = 0;
  if (!reader(context, meminfo_path, meminfo, sizeof meminfo) || !parse_mem_available(meminfo, &available)) available = 0;
  choose_budget(limit, available, budget);
}

void format_size(uint64_t bytes, char *text, size_t size) {
  // Units change at ten, not one, so the whole numbers stay at two digits or more: 10239 is "10239
  // bytes" and 10240 is "10 KiB". The shifts round down.
  if (bytes < (10u << 10))
    snprintf(text, size, "%llu bytes", (unsigned long long)bytes);
  else if (bytes < (10u << 20))
    snprintf(text, size, "%llu KiB", (unsigned long long)(bytes >> 10));
  else
    snprintf(text, size, "%llu MiB", (unsigned long long)(bytes >> 20));
}

void describe_budget(const memory_budget *budget, char *text, size_t size) {
  char bytes[32], from[32], reserve[32];
  format_size(budget->bytes, bytes, sizeof bytes);
  format_size(budget->from, from, sizeof from);
  // The reserve reads "12 MiB" this way. The floor is shifted by hand below, since format_size
  // would show its 4 MiB as "4096 KiB".
  format_size(BUDGET_RESERVE, reserve, sizeof reserve);
  const char *basis = budget->source == BUDGET_FROM_CGROUP ? "the memory cgroup's limit" : "MemAvailable";
  if (budget->source == BUDGET_FROM_OPTION)
    snprintf(text, size, "memory budget: %s, as --memory asks", bytes);
  else if (budget->source == BUDGET_FROM_DEFAULT)
    snprintf(text, size, "memory budget: %s, as nothing tells how much there is", bytes);
  else
    snprintf(text, size, "memory budget: %s, %d/%d of %s of %s less %s (at least %llu MiB, at most %llu MiB)", bytes,
             (int)BUDGET_SHARE_NUMERATOR, (int)BUDGET_SHARE_DENOMINATOR, basis, from, reserve,
             (unsigned long long)(BUDGET_FLOOR >> 20), (unsigned long long)(BUDGET_CAP >> 20));
}
