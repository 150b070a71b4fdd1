// The chat-turn fixture: fake `claude` and `codex` programs that the tests write replay
// JSON-lines fixtures, record what they were given, write into the project and can hang (with a
// child of their own) until the turn is stopped.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent/tools.hpp"
#include "agent/turn.hpp"
#include "app/shutdown.hpp"
#include "jobs/process_signal.hpp"
#include "jobs/process_table.hpp"
#include "projects/authoring_guide.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt::turn_test {
namespace fs = std::filesystem;
using test::RecordingPort;

// Folder of fixture files that the fake agents read through $fixtures.
inline const fs::path kFixtures = fs::path(ZT_SOURCE_DIR) / "tests/fixtures/agent";
inline const std::string kKey = "zt_" + std::string(43, 'k');

// Polls up to 3000 times at 10 ms, about 30 seconds; a pid counts as gone once kill with signal 0
// fails or /proc shows it as a zombie, since a child that has died but has not been reaped still
// answers kill.
inline bool process_gone(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The state letter sits two characters after the last closing parenthesis, found with rfind
    // because the command name in parentheses may itself contain one.
    auto close = content.rfind(')');
    if (close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits for a whole line in the file: the shell creates it (empty) before it writes the line.
inline bool wait_for_file(const fs::path& path) {
  auto whole = [&] {
    const auto text = read_file(path);
    return text && !text->empty() && text->back() == '\n';
  };
  // Polls up to 2000 times at 5 ms; the check after the loop decides the result.
  for (int i = 0; i < 2000 && !whole(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return whole();
}

// Splits on newlines; a trailing newline adds no empty last line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a temporary folder, with bin for the fake agents and rec for what they record,
// and an app holding one project; the ScopedEnv members point HOME into that folder, put bin first
// on PATH and set both API variables. bin and rec are built from tmp, which is declared before
// them.
class AgentTurn : public ::testing::Test {
 protected:
  test::TestApp t;
  test::TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path rec = tmp / "rec";
  test::ScopedEnv home{"HOME", (tmp / "home").string()};
  test::ScopedEnv path_env{"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"};
  test::ScopedEnv key{"ZENTROPE_API_KEY", "zt_inherited_secret"};
  test::ScopedEnv url{"ZENTROPE_API_URL", "http://127.0.0.1:9/svc///"};
  std::string id;

  // Creates both folders before any fake is written and keeps the new project's id for every
  // command.
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(rec);
    auto meta = t.app->projects.create_project("New video", "claude");
    ASSERT_TRUE(meta) << meta.error();
    id = meta->id;
  }

  // A fake agent: records its call number n, arguments, folder, environment and standard
  // input, then runs `body` (a shell fragment that may use $n, $rec and $fixtures).
  void fake(const std::string& program, const std::string& body) {
    // Each run bumps rec/count and writes args.n, cwd.n, env.n and stdin.n, so the first call's
    // records end in .1; stdin is read to its end before body runs, so body gets no input.
    test::write_script(bin / program,
                       "#!/bin/sh\n"
                       "rec='" + rec.string() + "'\n"
                       "fixtures='" + kFixtures.string() + "'\n"
                       "n=$(cat \"$rec/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$rec/count\"\n"
                       "printf '%s\\n' \"$@\" > \"$rec/args.$n\"\n"
                       "pwd > \"$rec/cwd.$n\"\n"
                       "env > \"$rec/env.$n\"\n"
                       "cat > \"$rec/stdin.$n\"\n" +
                           body + "\n");
  }

  void set_agent(const std::string& agent) {
    ASSERT_TRUE(t.app->projects.update(id, [&](ProjectMeta& m) { m.agent = agent; }));
  }
  void set_session(std::optional<std::string> session) {
    ASSERT_TRUE(t.app->projects.update(id, [&](ProjectMeta& m) { m.sessionId = std::move(session); }));
  }

  ojson send_args(const std::string& prompt, std::vector<std::string> attachments = {}) {
    ojson args = {{"projectId", id}, {"prompt", prompt}, {"onEvent", test::channel_ref()}};
    // attachments is added only when some are given.
    if (!attachments.empty()) args["attachments"] = attachments;
    return args;
  }
  // Runs one turn through the dispatcher; the port holds its messages.
  Reply send(const std::string& prompt, std::shared_ptr<RecordingPort> port = nullptr,
             std::vector<std::string> attachments = {}) {
    if (!port) port = std::make_shared<RecordingPort>();
    // last always holds the port of the latest turn, which done and types read.
    last = port;
    return t.call("agent_send", send_args(prompt, std::move(attachments)), port);
  }
  Reply run_direct(const std::string& prompt, AgentTurnOptions options) {
    last = std::make_shared<RecordingPort>();
    // Calls run_agent directly with the app's stores rather than through the dispatcher, so
    // AgentTurnOptions can be passed; events go to channel 1 of a fresh port.
    return run_agent({t.app->data_dir, t.app->projects, t.app->settings, t.app->account, t.app->jobs, t.app->feeds}, {id, prompt, {}, last->channel(1)}, options);
  }

  std::vector<ChatEntry> chat() { return t.app->projects.load_chat(id).value(); }
  ProjectMeta meta() { return ProjectStore::read_meta(t.app->projects.meta_path(id).value()).value(); }
  std::string recorded(const std::string& what, int n = 1) {
    // A missing record reads as <missing> rather than failing; recorded("stdin") reads stdin.1.
    return read_file(rec / (what + "." + std::to_string(n))).value_or("<missing>");
  }
  int calls() {
    auto c = read_file(rec / "count");
    // Counts how many times any fake agent ran: 0 before the first run.
    return c ? std::stoi(*c) : 0;
  }
  std::map<std::string, std::string> recorded_env(int n = 1) {
    std::map<std::string, std::string> env;
    for (const auto& line : lines_of(recorded("env", n))) {
      auto eq = line.find('=');
      // Splits at the first =, so values may hold =; lines without one, such as the inner lines of
      // a multi-line value, are dropped.
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
  }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& m : last->messages()) out.push_back(m["type"].get<std::string>());
    return out;
  }
  // The last message of the latest turn, which is the done event once the turn has ended.
  ojson done() { return last->messages().back(); }

  std::shared_ptr<RecordingPort> last;
};


}  // namespace zt::turn_test
