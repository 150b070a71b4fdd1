#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "account/account.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// 3 + 43 bytes of the URL-safe alphabet.
const std::string kKey = "zt_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN-_0";

TEST(AccountKey, WellFormedKeys) {
  ASSERT_EQ(kKey.size(), 46u);
  EXPECT_TRUE(is_valid_api_key(kKey));
  const std::string body = kKey.substr(3);
  struct Case { std::string key; bool ok; };
  const Case cases[] = {
      {kKey.substr(0, 45), false},
      {kKey + "A", false},
      {" " + kKey.substr(0, 45), false},
      {kKey.substr(0, 45) + "=", false},
      {"zx_" + body, false},
      {"ZT_" + body, false},
      {"zt_" + body.substr(0, 42) + "+", false},
      {"zt_" + body.substr(0, 42) + "/", false},
      {"zt_" + body.substr(0, 42) + "\xC3", false},
      {"zt_" + std::string(43, '_'), true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_api_key(c.key), c.ok) << c.key;
}

TEST(AccountKey, Hint) {
  EXPECT_EQ(key_hint(kKey), "zt_abcd...N-_0");
  EXPECT_EQ(key_hint(kKey).size(), 14u);
  EXPECT_EQ(key_hint("short"), "zt_...");
  EXPECT_EQ(key_hint("abcdefghijkl"), "abcdefg...ijkl");
}

TEST(AccountFile, ExactBytes) {
  EXPECT_EQ(account_file_text({kKey, std::nullopt}), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": null\n}");
  EXPECT_EQ(account_file_text({kKey, "a\"b\n\xC3\xA9"}),
            "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": \"a\\\"b\\n\xC3\xA9\"\n}");
}

TEST(AccountFile, StartUpLoadIsStrictAndNeverTouchesTheFile) {
  const std::string k = "\"" + kKey + "\"";
  const std::string body = kKey.substr(3);
  struct Case { std::string bytes; bool connected; std::optional<std::string> email; };
  const Case cases[] = {
      {"{\"apiKey\":" + k + ",\"email\":null}", true, std::nullopt},
      {"{\"apiKey\":" + k + "}", true, std::nullopt},
      {"{\"email\":\"a@b\",\"apiKey\":" + k + ",\"plan\":\"pro\"}", true, "a@b"},
      {"{\"apiKey\":" + k + ",\"email\":\"\"}", true, ""},
      {" \n\t{\"apiKey\":" + k + "}\r\n ", true, std::nullopt},
      {"[" + k + ",\"a@b\"]", true, "a@b"},
      {"[" + k + "]", false, std::nullopt},
      {"{\"apiKey\":" + k + ",\"apiKey\":" + k + "}", false, std::nullopt},
      {"{\"apiKey\":" + k + "}x", false, std::nullopt},
      {"{\"apiKey\":" + k + "}{}", false, std::nullopt},
      {"{\"apiKey\":" + k + ",\"email\":5}", false, std::nullopt},
      {"{\"apiKey\":null}", false, std::nullopt},
      {"{\"email\":\"a@b\"}", false, std::nullopt},
      {"{\"apiKey\":\" " + kKey + "\"}", false, std::nullopt},
      {"{\"apiKey\":\"" + kKey.substr(0, 45) + "\"}", false, std::nullopt},
      {"{\"apiKey\":\"" + kKey + "A\"}", false, std::nullopt},
      {"{\"apiKey\":\"zt_" + body.substr(0, 42) + "+\"}", false, std::nullopt},
      {"{\"apiKey\":\"zt_" + body.substr(0, 42) + "/\"}", false, std::nullopt},
      {"{\"apiKey\":\"ab_" + body + "\"}", false, std::nullopt},
      {"\xEF\xBB\xBF{\"apiKey\":" + k + "}", false, std::nullopt},
      {"", false, std::nullopt},
  };
  test::TempDir dir;
  const auto path = dir / "account.json";
  EXPECT_FALSE(AccountService::load(path)) << "no file";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    auto loaded = AccountService::load(path);
    EXPECT_EQ(loaded.has_value(), c.connected) << c.bytes;
    if (loaded) {
      EXPECT_EQ(loaded->apiKey, kKey);
      EXPECT_EQ(loaded->email, c.email) << c.bytes;
    }
    EXPECT_EQ(*read_file(path), c.bytes) << "the file must stay as it was";
  }
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A hard link made to the key file keeps the old key under a name of its own once a reconnect
// renames the new file over it. The link loses its permissions then, once the name has moved on,
// never before: a watch on the link and one on the folder share one queue, which holds their
// events in the order the kernel made them.
TEST(AccountFile, AReplacedKeyLosesItsPermissionsOnceItsNameHasMovedOn) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  const auto link = dir / "elsewhere" / "kept";
  std::filesystem::create_directories(link.parent_path());
  AccountService service(path, std::nullopt, HttpClient{});
  ASSERT_TRUE(service.store({kKey, "a@b"}));
  std::filesystem::create_hard_link(path, link);
  ASSERT_EQ(mode_of(link), 0600u);

  const int queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(queue, 0);
  const int on_link = ::inotify_add_watch(queue, link.c_str(), IN_ATTRIB);
  const int on_folder = ::inotify_add_watch(queue, dir.path().c_str(), IN_MOVED_TO);
  ASSERT_GE(on_link, 0);
  ASSERT_GE(on_folder, 0);
  const std::string other = "zt_" + std::string(43, 'n');
  ASSERT_TRUE(service.store({other, std::nullopt}));

  // What happened, in order: "attrib" for the link's file, "renamed" for the name account.json.
  std::vector<std::string> seen;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = ::read(queue, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->wd == on_link && (e->mask & IN_ATTRIB)) seen.push_back("attrib");
      if (e->wd == on_folder && (e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "account.json")
        seen.push_back("renamed");
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(queue);
  // After the rename come the old file's dropped link count and its withdrawal (the queue
  // merges the two "attrib" events when nothing came between them); before it, nothing.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "renamed") << "the old key lost its permissions while it still had the name";
  EXPECT_EQ(seen.back(), "attrib");
  EXPECT_EQ(mode_of(link), 0u);
  EXPECT_EQ(*read_file(link), account_file_text({kKey, "a@b"}));
  EXPECT_EQ(*read_file(path), account_file_text({other, std::nullopt}));
  EXPECT_EQ(mode_of(path), 0600u);

  // Forgetting the account: the name goes, then the file's permissions (a hard link kept it).
  std::filesystem::remove(link);
  std::filesystem::create_hard_link(path, link);
  service.forget();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(mode_of(link), 0u);
}

// Runs `work` in a child of its own, traced, and kills the child as it enters its `n`th system
// call, before that call does anything. True when the child reached its end first.
bool killed_at_call(int n, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return true;
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);  // stopped, before its work
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int calls = 0, pass_signal = 0;
  bool entering = true;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass_signal)));
    pass_signal = 0;
    if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) return true;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);  // a signal of its own, handed on
      continue;
    }
    if (entering && ++calls == n) {
      ::kill(child, SIGKILL);  // our own traced child, not reaped yet
      ::waitpid(child, &status, 0);
      return false;
    }
    entering = !entering;
  }
}

