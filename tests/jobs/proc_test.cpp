/*
 * Tests for the process helpers: augmented_path builds a search path from fixed folders under
 * home, the nvm version folders and the inherited PATH. build_command resolves a name against such
 * a path into a ProcCommand, and command_output and run_captured run it. Those two return trimmed,
 * decoded stdout, or nothing on failure, and must leave nothing the child started behind. Each
 * test builds folders and shell scripts in a test::TempDir and compares exact strings, so each
 * expected value is assembled in the same order the code under test uses.
 */
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "jobs/proc.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first so a file can land deep in a fresh tree; the stream
// creates the file with no executable bit.
void write_plain(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body;
}

// The names of `dir`'s sub-folders in the order the system lists them.
std::vector<std::string> listing_order(const fs::path& dir) {
  std::vector<std::string> names;
  // readdir gives the raw order the system lists entries in, which the expected PATH must copy
  // because augmented_path appends version folders in that order.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // is_directory follows links, so "linked" counts as a folder while notes.txt is dropped.
    if (fs::is_directory(dir / name)) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

TEST(AugmentedPath, InstallFoldersThenVersionFoldersThenInheritedPath) {
  test::TempDir home;
  const fs::path versions = home / ".nvm/versions/node";
  fs::create_directories(versions / "v22.1.0");
  fs::create_directories(versions / "v20.9.0");
  fs::create_directories(home / "elsewhere");
  fs::create_directory_symlink(home / "elsewhere", versions / "linked");  // a link to a folder counts
  write_plain(versions / "notes.txt", "not a folder");

  const std::string h = home.path().string();
  // With home "/tmp/x" this starts "/tmp/x/.local/bin:/tmp/x/.npm-global/bin:/tmp/x/.volta/bin:".
  std::string expected = h + "/.local/bin:" + h + "/.npm-global/bin:" + h + "/.volta/bin:";
  auto order = listing_order(versions);
  // Three folders: v22.1.0, v20.9.0 and the link; the text file is not one.
  ASSERT_EQ(order.size(), 3u);
  for (const auto& name : order) expected += (versions / name).string() + "/bin:";
  // No de-duplication: /usr/local/bin stays twice.
  expected += "/usr/local/bin:/usr/local/bin:/usr/bin";

  // An empty nvm_dir falls back to home + "/.nvm", where the version folders were made.
  EXPECT_EQ(augmented_path(PathFacts{.path = "/usr/local/bin:/usr/bin", .home = h, .nvm_dir = ""}), expected);
}

TEST(AugmentedPath, UnsetVariablesAndExplicitNvmDir) {
  test::TempDir nvm;
  // Only the version folder exists, yet "/h/.local/bin" and the others still appear, so the fixed
  // folders are listed without checking that they exist.
  fs::create_directories(nvm / "versions/node/v18.0.0");
  // Unset HOME and PATH: plain concatenation, nothing after the last folder.
  EXPECT_EQ(augmented_path(PathFacts{}), "/.local/bin:/.npm-global/bin:/.volta/bin:/usr/local/bin");
  // NVM_DIR replaces ~/.nvm.
  EXPECT_EQ(augmented_path(PathFacts{.path = "", .home = "/h", .nvm_dir = nvm.path().string()}),
            "/h/.local/bin:/h/.npm-global/bin:/h/.volta/bin:" + (nvm / "versions/node/v18.0.0").string() +
                "/bin:/usr/local/bin");
}

TEST(BuildCommand, FirstExecutableRegularFileFolderByFolder) {
  test::TempDir t;
  fs::create_directories(t / "a/tool");                       // a folder named like the program
  write_plain(t / "b/tool", "#!/bin/sh\n");                   // not executable
  test::write_script(t / "c/tool", "#!/bin/sh\necho c\n");   // the first match
  test::write_script(t / "d/tool", "#!/bin/sh\necho d\n");
  test::write_script(t / "real/other", "#!/bin/sh\n");
  fs::create_directories(t / "e");
  fs::create_symlink(t / "real/other", t / "e/linked");      // links are followed

  // The empty entry between a and b is passed over. The folder in a and the plain file in b are
  // skipped, and c comes before d in the list, so c is chosen.
  const std::string path = (t / "a").string() + "::" + (t / "b").string() + ":" + (t / "c").string() + ":" +
                           (t / "d").string() + ":" + (t / "e").string();
  auto cmd = build_command("tool", path);
  EXPECT_EQ(cmd.program, (t / "c/tool").string());
  EXPECT_TRUE(cmd.args.empty());
  EXPECT_FALSE(cmd.cwd.has_value());
  ASSERT_EQ(cmd.env.size(), 1u);
  // The given path is passed on unchanged as the command's only environment entry.
  EXPECT_EQ(cmd.env.at("PATH"), path);

  EXPECT_EQ(build_command("linked", path).program, (t / "e/linked").string());
  // A name found nowhere stays bare, as the next test relies on.
  EXPECT_EQ(build_command("nowhere", path).program, "nowhere");
}

// A name that build_command found nowhere is never looked up in the working folder (a project
// folder, which the agent writes).
TEST(CommandOutput, BareNameIsNeverResolvedAgainstTheWorkingFolder) {
  test::TempDir t;
  test::write_script(t / "tool", "#!/bin/sh\ntouch ran\n");
  // The script sits in the working folder under that bare name, yet the run yields nothing and
  // "ran" is never created.
  EXPECT_EQ(run_captured(ProcCommand{.program = "tool", .args = {}, .cwd = t.path(), .env = {}}), std::nullopt);
  EXPECT_FALSE(fs::exists(t / "ran"));
}

TEST(CommandOutput, OnlyTheThreeStreamsReachTheProgram) {
  test::TempDir t;
  int leaky[2];
  // Both ends stay open here while the script runs, so it sees them only if inherited descriptors
  // are passed through.
  ASSERT_EQ(::pipe(leaky), 0);  // no close-on-exec, as a careless library might open it
  auto script = t / "fds";
  test::write_script(script, "#!/bin/sh\nfor fd in " + std::to_string(leaky[0]) + " " + std::to_string(leaky[1]) +
                                 "; do [ -e /proc/$$/fd/$fd ] && echo leaked; done; echo done\n");
  auto out = command_output(ProcCommand{.program = script.string(), .args = {}, .cwd = {}, .env = {}});
  ::close(leaky[0]);
  ::close(leaky[1]);
  EXPECT_EQ(out, "done");
}

TEST(CommandOutput, TrimsDecodesAndFoldsFailuresIntoNothing) {
  test::TempDir t;
  struct Case {
    const char* name;
    const char* script;
    std::optional<std::string> expected;
  };
  // Each case writes the same script file anew; a non-zero exit gives nothing even with output,
  // while a clean exit with no output gives an empty string.
  const Case cases[] = {
      {"version", "printf '  1.2.3\\r\\n'", "1.2.3"},
      {"unicode blanks", "printf '\\302\\240v2\\342\\200\\203\\n'", "v2"},
      {"empty", "exit 0", ""},
      {"non-zero exit", "echo 1.2.3; exit 1", std::nullopt},
      {"invalid utf-8", "printf 'a\\377b'", "a\xEF\xBF\xBD" "b"},
      // Much more on stderr than a pipe holds: both are drained, so the child cannot block.
      {"busy stderr", "head -c 1000000 /dev/zero >&2; echo ok", "ok"},
      {"stderr discarded", "echo out; echo err >&2", "out"},
  };
  for (const auto& c : cases) {
    auto script = t / "probe";
    test::write_script(script, std::string("#!/bin/sh\n") + c.script + "\n");
    EXPECT_EQ(command_output(ProcCommand{.program = script.string(), .args = {}, .cwd = {}, .env = {}}),
              c.expected)
        << c.name;
  }
}

TEST(CommandOutput, ByNameOnTheAugmentedPath) {
  // With -c, "arg" becomes $0, so the script prints " arg\n", trimmed to "arg".
  EXPECT_EQ(command_output("sh", {"-c", "printf ' %s\\n' \"$0\"", "arg"}), "arg");
  EXPECT_EQ(command_output("zt-no-such-program-anywhere", {}), std::nullopt);
}

bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return false;
  // The last ')' is taken because the name in parentheses may itself hold one; the state letter is
  // two characters on. For "123 (sleep) S ..." the ')' is at 10 and 'S' at 12. A zombie or an
  // unreadable file counts as not running.
  auto close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

pid_t pid_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  // A missing or unreadable file leaves 0, which the ASSERT_GT below rejects.
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Nothing a probe started outlives it: neither a child that holds its output open, nor one in a
// session of its own with its environment cleared, nor what a probe that runs out of time
// started.
TEST(CommandOutput, NothingOfAProbeOutlivesIt) {
  test::TempDir t;
  auto script = t / "probe";
  test::write_script(script, "#!/bin/sh\n"
                             "sleep 100000 & echo $! > held.pid\n"
                             "setsid env -i /bin/sh -c 'sleep 100000' </dev/null >/dev/null 2>&1 & echo $! > bare.pid\n"
                             "echo 1.2.3\n");
  // The script exits right after printing, leaving two sleepers behind. The run must still report
  // exit code 0 and the full output, and both sleepers must be gone.
  auto run = run_captured(ProcCommand{.program = script.string(), .args = {}, .cwd = t.path(), .env = {}},
                          std::nullopt, std::chrono::milliseconds(0));
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, "1.2.3\n");
  for (const char* name : {"held.pid", "bare.pid"}) {
    const pid_t pid = pid_in(t / name);
    ASSERT_GT(pid, 0) << name;
    EXPECT_FALSE(runs(pid)) << name;
  }

  test::write_script(script, "#!/bin/sh\necho $$ > hung.pid\nsleep 100000 & echo $! > sleep.pid\nwait\n");
  // The script waits on its sleeper forever, so it outlasts the 3000 ms limit; the run yields
  // nothing, and both the shell and its sleeper must be ended.
  EXPECT_EQ(run_captured(ProcCommand{.program = script.string(), .args = {}, .cwd = t.path(), .env = {}},
                         std::chrono::milliseconds(3000)),
            std::nullopt);
  for (const char* name : {"hung.pid", "sleep.pid"}) {
    const pid_t pid = pid_in(t / name);
    ASSERT_GT(pid, 0) << name;
    EXPECT_FALSE(runs(pid)) << name;
  }
}

}  // namespace
}  // namespace zt
