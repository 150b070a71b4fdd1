/*
 * Hosts the app in a GTK application window holding a WebKit view, and serves the native side of
 * the page bridge. run starts a GtkApplication that handles its own command line. The first
 * command line builds the window and then runs setup. Later remote command lines only pass on deep
 * links and raise the window. The static methods of Callbacks are the GTK and WebKit signal
 * handlers; each receives the DesktopShell as user data and works on its shared fields:
 * generation_, page_loaded_, drag_, last_press_, window_ and view_. Dialogs answer asynchronously
 * by calling reply with the generation and call id captured when they were shown.
 */
#include "shell/desktop_shell.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "account/account.hpp"
#include "app/commands.hpp"
#include "app/setup.hpp"
#include "desktop/data_root.hpp"
#include "desktop/desktop.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_bridge.hpp"
#include "shell/schemes.hpp"
#include "shell/web_view.hpp"
#include "util/fs.hpp"

namespace zt::shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAutomationSwitch = "--automation";
constexpr const char* kTestSwitch = "--zt-test";

// Takes ownership of the error and frees it. A null error or one without a message gives "Unknown
// error."
std::string error_message(GError* error) {
  std::string text = error && error->message ? error->message : "Unknown error.";
  if (error) g_error_free(error);
  return text;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// scanned again. For example, "@A@-@A@" with "@A@" → "x" gives "x-x".
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ---- Dialog option decoding ---------------------------------------------------------------

std::optional<std::string> opt_text(const ojson& options, const char* key) {
  // Returns nothing for a non-object, a missing key or a non-string value, so a caller can fall
  // back to its default.
  if (!options.is_object()) return std::nullopt;
  auto it = options.find(key);
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool opt_bool(const ojson& options, const char* key) {
  if (!options.is_object()) return false;
  auto it = options.find(key);
  // Only a JSON true counts. A string "true" or the number 1 reads as false.
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Each filter object becomes a GTK filter only if at least one of its extensions yields a glob. A
// filter that stays empty is still floating, so it is sunk and then unreffed, which destroys it.
// An added filter's floating reference passes to the chooser.
void add_filters(GtkFileChooser* chooser, const ojson& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get_ref<const std::string&>().c_str());
    bool any = false;
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string())
          if (auto glob = extension_glob(ext.get_ref<const std::string&>())) {
            gtk_file_filter_add_pattern(filter, glob->c_str());
            any = true;
          }
    if (any) gtk_file_chooser_add_filter(chooser, filter);
    else g_object_unref(g_object_ref_sink(filter));
  }
}

GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "info") return GTK_MESSAGE_INFO;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // An absent kind or any unknown kind gives a warning dialog.
  return GTK_MESSAGE_WARNING;
}

}  // namespace

// ---- Signal trampolines -------------------------------------------------------------------

