#include "account/account.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

std::string host_text() { return std::string(kServiceHost); }

std::string timeout_sentence() {
  return host_text() + " took too long to answer. Check your connection and try again.";
}
std::string unreachable_sentence() {
  return "Could not reach " + host_text() + ". Check your connection and try again.";
}
std::string error_status_sentence(long status) {
  return host_text() + " answered with an error (" + std::to_string(status) + "). Try again in a moment.";
}
std::string unreadable_sentence() { return host_text() + " sent an answer the app could not read."; }

std::optional<StoredAccount> read_account_value(const ojson& value) {
  StoredAccount account;
  if (value.is_object()) {
    auto key = value.find("apiKey");
    if (key == value.end() || !key->is_string()) return std::nullopt;
    account.apiKey = key->get<std::string>();
    if (auto email = value.find("email"); email != value.end()) {
      if (email->is_string()) account.email = email->get<std::string>();
      else if (!email->is_null()) return std::nullopt;
    }
    return account;
  }
  // The same record written as a list: the key, then the e-mail address.
  if (value.is_array() && value.size() == 2 && value[0].is_string() &&
      (value[1].is_string() || value[1].is_null())) {
    account.apiKey = value[0].get<std::string>();
    if (value[1].is_string()) account.email = value[1].get<std::string>();
    return account;
  }
  return std::nullopt;
}

}  // namespace

