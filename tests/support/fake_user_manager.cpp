// A stand-in for the systemd user manager on a session bus: owns org.freedesktop.systemd1 and
// answers StartTransientUnit for a scope by making the scope's cgroup below the folder named by
// its first argument (a cgroup v2 folder it may write) and moving the scope's pids into it, and
// StopUnit by removing that cgroup. Refuses a scope that is not delegated or not started in mode
// "fail". Prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder given as the only command-line argument; every scope's cgroup is made and removed
// directly below it.
const char* root;
// Job counter: each call, refused or unknown ones included, raises it before anything else, so job
// paths run 1, 2, 3 in call order.
unsigned jobs = 0;

// Parsed in on_bus, and only its first interface is registered; the argument types here must match
// the format strings on_call passes to g_variant_get.
const char kIntrospection[] =
    "<node><interface name='org.freedesktop.systemd1.Manager'>"
    "<method name='StartTransientUnit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a(sv)' direction='in'/><arg type='a(sa(sv))' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='StopUnit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<signal name='JobRemoved'><arg type='u'/><arg type='o'/><arg type='s'/><arg type='s'/></signal>"
    "</interface></node>";

// Moves one process into the cgroup at `dir` by writing its decimal pid to cgroup.procs (pid 4242
// writes the four bytes "4242"). Returns false when the file cannot be opened or the write fails
// or is short.
bool write_pid(const std::string& dir, guint32 pid) {
  const int fd = ::open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(pid);
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void on_call(GDBusConnection* c, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* inv, gpointer) {
  // Built before the method is known, so even a refused call uses up a job number.
  const std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(++jobs);
  if (g_strcmp0(method, "StartTransientUnit") == 0) {
    const gchar *name, *mode;
    GVariantIter* props;
    GVariant* aux;
    // The & formats borrow the strings from `params` without copying. The auxiliary-units array
    // comes back as a new reference and is released at once, since it is not looked at.
    g_variant_get(params, "(&s&sa(sv)@a(sa(sv)))", &name, &mode, &props, &aux);
    g_variant_unref(aux);
    bool delegated = false;
    GVariant* pids = nullptr;
    const gchar* key;
    GVariant* value;
    // Only a boolean Delegate and an "au" PIDs are taken; other types are ignored, and a later
    // PIDs replaces an earlier one. Each value from g_variant_iter_next is a new reference, hence
    // the unref.
    while (g_variant_iter_next(props, "(&sv)", &key, &value)) {
      if (g_strcmp0(key, "Delegate") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        delegated = g_variant_get_boolean(value);
      if (g_strcmp0(key, "PIDs") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE("au"))) {
        if (pids) g_variant_unref(pids);
        pids = g_variant_ref(value);
      }
      g_variant_unref(value);
    }
    g_variant_iter_free(props);
    const std::string unit = name;
    const std::string dir = std::string(root) + "/" + unit;
    // The checks short-circuit, so mkdir runs only for a ".scope" name without '/', which keeps
    // the folder directly under root. A folder that already exists makes mkdir fail, and the call
    // is refused.
    bool ok = delegated && g_strcmp0(mode, "fail") == 0 && pids && g_variant_n_children(pids) > 0 &&
              unit.ends_with(".scope") && unit.find('/') == std::string::npos && ::mkdir(dir.c_str(), 0755) == 0;
    if (ok) {
      GVariantIter it;
      g_variant_iter_init(&it, pids);
      // Stops at the first pid of 0 or 1 or the first failed write. On failure it tries to remove
      // the folder just made; the result of rmdir is not checked.
      for (guint32 pid; ok && g_variant_iter_next(&it, "u", &pid);) ok = pid > 1 && write_pid(dir, pid);
      if (!ok) ::rmdir(dir.c_str());
    }
    if (pids) g_variant_unref(pids);
    if (!ok) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.systemd1.UnitNotStarted",
                                                 "not a delegated scope with pids in mode fail");
      return;
    }
    // The reply goes out before JobRemoved. The signal carries the same job number and path, the
    // unit name and the result "done", and a null destination broadcasts it.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", job.c_str()));
    g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                  "JobRemoved", g_variant_new("(uoss)", jobs, job.c_str(), name, "done"), nullptr);
    return;
  }
  if (g_strcmp0(method, "StopUnit") == 0) {
    const gchar *name, *mode;
    g_variant_get(params, "(&s&s)", &name, &mode);
    const std::string dir = std::string(root) + "/" + name;
    // A name containing '/' is refused before the file system is touched. Otherwise success rests
    // on rmdir alone, so a unit whose folder cannot be removed answers NoSuchUnit.
    if (std::string(name).find('/') != std::string::npos || ::rmdir(dir.c_str()) != 0) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.systemd1.NoSuchUnit", name);
      return;
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", job.c_str()));
    return;
  }
  // Any other method answers UnknownMethod, with the method name as the message.
  g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// Handles method calls only; there are no property getters or setters.
const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {nullptr}};

// Runs once the session bus connection is up, which GDBus does before the name is acquired. So the
// object answers calls by the time "ready" is printed.
void on_bus(GDBusConnection* c, const gchar*, gpointer) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_dbus_connection_register_object(c, "/org/freedesktop/systemd1", info->interfaces[0], &kVtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(info);
}

// The flush matters because stdout to a pipe is fully buffered; without it, a parent waiting for
// "ready" could block.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Losing the name, or failing to get it, ends the loop, and main then returns 1.
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

// Returns 2 when the argument count is wrong. Otherwise it returns only after the loop ends, and
// then always with 1.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.systemd1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
