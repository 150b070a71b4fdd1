// How projects_list and project_files grow with the number of projects and files.
// Run: build/release/bench_projects  (the "BigO" line reports the fitted growth).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "projects/files.hpp"
#include "projects/store.hpp"
#include "util/fs.hpp"

namespace {

namespace fs = std::filesystem;

// Builds a new folder under the temp directory with a random-number suffix, so repeated or
// concurrent runs each get a folder of their own.
fs::path fresh_dir(const std::string& name) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("zt-bench-" + name + "-" + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

// Creates `n` projects before the timing loop, so only building projects_list_json and turning it
// into compact text is timed; if any create_project fails, the benchmark is skipped before any
// timing.
void BM_ProjectsList(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const fs::path root = fresh_dir("list");
  zt::ProjectStore store(root);
  for (int i = 0; i < n; ++i) {
    if (!store.create_project("Video " + std::to_string(i), "claude")) {
      state.SkipWithError("could not create a project");
      return;
    }
  }
  for (auto _ : state) {
    auto text = zt::to_compact(zt::projects_list_json(store));
    benchmark::DoNotOptimize(text);
  }
  // Passing `n` here lets Complexity() fit the timings of the four Args to a growth curve, which
  // is reported on the "BigO" line.
  state.SetComplexityN(n);
  fs::remove_all(root);
}
// Project counts double from 125 to 1000, which gives the fit evenly spaced points on a log scale.
BENCHMARK(BM_ProjectsList)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ProjectFiles(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const fs::path root = fresh_dir("files");
  zt::ProjectStore store(root);
  auto meta = store.create_project("Files", "claude");
  if (!meta) {
    state.SkipWithError("could not create a project");
    return;
  }
  const fs::path dir = *store.project_dir(meta->id);
  // About 1 KB per file, 50 files per folder, spread over two levels like a real composition.
  const std::string body(1000, 'x');
  const char* exts[] = {".html", ".css", ".js", ".png"};
  for (int i = 0; i < n; ++i) {
    // `i / 50` starts a new part folder every 50 files and `i / 500` a new scenes folder every
    // 500; for example, i = 1234 goes to scenes-2/part-24/f1234.js, since 1234 % 4 = 2 picks
    // ".js".
    const fs::path folder = dir / ("scenes-" + std::to_string(i / 500)) / ("part-" + std::to_string(i / 50));
    fs::create_directories(folder);
    if (!zt::write_file_atomic(folder / ("f" + std::to_string(i) + exts[i % 4]), body)) {
      state.SkipWithError("could not write a file");
      return;
    }
  }
  for (auto _ : state) {
    // Both the directory walk and the JSON serialisation are inside the timed loop.
    auto files = zt::list_project_files(store, meta->id);
    auto text = zt::to_compact(zt::project_files_to_json(files->files));
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(n);
  fs::remove_all(root);
}
BENCHMARK(BM_ProjectFiles)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