std::string api_base_url() {
  std::string base(kSiteRoot);
  if (const char* env = std::getenv("ZENTROPE_API_URL"); env && *env && is_valid_utf8(env)) base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool is_valid_api_key(std::string_view key) {
  if (key.size() != 46 || !key.starts_with(kApiKeyPrefix)) return false;
  for (unsigned char c : key.substr(kApiKeyPrefix.size())) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<StoredAccount> parse_account_file(std::string_view bytes) {
  auto parsed = parse_strict_ordered(bytes);
  if (!parsed) return std::nullopt;
  return read_account_value(*parsed);
}

std::string account_file_text(const StoredAccount& account) {
  ojson o = ojson::object();
  o["apiKey"] = account.apiKey;
  o["email"] = account.email ? ojson(*account.email) : ojson(nullptr);
  return to_pretty(o);
}

std::string key_hint(std::string_view key) {
  if (key.size() < 12) return std::string(kApiKeyPrefix) + "...";
  return std::string(key.substr(0, 7)) + "..." + std::string(key.substr(key.size() - 4));
}

AccountService::AccountService(std::filesystem::path path, std::optional<StoredAccount> account, HttpClient client)
    : path_(std::move(path)), client_(std::move(client)), account_(std::move(account)) {}

// A key and an e-mail address: far less than this.
constexpr ReadLimit kAccountFileLimit{.max_bytes = 64 << 10};

namespace {

// A build that withdrew a replaced key's permissions before the new file took its name, killed
// in between, left the user's own key file at mode 000: unreadable, and the user signed out
// without a word. Such a file, the user's own and a regular file at the name itself, gets its
// owner-only access back. The app never leaves a file at that name without permissions now.
void give_back_owner_access(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0) {
    // Through the descriptor: what was looked at is what changes, whatever takes the name meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ::chmod(self.c_str(), 0600);
  }
  ::close(fd);
}

}  // namespace

std::optional<StoredAccount> AccountService::load(const std::filesystem::path& path) {
  give_back_owner_access(path);
  auto bytes = read_file(path, kAccountFileLimit);
  if (!bytes) return std::nullopt;
  auto account = parse_account_file(*bytes);
  if (!account || !is_valid_api_key(account->apiKey)) return std::nullopt;
  return account;
}

ojson AccountService::snapshot() const {
  std::lock_guard lock(mutex_);
  ojson o = ojson::object();
  o["connected"] = account_.has_value();
  o["email"] = account_ && account_->email ? ojson(*account_->email) : ojson(nullptr);
  o["keyHint"] = account_ ? ojson(key_hint(account_->apiKey)) : ojson(nullptr);
  return o;
}

std::optional<std::string> AccountService::api_key() const {
  std::lock_guard lock(mutex_);
  if (!account_) return std::nullopt;
  return account_->apiKey;
}

// The key file that a write replaces or a forget removes is withdrawn once it has lost its name,
// not only unnamed: a hard link made to it before would otherwise keep the key readable under a
// name of its own. Both hold the lock through the file change, so the file withdrawn is the one
// replaced. A file that keeps its name (the removal failed) keeps its permissions too, and is
// read again at the next start.
void AccountService::forget() {
  std::lock_guard lock(mutex_);
  RetiringFile old(path_);
  if (::unlink(path_.c_str()) == 0) old.withdraw();
  account_.reset();
}

std::expected<void, std::string> AccountService::store(const StoredAccount& account) {
  std::lock_guard lock(mutex_);
  RetiringFile old(path_);
  if (auto written = write_file_atomic(path_, account_file_text(account), 0600, &old); !written)
    return std::unexpected(written.error());
  account_ = account;
  return {};
}

HttpClient AccountService::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void AccountService::set_client(HttpClient client) {
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}

void AccountService::begin_browser_sign_in(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  sign_in_started_ = now;
}

bool AccountService::browser_sign_in_pending(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return sign_in_started_ && now >= *sign_in_started_ && now - *sign_in_started_ < kSignInWindow;
}

void AccountService::end_browser_sign_in() {
  std::lock_guard lock(mutex_);
  sign_in_started_.reset();
}

std::optional<ojson> parse_account_usage(std::string_view body) {
  auto parsed = parse_strict_ordered(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  ojson usage = ojson::object();
  usage["plan"] = "";
  usage["planName"] = "";
  usage["periodEnd"] = nullptr;
  usage["voiceUsd"] = 0;
  usage["voicePlanUsd"] = 0;
  for (const auto& [name, value] : parsed->items()) {
    if (name == "plan" || name == "planName") {
      if (!value.is_string()) return std::nullopt;
    } else if (name == "periodEnd") {
      if (!value.is_string() && !value.is_null()) return std::nullopt;
    } else if (name == "voiceUsd" || name == "voicePlanUsd") {
      if (!value.is_number()) return std::nullopt;
    } else {
      continue;
    }
    usage[name] = value;
  }
  return usage;
}

std::expected<ojson, AccountRequestError> fetch_usage(const AccountService& service, const std::string& key) {
  HttpRequest request;
  request.method = "GET";
  request.url = api_base_url() + "/api/account";
  request.bearer = key;
  auto answer = service.client().send(request);
  if (!answer) {
    const long status = answer.error().status;
    // The service answered but its body broke off (a stall while reading included).
    if (status >= 200 && status < 300)
      return std::unexpected(AccountRequestError{static_cast<int>(status), unreadable_sentence()});
    if (status >= 300 && status <= 0xFFFF)
      return std::unexpected(AccountRequestError{static_cast<int>(status), error_status_sentence(status)});
    const bool timeout = answer.error().kind == HttpFailure::Timeout;
    return std::unexpected(AccountRequestError{std::nullopt, timeout ? timeout_sentence() : unreachable_sentence()});
  }
  const long status = answer->status;
  if (status < 200 || status > 299) {
    const json body = json::parse(answer->body, nullptr, false);
    if (body.is_object()) {
      auto error = body.find("error");
      if (error != body.end() && error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string())
          return std::unexpected(AccountRequestError{static_cast<int>(status), message->get<std::string>()});
      }
    }
    return std::unexpected(AccountRequestError{static_cast<int>(status), error_status_sentence(status)});
  }
  auto usage = parse_account_usage(answer->body);
  if (!usage) return std::unexpected(AccountRequestError{static_cast<int>(status), unreadable_sentence()});
  return *usage;
}

std::expected<ojson, std::string> connect_account(AccountService& service, std::string_view key,
                                                  const std::optional<std::string>& email) {
  const std::string trimmed = trim_unicode(key);
  if (!is_valid_api_key(trimmed))
    return std::unexpected("That does not look like a Zentrope key. It starts with " + std::string(kApiKeyPrefix) + ".");
  if (auto usage = fetch_usage(service, trimmed); !usage) return std::unexpected(usage.error().message);
  StoredAccount account{trimmed, std::nullopt};
  if (email && !trim_unicode(*email).empty()) account.email = *email;
  if (auto stored = service.store(account); !stored)
    return std::unexpected("Could not save the account: " + stored.error());
  return service.snapshot();
}

}  // namespace zt
