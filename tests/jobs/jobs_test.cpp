#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "jobs/jobs.hpp"
#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "jobs/supervised.hpp"
#include "support/fakes.hpp"
#include "support/hidden_cgroups.hpp"
#include "support/own_namespaces.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Line {
  std::string text;
  bool from_stderr;
  bool operator==(const Line&) const = default;
};

ProcCommand script_command(const test::TempDir& dir, const std::string& body, const std::string& name = "job") {
  auto path = dir / name;
  test::write_script(path, "#!/bin/sh\n" + body + "\n");
  return ProcCommand{.program = path.string(), .args = {}, .cwd = {}, .env = {}};
}

// A process that is gone or only waits to be reaped no longer runs.
bool process_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return false;
  auto close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

// Polls `done` until it holds; the limit only keeps a broken build from hanging the suite.
template <class F>
bool eventually(F done) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct Collected {
  std::expected<JobOutcome, std::string> result;
  std::vector<Line> lines;
};

Collected run(Jobs& jobs, const ProcCommand& cmd, std::optional<std::string> input = std::nullopt,
              const std::string& key = "render:p1") {
  Collected c;
  c.result = run_job(jobs, key, cmd, std::move(input),
                     [&](std::string_view text, bool err) { c.lines.push_back({std::string(text), err}); });
  return c;
}

std::vector<std::string> texts(const std::vector<Line>& lines, bool from_stderr) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.from_stderr == from_stderr) out.push_back(l.text);
  return out;
}

