// Process entry: checks the compiled-in page, opens the display and runs the desktop shell.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "desktop/data_root.hpp"
#include "jobs/cgroup.hpp"
#include "shell/desktop_shell.hpp"
#include "util/embedded.hpp"

namespace {

constexpr int kFatalExit = 101;
constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "Zentrope: %s\n", text);
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

// The compiled-in page must be complete: a built page without its index cannot start.
bool context_ok = false;
void* build_context(void*) {
  const auto files = zt::embedded_ui();
  context_ok = files.empty() || zt::find_embedded(files, "index.html").has_value();
  return nullptr;
}

// The web view plays media with GStreamer, which knows no custom URI scheme: the preview's
// videos and sounds reach it through the app's own source plugin (built beside the executable)
// and the scheme has to be allowed explicitly. Web processes inherit this environment.
void enable_preview_media() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    const std::string plugins = std::filesystem::path(exe).parent_path() / "gstreamer";
    const char* old = std::getenv("GST_PLUGIN_PATH");
    const std::string path = old && *old ? plugins + ":" + old : plugins;
    ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
  }
  const char* allowed = std::getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS");
  const std::string list = allowed && *allowed ? std::string(allowed) + ",ztpreview,ztasset,ztapp" : "ztpreview,ztasset,ztapp";
  ::setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", list.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // How the jobs about to start are kept whole, said once: a cgroup made in the app's own, the user
  // manager's scope, or the reaper alone.
  std::fprintf(stderr, "Zentrope: %s.\n", zt::cgroup::membership_sentence().c_str());
  std::fflush(stderr);
  // The dependency probes take seconds (npm and the engine's browser check each start Node.js):
  // started before anything else, they run while GTK, the window and its web process come up,
  // and the page's first status request gets their result.
  zt::PendingDeps early_deps = zt::start_early_deps(zt::data_root());
  std::vector<std::string> args(argv, argv + argc);
  const zt::shell::Options options = zt::shell::take_options(args);

  // The page table is large generated data; it is checked on a thread with a generous stack.
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, build_context, nullptr) != 0)
    fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!context_ok) {
    std::fprintf(stderr, "Zentrope: the generated context failed during creation: the page has no index.html.\n");
    return kFatalExit;
  }

  enable_preview_media();
  if (!gtk_init_check(&argc, &argv))
    fatal("running the application failed: no graphical display could be opened (is DISPLAY or WAYLAND_DISPLAY set?).");

  // SIGTERM and SIGINT end the app the way closing its window does.
  for (int sig : {SIGTERM, SIGINT})
    g_unix_signal_add(sig, [](gpointer signal) -> gboolean {
      if (GApplication* app = g_application_get_default()) g_application_quit(app);
      else std::_Exit(128 + GPOINTER_TO_INT(signal));
      return G_SOURCE_CONTINUE;
    }, GINT_TO_POINTER(sig));

  // The shell outlives every task thread: the process ends without tearing it down.
  auto* shell = new zt::shell::DesktopShell(options, std::move(early_deps));
  const int status = shell->run(argc, argv);
  // Nothing the app started may outlive it: running jobs are stopped and their tasks get a
  // bounded time to record how they ended (a turn stopped this way is stored as stopped).
  if (zt::App* core = shell->core()) zt::stop_all_work(*core);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
