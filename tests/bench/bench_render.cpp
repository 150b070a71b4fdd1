// Render overhead: the same composition rendered through render_start (dispatcher, job runner,
// progress parsing, channel messages, last-render bookkeeping) and by running the engine by
// hand with the same arguments, alternating, in one run. Prints the medians and their ratio.
//
//   bench_render [engine data folder] [rounds] [fixture]
//     defaults: build/dev/test-engine (as installed by the EngineSlow tests), 3 rounds,
//     tests/fixtures/render/long-moving
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "render/engine.hpp"
#include "render/render.hpp"
#include "support/plain_child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietShell : public zt::Shell {
 public:
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> reveal(const fs::path&) override { return {}; }
  void emit(const std::string&, const zt::ojson&) override {}
  void show_main_window() override {}
};

// Counts channel messages (each is serialised as the page bridge would) and waits for the reply.
class Port : public zt::CallPort, public std::enable_shared_from_this<Port> {
 public:
  void reply(zt::Reply r) override {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
    cv_.notify_all();
  }
  zt::ChannelPtr channel(uint64_t) override {
    struct Counter : zt::Channel {
      std::shared_ptr<Port> port;
      bool send(const zt::ojson& m) override {
        std::lock_guard lock(port->mutex_);
        port->last_ = zt::to_compact(m);
        ++port->messages_;
        return true;
      }
    };
    auto c = std::make_shared<Counter>();
    c->port = shared_from_this();
    return c;
  }
  zt::Reply wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return reply_.has_value(); });
    return *reply_;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<zt::Reply> reply_;
  std::string last_;
  int messages_ = 0;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = ZT_BENCH_SOURCE_DIR;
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
  QuietShell shell;
  auto app = zt::setup_app(work / "data", shell);
  fs::create_symlink(zt::engine_dir(shared), zt::engine_dir(app->data_dir));
  (void)app->settings.set(zt::Settings{.renderQuality = "draft"});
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
    auto port = std::make_shared<Port>();
    auto start = Clock::now();
    zt::dispatch(*app, zt::command_table(), "render_start",
                 {{"projectId", meta->id}, {"onEvent", "__ZT_CHANNEL__:1"}}, port);
    auto reply = port->wait();
    via_app.push_back(seconds_since(start));
    messages = port->messages_;
    if (!reply || port->last_.find("\"done\"") == std::string::npos) {
      std::fprintf(stderr, "render_start did not finish: %s\n", reply ? port->last_.c_str() : reply.error().c_str());
      return 1;
    }

    const fs::path out = by_hand / "renders" / ("round-" + std::to_string(round) + ".mp4");
    zt::ProcCommand cmd = zt::engine_command(zt::engine_dir(app->data_dir), zt::render_cli_args(by_hand, out, "draft"));
    cmd.cwd = by_hand;
    start = Clock::now();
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
