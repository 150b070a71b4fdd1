/*
 * Tests the account commands end to end: each test goes through the app's command calls or the
 * deep-link handler, and a loopback fake service answers the requests that connecting, usage and
 * disconnecting make. AccountTest points ZENTROPE_API_URL at that service and can shorten the HTTP
 * time limit for cases that stall. DeepLinkTest adds the sign-in window: a link is acted on only
 * after account_open_connect has opened the browser, and its result arrives as an
 * "account-changed" event. The checks cover what the page receives, the stored file's exact bytes
 * and mode, and which requests reached the service.
 */
#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "account/account.hpp"
#include "app/commands.hpp"
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "support/fake_service.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

using namespace std::chrono_literals;
using test::FakeRoute;
using test::FakeService;

// 46 characters: "zt_" followed by 43 from the URL-safe alphabet.
const std::string kKey = "zt_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN-_0";
// A second well-formed key, whose hint "zt_QQQQ...QQQQ" shows up in the deep-link events.
const std::string kOtherKey = "zt_" + std::string(43, 'Q');
// The key's first seven characters, "...", then its last four.
const std::string kHint = "zt_abcd...N-_0";

// These are the exact sentences the commands return as errors.
const std::string kTimeout = "zentrope.app took too long to answer. Check your connection and try again.";
const std::string kUnreachable = "Could not reach zentrope.app. Check your connection and try again.";
const std::string kUnreadable = "zentrope.app sent an answer the app could not read.";
const std::string kKeyFormat = "That does not look like a Zentrope key. It starts with zt_.";
const std::string kNotConnected = "Connect your Zentrope account first.";

// With no account, all three fields are still present, each null.
const ojson kDisconnected = ojson::parse(R"({"connected":false,"email":null,"keyHint":null})");

// A data folder and a loopback web service that ZENTROPE_API_URL points at. Requests get the
// product's limit; a test that waits for a time-out makes it short first.
class AccountTest : public ::testing::Test {
 protected:
  // service is declared before env_ and so is built first, which means base_url() is ready here.
  // The trailing "/" checks that the app strips it.
  AccountTest() : env_("ZENTROPE_API_URL", service.base_url() + "/") {}
  ~AccountTest() override { service.release(); }
  // Replaces the account service's HTTP client with one that has the given total time limit.
  void limit(std::chrono::milliseconds total) { t.app->account.set_client(HttpClient(HttpTimeouts{.total = total})); }
  void short_limit() { limit(400ms); }
  void product_limit() { limit(kAccountTimeout); }

  AccountService& account() { return t.app->account; }
  std::filesystem::path file() const { return t.data() / "account.json"; }
  void usage_answer(int status, std::string body) { service.json("GET", "/api/account", status, std::move(body)); }
  // An ASSERT inside this helper returns only from the helper, not from the test that calls it.
  void connect(const std::string& key = kKey) {
    usage_answer(200, "{}");
    ASSERT_TRUE(t.call("account_connect", {{"key", key}}));
  }

  FakeService service;
  test::TestApp t;

 private:
  test::ScopedEnv env_;
};

TEST_F(AccountTest, ConnectVerifiesTrimsAndStoresTheKeyOwnerOnly) {
  EXPECT_EQ(*t.call("account_status"), kDisconnected);
  usage_answer(200, R"({"plan":"pro"})");
  // The blanks and line ends around the key are trimmed before the key is checked and stored.
  auto status = t.call("account_connect", {{"key", " \t" + kKey + "\r\n"}});
  ASSERT_TRUE(status) << status.error();
  // The command passes no email, so email is null.
  EXPECT_EQ(to_compact(*status), R"({"connected":true,"email":null,"keyHint":")" + kHint + "\"}");
  EXPECT_EQ(*t.call("account_status"), *status);
  EXPECT_EQ(account().api_key(), kKey);

  auto seen = service.requests("GET", "/api/account");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + kKey);
  // This is the stored form: two-space indentation and no final line break.
  EXPECT_EQ(*read_file(file()), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": null\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Only the owner may read or write the key file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A restart reads the same account back.
  test::FakeShell shell;
  // A second app over the same data folder reads account.json back.
  auto again = setup_app(t.data(), shell);
  EXPECT_EQ(again->account.snapshot(), *status);
}

