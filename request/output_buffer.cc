#include "request/output_buffer.h"

char output_buffer[OUTPUT_BUFFER_SIZE];
