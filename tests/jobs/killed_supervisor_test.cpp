// A job whose keepers are killed or stopped from outside (by hand, by the kernel short of memory,
// or by the job itself: they are its parent and grandparent), or whose processes hide from a walk
// of /proc (a first thread that ended while another runs, a tracer outside the job holding one),
// ends whole and soon: nothing of it may still run, be left stopped or be left a zombie when the
// job reports its end, however its processes hide (a session of their own at every step, a
// cleared environment, a parent that died with the supervisor, a chain of processes that each
// start the next and exit, many such chains at once), and the app leaves no zombie of its own.
// Every scenario runs twice: with the job in a cgroup of its own, and kept by its reaper alone
// (the cgroup v2 mount hidden from the app).
//
// Each run happens below a stand-in for init: a process of this test that is a child subreaper,
// so that whatever the app does not end is adopted there, counted, and then ended for good. The
// app stand-in, its child, runs the job; the stand-in for init acts on the job (kills or stops
// its supervisor, its reaper or both, cancels it) once the program's first line has come
// through: at once, or up to 150 ms later (the run's number picks it), so that a chain has made a
// few generations meanwhile.
//
// ZT_STRESS_RUNS sets the runs per scenario (default 3); tests/bench/killed_supervisor_stress.sh
// runs 20 of each on two busy cores and tallies the lines this prints.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/cgroup.hpp"
#include "jobs/jobs.hpp"
#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "support/fakes.hpp"
#include "support/hidden_cgroups.hpp"
#include "support/own_namespaces.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads lines from a pipe, each with a ceiling.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> line(Clock::time_point deadline) {
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0) return std::nullopt;
      if (n > 0) buffer_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

bool say(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

enum class Membership { kCgroup, kReaper };

// A process's cgroup in the unified hierarchy, as /proc tells it.
std::string unified_cgroup(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("0::")) return line.substr(3);
  return "none";
}

// The app stand-in: says which membership it found, runs the job (cancelling it when the stand-in
// for init says so), passes its first line on, and at the job's end says how it ended and whether
// it left a zombie of its own.
[[noreturn]] void run_app(int to_init, int from_init, const ProcCommand& command, Membership membership) {
  // A mount namespace of its own, without the cgroup v2 mounts.
  if (membership == Membership::kReaper &&
      !((::unshare(CLONE_NEWNS) == 0 || test::unshare_as_self(CLONE_NEWNS)) && test::hide_cgroup_mounts())) {
    say(to_init, "membership unknown\n");
    ::_exit(0);
  }
  say(to_init, std::string("membership ") + (cgroup::jobs_parent() ? "cgroup" : "reaper") + "\n");
  Jobs jobs;
  std::thread([&jobs, from_init] {
    LineReader init_says(from_init);
    if (init_says.line(Clock::now() + 300s) == "cancel") jobs.cancel("agent:p1");
  }).detach();
  bool first = true;
  const auto result = run_job(
      jobs, "agent:p1", command, std::nullopt,
      [&](std::string_view text, bool) {
        if (std::exchange(first, false)) say(to_init, "line " + std::string(text) + "\n");
      },
      {.kill_grace = 200ms});
  siginfo_t info{};
  const bool zombie = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  const std::string outcome = !result             ? result.error()
                              : result->cancelled ? std::string("cancelled")
                                                  : "finished with exit code " + std::to_string(result->exit_code);
  say(to_init, "end " + std::to_string(zombie ? 1 : 0) + " " + outcome + "\n");
  ::_exit(0);
}

// What the stand-in for init does to the job once its first line came.
enum class Act {
  kNone,
  kKillSupervisor,
  kKillReaper,
  kKillReaperGroup,     // as a kill by group would: its supervisor must not be in it
  kKillBoth,            // as the job's own `pkill zentrope-reaper` would
  kStopSupervisor,      // SIGSTOP
  kStopReaper,          // SIGSTOP
  kStopBoth,            // SIGSTOP
  kTraceProgram,        // a debugger outside the job holds the program stopped
};

struct Scenario {
  const char* name;
  const char* program;  // after the scripts below are defined; prints the supervisor's pid first
  Act act = Act::kKillSupervisor;
  bool cancel = false;        // the app cancels the job after the act
  bool cgroup_only = false;   // what only a cgroup can end
};