struct Callbacks {
  static int command_line(GApplication*, GApplicationCommandLine* cl, gpointer self) {
    static_cast<DesktopShell*>(self)->on_command_line(cl);
    // This is the exit status for this command-line invocation, including one forwarded from a
    // second instance.
    return 0;
  }
  static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are accepted, which matches what the isolated script sends.
    if (!jsc_value_is_string(value)) return;
    // The copied text is freed right after on_script_message returns, so that method must copy
    // anything it keeps.
    char* text = jsc_value_to_string(value);
    static_cast<DesktopShell*>(self)->on_script_message(text);
    g_free(text);
  }
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: replies and channel messages of the old one must not reach it.
      self->generation_.fetch_add(1);
      // Followers of running work on the old page hold task threads until told.
      if (self->core_) self->core_->feeds.release_closed();
    } else if (event == WEBKIT_LOAD_FINISHED) {
      // This flag decides what web_process_terminated does: before the first finished load it
      // quits, and afterwards it reloads.
      self->page_loaded_ = true;
    }
  }
  static gboolean web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // The web process died before the page ever loaded, so reloading would only repeat the
    // failure. The app quits, and run returns exit_code_ in place of GTK's status.
    if (!self->page_loaded_) {
      std::fprintf(stderr, "Zentrope could not start its web view (WebKitGTK): the web process ended before "
                           "the page loaded.\n");
      self->exit_code_ = 101;
      g_application_quit(G_APPLICATION(self->app_));
      return TRUE;
    }
    std::fprintf(stderr, "Zentrope: the web view's process ended; reloading the page.\n");
    webkit_web_view_reload(view);
    return TRUE;
  }
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Requests to open new windows are always refused, whatever their address.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Decisions other than navigation (such as responses) are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing or unparsable address yields no scheme, matches nothing in the list, and is
    // refused.
    auto scheme = uri ? url_scheme(uri) : std::nullopt;
    // The view shows the app and its preview only; a dropped file or a web link never
    // replaces the page.
    static constexpr std::string_view allowed[] = {kAppScheme, kPreviewScheme, "about", "data", "blob"};
    for (auto s : allowed)
      if (scheme == s) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  static gboolean button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // Only a primary press is recorded. start_dragging later uses it as the anchor of a window
    // move.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
      self->last_press_ = {event->button, event->x_root, event->y_root, event->time};
    return FALSE;
  }
  static GtkWidget* create_automation_view(WebKitAutomationSession*, gpointer data) {
    // The automation driver gets the app's existing view, not a new one.
    return GTK_WIDGET(static_cast<DesktopShell*>(data)->view_);
  }
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, 5, 0, 6);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The signal is connected per session, so each new automation session also receives the app's
    // view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), data);
  }
  static void view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (self->window_) gtk_widget_destroy(self->window_);
  }
  static void window_destroyed(GtkWidget*, gpointer data) {
    // Clearing these fields makes the menu actions, dialogs and show_main_window treat the shell
    // as windowless from now on.
    auto* self = static_cast<DesktopShell*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
  }
  static void menu_action(GSimpleAction* action, GVariant*, gpointer data) {
    static_cast<DesktopShell*>(data)->handle_menu_event(g_action_get_name(G_ACTION(action)));
  }
  static void edit_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (!self->view_) return;
    const std::string name = g_action_get_name(G_ACTION(action));
    // Every name that is not listed, in practice "select-all", maps to select all.
    const char* command = name == "undo"   ? WEBKIT_EDITING_COMMAND_UNDO
                          : name == "redo" ? WEBKIT_EDITING_COMMAND_REDO
                          : name == "cut"  ? WEBKIT_EDITING_COMMAND_CUT
                          : name == "copy" ? WEBKIT_EDITING_COMMAND_COPY
                          : name == "paste" ? WEBKIT_EDITING_COMMAND_PASTE
                                            : WEBKIT_EDITING_COMMAND_SELECT_ALL;
    webkit_web_view_execute_editing_command(self->view_, command);
  }
  static void fullscreen_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (!self->window_) return;
    GdkWindow* w = gtk_widget_get_window(self->window_);
    // Before the window is realized there is no GdkWindow, so the action counts as "not
    // fullscreen" and enters fullscreen.
    const bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
    if (full) gtk_window_unfullscreen(GTK_WINDOW(self->window_));
    else gtk_window_fullscreen(GTK_WINDOW(self->window_));
  }
  static void minimize_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (self->window_) gtk_window_iconify(GTK_WINDOW(self->window_));
  }

  // ---- File drops ----
  static bool is_external_file_drag(GtkWidget* widget, GdkDragContext* context) {
    // A drag that started inside this process has a source widget. Only drags from other programs
    // that offer a URI list count as file drags.
    if (gtk_drag_get_source_widget(context)) return false;  // a drag inside the page
    (void)widget;
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next)
      if (GDK_POINTER_TO_ATOM(l->data) == uri_list) return true;
    return false;
  }
  static gboolean drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // FALSE lets WebKit handle drags that are not file drags, such as text dragged within the
    // page.
    if (!is_external_file_drag(widget, context)) return FALSE;
    auto& d = self->drag_;
    // A motion cancels any leave waiting in the idle queue, so a pointer that briefly leaves and
    // comes back reports no leave.
    d.leave_pending = false;
    d.x = x;
    d.y = y;
    // The first motion of a drag only asks for the file list. "enter" is emitted once
    // drag_data_received has it, and "over" events start only after that.
    if (!d.active) {
      d = {.active = true, .entered = false, .dropping = false, .leave_pending = false, .x = x, .y = y};
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (d.entered) {
      self->emit_drop({{"type", "over"}, {"position", {{"x", x}, {"y", y}}}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }
  static void drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (!self->drag_.active || !is_external_file_drag(widget, context)) return;
    // Stopping the emission keeps WebKit's own drag-leave handler from seeing a file drag this
    // shell has taken over.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop; only a leave without a drop is reported.
    self->drag_.leave_pending = true;
    // The leave is reported from an idle callback. If a drop comes first, it clears leave_pending
    // and sets dropping, and the callback then does nothing.
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* s = static_cast<DesktopShell*>(p);
          if (s->drag_.leave_pending && !s->drag_.dropping) {
            const bool entered = s->drag_.entered;
            s->drag_ = {};
            if (entered) s->emit_drop({{"type", "leave"}});
          }
          return G_SOURCE_REMOVE;
        },
        self);
  }
  static gboolean drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // Returning TRUE claims the drop. The data request answers in drag_data_received with
    // `dropping` set.
    if (!is_external_file_drag(widget, context)) return FALSE;
    self->drag_.active = true;
    self->drag_.dropping = true;
    self->drag_.leave_pending = false;
    self->drag_.x = x;
    self->drag_.y = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }
  static void drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                 guint, guint time, gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // Data that arrives with no active drag, or for a drag this shell does not handle, is left to
    // WebKit.
    if (!self->drag_.active || !is_external_file_drag(widget, context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const guchar* raw = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    std::vector<std::string> paths;
    if (raw && length > 0) paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), length));
    const ojson position{{"x", self->drag_.x}, {"y", self->drag_.y}};
    // This handler serves two roles. After a drop, it ends the drag, reports success only when
    // paths were found, and emits "enter" first if the page never got one, then "drop". During
    // motion, only the first arrival emits "enter". A drop made before the first data arrived
    // therefore emits "enter" and "drop" with the same paths.
    if (self->drag_.dropping) {
      const bool entered = self->drag_.entered;
      // The state is reset before emitting, so a new drag starting from within the handlers begins
      // clean.
      self->drag_ = {};
      gtk_drag_finish(context, !paths.empty(), FALSE, time);
      if (!entered) self->emit_drop({{"type", "enter"}, {"paths", paths}, {"position", position}});
      self->emit_drop({{"type", "drop"}, {"paths", paths}, {"position", position}});
    } else if (!self->drag_.entered) {
      self->drag_.entered = true;
      self->emit_drop({{"type", "enter"}, {"paths", paths}, {"position", position}});
    }
  }
};