TEST(JobLines, SplitsExactlyOnLineFeeds) {
  test::TempDir t;
  Jobs jobs;
  const std::string long_line(20000, 'x');  // spans several 8 KiB reads
  struct Case {
    const char* name;
    const char* printf_arg;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"CR LF, then a last line without LF", "a\\r\\nb", {"a", "b"}},
      {"only one CR before the LF goes", "x\\r\\r\\n", {"x\r"}},
      {"lone LF", "\\n", {""}},
      {"CR inside a line stays", "a\\rb\\n", {"a\rb"}},
      {"last line keeps its CR", "b\\r", {"b\r"}},
      {"nothing", "", {}},
      {"utf-8 text", "\\303\\251t\\303\\251\\n", {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    auto r = run(jobs, script_command(t, std::string("printf '") + c.printf_arg + "'"));
    ASSERT_TRUE(r.result.has_value()) << c.name << ": " << r.result.error();
    EXPECT_TRUE(r.result->success) << c.name;
    EXPECT_EQ(texts(r.lines, false), c.expected) << c.name;
    EXPECT_TRUE(texts(r.lines, true).empty()) << c.name;
  }
  auto r = run(jobs, script_command(t, "head -c 20000 /dev/zero | tr '\\0' x; echo; printf 'tail'"));
  EXPECT_EQ(texts(r.lines, false), (std::vector<std::string>{long_line, "tail"}));
}

TEST(JobLines, BothStreamsKeepTheirOwnOrderAndFlag) {
  test::TempDir t;
  Jobs jobs;
  auto r = run(jobs, script_command(t, "i=0; while [ $i -lt 300 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"));
  ASSERT_TRUE(r.result.has_value());
  std::vector<std::string> out, err;
  for (int i = 0; i < 300; ++i) {
    out.push_back("out" + std::to_string(i));
    err.push_back("err" + std::to_string(i));
  }
  EXPECT_EQ(r.lines.size(), 600u);
  EXPECT_EQ(texts(r.lines, false), out);
  EXPECT_EQ(texts(r.lines, true), err);
}

TEST(JobLines, InvalidUtf8EndsDeliveryButTheStreamIsStillDrained) {
  test::TempDir t;
  Jobs jobs;
  // Line 3 is not UTF-8; 8 MiB follow on stdout, far more than a pipe holds, then stderr.
  auto r = run(jobs, script_command(t, "printf 'one\\ntwo\\nbad\\377\\nfour\\n'\n"
                                       "head -c 8388608 /dev/zero | tr '\\0' 'y'\n"
                                       "echo e1 >&2; echo e2 >&2; exit 0"));
  ASSERT_TRUE(r.result.has_value());
  EXPECT_FALSE(r.result->cancelled);
  EXPECT_TRUE(r.result->success);
  EXPECT_EQ(texts(r.lines, false), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(texts(r.lines, true), (std::vector<std::string>{"e1", "e2"}));
}

// VmHWM of this process in KiB, after a reset of the peak to the current size.
long peak_kib(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

TEST(JobLines, OverlongLinesAreDroppedWhileTheStreamIsDrained) {
  test::TempDir t;
  Jobs jobs;
  Collected c;
  c.result = run_job(jobs, "render:p1",
                     script_command(t, "printf '0123456789\\n01234567890\\nok\\n'\n"
                                       "head -c 50 /dev/zero | tr '\\0' 'z'\n"
                                       "printf '\\ntail\\nlast'"),
                     std::nullopt, [&](std::string_view text, bool err) { c.lines.push_back({std::string(text), err}); },
                     {.max_line = 10});
  ASSERT_TRUE(c.result.has_value());
  EXPECT_TRUE(c.result->success);
  EXPECT_EQ(texts(c.lines, false), (std::vector<std::string>{"0123456789", "ok", "tail", "last"}));

  // One line of 256 MiB without a line feed: the peak memory stays far below it.
  const long before = peak_kib(true);
  Collected big;
  big.result = run_job(jobs, "render:p1",
                       script_command(t, "echo before; head -c 268435456 /dev/zero | tr '\\0' 'x'; printf '\\nafter\\n'",
                                      "big"),
                       std::nullopt, [&](std::string_view text, bool err) { big.lines.push_back({std::string(text), err}); },
                       {.max_line = 1 << 20});
  const long growth_kib = peak_kib(false) - before;
  ASSERT_TRUE(big.result.has_value());
  EXPECT_TRUE(big.result->success);
  EXPECT_EQ(texts(big.lines, false), (std::vector<std::string>{"before", "after"}));
  EXPECT_LT(growth_kib, 64 * 1024) << "peak grew by " << growth_kib << " KiB";
}

TEST(JobInput, ChildReadsExactlyTheInputThenEndOfInput) {
  test::TempDir t;
  Jobs jobs;
  const auto got = t / "got";
  auto cmd = script_command(t, "cat > '" + got.string() + "'; echo read");
  std::string big(3 * 1024 * 1024, 'p');  // larger than the pipe: written as the child reads
  big += "\xE2\x82\xAC end without newline";
  for (const std::optional<std::string>& input :
       {std::optional<std::string>("make a video\r\n\xC3\xA9"), std::optional<std::string>(big),
        std::optional<std::string>(""), std::optional<std::string>()}) {
    auto r = run(jobs, cmd, input);
    ASSERT_TRUE(r.result.has_value());
    EXPECT_EQ(texts(r.lines, false), std::vector<std::string>{"read"});
    EXPECT_EQ(*read_file(got), input.value_or("")) << "input of " << input.value_or("").size() << " bytes";
  }
}

TEST(JobInput, ChildThatNeverReadsItsInputDoesNotHurtTheApp) {
  test::TempDir t;
  Jobs jobs;
  // The child exits at once; writing the rest raises SIGPIPE, which must not end this process.
  auto r = run(jobs, script_command(t, "exec 0<&-; echo bye; exit 4"), std::string(4 * 1024 * 1024, 'z'));
  ASSERT_TRUE(r.result.has_value());
  EXPECT_FALSE(r.result->success);
  EXPECT_EQ(r.result->exit_code, 4);
  EXPECT_EQ(texts(r.lines, false), std::vector<std::string>{"bye"});
}

TEST(JobStart, FailuresAreSentencesAndFreeTheKey) {
  test::TempDir t;
  Jobs jobs;
  auto cmd = script_command(t, "echo hi");
  cmd.cwd = t / "missing";
  auto r = run(jobs, cmd);
  ASSERT_FALSE(r.result.has_value());
  EXPECT_EQ(r.result.error(), "Could not start the process: No such file or directory");
  EXPECT_FALSE(jobs.is_running("render:p1"));

  auto missing = run(jobs, ProcCommand{.program = (t / "missing").string(), .args = {}, .cwd = {}, .env = {}});
  ASSERT_FALSE(missing.result.has_value());
  EXPECT_EQ(missing.result.error(), "Could not start the process: No such file or directory");

  // A program found nowhere keeps its bare name and fails here.
  auto bare = run(jobs, build_command("zt-no-such-program-anywhere"));
  ASSERT_FALSE(bare.result.has_value());
  EXPECT_EQ(bare.result.error(), "Could not start the process: No such file or directory");

  test::write_script(t / "noexec", "#!/bin/sh\n");
  fs::permissions(t / "noexec", fs::perms::owner_read | fs::perms::owner_write);
  auto noexec = run(jobs, ProcCommand{.program = (t / "noexec").string(), .args = {}, .cwd = {}, .env = {}});
  ASSERT_FALSE(noexec.result.has_value());
  EXPECT_EQ(noexec.result.error(), "Could not start the process: Permission denied");
  EXPECT_FALSE(jobs.is_running("render:p1"));
}

TEST(JobRun, ExitCodeArgumentsWorkingFolderAndEnvironment) {
  test::TempDir t;
  Jobs jobs;
  fs::create_directories(t / "work");
  auto cmd = script_command(t, "pwd; echo \"$1|$2\"; echo \"$ZT_X|${ZT_GONE-unset}\"; exit 3");
  cmd.args = {"a b", "c;d"};
  cmd.cwd = t / "work";
  cmd.env["ZT_X"] = "x";
  cmd.env["ZT_GONE"] = std::nullopt;
  ::setenv("ZT_GONE", "inherited", 1);
  auto r = run(jobs, cmd);
  ::unsetenv("ZT_GONE");
  ASSERT_TRUE(r.result.has_value());
  EXPECT_FALSE(r.result->cancelled);
  EXPECT_FALSE(r.result->success);
  EXPECT_EQ(r.result->exit_code, 3);
  EXPECT_EQ(texts(r.lines, false),
            (std::vector<std::string>{fs::canonical(t / "work").string(), "a b|c;d", "x|unset"}));
  EXPECT_FALSE(jobs.is_running("render:p1"));
}

// Starts a job on its own thread; `ready` is set by the first line the child writes.
struct Background {
  std::promise<std::string> first_line;
  std::future<std::expected<JobOutcome, std::string>> result;
  bool got_first = false;

  Background(Jobs& jobs, const std::string& key, ProcCommand cmd, JobOptions options = {}) {
    result = std::async(std::launch::async, [this, &jobs, key, cmd, options] {
      return run_job(
          jobs, key, cmd, std::nullopt,
          [this](std::string_view text, bool) {
            if (!got_first) {
              got_first = true;
              first_line.set_value(std::string(text));
            }
          },
          options);
    });
  }
};

TEST(JobRegistry, BusyRefusalAndCancel) {
  test::TempDir t;
  Jobs jobs;
  EXPECT_FALSE(jobs.cancel("agent:p1"));
  Background first(jobs, "agent:p1", script_command(t, "echo ready; exec sleep 1000"), {.kill_grace = 50ms});
  ASSERT_EQ(first.first_line.get_future().get(), "ready");

  const auto marker = t / "second-ran";
  auto second = run(jobs, script_command(t, "touch '" + marker.string() + "'", "second"), std::nullopt, "agent:p1");
  ASSERT_FALSE(second.result.has_value());
  EXPECT_EQ(second.result.error(), "This project is already busy. Wait for it to finish or stop it.");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(jobs.is_running("agent:p1"));
  EXPECT_FALSE(jobs.is_running("render:p1"));  // keys are exact

  // A different key runs beside it.
  auto other = run(jobs, script_command(t, "echo side", "other"), std::nullopt, "render:p1");
  ASSERT_TRUE(other.result.has_value());
  EXPECT_TRUE(other.result->success);

  EXPECT_TRUE(jobs.cancel("agent:p1"));
  auto outcome = first.result.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_FALSE(jobs.is_running("agent:p1"));
  EXPECT_FALSE(jobs.cancel("agent:p1"));
}

// A program that exits while what it started still holds its output ends its job after a short
// drain, with everything it wrote itself (a pipe's worth pending, a last line without a line
// feed), and what it left running is stopped, one of them deaf to SIGTERM.
TEST(JobEnd, AProgramThatExitsEndsItsJobThoughWhatItLeftHoldsItsOutput) {
  test::TempDir t;
  Jobs jobs;
  Collected c;
  c.result = run_job(jobs, "agent:p1",
                     script_command(t, "sleep 100000 & a=$!\n"
                                       "sh -c 'trap \"\" TERM; while :; do sleep 1; done' & b=$!\n"
                                       "echo \"$a $b\"\n"
                                       "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                                       "printf 'last'; exit 5"),
                     std::nullopt, [&](std::string_view text, bool err) { c.lines.push_back({std::string(text), err}); },
                     {.kill_grace = 100ms, .drain = 0ms});
  ASSERT_TRUE(c.result.has_value()) << c.result.error();
  EXPECT_FALSE(c.result->cancelled);
  EXPECT_EQ(c.result->exit_code, 5);
  const auto out = texts(c.lines, false);
  ASSERT_EQ(out.size(), 20002u);
  EXPECT_EQ(out[20000], "line 19999");
  EXPECT_EQ(out.back(), "last");
  std::istringstream pids(out.front());
  pid_t a = 0, b = 0;
  pids >> a >> b;
  ASSERT_GT(b, 0);
  EXPECT_FALSE(process_runs(a));
  EXPECT_FALSE(process_runs(b));
  EXPECT_FALSE(jobs.is_running("agent:p1"));
}

// A job ends soon after its program, whatever the program left running: the job's own grace
// (long here) is for a cancelled job's processes, not for leftovers, which get a short one. What
// the program wrote, its last line included, is delivered; nothing it left runs once the job has
// ended. The times from the last line to the job's end are printed (bench_job_end measures them).
TEST(JobEnd, EndsSoonAfterItsProgramWhateverItLeftRunning) {
  test::TempDir t;
  test::write_script(t / "deaf", "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 1; done\n");
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  const struct {
    const char* name;
    std::string leftover;
  } kinds[] = {
      {"holding the output, deaf to SIGTERM", "./deaf"},
      {"not holding the output, deaf to SIGTERM", "./deaf" + quiet},
      {"holding the output in a session of its own", "setsid ./deaf"},
      {"in a session of its own with a cleared environment", "setsid env -i ./deaf" + quiet},
      {"holding the output, ending on SIGTERM", "/bin/sleep 100000"},
  };
  constexpr auto kGrace = 60s;
  for (const auto& kind : kinds) {
    auto cmd = script_command(t, kind.leftover + " &\necho $!\necho last\nexit 0");
    cmd.cwd = t.path();
    Jobs jobs;
    std::vector<std::string> lines;
    Clock::time_point last_line{}, ended{};
    auto done = std::async(std::launch::async, [&] {
      auto r = run_job(
          jobs, "agent:p1", cmd, std::nullopt,
          [&](std::string_view text, bool) {
            lines.emplace_back(text);
            last_line = Clock::now();
          },
          {.kill_grace = kGrace});
      ended = Clock::now();
      return r;
    });
    // A ceiling well short of the grace: a job that waits the grace out fails here.
    if (done.wait_for(kGrace / 3) != std::future_status::ready) {
      ADD_FAILURE() << kind.name << ": the job waited for the grace";
      jobs.stop_all(0ms);
      continue;
    }
    const auto result = done.get();
    ASSERT_TRUE(result.has_value()) << kind.name << ": " << result.error();
    EXPECT_TRUE(result->success) << kind.name;
    ASSERT_EQ(lines.size(), 2u) << kind.name;
    EXPECT_EQ(lines[1], "last") << kind.name;
    EXPECT_FALSE(process_runs(std::stoi(lines[0]))) << kind.name << ": the leftover outlived its job";
    std::printf("[job end] %s: %lld ms from the last line to the job's end\n", kind.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - last_line).count()));
  }
}

// A descendant that starts its own session leaves the job's process group, one whose parent
// already ended is orphaned, and one that also clears its environment carries no mark of the
// job: a cancel still stops each of them, and stop_all stops every job.
TEST(JobRegistry, CancelStopsDescendantsWhateverTheirGroupSessionOrEnvironment) {
  test::TempDir t;
  Jobs jobs;
  const std::string deaf = (t / "deaf").string();
  test::write_script(deaf, "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 1; done\n");
  const std::string quiet = " >/dev/null 2>&1 </dev/null";
  auto cmd = script_command(t, "setsid " + deaf + quiet + " & a=$!\n"
                               "setsid env -i " + deaf + quiet + " & b=$!\n"
                               "sh -c 'setsid sleep 1000" + quiet + " & echo $! > orphan.pid'\n"
                               "sh -c 'setsid env -i " + deaf + quiet + " & echo $! > bare.pid'\n"
                               "echo \"$a $b $(cat orphan.pid) $(cat bare.pid)\"; exec sleep 1000");
  cmd.cwd = t.path();
  for (bool all : {false, true}) {
    Background job(jobs, "agent:p1", cmd, {.kill_grace = 200ms});
    std::istringstream line(job.first_line.get_future().get());
    std::vector<pid_t> pids;
    for (pid_t pid; line >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 4u);
    for (pid_t pid : pids) ASSERT_TRUE(process_runs(pid)) << pid;
    // The background starts may not have reached setsid yet.
    for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return ::getsid(pid) != ::getsid(0); })) << pid;
    if (all) EXPECT_EQ(jobs.stop_all(50ms), 1u);
    else EXPECT_TRUE(jobs.cancel("agent:p1"));
    auto outcome = job.result.get();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->cancelled);
    // Gone by the time the job reports its end, not just eventually.
    for (pid_t pid : pids) EXPECT_FALSE(process_runs(pid)) << (all ? "stop_all " : "cancel ") << pid;
    EXPECT_FALSE(jobs.is_running("agent:p1"));
  }
}