// A debugger outside the job: holds `pid` in a stop of its own and waits on it until it ends.
pid_t trace(pid_t pid) {
  const pid_t tracer = ::fork();
  if (tracer != 0) return tracer;
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0 || ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
    ::_exit(1);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, __WALL);
    if ((r < 0 && errno != EINTR) || (r == pid && (WIFEXITED(status) || WIFSIGNALED(status)))) ::_exit(0);
  }
}

// The stand-in for init: see the top of the file. Reports to the test, one fact a line.
[[noreturn]] void run_init(int to_test, const ProcCommand& command, const Scenario& scenario, Membership membership,
                           std::chrono::milliseconds delay) {
  std::string report;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int from_app[2], to_app[2];
  if (::pipe2(from_app, O_CLOEXEC) != 0 || ::pipe2(to_app, O_CLOEXEC) != 0) {
    say(to_test, "failure no pipe\n");
    ::_exit(0);
  }
  const pid_t app = ::fork();
  if (app == 0) {
    ::close(from_app[0]);
    ::close(to_app[1]);
    run_app(from_app[1], to_app[0], command, membership);
  }
  ::close(from_app[1]);
  ::close(to_app[0]);
  LineReader app_says(from_app[0]);
  const auto found = app_says.line(Clock::now() + 60s);
  report += found.value_or("membership unknown") + "\n";
  const auto first = app_says.line(Clock::now() + 60s);
  // "<supervisor> [<program>]"
  pid_t supervisor = 0, program = 0;
  std::istringstream pids(first && first->starts_with("line ") ? first->substr(5) : "");
  const bool started = static_cast<bool>(pids >> supervisor);
  pids >> program;
  if (started) std::this_thread::sleep_for(delay);
  // The supervisor's parent is the job's reaper, the app's child.
  const auto sup = started ? procfs::read_stat(supervisor) : std::nullopt;
  const auto reaper = sup ? procfs::read_stat(sup->ppid) : std::nullopt;
  pid_t tracer = 0;
  auto signal = [](const std::optional<procfs::ProcStat>& st, int sig) {
    return procfs::signal_process(st->pid, st->start, sig);
  };
  auto act = [&] {
    switch (scenario.act) {
      case Act::kNone: return true;
      case Act::kKillSupervisor: return signal(sup, SIGKILL);
      case Act::kKillReaper: return signal(reaper, SIGKILL);
      case Act::kKillReaperGroup:
        return reaper->pid > 1 && reaper->pgrp == reaper->pid && ::kill(-reaper->pgrp, SIGKILL) == 0;
      // The reaper first: it would end a supervisor it saw killed or stopped, and itself with it.
      case Act::kKillBoth: return signal(reaper, SIGKILL) && signal(sup, SIGKILL);
      case Act::kStopSupervisor: return signal(sup, SIGSTOP);
      case Act::kStopReaper: return signal(reaper, SIGSTOP);
      case Act::kStopBoth: return signal(reaper, SIGSTOP) && signal(sup, SIGSTOP);
      case Act::kTraceProgram:
        if (program <= 1 || (tracer = trace(program)) <= 0) return false;
        // Acted on once the debugger holds it.
        for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(1ms))
          if (const auto st = procfs::read_stat(program); st && st->state == 't') return true;
        return false;
    }
    return false;
  };
  const bool in_cgroup = unified_cgroup(supervisor).find("/zentrope-job-") != std::string::npos;
  Clock::time_point acted{};
  if (!started) {
    report += "failure the program's first line did not come: " + first.value_or("(nothing)") + "\n";
  } else if (!reaper || reaper->ppid != app) {
    report += "failure " + std::to_string(supervisor) + " is not a supervisor below a reaper of the app's\n";
  } else if (in_cgroup != (found == "membership cgroup")) {
    report += "failure the job's keepers are " + std::string(in_cgroup ? "" : "not ") + "in a job's cgroup\n";
  } else if (!act()) {
    report += "failure the supervisor or the reaper could not be acted on\n";
  } else if (acted = Clock::now(); scenario.cancel && !say(to_app[1], "cancel\n")) {
    report += "failure the app could not be told to cancel\n";
  } else if (const auto end = app_says.line(Clock::now() + 60s); !end || !end->starts_with("end ")) {
    report += "failure the job did not end\n";
  } else {
    report += "answered_ms " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - acted).count()) +
              "\n";
    // With its reaper gone, the supervisor's end of the channel closes as it exits, a moment
    // before it is dead (and, its parent gone, this stand-in's zombie): it alone is waited for.
    if (scenario.act != Act::kKillSupervisor)
      for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(1ms))
        if (const auto st = procfs::read_stat(supervisor); !st || !st->alive()) break;
    // The debugger lets go of the program once it has ended, and ends.
    if (tracer > 0) ::waitpid(tracer, nullptr, 0);
    // Counted at once: nothing of the job may run by the time it has reported its end, nor be
    // stopped, nor be a zombie that none but this stand-in will reap.
    if (const auto tree = procfs::tree_below(::getpid())) {
      for (const auto& st : *tree) {
        if (st.pid == app || (!st.alive() && st.ppid == ::getpid())) continue;
        report += std::string(st.alive() ? (st.stopped() ? "stopped " : "survivor ") : "zombie ") +
                  std::to_string(st.pid) + " (" + command_line(st.pid) + "; state " + st.state + ", group " +
                  std::to_string(st.pgrp) + ", session " + std::to_string(st.session) + ", cgroup " +
                  unified_cgroup(st.pid) + ")\n";
      }
    } else {
      report += "failure /proc cannot be read\n";
    }
    report += "app_zombies " + end->substr(4, 1) + "\n";
    report += "result " + end->substr(6) + "\n";
  }
  // Everything below this process ends here, whatever the app did: it is all this run's.
  procfs::kill_for_good(procfs::tree_below_subreaper(::getpid()), Clock::now() + 20s);
  for (const auto until = Clock::now() + 20s; Clock::now() < until;) {
    const pid_t r = ::waitpid(-1, nullptr, WNOHANG);
    if (r < 0 && errno == ECHILD) break;
    if (r == 0) std::this_thread::sleep_for(1ms);
  }
  say(to_test, report + "done\n");
  ::_exit(0);
}

