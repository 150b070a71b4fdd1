// The baseline of the shell and chat benchmarks: a bare GTK window with one WebKitGTK view that
// loads a page of the benchmarks' own (tests/bench/bare_page.html, never the app's page), with
// the smallest possible bridge: each call is a script message that the native side echoes back
// by evaluating a script, so a round trip costs what the platform's script messages cost. Driven
// by WebKitWebDriver like the app (started with --automation).
//   bench_bare_webview --automation <page file or address>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

static WebKitWebView* view;

// window.__ZT__.invoke as far as the benchmarks call it; every call crosses to native and back.
static const char kBridge[] = R"JS((() => {
  const pending = new Map();
  let next = 1;
  window.__answer = (id) => { const r = pending.get(id); pending.delete(id); r(null); };
  window.__ZT__ = {
    invoke: (name, args) => new Promise((resolve) => {
      const id = next++; pending.set(id, resolve);
      window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ id, v: { name, args: args || {} } }));
    }),
  };
})();)JS";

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

// A path becomes a file address; an address (http://127.0.0.1:…/…) is loaded as it is.
static std::string page_address(const std::string& arg) {
  if (arg.find("://") != std::string::npos) return arg;
  GFile* file = g_file_new_for_commandline_arg(arg.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string address = uri;
  g_free(uri);
  g_object_unref(file);
  return address;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) != "--automation") positional.emplace_back(argv[i]);
  if (positional.size() != 1) {
    g_printerr("usage: bench_bare_webview --automation <page file or address>\n");
    return 2;
  }

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  webkit_web_view_load_uri(view, page_address(positional[0]).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