// A replacement of the key and a disconnection, each killed at every system call it makes in
// turn: wherever the app dies, the key file is the old key or the new one (or, disconnecting,
// gone), whole and readable by its owner alone. The window that matters is one call wide, far
// too narrow for a kill at a random time to find.
TEST(AccountFile, AWriterKilledAtAnyCallLeavesTheOldKeyOrTheNewReadable) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  const auto kept = dir / "elsewhere";
  const StoredAccount old_key{kKey, "a@b"}, new_key{"zt_" + std::string(43, 'n'), std::nullopt};
  struct Case {
    const char* what;
    std::function<void(AccountService&)> work;
    bool may_be_gone;
  };
  const Case cases[] = {
      {"a reconnection", [&](AccountService& s) { (void)s.store(new_key); }, false},
      {"a disconnection", [](AccountService& s) { s.forget(); }, true},
  };
  for (const auto& c : cases) {
    int n = 1;
    for (bool finished = false; !finished; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", killed at call " + std::to_string(n));
      AccountService service(path, std::nullopt, HttpClient{});
      ASSERT_TRUE(service.store(old_key));
      std::error_code ec;
      std::filesystem::remove(kept, ec);
      std::filesystem::create_hard_link(path, kept);  // so that the replaced file is withdrawn
      finished = killed_at_call(n, [&] { c.work(service); });
      struct stat st{};
      if (::lstat(path.c_str(), &st) != 0) {
        EXPECT_TRUE(c.may_be_gone) << "the key file is gone";
        continue;
      }
      ASSERT_TRUE(S_ISREG(st.st_mode));
      ASSERT_EQ(st.st_mode & 07777, 0600u);
      const std::string text = *read_file(path);
      EXPECT_TRUE(text == account_file_text(old_key) || (!c.may_be_gone && text == account_file_text(new_key)))
          << text;
    }
    EXPECT_GT(n, 3) << c.what << " made almost no system calls: is the tracing working?";
  }
}