struct Remains {
  std::vector<std::string> failures;
  std::vector<std::string> survivors;  // running, stopped or a zombie
  std::string membership;              // the one the app found: "cgroup" or "reaper"
  int app_zombies = 0;
  long long answered_ms = 0;           // from the act (or the cancel) to the job's end
  std::string result;
};

Remains run_scenario(const Scenario& scenario, Membership membership, const ProcCommand& command,
                     std::chrono::milliseconds delay) {
  Remains remains;
  int from_init[2];
  if (::pipe2(from_init, O_CLOEXEC) != 0) return {{"no pipe"}};
  const pid_t init = ::fork();
  if (init == 0) {
    ::close(from_init[0]);
    run_init(from_init[1], command, scenario, membership, delay);
  }
  ::close(from_init[1]);
  LineReader init_says(from_init[0]);
  bool done = false;
  // The stand-in's own ceilings add up to well under this.
  for (const auto until = Clock::now() + 300s; !done;) {
    const auto line = init_says.line(until);
    if (!line) break;
    if (*line == "done") done = true;
    else if (line->starts_with("failure ")) remains.failures.push_back(line->substr(8));
    else if (line->starts_with("survivor ") || line->starts_with("stopped ") || line->starts_with("zombie "))
      remains.survivors.push_back(*line);
    else if (line->starts_with("membership ")) remains.membership = line->substr(11);
    else if (line->starts_with("app_zombies ")) remains.app_zombies = std::stoi(line->substr(12));
    else if (line->starts_with("answered_ms ")) remains.answered_ms = std::stoll(line->substr(12));
    else if (line->starts_with("result ")) remains.result = line->substr(7);
  }
  ::close(from_init[0]);
  if (!done) {
    remains.failures.push_back("the stand-in for init did not finish");
    ::kill(init, SIGKILL);  // our own child, not reaped yet
  }
  ::waitpid(init, nullptr, 0);
  return remains;
}

int runs_per_scenario() {
  const char* v = std::getenv("ZT_STRESS_RUNS");
  int n = 0;
  return v && procfs::parse_decimal(std::string_view(v), n) && n > 0 ? n : 3;
}

