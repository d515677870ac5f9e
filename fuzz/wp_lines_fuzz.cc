// vxdir's reader of WP update lines on any bytes, and wp_field_text on any
// field and buffer: it refuses with a reason, or gives entries as the
// WP.cfg reader's are checked (wp_checks.h); a field's text is printable,
// trimmed, within its buffer and never a lone '?'.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/wp_checks.h"
#include "tools/vxdir/wp/wp_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t room = in.ConsumeIntegralInRange<size_t>(1, 64);
  int stop_after = in.ConsumeIntegralInRange<int>(0, 50);
  int prefixed = in.ConsumeBool();
  std::string text = in.ConsumeRemainingBytesAsString();
  char out[64];
  wp_field_text(text.data(), text.size() < 300 ? text.size() : 300, out, room);
  check_wp_text(out, room);
  std::string bytes = prefixed ? "On 261220 G4ABC/U @ GB7XYZ zip SW1A1AA Fred London\r\n" + text : text;
  if (!wp_looks_like_lines(bytes.data(), bytes.size()) && prefixed) abort();
  wp_check_state state = {stop_after, 0};
  long unreadable = -1;
  char why[512];
  memset(why, 'x', sizeof why);
  int ok = wp_read_lines(bytes.data(), bytes.size(), check_wp_entry, &state, &unreadable, why, sizeof why);
  if (unreadable < 0) abort();
  if (!ok && (why[0] == '\0' || strlen(why) >= sizeof why)) abort();
  return 0;
}
