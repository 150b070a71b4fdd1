// The baseline for the shell benchmarks: a bare GTK window with one WebKitGTK view that loads
// the same built page as the app from a custom scheme, with the smallest possible bridge: each
// call is a script message that the native side echoes back by evaluating a script, and the
// page-side stand-in answers it from replies recorded from the app (a JSON file of
// {"command": reply}), so the page paints the same screen. Driven by WebKitWebDriver like the
// app (started with --automation).
//   bench_bare_webview --automation <built page folder> <recorded replies .json>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

static WebKitWebView* view;
static std::string page_dir;
static std::string replies = "{}";

// window.__ZT__ as far as the page uses it at start; every invoke crosses to native and back.
static const char kBridge[] = R"JS((() => {
  const replies = __REPLIES__;
  const pending = new Map();
  let next = 1, nextChannel = 1;
  window.__answer = (id) => { const r = pending.get(id); pending.delete(id); r(); };
  const echo = (v) => new Promise((resolve) => {
    const id = next++; pending.set(id, resolve);
    window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ id, v }));
  });
  class Channel { constructor() { this.id = nextChannel++; this.onmessage = null; } toJSON() { return "__ZT_CHANNEL__:" + this.id; } }
  window.echo = (v) => echo(v);
  window.__ZT__ = {
    invoke: (name, args) => echo({ name, args: JSON.parse(JSON.stringify(args || {})) }).then(() =>
      Object.prototype.hasOwnProperty.call(replies, name) ? structuredClone(replies[name]) : null),
    Channel,
    listen: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => "bare://localhost/asset/" + encodeURIComponent(p),
    dialog: { open: () => Promise.resolve(null), save: () => Promise.resolve(null), ask: () => Promise.resolve(false) },
    openUrl: () => Promise.resolve(),
    getVersion: () => Promise.resolve("0"),
    startDragging: () => Promise.resolve(),
    toggleMaximize: () => Promise.resolve(),
    onDragDrop: () => Promise.resolve(() => {}),
    previewUrl: "bare://localhost/preview/",
  };
})();)JS";

static const char* media_type(const std::string& path) {
  auto ends = [&](const char* s) { return path.size() >= strlen(s) && path.compare(path.size() - strlen(s), strlen(s), s) == 0; };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void on_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path.empty()) path = "/index.html";
  gchar* bytes = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((page_dir + path).c_str(), &bytes, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), media_type(path));
  g_object_unref(stream);
}

static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // {"id":N,"v":...} goes back down whole, like a reply, and is parsed in the page.
  std::string literal;
  for (const char* c = text; *c; ++c) {
    if (*c == '\\' || *c == '\'') literal += '\\';
    literal += *c;
  }
  std::string script = "(() => { const m = JSON.parse('" + literal + "'); __answer(m.id, m.v); })()";
  g_free(text);
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

static GtkWidget* on_create(WebKitAutomationSession*, gpointer) { return GTK_WIDGET(view); }
static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create), nullptr);
}
static void on_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) != "--automation") positional.emplace_back(argv[i]);
  if (positional.empty()) {
    g_printerr("usage: bench_bare_webview --automation <built page folder> [replies.json]\n");
    return 2;
  }
  page_dir = positional[0];
  if (positional.size() > 1) {
    gchar* text = nullptr;
    if (g_file_get_contents(positional[1].c_str(), &text, nullptr, nullptr)) {
      replies = text;
      g_free(text);
    }
  }
  std::string bridge = kBridge;
  bridge.replace(bridge.find("__REPLIES__"), strlen("__REPLIES__"), replies);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", on_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", TRUE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
