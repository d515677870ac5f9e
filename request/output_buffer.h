#ifndef VX_REQUEST_OUTPUT_BUFFER_H
#define VX_REQUEST_OUTPUT_BUFFER_H

#include <stddef.h>

// Every answer is formatted into the run's output_buffer, of this size,
// then handed to send_text.
enum { OUTPUT_BUFFER_SIZE = 255 };

// Formats `format`, which holds one "%.*s", with `quoted` into `out`
// (`out_size` bytes), cutting the quoted text so that the rest of the
// message, its line end included, always fits.
void format_quoted(char *out, size_t out_size, const char *format, const char *quoted);

#endif
