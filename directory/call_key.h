// The six-character call key: district digit, up to three suffix
// characters (space-filled), then the prefix right-aligned. Records carry
// the same shape in their bytes 2-5 and 0-1.
#ifndef VX_DIRECTORY_CALL_KEY_H
#define VX_DIRECTORY_CALL_KEY_H

// Checks a call sign as typed and rearranges it into `key` (at least 7
// bytes: six characters and a zero byte). Returns 1 when valid, else 0.
int make_call_key(const char *call, char *key);

// The record key of a whole record buffer (RECORD_SIZE bytes) into `key`
// (7 bytes).
void record_key(const unsigned char *record, char *key);

// Compares the first six characters, folding only a-z to A-Z, as unsigned
// bytes: negative, zero or positive as a is below, equal to or above b.
int compare_call_keys(const char *a, const char *b);

// The district digit class: (byte AND 70h) = 30h.
int is_call_digit(unsigned char ch);

#endif
