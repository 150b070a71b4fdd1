/* A stand-in file manager on the session bus: owns org.freedesktop.FileManager1 and appends
 * the URI of every ShowItems call to the file named by its first argument. Prints "ready"
 * once it owns the name. */
#include <gio/gio.h>
#include <cstdio>

// Set in main before the loop runs; each ShowItems call reopens the file in append mode.
static const char *log_path;

// Describes the one method served: a string array of URIs and a startup id.
static const char introspection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)data;
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter *it;
    const gchar *startup, *uri;
    // The &s form borrows the startup string from params; the iterator is owned here and freed
    // below.
    g_variant_get(params, "(as&s)", &it, &startup);
    FILE *f = fopen(log_path, "a");
    while (g_variant_iter_next(it, "&s", &uri))
      if (f) fprintf(f, "%s\n", uri);
    if (f) fclose(f);
    g_variant_iter_free(it);
  }
  // Every call gets an empty reply, whatever the method and even when the log could not be opened.
  g_dbus_method_invocation_return_value(inv, NULL);
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

// Runs once the bus connection is ready, before the name is owned, so the object is registered
// before "ready" is printed.
static void on_bus(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, data, NULL, NULL);
  g_dbus_node_info_unref(info);
}

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)name; (void)data;
  // Flushed at once so a reader on a pipe sees the line while this process keeps running.
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)name;
  g_main_loop_quit(static_cast<GMainLoop *>(data));
}

int main(int argc, char **argv) {
  // Exit status 2 unless exactly one argument names the log file.
  if (argc != 2) return 2;
  log_path = argv[1];
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, loop, NULL);
  g_main_loop_run(loop);
  return 0;
}
