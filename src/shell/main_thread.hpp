#pragma once
// Getting work onto the GTK main thread from any thread.
#include <glib.h>

#include <future>

namespace zt::shell {

// Runs `fn` on the main thread and waits for it (directly when already there).
template <typename F>
auto on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  struct Job {
    F fn;
    std::promise<R> done;
  };
  Job job{std::move(fn), {}};
  auto result = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->done.set_value(j->fn());
        return G_SOURCE_REMOVE;
      },
      &job);
  return result.get();
}

template <typename F>
void post_main(F fn) {
  auto* boxed = new F(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<F*>(data); });
}

}  // namespace zt::shell
