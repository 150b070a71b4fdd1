// The page bridge on the back-end side: requests from the page, and the one ordered path down
// (replies, channel messages, events) to it.
#include "shell/bridge_scripts.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_bridge.hpp"

#include "core/page_request.hpp"
#include "desktop/desktop.hpp"

namespace zt::shell {

namespace {

// ---- The call port: replies and channel messages go down the one ordered path ------------

class PageChannel final : public Channel {
 public:
  PageChannel(DesktopShell* shell, uint64_t generation, uint64_t id) : shell_(shell), generation_(generation), id_(id) {}
  bool send(const ojson& message) override {
    if (shell_->generation() != generation_) return false;
    shell_->post_down(generation_, ojson{{"k", "c"}, {"ch", id_}, {"m", message}});
    return true;
  }
  bool open() const override { return shell_->generation() == generation_; }

 private:
  DesktopShell* shell_;
  uint64_t generation_;
  uint64_t id_;
};

class PagePort final : public CallPort {
 public:
  PagePort(DesktopShell* shell, uint64_t generation, uint64_t id) : shell_(shell), generation_(generation), id_(id) {}
  void reply(Reply value) override {
    ojson message{{"k", "r"}, {"id", id_}};
    if (value) {
      message["ok"] = true;
      message["v"] = std::move(*value);
    } else {
      message["ok"] = false;
      message["e"] = value.error();
    }
    shell_->post_down(generation_, std::move(message));
  }
  ChannelPtr channel(uint64_t id) override { return std::make_shared<PageChannel>(shell_, generation_, id); }

 private:
  DesktopShell* shell_;
  uint64_t generation_;
  uint64_t id_;
};

}  // namespace

// Commands that only the end-to-end tests see (started with the test switch).
std::unique_ptr<CommandTable> make_test_table() {
  auto table = std::make_unique<CommandTable>();
  // Streams `count` channel messages, then answers the count: proves messages precede replies.
  table->add("zt_test_stream", CommandKind::Task, [](App&, const Args& a) -> Reply {
    const ojson& count = a.value("count");
    if (!count.is_number_unsigned()) a.refuse("count", "expected a whole number");
    auto channel = a.channel("onEvent");
    const uint64_t n = count.get<uint64_t>();
    for (uint64_t i = 0; i < n; ++i) channel->send(ojson{{"type", "n"}, {"i", i}});
    return ojson(n);
  });
  // As zt_test_stream, but the reply carries `pad` copies of a text of awkward characters (a
  // large reply, escapes, a line separator, characters beyond the basic plane).
  table->add("zt_test_large", CommandKind::Task, [](App&, const Args& a) -> Reply {
    const ojson& count = a.value("count");
    const ojson& pad = a.value("pad");
    if (!count.is_number_unsigned()) a.refuse("count", "expected a whole number");
    if (!pad.is_number_unsigned()) a.refuse("pad", "expected a whole number");
    auto channel = a.channel("onEvent");
    const uint64_t n = count.get<uint64_t>();
    for (uint64_t i = 0; i < n; ++i) channel->send(ojson{{"type", "n"}, {"i", i}});
    std::string text;
    for (uint64_t i = 0; i < pad.get<uint64_t>(); ++i) text += "\"\\</script>\u2028\u00e9\U0001F3AC\n";
    return ojson{{"count", n}, {"text", std::move(text)}};
  });
  // Shows a file in the file manager, as the reveal commands do.
  table->add("zt_test_reveal", CommandKind::Short, [](App& app, const Args& a) -> Reply {
    auto shown = app.shell.reveal(a.str("path"));
    if (!shown) return std::unexpected(shown.error());
    return nullptr;
  });
  return table;
}
// ---- The ordered path down to the page ------------------------------------------------------

// A message is turned into JSON text by the thread that sends it, so a large reply (a long
// chat) is serialised on its worker, and the main loop only joins texts. The batch reaches the
// page as the argument of a one-line function, never as part of a script: a script that
// carried megabytes of text as a literal would hold the web view while it is parsed.
void DesktopShell::post_down(uint64_t generation, ojson message) {
  std::string text = to_compact(message);
  std::lock_guard lock(queue_mutex_);
  queue_.emplace_back(generation, std::move(text));
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  post_main([this] { flush_down(); });
}

void DesktopShell::flush_down() {
  std::vector<std::pair<uint64_t, std::string>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    flush_scheduled_ = false;
  }
  if (!view_) return;
  const uint64_t current = generation_.load();
  std::string list = "[";
  bool any = false;
  for (auto& [generation, text] : batch) {
    if (generation != 0 && generation != current) continue;
    if (any) list += ',';
    list += text;
    any = true;
  }
  if (!any) return;
  list += "]";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(list.c_str()));
  static constexpr std::string_view body = "window.__zt_down && window.__zt_down(t)";
  webkit_web_view_call_async_javascript_function(view_, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&args), kBridgeWorld, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void DesktopShell::reply(uint64_t generation, uint64_t id, Reply value) {
  PagePort(this, generation, id).reply(std::move(value));
}

void DesktopShell::emit_drop(ojson event) { post_down(0, ojson{{"k", "d"}, {"d", std::move(event)}}); }

// ---- Requests from the page -------------------------------------------------------------------

void DesktopShell::on_script_message(const std::string& text) {
  // Only the app page itself may talk to the back end.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !std::string_view(uri).starts_with(std::string(kAppOrigin) + "/")) return;
  auto request = read_page_request(text);
  if (!request) return;
  const uint64_t id = request->id;
  const uint64_t gen = generation_.load();
  if (request->refusal) return reply(gen, id, std::unexpected(*request->refusal));
  const ojson& m = request->message;
  const std::string& kind = request->kind;
  const ojson empty = ojson::object();
  const ojson& options = m.contains("options") ? m["options"] : empty;

  if (kind == "invoke") {
    if (!m.contains("cmd") || !m["cmd"].is_string()) return reply(gen, id, std::unexpected(not_found_sentence("")));
    const std::string name = m["cmd"].get<std::string>();
    ojson args = m.contains("args") ? m["args"] : ojson::object();
    auto port = std::make_shared<PagePort>(this, gen, id);
    if (!core_) return port->reply(std::unexpected(not_found_sentence(name)));
    if (test_table_ && test_table_->find(name)) {
      dispatch(*core_, *test_table_, name, std::move(args), port);
      return;
    }
    if (!dispatch(*core_, command_table(), name, std::move(args), port)) port->reply(std::unexpected(not_found_sentence(name)));
  } else if (kind == "dialog.open") {
    show_dialog_open(gen, id, options);
  } else if (kind == "dialog.save") {
    show_dialog_save(gen, id, options);
  } else if (kind == "dialog.ask") {
    const std::string message = m.contains("message") && m["message"].is_string() ? m["message"].get<std::string>() : "";
    show_dialog_ask(gen, id, message, options);
  } else if (kind == "openUrl") {
    const std::string url = m.contains("url") && m["url"].is_string() ? m["url"].get<std::string>() : "";
    auto opened = open_url(url);
    reply(gen, id, opened ? Reply(nullptr) : Reply(std::unexpected(opened.error())));
  } else if (kind == "startDragging") {
    start_dragging();
    reply(gen, id, nullptr);
  } else if (kind == "toggleMaximize") {
    if (window_) {
      if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
      else gtk_window_maximize(GTK_WINDOW(window_));
    }
    reply(gen, id, nullptr);
  } else {
    reply(gen, id, std::unexpected("Unknown request " + kind + "."));
  }
}

}  // namespace zt::shell