// What a killed writer of an earlier build could leave, the user's own key file at mode 000, is
// the user's again at the next start. Nothing else at that name is touched.
TEST(AccountFile, ALoadGivesTheOwnerBackAKeyFileLeftWithoutPermissions) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  const auto target = dir / "target";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool connected;
    mode_t mode_after;  // of the file `path` leads to
    bool needs_root = false;  // to give the file to someone else
  };
  auto locked_key = [&](const std::filesystem::path& at) {
    ASSERT_TRUE(write_file_atomic(at, account_file_text({kKey, std::nullopt}), 0));
  };
  const Case cases[] = {
      {"the owner's key file at mode 000", [&] { locked_key(path); }, true, 0600},
      {"someone else's file at mode 000",
       [&] {
         locked_key(path);
         ASSERT_EQ(::lchown(path.c_str(), 4321, 4321), 0);
       },
       false, 0, true},
      {"a link to a file at mode 000",
       [&] {
         locked_key(target);
         std::filesystem::create_symlink(target, path);
       },
       false, 0},
      {"a key file at mode 0400", [&] { ASSERT_TRUE(write_file_atomic(path, account_file_text({kKey, std::nullopt}), 0400)); },
       true, 0400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(target, ec);
    c.make();
    auto loaded = AccountService::load(path);
    // Root reads any file, so whether it connects says nothing there: only the mode does.
    if (::geteuid() != 0) EXPECT_EQ(loaded.has_value(), c.connected);
    if (c.connected) EXPECT_TRUE(loaded);
    EXPECT_EQ(mode_of(std::filesystem::is_symlink(path) ? target : path), c.mode_after);
  }
}

// A write that fails leaves the key file that was to be replaced as it was, permissions and
// all, whether the temporary file could not be written or the rename failed.
TEST(AccountFile, AFailedWriteKeepsTheOldKeyFileAsItWas) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  AccountService service(path, std::nullopt, HttpClient{});
  ASSERT_TRUE(service.store({kKey, "a@b"}));
  const std::string before = *read_file(path);

  // No file of more than 16 bytes can be written: the temporary file's write fails. In a child
  // of its own, since the limit holds for the whole process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::_exit(service.store({"zt_" + std::string(43, 'n'), std::nullopt}) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should have failed";
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(*read_file(path), before);

  // The rename fails (the target name is a folder): the file handed over as the one being
  // replaced keeps its name, so it keeps its permissions.
  const auto folder = dir / "taken";
  std::filesystem::create_directories(folder / "inside");
  RetiringFile replaced(path);
  EXPECT_FALSE(write_file_atomic(folder, "new", 0600, &replaced));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(*read_file(path), before);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(is_atomic_temp_name(e.path().filename().string())) << e.path();
}

