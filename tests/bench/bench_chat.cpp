// What one chat append costs as the history grows: a turn adds its entries in place, so the
// time per append should stay flat from 100 to 5,000 entries (the whole-file rewrite it
// replaced grew linearly). Entries are ~760 bytes, the average of a long real history.
// Run: build/release/bench_chat
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "projects/store.hpp"

namespace {

namespace fs = std::filesystem;

zt::ChatEntry entry(int i) {
  return zt::ChatEntry{.id = "e" + std::to_string(i), .kind = i % 2 ? "assistant" : "user",
                       .text = std::string(640, 'w'), .activity = {"Reading index.html", "Editing style.css"},
                       .at = 1700000000000 + i};
}

// A temp store with one project whose history holds `n` entries, removed at the end.
struct History {
  fs::path root;
  zt::ProjectStore store;
  std::string id;
  fs::path chat;
  explicit History(int n)
      : root(fs::temp_directory_path() / ("zt-bench-chat-" + std::to_string(std::random_device{}()))),
        store((fs::create_directories(root), root)) {
    auto meta = store.create_project("Long chat", "claude");
    if (!meta) return;
    id = meta->id;
    chat = *store.chat_path(id);
    std::vector<zt::ChatEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back(entry(i));
    if (!zt::ProjectStore::write_chat(chat, entries)) id.clear();
  }
  ~History() { fs::remove_all(root); }
};

void BM_AppendChat(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  History h(n);
  if (h.id.empty()) return state.SkipWithError("could not set up the history");
  // The turn reads the history once when it starts, as the agent turn does.
  if (!h.store.load_chat(h.id)) state.SkipWithError("could not read the history");
  int next = n;
  for (auto _ : state) {
    if (!h.store.append_chat(h.id, entry(next++))) state.SkipWithError("append failed");
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AppendChat)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(60)->Unit(benchmark::kMillisecond)->Complexity();

// The whole-file rewrite an append used to be (read, parse, append, write, fsync, rename), for
// the side-by-side figure.
void BM_RewriteChat(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  History h(n);
  if (h.id.empty()) return state.SkipWithError("could not set up the history");
  int next = n;
  for (auto _ : state) {
    auto entries = zt::ProjectStore::parse_chat(h.chat);
    entries->push_back(entry(next++));
    if (!zt::ProjectStore::write_chat(h.chat, *entries)) state.SkipWithError("rewrite failed");
  }
}
BENCHMARK(BM_RewriteChat)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The history's part of a project_load reply: the newest window, built and serialised for the
// page as the worker does before the main loop sends it. Opened first (a store that knows
// nothing of the file reads and checks it whole), and again (the store noted where the entries
// lie). 130,000 entries make a history of about 100 MB.
void BM_LoadReply(benchmark::State& state) {
  History h(static_cast<int>(state.range(0)));
  if (h.id.empty()) return state.SkipWithError("set-up failed");
  const bool first = state.range(1) != 0;
  if (!first && !h.store.chat_window(h.id)) return state.SkipWithError("could not read the history");
  for (auto _ : state) {
    std::optional<zt::ProjectStore> fresh;
    zt::ProjectStore& store = first ? fresh.emplace(h.root) : h.store;
    auto window = store.chat_window(h.id);
    if (!window) return state.SkipWithError("could not read the history");
    zt::ojson entries = zt::ojson::array();
    for (const auto& e : window->entries) entries.push_back(zt::chat_entry_to_json(e));
    std::string text = zt::to_compact(entries);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_LoadReply)
    ->ArgNames({"entries", "first"})
    ->ArgsProduct({{100, 1000, 5000, 130000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The history's part of a turn's start, in a project the page has opened (project_load read the
// history once and the store noted it): whether the project has talked (the first-turn test) and
// the user's entry appended. Everything else a turn does before its agent starts does not grow
// with the history. 130,000 entries make a history of about 100 MB.
void BM_TurnStart(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  History h(n);
  if (h.id.empty()) return state.SkipWithError("set-up failed");
  if (!h.store.chat_window(h.id)) return state.SkipWithError("could not read the history");
  int next = n;
  for (auto _ : state) {
    auto talked = h.store.holds_user_entry(h.id);
    if (!talked || !*talked) return state.SkipWithError("the first-turn test failed");
    if (!h.store.append_chat(h.id, entry(next += 2))) return state.SkipWithError("append failed");
  }
}
BENCHMARK(BM_TurnStart)->ArgNames({"entries"})->Arg(100)->Arg(130000)->Iterations(30)->Unit(benchmark::kMillisecond);

// The same as the turn did it before: the whole history read for the first-turn test.
void BM_TurnStartWholeRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  History h(n);
  if (h.id.empty()) return state.SkipWithError("set-up failed");
  if (!h.store.chat_window(h.id)) return state.SkipWithError("could not read the history");
  int next = n;
  for (auto _ : state) {
    auto all = h.store.load_chat(h.id);
    if (!all) return state.SkipWithError("could not read the history");
    benchmark::DoNotOptimize(all->size());
    if (!h.store.append_chat(h.id, entry(next += 2))) return state.SkipWithError("append failed");
  }
}
BENCHMARK(BM_TurnStartWholeRead)->ArgNames({"entries"})->Arg(100)->Arg(130000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
