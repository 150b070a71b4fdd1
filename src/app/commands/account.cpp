// Account commands, the pages of the service opened in the browser, and the deep-link sign-in.

#include "account/account.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

Reply open_page(App& app, const std::string& url) {
  if (auto opened = app.shell.open_url(url); !opened) return std::unexpected(opened.error());
  return ojson(nullptr);
}

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_lossy(bytes);
}

// The query of an absolute `zentrope://auth` URL, read the way a WHATWG URL parser reads it;
// nullopt when the text is no such URL. An URL without "?" has an empty query.
std::optional<std::string> sign_in_query(std::string_view raw) {
  std::string text = trim_unicode(utf8_lossy(raw));
  // The URL parser drops C0 controls and blanks at both ends and every tab and line break.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string url;
  for (char c : std::string_view(text).substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);

  if (url.empty() || !is_ascii_alpha(url[0])) return std::nullopt;
  size_t i = 1;
  while (i < url.size() && (is_ascii_alpha(url[i]) || is_ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  if (i >= url.size() || url[i] != ':') return std::nullopt;
  std::string scheme = url.substr(0, i);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "zentrope") return std::nullopt;

  std::string_view rest = std::string_view(url).substr(i + 1);
  if (!rest.starts_with("//")) return std::nullopt;  // no host at all
  rest.remove_prefix(2);
  const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = rest.substr(authority_end);

  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }
  std::string_view host = authority, port;
  if (!authority.starts_with('[')) {
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (host.empty()) return std::nullopt;
    }
  }
  if (host != "auth") return std::nullopt;
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    for (char c : port)
      if (!is_ascii_digit(c)) return std::nullopt;
    if (std::stoi(std::string(port)) > 65535) return std::nullopt;
  }

  const size_t q = tail.find('?');
  const size_t hash = tail.find('#');
  if (q == std::string_view::npos || (hash != std::string_view::npos && hash < q)) return std::string();
  std::string_view query = tail.substr(q + 1);
  if (auto h = query.find('#'); h != std::string_view::npos) query = query.substr(0, h);
  return std::string(query);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(form_decode(name), form_decode(value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::optional<SignInLink> parse_sign_in_link(std::string_view text) {
  auto query = sign_in_query(text);
  if (!query) return std::nullopt;
  std::optional<std::string> key;
  std::optional<std::string> email;
  for (const auto& [name, value] : parse_form_query(*query)) {
    if (name == "apiKey") {
      key = trim_unicode(value);
    } else if (name == "email") {
      if (std::string trimmed = trim_unicode(value); !trimmed.empty()) email = std::move(trimmed);
    }
  }
  if (!key) return std::nullopt;
  return SignInLink{std::move(*key), std::move(email)};
}

void connect_account_task(App& app, const std::string& key, const std::optional<std::string>& email) {
  auto connected = connect_account(app.account, key, email);
  ojson payload = ojson::object();
  if (connected) {
    // The sign-in this browser trip was for is complete; later links need a new one.
    app.account.end_browser_sign_in();
    payload["error"] = nullptr;
    payload["status"] = *connected;
  } else {
    payload["error"] = connected.error();
    payload["status"] = app.account.snapshot();
  }
  app.shell.emit("account-changed", payload);
}

void handle_deep_link(App& app, const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    auto link = parse_sign_in_link(url);
    if (!link) continue;
    // Any web page can send the browser to a zentrope: link, so one is trusted only while a
    // sign-in that the user started from the app is on its way back.
    if (!app.account.browser_sign_in_pending()) return;
    app.shell.show_main_window();
    // A task like a page call's, so that closing the app right after the browser handed the
    // key back waits for the key to be checked and stored rather than dropping it.
    start_task([&app, key = std::move(link->key), email = std::move(link->email)] {
      connect_account_task(app, key, email);
    });
    return;
  }
}

void register_account_commands(CommandTable& table) {
  table.add("account_status", CommandKind::Short,
            [](App& app, const Args&) -> Reply { return app.account.snapshot(); });

  table.add("account_connect", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    const std::string key = args.str("key");
    auto connected = connect_account(app.account, key, std::nullopt);
    if (!connected) return std::unexpected(connected.error());
    return *connected;
  });

  table.add("account_usage", CommandKind::Task, [](App& app, const Args&) -> Reply {
    auto key = app.account.api_key();
    if (!key) return std::unexpected(std::string("Connect your Zentrope account first."));
    auto usage = fetch_usage(app.account, *key);
    if (usage) return *usage;
    // The service no longer accepts the key: keeping it would only fail again.
    if (usage.error().status == 401) app.account.forget();
    return std::unexpected(usage.error().message);
  });

  table.add("account_disconnect", CommandKind::Task, [](App& app, const Args&) -> Reply {
    if (auto key = app.account.api_key()) {
      HttpRequest request;
      request.method = "DELETE";
      request.url = api_base_url() + "/api/keys";
      request.bearer = *key;
      (void)app.account.client().send(request);  // revocation is best effort; the outcome is not read
    }
    app.account.forget();
    return app.account.snapshot();
  });

  table.add("account_open_connect", CommandKind::Short, [](App& app, const Args&) -> Reply {
    auto opened = open_page(app, api_base_url() + "/connect");
    if (opened) app.account.begin_browser_sign_in();
    return opened;
  });

  table.add("account_open_plans", CommandKind::Short,
            [](App& app, const Args&) -> Reply { return open_page(app, api_base_url() + "/dashboard/settings"); });

  table.add("update_open", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    auto url = args.opt_str("url");
    // Only a secure download page may come from the page; anything else opens the site itself.
    const std::string target = url && url->size() >= 8 && url->starts_with("https://") ? *url : app.site_root;
    return open_page(app, target);
  });
}

}  // namespace zt