// ---- Options --------------------------------------------------------------------------------

Options take_options(std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> kept;
  // args[0] is the program path and is never taken as a switch. The switches are removed wherever
  // they appear, and all other arguments keep their order.
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i] == kAutomationSwitch) o.automation = true;
    else if (i > 0 && args[i] == kTestSwitch) o.test_commands = true;
    else kept.push_back(args[i]);
  }
  args = std::move(kept);
  return o;
}

// ---- Life cycle -------------------------------------------------------------------------------

DesktopShell::DesktopShell(Options options, PendingDeps early_deps)
    : options_(options), early_deps_(std::move(early_deps)) {
  // The test command table exists only when the test switch was given.
  if (options_.test_commands) test_table_ = make_test_table();
}

DesktopShell::~DesktopShell() {
  if (app_) g_object_unref(app_);
}

int DesktopShell::run(int argc, char** argv) {
  app_ = gtk_application_new(kAppIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(Callbacks::command_line), this);
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  // A code set by a callback, such as the early web-process failure, overrides the application's
  // own exit status.
  return exit_code_ != 0 ? exit_code_ : status;
}

void DesktopShell::on_command_line(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  // The returned options are discarded here. Stripping the switches keeps them from being read as
  // deep links.
  take_options(args);
  // A remote command line comes from a second launch. With a window already open, it only passes
  // on its link. A local repeat does nothing, and the first command line builds everything.
  if (g_application_command_line_get_is_remote(command_line) && window_) {
    handle_second_instance(args);
    return;
  }
  if (window_) return;
  create_window();
  run_setup(args);
}

