/*
 * Asks the systemd user manager, over the session bus, for a delegated transient scope per job,
 * and hands its cgroup on as a JobCgroup; it also decides, once per process, how jobs are kept.
 * session_bus keeps one connection per process id, and every bus call here goes through it.
 * scope_for starts the unit, waits until the pid shows up in the scope's cgroup, then opens that
 * folder and checks that cgroup.kill is writable; on any failure after the start it stops the unit
 * again. membership prefers jobs_parent, then the user manager, then the reaper alone, and
 * membership_sentence words that choice.
 */
#include "jobs/user_scope.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>

namespace zt::cgroup {

namespace {

constexpr const char* kManager = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// Every call waits at most 5 seconds for its reply, so an absent or stuck manager costs that much
// per call instead of blocking for good.
constexpr int kCallTimeoutMs = 5000;

// The session bus, or nothing; a connection of this process's own, so that a process forked from
// one that connected never shares it, made again when the bus went away.
GDBusConnection* session_bus() {
  // The mutex guards connected_in and bus, which are shared by every thread of the process.
  static std::mutex mutex;
  static pid_t connected_in = 0;
  static GDBusConnection* bus = nullptr;
  const std::lock_guard lock(mutex);
  // Reconnect when the pid differs from the one that connected or the connection closed: a child
  // forked from pid 1000 runs as 1001, sees 1000 stored and opens a connection of its own.
  if (connected_in != ::getpid() || (bus && g_dbus_connection_is_closed(bus))) {
    // Only this process's own connection is released; one inherited across a fork is dropped
    // without being unreferenced.
    if (bus && connected_in == ::getpid()) g_object_unref(bus);
    connected_in = ::getpid();
    bus = nullptr;
    // Only a bus the session has: GIO would otherwise launch one of its own on an X display.
    std::string address;
    // DBUS_SESSION_BUS_ADDRESS wins when set and not empty; otherwise the socket "bus" under
    // XDG_RUNTIME_DIR is used, and only if it exists.
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (named && *named) address = named;
    else if (runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
      address = "unix:path=" + std::string(runtime) + "/bus";
    // With neither address, bus stays null and every caller reports that no manager is reachable.
    if (!address.empty()) {
      bus = g_dbus_connection_new_for_address_sync(
          address.c_str(), static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      // GIO would otherwise end the process when the bus goes away; here the next call reconnects
      // instead.
      if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    }
  }
  return bus;
}

GVariant* call(const char* method, GVariant* args, const char* reply_type) {
  GDBusConnection* bus = session_bus();
  if (!bus) {
    // The call consumes a floating args variant; without a bus it is sunk and released here so
    // that it does not leak.
    g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  // NO_AUTO_START keeps the manager from being activated just for this call; a reply of another
  // type, an error or a timeout gives null, and the caller owns a non-null reply.
  return g_dbus_connection_call_sync(bus, kManager, kManagerPath, kManagerInterface, method, args,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                     nullptr, nullptr);
}

// The "fail" mode refuses to replace a job already queued for the unit, and the returned job path
// is discarded.
void stop_unit(const std::string& unit) {
  // A scope left empty is stopped by the manager anyway: a unit already gone is no fault.
  if (GVariant* r = call("StopUnit", g_variant_new("(ss)", unit.c_str(), "fail"), "(o)")) g_variant_unref(r);
}

}  // namespace

bool user_manager_reachable() {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  // Asks the bus daemon whether any connection owns the manager's name; each call asks again.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kManager),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                            nullptr);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

std::optional<JobCgroup> scope_for(pid_t pid) {
  const std::string mount = unified_mount();
  // No scope is asked for when pid is 0, 1 or negative, or when no cgroup v2 mount is known.
  if (pid <= 1 || mount.empty()) return std::nullopt;
  static std::atomic<unsigned> sequence{0};
  // The process id and a counter keep names unique across app instances and jobs: process 4321's
  // third scope is "app-zentrope-job-4321-3.scope".
  const std::string unit =
      "app-zentrope-job-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence) + ".scope";
  GVariantBuilder pids;
  g_variant_builder_init(&pids, G_VARIANT_TYPE("au"));
  g_variant_builder_add(&pids, "u", static_cast<guint32>(pid));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a(sv)"));
  g_variant_builder_add(&props, "(sv)", "Description", g_variant_new_string("Zentrope job"));
  g_variant_builder_add(&props, "(sv)", "PIDs", g_variant_builder_end(&pids));
  // Delegated: the scope's cgroup is the user's to write (the job's tree is made below it).
  g_variant_builder_add(&props, "(sv)", "Delegate", g_variant_new_boolean(TRUE));
  // Name, mode, the properties built above, and an empty list of auxiliary units.
  GVariant* r = call("StartTransientUnit",
                     g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &props, nullptr), "(o)");
  if (!r) return std::nullopt;
  g_variant_unref(r);
  // The manager moves the pid as the scope's start job runs: its cgroup is the scope's once it is.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string path;
  for (;;) {
    path = cgroup_of(pid);
    // Polling every 5 ms for up to 5 seconds, about a thousand reads at most; the loop also ends
    // once the pid's cgroup path ends with the unit name.
    if (path.ends_with("/" + unit) || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string dir = mount + path;
  const int fd = path.ends_with("/" + unit) ? ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  // A cgroup.kill the user may not write means the delegation did not take; the folder handle is
  // closed and the scope stopped.
  if (fd < 0 || ::access((dir + "/cgroup.kill").c_str(), W_OK) != 0) {
    if (fd >= 0) ::close(fd);
    stop_unit(unit);
    return std::nullopt;
  }
  // The stop callback captures the unit name by value, so the scope is stopped when the JobCgroup
  // is removed.
  return JobCgroup::adopt(dir, fd, [unit] { stop_unit(unit); });
}

Membership membership() {
  static std::mutex mutex;
  static pid_t looked_in = 0;
  static Membership found = Membership::kReaperOnly;
  const std::lock_guard lock(mutex);
  // Decided once per process id, so a forked child decides again for itself.
  if (looked_in != ::getpid()) {
    looked_in = ::getpid();
    // Precedence: a parent cgroup of the app's own, then a reachable user manager with a cgroup v2
    // mount, then the reaper alone.
    found = jobs_parent()                                      ? Membership::kOwnCgroup
            : !unified_mount().empty() && user_manager_reachable() ? Membership::kUserScope
                                                               : Membership::kReaperOnly;
  }
  return found;
}

std::string membership_sentence() {
  switch (membership()) {
    case Membership::kOwnCgroup:
      return "each job runs in a cgroup of its own, made in " + *jobs_parent();
    case Membership::kUserScope:
      return "each job runs in a cgroup of its own, a scope the systemd user manager starts for it";
    case Membership::kReaperOnly:
      break;
  }
  // kReaperOnly falls through to here, the sentence for having neither a writable cgroup nor the
  // manager.
  return "no cgroup v2 this user may write was found, nor the systemd user manager: each job is kept by its "
         "reaper";
}

}  // namespace zt::cgroup
