#pragma once
// Renders a project the way a user's render runs: render_start through the real dispatcher, in
// an app set up on a data folder of its own whose engine is a link to an installed one. For
// the template render checks and the render benchmark.
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "render/engine.hpp"
#include "render/render.hpp"

namespace zt::test {

class QuietShell : public Shell {
 public:
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> reveal(const std::filesystem::path&) override { return {}; }
  void emit(const std::string&, const ojson&) override {}
  void show_main_window() override {}
};

// Keeps a render's channel messages (each serialised as the page bridge would) and its reply.
class RenderPort : public CallPort, public std::enable_shared_from_this<RenderPort> {
 public:
  void reply(Reply r) override {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
    cv_.notify_all();
  }
  ChannelPtr channel(uint64_t) override {
    struct Keeper : Channel {
      std::shared_ptr<RenderPort> port;
      bool send(const ojson& m) override {
        std::lock_guard lock(port->mutex_);
        port->last_ = m;
        port->last_text_ = to_compact(m);
        ++port->messages_;
        if (m.value("label", "") == kEngineRestarting) port->restarted_ = true;
        return true;
      }
    };
    auto c = std::make_shared<Keeper>();
    c->port = shared_from_this();
    return c;
  }
  Reply wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return reply_.has_value(); });
    return *reply_;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Reply> reply_;
  ojson last_;
  std::string last_text_;
  int messages_ = 0;
  bool restarted_ = false;
};

struct AppRender {
  bool ok = false;
  double seconds = 0;
  std::string path;     // the MP4, when ok
  std::string message;  // the failure sentence, when not
  bool restarted = false;
  int messages = 0;
};

// An app on `data` (made when missing) rendering with the engine installed in `shared`
// (build/dev/test-engine), at `quality`. The engine runs one render at a time per user account
// and waits for the others; on a shared machine those are anyone's (other checkouts, other
// builds), so these renders take turns only with the others of the same engine folder.
inline std::unique_ptr<App> render_app(const std::filesystem::path& data, const std::filesystem::path& shared,
                                       Shell& shell, const std::string& quality) {
  setenv("HYPERFRAMES_RENDER_LOCK_DIR", (std::filesystem::absolute(shared) / "render-lock").c_str(), 0);
  std::filesystem::create_directories(data);
  auto app = setup_app(data, shell);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(engine_dir(app->data_dir), ec)))
    std::filesystem::create_symlink(std::filesystem::absolute(engine_dir(shared)), engine_dir(app->data_dir));
  (void)app->settings.set(Settings{.renderQuality = quality});
  return app;
}

inline AppRender render_through_app(App& app, const std::string& project_id) {
  auto port = std::make_shared<RenderPort>();
  const auto start = std::chrono::steady_clock::now();
  dispatch(app, command_table(), "render_start", {{"projectId", project_id}, {"onEvent", "__ZT_CHANNEL__:1"}}, port);
  Reply reply = port->wait();
  AppRender r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::lock_guard lock(port->mutex_);
  r.restarted = port->restarted_;
  r.messages = port->messages_;
  if (!reply) {
    r.message = reply.error();
  } else if (port->last_.value("type", "") == "done") {
    r.ok = true;
    r.path = port->last_.value("path", "");
  } else {
    r.message = port->last_.value("message", port->last_text_);
  }
  return r;
}

}  // namespace zt::test
