// The dependency probes run alone: the same check_deps the app runs for deps_status (the five
// version probes together, then the engine's browser check), timed once, for the shell
// benchmark's returning user. Prints the seconds and the status as one JSON line.
//
//   bench_deps <data folder>    (its "engine" folder is probed, on the augmented PATH of the
//                                environment the benchmark gives the app)
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "render/deps.hpp"
#include "render/engine.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_deps <data folder>\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const zt::DepsStatus status = zt::check_deps(zt::engine_dir(std::filesystem::path(argv[1])));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  zt::ojson out{{"seconds", took.count()}, {"status", zt::deps_to_json(status)}};
  std::printf("%s\n", zt::to_compact(out).c_str());
  return 0;
}
