// The baseline for the shell benchmarks: a bare GTK window with one WebKitGTK view, a page
// from a custom scheme and the smallest possible request/answer path (a script message whose
// answer is evaluated back). Driven by WebKitWebDriver like the app (started with --automation).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

static WebKitWebView* view;

static const char kPage[] =
    "<!doctype html><html><head><title>bare</title><script>"
    "window.__pending = new Map(); let next = 1;"
    "window.echo = (v) => new Promise((resolve) => { const id = next++; __pending.set(id, resolve);"
    "  window.webkit.messageHandlers.echo.postMessage(JSON.stringify({id, v})); });"
    "window.__answer = (id, v) => { const r = __pending.get(id); __pending.delete(id); r(v); };"
    "</script></head><body></body></html>";

static void on_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // {"id":N,"v":...} → __answer(N, v): answered with the same text parsed in the page.
  std::string script = "(() => { const m = JSON.parse(" + std::string("'") + text + "'); __answer(m.id, m.v); })()";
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
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", on_page, nullptr, nullptr);
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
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
