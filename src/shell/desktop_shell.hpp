#pragma once
// The desktop shell on GTK 3 + WebKitGTK: the single-instance application, window "main" with
// its menu, the page bridge, the URI schemes, dialogs, the opener and file drops.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/shell.hpp"

namespace zt::shell {

struct Options {
  bool automation = false;     // let WebKitWebDriver drive the main view
  bool test_commands = false;  // add the commands the end-to-end tests use
};

// Splits the shell's own switches off the launch arguments.
Options take_options(std::vector<std::string>& args);

class DesktopShell final : public Shell {
 public:
  // `early_deps`: the dependency status probed since the process started, for the page's first
  // request.
  DesktopShell(Options options, PendingDeps early_deps);
  ~DesktopShell() override;

  // Runs the application; the exit code of this process.
  int run(int argc, char** argv);

  // Shell
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;  // opener.cpp
  void emit(const std::string& event, const ojson& payload) override;
  void show_main_window() override;

  // Queues a message for the page loaded as `generation` (0: whatever page is loaded when it
  // is delivered). Callable from any thread; messages reach the page in the order queued.
  void post_down(uint64_t generation, ojson message);
  uint64_t generation() const { return generation_.load(); }

  // The application's state once the set-up ran (nothing before, or in a second instance).
  App* core() const { return core_.get(); }

 private:
  friend struct Callbacks;
  void on_command_line(GApplicationCommandLine* command_line);
  void create_window();
  void build_menu();
  void run_setup(const std::vector<std::string>& args);
  void handle_second_instance(const std::vector<std::string>& args);
  void handle_new_links(const ojson& payload);
  void handle_menu_event(const std::string& id);
  void register_deep_link_scheme();
  void on_script_message(const std::string& text);
  void reply(uint64_t generation, uint64_t id, Reply value);
  void flush_down();
  void show_dialog_open(uint64_t generation, uint64_t id, const ojson& options);
  void show_dialog_save(uint64_t generation, uint64_t id, const ojson& options);
  void show_dialog_ask(uint64_t generation, uint64_t id, const std::string& message, const ojson& options);
  void start_dragging();
  void emit_drop(ojson event);

  Options options_;
  PendingDeps early_deps_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<App> core_;
  std::unique_ptr<CommandTable> test_table_;
  bool page_loaded_ = false;
  int exit_code_ = 0;

  std::atomic<uint64_t> generation_{0};
  std::mutex queue_mutex_;
  // Messages as compact JSON text, in the order sent.
  std::vector<std::pair<uint64_t, std::string>> queue_;
  bool flush_scheduled_ = false;

  // The last primary button press on the view, for moving the window from a drag area.
  struct Press { guint button = 0; double x_root = 0, y_root = 0; guint32 time = 0; };
  Press last_press_;

  // An external file drag over the view.
  struct Drag {
    bool active = false;
    bool entered = false;
    bool dropping = false;
    bool leave_pending = false;
    int x = 0, y = 0;
  };
  Drag drag_;
};

}  // namespace zt::shell
