// What one chat append costs as the history grows: a turn adds its entries in place, so the
// time per append should stay flat from 100 to 5,000 entries (the whole-file rewrite it
// replaced grew linearly). Entries are ~760 bytes, the average of a long real history.
// Run: build/release/bench_chat
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "services/projects.hpp"

namespace {

namespace fs = std::filesystem;

zt::ChatEntry entry(int i) {
  return zt::ChatEntry{.id = "e" + std::to_string(i), .kind = i % 2 ? "assistant" : "user",
                       .text = std::string(640, 'w'), .activity = {"Reading index.html", "Editing style.css"},
                       .at = 1700000000000 + i};
}

void BM_AppendChat(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("zt-bench-chat-" + std::to_string(rd()));
  fs::create_directories(root);
  zt::ProjectStore store(root);
  auto meta = store.create_project("Long chat", "claude");
  std::vector<zt::ChatEntry> history;
  for (int i = 0; i < n; ++i) history.push_back(entry(i));
  if (!meta || !zt::ProjectStore::write_chat(*store.chat_path(meta->id), history)) {
    state.SkipWithError("could not set up the history");
    return;
  }
  // The turn reads the history once when it starts, as the agent turn does.
  if (!store.load_chat(meta->id)) state.SkipWithError("could not read the history");
  int next = n;
  for (auto _ : state) {
    if (!store.append_chat(meta->id, entry(next++))) state.SkipWithError("append failed");
  }
  state.SetComplexityN(n);
  fs::remove_all(root);
}
BENCHMARK(BM_AppendChat)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(60)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
