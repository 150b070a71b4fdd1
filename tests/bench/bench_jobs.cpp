// Job-output throughput: a child writes a large file of 80-byte lines through the job runner,
// compared with `cat` of the same bytes straight to /dev/null and through one pipe, in the same
// run. Also reports the peak resident memory (VmHWM) before and after the job.
//
//   bench_jobs [MiB] [rounds]      (defaults: 1024 MiB, best of 3 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "peak_memory.hpp"

#include "jobs/jobs.hpp"
#include "jobs/proc.hpp"
#include "support/plain_child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a command to its end with its output thrown away; the elapsed seconds.
double run_plain(const zt::ProcCommand& cmd) {
  auto start = Clock::now();
  auto child = zt::test::PlainChild::start(cmd);
  if (!child || child->wait() != 0) {
    std::fprintf(stderr, "%s failed\n", cmd.program.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const size_t bytes = mib * 1024 * 1024 / 80 * 80;
  const fs::path dir = fs::temp_directory_path() / ("zt-bench-jobs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path data = dir / "lines.txt";
  {
    std::string block;
    for (int i = 0; i < 1024; ++i) block += std::string(79, static_cast<char>('a' + i % 26)) + "\n";
    std::ofstream out(data, std::ios::binary);
    for (size_t written = 0; written < bytes; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
  const double gib = static_cast<double>(bytes) / (1024.0 * 1024 * 1024);

  zt::ProcCommand cat = zt::build_command("cat");
  cat.args = {data.string()};
  zt::ProcCommand piped = zt::build_command("sh");
  piped.args = {"-c", "cat \"$0\" | cat", data.string()};

  run_plain(cat);  // warm the page cache
  const long hwm_before = vm_hwm_kib();
  // The best of a few interleaved rounds: the machine is shared, so single runs are noisy.
  double t_cat = 1e9, t_pipe = 1e9, t_job = 1e9;
  size_t lines = 0, line_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    t_cat = std::min(t_cat, run_plain(cat));
    t_pipe = std::min(t_pipe, run_plain(piped));
    zt::Jobs jobs;
    lines = line_bytes = 0;
    auto start = Clock::now();
    auto result = zt::run_job(jobs, "bench", cat, std::nullopt, [&](std::string_view text, bool) {
      ++lines;
      line_bytes += text.size() + 1;
    });
    t_job = std::min(t_job, seconds_since(start));
    if (!result || !result->success || line_bytes != bytes) {
      std::fprintf(stderr, "job failed or lost output (%zu of %zu bytes)\n", line_bytes, bytes);
      fs::remove_all(dir);
      return 1;
    }
  }
  const long hwm_after = vm_hwm_kib();
  fs::remove_all(dir);

  std::printf("data: %.2f GiB, %zu lines of 80 bytes\n", gib, lines);
  std::printf("cat > /dev/null:       %7.3f s  %8.1f MiB/s\n", t_cat, gib * 1024 / t_cat);
  std::printf("cat | cat > /dev/null: %7.3f s  %8.1f MiB/s\n", t_pipe, gib * 1024 / t_pipe);
  std::printf("job runner (cat):      %7.3f s  %8.1f MiB/s  %.2fx cat, %.2fx cat|cat\n", t_job,
              gib * 1024 / t_job, t_cat / t_job, t_pipe / t_job);
  std::printf("peak memory (VmHWM):   %ld KiB before the jobs, %ld KiB after\n", hwm_before, hwm_after);
  return 0;
}