// What a program leaves running when it ends, deaf to SIGTERM and with nothing that marks it,
// ends with its job.
TEST(JobRegistry, NothingAProgramLeftRunningOutlivesItsJob) {
  test::TempDir t;
  Jobs jobs;
  Collected c = {};
  test::write_script(t / "deaf", "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 1; done\n");
  c.result = run_job(jobs, "agent:p1",
                     script_command(t, "setsid env -i " + (t / "deaf").string() +
                                           " >/dev/null 2>&1 </dev/null & echo $!; exit 3"),
                     std::nullopt, [&](std::string_view text, bool err) { c.lines.push_back({std::string(text), err}); },
                     {.kill_grace = 100ms});
  ASSERT_TRUE(c.result.has_value());
  EXPECT_FALSE(c.result->cancelled);
  EXPECT_EQ(c.result->exit_code, 3);
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_FALSE(process_runs(std::stoi(c.lines[0].text)));
}

// The app killed outright gets no chance to stop anything: the job's supervisor does it, the
// grace included, also for a program deaf to SIGTERM and its child in a session of its own.
TEST(JobRegistry, NothingOfAJobOutlivesTheAppKilled) {
  test::TempDir t;
  auto cmd = script_command(t, "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' >/dev/null 2>&1 </dev/null & "
                               "echo \"$$ $!\"; trap '' TERM; while :; do sleep 1; done");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::close(pipe_fds[0]);
    Jobs jobs;
    (void)run_job(jobs, "agent:p1", cmd, std::nullopt,
                  [&](std::string_view text, bool) {
                    std::string line = std::string(text) + "\n";
                    (void)!::write(pipe_fds[1], line.data(), line.size());
                  },
                  {.kill_grace = 200ms});
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string line;
  char ch;
  while (::read(pipe_fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(pipe_fds[0]);
  std::istringstream pids(line);
  pid_t agent = 0, own_session = 0;
  pids >> agent >> own_session;
  ASSERT_GT(own_session, 0) << line;
  ASSERT_TRUE(eventually([&] { return ::getsid(own_session) != ::getsid(0); }));
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return !process_runs(agent) && !process_runs(own_session); }))
      << "the job outlived the killed app";
}