// deaf: ignores SIGTERM. chain / slow_chain: each member starts the next in a session of its own
// and exits, at once or after 50 ms (20 a second); bare_chain / slow_bare_chain: the same, each
// member also clearing its environment. thread_leader: says the supervisor's pid, then its first
// thread ends while a second one starts a deaf grandchild in a session of its own and runs on.
const char* const kScripts[][2] = {
    {"deaf", "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 1; done\n"},
    {"chain", "#!/bin/sh\n/usr/bin/setsid \"$0\" </dev/null >/dev/null 2>&1 &\nexit 0\n"},
    {"slow_chain", "#!/bin/sh\n/bin/sleep 0.05\n/usr/bin/setsid \"$0\" </dev/null >/dev/null 2>&1 &\nexit 0\n"},
    {"bare_chain", "#!/bin/sh\n/usr/bin/setsid /usr/bin/env -i \"$0\" </dev/null >/dev/null 2>&1 &\nexit 0\n"},
    {"slow_bare_chain",
     "#!/bin/sh\n/bin/sleep 0.05\n/usr/bin/setsid /usr/bin/env -i \"$0\" </dev/null >/dev/null 2>&1 &\nexit 0\n"},
    {"thread_leader",
     "#!/usr/bin/python3\n"
     "import ctypes, os, signal, subprocess, threading, time\n"
     "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
     "started = threading.Event()\n"
     "def worker():\n"
     "    subprocess.Popen(['./deaf'], start_new_session=True, stdin=subprocess.DEVNULL,\n"
     "                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
     "    started.set()\n"
     "    while True: time.sleep(1)\n"
     "threading.Thread(target=worker).start()\n"
     "started.wait()\n"
     "print(os.getppid(), flush=True)\n"
     "ctypes.CDLL(None).pthread_exit(None)\n"},
};

const char* const kFailed = "The process failed: its supervisor was ended from outside.";

