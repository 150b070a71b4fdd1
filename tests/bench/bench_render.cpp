// Render overhead: the same composition rendered through render_start (dispatcher, job runner,
// progress parsing, channel messages, last-render bookkeeping) and by running the engine by
// hand with the same arguments, alternating, in one run. Prints the medians and their ratio.
//
//   bench_render [engine data folder] [rounds] [fixture]
//     defaults: build/dev/test-engine (as installed by the EngineSlow tests), 3 rounds,
//     tests/fixtures/render/long-moving
//
// Renders that hold: a project made from a template rendered through render_start (draft)
// `rounds` times in a row, with a busy loop on each core it may use when --busy is given;
// counts the failures and the renders that needed a second start of the engine.
//
//   bench_render --template <id> [rounds] [--busy] [engine data folder]
//     run offline on two cores, e.g.:
//     unshare -rn sh -c 'ip link set lo up && taskset -c 0,1 build/dev/bench_render --template jury-trial 6 --busy'
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "render/engine.hpp"
#include "render/render.hpp"
#include "projects/templates.hpp"
#include "render/app_render.hpp"
#include "support/plain_child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One process spinning on each core this process may use; they inherit its affinity.
std::vector<pid_t> start_busy_loops() {
  std::vector<pid_t> loops;
  for (unsigned i = 0; i < zt::usable_cores(); ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (volatile unsigned long n = 0;; n = n + 1) {
      }
    }
    if (pid > 1) loops.push_back(pid);
  }
  return loops;
}

void stop_busy_loops(const std::vector<pid_t>& loops) {
  for (pid_t pid : loops) {
    if (pid <= 1) continue;  // only the children forked above, never a group or everyone
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

int template_rounds(const fs::path& shared, const std::string& id, int rounds, bool busy) {
  const zt::BuiltinTemplate* tpl = zt::find_template(id);
  if (!tpl) return std::fprintf(stderr, "no template %s\n", id.c_str()), 1;
  const fs::path work = fs::temp_directory_path() / ("zt-bench-render-" + std::to_string(::getpid()));
  zt::test::QuietShell shell;
  auto app = zt::test::render_app(work / "data", shared, shell, "draft");
  auto meta = zt::project_from_template(app->projects, *tpl, "claude");
  if (!meta) return std::fprintf(stderr, "%s\n", meta.error().c_str()), 1;
  std::printf("%s, %d renders, %u usable cores, %s\n", id.c_str(), rounds, zt::usable_cores(),
              busy ? "a busy loop on each" : "no busy loops");
  const std::vector<pid_t> loops = busy ? start_busy_loops() : std::vector<pid_t>{};
  std::vector<double> times;
  int failures = 0, restarts = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto r = zt::test::render_through_app(*app, meta->id);
    times.push_back(r.seconds);
    failures += !r.ok;
    restarts += r.restarted;
    std::printf("round %d: %s in %.1f s%s%s%s\n", round + 1, r.ok ? "rendered" : "FAILED", r.seconds,
                r.restarted ? " (engine started again)" : "", r.ok ? "" : ": ", r.ok ? "" : r.message.c_str());
    std::fflush(stdout);
    std::error_code ec;
    if (r.ok) fs::remove(r.path, ec);
  }
  stop_busy_loops(loops);
  std::printf("%d of %d failed, %d started the engine again; median %.1f s\n", failures, rounds, restarts, median(times));
  app.reset();
  std::error_code ec;
  fs::remove_all(work, ec);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = ZT_BENCH_SOURCE_DIR;
  if (argc > 2 && std::string(argv[1]) == "--template") {
    int rounds = 6;
    bool busy = false;
    fs::path shared = source / "build" / "dev" / "test-engine";
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--busy") busy = true;
      else if (std::isdigit(static_cast<unsigned char>(a[0]))) rounds = std::atoi(a.c_str());
      else shared = a;
    }
    if (zt::engine_version(zt::engine_dir(shared)) != std::string(zt::ENGINE_VERSION)) {
      std::fprintf(stderr, "No engine in %s: run the EngineSlow tests first.\n", shared.c_str());
      return 1;
    }
    setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium", 0);
    return template_rounds(shared, argv[2], rounds, busy);
  }
  const fs::path shared = argc > 1 ? fs::path(argv[1]) : source / "build" / "dev" / "test-engine";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path fixture = argc > 3 ? fs::path(argv[3]) : source / "tests" / "fixtures" / "render" / "long-moving";
  if (zt::engine_version(zt::engine_dir(shared)) != std::string(zt::ENGINE_VERSION)) {
    std::fprintf(stderr, "No engine %s in %s: run the EngineSlow tests first (they install it).\n",
                 std::string(zt::ENGINE_VERSION).c_str(), zt::engine_dir(shared).c_str());
    return 1;
  }
  setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium", 0);

  const fs::path work = fs::temp_directory_path() / ("zt-bench-render-" + std::to_string(::getpid()));
  fs::create_directories(work);
  zt::test::QuietShell shell;
  auto app = zt::test::render_app(work / "data", shared, shell, "draft");
  auto meta = app->projects.create_project("Bench", "claude");
  if (!meta) return std::fprintf(stderr, "%s\n", meta.error().c_str()), 1;
  const fs::path project = app->projects.root() / meta->id;
  fs::copy_file(fixture / "index.html", project / "index.html");
  const fs::path by_hand = work / "by-hand";
  fs::create_directories(by_hand);
  fs::copy_file(fixture / "index.html", by_hand / "index.html");
  fs::create_directories(by_hand / "renders");

  std::vector<double> via_app, via_hand;
  int messages = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto r = zt::test::render_through_app(*app, meta->id);
    via_app.push_back(r.seconds);
    messages = r.messages;
    if (!r.ok) {
      std::fprintf(stderr, "render_start did not finish: %s\n", r.message.c_str());
      return 1;
    }

    const fs::path out = by_hand / "renders" / ("round-" + std::to_string(round) + ".mp4");
    // The engine as render_start runs it: the same workers and environment.
    const zt::EngineTuning tuning = zt::engine_tuning(zt::usable_cores());
    auto args = zt::render_cli_args(by_hand, out, "draft");
    args.insert(args.end(), {"--workers", std::to_string(tuning.workers)});
    zt::ProcCommand cmd = zt::engine_command(zt::engine_dir(app->data_dir), args);
    for (const auto& [name, value] : tuning.env) cmd.env[name] = value;
    cmd.cwd = by_hand;
    const auto start = Clock::now();
    auto child = zt::test::PlainChild::start(cmd);
    if (!child || child->wait() != 0 || !fs::exists(out)) {
      std::fprintf(stderr, "the engine by hand failed\n");
      return 1;
    }
    via_hand.push_back(seconds_since(start));
    std::printf("round %d: render_start %.2f s, by hand %.2f s\n", round + 1, via_app.back(), via_hand.back());
  }
  const double a = median(via_app), h = median(via_hand);
  std::printf("median of %d: render_start %.2f s (%d channel messages), by hand %.2f s, ratio %.3f\n", rounds, a,
              messages, h, a / h);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
