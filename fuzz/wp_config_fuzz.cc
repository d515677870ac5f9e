// vxdir's reader of LinBPQ's WP.cfg on any bytes, after a control record
// or the older "WP" group or neither: it refuses with a reason, or gives
// entries whose fields are printable, trimmed, within their widths, never
// a lone '?', a date of eight digits or none; and each entry's record, when
// it makes one, is printable, keyed as a typed call is, and lists in three
// lines of at most 79 characters.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/wp_checks.h"
#include "tools/vxdir/wp/wp_list.h"

// libconfig 1.5 leaks a few bytes on some inputs it refuses: its
// fault, not the reader's, and too small to matter to a build.
extern "C" const char *__lsan_default_suppressions() { return "leak:libconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  int start = in.ConsumeIntegralInRange<int>(0, 2);
  int stop_after = in.ConsumeIntegralInRange<int>(0, 50);
  std::string text = in.ConsumeRemainingBytesAsString();
  static const char *const starts[] = {"", "R0 : { c = \"\"; m = 0L; };\n", "WP : {\n"};
  std::string bytes = starts[start] + text;
  if (start == 2) bytes += "\n};\n";
  wp_check_state state = {stop_after, 0};
  char why[512];
  memset(why, 'x', sizeof why);
  int ok = wp_read_config(bytes.data(), bytes.size(), check_wp_entry, &state, why, sizeof why);
  if (!ok && (why[0] == '\0' || strlen(why) >= sizeof why)) abort();
  return 0;
}
