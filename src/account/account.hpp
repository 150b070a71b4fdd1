#pragma once
// The product's web service: its address, and the account stored in "account.json".
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/http.hpp"
#include "util/json.hpp"

namespace zt {

// The built-in site root and its host; error sentences always name this host.
inline constexpr std::string_view kSiteRoot = "https://zentrope.app";
inline constexpr std::string_view kServiceHost = "zentrope.app";
inline constexpr std::string_view kApiKeyPrefix = "zt_";
inline constexpr std::chrono::milliseconds kAccountTimeout{20000};

// ZENTROPE_API_URL when set and not empty, else the site root; trailing "/" removed.
std::string api_base_url();

bool is_valid_api_key(std::string_view key);

struct StoredAccount {
  std::string apiKey;
  std::optional<std::string> email;
};

std::optional<StoredAccount> parse_account_file(std::string_view bytes);
std::string account_file_text(const StoredAccount& account);
std::string key_hint(std::string_view key);

class AccountService {
 public:
  AccountService(std::filesystem::path path, std::optional<StoredAccount> account, HttpClient client);
  // Reads "account.json" at `path`; a bad file or key: not connected. The file is never
  // changed, except that the user's own key file found at mode 000 gets back mode 0600.
  static std::optional<StoredAccount> load(const std::filesystem::path& path);

  ojson snapshot() const;  // AccountStatus
  std::optional<std::string> api_key() const;
  void forget();  // deletes the file (failures ignored), clears the account
  // Writes the file (0600, atomically), then adopts the account. Error: the system's text.
  std::expected<void, std::string> store(const StoredAccount& account);

  // The client for account requests (20 s per request in the product; tests set it small).
  HttpClient client() const;
  void set_client(HttpClient client);
  const std::filesystem::path& path() const { return path_; }

  // A browser sign-in that the user started in the app; deep-link sign-ins are accepted only
  // while one is pending.
  void begin_browser_sign_in(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  bool browser_sign_in_pending(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
  void end_browser_sign_in();
  static constexpr std::chrono::minutes kSignInWindow{15};

 private:
  std::filesystem::path path_;
  HttpClient client_;
  mutable std::mutex mutex_;
  std::optional<StoredAccount> account_;
  std::optional<std::chrono::steady_clock::time_point> sign_in_started_;
};

// The failure of the usage request: the status when the service answered, and the sentence.
struct AccountRequestError {
  std::optional<int> status;
  std::string message;
};

// GET base + "/api/account" with the key; the AccountUsage answer (five keys, defaults filled in).
std::expected<ojson, AccountRequestError> fetch_usage(const AccountService& service, const std::string& key);
// Checks the key's form, verifies it with the service, stores it; the new AccountStatus.
std::expected<ojson, std::string> connect_account(AccountService& service, std::string_view key,
                                                  const std::optional<std::string>& email);
// Reads an AccountUsage answer strictly; nullopt when it is not one.
std::optional<ojson> parse_account_usage(std::string_view body);

// What a sign-in link carries: the last `apiKey` (trimmed, possibly empty) and the last
// non-blank `email` (trimmed). nullopt when the text is not a `zentrope://auth` link with an
// `apiKey` pair.
struct SignInLink {
  std::string key;
  std::optional<std::string> email;
};
std::optional<SignInLink> parse_sign_in_link(std::string_view text);
// application/x-www-form-urlencoded pairs: "+" is a blank, %XX a byte, UTF-8 decoded lossily.
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);


}  // namespace zt
