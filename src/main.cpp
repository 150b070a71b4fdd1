// Process entry: checks the compiled-in page, opens the display and runs the desktop shell.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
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

  if (!gtk_init_check(&argc, &argv))
    fatal("running the application failed: no graphical display could be opened (is DISPLAY or WAYLAND_DISPLAY set?).");

  // The shell outlives every task thread: the process ends without tearing it down.
  auto* shell = new zt::shell::DesktopShell(options);
  const int status = shell->run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