void DesktopShell::create_window() {
  const bool composite = web_view_composites();
  const WebViewDirs dirs = webview_dirs(current_xdg_facts());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dirs.data.c_str(), "base-cache-directory", dirs.cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme handlers fetch core_ through this lambda each time they run. core_ is set only by
  // run_setup, which follows create_window, so requests served before that see a null core.
  register_schemes(context_, [this] { return core_.get(); });
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The match pattern limits both user scripts to pages of the app's own origin.
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow[] = {app_pages.c_str(), nullptr};
  g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(Callbacks::script_message), this);
  // The handler exists only in the bridge world, so page scripts cannot post to it directly and
  // must go through the isolated script's event.
  webkit_user_content_manager_register_script_message_handler_in_world(content, kBridgeHandler, kBridgeWorld);
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      std::string(kIsolatedScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  std::string page_script(kPageScript);
  // Each placeholder becomes a JSON string literal, so the values arrive as quoted JavaScript
  // strings.
  page_script = replace_all(page_script, "@VERSION@", js_string(kAppVersion));
  page_script = replace_all(page_script, "@ASSET@", js_string(kAssetOrigin));
  page_script = replace_all(page_script, "@PREVIEW@", js_string(kPreviewHostPage));
  WebKitUserScript* page = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, isolated);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(isolated);
  webkit_user_script_unref(page);

  view_ = new_web_view(context_, content, options_.automation, composite);
  // Only the local reference is released here.
  g_object_unref(content);

  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Callbacks::web_process_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(Callbacks::button_press), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(Callbacks::drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(Callbacks::drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(Callbacks::drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(Callbacks::drag_data_received), this);
  if (options_.automation) g_signal_connect(view_, "close", G_CALLBACK(Callbacks::view_close), this);

  window_ = gtk_application_window_new(app_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(kProductName).c_str());
  g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::window_destroyed), this);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  build_menu();
  GtkWidget* menubar = gtk_menu_bar_new_from_model(gtk_application_get_menubar(app_));
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  // The sizes are those of the content area, below the menu bar.
  gtk_widget_set_size_request(GTK_WIDGET(view_), 900, 600);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  int menu_height = 0;
  // The menu bar is shown before measuring, so its preferred height is read while it is visible.
  gtk_widget_show_all(menubar);
  gtk_widget_get_preferred_height(menubar, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 820 + menu_height);

  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/index.html").c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void DesktopShell::build_menu() {
  struct ActionDef { const char* name; GCallback cb; };
  const ActionDef defs[] = {
      {"new-video", G_CALLBACK(Callbacks::menu_action)},   {"render", G_CALLBACK(Callbacks::menu_action)},
      {"show-in-folder", G_CALLBACK(Callbacks::menu_action)}, {"settings", G_CALLBACK(Callbacks::menu_action)},
      {"undo", G_CALLBACK(Callbacks::edit_action)},        {"redo", G_CALLBACK(Callbacks::edit_action)},
      {"cut", G_CALLBACK(Callbacks::edit_action)},         {"copy", G_CALLBACK(Callbacks::edit_action)},
      {"paste", G_CALLBACK(Callbacks::edit_action)},       {"select-all", G_CALLBACK(Callbacks::edit_action)},
      {"fullscreen", G_CALLBACK(Callbacks::fullscreen_action)}, {"minimize", G_CALLBACK(Callbacks::minimize_action)},
  };
  // The actions live on the application, so the menu items refer to them as "app.<name>". Each
  // callback receives the shell as user data. The action map keeps its own reference, which is why
  // the local one is dropped.
  for (const auto& d : defs) {
    GSimpleAction* action = g_simple_action_new(d.name, nullptr);
    g_signal_connect(action, "activate", d.cb, this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }
  auto accel = [this](const char* action, const char* key) {
    const char* keys[] = {key, nullptr};
    gtk_application_set_accels_for_action(app_, action, keys);
  };
  // Only non-editing actions get application accelerators. The editing keys are not bound here, so
  // they reach the focused web field.
  accel("app.new-video", "<Primary>n");
  accel("app.render", "<Primary>e");
  accel("app.show-in-folder", "<Primary><Shift>f");
  accel("app.settings", "<Primary>comma");
  accel("app.fullscreen", "F11");
  accel("app.minimize", "<Primary>m");

  auto item = [](GMenu* menu, const char* label, const char* action, const char* shown_accel = nullptr) {
    GMenuItem* it = g_menu_item_new(label, action);
    // The editing shortcuts stay with the web view (it applies them to the focused field);
    // the menu only shows them.
    if (shown_accel) g_menu_item_set_attribute(it, "accel", "s", shown_accel);
    g_menu_append_item(menu, it);
    g_object_unref(it);
  };
  auto section = [](GMenu* parent, GMenu* child) {
    // The parent menu holds the section, so the caller's reference is released.
    g_menu_append_section(parent, nullptr, G_MENU_MODEL(child));
    g_object_unref(child);
  };

  GMenu* file = g_menu_new();
  GMenu* s1 = g_menu_new();
  item(s1, "New Video", "app.new-video");
  GMenu* s2 = g_menu_new();
  item(s2, "Save to Publish", "app.render");
  item(s2, "Show Project in Folder", "app.show-in-folder");
  GMenu* s3 = g_menu_new();
  item(s3, "Settings...", "app.settings");
  section(file, s1);
  section(file, s2);
  section(file, s3);

  GMenu* edit = g_menu_new();
  GMenu* e1 = g_menu_new();
  item(e1, "_Undo", "app.undo", "<Primary>z");
  item(e1, "_Redo", "app.redo", "<Primary><Shift>z");
  GMenu* e2 = g_menu_new();
  item(e2, "Cu_t", "app.cut", "<Primary>x");
  item(e2, "_Copy", "app.copy", "<Primary>c");
  item(e2, "_Paste", "app.paste", "<Primary>v");
  item(e2, "Select _All", "app.select-all", "<Primary>a");
  section(edit, e1);
  section(edit, e2);

  GMenu* view = g_menu_new();
  item(view, "_Fullscreen", "app.fullscreen");
  GMenu* window = g_menu_new();
  item(window, "_Minimize", "app.minimize");

  GMenu* bar = g_menu_new();
  g_menu_append_submenu(bar, "File", G_MENU_MODEL(file));
  g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));
  g_menu_append_submenu(bar, "View", G_MENU_MODEL(view));
  g_menu_append_submenu(bar, "Window", G_MENU_MODEL(window));
  g_object_unref(file);
  g_object_unref(edit);
  g_object_unref(view);
  g_object_unref(window);
  gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void DesktopShell::run_setup(const std::vector<std::string>& args) {
  // The core is built after the window exists. Links in the first launch's arguments are handled
  // only once the core is ready.
  core_ = setup_app(data_root(), *this, std::move(early_deps_));
  register_deep_link_scheme();
  if (auto link = deep_link_from_args(args)) handle_deep_link(*core_, {*link});
}

