#ifndef VX_REQUEST_OUTPUT_BUFFER_H
#define VX_REQUEST_OUTPUT_BUFFER_H

// Every answer is formatted here, then handed to send_text.
enum { OUTPUT_BUFFER_SIZE = 255 };
extern char output_buffer[OUTPUT_BUFFER_SIZE];

#endif