// A zombie child of this process that nobody reaped, if any.
pid_t zombie_child() {
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return 0;
  return info.si_pid;
}

// A supervisor killed from outside (by a user, or by the kernel short of memory) can stop
// nothing: the job ends at once all the same, once the reaper has ended what is left of it: the
// program deaf to SIGTERM, a child in a session of its own, an orphan that cleared its
// environment (the supervisor had adopted it), and a chain of processes that each start the next
// and exit. Nothing of it is left, and no zombie under this process. (killed_supervisor_test.cpp
// counts every process of such runs.)
TEST(JobRegistry, ASupervisorKilledFromOutsideEndsItsJobAndLeavesNothing) {
  test::TempDir t;
  Jobs jobs;
  const std::string deaf = (t / "deaf").string();
  test::write_script(deaf, "#!/bin/sh\ntrap '' TERM\nwhile :; do /bin/sleep 1; done\n");
  const std::string chain = (t / "chain").string();
  test::write_script(chain, "#!/bin/sh\ntrap '' TERM\n/bin/sleep 0.01\n\"$0\" </dev/null >/dev/null 2>&1 &\nexit 0\n");
  const std::string quiet = " >/dev/null 2>&1 </dev/null";
  auto cmd = script_command(t, "setsid " + deaf + quiet + " & a=$!\n"
                               "sh -c 'setsid env -i " + deaf + quiet + " & echo $! > bare.pid'\n"
                               + chain + quiet + "\n"
                               "echo \"$$ $a $(cat bare.pid)\"; trap '' TERM; while :; do sleep 1; done");
  cmd.cwd = t.path();
  Background job(jobs, "agent:p1", cmd, {.kill_grace = 200ms});
  std::istringstream line(job.first_line.get_future().get());
  pid_t program = 0, own_session = 0, bare = 0;
  line >> program >> own_session >> bare;
  ASSERT_GT(bare, 0);
  for (pid_t pid : {own_session, bare}) ASSERT_TRUE(eventually([&] { return ::getsid(pid) != ::getsid(0); }));
  std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
  std::string content;
  ASSERT_TRUE(std::getline(stat, content));
  const pid_t supervisor = std::stoi(content.substr(content.rfind(')') + 4));
  // Signalled only as the child of a reaper of this process's, checked by its start time.
  const auto held = procfs::read_stat(supervisor);
  ASSERT_TRUE(supervisor > 1 && held) << supervisor;
  const auto reaper = procfs::read_stat(held->ppid);
  ASSERT_TRUE(reaper && reaper->ppid == ::getpid()) << supervisor;
  ASSERT_TRUE(procfs::signal_process(supervisor, held->start, SIGKILL));

  // No cancel: the job notices by itself.
  ASSERT_EQ(job.result.wait_for(60s), std::future_status::ready) << "the job went on without its supervisor";
  auto outcome = job.result.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "The process failed: its supervisor was ended from outside.");
  EXPECT_FALSE(jobs.is_running("agent:p1"));
  // Gone by the time the job reports its end (a killed one may still wait for the system to
  // reap it, but none runs).
  for (pid_t pid : {program, own_session, bare}) EXPECT_FALSE(process_runs(pid)) << pid;
  EXPECT_EQ(zombie_child(), 0);
}

