// The six-character call key: district digit, up to three suffix
// characters (space-filled), then the prefix right-aligned. Records carry
// the same shape in their bytes 2-5 and 0-1.
//
// The prefix is one or two characters ahead of the first digit, or a
// digit 2-9 and a letter (2E0ABC, 9A1AA, 4X1AB): such a prefix stands in
// the key's last two bytes as a two-letter one does ('0ABC2E'), and no
// other call puts a digit there, so each key still spells one call. In
// key order they come after the one-letter prefixes of the same digit and
// suffix and before the two-letter ones (space, then digits, then letters).
#ifndef VX_DIRECTORY_CALL_KEY_H
#define VX_DIRECTORY_CALL_KEY_H

// Checks a call sign as typed and rearranges it into `key` (at least 7
// bytes: six characters and a zero byte). Returns 1 when valid, else 0.
// A call whose prefix begins with a digit takes a decimal district digit
// and a suffix of one to three letters or digits after it.
int make_call_key(const char *call, char *key);

// The record key of a whole record buffer (RECORD_SIZE bytes) into `key`
// (7 bytes).
void record_key(const unsigned char *record, char *key);

// Compares the first six characters, folding only a-z to A-Z, as unsigned
// bytes: negative, zero or positive as a is below, equal to or above b.
int compare_call_keys(const char *a, const char *b);

// The district digit class: (byte AND 70h) = 30h.
int is_call_digit(unsigned char ch);

// Whether a prefix may begin with `ch` although it is a digit: 2 to 9,
// always followed by a letter. No prefix begins with 0 or 1, so '12AB'
// is no call.
int is_prefix_digit(unsigned char ch);

// The one case fold of calls, keys and call patterns: a-z to A-Z, no
// other byte. Inline: the build's sort and find's range scan fold every
// byte they compare.
inline unsigned char fold_call_byte(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') ? (unsigned char)(ch - 'a' + 'A') : ch;
}

#endif
