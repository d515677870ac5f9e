#ifndef VX_REQUEST_OUTPUT_BUFFER_H
#define VX_REQUEST_OUTPUT_BUFFER_H

// Every answer is formatted here, then handed to send_text.
enum { OUTPUT_BUFFER_SIZE = 255 };
extern char output_buffer[OUTPUT_BUFFER_SIZE];

// Formats `format`, which holds one "%.*s", with `quoted` into `out`
// (OUTPUT_BUFFER_SIZE bytes), cutting the quoted text so that the rest of
// the message, its line end included, always fits.
void format_quoted(char *out, const char *format, const char *quoted);

#endif