const Scenario kScenarios[] = {
    // The program outlives the supervisor (it ignores the SIGTERM of its parent-death signal).
    {"DeafProgramWithGrandchildInOwnSession",
     "setsid env -i ./deaf $QUIET &\ntrap '' TERM\necho $PPID\nwhile :; do /bin/sleep 1; done"},
    // The program dies with the supervisor: its grandchild is left with nothing that marks it.
    {"ProgramDyingWithItsSupervisorLeavesGrandchildInOwnSession",
     "setsid env -i ./deaf $QUIET &\necho $PPID\nwhile :; do /bin/sleep 1; done"},
    {"SetsidChainFast", "./chain $QUIET &\necho $PPID\nexec /bin/sleep 100000"},
    {"SetsidChainTwentyASecond", "./slow_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000"},
    {"SetsidChainClearingItsEnvironmentFast", "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000"},
    {"SetsidChainClearingItsEnvironmentTwentyASecond",
     "env -i ./slow_bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000"},
    // Made a moment before the kill, after the line that brings it.
    {"SetsidEnvIJustBeforeTheKill", "echo $PPID\nsetsid env -i ./deaf $QUIET &\nexec /bin/sleep 100000"},
    // Sixteen chains at once, each step in a session of its own with a cleared environment.
    {"ForkStorm",
     "i=0; while [ $i -lt 16 ]; do env -i ./bare_chain $QUIET & i=$((i+1)); done\necho $PPID\n"
     "exec /bin/sleep 100000"},
    {"ProgramDeafToSigterm", "trap '' TERM\necho $PPID\nwhile :; do /bin/sleep 1; done"},
    // The reaper killed: the supervisor ends its job.
    {"ReaperKilledUnderADeafProgramWithGrandchildInOwnSession",
     "setsid env -i ./deaf $QUIET &\ntrap '' TERM\necho $PPID\nwhile :; do /bin/sleep 1; done", Act::kKillReaper},
    {"ReaperKilledUnderASetsidChain", "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000",
     Act::kKillReaper},
    {"ReapersGroupKilledUnderASetsidChain", "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000",
     Act::kKillReaperGroup},
    // Both keepers killed at once: only the cgroup is left to end the job.
    {"ReaperAndSupervisorKilledUnderASetsidChain",
     "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000", Act::kKillBoth, false, true},
    // A stopped supervisor stops nothing: its reaper ends it and the job.
    {"SupervisorStoppedUnderASetsidChain", "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000",
     Act::kStopSupervisor},
    // A stopped reaper, then Stop: the job ends within its grace, and nothing stays stopped.
    {"ReaperStoppedThenCancelled", "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000",
     Act::kStopReaper, true},
    // Both stopped, then Stop: only the cgroup's kill can end them.
    {"ReaperAndSupervisorStoppedThenCancelled",
     "env -i ./bare_chain $QUIET &\necho $PPID\nexec /bin/sleep 100000", Act::kStopBoth, true, true},
    // A first thread that ended while another runs: the process is no zombie, and its threads'
    // children belong to the job.
    {"ThreadLeaderCancelled", "exec ./thread_leader", Act::kNone, true},
    {"ThreadLeaderUnderAKilledSupervisor", "exec ./thread_leader"},
    // A debugger outside the job holds the program stopped, then Stop.
    {"TracedProgramCancelled",
     "setsid env -i ./deaf $QUIET &\ntrap '' TERM\necho $PPID $$\nwhile :; do /bin/sleep 1; done",
     Act::kTraceProgram, true},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class KilledSupervisor : public testing::TestWithParam<std::tuple<Scenario, Membership>> {};

TEST_P(KilledSupervisor, LeavesNothingRunningStoppedOrDead) {
  const auto& [scenario, membership] = GetParam();
  if (membership == Membership::kReaper && scenario.cgroup_only)
    GTEST_SKIP() << "without a cgroup, nothing is left to end the job when both its keepers are killed or stopped";
  test::TempDir t;
  for (const auto& [name, body] : kScripts) test::write_script(t / name, body);
  std::string program = scenario.program;
  for (size_t at; (at = program.find("$QUIET")) != std::string::npos;)
    program.replace(at, 6, "</dev/null >/dev/null 2>&1");
  test::write_script(t / "program", "#!/bin/sh\n" + program + "\n");
  const ProcCommand command{.program = (t / "program").string(), .args = {}, .cwd = t.path(), .env = {}};

  const int runs = runs_per_scenario();
  size_t running = 0, stopped = 0, zombies = 0, app_zombies = 0;
  long long slowest = 0;
  for (int run = 0; run < runs; ++run) {
    const Remains remains = run_scenario(scenario, membership, command, (run % 4) * 50ms);
    const std::string wanted = membership == Membership::kCgroup ? "cgroup" : "reaper";
    if (remains.membership != wanted)
      GTEST_SKIP() << "the app found membership " << remains.membership << ", not " << wanted
                   << " (a cgroup v2 this user may write, or a mount namespace of its own)";
    for (const auto& failure : remains.failures) ADD_FAILURE() << "run " << run << ": " << failure;
    for (const auto& survivor : remains.survivors) ADD_FAILURE() << "run " << run << ": left: " << survivor;
    EXPECT_EQ(remains.app_zombies, 0) << "run " << run;
    if (remains.failures.empty()) {
      EXPECT_EQ(remains.result, scenario.cancel ? "cancelled" : kFailed) << "run " << run;
      // The job's grace is 200 ms; a keeper left to a last resort took 10 s and more.
      EXPECT_LT(remains.answered_ms, 5000) << "run " << run;
    }
    for (const auto& left : remains.survivors)
      ++(left.starts_with("stopped ") ? stopped : left.starts_with("zombie ") ? zombies : running);
    app_zombies += static_cast<size_t>(remains.app_zombies);
    slowest = std::max(slowest, remains.answered_ms);
  }
  std::printf("[remains] %s/%s: %d runs, %zu running, %zu stopped, %zu zombies, %zu zombies of the app, "
              "slowest answer %lld ms\n",
              scenario.name, membership == Membership::kCgroup ? "cgroup" : "reaper", runs, running, stopped,
              zombies, app_zombies, slowest);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KilledSupervisor,
                         testing::Combine(testing::ValuesIn(kScenarios),
                                          testing::Values(Membership::kCgroup, Membership::kReaper)),
                         [](const testing::TestParamInfo<std::tuple<Scenario, Membership>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Membership::kCgroup ? "InACgroup" : "KeptByTheReaper");
                         });

}  // namespace
}  // namespace zt
