// How soon a job ends after its program's last line, for each kind of process the program can
// leave running, with the app's own job options (a 3 s grace for a cancelled job, a 500 ms drain
// for output a leftover holds open); and what a whole job of /bin/true takes, start to end.
//
//   bench_job_end [runs] [--without-cgroup]      (default 10 runs of each kind)
//
// --without-cgroup hides every cgroup v2 mount from this process first (a mount namespace of its
// own; root only), so its jobs are kept by their reapers alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobs/cgroup.hpp"
#include "jobs/jobs.hpp"
#include "support/hidden_cgroups.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (argc > 2 && std::string(argv[2]) == "--without-cgroup" && !(::unshare(CLONE_NEWNS) == 0 && zt::test::hide_cgroup_mounts())) {
    std::fprintf(stderr, "the cgroup v2 mounts could not be hidden (root only)\n");
    return 1;
  }
  std::printf("%s\n", zt::cgroup::membership_sentence().c_str());
  {
    std::vector<double> ms;
    const zt::ProcCommand cmd{.program = "/bin/true", .args = {}, .cwd = std::nullopt, .env = {}};
    for (int run = 0; run < runs * 10; ++run) {
      zt::Jobs jobs;
      const auto start = Clock::now();
      auto result = zt::run_job(jobs, "agent:bench", cmd, std::nullopt, [](std::string_view, bool) {});
      if (!result || !result->success) {
        std::fprintf(stderr, "/bin/true: the job failed\n");
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("a job of /bin/true, start to end, %d runs (median / max): %.1f ms / %.1f ms\n", runs * 10,
                ms[ms.size() / 2], ms.back());
  }
  const fs::path dir = fs::temp_directory_path() / ("zt-bench-job-end-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  write_script(dir / "deaf", "trap '' TERM\nwhile :; do /bin/sleep 1; done");
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  const struct {
    const char* name;
    std::string leftover;
  } kinds[] = {
      {"nothing left", ""},
      {"holding the output, ending on SIGTERM", "/bin/sleep 100000 &"},
      {"holding the output, deaf to SIGTERM", "./deaf &"},
      {"not holding the output, deaf to SIGTERM", "./deaf" + quiet + " &"},
      {"holding the output in a session of its own, deaf", "setsid ./deaf &"},
      {"own session, cleared environment, deaf", "setsid env -i ./deaf" + quiet + " &"},
  };
  std::printf("from the program's last line to the job's end, %d runs each (median / max):\n", runs);
  for (const auto& kind : kinds) {
    write_script(dir / "program", kind.leftover + "\necho last\nexit 0");
    zt::ProcCommand cmd{.program = (dir / "program").string(), .args = {}, .cwd = dir, .env = {}};
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
      zt::Jobs jobs;
      Clock::time_point last{};
      auto result = zt::run_job(jobs, "agent:bench", cmd, std::nullopt, [&](std::string_view, bool) { last = Clock::now(); });
      const auto ended = Clock::now();
      if (!result || !result->success) {
        std::fprintf(stderr, "%s: the job failed\n", kind.name);
        fs::remove_all(dir);
        return 1;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(ended - last).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-50s %6.0f ms / %6.0f ms\n", kind.name, ms[ms.size() / 2], ms.back());
  }
  fs::remove_all(dir);
  return 0;
}