void DesktopShell::handle_second_instance(const std::vector<std::string>& args) {
  // A link from another launch is wrapped as a one-element array, the same shape handle_new_links
  // accepts from its other callers.
  if (auto link = deep_link_from_args(args)) handle_new_links(ojson::array({*link}));
  show_main_window();
}

void DesktopShell::handle_new_links(const ojson& payload) {
  auto links = links_from_payload(payload);
  // An unreadable payload, or links arriving before setup has built the core, are ignored.
  if (!links || !core_) return;
  handle_deep_link(*core_, *links);
}

void DesktopShell::handle_menu_event(const std::string& id) {
  // Only the four file-menu ids become "menu-<id>" events. Nothing is emitted once the window is
  // gone.
  if (id != "render" && id != "new-video" && id != "settings" && id != "show-in-folder") return;
  if (!window_) return;
  emit("menu-" + id, nullptr);
}

// ---- Shell --------------------------------------------------------------------------------

std::expected<void, std::string> DesktopShell::open_url(const std::string& url) {
  // The address is checked on the calling thread. Only the launch itself runs on the main loop.
  if (!is_openable_url(url)) return std::unexpected("Only mailto:, tel:, http: and https: links can be opened.");
  return on_main([&]() -> std::expected<void, std::string> {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::unexpected(error_message(error));
    return {};
  });
}

std::expected<void, std::string> DesktopShell::reveal(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // A path that does not exist, or cannot be made absolute, fails before any file manager is
  // asked.
  if (ec || !fs::exists(absolute, ec)) return std::unexpected("Could not find " + path.string() + ".");
  GFile* file = g_file_new_for_path(absolute.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const std::string target(uri);
  g_free(uri);

  GError* error = nullptr;
  // A file manager is first asked over the session bus to highlight the item, waiting up to 5000
  // ms. If the bus cannot be reached or the call fails, the code falls through to the folder
  // fallback.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    const char* uris[] = {target.c_str(), nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
  }
  g_clear_error(&error);
  // No file manager answers on the bus: open the containing folder instead.
  GFile* parent = g_file_new_for_path(absolute.parent_path().c_str());
  char* parent_uri = g_file_get_uri(parent);
  g_object_unref(parent);
  const std::string folder(parent_uri);
  g_free(parent_uri);
  return on_main([&]() -> std::expected<void, std::string> {
    GError* e = nullptr;
    if (!g_app_info_launch_default_for_uri(folder.c_str(), nullptr, &e)) return std::unexpected(error_message(e));
    return {};
  });
}

