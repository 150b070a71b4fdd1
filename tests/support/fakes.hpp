#pragma once
// Test doubles at the shell boundary: a recording shell and a recording call port, plus a
// temporary data folder and a helper that runs one command through the real dispatcher.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/channel.hpp"

namespace zt::test {

class FakeShell : public Shell {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;
  void emit(const std::string& event, const ojson& payload) override;
  void show_main_window() override;

  struct Event { std::string name; ojson payload; };
  std::vector<std::string> opened() const;
  std::vector<std::filesystem::path> revealed() const;
  std::vector<std::filesystem::path> opened_folders() const;
  std::vector<Event> events() const;
  int shown() const;
  // Waits until at least `count` events were emitted (false on time-out).
  bool wait_events(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  std::optional<std::string> open_error;    // when set, open_url fails with it
  std::optional<std::string> reveal_error;  // when set, reveal fails with it

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
  std::vector<std::filesystem::path> opened_folders_;
  std::vector<Event> events_;
  int shown_ = 0;
};

// Records every channel message and the reply of one call, in the order they were given.
class RecordingPort : public CallPort, public std::enable_shared_from_this<RecordingPort> {
 public:
  void reply(Reply reply) override;
  ChannelPtr channel(uint64_t id) override;

  // Waits for the reply (fails the test on time-out).
  Reply wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::vector<ojson> messages() const;
  // Every message and the reply in arrival order: messages as JSON, the reply as
  // {"reply": value} or {"error": sentence}.
  std::vector<ojson> log() const;
  bool replied() const;
  int reply_count() const;
  // From now on every send fails (as for a page that went away); failed sends are counted,
  // not recorded.
  void fail_sends();
  bool sends_fail() const;
  int failed_sends() const;

 private:
  friend class RecordingChannel;
  bool fail_sends_ = false;
  int failed_sends_ = 0;
  bool record(const ojson& message);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ojson> messages_;
  std::vector<ojson> log_;
  std::optional<Reply> reply_;
  int replies_ = 0;
};

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A data folder with the stores built by setup_app, and a fake shell.
struct TestApp {
  TempDir dir;
  FakeShell shell;
  std::unique_ptr<App> app;
  TestApp();
  const std::filesystem::path& data() const { return app->data_dir; }
  // Runs a command through the dispatcher and waits for its answer. `port` records messages.
  Reply call(const std::string& name, ojson args = ojson::object(),
             std::shared_ptr<RecordingPort> port = nullptr);
  // Starts a command and returns at once (task commands answer on `port` later).
  std::shared_ptr<RecordingPort> start(const std::string& name, ojson args = ojson::object());
};

// The channel reference the page would send for channel `id`.
std::string channel_ref(uint64_t id = 1);

// Sets (or, given nothing, unsets) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Remembers environment variables when made and puts them back when destroyed.
class EnvRestore {
 public:
  explicit EnvRestore(std::initializer_list<const char*> names);
  ~EnvRestore();
  EnvRestore(const EnvRestore&) = delete;
  EnvRestore& operator=(const EnvRestore&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Writes an executable script (mode 0755).
void write_script(const std::filesystem::path& path, const std::string& body);

}  // namespace zt::test
