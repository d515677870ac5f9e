// How soon each user of a crowd is answered by vxhost --session, as the
// package ships it: under Debian's xinetd and under the socket units'
// service line (testing/hosts/lookup_service.h), with the crowds of the
// real-host tests: sixty at once, two hundred over ten seconds and over
// two. For each crowd, over the users answered: the seconds from
// connecting to the prompt (vxhost started for the user), and from the
// request line to the whole answer, each as the quickest, the median, the
// 90th and 99th percentiles and the slowest; and how many answers took
// more than the goal of one second. The tests assert only that every user is
// answered whole, or told that lookups are busy.
//
//   build/bench/crowd_bench [--each] [gtest options]
//
// As root (network namespaces, the service user), with xinetd and
// systemd-container installed (run-tests.sh installs them). --each prints
// every user's time too.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "testing/hosts/lookup_service.h"
#include "testing/hosts/session_users.h"

namespace {

bool each_user = false;
const double GOAL = 1.0;

double share(const std::vector<double> &sorted, double part) {
  size_t at = (size_t)(part * (double)(sorted.size() - 1) + 0.5);
  return sorted[at];
}

// The figures of one kind of time over the users answered.
void report(const char *what, std::vector<double> sorted, bool with_goal) {
  std::sort(sorted.begin(), sorted.end());
  printf("  %s: quickest %.3f s, median %.3f s, 90%% %.3f s, 99%% %.3f s, slowest %.3f s", what, sorted.front(),
         share(sorted, 0.5), share(sorted, 0.9), share(sorted, 0.99), sorted.back());
  if (with_goal)
    printf("; %zu over the goal of %.0f s",
           (size_t)std::count_if(sorted.begin(), sorted.end(), [](double t) { return t > GOAL; }), GOAL);
  printf("\n");
}

void measure(service_kind kind, const char *crowd, const std::vector<double> &arrivals) {
  std::vector<crowd_time> times;
  ASSERT_NO_FATAL_FAILURE(run_crowd(kind, arrivals, &times));
  ASSERT_FALSE(times.empty()) << "nobody was answered";
  std::vector<double> prompts, answers;
  for (size_t i = 0; i < times.size(); i++) {
    if (each_user) printf("  user %zu: prompt %.3f s, answer %.3f s\n", i, times[i].prompt, times[i].answer);
    prompts.push_back(times[i].prompt);
    answers.push_back(times[i].answer);
  }
  printf("%s, %s: %zu answered\n", service_kind_name(kind), crowd, times.size());
  report("prompt after connecting", prompts, false);
  report("answer after the request line", answers, true);
}

TEST(CrowdBench, Xinetd) {
  measure(UNDER_XINETD, "60 at once", std::vector<double>(60, 0.0));
  measure(UNDER_XINETD, "200 over 10 s", two_hundred_over_ten_seconds());
  measure(UNDER_XINETD, "200 over 2 s", two_hundred_over(2.0));
}

TEST(CrowdBench, SocketUnits) {
  measure(UNDER_SOCKET_UNITS, "60 at once", std::vector<double>(60, 0.0));
  measure(UNDER_SOCKET_UNITS, "200 over 10 s", two_hundred_over_ten_seconds());
  measure(UNDER_SOCKET_UNITS, "200 over 2 s", two_hundred_over(2.0));
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--each") == 0) each_user = true;
  return RUN_ALL_TESTS();
}
