// Users of vxhost --session as a node's command port over TCP, shared by
// the tests of its services (xinetd's, the socket units'): what a user
// types and sees, a crowd of them, and a real user trying while every
// slot is held for nothing.
#ifndef VX_TESTING_HOSTS_SESSION_USERS_H
#define VX_TESTING_HOSTS_SESSION_USERS_H

#include <functional>
#include <string>
#include <vector>

#include "testing/hosts/lookup_service.h"

inline const std::string PROMPT = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, or time\r\n";
inline const std::string BUSY = "QTH lookups are busy: try again in a minute\r\n";
inline const std::string REQUEST = "qth kz1xyz w1xz\r\n";
inline const std::string ANSWER = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                           "\r\nW1XZ not found\r\n"
                           "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";

// A crowd: users arriving at the given times (seconds from the start), each
// logging in, waiting for the prompt and asking. Every one must get the
// whole answer, and then the close, or be told that lookups are busy, and
// then the close: nobody is turned away without a word, nobody is left
// waiting (each step has a minute). How soon is not asserted: the
// slowest times are printed, and bench/crowd_bench measures them. The
// service's settings are the shipped ones. Returns how many were told that
// lookups are busy; `times`, when given, gets each answered user's times.
struct crowd_time {
  double prompt;  // seconds from connecting to the prompt
  double answer;  // seconds from the request line to the whole answer
};
int crowd_answered(int port, const std::vector<double> &arrivals, const char *service,
                   std::vector<crowd_time> *times = nullptr);

// A crowd on the service of `kind`, started for it, and its log.
void run_crowd(service_kind kind, const std::vector<double> &arrivals, std::vector<crowd_time> *times = nullptr);

// Arrival times drawn at random over `seconds` (a fixed seed: the same
// crowd every run), so that some come in bunches.
std::vector<double> two_hundred_over(double seconds);
std::vector<double> two_hundred_over_ten_seconds();

// 100 connections held open, as many as vxhost's slots: every other one
// sends nothing, the others a blank line every half second. A real user,
// trying once a second, must be told that lookups are busy while the
// slots are held, never turned away without a word, and answered once the
// session's deadline (`idle` seconds) has freed a slot: alone on the
// machine a second or two after its first try, asserted within ten
// seconds past the deadline.
// `sessions` counts the sessions running.
void held_slots_give_way(int port, double idle, const char *service, const std::function<int()> &sessions);

// A deadline shorter than the shipped one keeps the test short, and long
// enough that a busy machine starts all 100 held sessions before the
// first of them ends; the limits are the shipped ones.
const int TEST_IDLE = 10;

#endif