// Runs `body` in a child process with mounts of its own (so that it can hide /proc from itself
// and from what it starts) and gives back what the body said. The mounts come with a user
// namespace of their own, which maps this user to itself, so that no privilege is needed (as
// root, too); nothing where this system lets no one make them.
std::optional<std::string> in_own_mounts(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(fds[0]);
    std::string said = "\x01";  // no namespace
    if (test::unshare_as_self(CLONE_NEWNS) && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      said = body();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  if (said == "\x01") return std::nullopt;
  return said;
}

bool hide_proc() { return ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0; }

// Without its own location from /proc/self/exe the app cannot tell where the supervisor is, and a
// bare name would be looked up in the job's working folder (a folder the agent writes): the job
// is refused, and nothing in that folder runs.
TEST(JobStart, RefusedWhenTheSupervisorCannotBeFound) {
  test::TempDir t;
  test::write_script(t / "zentrope-reaper", "#!/bin/sh\ntouch decoy-ran\n");
  auto cmd = script_command(t, "touch job-ran");
  cmd.cwd = t.path();
  auto said = in_own_mounts([&] {
    if (!hide_proc()) return std::string("/proc could not be hidden");
    Jobs jobs;
    auto r = run(jobs, cmd);
    return r.result ? std::string("started") : r.result.error();
  });
  if (!said) GTEST_SKIP() << "this system lets no one make a user and mount namespace";
  EXPECT_EQ(*said, "Could not start the process: the job supervisor cannot be found, because this program's own "
                   "location (/proc/self/exe) cannot be read");
  EXPECT_FALSE(fs::exists(t / "decoy-ran"));
  EXPECT_FALSE(fs::exists(t / "job-ran"));
}

// The pid a test script announces on its first line ("ready <pid>"); 0 when it announced none.
pid_t ready_pid(const std::string& first) {
  pid_t pid = 0;
  if (!first.starts_with("ready ") || !procfs::parse_decimal(std::string_view(first).substr(6), pid)) return 0;
  return pid;
}

// Where /proc cannot be read the supervisor cannot walk the job's tree, yet a cancel still gives
// the program its SIGTERM (through its process group) before any SIGKILL, so it can clean up; and
// what the program left in its group is still killed after the program itself has ended, since
// the group stays the job's.
TEST(JobRegistry, WithoutProcACancelStillSendsSigtermFirstAndLeavesNothing) {
  test::TempDir t;
  const std::string termed = (t / "termed").string();
  auto cmd = script_command(t, "trap \"echo > '" + termed + "'; exit 0\" TERM\n"
                               "sleep 100000 & echo \"ready $!\"\nwait");
  auto said = in_own_mounts([&] {
    Jobs jobs;
    // Far longer than the cancel takes with SIGTERM: a SIGKILL in its place is seen.
    Background job(jobs, "render:p1", cmd, {.kill_grace = 3s});
    const pid_t left = ready_pid(job.first_line.get_future().get());
    if (left <= 1) return std::string("the job did not start");
    if (!hide_proc()) return std::string("/proc could not be hidden");
    jobs.cancel("render:p1");
    auto outcome = job.result.get();
    if (!outcome || !outcome->cancelled) return std::string("the job was not cancelled");
    // /proc is hidden from this process too; the sleep is not its child, and by the job's end its
    // supervisor has reaped it, so a pid that answers is still running.
    const bool survives = ::kill(left, 0) == 0;
    if (survives) ::kill(left, SIGKILL);
    return std::string(fs::exists(termed) ? "SIGTERM" : "SIGKILL without SIGTERM") +
           (survives ? ", 1 survivor" : ", no survivor");
  });
  if (!said) GTEST_SKIP() << "this system lets no one make a user and mount namespace";
  EXPECT_EQ(*said, "SIGTERM, no survivor");
}

// Without /proc and without a cgroup, what a program that exited left in its group still ends
// with the job: the group stays the job's after the program is reaped (its holder keeps it), so
// the supervisor can signal it.
TEST(JobRegistry, WithoutProcOrCgroupWhatAnExitedProgramLeftInItsGroupEnds) {
  test::TempDir t;
  const std::string go = (t / "go").string();
  auto cmd = script_command(t, "sleep 100000 </dev/null >/dev/null 2>&1 & echo \"ready $!\"\n"
                               "while [ ! -e '" + go + "' ]; do sleep 0.02; done\nexit 0");
  auto said = in_own_mounts([&] {
    if (!test::hide_cgroup_mounts()) return std::string("the cgroup mounts could not be hidden");
    Jobs jobs;
    Background job(jobs, "render:p1", cmd, {.kill_grace = 3s});
    const pid_t left = ready_pid(job.first_line.get_future().get());
    if (left <= 1) return std::string("the job did not start");
    if (!hide_proc()) return std::string("/proc could not be hidden");
    test::write_script(go, "");
    if (job.result.wait_for(60s) != std::future_status::ready) return std::string("the job did not end");
    const auto outcome = job.result.get();
    if (!outcome || !outcome->success) return std::string("the job did not finish");
    // Its supervisor reaped it by the job's end: a pid that answers is still running.
    const bool survives = ::kill(left, 0) == 0;
    if (survives) ::kill(left, SIGKILL);
    return std::string(survives ? "1 survivor" : "no survivor");
  });
  if (!said) GTEST_SKIP() << "this system lets no one make a user and mount namespace";
  EXPECT_EQ(*said, "no survivor");
}

// A stop already under way with the job's long grace is cut short when the app closes.
TEST(JobRegistry, StopAllShortensAStopUnderWay) {
  test::TempDir t;
  Jobs jobs;
  Background job(jobs, "render:p1", script_command(t, "trap '' TERM; echo ready; while :; do sleep 1; done"),
                 {.kill_grace = 600s});
  ASSERT_EQ(job.first_line.get_future().get(), "ready");
  ASSERT_TRUE(jobs.cancel("render:p1"));
  EXPECT_EQ(job.result.wait_for(200ms), std::future_status::timeout);
  auto ticket = jobs.try_register("render:p2");  // an idle registration is stopped too
  ASSERT_TRUE(ticket);
  EXPECT_EQ(jobs.stop_all(10ms), 2u);
  EXPECT_TRUE(ticket->cancel->fired());
  EXPECT_EQ(ticket->cancel->hurried(), 10ms);
  ASSERT_EQ(job.result.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(job.result.get()->cancelled);
}

TEST(JobRegistry, ReRegisteredKeySurvivesTheOldJobsCleanUp) {
  test::TempDir t;
  Jobs jobs;
  const auto marker = t / "ran";
  auto old_ticket = jobs.try_register("agent:p1");
  ASSERT_TRUE(old_ticket);
  EXPECT_FALSE(jobs.try_register("agent:p1"));
  EXPECT_TRUE(jobs.cancel("agent:p1"));
  auto new_ticket = jobs.try_register("agent:p1");
  ASSERT_TRUE(new_ticket);

  // The old job was cancelled during its preparation: it starts nothing and removes only itself.
  auto r = run_registered_job(jobs, *old_ticket, script_command(t, "touch '" + marker.string() + "'"),
                              std::nullopt, [](std::string_view, bool) {});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(jobs.is_running("agent:p1"));
  EXPECT_FALSE(new_ticket->cancel->fired());

  EXPECT_TRUE(jobs.cancel("agent:p1"));
  EXPECT_TRUE(new_ticket->cancel->fired());
}

TEST(JobRegistry, CancelledJobsCleanUpLeavesANewRunningJobAlone) {
  test::TempDir t;
  Jobs jobs;
  // The old child ignores SIGTERM, so its job is still killing it when the key is taken again.
  Background old_job(jobs, "render:p1",
                     script_command(t, "trap '' TERM; echo ready; while :; do sleep 1; done", "old"),
                     {.kill_grace = 300ms});
  ASSERT_EQ(old_job.first_line.get_future().get(), "ready");
  ASSERT_TRUE(jobs.cancel("render:p1"));
  Background new_job(jobs, "render:p1", script_command(t, "echo ready; exec sleep 1000", "new"),
                     {.kill_grace = 50ms});
  auto old_outcome = old_job.result.get();
  ASSERT_TRUE(old_outcome.has_value());
  EXPECT_TRUE(old_outcome->cancelled);
  ASSERT_EQ(new_job.first_line.get_future().get(), "ready");
  EXPECT_TRUE(jobs.is_running("render:p1"));
  EXPECT_TRUE(jobs.cancel("render:p1"));
  EXPECT_TRUE(new_job.result.get()->cancelled);
}

TEST(JobEvents, CompactWithTypeFirst) {
  EXPECT_EQ(to_compact(job_event_step("Installing the engine…")),
            R"({"type":"step","label":"Installing the engine…"})");
  EXPECT_EQ(to_compact(job_event_line("a \"quoted\"\tline")), R"({"type":"line","text":"a \"quoted\"\tline"})");
  EXPECT_EQ(to_compact(job_event_done()), R"({"type":"done"})");
  EXPECT_EQ(to_compact(job_event_failed("It failed.")), R"({"type":"failed","message":"It failed."})");
}

}  // namespace
}  // namespace zt
