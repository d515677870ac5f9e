#include "testing/hosts/session_users.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "testing/hosts/host_session.h"

namespace {

struct crowd_user {
  double arrival = 0;
  double prompt = -1;  // seconds from connecting to the prompt
  double answer = -1;  // seconds from the request line to the whole answer
  double close = -1;   // seconds from the request line to the close
  bool told = false;   // told that lookups are busy
  std::string seen, fault;
};

}  // namespace

// Each stage of a user's session waits this long: far past what it takes
// (a second or less alone on the machine), so that a busy machine, qemu or
// a sanitizer build slows the crowd without failing it. How soon users
// are answered is bench/crowd_bench's to measure.
const double STAGE_DEADLINE = 60;

int crowd_answered(int port, const std::vector<double> &arrivals, const char *service,
                   std::vector<crowd_time> *times) {
  std::vector<crowd_user> users(arrivals.size());
  std::vector<std::thread> threads;
  double start = now_seconds() + 0.2;
  for (size_t i = 0; i < arrivals.size(); i++)
    threads.emplace_back([&users, port, &arrivals, start, i] {
      crowd_user &u = users[i];
      u.arrival = arrivals[i];
      double wait = start + arrivals[i] - now_seconds();
      if (wait > 0) usleep((useconds_t)(wait * 1e6));
      double connected = now_seconds();
      TcpUser user(port);
      if (user.send_text("n0call\r\n") && user.wait_for("\r\n", STAGE_DEADLINE) && user.seen() == BUSY) {
        u.told = user.wait_close(STAGE_DEADLINE);
      } else if (user.wait_for(PROMPT, STAGE_DEADLINE)) {
        double asked = now_seconds();
        u.prompt = asked - connected;
        if (user.send_text(REQUEST) && user.wait_for(ANSWER, STAGE_DEADLINE, PROMPT.size())) {
          u.answer = now_seconds() - asked;
          if (user.wait_close(STAGE_DEADLINE)) u.close = now_seconds() - asked;
        }
      }
      u.seen = user.seen();
      u.fault = user.fault();
    });
  for (std::thread &t : threads) t.join();

  double slowest_answer = 0, slowest_prompt = 0, slowest_close = 0;
  int told = 0;
  for (size_t i = 0; i < users.size(); i++) {
    const crowd_user &u = users[i];
    SCOPED_TRACE("user " + std::to_string(i) + ", arriving at " + std::to_string(u.arrival) + " s");
    EXPECT_EQ(u.fault, "");
    told += u.told;
    EXPECT_EQ(u.seen, u.told ? BUSY : PROMPT + ANSWER);
    if (u.told) continue;
    if (times != nullptr) times->push_back({u.prompt, u.answer});
    slowest_answer = std::max(slowest_answer, u.answer);
    slowest_prompt = std::max(slowest_prompt, u.prompt);
    slowest_close = std::max(slowest_close, u.close);
  }
  printf("%s, %zu users: %d answered, %d told that lookups are busy; slowest prompt %.3f s after connecting, "
         "slowest answer %.3f s and close %.3f s after the request line\n",
         service, users.size(), (int)users.size() - told, told, slowest_prompt, slowest_answer, slowest_close);
  return told;
}

void run_crowd(service_kind kind, const std::vector<double> &arrivals, std::vector<crowd_time> *times) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(kind));
  int told = crowd_answered(service.port(), arrivals, service_kind_name(kind), times);
  service.expect_logged((int)arrivals.size() - told);
}

std::vector<double> two_hundred_over(double seconds) {
  std::mt19937 draw(18);
  std::uniform_real_distribution<double> second(0.0, seconds);
  std::vector<double> arrivals;
  for (int i = 0; i < 200; i++) arrivals.push_back(second(draw));
  std::sort(arrivals.begin(), arrivals.end());
  return arrivals;
}
std::vector<double> two_hundred_over_ten_seconds() { return two_hundred_over(10.0); }

void held_slots_give_way(int port, double idle, const char *service, const std::function<int()> &sessions) {
  std::vector<std::unique_ptr<TcpUser>> holders;
  double connected = now_seconds();
  for (int i = 0; i < 100; i++) holders.emplace_back(new TcpUser(port));
  // The user comes when every held connection has its session, and past
  // the service's rate of new connections a second.
  int running = 0;
  while ((running = sessions()) < 100 && now_seconds() - connected < 30) usleep(100000);
  ASSERT_EQ(running, 100) << service << " never ran a session for each held connection";
  double rest = connected + 1.2 - now_seconds();
  if (rest > 0) usleep((useconds_t)(rest * 1e6));
  double first_try = now_seconds(), answered = -1;
  int tries = 0, refused = 0, silent = 0;
  std::string fault;
  // The user gives up well past the deadline: a slot held for nothing
  // must be free by then, however busy the machine.
  const double give_up = idle + 20;
  std::thread user([&] {
    while (now_seconds() - first_try < give_up) {
      double began = now_seconds();
      tries++;
      TcpUser real(port);
      if (real.send_text("n0call\r\n") && real.wait_for("\r\n", STAGE_DEADLINE) && real.seen() == PROMPT) {
        if (real.send_text(REQUEST) && real.wait_for(ANSWER, STAGE_DEADLINE, PROMPT.size()))
          answered = now_seconds() - first_try;
        fault = real.fault();
        return;
      }
      refused++;
      if (real.seen() != BUSY) silent++;
      double rest = began + 1.0 - now_seconds();
      if (rest > 0) usleep((useconds_t)(rest * 1e6));
    }
  });
  while (answered < 0 && now_seconds() - first_try < give_up) {
    for (size_t i = 1; i < holders.size(); i += 2) holders[i]->send_text("\r\n");
    usleep(500000);
  }
  user.join();
  EXPECT_EQ(fault, "");
  EXPECT_GE(refused, 1) << "the held connections did not fill " << service << ": nothing was tested";
  EXPECT_EQ(silent, 0) << "of " << refused << " tries refused, " << silent << " were not told why";
  EXPECT_GE(answered, 0) << service << " never answered the user (" << tries << " tries)";
  // Alone on the machine the user is answered about a second past the
  // deadline; far later is a slot that outlived it.
  EXPECT_LE(answered, idle + 10) << service << " answered the user " << answered << " s after its first try";
  printf("%s: the user, refused %d times, was answered %.3f s after its first try (deadline %.0f s)\n", service,
         refused, answered, idle);
}