TEST(ServiceAddress, BaseUrlFollowsTheOverride) {
  struct Case { const char* env; std::string base; };
  const Case cases[] = {
      {nullptr, "https://zentrope.app"},
      {"", "https://zentrope.app"},
      {"http://127.0.0.1:9///", "http://127.0.0.1:9"},
      {" ", " "},
      {"///", ""},
      {"not a url", "not a url"},
      {"\xFF\xFE", "https://zentrope.app"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("ZENTROPE_API_URL", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(api_base_url(), c.base) << (c.env ? c.env : "(unset)");
  }
}

TEST(SignInLink, ParsesLikeAUrlAndAFormQuery) {
  struct Case {
    std::string link;
    std::optional<std::string> key;  // nullopt: skipped
    std::optional<std::string> email = std::nullopt;
  };
  const Case cases[] = {
      {"zentrope://auth?apiKey=K&email=x%2By", "K", "x+y"},
      {"zentrope://auth?apiKey=K&email=x+y", "K", "x y"},
      {"  \n zentrope://auth?apiKey=K&email=a \t", "K", "a"},
      {"\xE2\x80\x83zentrope://auth?apiKey=K\xE2\x80\x83", "K"},
      {"ZENTROPE://auth?apiKey=K", "K"},
      {"zentrope:auth?apiKey=K", std::nullopt},
      {"zentrope:/auth?apiKey=K", std::nullopt},
      {"zentrope://Auth?apiKey=K", std::nullopt},
      {"zentrope://auth.example?apiKey=K", std::nullopt},
      {"zentrope://user:pw@auth:123/any/path?apiKey=K#frag", "K"},
      {"zentrope://auth:99999?apiKey=K", std::nullopt},
      {"zentrope://auth:8a?apiKey=K", std::nullopt},
      {"zentrope://auth#?apiKey=K", std::nullopt},
      {"zentrope://auth", std::nullopt},
      {"https://auth?apiKey=K", std::nullopt},
      {"zentrope-x://auth?apiKey=K", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"://auth?apiKey=K", std::nullopt},
      {"zentrope://auth?email=x", std::nullopt},
      {"zentrope://auth?apikey=K", std::nullopt},
      {"zentrope://auth?apiKey=&email=x", "", "x"},
      {"zentrope://auth?apiKey", ""},
      {"zentrope://auth?apiKey=A&apiKey=B", "B"},
      {"zentrope://auth?apiKey=A&apiKey=%20", ""},
      {"zentrope://auth?apiKey=K&email=x&email=", "K", "x"},
      {"zentrope://auth?apiKey=K&email=x&email=y", "K", "y"},
      {"zentrope://auth?apiKey=K&email=%20", "K"},
      {"zentrope://auth?&&apiKey=K&&=v&other=1", "K"},
      {"zentrope://auth?apiKey=K%3D%3d&email=%C3%A9", "K==", "\xC3\xA9"},
      {"zentrope://auth?apiKey=K&email=%E9", "K", "\xEF\xBF\xBD"},
      {"zentrope://auth?apiKey=K%zz%4&email=a%", "K%zz%4", "a%"},
      {"zentrope://au\tth?api\nKey=K", "K"},
      {"zentrope://auth?apiKey=K#&email=x", "K"},
  };
  for (const auto& c : cases) {
    auto link = parse_sign_in_link(c.link);
    ASSERT_EQ(link.has_value(), c.key.has_value()) << c.link;
    if (!link) continue;
    EXPECT_EQ(link->key, *c.key) << c.link;
    EXPECT_EQ(link->email, c.email) << c.link;
  }
}

}  // namespace
}  // namespace zt