void DesktopShell::emit(const std::string& event, const ojson& payload) {
  // Events use call id 0 and kind "e"; the page hands them to the listen() handlers registered for
  // that event name.
  post_down(0, ojson{{"k", "e"}, {"ev", event}, {"p", payload}});
}

void DesktopShell::show_main_window() {
  // The work is deferred to the main loop, and the window may have closed in the meantime, hence
  // the check.
  post_main([this] {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
  });
}

void DesktopShell::start_dragging() {
  // A move needs a recorded primary press. The press is used up, so a second request without a new
  // press does nothing.
  if (!window_ || last_press_.button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button),
                             static_cast<gint>(last_press_.x_root), static_cast<gint>(last_press_.y_root),
                             last_press_.time);
  last_press_ = {};
}

namespace {

// One of these is allocated for each open dialog and freed in its response handler. It carries the
// page generation and call id back to reply.
struct DialogCall {
  DesktopShell* shell;
  uint64_t generation;
  uint64_t id;
  bool multiple = false;
};

}  // namespace

// The reply is null when the dialog is cancelled. When accepted, it is an array of paths if
// `multiple` was set, otherwise the first path, or null if nothing was chosen.
void DesktopShell::show_dialog_open(uint64_t generation, uint64_t id, const ojson& options) {
  const auto title = opt_text(options, "title");
  const bool multiple = opt_bool(options, "multiple");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title ? title->c_str() : "Open", window_ ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  if (auto start = opt_text(options, "defaultPath")) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  add_filters(GTK_FILE_CHOOSER(chooser), options);
  auto* call = new DialogCall{this, generation, id, multiple};
  // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. The
  // handler drops the chooser's reference, since the chooser is owned here.
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* c = static_cast<DialogCall*>(data);
                     ojson value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       ojson paths = ojson::array();
                       for (GSList* l = files; l; l = l->next) paths.push_back(static_cast<char*>(l->data));
                       g_slist_free_full(files, g_free);
                       if (c->multiple) value = paths;
                       else if (!paths.empty()) value = paths.front();
                     }
                     c->shell->reply(c->generation, c->id, value);
                     delete c;
                     g_object_unref(dialog);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void DesktopShell::show_dialog_save(uint64_t generation, uint64_t id, const ojson& options) {
  const auto title = opt_text(options, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title ? title->c_str() : "Save", window_ ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
      nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // defaultPath supplies both the folder and the name. For example, "/home/u/out.mp4" opens in
  // /home/u with "out.mp4" filled in, while "out.mp4" alone only fills in the name.
  if (auto name = opt_text(options, "defaultPath")) {
    const fs::path p(*name);
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), p.parent_path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), p.filename().c_str());
  }
  add_filters(GTK_FILE_CHOOSER(chooser), options);
  auto* call = new DialogCall{this, generation, id, false};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* c = static_cast<DialogCall*>(data);
                     ojson value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         value = name;
                         g_free(name);
                       }
                     }
                     c->shell->reply(c->generation, c->id, value);
                     delete c;
                     g_object_unref(dialog);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void DesktopShell::show_dialog_ask(uint64_t generation, uint64_t id, const std::string& message, const ojson& options) {
  const AskButtons buttons = ask_buttons(opt_text(options, "okLabel"), opt_text(options, "cancelLabel"));
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                                             message_type(opt_text(options, "kind")), GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  if (auto title = opt_text(options, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  // The standard buttons keep their mnemonics. Custom labels are shown exactly as given, so an
  // underscore stays visible instead of marking a key.
  if (buttons.system) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_No", GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES);
  } else {
    GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.reject.c_str(), GTK_RESPONSE_NO);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.accept.c_str(), GTK_RESPONSE_YES);
    gtk_button_set_use_underline(GTK_BUTTON(no), FALSE);
    gtk_button_set_use_underline(GTK_BUTTON(ok), FALSE);
  }
  auto* call = new DialogCall{this, generation, id, false};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* c = static_cast<DialogCall*>(data);
                     // Yes only when the accepting button was chosen (never on close or Escape).
                     c->shell->reply(c->generation, c->id, ojson(response == GTK_RESPONSE_YES));
                     delete c;
                     // The modal dialog is destroyed inside its own response handler, after the
                     // answer has been sent.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   call);
  gtk_widget_show(dialog);
}

}  // namespace zt::shell
