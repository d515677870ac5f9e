// The request vxhost hands vxqth: where its words live, how they are
// gathered from a host's arguments, a user's lines or FBB's words, and
// the rules that shape them (call signs in upper case, the function in
// lower case, empty words dropped, at most SESSION_CALLS_MAX calls).
#ifndef VX_TOOLS_VXHOST_REQUEST_H
#define VX_TOOLS_VXHOST_REQUEST_H

#include "tools/vxhost/session_line.h"

enum {
  // Calls looked up for one request; the rest are dropped.
  SESSION_CALLS_MAX = 20,
  // The words of one request line: the function, the calls, and one more
  // so that a line of too many calls is known as such.
  SESSION_WORDS_MAX = SESSION_CALLS_MAX + 2,
  // A user's call sign as vxhost passes it on (letters, digits and '/').
  USER_CALL_MAX = 31,
};

// The caller of a session whose first line was a request, with no call
// sign before it: no call sign has this form, and it reads as one word in
// the log.
#define UNKNOWN_CALLER "UNKNOWN"

// The request as vxqth gets it, and the storage its words point into
// (the host's arguments are used in place).
struct request {
  const char *port;
  char *user;
  char *function;  // null: none given
  char *args[SESSION_CALLS_MAX];
  int arg_count;
  int dropped;  // arguments beyond SESSION_CALLS_MAX, left out

  char caller[USER_CALL_MAX + 1];      // the user's call sign made of a word
  char function_name[sizeof "find"];   // a function vxhost names itself
  char line[SESSION_LINE_MAX + 1];     // the request line, split in place
  char *words[SESSION_WORDS_MAX];      // the words of a line being split
};

// An empty request on `port`.
void request_start(struct request *q, const char *port);

void add_argument(struct request *q, char *arg);

// The same user's next request in a session: the function and the calls
// cleared, the port and the user kept.
void request_next(struct request *q);

// USERCALL FUNCTION [ARGS...] from a host's arguments, or USERCALL [ARGS...]
// when `takes_function` is 0; empty arguments (placeholders the user left
// out) are passed over.
void take_arguments(struct request *q, char **args, int count, int takes_function);

// FUNCTION [CALL...] from a line the user typed. A line of more words than
// were split has at least one call more than the request takes, which
// shows in q->dropped.
void take_request_line(struct request *q, const char *line);

// The calls in one of FBB's words, which holds several when the BBS
// passes the user's line whole. The word is split in place.
void take_fbb_word(struct request *q, char *word);

// The user's call sign made of a login word (user_call_from_word);
// returns 0, leaving the user unset, when the word holds none.
int take_user_call(struct request *q, const char *word);
// The user of a session that named no call sign.
void take_unknown_caller(struct request *q);
// The function qth, for a host whose words are the calls of a qth.
void take_qth(struct request *q);
// On such a host, or for a qth whose first call is "find" or "grid" (a
// node's QTH command), a first word "find" or "grid" (in any case) makes
// the request that function's, its words the rest.
void take_find_if_named(struct request *q);

// The user's call sign in upper case, the function in lower case; for a
// qth or a grid, the calls in upper case and each without its SSID
// (drop_ssid).
void fold_request(struct request *q);
int is_qth(const struct request *q);
// Whether the request's words are call signs: a qth's or a grid's.
int takes_calls(const struct request *q);

// Splits `line` in place at spaces into at most `max` words; returns how
// many it found (a count of `max` may mean that more were left out).
int split_words(char *line, char **words, int max);

// A-Z for a-z, and the other way round; nothing else changes.
void to_upper_case(char *text);
void to_lower_case(char *text);

// Whether the argument is empty or holds nothing but spaces and tabs.
int is_empty_argument(const char *text);

// Packet users see a station's SSID in every node listing and type it
// with the call: a trailing "-0" to "-15", after a letter or digit, is
// cut off `call`, which is the base call the directory lists. Any other
// word (W1XZ-16, W1XZ-07, W1XZ-, -7) is left as it is. Returns 1 when an
// SSID was dropped.
int drop_ssid(char *call);

// The user's call sign from a login word: an SSID ("-7") dropped, then
// only letters, digits and '/' kept, in upper case, at most USER_CALL_MAX
// characters. Returns 0 when nothing is left.
int user_call_from_word(const char *word, char out[USER_CALL_MAX + 1]);

#endif