TEST_F(AccountTest, MalformedKeysAreRefusedBeforeAnyRequest) {
  // The keys are one character short, a wrong prefix, a '=' outside the alphabet, empty, and
  // blanks only (which trim to empty). All fail the same format check.
  for (const std::string key : {kKey.substr(0, 45), "ab_" + kKey.substr(3), kKey.substr(0, 45) + "=", std::string(),
                                std::string("   ")}) {
    EXPECT_EQ(t.call("account_connect", {{"key", key}}).error(), kKeyFormat) << key;
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
  // A key that is not a string, or no key at all, also fails; only the outcome is checked.
  EXPECT_FALSE(t.call("account_connect", {{"key", 5}}));
  EXPECT_FALSE(t.call("account_connect"));
}

TEST_F(AccountTest, EveryServiceFailureHasItsOwnSentenceAndLeavesTheAccount) {
  // An account is stored first, so each failure can be shown to keep it.
  connect(kOtherKey);
  const ojson before = account().snapshot();
  service.route("GET", "/api/account", FakeRoute{.stall = true});
  struct Case { FakeRoute route; std::string message; };
  // The last two wait for the time limit; the others are answered at once.
  const Case cases[] = {
      {{.status = 401, .body = R"({"error":{"message":"That key was revoked."}})"}, "That key was revoked."},
      {{.status = 403, .body = R"({"error":{"message":""}})"}, ""},
      {{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"},
       "zentrope.app answered with an error (500). Try again in a moment."},
      {{.status = 429, .body = R"({"error":{"message":5}})"},
       "zentrope.app answered with an error (429). Try again in a moment."},
      {{.status = 404, .body = R"({"error":"nope"})"},
       "zentrope.app answered with an error (404). Try again in a moment."},
      {{.status = 200, .body = ""}, kUnreadable},
      {{.status = 200, .body = "not json"}, kUnreadable},
      {{.status = 200, .body = R"({"plan":null})"}, kUnreadable},
      {{.status = 200, .body = R"({"voiceUsd":"5"})"}, kUnreadable},
      {{.status = 200, .body = R"({"plan":"a","plan":"b"})"}, kUnreadable},
      {{.status = 200, .body = R"({"plan":"a"} x)"}, kUnreadable},
      {{.status = 200, .body = "[]"}, kUnreadable},
      {{.status = 200, .body = R"({"plan":"pro","planName":"Pro"})", .stall_body = true}, kUnreadable},
      {{.stall = true}, kTimeout},
  };
  // A 401 or 403 returns the service's own message, even an empty one. A missing or non-string
  // message gives the generic sentence with the status. Any 200 body that is empty, not JSON,
  // mistyped, has a repeated key, has trailing text, is not an object or never arrives counts as
  // unreadable.
  for (const auto& c : cases) {
    // Stalled answers get the short limit so the test does not wait out the product's limit. The
    // rest get the product's limit back so they are not cut short.
    if (c.route.stall || c.route.stall_body) short_limit();
    else product_limit();
    service.route("GET", "/api/account", c.route);
    EXPECT_EQ(t.call("account_connect", {{"key", kKey}}).error(), c.message) << c.route.body;
    // A failed connect changes neither the stored account nor the key in memory, even on a 401.
    EXPECT_EQ(account().snapshot(), before);
    EXPECT_EQ(account().api_key(), kOtherKey);
  }
}

TEST_F(AccountTest, ConnectKeepsTheEmailAsGivenUnlessItIsBlank) {
  usage_answer(200, "{}");
  struct Case { std::optional<std::string> given; ojson stored; };
  // The email is stored as given, surrounding spaces included. It becomes null only when it is
  // empty, missing or all Unicode White_Space (U+3000 and a tab here).
  const Case cases[] = {{" a@b ", " a@b "}, {"\u3000\t", nullptr}, {"", nullptr}, {std::nullopt, nullptr}};
  for (const auto& c : cases) {
    // Called directly so that an email can be passed; each call reuses the "{}" answer set above.
    auto status = connect_account(account(), kKey, c.given);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["email"], c.stored);
    EXPECT_EQ(*read_file(file()), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": " + to_compact(c.stored) + "\n}");
  }
  // A pasted key replaces an account that had an address with one that has none.
  ASSERT_TRUE(connect_account(account(), kKey, "a@b"));
  // A key pasted through the command replaces an account that had an address with one that has
  // none.
  EXPECT_EQ((*t.call("account_connect", {{"key", kKey}}))["email"], nullptr);
}

TEST_F(AccountTest, UnreachableServices) {
  int closed_port = 0;
  { FakeService gone; closed_port = gone.port(); }
  for (const std::string base : {"http://127.0.0.1:" + std::to_string(closed_port), std::string("not a url"),
                                 std::string("///")}) {
    // The app was built with another address, so this shows the variable is read at each request.
    // "///" strips to an empty base.
    test::ScopedEnv env("ZENTROPE_API_URL", base);
    EXPECT_EQ(t.call("account_connect", {{"key", kKey}}).error(), kUnreachable) << base;
  }
  EXPECT_EQ(*t.call("account_status"), kDisconnected);
}

TEST_F(AccountTest, UsageFillsDefaultsAndKeepsValuesAsRead) {
  EXPECT_EQ(t.call("account_usage").error(), kNotConnected);
  EXPECT_TRUE(service.requests().empty());
  // Without an account, usage fails before any request is made.
  connect();
  usage_answer(200, R"({"plan":"pro"})");
  EXPECT_EQ(to_compact(*t.call("account_usage")),
            R"({"plan":"pro","planName":"","periodEnd":null,"voiceUsd":0,"voicePlanUsd":0})");
  usage_answer(200, R"({"extra":[1],"voicePlanUsd":10,"voiceUsd":2.5,"periodEnd":"2026-01-31T00:00:00Z",)"
                    R"("planName":"Creator","plan":"creator"})");
  // The unknown "extra" field is dropped, and the other values pass through as read.
  EXPECT_EQ(to_compact(*t.call("account_usage")),
            R"({"plan":"creator","planName":"Creator","periodEnd":"2026-01-31T00:00:00Z","voiceUsd":2.5,)"
            R"("voicePlanUsd":10})");
  EXPECT_EQ(service.requests("GET", "/api/account").back().header("authorization"), "Bearer " + kKey);
}

TEST_F(AccountTest, UsageForgetsTheAccountOnlyWhenTheServiceRejectsTheKey) {
  connect();
  usage_answer(500, "{}");
  // A 500 or a time-out reports an error but keeps the stored account.
  EXPECT_EQ(t.call("account_usage").error(), "zentrope.app answered with an error (500). Try again in a moment.");
  service.route("GET", "/api/account", FakeRoute{.stall = true});
  short_limit();
  EXPECT_EQ(t.call("account_usage").error(), kTimeout);
  product_limit();
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_TRUE((*t.call("account_status"))["connected"].get<bool>());

  // Only a 401 from usage deletes the key file; the same status while connecting keeps it.
  usage_answer(401, FakeService::error_json("Your key is no longer valid."));
  EXPECT_EQ(t.call("account_usage").error(), "Your key is no longer valid.");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(*t.call("account_status"), kDisconnected);
}

TEST_F(AccountTest, ConnectReportsASaveFailureAndKeepsThePreviousAccount) {
  connect(kOtherKey);
  std::filesystem::remove(file());
  // Saving then fails because the name is taken by a folder.
  std::filesystem::create_directory(file());  // a folder where the file should go
  auto failed = t.call("account_connect", {{"key", kKey}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not save the account: ")) << failed.error();
  // The error must not contain the new key.
  EXPECT_EQ(failed.error().find(kKey), std::string::npos);
  // The previous key stays in memory as well as on disk.
  EXPECT_EQ(account().api_key(), kOtherKey);
}

TEST_F(AccountTest, DisconnectRevokesTheKeyAndForgetsTheAccountWhateverHappens) {
  EXPECT_EQ(*t.call("account_disconnect"), kDisconnected);
  // With no account, disconnecting makes no request.
  EXPECT_TRUE(service.requests("DELETE", "/api/keys").empty());

  connect();
  // The revoke fails, yet the account is forgotten.
  service.json("DELETE", "/api/keys", 500, "{}");
  EXPECT_EQ(*t.call("account_disconnect"), kDisconnected);
  auto seen = service.requests("DELETE", "/api/keys");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + kKey);
  // The key travels only in the header; the body is empty.
  EXPECT_TRUE(seen[0].body.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  connect();
  service.route("DELETE", "/api/keys", FakeRoute{.stall = true});
  short_limit();
  // Even a revoke that never answers ends, after the short limit, with the account forgotten.
  EXPECT_EQ(*t.call("account_disconnect"), kDisconnected);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AccountTest, PagesOpenInTheBrowser) {
  {
    test::ScopedEnv env("ZENTROPE_API_URL", "https://staging.example///");
    // Trailing slashes are stripped before the page path is added, and "///" leaves just
    // "/connect".
    EXPECT_EQ(*t.call("account_open_connect"), nullptr);
    EXPECT_EQ(*t.call("account_open_plans"), nullptr);
  }
  {
    test::ScopedEnv env("ZENTROPE_API_URL", "///");
    EXPECT_EQ(*t.call("account_open_connect"), nullptr);
  }
  {
    test::ScopedEnv env("ZENTROPE_API_URL", "https://elsewhere.example");
    for (const ojson& args : {ojson{{"url", "https://zentrope.app/download/1.2"}}, ojson{{"url", "http://evil.example"}},
                              ojson{{"url", "HTTPS://x.example"}}, ojson{{"url", "https://"}},
                              ojson{{"url", "https:/"}}, ojson{{"url", nullptr}}, ojson::object()})
      EXPECT_EQ(*t.call("update_open", args), nullptr) << args;
  }
  EXPECT_EQ(t.shell.opened(), (std::vector<std::string>{
                                  "https://staging.example/connect", "https://staging.example/dashboard/settings",
                                  "/connect", "https://zentrope.app/download/1.2", "https://zentrope.app",
                                  "https://zentrope.app", "https://", "https://zentrope.app", "https://zentrope.app",
                                  "https://zentrope.app"}));
  // When the shell fails, its sentence becomes each command's error.
  t.shell.open_error = "No browser is installed.";
  EXPECT_EQ(t.call("account_open_plans").error(), "No browser is installed.");
  EXPECT_EQ(t.call("update_open").error(), "No browser is installed.");
}

// --- Deep-link sign-in -------------------------------------------------------------------

class DeepLinkTest : public AccountTest {
 protected:
  // The user pressed "connect" in the app, which opens the sign-in page.
  void start_browser_sign_in() { ASSERT_TRUE(t.call("account_open_connect")); }
  // Waits for `count` events and returns the payload of the last one, which must be
  // "account-changed".
  ojson next_event(size_t count) {
    EXPECT_TRUE(t.shell.wait_events(count));
    auto events = t.shell.events();
    // Returning null when too few events arrived makes the caller's comparison fail instead of
    // indexing past the end.
    if (events.size() < count) return nullptr;
    EXPECT_EQ(events[count - 1].name, "account-changed");
    return events[count - 1].payload;
  }
};

TEST_F(DeepLinkTest, ASignInLinkConnectsTheAccountAndTellsThePage) {
  start_browser_sign_in();
  usage_answer(200, "{}");
  // The mailto link is skipped, the blanks around the sign-in link are trimmed, and %2B decodes to
  // '+'.
  handle_deep_link(*t.app, {"mailto:x@y", " zentrope://auth?apiKey=" + kKey + "&email=x%2By ",
                            "zentrope://auth?apiKey=" + kOtherKey});
  // A sign-in link brings the window up once.
  EXPECT_EQ(t.shell.shown(), 1);
  EXPECT_EQ(to_compact(next_event(1)),
            R"({"error":null,"status":{"connected":true,"email":"x+y","keyHint":")" + kHint + "\"}}");
  EXPECT_EQ(account().api_key(), kKey);
  EXPECT_EQ(*read_file(file()), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": \"x+y\"\n}");
  // The sign-in that succeeded closed the window, so the third link makes no request.
  EXPECT_EQ(service.requests("GET", "/api/account").size(), 1u) << "only the first sign-in link is acted on";
}

TEST_F(DeepLinkTest, AFailedSignInReportsTheSentenceAndKeepsThePreviousAccount) {
  connect(kOtherKey);
  start_browser_sign_in();
  // An empty apiKey fails the format check before any request, and the event carries the unchanged
  // status.
  handle_deep_link(*t.app, {"zentrope://auth?apiKey=&email=x"});
  EXPECT_EQ(to_compact(next_event(1)),
            "{\"error\":\"" + kKeyFormat + R"(","status":{"connected":true,"email":null,"keyHint":"zt_QQQQ...QQQQ"}})");

  usage_answer(401, R"({"error":{"message":"Sign-in expired."}})");
  // The window is still open after a failure, so this link is acted on.
  handle_deep_link(*t.app, {"zentrope://auth?apiKey=" + kKey});
  EXPECT_EQ(to_compact(next_event(2)),
            R"({"error":"Sign-in expired.","status":{"connected":true,"email":null,"keyHint":"zt_QQQQ...QQQQ"}})");
  EXPECT_EQ(account().api_key(), kOtherKey) << "a 401 while connecting forgets nothing";
}

TEST_F(DeepLinkTest, LinksAreIgnoredUnlessTheUserStartedASignIn) {
  usage_answer(200, "{}");
  const std::string link = "zentrope://auth?apiKey=" + kKey;
  // No sign-in was started, so this link is ignored.
  handle_deep_link(*t.app, {link});

  t.shell.open_error = "No browser is installed.";
  // A browser that failed to open starts no window.
  EXPECT_FALSE(t.call("account_open_connect"));
  handle_deep_link(*t.app, {link});
  t.shell.open_error.reset();

  // A sign-in started long ago no longer lets links in.
  account().begin_browser_sign_in(std::chrono::steady_clock::now() - AccountService::kSignInWindow - 1s);
  handle_deep_link(*t.app, {link});

  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(t.shell.shown(), 0);
  EXPECT_EQ(*t.call("account_status"), kDisconnected);

  // Once a sign-in succeeded, a further link needs a new one.
  start_browser_sign_in();
  handle_deep_link(*t.app, {link});
  // Waits for the first link's result before sending another link.
  next_event(1);
  handle_deep_link(*t.app, {"zentrope://auth?apiKey=" + kOtherKey});
  EXPECT_EQ(service.requests("GET", "/api/account").size(), 1u);
  EXPECT_EQ(account().api_key(), kKey);
}

// Closing the app while the service is still checking the key from a sign-in link waits for
// the check, so the account the user just signed in to is stored.
TEST_F(DeepLinkTest, ClosingTheAppDuringASlowSignInKeepsTheKey) {
  start_browser_sign_in();
  service.route("GET", "/api/account", FakeRoute{.body = "{}", .delay = 500ms});
  handle_deep_link(*t.app, {"zentrope://auth?apiKey=" + kKey});
  // The grace of 100ms is shorter than the 500ms answer delay, yet the check still completes and
  // the key is stored.
  EXPECT_TRUE(stop_all_work(*t.app, {.grace = 100ms, .wait = 60s}));
  EXPECT_EQ(service.requests("GET", "/api/account").size(), 1u);
  EXPECT_EQ(account().api_key(), kKey);
  EXPECT_EQ(*read_file(file()), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": null\n}");
  ASSERT_EQ(t.shell.events().size(), 1u);
  EXPECT_EQ(t.shell.events()[0].payload["error"], nullptr);
}

TEST_F(DeepLinkTest, MalformedLinksAreSkippedQuietly) {
  start_browser_sign_in();
  // None of these counts as a sign-in link: a missing "//", an upper-case host, no apiKey, another
  // scheme, a non-numeric port, bytes that are not UTF-8, or a key after '#'.
  handle_deep_link(*t.app, {"", "zentrope:auth?apiKey=" + kKey, "zentrope://Auth?apiKey=" + kKey,
                            "zentrope://auth?email=x", "https://auth?apiKey=" + kKey, "zentrope://auth:x?apiKey=K",
                            "\xFF\xFEzentrope", "zentrope://auth#apiKey=K"});
  // An empty list of links does nothing.
  handle_deep_link(*t.app, {});
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(t.shell.shown(), 0);
}

}  // namespace
}  // namespace zt
